// Desktop notifications through the test platform's notification service: the registry that
// routes activations back to their window, eviction, withdrawal per window.
#include "ui-components/notification/desktop_notifications.hpp"

#include <gtest/gtest.h>

#include "ui-components/notification/tests/window_fixture.hpp"

using namespace std::chrono_literals;
using namespace ui_components::notification;

namespace {

// Each test pushes through the real window state and then compares three places: the platform's
// shown notifications, the registry's entries and the window's own queue. The helpers return plain
// ids and counts so that those can be checked side by side.
class DesktopNotificationTest : public ::testing::Test {
protected:
    DesktopNotificationTest() { ui_components::testing::init_app(cx); }

    gui::TestWindow open() { return ui_components::testing::open_root_window(cx); }
    gui::Entity<NotificationList> list(const gui::TestWindow& window) { return ui_components::testing::notifications_of(window, cx.app()); }

    std::optional<gui::Entity<Notification>> push(const gui::TestWindow& window, Notification n)
    {
        // The window update wraps the result once more; the dereference below takes off that layer
        // and leaves the push's own optional, which is empty for a desktop-only push.
        auto out = window.update([&](gui::Window& w, gui::App& app) { return push_notification(w, app, std::move(n)); });
        cx.run_until_parked();
        return *out;
    }

    std::vector<std::string> shown_ids() const
    {
        std::vector<std::string> ids;
        for (const auto& n : cx.platform().notifications())
            ids.push_back(n.id);
        return ids;
    }
    std::size_t registry_size() const
    {
        // The registry need not exist before the first desktop notification, so its absence counts
        // as zero entries.
        return cx.app().has<DesktopNotificationRegistry>() ? cx.app().get<DesktopNotificationRegistry>().entries.size() : 0;
    }

    gui::TestAppContext cx;
};

// The desktop id is a fixed prefix followed by the notification id's debug_text; the window is not
// part of it.
const std::string copy_id = "ui-components/notification/Id(copy)";

} // namespace

TEST_F(DesktopNotificationTest, ShowsTitleAndBodyWithADefaultAction)
{
    auto window = open();
    push(window, Notification::error("The disk is full.").with_title("Could Not Save File").with_id(NotificationId::of_type("copy")).with_display(NotificationDisplay::Both));
    push(window, Notification::info("Only a message").with_id(NotificationId::of_type("msg")).with_display(NotificationDisplay::Desktop));
    // With neither title nor message there is nothing to show, so this push must leave no trace on
    // the platform, in the registry or in the queue.
    push(window, Notification().with_id(NotificationId::of_type("empty")).with_display(NotificationDisplay::Desktop));
    const auto& shown = cx.platform().notifications();
    ASSERT_EQ(shown.size(), 2u) << "nothing without title and message";
    EXPECT_EQ(shown[0].id, copy_id);
    EXPECT_EQ(shown[0].title, "Could Not Save File");
    EXPECT_EQ(shown[0].body, "The disk is full.");
    using Actions = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(shown[0].actions, (Actions { { "default", "Open" } }));
    // Without a title the message moves up into the title, and the body stays empty instead of
    // repeating it.
    EXPECT_EQ(shown[1].title, "Only a message");
    EXPECT_EQ(shown[1].body, "");
    EXPECT_EQ(registry_size(), 2u);
    // Only the push with Both added a card; the two desktop-only ones never reach the queue.
    EXPECT_EQ(list(window).read(cx.app()).queue().size(), 1u);
}

TEST_F(DesktopNotificationTest, ActivationDismissesTheCardAndRunsTheClickHandler)
{
    auto window = open();
    int clicks = 0;
    auto entity = push(window, Notification::info("Copied 3 files")
                                   .with_id(NotificationId::of_type("copy"))
                                   .with_display(NotificationDisplay::Both)
                                   .with_on_click([&](gui::Window&, gui::App&) { ++clicks; }));
    // One second takes the card past its 400 ms entrance but leaves it well inside its countdown,
    // so the exit seen below comes from the activation.
    cx.advance_clock(1s);
    cx.platform().simulate_notification_activation(copy_id, "default");
    cx.run_until_parked();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(entity->read(cx.app()).phase, ToastPhase::Exiting);
    EXPECT_TRUE(shown_ids().empty());
    // Dismissing the card withdraws the desktop notification and its registry entry, which is why
    // the second activation below finds no handler to run.
    EXPECT_EQ(registry_size(), 0u);
    auto& calls = cx.platform().calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "activate steal"), calls.end());

    // A second activation of the same id only brings the program forward.
    cx.platform().simulate_notification_activation(copy_id, "default");
    cx.run_until_parked();
    EXPECT_EQ(clicks, 1);
}

TEST_F(DesktopNotificationTest, SameIdFromTwoWindowsKeepsTheLaterAndDismissWithdrawsOnlyItsOwn)
{
    auto first = open();
    auto second = open();
    auto both = [](Notification n) { return std::move(n).with_id(NotificationId::of_type("copy")).with_display(NotificationDisplay::Both); };
    push(first, both(Notification::info("from the first")));
    push(second, both(Notification::info("from the second")));
    // Both windows produce the same desktop id, so the second push takes over the single entry
    // instead of adding another.
    ASSERT_EQ(registry_size(), 1u);
    EXPECT_EQ(cx.app().get<DesktopNotificationRegistry>().entries[0].window, second.handle());

    // Dismissing the first window's card leaves the desktop notification of the second.
    list(first).update(cx.app(), [](NotificationList& l, gui::Context<NotificationList>& c) {
        l.dismiss(NotificationId::of_type("copy"), c);
    });
    // The entry now belongs to the second window, and a withdrawal has to match the window as well
    // as the id.
    EXPECT_EQ(shown_ids(), std::vector<std::string> { copy_id });
    list(second).update(cx.app(), [](NotificationList& l, gui::Context<NotificationList>& c) {
        l.dismiss(NotificationId::of_type("copy"), c);
    });
    EXPECT_TRUE(shown_ids().empty());
}

TEST_F(DesktopNotificationTest, TheHundredAndFirstEvictsTheOldest)
{
    auto window = open();
    // Runs from 0 to 100 inclusive, which is 101 pushes against a registry that holds 100, so
    // exactly the entry with element id 0 is pushed out.
    for (int i = 0; i <= 100; ++i)
        push(window, Notification::info("n").with_id(NotificationId::of_element("t", std::to_string(i))).with_display(NotificationDisplay::Desktop));
    EXPECT_EQ(registry_size(), 100u);
    EXPECT_EQ(cx.app().get<DesktopNotificationRegistry>().entries.front().desktop_id,
        "ui-components/notification/IdAndElementId(t, 1)");
    // The evicted one only activates the program.
    cx.platform().simulate_notification_activation("ui-components/notification/IdAndElementId(t, 0)", "default");
    cx.platform().simulate_notification_activation("someone-else/7", "default");
    cx.run_until_parked();
    EXPECT_EQ(registry_size(), 100u);
    auto& calls = cx.platform().calls();
    // Two activations were sent but one call is recorded: the evicted id still carries this
    // program's prefix, while the foreign id is ignored altogether.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "activate steal"), 1);
}
