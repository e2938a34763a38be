#pragma once

#include "shared/velk/container/fixed_array.h"

#include <algorithm>
#include <cstddef>

namespace velk::simd::ipp
{

// A fixed-size ring with a write position; the write position is also the
// oldest sample held, so a reader gets the history in time order.
template <typename T>
class ring_buffer
{
public:
    explicit ring_buffer (std::size_t capacity) : size (capacity), buffer (capacity) {}

    void set_sample (const T* samples, std::size_t count) noexcept
    {
        if (count == 0 || size == 0)
            return;

        if (count > size)
        {
            // Only the newest `size` samples can be kept.
            std::copy_n (samples + (count - size), size, buffer.data);
            position = 0;
            return;
        }

        const auto room = size - position;
        if (count < room)
        {
            std::copy_n (samples, count, buffer.data + position);
            position += count;
        }
        else
        {
            std::copy_n (samples, room, buffer.data + position);
            std::copy_n (samples + room, count - room, buffer.data);
            position = count - room;
        }
    }

    // Writes all `size` samples, oldest first.
    void copy_ordered (T* destination) const noexcept
    {
        std::copy (buffer.data + position, buffer.data + size, destination);
        std::copy (buffer.data, buffer.data + position, destination + (size - position));
    }

    std::size_t size = 0;
    std::size_t position = 0;
    container::fixed_array<T> buffer;
};

} // namespace velk::simd::ipp
