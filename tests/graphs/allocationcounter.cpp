// Replaces the global operator new of the test program with one that counts.
#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// One running total for the whole process, atomic because any thread may allocate. It is never
// reset; a counter remembers where it began and subtracts, so counters may overlap.
std::atomic<long> allocations{0};

void *allocate(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}

void *operator new[](std::size_t size)
{
    return allocate(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

// Memory from the operators above comes from malloc, so each matching delete must hand it to free.
void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

AllocationCounter::AllocationCounter() : m_start(allocations.load()) {}

AllocationCounter::~AllocationCounter() = default;

long AllocationCounter::count() const
{
    return allocations.load() - m_start;
}
