#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t allocationsOnThisThread = 0;

void* allocate (std::size_t size)
{
    ++allocationsOnThisThread;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

AllocationCounter::AllocationCounter() noexcept
    : start (allocationsOnThisThread)
{
}
AllocationCounter::~AllocationCounter() = default;

std::size_t AllocationCounter::count() const noexcept { return allocationsOnThisThread - start; }

// Replacements for the global allocation functions. Aligned forms are left to
// the library: nothing the plug-in allocates is over-aligned.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
