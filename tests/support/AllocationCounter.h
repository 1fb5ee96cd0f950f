#pragma once

#include <cstddef>

/** Counts the heap allocations made by the calling thread while it lives; the
    global operator new of any test program that links this file reports to it.
*/
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t start;
};
