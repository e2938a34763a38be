// One thread plays the processor as the audio device does, 48000 Hz in blocks
// of 512, while this thread does everything the message thread may do at the
// same time: moves the three parameters (the formant to its extremes too) and
// hands them to the engine through the processor's setters, as the slider
// panel does, reads the meters and the analyzer's frames as the tool windows
// do, changes the settings, rebuilds the engine (also for other rates and
// block sizes), and saves and loads the state. Run in the sanitizer builds, it
// shows that the processor's cross-thread contract holds.

#include "bench/RenderSupport.h"
#include "tests/support/PlayingProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
// What the slider panel does when a parameter moves: the gain and the
// engine's ratios follow at once, without the processor's mutex.
void followParameters (OrbelantAudioProcessor& processor)
{
    const auto value = [&] (const std::string& id) { return processor.processorParameters.getRawParameterValue (id)->load(); };
    processor.setGain (value (Config::kGain.id));
    processor.setPitchPosition (value (Config::kPitch.id));
    processor.setFormantPosition (value (Config::kFormant.id));
}

// What the Config window's meters and the Analyzer window read on each of
// their repaints: the level and peak count, the detected pitch, and the
// newest whole frame of the analyzer's history.
float readMeters (OrbelantAudioProcessor& processor)
{
    float sum = processor.getInputLevelDb() + static_cast<float> (processor.getSpectralPeakCount());

    if (const auto pitch = processor.getDetectedPitch())
        sum += *pitch;

    if (const auto* frame = processor.readAnalyzerFrame())
        sum += frame->data[0] + frame->data[frame->size - 1];

    return sum;
}
} // namespace

TEST (EngineStress, AudioThreadRunsWhileTheMessageThreadChangesEverything)
{
    constexpr int block = 512;

    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, block);

    vtest::PlayingProcessor audio (processor, block, std::chrono::microseconds (100));

    std::mt19937 random (20261214);
    const auto pick = [&] (auto const& values) { return values[random() % std::size (values)]; };
    const auto uniform = [&] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };

    const float gains[] = { Config::kGain.minValue, Config::kGain.maxValue, 0.0f };
    const float positions[] = { 0.0f, 1.0f, 0.5f, 0.999f };
    const double rates[] = { 48000.0, 44100.0, 96000.0, 22050.0, 4000.0, 192000.0 };
    const int blockSizes[] = { 512, 256, 441, 64, 1024, 16 };
    const double lowLimits[] = { 50.0, 200.0, 30.0, 150.0, 0.0 };
    const double highLimits[] = { 800.0, 400.0, 2000.0, 3000.0, 100.0 };
    std::vector<juce::MemoryBlock> states;
    float meterSum = 0.0f;

    // Bounded in rounds and in time: sanitizer builds run several times slower.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    int rounds = 0;
    for (; rounds < 600 && std::chrono::steady_clock::now() < deadline; ++rounds)
    {
        vtool::setParameter (processor, Config::kGain.id, rounds % 3 == 0 ? uniform (-6.0f, 30.0f) : pick (gains));
        vtool::setParameter (processor, Config::kPitch.id, rounds % 3 == 1 ? uniform (0.0f, 1.0f) : pick (positions));
        vtool::setParameter (processor, Config::kFormant.id, rounds % 3 == 2 ? uniform (0.0f, 1.0f) : pick (positions));
        followParameters (processor);
        meterSum += readMeters (processor);

        switch (rounds % 8)
        {
            case 1:
                vtool::setSetting (processor, Config::kQuality.id, static_cast<int> (random() % 6));
                vtool::setSetting (processor, Config::kLowLatencyMode.id, random() % 2 == 0);
                vtool::setSetting (processor, Config::kDetectionHzLow.id, pick (lowLimits));
                vtool::setSetting (processor, Config::kDetectionHzHigh.id, pick (highLimits));
                vtool::setSetting (processor, Config::kZerocrossThreshold.id, static_cast<int> (random() % 101));
                vtool::setSetting (processor, Config::kNoisegateThreshold.id, static_cast<double> (uniform (-60.0f, 0.0f)));
                processor.reassignParameter();
                break;

            case 3:
                // A device restart at another rate or block size; the audio
                // thread keeps delivering 48000 Hz blocks of 512, which the
                // engine must take whatever it was built for.
                vtool::prepare (processor, pick (rates), pick (blockSizes));
                break;

            case 5:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                states.push_back (state);
                const auto& earlier = states[random() % states.size()];
                processor.setStateInformation (earlier.getData(), static_cast<int> (earlier.getSize()));
                followParameters (processor);
                break;
            }

            case 7:
                vtool::prepare (processor, 48000.0, block);
                break;

            default:
                break;
        }

        // Let the audio thread run the engine between changes.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    audio.stop();

    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    EXPECT_GE (rounds, 40) << "too few rounds to mean anything";
    EXPECT_GT (audio.blocks(), rounds) << "the audio thread hardly ran";
    EXPECT_TRUE (std::isfinite (meterSum));
}
