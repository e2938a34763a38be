// Renders a WAV file through the processor offline, block by block exactly as
// the audio device path does.
//
//   vc_render IN.wav OUT.wav [--block 512] [--quality 0..5] [--low-latency]
//             [--pitch X] [--formant X] [--gain DB] [--hz-low HZ] [--hz-high HZ]
//             [--zerocross N]
//
// pitch and formant are the parameters' 0..1 positions (0.5 = unchanged); every
// value must lie in its parameter's or setting's range.

#include "bench/RenderSupport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
int fail (const std::string& message)
{
    std::fprintf (stderr, "vc_render: %s\n", message.c_str());
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 3)
        return fail ("usage: vc_render IN.wav OUT.wav [--block N] [--quality 0..5] [--low-latency] [--pitch X] "
                     "[--formant X] [--gain DB] [--hz-low HZ] [--hz-high HZ] [--zerocross N]");

    std::string error;
    const auto options = vtool::parseOptions (std::vector<std::string> (argv + 3, argv + argc), error);
    if (! options)
        return fail (error);

    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto input = vtool::readWav (here.getChildFile (argv[1]), error);
    if (! input)
        return fail (error);

    OrbelantAudioProcessor processor;
    vtool::applyOptions (processor, *options);
    vtool::prepare (processor, input->sampleRate, options->blockSize);
    const auto rendered = vtool::render (processor, input->signal, options->blockSize);

    const auto output = here.getChildFile (argv[2]);
    if (! vtool::writeWav (output, rendered, input->sampleRate))
        return fail ("cannot write " + output.getFullPathName().toStdString());
    return 0;
}
