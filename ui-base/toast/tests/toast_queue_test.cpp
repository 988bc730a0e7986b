/*
 * Drives the toast queue with hand-made instants instead of a real clock, so every phase change
 * lands on an exact tick. Entries are pushed, ticked through entering, visible and exiting, and
 * checked both in the queue and in the result of each tick. Time has to be passed in ascending
 * order, since an entry measures each step from its own last tick.
 */
#include "ui-base/toast/toast_queue.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using ui_base::toast::ToastPhase;
using Queue = ui_base::toast::ToastQueue<std::string, int>;

namespace {

gui::Instant at(gui::Duration d) { return gui::Instant {} + d; }

// Ticks every 50 ms from `from` up to and including `to`; returns the last tick's result.
auto tick_through(Queue& q, gui::Duration from, gui::Duration to, bool paused = false)
{
    ui_base::toast::ToastTick<std::string, int> last;
    // Only the last result survives; keys reported by earlier ticks of the range are dropped.
    for (auto t = from; t <= to; t += 50ms)
        last = q.tick(at(t), paused);
    return last;
}

} // namespace

TEST(ToastQueue, EntersOnTheEighthTickAndCountsDownFiveSeconds)
{
    Queue q(400ms, 200ms);
    q.push("a", 1, 5s, at(0ms));
    for (int i = 1; i <= 7; ++i) {
        auto t = q.tick(at(i * 50ms), false);
        EXPECT_TRUE(t.became_visible.empty()) << i;
    }
    // The eighth step brings the elapsed time to 8 x 50 = 400 ms. The countdown is still the full
    // 5 s because the tick that makes an entry visible does not also count down.
    auto eighth = q.tick(at(400ms), false);
    ASSERT_EQ(eighth.became_visible, std::vector<std::string> { "a" });
    EXPECT_EQ(q.at(0).elapsed, 0ns);
    EXPECT_EQ(*q.at(0).remaining, 5s);

    // Ninety-nine ticks take 4950 ms off the countdown, leaving 50 ms for the tick at 5400 ms.
    tick_through(q, 450ms, 5350ms);
    EXPECT_EQ(q.at(0).phase, ToastPhase::Visible);
    auto expiry = q.tick(at(5400ms), false);
    EXPECT_EQ(expiry.started_exiting, std::vector<std::string> { "a" });
    EXPECT_EQ(q.at(0).phase, ToastPhase::Exiting);
    q.tick(at(5550ms), false);
    auto removal = q.tick(at(5600ms), false);
    ASSERT_EQ(removal.removed.size(), 1u);
    EXPECT_EQ(removal.removed[0].first, "a");
    EXPECT_TRUE(q.empty());
}

TEST(ToastQueue, PauseAndHeldKeysKeepTheCountdown)
{
    Queue q(0ms, 200ms);
    q.push("a", 1, 5s, at(0ms));
    q.push("b", 2, 5s, at(0ms));
    q.tick(at(0ms), false); // both visible
    tick_through(q, 50ms, 10s, true);
    EXPECT_EQ(*q.at(0).remaining, 5s);

    // "b" is not shown by the owner: only "a" counts down.
    auto held = [](const std::string& k) { return k == "b"; };
    // The paused ticks moved the last-tick time on to 10 s, so only 2 s are charged here, not 12.
    // A held entry's time moves on too, which is why "b" loses just 1 s at 13 s.
    q.tick(at(12s), false, held);
    EXPECT_EQ(*q.at(0).remaining, 3s);
    EXPECT_EQ(*q.at(1).remaining, 5s);
    q.tick(at(13s), false);
    EXPECT_EQ(*q.at(1).remaining, 4s);
}

TEST(ToastQueue, LargeStepExpiresWithoutCarryingTheExcess)
{
    Queue q(0ms, 200ms);
    q.push("a", 1, 1s, at(0ms));
    q.tick(at(0ms), false);
    // The step exceeds the countdown by 2 s. That excess does not count toward the exit, so 100 ms
    // later the entry has served only half of its 200 ms.
    auto t = q.tick(at(3s), false);
    EXPECT_EQ(t.started_exiting.size(), 1u);
    EXPECT_EQ(q.at(0).elapsed, 0ns);
    EXPECT_EQ(*q.at(0).remaining, 0ns);
    EXPECT_TRUE(q.tick(at(3100ms), false).removed.empty());
}

TEST(ToastQueue, StickyEntriesAndStartExit)
{
    Queue q(400ms, 200ms);
    q.push("sticky", 1, std::nullopt, at(0ms));
    q.push("entering", 2, 5s, at(0ms));
    tick_through(q, 50ms, 400ms);
    q.push("late", 3, 5s, at(400ms));
    tick_through(q, 450ms, 60s);
    EXPECT_EQ(q.find("sticky")->phase, ToastPhase::Visible);
    // The timed entries are long gone, and a visible entry without a countdown needs no ticks.
    EXPECT_FALSE(q.needs_ticks([](const std::string& k) { return k != "sticky"; }));

    q.push("new", 4, 5s, at(60s));
    EXPECT_TRUE(q.start_exit("new", at(60s))); // straight from Entering
    EXPECT_FALSE(q.start_exit("new", at(60100ms)));
    EXPECT_FALSE(q.start_exit("absent", at(60s)));
    EXPECT_EQ(q.find("absent"), nullptr);
    EXPECT_EQ(q.count_not_exiting(), 1u);
    auto t = q.tick(at(60150ms), false);
    EXPECT_TRUE(t.became_visible.empty());
    // The second start_exit did not restart the exit clock: 200 ms after the first one it is gone.
    auto removed = q.tick(at(60200ms), false).removed;
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].second, 4);
}

TEST(ToastQueue, ExitsFinishingTogetherAreRemovedInQueueOrder)
{
    Queue q(0ms, 200ms);
    for (auto key : { "a", "b", "c" })
        q.push(key, 0, std::nullopt, at(0ms));
    q.start_exit("c", at(0ms));
    q.start_exit("a", at(0ms));
    // Removal walks the queue from the front, so "a" comes first although "c" began its exit
    // earlier.
    auto t = q.tick(at(200ms), false);
    ASSERT_EQ(t.removed.size(), 2u);
    EXPECT_EQ(t.removed[0].first, "a");
    EXPECT_EQ(t.removed[1].first, "c");
    EXPECT_EQ(q.size(), 1u);
    EXPECT_EQ(q.remove_key("b")->key, "b");
    EXPECT_FALSE(q.remove_key("b"));
}

TEST(ToastQueueDeathTest, IndexOutOfRangeStops)
{
    Queue q(0ms, 0ms);
    EXPECT_DEATH(q.at(0), "toast index is valid");
}
