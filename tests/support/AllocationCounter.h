#pragma once

#include <cstddef>

namespace vtest
{

// Counts heap allocations made by the calling thread while a scope is alive.
// The test binary replaces the global operator new to feed it.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t start;
};

} // namespace vtest
