/*
 * Checks locale direction, the key binding tables and their contexts, action building, press and
 * popover state, the reduced-motion flag and popup geometry. Tests that need an application build
 * their own TestAppContext and change it through cx.update, so no application state passes from
 * one test to the next. Many expectations are exact counts, list positions or coordinates, so
 * adding or reordering a key binding means updating the numbers here.
 */
#include "ui-base/root/init.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>

#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/overlay/popup.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/root/reduce_motion.hpp"

using namespace ui_base;
using namespace std::chrono_literals;

namespace {

// Environment of the case being run. It must be set before fake_getenv is called, which
// dereferences it unchecked.
std::map<std::string, std::string>* fake_env = nullptr;

// A plain function has no place to carry the map, hence the pointer above. An unset variable gives
// nullopt, which differs from one that is set but empty.
std::optional<std::string> fake_getenv(const char* name)
{
    auto it = fake_env->find(name);
    if (it == fake_env->end())
        return std::nullopt;
    return it->second;
}

} // namespace

TEST(RightToLeft, LocaleTable)
{
    struct Case {
        std::map<std::string, std::string> env;
        bool rtl;
    };
    // "UG" shows that case is ignored, and "heb" that the whole language code must match, not just
    // its first letters. Both "_" and "-" may end the language. In the LANGUAGE list the first
    // entry decides: "en:fa" is left-to-right even though LANG says "ar".
    std::vector<Case> cases = {
        { { { "LANG", "ar_EG.UTF-8" } }, true },
        { { { "LANG", "he" } }, true },
        { { { "LANG", "UG" } }, true },
        { { { "LC_ALL", "ckb-IQ" } }, true },
        { { { "LANG", "en_US.UTF-8" } }, false },
        { { { "LANG", "heb" } }, false },
        { {}, false },
        { { { "LANGUAGE", "fa:en" }, { "LANG", "en_US" } }, true },
        { { { "LANGUAGE", "en:fa" }, { "LANG", "ar" } }, false },
        // An empty or "C" entry does not count; the next variable decides.
        { { { "LANGUAGE", "" }, { "LC_ALL", "C" }, { "LC_MESSAGES", "yi" } }, true },
    };
    for (auto& c : cases) {
        fake_env = &c.env;
        EXPECT_EQ(locale_is_rtl(system_locale(&fake_getenv)), c.rtl) << (c.env.empty() ? "" : c.env.begin()->second);
    }
    // The map it points to dies with the cases vector at the end of this test.
    fake_env = nullptr;
}

TEST(KeyBindings, GroupsInRegistrationOrder)
{
    // The order matters as well as the sizes, because the checks below pick groups by index: 3 is
    // Combobox, 5 is Select, 8 is Input.
    auto groups = key_binding_groups(gui::SecondaryModifier::Control);
    std::vector<std::pair<std::string, std::size_t>> shape;
    std::size_t total = 0;
    for (const auto& g : groups) {
        shape.emplace_back(std::string(g.name), g.bindings.size());
        total += g.bindings.size();
    }
    EXPECT_EQ(shape,
        (std::vector<std::pair<std::string, std::size_t>> { { "Dialog", 2 }, { "Popover", 6 }, { "Sheet", 1 },
            { "Combobox", 5 }, { "ColorPicker", 2 }, { "Select", 6 }, { "NumberInput", 2 }, { "TimeField", 8 },
            { "Input", 49 }, { "Tree", 4 }, { "GridLayout", 11 }, { "TextView", 2 }, { "Root", 3 } }));
    EXPECT_EQ(total, 101u);

    // Input holds 49 bindings, so index 48 below is its last one; a binding inserted anywhere
    // before it breaks that check.
    const auto& input = groups[8].bindings;
    // The first flag of Enter goes with the secondary modifier, here ctrl; the second goes with
    // shift, as the shift-enter lookup in the next test shows.
    EXPECT_EQ(input[8].action, gui::Action(input::Enter { true, false }));
    EXPECT_EQ(input[8].keystrokes.front(), *gui::Keystroke::parse("ctrl-enter"));
    EXPECT_EQ(input[7].action, gui::Action(input::Enter { false, true }));
    EXPECT_EQ(input[48].action, gui::Action(input::Replace {}));
    EXPECT_EQ(groups[5].bindings[0].action, gui::Action(actions::Confirm { false }));

    // The same table built for the platform modifier: the fourth Combobox binding now expects
    // cmd-enter.
    auto cmd = key_binding_groups(gui::SecondaryModifier::Platform);
    EXPECT_EQ(
        cmd[3].bindings[3].keystrokes.front(), *gui::Keystroke::parse("cmd-enter", gui::SecondaryModifier::Platform));
    EXPECT_EQ(cmd[3].bindings[3].action, gui::Action(actions::Confirm { true }));
}

TEST(KeyBindings, ContextsDecideWhatAKeyDoes)
{
    // Uses the keymap that init really installs, so these lookups cover the binding tables and the
    // context matching together.
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { init(app); });
    const auto& keymap = cx.app().keymap();
    // Names run from the outermost context to the innermost.
    auto path = [](std::vector<const char*> names) {
        std::vector<gui::KeyContext> p;
        for (auto* n : names)
            p.push_back(*gui::KeyContext::parse(n));
        return p;
    };
    // Looks up one keystroke and returns the front action of the result, the one that takes
    // precedence, or nullopt when nothing is bound.
    auto first = [&](const char* keys, std::vector<const char*> names) -> std::optional<gui::Action> {
        auto typed = *gui::Keystroke::parse(keys);
        auto p = path(names);
        auto actions = keymap.actions_for(std::span(&typed, 1), p);
        if (actions.empty())
            return std::nullopt;
        return actions.front();
    };
    // An inner context can take a key away without touching others: inside PopoverContent enter is
    // unbound while escape still cancels. An Input within a Select likewise leaves space unbound,
    // free for typing. Where both levels bind a key, the inner one wins, so tab indents in an
    // Input instead of moving focus.
    EXPECT_EQ(first("escape", { "Root", "Dialog" }), gui::Action(actions::Cancel {}));
    EXPECT_EQ(first("enter", { "Root", "Popover" }), gui::Action(actions::Confirm { false }));
    EXPECT_EQ(first("enter", { "Root", "Popover", "PopoverContent" }), std::nullopt);
    EXPECT_EQ(first("escape", { "Root", "Popover", "PopoverContent" }), gui::Action(actions::Cancel {}));
    EXPECT_EQ(first("space", { "Root", "Select" }), gui::Action(actions::Confirm { false }));
    EXPECT_EQ(first("space", { "Root", "Select", "Input" }), std::nullopt);
    EXPECT_EQ(first("shift-enter", { "Root", "Input" }), gui::Action(input::Enter { false, true }));
    EXPECT_EQ(first("tab", { "Root" }), gui::Action(actions::Tab {}));
    EXPECT_EQ(first("tab", { "Root", "Input" }), gui::Action(input::IndentInline {}));

    // A second init starts no second watcher and registers every binding again.
    cx.update([](gui::App& app) { init(app); });
    // Twice the 101 bindings of the table: the second init appends and does not replace.
    EXPECT_EQ(cx.app().keymap().bindings().size(), 202u);
    EXPECT_TRUE(cx.app().get<reduce_motion::ReducedMotionState>().watcher_started);
}

TEST(ActionRegistry, ConfirmAndEnterCannotComeFromAKeyBindingFile)
{
    gui::ActionRegistry registry;
    // All three are registered, so the two errors below come from the refusal to build and not
    // from an unknown name.
    gui::register_actions<actions::Confirm, input::Enter, actions::Cancel>(registry);
    EXPECT_EQ(registry.build("ui::Confirm").error().message(), "ui::Confirm cannot be built from JSON");
    EXPECT_EQ(registry.build("input::Enter").error().message(), "input::Enter cannot be built from JSON");
    EXPECT_TRUE(registry.build("ui::Cancel"));
}

TEST(GlobalState, PressesAndPopoverTokens)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { GlobalState::init(app); });
    EXPECT_FALSE(GlobalState::pressed_recently(cx.app()));
    cx.update([](gui::App& app) { GlobalState::mark_press(app); });
    // The clock is the test context's own, so nothing really waits. A press counts as recent for
    // less than 1000 ms: at 999 it still does, at exactly 1000 it no longer does.
    cx.advance_clock(999ms);
    EXPECT_TRUE(GlobalState::pressed_recently(cx.app()));
    cx.advance_clock(1ms);
    EXPECT_FALSE(GlobalState::pressed_recently(cx.app()));

    // The returned token stands for an open popover; resetting it closes that popover in the
    // books.
    auto first = cx.update([](gui::App& app) { return GlobalState::register_popover(app); });
    auto second = cx.update([](gui::App& app) { return GlobalState::register_popover(app); });
    // The second popover was registered after the first, so the answer is true. With the first
    // gone, one is still open, but none is newer than the second.
    EXPECT_TRUE(cx.app().get<GlobalState>().popover_opened_after(first));
    first.reset();
    EXPECT_TRUE(GlobalState::any_popover_open(cx.app()));
    EXPECT_FALSE(cx.app().get<GlobalState>().popover_opened_after(second));
    second.reset();
    EXPECT_FALSE(GlobalState::any_popover_open(cx.app()));

    auto& state = cx.app().get_mut<GlobalState>();
    state.clip_stack.push({ 1, 2, 3, 4 });
    state.clip_stack.push({ 5, 6, 7, 8 });
    EXPECT_EQ(state.clip_stack.top(), (ClipRect { 5, 6, 7, 8 }));
    state.clip_stack.pop();
    state.clip_stack.pop();
    // One pop more than there were pushes: popping an empty stack must do nothing, and top() then
    // gives an empty value.
    state.clip_stack.pop();
    EXPECT_FALSE(state.clip_stack.top());
}

TEST(ReducedMotion, PortalValuesDriveTheFlagUntilSomebodyElseSetsIt)
{
    gui::TestAppContext cx;
    auto apply = [&](std::optional<bool> v) { cx.update([&](gui::App& app) { reduce_motion::apply(v, app); }); };
    apply(false);
    EXPECT_FALSE(cx.app().reduced_motion());
    apply(true);
    EXPECT_TRUE(cx.app().reduced_motion());
    // No answer leaves the flag as it was, still on from the call before.
    apply(std::nullopt);
    EXPECT_TRUE(cx.app().reduced_motion());
    apply(false);
    EXPECT_FALSE(cx.app().reduced_motion());
    // Another writer turns it on: the portal's answers are ignored from then on.
    cx.app().set_reduced_motion(true);
    // The middle call asks for the value the flag already has. That agreement must not hand
    // control back to the portal, or the last call would turn the flag off.
    apply(false);
    apply(true);
    apply(false);
    EXPECT_TRUE(cx.app().reduced_motion());

    // Takes over one reference and drops it after mapping. New variants start out floating, so
    // callers sink them first to have a full reference to give.
    auto value = [](GVariant* v) {
        auto mapped = reduce_motion::map_value(v);
        g_variant_unref(v);
        return mapped;
    };
    EXPECT_EQ(value(g_variant_ref_sink(g_variant_new_uint32(1))), true);
    EXPECT_EQ(value(g_variant_ref_sink(g_variant_new_uint32(2))), false);
    // Nested variants are unwrapped down to the number. The string "1" and the boolean TRUE below
    // look like a yes but have the wrong type, so they are no answer.
    EXPECT_EQ(value(g_variant_ref_sink(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))))), true);
    EXPECT_EQ(value(g_variant_ref_sink(g_variant_new_string("1"))), std::nullopt);
    EXPECT_EQ(value(g_variant_ref_sink(g_variant_new_boolean(TRUE))), std::nullopt);
}

TEST(Popup, PlacementsAndMirroring)
{
    using namespace ui_base::popup;
    // The anchor spans x 100 to 140 and y 50 to 70. With the gap of 4, points below it lie at y
    // 74, above it at 46, to its right at x 144 and to its left at 96.
    gui::Bounds<gui::Pixels> a { { gui::px(100), gui::px(50) }, { gui::px(40), gui::px(20) } };
    struct Case {
        PopupPlacement placement;
        float x, y;
        PopupPlacement mirrored;
    };
    std::vector<Case> cases = {
        { PopupPlacement::BottomStart, 100, 74, PopupPlacement::BottomEnd },
        { PopupPlacement::BottomEnd, 140, 74, PopupPlacement::BottomStart },
        { PopupPlacement::TopStart, 100, 46, PopupPlacement::TopEnd },
        { PopupPlacement::TopEnd, 140, 46, PopupPlacement::TopStart },
        { PopupPlacement::Bottom, 120, 74, PopupPlacement::Bottom },
        { PopupPlacement::Top, 120, 46, PopupPlacement::Top },
        { PopupPlacement::Right, 144, 60, PopupPlacement::Left },
        { PopupPlacement::Left, 96, 60, PopupPlacement::Right },
    };
    for (const auto& c : cases) {
        auto p = anchor_point(c.placement, a, 4);
        EXPECT_EQ(p, (gui::Point<gui::Pixels> { gui::px(c.x), gui::px(c.y) })) << int(c.placement);
        // Mirroring swaps start with end and left with right; the centred Top and Bottom stay.
        // Passing false returns the placement unchanged.
        EXPECT_EQ(mirror_placement(c.placement, true), c.mirrored);
        EXPECT_EQ(mirror_placement(c.placement, false), c.placement);
    }
    gui::Size<gui::Pixels> viewport { gui::px(300), gui::px(200) };
    // A margin of 8 on every side leaves x 8 to 292 and y 8 to 192 for popups.
    auto edges = gui::Edges<float>::all(8);
    // Left of an anchor at the window's edge: shifted in, not flipped.
    auto origin = corner_origin(PopupCorner::RightCenter,
        anchor_point(PopupPlacement::Left, { {}, { gui::px(10), gui::px(10) } }, 0), { gui::px(50), gui::px(20) });
    // The anchor point is x 0, so a popup 50 wide with its right edge there starts at -50 and is
    // moved to the margin at 8.
    EXPECT_EQ(fit_in_window({ origin, { gui::px(50), gui::px(20) } }, edges, viewport).origin.x, gui::px(8));
    // Taller than the window: the top stays visible.
    EXPECT_EQ(fit_in_window({ { gui::px(0), gui::px(100) }, { gui::px(50), gui::px(400) } }, edges, viewport).origin.y,
        gui::px(8));
    // Side mode flips when there is no room, and picks the roomier side when neither fits.
    auto near_bottom = place_beside({ { gui::px(100), gui::px(170) }, { gui::px(20), gui::px(20) } },
        { gui::px(40), gui::px(30) }, PopupSide::Bottom, PopupAlign::Center, 4, edges, viewport, false);
    // Below the anchor the popup would end at 190 + 4 + 30 = 224, past 192. Above, it starts at
    // 170 - 4 - 30 = 136, which fits.
    EXPECT_EQ(near_bottom.side, PopupSide::Top);
    auto huge = place_beside({ { gui::px(100), gui::px(60) }, { gui::px(20), gui::px(20) } },
        { gui::px(40), gui::px(500) }, PopupSide::Top, PopupAlign::Start, 4, edges, viewport, false);
    // A height of 500 fits nowhere. The anchor spans y 60 to 80, leaving 52 above and 112 below
    // within the margins, so the bottom wins although the top was asked for.
    EXPECT_EQ(huge.side, PopupSide::Bottom);
    auto start_rtl = place_beside({ { gui::px(100), gui::px(60) }, { gui::px(20), gui::px(20) } },
        { gui::px(40), gui::px(10) }, PopupSide::Bottom, PopupAlign::Start, 4, edges, viewport, true);
    // In right-to-left layout the start edge is the right one: the anchor ends at 120, and 120 -
    // 40 = 80.
    EXPECT_EQ(start_rtl.origin.x, gui::px(80));
}
