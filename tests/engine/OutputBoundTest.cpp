#include "bench/RenderSupport.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

// Whatever reaches the processor, the outputs stay finite and within
// OrbelantAudioProcessor::outputLimit: a faulty device can hand over any
// float, and a desktop that links the program's capture to the monitor of
// the sink it plays on sends every output back in, multiplied by the gain on
// every trip.
namespace
{
using vtool::prepare;
using vtool::setParameter;
using vtool::setSetting;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 12;

// Two sines, `amplitude` at their common peak at most.
juce::AudioBuffer<float> voiceLike (float amplitude)
{
    juce::AudioBuffer<float> signal (1, kBlock * kBlocks);
    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.setSample (0, i, amplitude * (0.6f * std::sin (0.037f * static_cast<float> (i)) + 0.4f * std::sin (0.11f * static_cast<float> (i))));
    return signal;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int quality, float gainDb)
{
    OrbelantAudioProcessor processor;
    setSetting (processor, Config::kQuality.id, quality);
    setParameter (processor, Config::kPitch.id, 0.7f);
    setParameter (processor, Config::kGain.id, gainDb);
    prepare (processor, kRate, kBlock);
    return vtool::render (processor, input, kBlock);
}
} // namespace

TEST (ProcessorOutput, StaysFiniteAndWithinTheLimitWhateverComesIn)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto oneSample = [] (float value) {
        return [value] (juce::AudioBuffer<float>& signal) { signal.setSample (0, 3 * kBlock + 17, value); };
    };
    const auto scaledBy = [] (float factor) {
        return [factor] (juce::AudioBuffer<float>& signal) { signal.applyGain (factor); };
    };

    struct Case
    {
        const char* name;
        std::function<void (juce::AudioBuffer<float>&)> spoil;
        float gainDb;
    };
    const Case cases[] = {
        { "one NaN", oneSample (nan), 0.0f },
        { "one +Inf", oneSample (inf), 0.0f },
        { "one -Inf", oneSample (-inf), 0.0f },
        { "one 3e38", oneSample (3.0e38f), 0.0f },
        { "one -3e38", oneSample (-3.0e38f), 0.0f },
        { "one 3e37 at +30 dB (infinite after the gain)", oneSample (3.0e37f), 30.0f },
        { "a loop that has run away, at +30 dB", scaledBy (1.0e28f), 30.0f },
        { "a loop held at the limit, at +30 dB", scaledBy (OrbelantAudioProcessor::outputLimit), 30.0f },
    };

    for (const auto& c : cases)
    {
        for (int quality = Config::kQuality.minValue; quality <= Config::kQuality.maxValue; ++quality)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", quality " << quality);
            auto input = voiceLike (0.5f);
            c.spoil (input);
            const auto out = render (input, quality, c.gainDb);
            int nonFinite = 0;
            float largest = 0.0f;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto sample = out.getSample (0, i);
                if (std::isfinite (sample))
                    largest = std::max (largest, std::abs (sample));
                else
                    ++nonFinite;
            }
            EXPECT_EQ (nonFinite, 0) << "non-finite output samples";
            EXPECT_LE (largest, OrbelantAudioProcessor::outputLimit);
        }
    }
}

// The limit only ever meets a loop or a fault: a full-scale voice at the
// largest gain, through every quality, stays 20 dB below it.
TEST (ProcessorOutput, LoudestRealVoiceStaysFarBelowTheLimit)
{
    for (int quality = Config::kQuality.minValue; quality <= Config::kQuality.maxValue; ++quality)
    {
        SCOPED_TRACE (testing::Message() << "quality " << quality);
        const auto out = render (voiceLike (1.0f), quality, Config::kGain.maxValue);
        EXPECT_LT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f * OrbelantAudioProcessor::outputLimit);
    }
}
