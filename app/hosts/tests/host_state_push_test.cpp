#include <gtest/gtest.h>

#include "app/hosts/host_state_push.hpp"

namespace {

using app::hosts::HostPushClock;
using base::json::Value;
using namespace std::chrono_literals;

base::Instant at(std::chrono::milliseconds ms) { return base::Instant { ms }; }

TEST(HostStatePush, RunsAtMostEvery40Milliseconds)
{
    HostPushClock clock;
    EXPECT_TRUE(clock.begin(at(1000ms), false));
    EXPECT_FALSE(clock.begin(at(1039ms), false));
    EXPECT_TRUE(clock.begin(at(1040ms), false));
    EXPECT_FALSE(clock.begin(at(1041ms), false));
    EXPECT_TRUE(clock.begin(at(5000ms), false));
}

TEST(HostStatePush, TheWindowIsActiveWhileFocusedWithInputLessThanAMinuteOld)
{
    HostPushClock clock;
    auto state = [&](bool focused, std::optional<base::Instant> input, base::Instant now) {
        return app::hosts::window_state_message(focused, clock.last_input(input), now, true, false, "ayu")["active"].get<bool>();
    };
    // Focused with no input yet: the focus gain counts as input.
    ASSERT_TRUE(clock.begin(at(0ms), true));
    EXPECT_TRUE(state(true, std::nullopt, at(0ms)));
    ASSERT_TRUE(clock.begin(at(59'950ms), true));
    EXPECT_TRUE(state(true, std::nullopt, at(59'950ms)));
    ASSERT_TRUE(clock.begin(at(60'000ms), true));
    EXPECT_FALSE(state(true, std::nullopt, at(60'000ms))); // idle for a minute
    EXPECT_TRUE(state(true, at(60'000ms), at(60'000ms)));  // the next input
    EXPECT_FALSE(state(false, at(60'000ms), at(60'000ms))); // never active without focus
    // Focus lost and gained again: a fresh start of the minute.
    ASSERT_TRUE(clock.begin(at(70'000ms), false));
    ASSERT_TRUE(clock.begin(at(200'000ms), true));
    EXPECT_TRUE(state(true, at(60'000ms), at(200'000ms)));
}

TEST(HostStatePush, MessagesCarryTheSettingsThemeKindAndFolders)
{
    EXPECT_EQ(app::hosts::environment_message(Value { { "ostrel.shell", "/bin/zsh" }, { "other", 1 } }).dump(),
              R"({"kind":"environment","values":{"ostrel.shell":"/bin/zsh","ostrel.extensionLogLevel":null}})");
    EXPECT_EQ(app::hosts::environment_message(Value::array()).dump(),
              R"({"kind":"environment","values":{"ostrel.shell":null,"ostrel.extensionLogLevel":null}})");
    struct Case {
        bool dark, high_contrast;
        int kind;
    } cases[] = { { false, false, 1 }, { true, false, 2 }, { true, true, 3 }, { false, true, 4 } };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::theme_kind(c.dark, c.high_contrast), c.kind) << c.dark << c.high_contrast;
    std::vector<std::filesystem::path> grants { "/a", "/b c" };
    EXPECT_EQ(app::hosts::folders_message("/a/w", nullptr, grants).dump(),
              R"({"kind":"folders","root":"/a/w","folders":null,"grants":["/a","/b c"]})");
}

} // namespace
