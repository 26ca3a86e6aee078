#pragma once
// Sorting many items by an address each carries.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zelk {

/// Sorts [first, last) by the address `key` gives each item, keeping the order of
/// equal ones: a radix sort of 11 bits a pass (the passes of the bits they all share
/// skipped), where a comparison sort of the tens of thousands of polygons of a
/// geometry that a deletion takes away, or of the records of a deletion of every
/// face, costs several times more. Its counts (16 kB a pass) stay in the nearest
/// caches and each pass writes to 2 048 places at once, where 16-bit digits (2 MB of
/// counts, 65 536 places) missed on both. Small ranges take the comparison sort.
/// `scratch` is reused between calls.
template <class T, class Key>
void sortByAddress(T* first, T* last, std::vector<T>& scratch, Key key)
{
    const size_t n = static_cast<size_t>(last - first);
    if (n < 2) return;
    if (n < 512)
    {
        std::stable_sort(first, last, [&key](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    // Nothing of an earlier call is worth copying as the scratch grows.
    if (scratch.size() < n)
    {
        scratch.clear();
        scratch.resize(n);
    }
    const int BITS = 11;
    const size_t RADIX = size_t(1) << BITS;
    const int PASSES = (64 + BITS - 1) / BITS;
    // Every pass's counts from one read of the items: the counts do not depend on
    // their order.
    std::vector<size_t> counts(PASSES * RADIX, 0);
    for (size_t i = 0; i < n; ++i)
    {
        const uint64_t k = key(first[i]);
        for (int d = 0; d < PASSES; ++d) ++counts[d * RADIX + static_cast<size_t>((k >> (BITS * d)) & (RADIX - 1))];
    }
    T* from = first;
    T* to = scratch.data();
    for (int d = 0; d < PASSES; ++d)
    {
        const int shift = BITS * d;
        const auto digit = [shift, &key, RADIX](const T& item) {
            return static_cast<size_t>((key(item) >> shift) & (RADIX - 1));
        };
        size_t* count = &counts[d * RADIX];
        if (count[digit(from[0])] == n) continue;
        size_t at = 0;
        for (size_t b = 0; b < RADIX; ++b)
        {
            const size_t here = count[b];
            count[b] = at;
            at += here;
        }
        for (size_t i = 0; i < n; ++i) to[count[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

} // namespace zelk
