#include <framework/MessageQueue>

#include <framework/base/AppHooks>

#include <gtest/gtest.h>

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
    MessageQueue queue;
    SuppressedMessageIds suppressed;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
            {
                if (!suppressed.contains(i % 7)) queue.push("warning " + std::to_string(t * 1000 + i), i % 7, true);
                zelk::appHooks().setProgress(static_cast<float>(i % 101));
            }
        });
    size_t taken = 0;
    for (int i = 0; i < 200; ++i)
    {
        taken += queue.takeAll().size();
        suppressed.add(i % 3);
        const float progress = zelk::appHooks().getProgress();
        EXPECT_TRUE(progress >= 0.0f && progress <= 100.0f);
    }
    for (std::thread& w : workers) w.join();
    taken += queue.takeAll().size();
    EXPECT_GT(taken, 0u);
    EXPECT_LE(taken, 2000u);
    EXPECT_TRUE(suppressed.contains(2));
    EXPECT_FALSE(suppressed.contains(0)); // id 0 is never suppressed
}
