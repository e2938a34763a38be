/*
 * Checks that fixed_array starts zero-filled and that an empty one has no storage, and that
 * ring_buffer keeps the newest samples in order across writes of any length. Each ring test writes
 * with set_sample, reads the history back oldest first through copy_ordered, and compares it with
 * what a plain record of every sample would give.
 */
#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

using velk::container::fixed_array;
using velk::simd::ipp::ring_buffer;

namespace
{
std::vector<float> ordered (const ring_buffer<float>& ring)
{
    // Filled with -1 first, so a slot that copy_ordered leaves unwritten shows up as a mismatch.
    std::vector<float> out (ring.size, -1.0f);
    ring.copy_ordered (out.data());
    return out;
}

std::vector<float> counting (std::size_t n, float first)
{
    std::vector<float> v (n);
    std::iota (v.begin(), v.end(), first);
    return v;
}
} // namespace

TEST (FixedArrayTest, ZeroFilledAndEmpty)
{
    fixed_array<float> floats (37);
    ASSERT_EQ (floats.size, 37u);
    ASSERT_NE (floats.data, nullptr);
    for (const float v : floats)
        EXPECT_EQ (v, 0.0f);

    fixed_array<std::uint8_t> bytes (5);
    for (const auto b : bytes)
        EXPECT_EQ (b, 0);

    fixed_array<float> empty (0);
    EXPECT_EQ (empty.size, 0u);
    EXPECT_EQ (empty.data, nullptr);
    EXPECT_EQ (empty.begin(), empty.end());
}

TEST (RingBufferTest, NewRingReadsZeros)
{
    ring_buffer<float> ring (6);
    EXPECT_EQ (ring.position, 0u);
    EXPECT_EQ (ordered (ring), std::vector<float> (6, 0.0f));
}

TEST (RingBufferTest, WritesWithWrapAround)
{
    struct Case
    {
        const char* name;
        std::size_t start;          // samples written first (from 100 on) to move the position
        std::size_t count;          // then a block of this many samples counting from 1
        std::size_t position;       // expected position afterwards
        std::vector<float> history; // expected copy_ordered, oldest first
    };

    // Ring of 5. The first block 100, 101, ... sets the position, the second is 1, 2, ...
    const Case cases[] = {
        { "fits with room to spare", 1, 2, 3, { 0, 0, 100, 1, 2 } },
        { "exactly the remaining room wraps to 0", 2, 3, 0, { 100, 101, 1, 2, 3 } },
        { "wraps past the end", 3, 4, 2, { 102, 1, 2, 3, 4 } },
        { "a whole ring at position 3 keeps position 3", 3, 5, 3, { 1, 2, 3, 4, 5 } },
        { "longer than the ring keeps its newest samples", 2, 8, 0, { 4, 5, 6, 7, 8 } },
        { "zero samples change nothing", 2, 0, 2, { 0, 0, 0, 100, 101 } },
    };

    // Traced for "wraps past the end": 100 to 102 fill slots 0 to 2 and leave position 3; 1 and 2
    // go to slots 3 and 4, 3 and 4 wrap to slots 0 and 1, so the position is 2 and reading from
    // slot 2 gives 102, 1, 2, 3, 4.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ring_buffer<float> ring (5);
        const auto first = counting (c.start, 100.0f);
        ring.set_sample (first.data(), first.size());
        // The position is the count written modulo the ring size, here start % 5.
        ASSERT_EQ (ring.position, c.start % 5);

        const auto block = counting (c.count, 1.0f);
        ring.set_sample (block.data(), block.size());
        EXPECT_EQ (ring.position, c.position);
        EXPECT_EQ (ordered (ring), c.history);
    }
}

TEST (RingBufferTest, ManySmallBlocksKeepTheNewestHistory)
{
    ring_buffer<float> ring (16);
    const auto signal = counting (200, 0.0f);
    std::size_t written = 0;
    // The counts add up to 71 samples, fewer than the 200 in the signal, and include one block
    // exactly the size of the ring.
    for (const std::size_t count : { 3u, 7u, 16u, 1u, 5u, 13u, 2u, 9u, 11u, 4u })
    {
        ring.set_sample (signal.data() + written, count);
        written += count;
        ASSERT_LT (ring.position, ring.size);
        const auto history = ordered (ring);
        for (std::size_t i = 0; i < 16; ++i)
        {
            // Slot i holds sample written - 16 + i; while fewer than 16 samples have been written,
            // the leading slots still hold the initial zeros, so after 3 samples slots 0 to 12 are
            // zero and slot 13 is sample 0.
            const float expected = written + i >= 16 ? signal[written + i - 16] : 0.0f;
            ASSERT_EQ (history[i], expected) << "after " << written << " samples, slot " << i;
        }
    }
}
