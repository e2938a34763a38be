// The whole processor on reference voices: requested pitch reached, output
// sane at every quality, rate and block size.

#include "bench/RenderSupport.h"
#include "tests/support/PitchMeasure.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Reads one reference file from VIRELOMA_AUDIO_DIR into a one-channel buffer and reports its
// sample rate through rate. A missing file throws, so the test fails instead of running on an
// empty signal.
juce::AudioBuffer<float> loadVoice (const char* name, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File (VIRELOMA_AUDIO_DIR).getChildFile (name)));
    if (reader == nullptr)
        throw std::runtime_error (std::string ("missing reference voice ") + name);
    juce::AudioBuffer<float> signal (1, static_cast<int> (reader->lengthInSamples));
    // The two flags read the reader's left channel only, into channel 0.
    reader->read (&signal, 0, signal.getNumSamples(), 0, true, false);
    rate = reader->sampleRate;
    return signal;
}

// Parameter position for a frequency ratio: the inverse of the ratio mapping.
float positionFor (float ratio) { return ratio < 1.0f ? ratio - 0.5f : ratio * 0.5f; }

// A new processor for each render keeps state from leaking between cases. Options are applied
// before prepare so the engine is set up with them.
juce::AudioBuffer<float> renderWith (const juce::AudioBuffer<float>& signal, double rate, vtool::RenderOptions options)
{
    OrbelantAudioProcessor processor;
    vtool::applyOptions (processor, options);
    vtool::prepare (processor, rate, options.blockSize);
    return vtool::render (processor, signal, options.blockSize);
}

TEST (EndToEnd, SteadyVowelsComeOutAtTheRequestedPitch)
{
    for (const auto& [file, f0] : { std::pair { "vowel_a_f120_48000.wav", 120.0 }, std::pair { "vowel_a_f220_48000.wav", 220.0 } })
    {
        double rate = 0.0;
        const auto voice = loadVoice (file, rate);
        // The first 0.3 s, 14400 samples at 48000 Hz, is skipped so measurements cover only output
        // past the start.
        const int skip = static_cast<int> (0.3 * rate);
        const double inputRms = vtest::rms (voice.getReadPointer (0) + skip, voice.getNumSamples() - skip);
        // The peak covers the whole input while the RMS covers only the tail, matching what the
        // output checks compare against.
        const double inputPeak = vtest::peak (voice.getReadPointer (0), voice.getNumSamples());

        // positionFor turns these into positions: 0.5 gives 0.0, 0.75 gives 0.25, 1.5 gives 0.75,
        // 2.0 gives 1.0, and formant 1.0 gives 0.5.
        for (const float pitchRatio : { 0.5f, 0.75f, 1.5f, 2.0f })
            for (const float formantRatio : { 0.75f, 1.0f, 1.5f })
            {
                vtool::RenderOptions options;
                options.pitch = positionFor (pitchRatio);
                options.formant = positionFor (formantRatio);
                const auto out = renderWith (voice, rate, options);

                const float* tail = out.getReadPointer (0) + skip;
                const int n = out.getNumSamples() - skip;
                const double measured = vtest::measurePitch (tail, n, rate);
                const double expected = f0 * pitchRatio;
                SCOPED_TRACE (std::string (file) + " pitch x" + std::to_string (pitchRatio) + " formant x"
                              + std::to_string (formantRatio));
                // A 1% tolerance: for the 120 Hz vowel at ratio 0.5 the measured pitch must lie
                // within 0.6 Hz of 60 Hz.
                EXPECT_NEAR (measured, expected, 0.01 * expected);

                const double level = vtest::rms (tail, n);
                // One tenth of the input RMS, 20 dB below it, is the floor for audible output.
                EXPECT_GT (level, 0.1 * inputRms) << "silent";
                // Raising the pitch packs more grains into each second, so the
                // peak may rise a little, but never towards a runaway level.
                EXPECT_LT (vtest::peak (tail, n), 2.0 * inputPeak) << "runaway level";
            }
    }
}

TEST (EndToEnd, EveryQualityRateAndBlockSizeGivesFiniteOutput)
{
    double rate = 0.0;
    const auto voice = loadVoice ("speech_m_48000.wav", rate);
    juce::AudioBuffer<float> excerpt (1, 24000);
    // Takes 24000 samples starting one second into the file, static_cast<int> (rate) being the
    // source offset. The same samples are then rendered as though recorded at each rate below.
    excerpt.copyFrom (0, 0, voice, 0, static_cast<int> (rate), excerpt.getNumSamples());

    // Three rates, four block sizes, six qualities and two latency modes make 144 renders; block
    // 441 is not a power of two.
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 64, 441, 512, 1024 })
            for (int quality = 0; quality <= 5; ++quality)
                for (const bool lowLatency : { false, true })
                {
                    vtool::RenderOptions options;
                    options.quality = quality;
                    options.lowLatency = lowLatency;
                    options.blockSize = block;
                    options.pitch = 0.75f;
                    options.formant = 0.3f;
                    const auto out = renderWith (excerpt, sampleRate, options);

                    int nonFinite = 0;
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        nonFinite += std::isfinite (out.getSample (0, i)) ? 0 : 1;
                    EXPECT_EQ (nonFinite, 0) << sampleRate << " Hz, block " << block << ", quality " << quality
                                             << (lowLatency ? " low latency" : "");
                    // An RMS above 1e-4 keeps an all-zero output from passing the finiteness
                    // check.
                    EXPECT_GT (vtest::rms (out.getReadPointer (0), out.getNumSamples()), 1e-4)
                        << sampleRate << " Hz, block " << block << ", quality " << quality;
                }
}

// Detection limits in the settings tree that the shifter cannot follow (a
// loaded state can hold any number) are held where it can: a voice that
// starts after a quiet moment, while the engine still works at the middle of
// the limits, comes out at unity and at the largest transposition.
TEST (EndToEnd, DetectionLimitsTheEngineCannotUseStillSound)
{
    double rate = 0.0;
    const auto vowel = loadVoice ("vowel_a_f120_48000.wav", rate);
    // A quarter second of zeros, 12000 samples at 48000 Hz, precedes the vowel.
    const int quiet = static_cast<int> (0.25 * rate);
    juce::AudioBuffer<float> voice (1, quiet + vowel.getNumSamples());
    voice.clear();
    voice.copyFrom (0, quiet, vowel, 0, 0, vowel.getNumSamples());

    // The skip counts from the end of the quiet part, so only settled voice is measured.
    const int skip = quiet + static_cast<int> (0.3 * rate);
    const double inputRms = vtest::rms (voice.getReadPointer (0) + skip, voice.getNumSamples() - skip);
    const double inf = std::numeric_limits<double>::infinity();

    const struct
    {
        double low, high;
    } limits[] = {
        { 50, 30000 }, // fails only transposed: the synthesis pitch starts four times the middle
        { 50, 97000 }, { 50, 1e30 }, { 50, inf }, { 50, 3e38 }, { 1e30, 1e30 },
    };

    for (const auto& l : limits)
        for (const auto& [pitch, formant] : { std::pair { 0.5f, 0.5f }, std::pair { 1.0f, 0.0f } })
        {
            SCOPED_TRACE (testing::Message() << l.low << ".." << l.high << " Hz, pitch " << pitch << ", formant " << formant);
            OrbelantAudioProcessor processor;
            vtool::RenderOptions options;
            options.pitch = pitch;
            options.formant = formant;
            vtool::applyOptions (processor, options);
            // Both limits are written before prepare, so the engine starts from them.
            vtool::setSetting (processor, Config::kDetectionHzLow.id, l.low);
            vtool::setSetting (processor, Config::kDetectionHzHigh.id, l.high);
            vtool::prepare (processor, rate, 512);
            const auto out = vtool::render (processor, voice, 512);

            EXPECT_GT (vtest::rms (out.getReadPointer (0) + skip, out.getNumSamples() - skip), 0.1 * inputRms) << "silent";
        }
}

TEST (EndToEnd, NoiseGateSettingDoesNotChangeTheAudio)
{
    double rate = 0.0;
    const auto voice = loadVoice ("speech_m_48000.wav", rate);
    juce::AudioBuffer<float> excerpt (1, 48000);
    excerpt.copyFrom (0, 0, voice, 0, 0, excerpt.getNumSamples());

    auto renderGate = [&] (double gateDb) {
        OrbelantAudioProcessor processor;
        vtool::RenderOptions options;
        options.pitch = 0.7f;
        vtool::applyOptions (processor, options);
        // The threshold is written straight into the invisible tree's noisegate_threshold child
        // under its "param" property.
        processor.invisibleParameters.getChildWithName ("noisegate_threshold").setProperty ("param", gateDb, nullptr);
        vtool::prepare (processor, rate, 512);
        return vtool::render (processor, excerpt, 512);
    };

    // Gate thresholds of -60 dB and 0 dB must render sample-for-sample identical output; ASSERT_EQ
    // stops at the first sample that differs.
    const auto a = renderGate (-60.0), b = renderGate (0.0);
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
} // namespace
