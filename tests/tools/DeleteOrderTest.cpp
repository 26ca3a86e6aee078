// The order in which a deletion takes its nodes: their addresses, each once, however
// the selection handed them over.

#include <tools/DeleteTool.h>

#include <fltapi/Record.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace {

TEST(DeleteOrder, RecordsInAnyOrderComeOutAsSortingThemLeavesThem)
{
    // Stand-ins for records: only their addresses are compared, never read.
    std::vector<char> block(40000);
    auto at = [&block](size_t i) { return reinterpret_cast<fltapi::Record*>(block.data() + 8 * i); };
    std::mt19937 random(5);
    // Runs of one parent's records, the parents in another order (the runs alone are
    // ordered), runs that overlap, too many runs, duplicates within and across runs.
    const struct
    {
        const char* what;
        std::function<std::vector<fltapi::Record*>()> make;
    } cases[] = {
        {"empty", [] { return std::vector<fltapi::Record*>(); }},
        {"one", [&] { return std::vector<fltapi::Record*>{at(3)}; }},
        {"in order", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t i = 0; i < 3000; ++i) r.push_back(at(i));
             return r;
         }},
        {"runs of 250, the runs shuffled", [&] {
             std::vector<std::vector<fltapi::Record*>> runs(12);
             for (size_t i = 0; i < 3000; ++i) runs[i / 250].push_back(at(i));
             std::shuffle(runs.begin(), runs.end(), random);
             std::vector<fltapi::Record*> r;
             for (const auto& run : runs) r.insert(r.end(), run.begin(), run.end());
             return r;
         }},
        {"runs reversed, one record listed twice in two runs", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t run = 10; run-- > 0;)
                 for (size_t i = 0; i < 300; ++i) r.push_back(at(run * 300 + i));
             r.insert(r.begin() + 900, at(20));
             r.insert(r.begin() + 901, at(20));
             return r;
         }},
        {"two interleaved halves that overlap", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t i = 1; i < 3000; i += 2) r.push_back(at(i));
             for (size_t i = 0; i < 3000; i += 2) r.push_back(at(i));
             return r;
         }},
        {"runs touching at a shared record", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t i = 100; i <= 200; ++i) r.push_back(at(i));
             for (size_t i = 0; i <= 100; ++i) r.push_back(at(i));
             return r;
         }},
        {"reversed: a run a record", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t i = 3000; i-- > 0;) r.push_back(at(i));
             return r;
         }},
        {"shuffled with duplicates", [&] {
             std::vector<fltapi::Record*> r;
             for (size_t i = 0; i < 3000; ++i) r.push_back(at(random() % 2000));
             return r;
         }},
    };
    for (const auto& c : cases)
    {
        std::vector<fltapi::Record*> records = c.make();
        std::vector<fltapi::Record*> expected = records;
        std::sort(expected.begin(), expected.end(), std::less<fltapi::Record*>());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        deletetool::sortUnique(records);
        EXPECT_EQ(records, expected) << c.what;
    }
}

} // namespace
