/*
 * Loads libmpv from several places and runs the video engine on its own thread over real clips.
 * `Player` sends commands down a channel, and the engine answers through a shared state and a wake
 * callback; `wait` checks that state again after each wake until a condition holds. Dropping the
 * sender is what ends the engine, so it has to happen before the thread is joined.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "app/viewers/media_mpv.hpp"
#include "app/viewers/tests/clips.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::viewers;
using base::testing::TempDir;

TEST(LibMpvLoading, TheLibraryComesFromTheSystemOrAnAbsoluteOverride)
{
    struct Case {
        std::optional<std::string> library;
        std::string error; // the outer message; empty: loads
    };
    // An empty override is refused like a relative path and does not fall back to the system
    // library. The maths library does load, so that case gets as far as looking up the first
    // function.
    const std::vector<Case> cases {
        { std::nullopt, "" },
        { "libmpv.so.2", "OSTREL_LIBMPV must point to an absolute library path" },
        { "", "OSTREL_LIBMPV must point to an absolute library path" },
        { "/nonexistent/libmpv.so", "Could not load /nonexistent/libmpv.so" },
        { "/lib/x86_64-linux-gnu/libm.so.6", "Missing libmpv function mpv_create" },
    };
    for (const auto& c : cases) {
        auto lib = open_libmpv(c.library);
        if (c.error.empty()) {
            EXPECT_TRUE(lib) << lib.error().chain();
            continue;
        }
        ASSERT_FALSE(lib) << c.error;
        EXPECT_EQ(lib.error().message(), c.error);
    }
    // A whole number is written without a decimal part.
    EXPECT_EQ(mpv_number(100), "100");
    EXPECT_EQ(mpv_number(37.5), "37.5");
}

// A running engine over a clip that ffmpeg made, and what it published.
class Player {
public:
    explicit Player(const std::filesystem::path& clip)
    {
        auto [sender, receiver] = base::channel<MpvCommand>();
        m_commands.emplace(std::move(sender));
        // The callback uses this object's mutex and condition, so the thread must be joined before
        // the members are destroyed.
        MpvWorkerInput input { archive_api::VirtualFile::open_local(clip).value(), std::move(receiver), m_shared,
                               [this] {
                                   // `wait` holds this mutex from its check until it sleeps, so a
                                   // wake cannot fall unnoticed between the two.
                                   std::lock_guard lock(m_mutex);
                                   m_woken.notify_all();
                               },
                               std::nullopt };
        m_thread = std::thread(load_libmpv, std::move(input));
    }
    ~Player()
    {
        // Joining first would wait for an engine that still has an open command channel. After
        // `stop` both steps find nothing left to do.
        m_commands.reset();
        if (m_thread.joinable())
            m_thread.join();
    }
    // Not to be called after `stop`, which empties `m_commands`.
    void send(MpvCommand command) { m_commands->send(command); }
    // Waits for published state that satisfies `done`, at most 20 s.
    bool wait(const std::function<bool(const MpvSharedState&)>& done)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock lock(m_mutex);
        for (;;) {
            {
                // Taken while `m_mutex` is held, so code holding the shared mutex must not call
                // the wake callback: the two threads could block each other.
                std::lock_guard state(m_shared->mutex);
                // An error ends the wait at once, not after 20 s. The result is still that of
                // `done`, so a test that waits for the error gets true and the others get false.
                if (done(m_shared->state) || m_shared->state.error)
                    return done(m_shared->state);
            }
            // Sleeps at most 50 ms at a time, so a change published without a wake is still seen.
            if (m_woken.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)))
                    == std::cv_status::timeout
                && std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }
    MpvSharedState state()
    {
        std::lock_guard lock(m_shared->mutex);
        // Returns a copy made under the lock, so callers can read it while the engine goes on
        // publishing.
        return m_shared->state;
    }
    void stop()
    {
        m_commands.reset();
        m_thread.join();
    }

private:
    std::shared_ptr<MpvShared> m_shared = std::make_shared<MpvShared>();
    std::optional<base::Sender<MpvCommand>> m_commands;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_woken;
};

TEST(VideoEngine, PlaysAClipThroughOurStreamAndPublishesFramesAndPosition)
{
    TempDir dir;
    auto clip = dir / "clip.webm";
    ASSERT_EQ(app::viewers::testing::make_webm_clip(clip, 3), "");

    Player player(clip);
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.loaded; })) << player.state().error.value_or("");
    EXPECT_FALSE(player.state().frame) << "no frames while inactive";
    player.send(PlayPause {}); // inactive: nothing happens
    player.send(SetActive { true });
    // Asking for a position past 0.3 s as well shows that the clip is running and not just showing
    // its first picture.
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.frame && s.position > 0.3; }))
        << player.state().error.value_or("");
    auto state = player.state();
    EXPECT_NEAR(state.duration, 3.0, 0.2);
    EXPECT_FALSE(state.paused);
    ASSERT_EQ(state.frame->size(), video_frame_bytes);
    EXPECT_EQ((*state.frame)[3], 255);

    player.send(PlayPause {});
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.paused; }));
    // The value is a percentage: 50 of a 3 s clip is about 1.5 s, inside the range accepted below.
    // The engine is paused here, so a seek has to publish its position without playback.
    player.send(Seek { 50 });
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.position >= 1.0 && s.position < 2.0; }))
        << player.state().position;
    player.send(PlayPause {}); // plays on to the end, where it stays (paused or at the end)
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.paused && s.position > 2.5; }))
        << player.state().position;
    player.send(PlayPause {}); // at the end: from the start again
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return !s.paused && s.position < 2.0; }))
        << player.state().position;

    auto stopping = std::chrono::steady_clock::now();
    player.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    EXPECT_FALSE(player.state().error);
}

TEST(VideoEngine, ABrokenFileReportsThatItCannotBePlayed)
{
    TempDir dir;
    auto clip = dir.write("clip.mp4", std::string(4096, 'x'));
    Player player(clip);
    // The condition is the error itself, so the early return of `wait` counts as success.
    ASSERT_TRUE(player.wait([](const MpvSharedState& s) { return s.error.has_value(); }));
    EXPECT_TRUE(player.state().error->starts_with("Cannot play this video")) << *player.state().error;
}

} // namespace
