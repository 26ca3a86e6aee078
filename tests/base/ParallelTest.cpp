#include <framework/base/Parallel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <numeric>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelThreads, ForCoversEveryItemOnceWhateverTheGrain)
{
    for (std::size_t grain : {std::size_t(1), std::size_t(7), std::size_t(1000), std::size_t(100000)})
    {
        std::vector<std::atomic<int>> seen(10007);
        zelk::parallelFor(3, seen.size(), grain, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) seen[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), i < 3 ? 0 : 1) << "grain " << grain;
    }
    bool ran = false;
    zelk::parallelFor(5, 5, 1, [&](std::size_t, std::size_t) { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(ParallelThreads, ReduceGivesTheSameSumEveryRun)
{
    std::vector<double> values(200000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 / double(i + 1);
    auto sum = [&] {
        return zelk::parallelReduce(
            0, values.size(), 512, 0.0,
            [&](std::size_t from, std::size_t to, double value) {
                for (std::size_t i = from; i < to; ++i) value += values[i];
                return value;
            },
            [](double a, double b) { return a + b; });
    };
    const double first = sum();
    EXPECT_NEAR(first, std::accumulate(values.begin(), values.end(), 0.0), 1e-9);
    for (int run = 0; run < 20; ++run) ASSERT_EQ(sum(), first);
    EXPECT_EQ(zelk::parallelReduce(4, 4, 1, 42, [](std::size_t, std::size_t, int v) { return v + 1; },
                                   [](int a, int b) { return a + b; }),
              42);
}

// A part that fails, on the calling thread or another, ends the call in the caller
// with that exception; the process goes on and the next call runs normally.
TEST(ParallelThreads, AnExceptionInAnyPartReachesTheCaller)
{
    for (std::size_t failing : {std::size_t(0), std::size_t(5000), std::size_t(99999)})
    {
        EXPECT_THROW(zelk::parallelFor(0, 100000, 100,
                                       [&](std::size_t from, std::size_t to) {
                                           if (failing >= from && failing < to) throw std::bad_alloc();
                                       }),
                     std::bad_alloc);
        EXPECT_THROW(zelk::parallelReduce(
                         0, 100000, 100, 0,
                         [&](std::size_t from, std::size_t to, int v) {
                             if (failing >= from && failing < to) throw std::runtime_error("part");
                             return v;
                         },
                         [](int a, int b) { return a + b; }),
                     std::runtime_error);
    }
    zelk::TaskGroup group;
    std::atomic<int> done{0};
    group.run([&] { done.fetch_add(1); });
    group.run([] { throw std::bad_alloc(); });
    EXPECT_THROW(group.wait(), std::bad_alloc);
    std::atomic<int> after{0};
    zelk::parallelFor(0, 1000, 1, [&](std::size_t from, std::size_t to) { after.fetch_add(int(to - from)); });
    EXPECT_EQ(after.load(), 1000);
}

TEST(ParallelThreads, TheLimitHoldsForEveryCall)
{
    const char* set = std::getenv("ZELKON_THREADS");
    const std::string environment = set ? set : "";
    unsetenv("ZELKON_THREADS");
    zelk::setParallelism(2);
    EXPECT_EQ(zelk::parallelism(), 2u);
    std::atomic<int> running{0}, most{0};
    zelk::parallelFor(0, 64, 1, [&](std::size_t, std::size_t) {
        const int now = running.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running.fetch_sub(1);
    });
    EXPECT_LE(most.load(), 2);
    // The environment's limit wins over the one a program asks for.
    setenv("ZELKON_THREADS", "3", 1);
    zelk::setParallelism(0);
    EXPECT_EQ(zelk::parallelism(), 3u);
    if (environment.empty())
    {
        unsetenv("ZELKON_THREADS");
        zelk::setParallelism(0);
    }
    else
    {
        setenv("ZELKON_THREADS", environment.c_str(), 1);
        zelk::setParallelism(0);
    }
    EXPECT_GE(zelk::parallelism(), 1u);
}

TEST(ParallelThreads, AGroupRunsItsJobsBesideTheCaller)
{
    zelk::TaskGroup group;
    std::vector<int> results(4, 0);
    for (int i = 0; i < 4; ++i) group.run([&results, i] { results[i] = i * i; });
    group.wait();
    EXPECT_EQ(results, (std::vector<int>{0, 1, 4, 9}));
}

} // namespace
