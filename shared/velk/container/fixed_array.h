#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace velk::container
{

// Element count from the engine's int lengths; a negative length means none.
constexpr std::size_t element_count (int n) noexcept { return n > 0 ? static_cast<std::size_t> (n) : 0; }

// A zero-filled heap array whose length is fixed when it is made. Storage is
// 64-byte aligned so that every engine buffer can go straight to the FFT and
// the vector layer.
template <typename T>
class fixed_array
{
    static_assert (std::is_trivially_copyable_v<T>, "fixed_array holds plain samples");

public:
    static constexpr std::size_t alignment = 64;

    fixed_array() noexcept = default;

    explicit fixed_array (std::size_t count) : size (count)
    {
        if (size != 0)
        {
            data = static_cast<T*> (::operator new (size * sizeof (T), std::align_val_t { alignment }));
            std::memset (static_cast<void*> (data), 0, size * sizeof (T));
        }
    }

    ~fixed_array() { release(); }

    fixed_array (fixed_array&& other) noexcept
        : size (std::exchange (other.size, 0)), data (std::exchange (other.data, nullptr)) {}

    fixed_array& operator= (fixed_array&& other) noexcept
    {
        if (this != &other)
        {
            release();
            size = std::exchange (other.size, 0);
            data = std::exchange (other.data, nullptr);
        }
        return *this;
    }

    fixed_array (const fixed_array&) = delete;
    fixed_array& operator= (const fixed_array&) = delete;

    T& operator[] (std::size_t i) noexcept { return data[i]; }
    const T& operator[] (std::size_t i) const noexcept { return data[i]; }

    T* begin() noexcept { return data; }
    T* end() noexcept { return data + size; }
    const T* begin() const noexcept { return data; }
    const T* end() const noexcept { return data + size; }

    std::size_t size = 0;
    T* data = nullptr;

private:
    void release() noexcept
    {
        if (data != nullptr)
            ::operator delete (static_cast<void*> (data), std::align_val_t { alignment });
        data = nullptr;
    }
};

} // namespace velk::container
