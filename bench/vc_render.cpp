// Renders a WAV file through the processor offline, block by block exactly as
// the audio device path does.
//
//   vc_render IN.wav OUT.wav [--block 512] [--quality 0..5] [--low-latency]
//             [--pitch X] [--formant X] [--gain DB] [--hz-low HZ] [--hz-high HZ]
//             [--zerocross N]
//
// pitch and formant are the parameters' 0..1 positions (0.5 = unchanged).

#include "bench/RenderSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
int fail (const std::string& message)
{
    std::fprintf (stderr, "vc_render: %s\n", message.c_str());
    return 2;
}

std::optional<double> number (const char* text)
{
    char* end = nullptr;
    const double value = std::strtod (text, &end);
    if (end == text || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

struct Range
{
    double low, high;
    bool integral;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 3)
        return fail ("usage: vc_render IN.wav OUT.wav [--block N] [--quality 0..5] [--low-latency] [--pitch X] "
                     "[--formant X] [--gain DB] [--hz-low HZ] [--hz-high HZ] [--zerocross N]");

    vtool::RenderOptions options;
    for (int i = 3; i < argc; ++i)
    {
        const std::string flag = argv[i];
        if (flag == "--low-latency")
        {
            options.lowLatency = true;
            continue;
        }

        struct Option
        {
            const char* name;
            Range range;
            void (*apply) (vtool::RenderOptions&, double);
        };
        static const Option table[] = {
            { "--block", { 1, 1 << 16, true }, [] (auto& o, double v) { o.blockSize = static_cast<int> (v); } },
            { "--quality", { 0, 5, true }, [] (auto& o, double v) { o.quality = static_cast<int> (v); } },
            { "--pitch", { 0, 1, false }, [] (auto& o, double v) { o.pitch = static_cast<float> (v); } },
            { "--formant", { 0, 1, false }, [] (auto& o, double v) { o.formant = static_cast<float> (v); } },
            { "--gain", { -100, 30, false }, [] (auto& o, double v) { o.gainDb = static_cast<float> (v); } },
            { "--hz-low", { 50, 200, false }, [] (auto& o, double v) { o.hzLow = static_cast<float> (v); } },
            { "--hz-high", { 400, 2000, false }, [] (auto& o, double v) { o.hzHigh = static_cast<float> (v); } },
            { "--zerocross", { 0, 100, true }, [] (auto& o, double v) { o.zeroCross = static_cast<int> (v); } },
        };

        const Option* match = nullptr;
        for (auto& option : table)
            if (flag == option.name)
                match = &option;
        if (match == nullptr)
            return fail ("unknown option " + flag);
        if (i + 1 >= argc)
            return fail (flag + " needs a value");

        const auto value = number (argv[++i]);
        if (! value || *value < match->range.low || *value > match->range.high
            || (match->range.integral && *value != std::floor (*value)))
            return fail ("bad value for " + flag + ": " + argv[i]);
        match->apply (options, *value);
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return fail ("cannot read " + input.getFullPathName().toStdString());
    if (reader->lengthInSamples > (1 << 30))
        return fail ("input too long");

    const auto length = static_cast<int> (reader->lengthInSamples);
    const auto channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> signal (std::max (channels, 1), length);
    reader->read (&signal, 0, length, 0, true, true);

    OrbelantAudioProcessor processor;
    vtool::applyOptions (processor, options);
    vtool::prepare (processor, reader->sampleRate, options.blockSize);
    const auto rendered = vtool::render (processor, signal, options.blockSize);

    const juce::File outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    outputFile.deleteFile();
    auto stream = outputFile.createOutputStream();
    if (stream == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName().toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), reader->sampleRate, 1, 32, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write " + outputFile.getFullPathName().toStdString());
    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()))
        return fail ("write failed: " + outputFile.getFullPathName().toStdString());
    return 0;
}
