#include <framework/base/Threads.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

/// Runs `parts` parts on the kept threads; each part's count and thread.
struct Ran
{
    std::vector<int> times;
    std::vector<std::thread::id> on;
};

Ran runKept(unsigned parts)
{
    Ran ran{std::vector<int>(parts, 0), std::vector<std::thread::id>(parts)};
    std::vector<std::atomic<int>> times(parts);
    zelk::onKeptThreads(parts, [&](unsigned part) {
        ++times[part];
        ran.on[part] = std::this_thread::get_id();
        // Long enough that a part is not done before the next is handed over.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (unsigned p = 0; p < parts; ++p) ran.times[p] = times[p].load();
    return ran;
}

TEST(KeptThreads, EveryPartRunsOnceAndLaterCallsTakeTheSameThreads)
{
    zelk::prepareKeptThreads(3);
    const Ran first = runKept(3);
    EXPECT_EQ(first.times, std::vector<int>(3, 1));
    EXPECT_EQ(first.on[0], std::this_thread::get_id());
    const std::set<std::thread::id> threads(first.on.begin(), first.on.end());
    EXPECT_EQ(threads.size(), 3u);
    // Fewer parts, then more: the threads made are taken again, one more is made.
    const Ran fewer = runKept(2);
    EXPECT_EQ(fewer.times, std::vector<int>(2, 1));
    EXPECT_EQ(fewer.on[1], first.on[1]);
    const Ran more = runKept(5);
    EXPECT_EQ(more.times, std::vector<int>(5, 1));
    EXPECT_EQ(more.on[1], first.on[1]);
    EXPECT_EQ(more.on[2], first.on[2]);
    EXPECT_EQ(std::set<std::thread::id>(more.on.begin(), more.on.end()).size(), 5u);
    for (unsigned parts : {0u, 1u})
    {
        const Ran few = runKept(parts);
        EXPECT_EQ(few.times, std::vector<int>(parts, 1));
        if (parts == 1)
        {
            EXPECT_EQ(few.on[0], std::this_thread::get_id());
        }
    }
}

TEST(KeptThreads, CallsFromInsideAPartAndFromOtherThreadsRunEveryPart)
{
    // A part that asks for parts of its own finds the kept threads taken: its parts run
    // on threads of their own, none is lost or waits for itself.
    std::atomic<int> inner{0}, outer{0};
    zelk::onKeptThreads(3, [&](unsigned) {
        ++outer;
        zelk::onKeptThreads(4, [&](unsigned) { ++inner; });
    });
    EXPECT_EQ(outer.load(), 3);
    EXPECT_EQ(inner.load(), 12);

    std::mutex lock;
    std::vector<std::vector<int>> seen(4, std::vector<int>(4, 0));
    std::vector<std::thread> callers;
    for (unsigned c = 0; c < 4; ++c)
        callers.emplace_back([&, c] {
            for (int round = 0; round < 25; ++round)
                zelk::onKeptThreads(4, [&, c](unsigned part) {
                    std::lock_guard<std::mutex> hold(lock);
                    ++seen[c][part];
                });
        });
    for (std::thread& caller : callers) caller.join();
    for (const std::vector<int>& parts : seen) EXPECT_EQ(parts, std::vector<int>(4, 25));
}

TEST(KeptThreads, AFailingFirstPartIsReportedOnceTheOthersHaveEnded)
{
    // The other parts work on the caller's data: it must not be gone before they end.
    std::vector<std::atomic<bool>> ended(3);
    bool thrown = false;
    try
    {
        zelk::onKeptThreads(3, [&](unsigned part) {
            if (part == 0) throw std::runtime_error("part 0");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended[part] = true;
        });
    }
    catch (const std::runtime_error&)
    {
        thrown = true;
        EXPECT_TRUE(ended[1].load());
        EXPECT_TRUE(ended[2].load());
    }
    EXPECT_TRUE(thrown);
    // The threads are free again for the next call.
    EXPECT_EQ(runKept(3).times, std::vector<int>(3, 1));
}

} // namespace
