/*
 * Replaces the global throwing, aligned and nothrow forms of operator new, and the matching
 * deletes, so that each heap allocation bumps a thread-local count; AllocationCounter records that
 * count when constructed and subtracts it in count().
 */
#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so allocations on other threads never show in a counter.
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size, std::size_t alignment)
{
    // Counted before the attempt, so a request that then fails with bad_alloc still counts.
    ++allocations;
    // A zero-size request still gets a real block.
    if (size == 0)
        size = 1;
    void* p = nullptr;
    if (alignment <= alignof (std::max_align_t))
        p = std::malloc (size);
    else
        p = std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new[] (std::size_t size) { return allocate (size, alignof (std::max_align_t)); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, static_cast<std::size_t> (a)); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, alignof (std::max_align_t)); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size, alignof (std::max_align_t)); } catch (...) { return nullptr; }
}
// Plain free releases blocks from both malloc and aligned_alloc, so each delete form ignores the
// size and alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vtest
{
AllocationCounter::AllocationCounter() : start (allocations) {}
AllocationCounter::~AllocationCounter() = default;
// The allocations made on this thread since construction; frees are not subtracted.
std::size_t AllocationCounter::count() const { return allocations - start; }
} // namespace vtest
