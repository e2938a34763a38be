/*
 * Drives OrbelantAudioProcessor through gtest cases covering its fixed identity and bus rules, and
 * how processBlock scales channel 0 by the cached gain and copies the result to every output. It
 * also covers how a rebuild, from prepare or reassignParameter, sizes the analyzer buffers and
 * passes settings to the voice transformer, and how listeners are called around that rebuild while
 * processMutex is held. The helpers prepare, setParameter, setSetting and render come from the
 * bench support header. Each test builds its own processors, so no state carries from one test to
 * the next.
 */
#include "bench/RenderSupport.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

namespace
{

using vtool::prepare;
using vtool::setParameter;
using vtool::setSetting;

// A stereo block whose right channel differs from its left one.
juce::AudioBuffer<float> makeBlock (int n)
{
    // The two channels differ so that a later check that channel 1 equals channel 0 can only pass
    // if the processor overwrote channel 1.
    juce::AudioBuffer<float> buffer (2, n);
    for (int i = 0; i < n; ++i)
    {
        // The 0.01 offset moves the left channel off zero at i = 0, so a gain change is visible
        // from the first sample.
        buffer.setSample (0, i, 0.5f * std::sin (0.05f * static_cast<float> (i)) + 0.01f);
        // A slow ramp that repeats every 97 samples, e.g. i = 96 gives -0.25 + 0.096 = -0.154.
        buffer.setSample (1, i, -0.25f + 0.001f * static_cast<float> (i % 97));
    }
    return buffer;
}

// Whether another thread could take the processor's mutex right now.
bool mutexIsFree (OrbelantAudioProcessor& processor)
{
    // Written by the probe thread and read only after join, so no extra synchronisation is needed.
    bool free = false;
    // The probe runs on its own thread because a lock the calling thread already owns cannot be
    // judged reliably from that same thread.
    std::thread probe ([&] {
        free = processor.processMutex.try_lock();
        // A successful probe must release at once, or the probe itself would leave the mutex held.
        if (free)
            processor.processMutex.unlock();
    });
    probe.join();
    return free;
}

} // namespace

TEST (Processor, IdentityProgramsAndBuses)
{
    OrbelantAudioProcessor processor;

    // Before any prepare: fixed name, a single unnamed program, no tail, no latency, no MIDI, and
    // stereo buses named Input and Output.
    EXPECT_EQ (processor.getName(), "VirelomaCore");
    EXPECT_EQ (processor.getProgramName (3), "");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    // The host and the state see the parameters in this order.
    const auto& parameters = processor.getParameters();
    // ASSERT rather than EXPECT, because the loop below indexes three entries.
    ASSERT_EQ (parameters.size(), 3);
    const char* ids[] = { "gain", "formant", "pitch" };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i])->getParameterID(), ids[i]);

    // Nothing is built until the first prepare: the engine and both analyzer buffers are null, the
    // block size starts at 512 and the gain at 0 dB.
    EXPECT_EQ (processor.processorParameters.state.getType(), Config::kProcessorParameterID);
    EXPECT_EQ (processor.blockSize, 512);
    EXPECT_EQ (processor.cachedGainDb.load(), 0.0f);
    EXPECT_EQ (processor.voiceTransformer, nullptr);
    EXPECT_EQ (processor.analyzerRingBuffer, nullptr);
    EXPECT_EQ (processor.analyzerScratchBuffer, nullptr);
    ASSERT_NE (processor.storager, nullptr);
    // The storager is created with the processor and carries the state tree name and a version
    // number.
    EXPECT_EQ (processor.storager->treeName.toString(), "VirelomaCore");
    EXPECT_EQ (processor.storager->version, 513);
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* label;
        std::vector<Set> ins, outs;
        bool supported;
    };
    // Only matched mono or matched stereo pass; a matched layout with more channels, a mismatch, a
    // disabled bus or a missing bus is rejected.
    const Case cases[] = {
        { "mono to mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        { "quad to quad", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { "5.1 to 5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        { "disabled input", { Set::disabled() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::mono() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "disabled on both sides", { Set::disabled() }, { Set::disabled() }, false },
    };

    // One processor serves every case because isBusesLayoutSupported is only queried and never
    // applied.
    OrbelantAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (const auto& set : c.ins)
            layout.inputBuses.add (set);
        for (const auto& set : c.outs)
            layout.outputBuses.add (set);

        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported) << c.label;
    }
}

TEST (Processor, GainFactorBeforeAnyEngineExists)
{
    struct Case
    {
        float db;
        float factor;
    };
    // Each factor is 10^(dB/20), e.g. -6 dB gives 10^(-0.3) = 0.501187 and 30 dB gives 31.62.
    // -99.9 dB still yields 1.01e-5, while -100 dB and below give exactly 0, so the cut-off sits
    // between those two values.
    const Case cases[] = {
        { -6.0f, 0.501187f }, { 0.0f, 1.0f }, { 30.0f, 31.622776f }, { -99.9f, 1.01158e-5f }, { -100.0f, 0.0f }, { -240.0f, 0.0f },
    };

    OrbelantAudioProcessor processor;
    juce::MidiBuffer midi;
    const auto input = makeBlock (512);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        // Writing cachedGainDb directly skips the parameter tree, since no prepare has run to read
        // it.
        processor.cachedGainDb = c.db;
        auto buffer = input;
        processor.processBlock (buffer, midi);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto expected = input.getSample (0, i) * c.factor;
            // 0 dB and a zero factor must come out bit-exact; any other factor is compared within
            // a relative 1e-4, because the processor may compute the power differently.
            if (c.db == 0.0f || c.factor == 0.0f)
                ASSERT_EQ (buffer.getSample (0, i), expected) << i;
            else
                ASSERT_NEAR (buffer.getSample (0, i), expected, std::abs (expected) * 1e-4f) << i;

            // Channel 0 reaches every output; the right input is overwritten.
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << i;
        }
    }

    // Nothing was built, so nothing was fed to the analyzer.
    EXPECT_EQ (processor.voiceTransformer, nullptr);
    EXPECT_EQ (processor.analyzerRingBuffer, nullptr);
}

TEST (Processor, EveryOutputCarriesTheProcessedLeftChannel)
{
    OrbelantAudioProcessor processor;
    // The engine exists here, so this checks that the copy to channel 1 also happens after the
    // transformer runs, across four consecutive blocks.
    prepare (processor, 48000.0, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        auto buffer = makeBlock (256);
        processor.processBlock (buffer, midi);

        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i)) << "block " << block << ", sample " << i;
    }
}

TEST (Processor, SamplesAfterTheLastWholeChunkLeaveWithTheGainOnly)
{
    struct Case
    {
        int quality;
        int preparedBlock;
        int n;
    };
    // A block that is not a whole number of chunks, and one shorter than a chunk.
    const Case cases[] = { { 5, 512, 500 }, { 0, 512, 100 }, { 0, 441, 441 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        OrbelantAudioProcessor processor;
        setSetting (processor, Config::kQuality.id, c.quality);
        prepare (processor, 44100.0, c.preparedBlock);
        ASSERT_NE (processor.voiceTransformer, nullptr);

        // chunkSize depends on the quality and the prepared configuration, so it is read back
        // rather than assumed.
        const auto chunk = processor.voiceTransformer->chunkSize;
        // Rounds n down to whole chunks, e.g. if the chunk were 128, n = 500 gives whole = 384 and
        // leaves samples 384 to 499 untouched.
        const auto whole = c.n - c.n % chunk;

        const auto input = makeBlock (c.n);
        auto buffer = input;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // The gain is the default 0 dB, so the leftover samples must equal the input exactly.
        for (int i = whole; i < c.n; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;

        // The whole chunks went through the transformer, which starts silent
        // while its overlap-add history fills.
        for (int i = 0; i < whole; ++i)
            ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
    }
}

TEST (Processor, AnalyzerRingTakesChannelZeroAfterTheGain)
{
    OrbelantAudioProcessor processor;
    // The gain is set before prepare, so the rebuild is what copies it into cachedGainDb.
    setParameter (processor, Config::kGain.id, -6.0f);
    prepare (processor, 48000.0, 256);
    ASSERT_FLOAT_EQ (processor.cachedGainDb.load(), -6.0f);

    ASSERT_NE (processor.analyzerRingBuffer, nullptr);
    auto& ring = *processor.analyzerRingBuffer;
    // At 48 kHz the analyzer ring holds 2048 samples, and its write position starts at 0.
    ASSERT_EQ (ring.size, 2048u);
    EXPECT_EQ (ring.position, 0u);

    // 10^(0.05 × -6) = 0.501187, the same factor the processor applies before feeding the ring.
    const auto gain = std::pow (10.0f, 0.05f * -6.0f);
    juce::MidiBuffer midi;

    const auto input = makeBlock (256);
    auto buffer = input;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (ring.position, 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (ring.buffer[static_cast<std::size_t> (i)], input.getSample (0, i) * gain) << i;

    // Short blocks feed the ring in full even when no chunk runs.
    auto shortBlock = makeBlock (100);
    processor.processBlock (shortBlock, midi);
    // The position is cumulative, 256 + 100 = 356, because the ring is far from full and has not
    // wrapped.
    EXPECT_EQ (ring.position, 356u);
}

TEST (Processor, RebuildSizesTheAnalyzerFromTheProcessorRate)
{
    // Sizes by rate: 22.05 and 44.1 kHz give 2048, 96 kHz gives 4096, 192 kHz gives 8192 and 384
    // kHz gives 16384. The ring and scratch buffers always match.
    const std::pair<double, std::size_t> cases[] = {
        { 22050.0, 2048 }, { 44100.0, 2048 }, { 96000.0, 4096 }, { 192000.0, 8192 }, { 384000.0, 16384 },
    };

    OrbelantAudioProcessor processor;
    // One processor is re-prepared at each rate, so each prepare must resize buffers left over
    // from the previous rate.
    for (const auto& [rate, size] : cases)
    {
        prepare (processor, rate, 512);
        EXPECT_EQ (processor.analyzerRingBuffer->size, size) << rate;
        EXPECT_EQ (processor.analyzerScratchBuffer->size, size) << rate;
    }
}

TEST (Processor, RebuildReadsGainAndDetectorSettings)
{
    OrbelantAudioProcessor processor;
    setParameter (processor, Config::kGain.id, 12.0f);
    // Text, as the settings hold after a state has been loaded.
    setSetting (processor, Config::kZerocrossThreshold.id, "37");
    setSetting (processor, Config::kNoisegateThreshold.id, -12.5);

    prepare (processor, 44100.0, 512);

    EXPECT_NEAR (processor.cachedGainDb.load(), 12.0f, 1e-4f);
    EXPECT_EQ (processor.voiceTransformer->pitchDetector.zeroCrossThreshold, 37);
    EXPECT_FLOAT_EQ (processor.voiceTransformer->pitchDetector.noiseGateThreshold, -12.5f);

    // A setting missing from the tree reaches the engine as 0.
    auto& tree = processor.invisibleParameters;
    // Removing the child and calling reassignParameter rebuilds the engine without a prepare,
    // reading the tree as it now stands.
    tree.removeChild (tree.getChildWithName (Config::kZerocrossThreshold.id), nullptr);
    processor.reassignParameter();
    EXPECT_EQ (processor.voiceTransformer->pitchDetector.zeroCrossThreshold, 0);
}

namespace
{

struct RecordingListener : OrbelantAudioProcessor::ProcessorListener
{
    // The log is shared between listeners so the test can check how calls from several listeners
    // interleave.
    RecordingListener (std::string nameToUse, std::vector<std::string>& logToUse, OrbelantAudioProcessor& p)
        : name (std::move (nameToUse)), log (logToUse), processor (p)
    {
    }

    void settingReassign() override
    {
        log.push_back (name + ".reassign");
        // Captured inside the callback so the test can tell whether the engine was swapped before
        // or after each notification.
        engineBefore = processor.voiceTransformer.get();
        heldBefore = ! mutexIsFree (processor);
    }

    void settingReassigned() override
    {
        log.push_back (name + ".reassigned");
        engineAfter = processor.voiceTransformer.get();
        heldAfter = ! mutexIsFree (processor);
    }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override
    {
        log.push_back (name + ".prepare " + std::to_string (static_cast<int> (sampleRate)) + " " + std::to_string (samplesPerBlock));
        heldInPrepare = ! mutexIsFree (processor);
    }

    std::string name;
    std::vector<std::string>& log;
    OrbelantAudioProcessor& processor;
    FlexibleVoiceTransformer* engineBefore = nullptr;
    FlexibleVoiceTransformer* engineAfter = nullptr;
    // heldInPrepare starts true, so a prepareToPlay that is never called makes the check of false
    // fail.
    bool heldBefore = false, heldAfter = false, heldInPrepare = true;
};

} // namespace

TEST (Processor, ListenersAreToldAroundARebuild)
{
    OrbelantAudioProcessor processor;
    prepare (processor, 44100.0, 512);
    const auto* previousEngine = processor.voiceTransformer.get();

    std::vector<std::string> log;
    RecordingListener first { "a", log, processor }, second { "b", log, processor };
    // Both listeners are registered after the first prepare, so only the second rebuild is
    // recorded.
    processor.processorListeners = { &first, &second };

    prepare (processor, 48000.0, 256);

    // Every listener hears reassign before any hears reassigned, and prepareToPlay comes last with
    // the new rate and block size.
    const std::vector<std::string> expected { "a.reassign", "b.reassign", "a.reassigned", "b.reassigned",
                                              "a.prepare 48000 256", "b.prepare 48000 256" };
    EXPECT_EQ (log, expected);
    EXPECT_EQ (processor.blockSize, 256);
    EXPECT_EQ (processor.analyzerRingBuffer->size, 2048u);

    for (const auto* listener : { &first, &second })
    {
        SCOPED_TRACE (listener->name);
        // The mutex is held across both rebuild notifications but released before prepareToPlay
        // reaches the listeners.
        EXPECT_TRUE (listener->heldBefore);
        EXPECT_TRUE (listener->heldAfter);
        EXPECT_FALSE (listener->heldInPrepare);
        EXPECT_EQ (listener->engineBefore, previousEngine);
        EXPECT_EQ (listener->engineAfter, processor.voiceTransformer.get());
    }
    // A rebuild replaces the engine object instead of reconfiguring it in place, and the mutex is
    // free once prepare returns.
    EXPECT_NE (processor.voiceTransformer.get(), previousEngine);
    EXPECT_TRUE (mutexIsFree (processor));
}

namespace
{

// Runs one audio block on another thread from inside the listener calls, as
// the device would while the message thread rebuilds.
struct AudioDuringRebuild : OrbelantAudioProcessor::ProcessorListener
{
    explicit AudioDuringRebuild (OrbelantAudioProcessor& p) : processor (p) {}

    void settingReassign() override { runBlock (beforeOk); }
    void settingReassigned() override { runBlock (afterOk); }

    void runBlock (bool& passedWithGainOnly)
    {
        // Recorded before the block so the check below can show that the ring did not advance.
        const auto ringBefore = processor.analyzerRingBuffer->position;
        // The expected factor is taken from cachedGainDb at that moment, the value processBlock
        // reads.
        const auto gain = std::pow (10.0f, 0.05f * processor.cachedGainDb.load());
        const auto input = makeBlock (256);
        auto buffer = input;

        std::thread audio ([&] {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        });
        // The callback thread holds the mutex while it waits here, so if processBlock waited for
        // that mutex this join would never return. A passing run therefore shows that processBlock
        // proceeds without the lock.
        audio.join();

        // Passing means the engine and the analyzer were skipped: the ring did not move, channel 0
        // is exactly input × gain, and channel 1 copies channel 0.
        passedWithGainOnly = processor.analyzerRingBuffer->position == ringBefore;
        for (int i = 0; i < 256; ++i)
            passedWithGainOnly = passedWithGainOnly && buffer.getSample (0, i) == input.getSample (0, i) * gain
                                 && buffer.getSample (1, i) == buffer.getSample (0, i);
    }

    OrbelantAudioProcessor& processor;
    bool beforeOk = false, afterOk = false;
};

} // namespace

TEST (Processor, BlocksDuringListenerCallsPassWithTheGainOnly)
{
    OrbelantAudioProcessor processor;
    setParameter (processor, Config::kGain.id, -6.0f);
    prepare (processor, 48000.0, 256);

    AudioDuringRebuild listener { processor };
    processor.processorListeners.push_back (&listener);
    // reassignParameter triggers both notifications without going through prepare.
    processor.reassignParameter();

    EXPECT_TRUE (listener.beforeOk);
    EXPECT_TRUE (listener.afterOk);

    // Once the rebuild is over the engine runs again and feeds the analyzer.
    processor.processorListeners.clear();
    auto buffer = makeBlock (256);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // After the rebuild one block moves the ring by 256, showing that the engine runs and feeds
    // the analyzer again.
    EXPECT_EQ (processor.analyzerRingBuffer->position, 256u);
}

#if defined(__SSE__)
TEST (Processor, DenormalsAreFlushedOnlyInsideTheBlock)
{
    OrbelantAudioProcessor processor;
    juce::MidiBuffer midi;

    // The masked caller state is installed first, so the comparison after each block shows that
    // processBlock restored exactly what it found.
    const auto callerState = _mm_getcsr() & ~0x8040u;
    _mm_setcsr (callerState);

    // A denormal input reads as zero, even under the unit gain.
    juce::AudioBuffer<float> buffer (2, 64);
    // 1e-40 lies below the smallest normal float, about 1.18e-38, so it is a denormal input.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0e-40f);
    processor.cachedGainDb = 0.0f;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 5), 0.0f);
    EXPECT_EQ (_mm_getcsr(), callerState);

    // A normal input whose product falls below the normal range is flushed.
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 1.0e-34f);
    // 10^(-99/20) ≈ 1.12e-5, and 1e-34 × 1.12e-5 ≈ 1.1e-39 is below the normal range, so the
    // product must be flushed to 0.
    processor.cachedGainDb = -99.0f;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.0f);
    EXPECT_EQ (_mm_getcsr(), callerState);
}
#endif

// A faulty device can hand over an infinite or NaN sample. The engine must
// come out exactly as if that sample had been silence: from the very next
// chunk on, at every quality, and never with a non-finite output.
TEST (Processor, NonFiniteInputSamplesActAsSilence)
{
    constexpr int block = 512;
    constexpr int blocks = 12;
    // Twelve blocks of 512 give the engine enough time to recover from the faults before the
    // signal ends.
    juce::AudioBuffer<float> signal (1, block * blocks);
    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.setSample (0, i, 0.4f * std::sin (0.037f * static_cast<float> (i)) + 0.2f * std::sin (0.11f * static_cast<float> (i)));

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (int quality = 0; quality <= 5; ++quality)
    {
        SCOPED_TRACE (quality);
        // The faulty and silenced copies differ only at the four indexes below: 1553, 2048, 2049
        // and 4089, the last being seven samples before the end of block 7.
        auto faulty = signal, silenced = signal;
        // Inside a chunk, on a block's first sample, two in a row, and near a block's end.
        for (const auto& [index, value] : { std::pair { 3 * block + 17, nan }, std::pair { 4 * block, inf },
                                            std::pair { 4 * block + 1, -inf }, std::pair { 7 * block + 505, nan } })
        {
            faulty.setSample (0, index, value);
            silenced.setSample (0, index, 0.0f);
        }

        // Each run builds a fresh processor with the same quality and pitch, so both renders start
        // from identical state.
        const auto run = [&] (const juce::AudioBuffer<float>& input)
        {
            OrbelantAudioProcessor processor;
            setSetting (processor, Config::kQuality.id, quality);
            setParameter (processor, Config::kPitch.id, 0.7f);
            prepare (processor, 48000.0, block);
            return vtool::render (processor, input, block);
        };
        const auto out = run (faulty);
        const auto reference = run (silenced);

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
            // Exact equality, not closeness: a non-finite sample must leave no trace in any later
            // output.
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
        }
    }
}

// A rate or block size the engine cannot be built for leaves no engine, and
// blocks pass with the gain only, as before the first prepare; a later
// prepare with a usable configuration builds the engine again.
TEST (Processor, UnbuildableRatesAndBlockSizesLeaveNoEngine)
{
    // Cases: block sizes of zero and below at 48 kHz, a rate of 2e8 Hz and a rate of zero.
    const std::pair<double, int> cases[] = { { 48000.0, 0 }, { 48000.0, -512 }, { 2.0e8, 512 }, { 0.0, 512 } };
    for (const auto& [rate, size] : cases)
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz, block " << size);
        OrbelantAudioProcessor processor;
        setSetting (processor, Config::kQuality.id, 4);
        setParameter (processor, Config::kGain.id, -6.0f);
        // A working engine is built first, so the bad prepare has to remove it rather than just
        // fail to create one.
        prepare (processor, 48000.0, 256);
        ASSERT_NE (processor.voiceTransformer, nullptr);

        prepare (processor, rate, size);
        EXPECT_EQ (processor.voiceTransformer, nullptr);

        const auto input = makeBlock (256);
        auto buffer = input;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        // Without an engine the block is scaled by 10^(-0.3) = 0.501187 and nothing else.
        const auto gain = std::pow (10.0f, 0.05f * -6.0f);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i) * gain) << i;

        prepare (processor, 48000.0, 256);
        EXPECT_NE (processor.voiceTransformer, nullptr);
    }
}

// Detection limits from a loaded state reach the engine as stored, outside
// the Config window's ranges too; only an upper limit below the lower one is
// raised to it.
TEST (Processor, StoredDetectionLimitsReachTheEngineAsStored)
{
    const struct
    {
        double low, high;
        float engineLow, engineHigh;
    } cases[] = { { 30.0, 3000.0, 30.0f, 3000.0f }, { 150.0, 100.0, 150.0f, 150.0f } };
    for (const auto& c : cases)
    {
        OrbelantAudioProcessor processor;
        setSetting (processor, Config::kDetectionHzLow.id, c.low);
        setSetting (processor, Config::kDetectionHzHigh.id, c.high);
        prepare (processor, 48000.0, 512);
        ASSERT_NE (processor.voiceTransformer, nullptr);
        EXPECT_EQ (processor.voiceTransformer->detectionHzLow, c.engineLow);
        EXPECT_EQ (processor.voiceTransformer->detectionHzHigh, c.engineHigh);
        // The pitch starts at the midpoint of the limits, e.g. (30 + 3000) / 2 = 1515 Hz, or 150
        // Hz once the high limit has been raised.
        EXPECT_EQ (processor.voiceTransformer->currentPitch.load(), 0.5f * (c.engineLow + c.engineHigh));
    }
}
