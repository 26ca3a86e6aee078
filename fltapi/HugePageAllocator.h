// -*- c++ -*-
#ifndef ZELK_FLTAPI_HUGEPAGEALLOCATOR
#define ZELK_FLTAPI_HUGEPAGEALLOCATOR 1

#include <fltapi/RecordArena.h>

#include <cstddef>
#include <memory>

namespace fltapi {

/// The standard allocator, except that a block of 4 MiB or more is marked for
/// transparent huge pages before anything touches it (see `adviseHugePages`): the
/// large arrays of a mesh operation, filled once from start to end, then take a page
/// fault per 2 MiB instead of one per 4 KiB, which on some virtual machines is most
/// of the cost of filling them the first time.
template <class T>
struct HugePageAllocator
{
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        T* block = std::allocator<T>().allocate(n);
        if (n * sizeof(T) >= (std::size_t(4) << 20)) adviseHugePages(block, n * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t n) noexcept { std::allocator<T>().deallocate(block, n); }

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

} // namespace fltapi

#endif
