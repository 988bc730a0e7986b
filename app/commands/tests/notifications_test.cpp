// The application's notification history and toasts through a window's list.
#include <gtest/gtest.h>

#include "app/commands/notifications.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace {

using namespace app::commands;
using ui_components::notification::Notification;
using ui_components::notification::NotificationId;

// Checks which notifications the application remembers and that toasts appear whether or not they
// are remembered. The first test drives NotificationHistory alone; the second opens a window,
// sends notifications through show_notification, and then compares the application-wide history
// with the window's own queue. The key given to this helper serves as both identity and title, so
// two entries with equal keys count as the same notification.
NotificationHistoryEntry entry(const std::string& key) { return { NotificationId::of_type(key), key, std::nullopt }; }

TEST(NotificationHistory, KeepsTheNewestHundredOncePerIdentity)
{
    NotificationHistory history;
    // Records n0 to n100, one more than the history holds, so the oldest, n0, drops out and n1
    // becomes the front.
    for (int i = 0; i < 101; ++i)
        history.record(entry("n" + std::to_string(i)));
    ASSERT_EQ(history.entries().size(), 100u);
    EXPECT_EQ(history.entries().front().title, "n1");
    NotificationHistory again;
    again.record(entry("A"));
    again.record(entry("B"));
    // Recording A again moves it to the end instead of adding a second one: A, B, A leaves B, A.
    again.record(entry("A"));
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].title, "B");
    EXPECT_EQ(again.entries()[1].title, "A");
}

// A view without content, since opening the window needs something to show.
struct Empty {
    gui::AnyElement render(gui::Window&, gui::Context<Empty>&) { return gui::AnyElement(gui::div().size_full()); }
};

TEST(Notifications, AreShownInTheWindowAndRecordedUnlessTheirHistoryIsOff)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    auto view = cx.new_entity<Empty>([](auto&) { return Empty {}; });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(800), gui::px(600) } };
    auto handle = cx.update([&](gui::App& app) { return ui_base::root::Root::open_window(app, options, [&](gui::Window&, gui::App&) { return view; }); });
    ASSERT_TRUE(handle);
    cx.run_until_parked();
    // Two results are folded here: the inner one tells whether show_notification succeeded, the
    // outer one whether the window could be updated. Callers use value_or(false), so a failure of
    // either kind fails the test.
    auto shown = [&](Notification n, HistorySetting history, bool theme_default) {
        return handle->update(cx.app(), [&](gui::Window& w, gui::App& app) {
            return show_notification(w, app, std::move(n), history, theme_default).has_value();
        });
    };
    // Unset follows the theme default, while On and Off override it. So of these four the first
    // and the last are recorded, although the call succeeds for all of them.
    EXPECT_TRUE(shown(Notification::error("kept").with_title("Error"), HistorySetting::Unset, true).value_or(false));
    EXPECT_TRUE(shown(Notification::info("not kept"), HistorySetting::Off, true).value_or(false));
    EXPECT_TRUE(shown(Notification::info("theme says no"), HistorySetting::Unset, false).value_or(false));
    EXPECT_TRUE(shown(Notification::info("asked for"), HistorySetting::On, false).value_or(false));
    cx.run_until_parked();
    const auto& history = cx.app().get_or_default<NotificationHistory>().entries();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].message, "kept");
    EXPECT_EQ(history[1].message, "asked for");
    auto list = cx.update([&](gui::App& app) {
        return handle->update(app, [&](gui::Window& w, gui::App& a) { return ui_components::notification::window_notifications(w, a); });
    });
    // The list is wrapped twice: the window update may fail, and the window may have no list.
    ASSERT_TRUE(list && *list);
    // All four toasts are queued, including the two that the history left out.
    EXPECT_EQ((*list)->read(cx.app()).queue().size(), 4u);
    // Closing the window with toasts still up leaves no error behind.
    (void)handle->update(cx.app(), [](gui::Window& w, gui::App&) { w.remove_window(); });
    // Moves the test clock well ahead so that timers still pending for the toasts run after their
    // window is gone.
    cx.advance_clock(std::chrono::seconds(30));
}

} // namespace
