#include <framework/MessageQueue.h>

#include <framework/base/AppHooks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

using Messages = std::vector<MessageQueue::Message>;

TEST(MessageQueue, FirstWinsUnlessSeveralAreAllowed)
{
    MessageQueue queue;
    queue.push("first", 0, false);
    queue.push("second", 0, false);
    EXPECT_EQ(queue.takeAll(), (Messages{{"first", 0}}));
    EXPECT_TRUE(queue.empty());

    queue.push("a", 0, true);
    queue.push("b", 3, true);
    queue.push("a", 0, true); // equal pair: once
    queue.push("a", 4, true); // other id: kept
    EXPECT_EQ(queue.takeAll(), (Messages{{"a", 0}, {"b", 3}, {"a", 4}}));
    queue.push("x", 0, true);
    queue.clear();
    EXPECT_TRUE(queue.takeAll().empty());
}

TEST(MessageQueue, WorkersPushWhileTheGuiThreadTakes)
{
    // Every message a worker pushes is taken exactly once, each worker's in the order it
    // pushed them; ids suppressed before the workers start never come through, and id 0
    // always does, while the GUI thread suppresses more ids as it goes. Progress set
    // out of range by the workers is read back clamped.
    constexpr int kWorkers = 4, kMessages = 500, kIds = 7, kSuppressedAtStart = 3;
    MessageQueue queue;
    SuppressedMessageIds suppressed;
    suppressed.add(kSuppressedAtStart);
    std::vector<Messages> pushed(kWorkers);
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i)
            {
                const Messages::value_type message{std::to_string(t) + " " + std::to_string(i), i % kIds};
                if (!suppressed.contains(message.second))
                {
                    queue.push(message.first, message.second, true);
                    pushed[t].push_back(message);
                }
                zelk::appHooks().setProgress(static_cast<float>(i % 151 - 25));
            }
        });
    Messages taken;
    for (int i = 0; i < 200; ++i)
    {
        for (const auto& message : queue.takeAll()) taken.push_back(message);
        suppressed.add(i % 3);
        const float progress = zelk::appHooks().getProgress();
        EXPECT_TRUE(progress >= 0.0f && progress <= 100.0f) << progress;
    }
    for (std::thread& w : workers) w.join();
    for (const auto& message : queue.takeAll()) taken.push_back(message);

    std::vector<Messages> takenByWorker(kWorkers);
    for (const auto& message : taken)
    {
        EXPECT_NE(message.second, kSuppressedAtStart) << message.first;
        takenByWorker.at(static_cast<size_t>(std::stoi(message.first))).push_back(message);
    }
    for (int t = 0; t < kWorkers; ++t)
    {
        EXPECT_EQ(takenByWorker[t], pushed[t]) << "worker " << t;
        const auto zeros = std::count_if(pushed[t].begin(), pushed[t].end(), [](const auto& m) { return m.second == 0; });
        EXPECT_EQ(zeros, (kMessages + kIds - 1) / kIds) << "worker " << t; // id 0 is never suppressed
    }
    EXPECT_TRUE(suppressed.contains(2));
    EXPECT_FALSE(suppressed.contains(0));
}
