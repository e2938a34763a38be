// The audio thread must never allocate. These tests count the heap
// allocations of each stage's process and of processBlock; their executable
// replaces the global operator new to do so, which is why they live apart
// from the other engine tests (a ThreadSanitizer build replaces it too).

#include "bench/RenderSupport.h"
#include "engine/AnalyzerSnapshot.h"
#include "engine/FlexiblePitchDetector.h"
#include "engine/FlexibleTimeStretch.h"
#include "engine/FlexibleTransPitch.h"
#include "engine/Oversampler.h"
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/fft.h"
#include "tests/support/AllocationCounter.h"

#include "tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using vtest::noise;

// Eight harmonics falling 6 dB per octave, like a sung vowel.
std::vector<float> harmonicTone (double f0, double rate, std::size_t length)
{
    const double twoPi = 6.283185307179586;
    std::vector<float> x (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin (twoPi * f0 * k * static_cast<double> (i) / rate) / k;
        x[i] = static_cast<float> (0.2 * s);
    }
    return x;
}
} // namespace

TEST (Allocation, FftTransformsAllocateNothing)
{
    using velk::container::fixed_array;
    velk::simd::ipp::fft<float> first (12);
    velk::simd::ipp::fft<float> second (12);
    velk::simd::ipp::real_fft<float> real (12);
    // The 4096 samples match the order-12 transforms. The extra element in re and im keeps the
    // transform started one float in from the start inside the buffers.
    fixed_array<float> re (4097), im (4097), in (4096);
    const auto a = noise (4096, 1), b = noise (4096, 2);
    std::copy (a.begin(), a.end(), re.data);
    std::copy (b.begin(), b.end(), in.data);

    // The counter is made only after every transform and buffer exists, so their set-up falls
    // outside what it counts.
    vtest::AllocationCounter counter;
    first.forward (re.data, im.data);
    second.inverse (re.data, im.data);
    first.forward (re.data + 1, im.data + 1);
    real.forward (in.data, re.data, im.data);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (Allocation, OversamplerProcessAllocatesNothing)
{
    // Exponents 0 to 4 cover output lengths from 16 up to 16 << 4 = 256 samples per call.
    for (int exponent = 0; exponent <= 4; ++exponent)
    {
        Oversampler oversampler (16, exponent, 48000.0f);
        const auto input = noise (16, 4);
        std::vector<float> output (static_cast<std::size_t> (16 << exponent));

        vtest::AllocationCounter counter;
        // The oversampler is called twice, so the second call runs on the state left by the first,
        // not just on freshly built state.
        oversampler.process (input.data(), output.data());
        oversampler.process (input.data(), output.data());
        EXPECT_EQ (counter.count(), 0u) << "exponent " << exponent;
    }
}

TEST (Allocation, TimeStretchProcessAllocatesNothing)
{
    FlexibleTimeStretch stage (64);
    const auto source = noise (512, 5);
    std::vector<float> destination (64);

    vtest::AllocationCounter counter;
    // The input lengths vary around the 64 the stage was built with, including the odd 257 and a
    // single sample. Each stays within the 512 samples the source holds, while the destination
    // stays 64 long.
    for (const int n : { 64, 256, 257, 256, 128, 512, 1 })
        stage.process (source.data(), n, destination.data());
    EXPECT_EQ (counter.count(), 0u);
}

TEST (Allocation, PitchDetectorProcessAllocatesNothing)
{
    constexpr int rate = 48000, chunk = 256;
    FlexiblePitchDetector detector (10, 12, rate, 50.0f, 800.0f, 425.0f);
    // A quarter second is 12000 samples, which the loop below feeds as 46 chunks of 256. The last
    // 224 samples are left unused.
    const auto tone = harmonicTone (200.0, rate, rate / 4);
    const std::vector<float> silence (2048, 0.0f);

    vtest::AllocationCounter counter;
    for (std::size_t p = 0; p + chunk <= tone.size(); p += chunk)
        detector.process (tone.data() + p, chunk);
    // One long call of 2048 silent samples follows the voiced chunks.
    detector.process (silence.data(), static_cast<int> (silence.size()));

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_FALSE (detector.pitchMissing); // the voiced path, short refinement included, ran
}

TEST (Allocation, TransPitchProcessAllocatesNothing)
{
    for (const bool lowLatency : { false, true })
    {
        FlexibleTransPitch shifter (256, lowLatency ? 0 : 512, 48000, 0.5f, 2.0f, 50.0f, 800.0f, lowLatency);
        // This gives 50 × 256 = 12800 samples, exactly one 256-sample chunk per loop pass.
        const auto tone = harmonicTone (150.0, 48000.0, 50 * 256);
        std::vector<float> output (512);

        vtest::AllocationCounter counter;
        for (int chunk = 0; chunk < 50; ++chunk)
        {
            // Length ratio alternates each chunk, and the transposition is 0.5 on every third
            // chunk. The settings therefore change mid-stream in shifting combinations.
            shifter.lengthRatio = chunk % 2 == 0 ? 2.0f : 0.63f;
            shifter.transRatio = chunk % 3 == 0 ? 0.5f : 1.7f;
            // The pitch passed rises by 1 Hz a chunk, from 150 to 199.
            shifter.process (tone.data() + chunk * 256, 150.0f + static_cast<float> (chunk), output.data());
        }
        EXPECT_EQ (counter.count(), 0u);
    }
}

TEST (Allocation, ProcessBlockAllocatesNothing)
{
    OrbelantAudioProcessor processor;
    juce::MidiBuffer midi;
    std::vector<juce::AudioBuffer<float>> blocks;
    // The block lengths lie above, below and at the 256 the processor is later prepared for, down
    // to one sample.
    for (const auto n : { 256, 500, 100, 512, 1 })
    {
        const auto tone = harmonicTone (180.0, 48000.0, static_cast<std::size_t> (n));
        juce::AudioBuffer<float> block (2, n);
        for (int i = 0; i < n; ++i)
            block.setSample (0, i, tone[static_cast<std::size_t> (i)]);
        // The blocks are built and copied into the vector here, before any counter exists, because
        // push_back allocates.
        blocks.push_back (block);
    }

    {
        const vtest::AllocationCounter counter;
        for (auto& block : blocks)
            processor.processBlock (block, midi);
        EXPECT_EQ (counter.count(), 0u) << "before the engine exists";
    }

    // Quality 5 is the highest of the 0 to 5 range looped over further down.
    vtool::setSetting (processor, Config::kQuality.id, 5);
    vtool::prepare (processor, 48000.0, 256);

    const vtest::AllocationCounter counter;
    // 100 rounds of the 5 blocks make 500 calls, so allocations deferred past the first calls
    // still show.
    for (int round = 0; round < 100; ++round)
        for (auto& block : blocks)
            processor.processBlock (block, midi);
    EXPECT_EQ (counter.count(), 0u);
}

// The editor moves the engine and reads its meters and analyzer frames
// between blocks, sixty times a second while its windows are open; neither
// those calls nor the blocks that follow them may allocate.
TEST (Allocation, EditorCallsAndTheBlocksBetweenThemAllocateNothing)
{
    OrbelantAudioProcessor processor;
    vtool::prepare (processor, 48000.0, 512);

    const auto tone = harmonicTone (180.0, 48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    float readings = 0.0f;

    const vtest::AllocationCounter counter;
    for (int round = 0; round < 100; ++round)
    {
        // The position sweeps from 0 at round 0 to 1 at round 99, while the formant position
        // sweeps the other way.
        const auto position = static_cast<float> (round) / 99.0f;
        processor.setGain (round % 2 == 0 ? -6.0f : 12.0f);
        processor.setPitchPosition (position);
        processor.setFormantPosition (1.0f - position);

        // The tone is copied in again each round because the previous block was processed in
        // place.
        block.copyFrom (0, 0, tone.data(), 512);
        processor.processBlock (block, midi);

        // Every reading is summed so the calls have a visible use. The isfinite check below then
        // also catches a NaN or infinity among them.
        readings += processor.getInputLevelDb() + static_cast<float> (processor.getSpectralPeakCount())
                  + processor.getDetectedPitch().value_or (0.0f);
        // The frame pointer can be null, and only a frame that is there is read.
        if (const auto* frame = processor.readAnalyzerFrame())
            readings += frame->data[frame->size - 1];
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (readings));
}

TEST (Allocation, ProcessBlockAllocatesNothingOnAVoiceAtAnyQuality)
{
    std::string error;
    const auto voice = vtool::readWav (juce::File (VIRELOMA_AUDIO_DIR).getChildFile ("speech_m_48000.wav"), error);
    ASSERT_TRUE (voice) << error;
    const auto& signal = voice->signal;
    constexpr int block = 512;
    vtool::RenderOptions options;
    options.pitch = 0.8f;
    options.formant = 0.2f;

    // Six qualities times two latency modes gives twelve fresh processors, each prepared before
    // its own counter starts.
    for (options.quality = 0; options.quality <= 5; ++options.quality)
        for (const bool lowLatency : { false, true })
        {
            OrbelantAudioProcessor processor;
            options.lowLatency = lowLatency;
            vtool::applyOptions (processor, options);
            vtool::prepare (processor, voice->sampleRate, block);

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            vtest::AllocationCounter counter;
            // The run stops at four seconds or at the end of the file, whichever comes first. At
            // 48 kHz that is 375 full blocks of 512.
            for (int start = 0; start + block <= 4 * static_cast<int> (voice->sampleRate) && start + block <= signal.getNumSamples();
                 start += block)
            {
                // Both channels get the file's first channel.
                buffer.copyFrom (0, 0, signal, 0, start, block);
                buffer.copyFrom (1, 0, signal, 0, start, block);
                processor.processBlock (buffer, midi);
            }
            EXPECT_EQ (counter.count(), 0u) << "quality " << options.quality << (lowLatency ? " low latency" : "");
        }
}

TEST (AnalyzerSnapshot, PublishAndReadAllocateNothing)
{
    constexpr std::size_t n = 2048;
    AnalyzerSnapshot snapshot (n);
    velk::simd::ipp::ring_buffer<float> ring (n);
    const std::vector<float> block (300, 0.5f);
    velk::container::fixed_array<float> frame (n);

    const vtest::AllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
        // Each pass pushes 300 samples into the 2048-sample ring and then publishes.
        ring.set_sample (block.data(), block.size());
        snapshot.publish (ring);
        // Reads happen on passes 0, 3, …, 99, which is 34 reads against 100 publishes.
        if (i % 3 == 0)
            snapshot.read (frame);
    }
    EXPECT_EQ (counter.count(), 0u);
}
