// Notification timing on the virtual clock: entering, the 5 s countdown, pauses, the limit of
// cards shown, replacement and desktop-only pushes.
#include "ui-components/notification/notification_list.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "gui/context.hpp"
#include "gui/window_input.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace std::chrono_literals;
using namespace ui_components::notification;

namespace {

// Time moves only through advance_clock, so the exact millisecond steps in the tests decide which
// phase a card is in. The phase helper reads the queue's entry, while several tests read the
// entity's own phase, so both copies are checked.
class NotificationListTest : public ::testing::Test {
protected:
    NotificationListTest()
    {
        ui_components::testing::init_app(cx);
        // Held by pointer so that the window can be opened after init_app has run, not while the
        // members are being built.
        window = std::make_unique<gui::TestWindow>(ui_components::testing::open_root_window(cx));
    }

    gui::Entity<NotificationList> list() const { return ui_components::testing::notifications_of(*window, cx.app()); }

    std::optional<gui::Entity<Notification>> push(Notification n)
    {
        // Parking after the push lets pending work such as a redraw finish before a test looks at
        // groups or elements. The returned optional is the push's own, empty for a desktop-only
        // push.
        auto out = window->update([&](gui::Window& w, gui::App& app) { return push_notification(w, app, std::move(n)); });
        cx.run_until_parked();
        return *out;
    }

    ToastPhase phase(const NotificationId& id) const
    {
        const auto* entry = list().read(cx.app()).queue().find(id);
        EXPECT_NE(entry, nullptr);
        // A missing entry has already failed the expectation above; returning a phase lets the
        // test carry on without reading through a null pointer.
        return entry ? entry->phase : ToastPhase::Exiting;
    }
    bool present(const NotificationId& id) const { return list().read(cx.app()).queue().find(id) != nullptr; }

    // Declared before the window so that it is destroyed after it.
    gui::TestAppContext cx;
    std::unique_ptr<gui::TestWindow> window;
};

// The ids share the type key "test" and differ in the element id, so id_of("a") is drawn under the
// key "IdAndElementId(test, a)", the form the element lookups use.
NotificationId id_of(const char* name) { return NotificationId::of_element("test", name); }

} // namespace

TEST_F(NotificationListTest, EntersCountsDownFiveSecondsAndLeaves)
{
    int dismissed = 0;
    auto entity = push(Notification::error("Could Not Save File")
                           .with_id(id_of("a"))
                           .with_on_dismissed([&](gui::Window&, gui::App&) { ++dismissed; }));
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->read(cx.app()).phase, ToastPhase::Entering);
    // Ends the entrance exactly, on the eighth 50 ms tick.
    cx.advance_clock(400ms);
    EXPECT_EQ(entity->read(cx.app()).phase, ToastPhase::Visible);
    // The countdown starts when the entrance ends, so 4950 ms leaves one tick of the five seconds,
    // and the next 50 ms must start the exit.
    cx.advance_clock(4950ms);
    EXPECT_EQ(phase(id_of("a")), ToastPhase::Visible);
    cx.advance_clock(50ms);
    EXPECT_EQ(entity->read(cx.app()).phase, ToastPhase::Exiting);
    // The handler waits for the removal at the end of the exit, not for its start.
    EXPECT_EQ(dismissed, 0);
    cx.advance_clock(200ms);
    EXPECT_FALSE(present(id_of("a")));
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(list().read(cx.app()).timer_running());
    // The flag alone would not prove that the task has ended, so the dispatcher is asked for
    // timers still waiting.
    EXPECT_EQ(cx.dispatcher().pending_timers(), 0u) << "the tick stopped";
}

TEST_F(NotificationListTest, HoverOrFocusOnAnyStackPausesEveryCountdown)
{
    push(Notification::info("top right").with_id(id_of("a")));
    push(Notification::info("bottom left").with_id(id_of("b")).with_placement(NotificationPlacement::BottomLeft));
    cx.advance_clock(1s);
    auto bottom = list().read(cx.app()).group_state(NotificationPlacement::BottomLeft);
    ASSERT_TRUE(bottom);
    EXPECT_EQ(list().read(cx.app()).groups().size(), 2u);
    // Sets the flag straight on the state shared with the stack, which tick reads. Card "a" sits
    // in another stack, so its surviving ten seconds shows that the pause covers every placement.
    bottom->hovered = true;
    cx.advance_clock(10s);
    EXPECT_EQ(phase(id_of("a")), ToastPhase::Visible);
    bottom->hovered = false;
    // Keyboard focus inside the top-right stack pauses too.
    auto focus = list().read(cx.app()).focus_handle();
    // The list's own handle is given to the group at the theme's default placement, here the top
    // right, so focusing it counts as focus inside that stack.
    window->update([&](gui::Window& w, gui::App&) { w.focus(focus); });
    cx.run_until_parked();
    cx.advance_clock(10s);
    EXPECT_TRUE(list().read(cx.app()).group_state(NotificationPlacement::TopRight)->focus_within);
    EXPECT_EQ(phase(id_of("b")), ToastPhase::Visible);
    window->update([&](gui::Window& w, gui::App&) { w.input().blur(); });
    cx.run_until_parked();
    // 0.6 s had run before the pause; 4.4 s remain.
    cx.advance_clock(4350ms);
    EXPECT_EQ(phase(id_of("a")), ToastPhase::Visible);
    cx.advance_clock(100ms);
    EXPECT_EQ(phase(id_of("a")), ToastPhase::Exiting);
}

TEST_F(NotificationListTest, EntriesBeyondTheLimitWaitUnseenWithoutCountingDown)
{
    // With 12 cards and room for ten, the entries with element ids 0 and 1 are the ones left out.
    for (int i = 0; i < 12; ++i)
        push(Notification::error("error " + std::to_string(i)).with_id(NotificationId::of_element("test", std::to_string(i))));
    cx.advance_clock(1s);
    EXPECT_EQ(window->try_find("IdAndElementId(test, 0)"), nullptr);
    EXPECT_NE(window->try_find("IdAndElementId(test, 2)"), nullptr);
    // The ten newest count down; the two oldest are not shown, so theirs waits.
    cx.advance_clock(4350ms);
    auto oldest = NotificationId::of_element("test", "0");
    EXPECT_EQ(phase(oldest), ToastPhase::Visible);
    // The hidden entry has finished entering and is Visible by phase, yet none of its five seconds
    // has been used.
    EXPECT_EQ(*list().read(cx.app()).queue().find(oldest)->remaining, 5s);
    // Once the ten leave, the two show and count their full five seconds from then.
    cx.advance_clock(50ms);
    // The ten start to exit at 5.4 s and stop counting towards the limit at once, so the waiting
    // cards are drawn beside them before they are removed.
    EXPECT_NE(window->try_find("IdAndElementId(test, 0)"), nullptr);
    // Brings the clock to 10.35 s, 50 ms before the countdown that began at 5.4 s runs out. The
    // ten were removed at 5.6 s, which leaves two entries.
    cx.advance_clock(4950ms);
    EXPECT_EQ(list().read(cx.app()).queue().size(), 2u);
    EXPECT_EQ(phase(oldest), ToastPhase::Visible);
    // Covers the last 50 ms and the 200 ms exit, with 50 ms to spare.
    cx.advance_clock(300ms);
    EXPECT_FALSE(present(oldest));
}

TEST_F(NotificationListTest, AnExitingCardStaysDrawnBesideTenNewerOnes)
{
    // Sticky, so that only the explicit dismiss can start its exit.
    push(Notification::info("old").with_id(id_of("old")).with_autohide(false));
    cx.advance_clock(500ms);
    list().update(cx.app(), [&](NotificationList& l, gui::Context<NotificationList>& c) { l.dismiss(id_of("old"), c); });
    // The clock stands still during these pushes, so the old card is still exiting when ten newer
    // ones fill the limit. Counted as the eleventh, it would vanish in the middle of its slide.
    for (int i = 0; i < 10; ++i)
        push(Notification::info("new").with_id(NotificationId::of_element("test", std::to_string(i))));
    window->draw();
    EXPECT_EQ(phase(id_of("old")), ToastPhase::Exiting);
    EXPECT_NE(window->try_find("IdAndElementId(test, old)"), nullptr);
}

TEST_F(NotificationListTest, SameIdReplacesAtOnceWithoutDismissHandler)
{
    int dismissed = 0;
    auto first = push(Notification::info("one").with_id(NotificationId::of_type("copy")).with_on_dismissed(
        [&](gui::Window&, gui::App&) { ++dismissed; }));
    auto second = push(Notification::info("two").with_id(NotificationId::of_type("copy")));
    ASSERT_TRUE(first && second);
    // The replacement is a new entity, not the first one with changed text, so a handle kept from
    // the first push no longer refers to the listed card.
    EXPECT_FALSE(*first == *second);
    EXPECT_EQ(list().read(cx.app()).queue().size(), 1u);
    EXPECT_EQ(*list().read(cx.app()).newest(), *second);
    // Longer than the 5.6 s life of a card, so a dismiss handler tied to the first one would have
    // had time to run.
    cx.advance_clock(6s);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(NotificationListTest, StickyNotificationsStopTheTickAndStayUntilDismissed)
{
    push(Notification::warning("sticky").with_id(id_of("s")).with_autohide(false));
    cx.advance_clock(1s);
    // A settled sticky card needs no countdown, so the task ends after the entrance and the minute
    // below passes without ticks.
    EXPECT_FALSE(list().read(cx.app()).timer_running());
    cx.advance_clock(60s);
    EXPECT_EQ(phase(id_of("s")), ToastPhase::Visible);
    list().update(cx.app(), [&](NotificationList& l, gui::Context<NotificationList>& c) {
        // The first call starts the exit; the repeat and the unknown id must change nothing. The
        // removal 200 ms later also shows that dismiss started the stopped task again.
        l.dismiss(id_of("s"), c);
        l.dismiss(id_of("s"), c);
        l.dismiss(id_of("absent"), c);
    });
    cx.advance_clock(200ms);
    EXPECT_FALSE(present(id_of("s")));
}

TEST_F(NotificationListTest, DesktopOnlyPushAddsNothingAndReturnsNone)
{
    // Puts a card in the list first, so that a push wrongly answering with the newest entity would
    // have one to return.
    auto kept = push(Notification::info("in window").with_id(id_of("w")));
    ASSERT_TRUE(kept);
    auto desktop = push(Notification::info("desktop").with_id(id_of("d")).with_display(NotificationDisplay::Desktop));
    EXPECT_FALSE(desktop) << "not another notification's handle";
    EXPECT_EQ(list().read(cx.app()).queue().size(), 1u);
}

TEST(NotificationRecord, IdsPlacementsAndSlides)
{
    Notification a, b;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(NotificationId::of_type("T").debug_text(), "Id(T)");
    EXPECT_EQ(NotificationId::of_element("T", "e").debug_text(), "IdAndElementId(T, e)");
    EXPECT_TRUE(a.autohide);
    EXPECT_EQ(a.phase, ToastPhase::Entering);

    // Entering runs from entering_start to 0 and exiting from 0 to exiting_end. Negative is up, so
    // top cards come and go above their place, bottom cards below it, and side-centred ones do not
    // slide vertically.
    struct Case {
        NotificationPlacement placement, mirror;
        float entering_start, exiting_end;
    };
    const Case cases[] = {
        { NotificationPlacement::TopLeft, NotificationPlacement::TopRight, -96, -96 },
        { NotificationPlacement::TopRight, NotificationPlacement::TopLeft, -96, -96 },
        { NotificationPlacement::BottomLeft, NotificationPlacement::BottomRight, 96, 96 },
        { NotificationPlacement::BottomRight, NotificationPlacement::BottomLeft, 96, 96 },
        { NotificationPlacement::TopCenter, NotificationPlacement::TopCenter, -96, -96 },
        { NotificationPlacement::BottomCenter, NotificationPlacement::BottomCenter, 96, 96 },
        { NotificationPlacement::LeftCenter, NotificationPlacement::RightCenter, 0, 0 },
        { NotificationPlacement::RightCenter, NotificationPlacement::LeftCenter, 0, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mirrored(c.placement), c.mirror);
        EXPECT_EQ(slide_offset(c.placement, false, 0), c.entering_start);
        EXPECT_EQ(slide_offset(c.placement, false, 1), 0);
        EXPECT_EQ(slide_offset(c.placement, true, 0), 0);
        EXPECT_EQ(slide_offset(c.placement, true, 1), c.exiting_end);
    }
    EXPECT_EQ(display_from_byte(0), NotificationDisplay::InWindow);
    EXPECT_EQ(display_from_byte(1), NotificationDisplay::Desktop);
    EXPECT_EQ(display_from_byte(7), NotificationDisplay::Both);
}

TEST_F(NotificationListTest, CardsRenderForALook)
{
    push(Notification::error("The disk is full.").with_title("Could Not Save File").with_id(id_of("e")));
    // A second placement gives a second stack, so the toasts counted at the end come from two
    // groups.
    push(Notification::success("Operation completed").with_id(id_of("s")).with_placement(NotificationPlacement::BottomRight));
    cx.advance_clock(1s);
    window->draw();
    ASSERT_TRUE(window->save_png(ui_components::testing::artefact_path("notification-cards.png")));
    const auto& card = window->find("IdAndElementId(test, e)");
    EXPECT_EQ(card.bounds.size.width.value, 382);
    // The 800 px window less the 16 px right margin and the 382 px card puts the left edge at 402.
    EXPECT_EQ(card.bounds.origin.x.value, 800 - 16 - 382);
    EXPECT_EQ(card.bounds.origin.y.value, 50);
    EXPECT_EQ(window->window().input().rendered_accessibility_tree().find(gui::AccessibleRole::Toast).size(), 2u);
}

TEST_F(NotificationListTest, PointerOverTheStackPausesAndClicksDismiss)
{
    int clicks = 0;
    auto clickable = push(Notification::info("Open the folder").with_id(id_of("c")).with_on_click([&](gui::Window&, gui::App&) { ++clicks; }));
    cx.advance_clock(1s);
    const auto card = window->find("IdAndElementId(test, c)").bounds;
    gui::Point<gui::Pixels> inside { card.origin.x + gui::px(100), card.origin.y + gui::px(20) };
    window->simulate_mouse_move(inside);
    // Parking lets the stack handle the move and set its hover flag before it is read.
    cx.run_until_parked();
    EXPECT_TRUE(list().read(cx.app()).group_state(NotificationPlacement::TopRight)->hovered);
    cx.advance_clock(10s);
    EXPECT_EQ(phase(id_of("c")), ToastPhase::Visible) << "paused while the pointer is over the stack";

    // The close button names itself and dismisses without running on_click.
    const auto close = window->find("close").bounds;
    // Resting on the button for a second gives its tooltip time to open; its text is then gathered
    // from the drawn elements below.
    window->simulate_mouse_move(close.center());
    cx.advance_clock(1s);
    std::string tooltip;
    for (const auto& e : window->elements())
        if (e.kind == "text" && e.global_id.find("tooltip-popup") != std::string::npos)
            tooltip += e.text;
    EXPECT_EQ(tooltip, "Close");
    window->simulate_click(close.center());
    cx.run_until_parked();
    // The button lies on the card, so this fails if its click also counts as a click on the card.
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(clickable->read(cx.app()).phase, ToastPhase::Exiting);

    auto second = push(Notification::info("Again").with_id(id_of("d")).with_on_click([&](gui::Window&, gui::App&) { ++clicks; }));
    cx.advance_clock(1s);
    window->simulate_click(window->find("IdAndElementId(test, d)").bounds.center());
    cx.run_until_parked();
    // A click on the body runs the handler once and dismisses the card as well.
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(second->read(cx.app()).phase, ToastPhase::Exiting);

    auto plain = push(Notification::info("No handler").with_id(id_of("e")));
    cx.advance_clock(1s);
    auto centre = window->find("IdAndElementId(test, e)").bounds.center();
    window->simulate_click(centre);
    cx.run_until_parked();
    EXPECT_NE(plain->read(cx.app()).phase, ToastPhase::Exiting) << "a primary click without on_click does nothing";
    // The middle button dismisses even a card without a handler, on the very spot where the
    // primary click did nothing.
    window->simulate_click(centre, gui::MouseButton::Middle);
    cx.run_until_parked();
    EXPECT_EQ(plain->read(cx.app()).phase, ToastPhase::Exiting);
}

namespace {

// Accepts the lowercase 8-4-4-4-12 form alone, which is narrow enough to pick the containers' ids
// out of all the elements drawn.
bool canonical_uuid_v4(const std::string& id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // Catches both mistakes in one test: a hyphen in the wrong place and another character
        // where a hyphen belongs.
        if (hyphen != (id[i] == '-'))
            return false;
        // The cast matters because passing a negative char to these functions is undefined.
        if (!hyphen && !std::isxdigit(static_cast<unsigned char>(id[i])))
            return false;
        if (!hyphen && std::isupper(static_cast<unsigned char>(id[i])))
            return false;
    }
    // The character after the second hyphen holds the version.
    return id[14] == '4';
}

} // namespace

// The handles come oldest first, also after the queue's front has been dismissed and more
// pushed, and each keeps its notification alive while the handles are held.
TEST_F(NotificationListTest, HandlesListEveryNotificationOldestFirstAndKeepThemAlive)
{
    EXPECT_TRUE(notification_handles(list().read(cx.app())).empty());
    auto a = push(Notification::info("a").with_id(id_of("a")).with_autohide(false));
    auto b = push(Notification::info("b").with_id(id_of("b")).with_autohide(false));
    list().update(cx.app(), [&](NotificationList& l, gui::Context<NotificationList>& c) { l.dismiss(id_of("a"), c); });
    // Long enough for the exit of "a" to finish, so the next push meets a queue whose front has
    // been removed.
    cx.advance_clock(1s);
    auto c = push(Notification::info("c").with_id(id_of("c")).with_autohide(false));
    ASSERT_TRUE(a && b && c);
    auto handles = notification_handles(list().read(cx.app()));
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0], *b);
    EXPECT_EQ(handles[1], *c);
    EXPECT_EQ(handles.back(), *list().read(cx.app()).newest()) << "the last one is the one just pushed";
    auto weak = handles[0].downgrade();
    // Gives up the test's own handle, so that after the removal only the vector still holds the
    // notification; otherwise clearing the vector would not free it.
    b.reset();
    list().update(cx.app(), [&](NotificationList& l, gui::Context<NotificationList>& cx2) { l.dismiss(id_of("b"), cx2); });
    cx.advance_clock(1s);
    EXPECT_TRUE(weak.upgrade()) << "a held handle keeps its notification";
    handles.clear();
    cx.run_until_parked();
    EXPECT_FALSE(weak.upgrade());
}

// Two cards whose content stands in a unique container each: two ids of the canonical
// version-4 form, never the same.
TEST_F(NotificationListTest, UniqueContainersNeverShareAnId)
{
    for (const char* name : { "one", "two" }) {
        auto n = Notification::info(name).with_id(id_of(name)).with_autohide(false);
        // The content is built through this function when the card is drawn, so each card asks for
        // a container of its own.
        n.content = [](const Notification&, gui::Window&, gui::App&) { return gui::AnyElement(unique_container().child(std::string_view("body"))); };
        push(std::move(n));
    }
    window->draw();
    // A set folds equal ids together, so two containers sharing one id would leave a size of 1.
    std::set<std::string> ids;
    for (const auto& r : window->elements())
        if (canonical_uuid_v4(r.id))
            ids.insert(r.id);
    EXPECT_EQ(ids.size(), 2u);
}
