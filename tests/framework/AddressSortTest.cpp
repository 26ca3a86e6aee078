#include <framework/base/AddressSort.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

// The radix sort gives what a stable comparison sort gives: on either side of the size
// where it takes over, with keys that share their high bits (as addresses of one heap
// do), with repeated keys whose items keep their order, and with a scratch reused
// from a larger call.
TEST(AddressSort, GivesTheOrderOfAStableSortOfTheKeys)
{
    std::mt19937_64 random(7);
    std::vector<std::pair<uint64_t, int>> scratch;
    for (size_t n : {size_t(5000), size_t(511), size_t(512), size_t(70000), size_t(1)})
        for (uint64_t spread : {uint64_t(1) << 40, uint64_t(300)})
        {
            std::vector<std::pair<uint64_t, int>> items;
            for (size_t i = 0; i < n; ++i)
                items.emplace_back(0x7f3a00000000ull + random() % spread, static_cast<int>(i));
            std::vector<std::pair<uint64_t, int>> expected = items;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            zelk::sortByAddress(items.data(), items.data() + items.size(), scratch,
                                [](const std::pair<uint64_t, int>& item) { return item.first; });
            EXPECT_EQ(items, expected) << n << " items, keys spread over " << spread;
        }
}
