// The replaced global allocation functions behind CountingAllocator.h. Link
// this file only into the programs that count: it replaces operator new and
// delete for the whole program, and, with glibc outside sanitizer builds, the
// C allocation functions too (malloc, calloc, realloc, free, aligned_alloc,
// posix_memalign, memalign), which the framework's heap blocks use.

#include "support/CountingAllocator.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

// A sanitizer brings its own malloc; replacing it would blind the sanitizer
// (VARNEL_SANITIZED_BUILD comes from the build).
#if defined(__GLIBC__) && !defined(VARNEL_SANITIZED_BUILD)
#define VARNEL_COUNT_C_ALLOCATIONS 1
// glibc's own allocator under the names it exports for replacements like
// this one.
extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* p, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* p);
}
#endif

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
#ifdef VARNEL_COUNT_C_ALLOCATIONS
    void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
#else
    void* p = alignment > alignof(std::max_align_t)
                  ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                  : std::malloc(size);
#endif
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
#ifdef VARNEL_COUNT_C_ALLOCATIONS
    __libc_free(p);
#else
    std::free(p);
#endif
}

void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

std::size_t sizeOf(std::align_val_t alignment) { return static_cast<std::size_t>(alignment); }
} // namespace

namespace testsupport
{
#ifdef VARNEL_COUNT_C_ALLOCATIONS
const bool countsCAllocations = true;
#else
const bool countsCAllocations = false;
#endif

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

#ifdef VARNEL_COUNT_C_ALLOCATIONS
// The C allocation functions: each call that can allocate counts as one
// allocation (realloc too, as it may move the block), each free of a
// non-null pointer as one free.
extern "C"
{
    void* malloc(std::size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc(size);
    }
    void* calloc(std::size_t count, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc(p, size);
    }
    void free(void* p) noexcept { release(p); }
    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }
    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        countAllocation();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}
#endif
