/*
 * Checks that AnalyzerSnapshot carries a ring buffer's history from a publisher to a reader's
 * frame. Before any publish, a read gives zeros. After a publish, it gives the newest history
 * oldest first, and it gives the same frame again until the next publish. A publish or read whose
 * length differs from the snapshot's leaves everything as it was. A second test runs publish and
 * read on two threads and counts frames mixed from two publishes or older than the last one. A
 * third checks that the processor builds the snapshot at prepare with the ring's length and
 * publishes after each processBlock.
 */
#include "bench/RenderSupport.h"
#include "engine/AnalyzerSnapshot.h"
#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Frame = velk::container::fixed_array<float>;

// Copies a frame into a vector so EXPECT_EQ can compare whole frames and print them on failure.
std::vector<float> contents (const Frame& frame) { return { frame.begin(), frame.end() }; }

// Gives the reference a snapshot read must match: the ring's samples oldest first, as many as
// ring.size.
std::vector<float> orderedContents (const velk::simd::ipp::ring_buffer<float>& ring)
{
    std::vector<float> ordered (ring.size);
    ring.copy_ordered (ordered.data());
    return ordered;
}
} // namespace

TEST (AnalyzerSnapshot, ReadsTheNewestPublishedHistoryOldestFirst)
{
    constexpr std::size_t n = 8;
    AnalyzerSnapshot snapshot (n);
    velk::simd::ipp::ring_buffer<float> ring (n);
    Frame frame (n);

    // Filling with 7 first makes a read that writes zeros distinguishable from one that leaves the
    // frame untouched.
    std::fill (frame.begin(), frame.end(), 7.0f);
    snapshot.read (frame);
    EXPECT_EQ (contents (frame), std::vector<float> (n, 0.0f)) << "nothing published yet";

    // 11 samples into a ring of 8 leaves it wrapped, so the read must reorder.
    const std::vector<float> ramp { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    // Five samples then six make 11 in a ring of 8, so 1, 2 and 3 are overwritten and the newest
    // eight are 4 to 11.
    ring.set_sample (ramp.data(), 5);
    snapshot.publish (ring);
    ring.set_sample (ramp.data() + 5, 6);
    // This publish replaces the first one, so the read holds only the history after the second
    // write.
    snapshot.publish (ring);
    snapshot.read (frame);
    EXPECT_EQ (contents (frame), (std::vector<float> { 4, 5, 6, 7, 8, 9, 10, 11 }));

    // Without a new publish the reader keeps the frame it holds.
    std::fill (frame.begin(), frame.end(), 0.0f);
    // The read writes the held frame again over the zeros; it does not leave the caller's buffer
    // as it found it.
    snapshot.read (frame);
    EXPECT_EQ (contents (frame), (std::vector<float> { 4, 5, 6, 7, 8, 9, 10, 11 }));

    // Lengths that do not match would overrun a frame; they change nothing.
    velk::simd::ipp::ring_buffer<float> longer (2 * n);
    // A 16-sample ring does not match the snapshot's 8, so this publish must not replace the held
    // frame.
    longer.set_sample (ramp.data(), ramp.size());
    snapshot.publish (longer);
    Frame shorter (n / 2);
    // A 4-sample frame receives nothing and keeps its zeros.
    snapshot.read (shorter);
    EXPECT_EQ (contents (shorter), std::vector<float> (n / 2, 0.0f));
    // The held frame still comes from the last publish of matching length.
    snapshot.read (frame);
    EXPECT_EQ (contents (frame), (std::vector<float> { 4, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST (AnalyzerSnapshot, ReaderOnAnotherThreadNeverSeesATornFrame)
{
    // Frame k holds k in every sample, so a frame mixed from two publishes
    // shows two values.
    constexpr std::size_t n = 4096;
    // Many 4096-sample publishes give the reader many chances to overlap one.
    constexpr int frames = 50000;
    AnalyzerSnapshot snapshot (n);
    std::atomic<bool> reading { false }, done { false };

    std::thread writer ([&] {
        // The writer waits until the reader is about to loop, so publishes do not all finish
        // before the first read.
        while (! reading.load())
            std::this_thread::yield();

        velk::simd::ipp::ring_buffer<float> ring (n);
        std::vector<float> block (n);
        for (int k = 1; k <= frames; ++k)
        {
            std::fill (block.begin(), block.end(), static_cast<float> (k));
            ring.set_sample (block.data(), n);
            snapshot.publish (ring);
        }
        done.store (true);
    });

    Frame frame (n);
    float previous = 0.0f;
    int torn = 0, backwards = 0, distinct = 0;
    reading.store (true);
    for (bool last = false; ! last;)
    {
        // Loading done before the read means the final pass reads after the last publish, which is
        // what the check on previous relies on.
        last = done.load();
        snapshot.read (frame);

        // A whole frame holds one value, so its lowest and highest differ only in a frame mixed
        // from two publishes.
        const auto [lowest, highest] = std::minmax_element (frame.begin(), frame.end());
        torn += *lowest != *highest ? 1 : 0;
        backwards += *lowest < previous ? 1 : 0;
        // A first read of the all-zero frame matches previous's starting 0 and does not count as a
        // change.
        distinct += *lowest != previous ? 1 : 0;
        previous = *lowest;
    }
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (previous, static_cast<float> (frames)) << "the last frame published is the one read last";
    // More than one change means the reader saw frames in between, not only the last.
    EXPECT_GT (distinct, 1) << "the reader ran alongside the writer";
}

TEST (AnalyzerSnapshot, ProcessorPublishesTheRingAfterEveryFedBlock)
{
    OrbelantAudioProcessor processor;
    // There is no snapshot before prepare.
    EXPECT_EQ (processor.analyzerSnapshot, nullptr);

    for (const auto rate : { 48000.0, 96000.0 })
    {
        // Preparing again at a second rate checks that frameLength still follows the ring's size
        // after each prepare.
        vtool::prepare (processor, rate, 256);
        ASSERT_NE (processor.analyzerSnapshot, nullptr);
        ASSERT_EQ (processor.analyzerSnapshot->frameLength, processor.analyzerRingBuffer->size) << rate;

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 300);
        // The processor's own scratch buffer serves as the read target.
        auto& scratch = *processor.analyzerScratchBuffer;
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (0, i, std::sin (0.01f * static_cast<float> (round * 300 + i)));
            processor.processBlock (block, midi);

            // A read right after processBlock must equal the ring as it now stands, so the publish
            // follows the block being fed.
            processor.analyzerSnapshot->read (scratch);
            ASSERT_EQ (contents (scratch), orderedContents (*processor.analyzerRingBuffer)) << rate << " " << round;
        }
    }
}
