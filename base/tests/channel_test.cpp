/*
 * Drives one receiver from four sending threads, then takes away the senders or the receiver to
 * see what the other end reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/channel.hpp"

namespace {

TEST(Channel, ManyProducersDeliverEverythingInPerSenderOrder)
{
    auto [tx, rx] = base::channel<std::pair<int, int>>();
    std::atomic<int> wakes = 0;
    rx.set_wake([&] { ++wakes; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread holds its own copy of the sender. With the original dropped below, the
        // channel closes when the last thread finishes, and only then does the recv loop end.
        threads.emplace_back([t, sender = tx] {
            for (int i = 0; i < 1000; ++i)
                sender.send({ t, i });
        });
    }
    { auto dropped = std::move(tx); }
    // next[t] is the number due from sender t; values of different senders may interleave freely.
    std::vector<int> next(4, 0);
    int received = 0;
    while (auto v = rx.recv()) {
        EXPECT_EQ(v->second, next[v->first]++);
        ++received;
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(received, 4000);
    EXPECT_TRUE(rx.disconnected());
    EXPECT_GE(wakes.load(), 4000);
}

TEST(Channel, SendFailsOnceReceiverIsGoneAndTimedReceiveReturns)
{
    auto [tx, rx] = base::channel<int>();
    EXPECT_FALSE(rx.recv_for(std::chrono::milliseconds(10)));
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), 1);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
    EXPECT_FALSE(tx.receiver_alive());
}

} // namespace
