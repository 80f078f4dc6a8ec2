#pragma once

// Counts the calls a thread makes to the global allocation functions. A test
// program that links CountingAllocator.cpp replaces every form of operator new
// and delete (plain, array, aligned, nothrow) with counting ones, and with
// glibc outside sanitizer builds also malloc, calloc, realloc, free,
// aligned_alloc, posix_memalign and memalign (countsCAllocations); only calls
// made by a thread while it counts are counted, so the framework's own
// threads never disturb a count.

#include <utility>

namespace testsupport
{

struct AllocationCount
{
    long allocations = 0;
    long frees = 0; // deletes of a non-null pointer
};

// True when the C allocation functions are counted too.
extern const bool countsCAllocations;

// Starts counting on the calling thread from zero; stopCounting ends it and
// gives the counts. Counts do not nest.
void startCounting() noexcept;
AllocationCount stopCounting() noexcept;

// The allocations and frees the calling thread makes while `work` runs.
template <typename Work>
AllocationCount countAllocations(Work&& work)
{
    startCounting();
    std::forward<Work>(work)();
    return stopCounting();
}

} // namespace testsupport
