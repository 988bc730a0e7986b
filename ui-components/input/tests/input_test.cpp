// The Input and Textarea components in a real window: frame metrics by size, the clear
// button and the password eye, prefix and suffix, the focus decoration, disabled inputs
// swallowing presses, the window's focused-input slot, the context menu, the builders.
#include "gui/context.hpp"
#include "ui-components/input/input.hpp"

#include <gtest/gtest.h>

#include "ui-base/input/actions.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/input/tests/input_fixture.hpp"
#include "ui-components/input/textarea.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input {
namespace {

using testing::Area;
using testing::Field;
using testing::FormWindow;
namespace mp = ui_base::input::mask_pattern;
using ::text::ByteCount;

// A 4 px box that tests put in the prefix or suffix slot. Its painted bounds show where the slot's
// content begins and ends, and its text style shows what it inherits.
gui::AnyElement mark(const char* id) { return gui::AnyElement(gui::div().id(id).size(gui::px(4))); }

// Checks the size table from the outside, on painted elements. The vertical padding is read from
// the frame's style, the horizontal one is measured as the gap between the frame's edge and the
// mark next to it.
TEST(InputComponent, FrameMetricsFollowTheSize)
{
    struct Case {
        ComponentSize size;
        float height, padding_x, padding_y, text_px;
    };
    // Each row is size, height, side padding, top and bottom padding, font size. The last row
    // gives a custom size of 16 and expects the same four numbers as small.
    const Case cases[] = {
        { ComponentSize::xsmall(), 20, 4, 0, 12 },
        { ComponentSize::small(), 24, 8, 2, 14 },
        { ComponentSize::medium(), 32, 10, 8, 14 },
        { ComponentSize::large(), 44, 12, 10, 16 },
        { ComponentSize::custom(16), 24, 8, 2, 14 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.size.kind));
        FormWindow form([&](const Field& f, const Area&, gui::Window& w, gui::App& a) {
            std::vector<gui::AnyElement> out;
            // With appearance(false) the gap from the frame's edge to a mark is the padding alone.
            // A drawn border would add its width and the comparison with padding_x would be off.
            out.push_back(Input(f).id("frame").size(c.size).appearance(false).prefix(mark("pre")).suffix(mark("suf")).render(w, a));
            return out;
        });
        const auto& frame = form.find("frame");
        EXPECT_FLOAT_EQ(frame.bounds.size.height.value, c.height);
        EXPECT_FLOAT_EQ(frame.style.padding.top.value, c.padding_y);
        EXPECT_FLOAT_EQ(frame.style.padding.bottom.value, c.padding_y);
        EXPECT_FLOAT_EQ((form.find("pre").bounds.left() - frame.bounds.left()).value, c.padding_x);
        EXPECT_FLOAT_EQ((frame.bounds.right() - form.find("suf").bounds.right()).value, c.padding_x);
        // The mark sets no font size of its own, so the value read here is the one the input hands
        // down to its content.
        EXPECT_FLOAT_EQ(form.find("pre").text_style.font_size_in_pixels(gui::px(16)).value, c.text_px);
    }
}

// Leaves size and appearance at their defaults and checks the row's geometry, then that the frame
// around the text belongs to the input for presses as well.
TEST(InputComponent, PrefixTextSuffixInARowAcrossTheWidth)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").prefix(mark("pre")).suffix(mark("suf")).render(w, a));
        return out;
    });
    const auto& frame = form.find("frame");
    const auto& pre = form.find("pre").bounds;
    const auto& suf = form.find("suf").bounds;
    EXPECT_FLOAT_EQ(frame.bounds.size.width.value, 560); // the form's width inside its padding
    EXPECT_LT(pre.right(), suf.left());
    EXPECT_GT((suf.left() - pre.right()).value, 400.0f) << "the text takes the space between";
    // The slot wrapper and the mark inside it end at the same x, so nothing else follows the
    // owner's suffix in that slot.
    EXPECT_EQ(form.find("suffix").bounds.right(), suf.right());
    // Vertically centred in the frame.
    EXPECT_FLOAT_EQ(pre.center().y.value, frame.bounds.center().y.value);
    // A press on the frame's padding focuses the text, so typing lands in it.
    form.click({ frame.bounds.left() + gui::px(3), frame.bounds.top() + gui::px(3) });
    // The typed text goes to whatever holds focus, so the value read below proves that the press
    // on the padding moved focus to the field.
    form.window().simulate_input("ok");
    form.cx().run_until_parked();
    EXPECT_EQ(form.field_state().value(), "ok");
}

// Switches the layout direction on a window that is already open, so both the row and the text
// state have to pick the change up from a later frame and not from construction.
TEST(InputComponent, RightToLeftInterfacesReverseTheRowAndItsTrailingPadding)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").appearance(false).prefix(mark("pre")).suffix(mark("suf")).render(w, a));
        return out;
    });
    // The setting is global to the app, and the form learns of it through the draw that follows.
    // The suffix should then be the leftmost part, 10 px from the frame's left edge.
    form.cx().update([](gui::App& app) { app.set(ui_base::RtlLayout { true }); });
    form.draw();
    const auto& frame = form.find("frame");
    EXPECT_LT(form.find("suf").bounds.right(), form.find("pre").bounds.left());
    EXPECT_FLOAT_EQ((form.find("suf").bounds.left() - frame.bounds.left()).value, 10);
    EXPECT_FLOAT_EQ(frame.style.padding.left.value, 10);
    // The state lays its text out right to left too.
    EXPECT_TRUE(form.field_state().right_to_left());
    // Going back matters as much as going over: a state that only ever turned right to left on
    // would pass the checks above and fail here.
    form.cx().update([](gui::App& app) { app.set(ui_base::RtlLayout { false }); });
    form.draw();
    EXPECT_FALSE(form.field_state().right_to_left());
}

// Walks through the conditions that hide the clear button, then, for the row that shows it,
// follows one click through value, event, focus and undo.
TEST(InputComponent, ClearButtonOnlyForEditableSingleLineTextAndClearsThroughTheEditPath)
{
    // The loading flag stands last with a default of false, so the rows that don't need it can
    // leave it out.
    struct Case {
        const char* name;
        bool disabled, read_only, text, shown, loading = false;
    };
    const Case cases[] = {
        { "editable with text", false, false, true, true },
        { "empty", false, false, false, false },
        { "disabled", true, false, true, false },
        { "read-only", false, true, true, false },
        { "loading", false, false, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second input asks for the clear button over the text-area state. It is built in
        // every case, so each row also checks that the request has no effect there.
        FormWindow form([&](const Field& f, const Area& t, gui::Window& w, gui::App& a) {
            std::vector<gui::AnyElement> out;
            out.push_back(Input(f).id("frame").cleanable().disabled(c.disabled).read_only(c.read_only).render(w, a));
            out.push_back(Input(t).id("area").cleanable().render(w, a));
            return out;
        });
        form.with_field([&](auto& s, gui::Window&, auto& cx) { s.set_loading(c.loading, cx); });
        // The disabled, read-only and loading rows get text too. Otherwise the button could be
        // missing just because the field is empty, and the flag under test would prove nothing.
        // Setting the value from code works in those modes as well.
        if (c.text) {
            form.with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("hello", w, cx); });
            // Here the area's entity is entered first and the window inside it, the reverse of
            // with_field. The inner lambda therefore uses the cx of the outer one.
            form.area().update(form.cx().app(), [&](auto& s, auto& cx) {
                form.window().update([&](gui::Window& w, gui::App&) { s.set_value("text", w, cx); });
            });
        }
        form.draw();
        EXPECT_EQ(form.try_find("clean") != nullptr, c.shown);
        // In the loading row shown is false but the suffix must exist: the slot is taken by
        // something other than the clear button, whose absence the line above has checked.
        EXPECT_EQ(form.try_find_in("frame", "suffix") != nullptr, c.shown || c.loading) << "a spinner while loading";
        EXPECT_EQ(form.try_find_in("area", "suffix"), nullptr) << "a text area never offers it";
        if (!c.shown)
            continue;
        // Counting starts after the initial set_value calls, so the expected 1 is the change made
        // by the click and nothing earlier.
        int changes = 0;
        auto sub = form.cx().app().subscribe<ui_base::input::state::InputEvent>(form.field(),
            [&](const auto&, const ui_base::input::state::InputEvent& e, gui::App&) {
                changes += e.kind == ui_base::input::state::InputEvent::Kind::Change ? 1 : 0;
            });
        form.click("clean");
        EXPECT_EQ(form.field_state().value(), "");
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(form.window().window().input().is_focused(form.field_state().focus_handle()));
        EXPECT_EQ(form.try_find("clean"), nullptr);
        // Undo bringing "hello" back shows that clearing was recorded as an edit. The keystroke
        // needs the field to have focus, which the click on the button has just given it.
        form.window().simulate_keystrokes("ctrl-z");
        form.cx().run_until_parked();
        EXPECT_EQ(form.field_state().value(), "hello");
    }
}

// Clicks the eye twice, so both directions are covered: masked, then shown, then masked again.
// click() paints before it returns, and the second lookup finds the button as the new frame has
// it.
TEST(InputComponent, EyeTogglesTheMask)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").mask_toggle().render(w, a));
        return out;
    });
    form.with_field([](auto& s, gui::Window& w, auto& cx) {
        s.set_value("secret", w, cx);
        s.set_masked(true, cx);
    });
    // The click below looks the eye up among painted elements, so the masked value has to reach a
    // frame first.
    form.draw();
    form.click("toggle-mask");
    EXPECT_FALSE(form.field_state().masked());
    form.click("toggle-mask");
    EXPECT_TRUE(form.field_state().masked());
}

// Both inputs are built over the same state, so focusing the field focuses the two of them at
// once. That lets one window compare an input with the focus decoration and one that declined it.
TEST(InputComponent, FocusDecorationWinsOverTheUserBorderOnlyWhileFocused)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").border(gui::px(2)).border_color(gui::hsla(0, 1, 0.5f, 1)).render(w, a));
        out.push_back(Input(f).id("plain").focus_bordered(false).render(w, a));
        return out;
    });
    const auto& theme = theme::Theme::global(form.cx().app());
    // Unfocused, the owner's 2 px border stands. With focus it becomes 1 px in the theme's ring
    // colour, and once focus leaves the 2 px have to come back, so the owner's setting is
    // overridden and not overwritten.
    EXPECT_FLOAT_EQ(form.find("frame").style.border_widths.left.value, 2);
    EXPECT_EQ(form.try_find_in("frame", "focus-ring"), nullptr);
    form.focus_field();
    EXPECT_FLOAT_EQ(form.find("frame").style.border_widths.left.value, 1);
    EXPECT_EQ(form.find("frame").style.border_color, theme.color(theme::ColorSlot::Ring));
    // Dereferenced without a check, so the ring has to be painted by now; focus_field() has
    // already drawn the frames that show it.
    const auto& ring = *form.try_find_in("frame", "focus-ring");
    EXPECT_FLOAT_EQ((form.find("frame").bounds.left() - ring.bounds.left()).value, 3); // 3 px outside the border
    EXPECT_EQ(form.try_find_in("plain", "focus-ring"), nullptr) << "focus_bordered(false) draws no ring";
    form.focus_elsewhere();
    EXPECT_FLOAT_EQ(form.find("frame").style.border_widths.left.value, 2);
    EXPECT_EQ(form.try_find_in("frame", "focus-ring"), nullptr);
}

// With the theme's focus rings off, an input that has a border can show focus through it, while
// one with a zero border has nothing to recolour. That one gets an overlay, found under the same
// "focus-ring" id.
TEST(InputComponent, WithoutFocusRingsOnlyABorderlessFrameGetsAnOverlay)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").border(gui::px(0)).render(w, a));
        out.push_back(Input(f).id("bordered").render(w, a));
        return out;
    });
    // Changed after the window has opened, so it is focus_field() whose frames first use the new
    // theme value. The order keeps the ring-less setting in force before any focus is shown.
    theme::Theme::update(form.cx().app(), [](theme::Theme& t) { t.focus_ring = false; });
    form.focus_field();
    const auto* overlay = form.try_find_in("frame", "focus-ring");
    ASSERT_NE(overlay, nullptr);
    // The overlay is inset by 1 px on the left and 1 px on the right, hence 2 px less in width:
    // 558 for a frame of 560.
    EXPECT_EQ(overlay->bounds.size.width, form.find("frame").bounds.size.width - gui::px(2)) << "inside the 1 px border";
    EXPECT_EQ(form.try_find_in("bordered", "focus-ring"), nullptr);
}

// A press on the frame must not take focus and a press on the eye must not unmask. The eye is
// still painted, since the click has to find it, and its slot is dimmed to half opacity.
TEST(InputComponent, DisabledInputSwallowsPresses)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").disabled().mask_toggle().render(w, a));
        return out;
    });
    // Value and mask are set from code, which a disabled input still accepts; it is the pointer
    // that it ignores.
    form.with_field([](auto& s, gui::Window& w, auto& cx) {
        s.set_value("secret", w, cx);
        s.set_masked(true, cx);
    });
    form.draw();
    form.click("frame");
    form.click("toggle-mask");
    EXPECT_TRUE(form.field_state().masked());
    EXPECT_FALSE(form.window().window().input().is_focused(form.field_state().focus_handle()));
    EXPECT_FLOAT_EQ(form.find("suffix").opacity, 0.5f);
}

// Follows the window's record of the focused input through a whole round: empty, single line, text
// area, empty again.
TEST(InputComponent, ReportsTheFocusedInputToTheWindow)
{
    FormWindow form([](const Field& f, const Area& t, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").render(w, a));
        out.push_back(Input(t).id("area").render(w, a));
        return out;
    });
    // Reads the slot afresh on each call and hands back the optional, so an empty one means that
    // no input is recorded as focused.
    auto slot = [&]() -> std::optional<root::FocusedInput> {
        return form.window().update([](gui::Window& w, gui::App& a) { return root::WindowState::current(w, a)->focused_input(); }).value();
    };
    EXPECT_FALSE(slot());
    form.focus_field();
    ASSERT_TRUE(slot());
    EXPECT_EQ(slot()->kind, root::FocusedInput::SingleLine);
    EXPECT_EQ(slot()->input.id(), form.field().id());
    // Another frame while it stays focused writes nothing: the window state is not notified.
    int notified = 0;
    auto state = form.window().update([](gui::Window& w, gui::App& a) { return *root::WindowState::find(w, a); }).value();
    // Observing starts after the field took focus, so the write that recorded it isn't counted.
    // The draw below paints two frames with unchanged focus, and a write in either would raise the
    // count.
    auto sub = form.cx().app().observe(state, [&](const auto&, gui::App&) { ++notified; });
    form.draw();
    EXPECT_EQ(notified, 0);
    form.click("area");
    ASSERT_TRUE(slot());
    EXPECT_EQ(slot()->kind, root::FocusedInput::TextArea);
    form.focus_elsewhere();
    EXPECT_FALSE(slot());
}

// The form itself builds no elements here. The field is painted by the dialog alone, so the slot
// can be filled only by the input that the dialog renders.
TEST(InputComponent, AFieldInsideADialogReportsItsFocusToo)
{
    FormWindow form([](const Field&, const Area&, gui::Window&, gui::App&) { return std::vector<gui::AnyElement> {}; });
    Field field = form.field();
    form.window().update([&](gui::Window& w, gui::App& a) {
        // The builder is kept by the window and runs when the dialog is rendered. It captures the
        // field's handle by value and so doesn't depend on a local variable of this test.
        root::WindowState::open_dialog(w, a,
            std::make_shared<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>(
                [field](dialog::Dialog d, gui::Window& dw, gui::App& da) {
                    return std::move(d).child(Input(field).id("dialog-field").render(dw, da));
                }));
    });
    form.draw();
    ASSERT_NE(form.try_find("dialog-field"), nullptr);
    form.focus_field();
    form.draw();
    auto slot = form.window().update([](gui::Window& w, gui::App& a) { return root::WindowState::current(w, a)->focused_input(); }).value();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->input.id(), field.id());
}

// Drives the menu by row number through a chain where each choice relies on the one before: select
// all, copy, cut, paste, undo. The value goes from "hello world" to empty, back to "hello world"
// and to empty again.
TEST(InputComponent, ContextMenuActionsReachTheInput)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f)
                          .id("frame")
                          .context_menu_items([](menu::NativeMenu m, gui::Window&, gui::App&) {
                              // The owner's items come after the default ones. Select All is row
                              // 4, the separator counts as row 5, and so the added action is row
                              // 6.
                              return std::move(m).separator().action("Undo here", ui_base::input::Undo {});
                          })
                          .render(w, a));
        return out;
    });
    form.with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("hello world", w, cx); });
    form.draw();
    // Opens the menu with a right click, picks a row by its index and expects the menu to close. A
    // failed ASSERT leaves this lambda only, not the test, so the steps after it still run.
    auto open_and_choose = [&](int item) {
        // On the first character: inside a selection that covers it, so the press keeps it.
        auto text = form.find("input-state").bounds;
        form.click({ text.origin.x + gui::px(2), text.origin.y + text.size.height / 2 }, gui::MouseButton::Right);
        ASSERT_NE(form.try_find("popup-menu"), nullptr);
        auto* row = form.try_find_in("items", std::to_string(item));
        ASSERT_NE(row, nullptr);
        form.click(row->bounds.center());
        EXPECT_EQ(form.try_find("popup-menu"), nullptr);
    };
    open_and_choose(4); // Select All
    EXPECT_EQ(form.field_state().selected_text(), "hello world");
    // Focus has to be on the field again once the menu is gone, or the following actions would
    // have no input to act on.
    EXPECT_TRUE(form.window().window().input().is_focused(form.field_state().focus_handle()));
    open_and_choose(1); // Copy
    ASSERT_TRUE(form.cx().platform().clipboard());
    // Copy is checked on the platform's clipboard and before Cut, since Cut would also put text
    // there and hide a Copy that did nothing.
    EXPECT_EQ(form.cx().platform().clipboard()->text, "hello world");
    open_and_choose(0); // Cut
    EXPECT_EQ(form.field_state().value(), "");
    open_and_choose(2); // Paste
    EXPECT_EQ(form.field_state().value(), "hello world");
    open_and_choose(6); // the owner's extra item
    EXPECT_EQ(form.field_state().value(), "");
}

// Splits the right click into press and release: the caret moves on the press, the menu waits for
// the release. Paste then shows that the action uses the caret set by the press.
TEST(InputComponent, ARightPressMovesTheCaretAndTheMenuOpensOnRelease)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").render(w, a));
        return out;
    });
    form.with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("hello world", w, cx); });
    form.draw();
    form.cx().platform().write_to_clipboard({ "X" });
    // Turns a byte offset into a point on screen. The bounds of the empty range give the caret's
    // place, and 1 px right and 2 px down puts the point just inside the character that follows.
    // The result is dereferenced, so the offset must be laid out.
    auto at = [&](std::size_t offset) {
        auto b = form.field_state().bounds_for_range(ByteCount(offset), ByteCount(offset));
        return gui::Point<gui::Pixels> { b->origin.x + gui::px(1), b->origin.y + gui::px(2) };
    };
    auto p = at(5);
    form.window().simulate_mouse_move(p);
    form.window().simulate_mouse_down(p, gui::MouseButton::Right);
    EXPECT_EQ(form.try_find("popup-menu"), nullptr);
    EXPECT_EQ(form.field_state().selections().primary().head(), ByteCount(5));
    form.window().simulate_mouse_up(p, gui::MouseButton::Right);
    ASSERT_NE(form.try_find("popup-menu"), nullptr);
    // Row 2 inserts the clipboard's "X" at offset 5, between "hello" and the space, which gives
    // "helloX world".
    form.click(form.try_find_in("items", "2")->bounds.center()); // Paste
    EXPECT_EQ(form.field_state().value(), "helloX world");

    // A right press inside the selection keeps it for the menu.
    form.with_field([](auto& s, gui::Window&, auto& cx) { s.set_selections({ ::text::Selection { std::nullopt, 0, ByteCount(0), ByteCount(5), false } }, cx); });
    form.draw();
    // Offset 2 lies inside the selection 0 to 5. A press that moved the caret, as the first one
    // did, would leave nothing selected for Copy or Cut.
    p = at(2);
    form.click(p, gui::MouseButton::Right);
    ASSERT_NE(form.try_find("popup-menu"), nullptr);
    EXPECT_EQ(form.field_state().selected_text(), "hello");
}

// The builder passed to context_menu adds a single action. Row 0 exists and row 1 doesn't, which
// shows that none of the default items were put in along with it.
TEST(InputComponent, OwnContextMenuReplacesTheDefault)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f)
                          .id("frame")
                          .context_menu([](menu::NativeMenu m, gui::Window&, gui::App&) {
                              return std::move(m).action("Everything", ui_base::input::SelectAll {});
                          })
                          .render(w, a));
        return out;
    });
    form.with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("abc", w, cx); });
    form.draw();
    form.click("frame", gui::MouseButton::Right);
    ASSERT_NE(form.try_find_in("items", "0"), nullptr);
    EXPECT_EQ(form.try_find_in("items", "1"), nullptr);
    form.click(form.try_find_in("items", "0")->bounds.center());
    EXPECT_EQ(form.field_state().selected_text(), "abc");
}

// Covers the setters that return the state itself, used while an entity is being made, and how a
// placeholder from the component relates to the one the state holds.
TEST(InputComponent, PlaceholdersAndTheStateBuilders)
{
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").render(w, a));
        return out;
    });
    auto& app = form.cx().app();
    // A state needs a window and an entity context to be constructed, so the entities are made
    // inside a window update.
    form.window().update([&](gui::Window& w, gui::App&) {
        auto made = app.new_entity<TextInputState>([&](auto& c) { return TextInputState(w, c).placeholder("Name").default_value("Ada"); });
        EXPECT_EQ(made.read(app).placeholder(), "Name");
        EXPECT_EQ(made.read(app).value(), "Ada");
        // The mask is in place before the default value arrives, so the value runs through it:
        // "1234" fills the two digits on each side and the literal "/" is put in between, giving
        // "12/34".
        auto masked = app.new_entity<TextInputState>([&](auto& c) {
            TextInputState s(w, c);
            s.set_mask(mp::PatternMask { { mp::MaskToken::Digit(), mp::MaskToken::Digit(), mp::MaskToken::Literal('/'),
                mp::MaskToken::Digit(), mp::MaskToken::Digit() } });
            return std::move(s).default_value("1234");
        });
        EXPECT_EQ(masked.read(app).value(), "12/34");
    });
    // The component's placeholder is shown in place of the state's own, which stays.
    form.with_field([](auto& s, gui::Window&, auto& cx) { s.set_placeholder("Own", cx); });
    // This input was built without a placeholder, so the state's own one is what counts. The
    // second window below repeats the step with one given.
    EXPECT_EQ(form.field_state().placeholder(), "Own");
    FormWindow shown([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").placeholder("Given").render(w, a));
        return out;
    });
    shown.with_field([](auto& s, gui::Window&, auto& cx) { s.set_placeholder("Own", cx); });
    shown.draw();
    // placeholder() returns the text in effect, own_placeholder() what was set on the state.
    // Keeping the two apart means that the owner's text isn't lost when a component overrides it.
    EXPECT_EQ(shown.field_state().placeholder(), "Given");
    EXPECT_EQ(shown.field_state().own_placeholder(), "Own");
}

// First checks the choice of role as a plain function, then that a password field stays protected
// while its text is visible on screen.
TEST(InputComponent, PurposeGivesTheRoleAndASecretIsNeverExposed)
{
    using R = gui::AccessibleRole;
    struct Case {
        std::optional<R> role, purpose;
        bool multi_line, masked;
        R expected;
    };
    // Rows are role, purpose, multi-line, masked, expected. An explicit role wins over everything,
    // several lines win over the purpose, and a mask without a purpose means a password. Button is
    // not a kind of text input, so that purpose falls back to TextInput.
    const Case cases[] = {
        { {}, {}, false, false, R::TextInput },
        { {}, {}, false, true, R::PasswordInput },
        { {}, R::EmailInput, false, false, R::EmailInput },
        { {}, R::Button, false, false, R::TextInput },
        { {}, R::SearchInput, true, false, R::MultilineTextInput },
        { R::SearchInput, R::PasswordInput, false, true, R::SearchInput },
    };
    for (const auto& c : cases)
        EXPECT_EQ(input_role(c.role, c.purpose, c.multi_line, c.masked), c.expected);

    // A password shown with the eye keeps its role, its text off the accessibility tree and
    // out of the context menu's Cut and Copy.
    FormWindow form([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(f).id("frame").purpose(gui::AccessibleRole::PasswordInput).render(w, a));
        return out;
    });
    // The state is never masked here. The text is readable and all 7 bytes of it are selected, so
    // the checks below depend on the purpose and not on the mask.
    form.with_field([](auto& s, gui::Window& w, auto& cx) {
        s.set_value("hunter2", w, cx);
        s.select_range(ByteCount(0), ByteCount(7), cx);
    });
    // Switched on before the draw, so that the frames painted next provide the accessibility tree
    // read below.
    form.window().window().input().set_assistive_technology_active(true);
    form.draw();
    const auto& tree = form.window().window().input().rendered_accessibility_tree();
    auto nodes = tree.find(R::PasswordInput);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(tree.node(nodes[0]).text_runs.empty());
    EXPECT_FALSE(tree.node(nodes[0]).value);
    // The menu's flag is true although the state isn't masked: a password purpose counts as masked
    // for the menu.
    auto flags = context_menu_state(form.field_state());
    EXPECT_TRUE(flags.masked);
}

// Builds two text areas over one state: the first shows where the padding goes, the second which
// of two competing heights is used.
TEST(TextareaComponent, PaddingInsideNoClearButtonAndItsStyleWins)
{
    FormWindow form([](const Field&, const Area& t, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(Textarea(t).size(ComponentSize::large()).height(gui::px(80)).render(w, a));
        Textarea fixed(t);
        // Sets 120 px through the element's own style, while height(60) on the next line is the
        // component's setting. The frame is expected at 120.
        fixed.h(gui::px(120));
        out.push_back(std::move(fixed).height(gui::px(60)).render(w, a));
        return out;
    });
    form.area().update(form.cx().app(), [&](auto& s, auto& cx) {
        form.window().update([&](gui::Window& w, gui::App&) { s.set_value("line one\nline two", w, cx); });
    });
    form.draw();
    std::vector<const gui::ElementRecord*> frames;
    // The text areas are given no id, so their frames are found by the "input" prefix. Comparing
    // the first and the last "/input" in the path keeps the outermost element: one nested in
    // another has two matches and is skipped.
    for (const auto& r : form.window().elements())
        if (r.id.rfind("input", 0) == 0 && r.global_id.find("/input") == r.global_id.rfind("/input"))
            frames.push_back(&r);
    // Stops the test here when the filter finds another number of frames, since the lines below
    // index both of them.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FLOAT_EQ(frames[0]->bounds.size.height.value, 80);
    EXPECT_FLOAT_EQ(frames[0]->style.padding.left.value, 0) << "the paddings go inside";
    EXPECT_FLOAT_EQ(frames[1]->bounds.size.height.value, 120) << "the Textarea's own style wins";
    EXPECT_EQ(form.try_find("clean"), nullptr);
}

// Checks that the role and the accessible text given to a Textarea arrive at its accessibility
// node, and that the text is taken from the current frame and not remembered.
TEST(TextareaComponent, RoleAndAccessibleTextReachTheNode)
{
    using R = gui::AccessibleRole;
    struct Case {
        std::optional<R> role;
        R expected;
    };
    const Case cases[] = { { {}, R::MultilineTextInput }, { R::SearchInput, R::SearchInput } };
    for (const auto& c : cases) {
        // Captured by reference and declared before the form, so it outlives the window whose
        // builder reads it on every frame.
        std::optional<std::string> label = "Notes";
        FormWindow form([&](const Field&, const Area& t, gui::Window& w, gui::App& a) {
            Textarea area(t);
            // std::move is only a cast here. The result of the call is dropped and the same area
            // is rendered below, so this relies on the setter changing the object in place.
            if (c.role)
                std::move(area).role(*c.role);
            if (label)
                std::move(area).accessible_text(*label);
            std::vector<gui::AnyElement> out;
            out.push_back(std::move(area).render(w, a));
            return out;
        });
        form.window().window().input().set_assistive_technology_active(true);
        form.draw();
        // Looks the node up again on every call, because the tree belongs to the last painted
        // frame and the label changes between the two checks.
        auto node = [&]() -> const gui::AccessibilityNode& {
            const auto& tree = form.window().window().input().rendered_accessibility_tree();
            auto nodes = tree.find(c.expected);
            EXPECT_EQ(nodes.size(), 1u);
            return tree.node(nodes.at(0));
        };
        EXPECT_EQ(node().name, "Notes");
        // A label the owner stops giving is not announced any more.
        label.reset();
        form.draw();
        EXPECT_FALSE(node().name);
    }
}

} // namespace
} // namespace ui_components::input
