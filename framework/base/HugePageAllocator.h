// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_BASE_HUGEPAGEALLOCATOR
#define ZELK_FRAMEWORK_BASE_HUGEPAGEALLOCATOR 1

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zelk {

/// An allocator for the lists of an edit of hundreds of thousands of records, filled
/// once and dropped with the edit: a block of 1 MiB and more is made of whole 2 MiB
/// pages, marked for transparent huge pages before it is first touched, so that it
/// takes a fault per 2 MiB instead of one per 4 KiB page (on a virtual machine a
/// fresh small page costs far more than filling it). Smaller blocks are plain ones.
template <class T>
struct HugePageAllocator
{
    using value_type = T;
    static constexpr size_t HUGE_PAGE = size_t(2) << 20;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) - HUGE_PAGE) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        void* block = nullptr;
        if (bytes < HUGE_PAGE / 2)
            block = std::malloc(bytes > 0 ? bytes : 1);
        else
        {
            const size_t whole = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
            block = std::aligned_alloc(HUGE_PAGE, whole);
#ifdef MADV_HUGEPAGE
            if (block) madvise(block, whole, MADV_HUGEPAGE);
#endif
        }
        if (!block) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace zelk

#endif
