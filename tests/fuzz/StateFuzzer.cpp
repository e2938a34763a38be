// Feeds arbitrary input to the processor's state reader, two ways per input:
// the bytes as a state blob (a state file the user loads), and the bytes as the
// text the settings file keeps under "filterState", decoded the way the host
// decodes it. After either load, writing the state, reading that back and
// writing again must give the same bytes. The loaded settings then build an
// engine that processes one block: whatever a state holds, the rebuild must
// give a working transformer.

#include "engine/PluginProcessor.h"
#include "shared/lumo/MemoryBlockText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{
juce::MemoryBlock writeState (OrbelantAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void checkRoundTrip (OrbelantAudioProcessor& processor)
{
    const auto first = writeState (processor);
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));

    const auto second = writeState (processor);

    if (second != first)
    {
        // Both texts, so that a failure can be read without a debugger.
        auto text = [] (const juce::MemoryBlock& b)
        {
            return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, static_cast<int> (b.getSize()) - 9).toStdString();
        };
        std::fprintf (stderr, "state changed on a second load\nfirst:  %s\nsecond: %s\n", text (first).c_str(), text (second).c_str());
        __builtin_trap();
    }
}

void runEngine (OrbelantAudioProcessor& processor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    for (int i = 0; i < block; ++i)
        buffer.setSample (0, i, 0.5f * std::sin (0.07f * static_cast<float> (i)));
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    for (int i = 0; i < block; ++i)
        if (! std::isfinite (buffer.getSample (1, i)))
        {
            std::fprintf (stderr, "engine gave a non-finite sample after a load\n");
            __builtin_trap();
        }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree starts a timer, which needs a message manager; this
    // thread becomes the message thread, as the host's is. It is never shut
    // down: as a static it would be destroyed at exit after the framework's own
    // statics that its shutdown still uses.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<int> (std::min<std::size_t> (size, INT_MAX));

    {
        OrbelantAudioProcessor processor;
        processor.setStateInformation (data, length);
        checkRoundTrip (processor);
        runEngine (processor);
    }

    {
        OrbelantAudioProcessor processor;
        juce::MemoryBlock blob;

        if (lumo::fromBase64Encoding (blob, juce::String::fromUTF8 (reinterpret_cast<const char*> (data), length))
            && blob.getSize() > 0)
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        checkRoundTrip (processor);
    }

    return 0;
}
