#include "engine/AnalyzerSnapshot.h"

#include <algorithm>

AnalyzerSnapshot::AnalyzerSnapshot (std::size_t length)
    : frameLength (length),
      frames { velk::container::fixed_array<float> (length),
               velk::container::fixed_array<float> (length),
               velk::container::fixed_array<float> (length) }
{
}

void AnalyzerSnapshot::publish (const velk::simd::ipp::ring_buffer<float>& ring) noexcept
{
    // Copying a longer ring would write past the end of the frame.
    if (ring.size != frameLength)
        return;

    ring.copy_ordered (frames[writerFrame].data);

    // Release: the frame's samples are visible to the reader that takes this
    // index. Acquire: the frame coming back was last read by the reader, and
    // that read is over before this side writes it again.
    writerFrame = middle.exchange (writerFrame | freshBit, std::memory_order_acq_rel) & indexMask;
}

void AnalyzerSnapshot::read (velk::container::fixed_array<float>& destination) noexcept
{
    if (destination.size != frameLength)
        return;

    if ((middle.load (std::memory_order_relaxed) & freshBit) != 0)
        readerFrame = middle.exchange (readerFrame, std::memory_order_acq_rel) & indexMask;

    std::copy_n (frames[readerFrame].data, frameLength, destination.data);
}
