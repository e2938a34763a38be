#pragma once

#include "shared/velk/container/fixed_array.h"
#include "shared/velk/simd/ring_buffer.h"

#include <array>
#include <atomic>
#include <cstddef>

// Hands the analyzer ring's history from the audio thread to the message
// thread without a lock and without ever showing half a frame: a triple
// buffer. The writer fills its own frame and swaps it into the middle slot;
// the reader swaps the middle slot out only when it holds a newer frame, and
// keeps the frame it took until its next swap. Neither side waits or
// allocates, and a frame is never written while the reader holds it.
//
// Threads: one writer (publish, the audio thread) and one reader at a time
// (read, the message thread). The frames are allocated here, on the thread
// that rebuilds the engine.
class AnalyzerSnapshot
{
public:
    explicit AnalyzerSnapshot (std::size_t frameLength);

    // Copies the ring's whole history, oldest sample first, and makes it the
    // newest frame. A ring of another length is ignored.
    void publish (const velk::simd::ipp::ring_buffer<float>& ring) noexcept;

    // Copies the newest published frame to destination (zeros until the
    // first publish). A destination of another length is left alone.
    void read (velk::container::fixed_array<float>& destination) noexcept;

    const std::size_t frameLength;

private:
    // The middle slot holds a frame index and, in this bit, whether the
    // writer put a frame there that the reader has not taken yet.
    static constexpr unsigned freshBit = 4;
    static constexpr unsigned indexMask = 3;

    std::array<velk::container::fixed_array<float>, 3> frames;
    unsigned writerFrame = 0;          // audio thread only
    std::atomic<unsigned> middle { 1 }; // exchanged by both threads
    unsigned readerFrame = 2;          // message thread only
};
