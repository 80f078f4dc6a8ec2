// The replaced global allocation functions behind CountingAllocator.h. Link
// this file only into the programs that count: it replaces operator new and
// delete for the whole program.

#include "support/CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals with constant initialisers: reading them never
// allocates.
constinit thread_local bool counting = false;
constinit thread_local long allocations = 0;
constinit thread_local long frees = 0;

void* allocate(std::size_t size, std::size_t alignment = 0)
{
    if (counting)
        ++allocations;
    if (size == 0)
        size = 1;
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* allocateOrNull(std::size_t size, std::size_t alignment = 0) noexcept
{
    try
    {
        return allocate(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void release(void* p) noexcept
{
    if (p != nullptr && counting)
        ++frees;
    std::free(p);
}

std::size_t sizeOf(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }
} // namespace

namespace testsupport
{
void startCounting() noexcept
{
    allocations = 0;
    frees = 0;
    counting = true;
}

AllocationCount stopCounting() noexcept
{
    counting = false;
    return {allocations, frees};
}
} // namespace testsupport

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, sizeOf(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, sizeOf(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, sizeOf(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size, sizeOf(a));
}

// GCC mistakes the pairing of these replacements for a mismatch once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
