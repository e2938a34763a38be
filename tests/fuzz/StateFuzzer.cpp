// Feeds arbitrary input to the processor's state reader, two ways per input:
// the bytes as a state blob (a state file the user loads), and the bytes as the
// text the settings file keeps under "filterState", decoded the way the host
// decodes it. After either load, writing the state, reading that back and
// writing again must give the same bytes. Whatever a state holds, the
// settings tree then holds every setting and none of them is a fault value
// (no finite number), and the loaded settings build an engine whose detection
// limits the shifter can follow and that processes one block to finite output.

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

void checkSettings (OrbelantAudioProcessor& processor)
{
    const auto& param = ValueTreeParameterConfigConstants::ParameterID;

    for (const auto& setting : Config::createSettingsTree())
    {
        bool present = false;

        for (const auto& child : processor.invisibleParameters)
        {
            if (! child.hasType (setting.getType()))
                continue;

            present = true;

            if (child.hasProperty (param) && Config::isFaultValue (static_cast<double> (child[param])))
            {
                std::fprintf (stderr, "setting %s holds a fault value after a load\n", setting.getType().toString().toRawUTF8());
                __builtin_trap();
            }
        }

        if (! present)
        {
            std::fprintf (stderr, "setting %s is missing after a load\n", setting.getType().toString().toRawUTF8());
            __builtin_trap();
        }
    }
}

void runEngine (OrbelantAudioProcessor& processor)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    processor.setPlayConfigDetails (2, 2, rate, block);
    processor.prepareToPlay (rate, block);

    const auto* transformer = processor.voiceTransformer.get();
    if (transformer == nullptr
        || ! (transformer->detectionHzLow >= VoiceTransformerConfiguration::kLowestDetectionHz)
        || ! (transformer->detectionHzHigh >= transformer->detectionHzLow)
        || ! (transformer->detectionHzHigh <= VoiceTransformerConfiguration::highestDetectionHz (transformer->transPitch.oversampledRate)))
    {
        std::fprintf (stderr, "no engine, or detection limits the shifter cannot follow, after a load\n");
        __builtin_trap();
    }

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
        checkSettings (processor);
        checkRoundTrip (processor);
        runEngine (processor);
    }

    {
        OrbelantAudioProcessor processor;
        juce::MemoryBlock blob;

        if (lumo::fromBase64Encoding (blob, juce::String::fromUTF8 (reinterpret_cast<const char*> (data), length))
            && blob.getSize() > 0)
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        checkSettings (processor);
        checkRoundTrip (processor);
    }

    return 0;
}
