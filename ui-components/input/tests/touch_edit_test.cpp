// Touch selection in a real input: a finger selects the word under it, the edit menu's items
// follow what the input allows and reach it, the handles move the selection's ends, and the
// menu clears the handles of a real selection but sits at a lone caret's handle.
#include "ui-components/input/touch_edit.hpp"

#include <gtest/gtest.h>

#include "ui-base/input/element.hpp"
#include "ui-components/input/tests/input_fixture.hpp"
#include "ui-components/input/textarea.hpp"
#include "ui-components/tests/artefacts.hpp"

namespace ui_components::input {
namespace {

using testing::Area;
using testing::Field;
using testing::FormWindow;
using ::text::ByteCount;
using ::text::ByteRange;

// Most tests here rely on the offsets of this text: "hello" covers 0 to 5, the space is at 5 and
// "world" covers 6 to 11.
std::unique_ptr<FormWindow> touch_form()
{
    auto form = std::make_unique<FormWindow>([](const Field& f, const Area&, gui::Window& w, gui::App& a) {
        std::vector<gui::AnyElement> out;
        out.push_back(gui::AnyElement(gui::div().h(gui::px(100)))); // room for the menu above
        out.push_back(Input(f).id("frame").render(w, a));
        return out;
    });
    form->with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("hello world", w, cx); });
    form->draw();
    return form;
}

// The window point of a text offset in the field.
gui::Point<gui::Pixels> point_at(FormWindow& form, std::size_t offset)
{
    // An empty range gives the caret's box at that offset. It is dereferenced unchecked, so the
    // text must have been drawn first. The extra pixel moves the point off the boundary and onto
    // the character after it.
    auto box = form.field_state().bounds_for_range(ByteCount(offset), ByteCount(offset));
    return { box->origin.x + gui::px(1), box->center().y };
}

// Start and current position are equal, so the event describes a finger that has not moved. The
// draw at the end brings the menu and element records up to date for the next check.
void touch(FormWindow& form, gui::TouchPhase phase, gui::Point<gui::Pixels> at)
{
    form.window().simulate_event(gui::TouchEvent { .phase = phase, .start_position = at, .position = at });
    form.cx().run_until_parked();
    form.draw();
}

// The offset only has to lie within the word: 8 selects "world" and 2 selects "hello".
void tap_word(FormWindow& form, std::size_t offset)
{
    touch(form, gui::TouchPhase::Started, point_at(form, offset));
    touch(form, gui::TouchPhase::Ended, point_at(form, offset));
}

std::vector<std::string> menu_labels(FormWindow& form)
{
    std::vector<std::string> out;
    // Items are numbered from 0 without gaps, so the first index not found ends the loop. The
    // slash after the item's id limits the match to its descendants and keeps item 1 from taking
    // the text of an item 10.
    for (int i = 0; const auto* item = form.try_find("touch-edit-item:" + std::to_string(i)); ++i)
        for (const auto& r : form.window().elements())
            if (r.kind == "text" && r.global_id.rfind(item->global_id + "/", 0) == 0)
                out.push_back(r.text);
    return out;
}

TEST(InputTouchSelection, FingerSelectsAWordAndTheMenuEditsTheInput)
{
    auto form = touch_form();
    // Offset 8 is the "r" of "world". The word is selected on touch-down already, before the
    // finger lifts.
    touch(*form, gui::TouchPhase::Started, point_at(*form, 8));
    EXPECT_EQ(form->field_state().selected_text(), "world");
    EXPECT_EQ(form->try_find("input-touch-selection"), nullptr) << "no menu while the finger is down";
    touch(*form, gui::TouchPhase::Ended, point_at(*form, 8));
    ASSERT_NE(form->try_find("input-touch-selection"), nullptr);
    EXPECT_EQ(menu_labels(*form), (std::vector<std::string> { "Cut", "Copy", "Paste", "Select All" }));
    ASSERT_TRUE(form->window().save_png(ui_components::testing::artefact_path("input-touch-selection.png")));

    form->click("touch-edit-item:1"); // Copy
    ASSERT_TRUE(form->cx().platform().clipboard());
    EXPECT_EQ(form->cx().platform().clipboard()->text, "world");
    EXPECT_EQ(form->try_find("input-touch-selection"), nullptr);

    // Copy has closed the menu, so a new tap is needed to open it again. Select All leaves it
    // open, and Cut can follow without another tap.
    tap_word(*form, 2);
    form->click("touch-edit-item:3"); // Select All
    EXPECT_EQ(form->field_state().selected_text(), "hello world");
    EXPECT_EQ(menu_labels(*form), (std::vector<std::string> { "Cut", "Copy", "Paste" })) << "nothing more to select";
    form->click("touch-edit-item:0"); // Cut
    EXPECT_EQ(form->field_state().value(), "");
    EXPECT_EQ(form->cx().platform().clipboard()->text, "hello world");
}

TEST(InputTouchSelection, ItemsFollowWhatTheInputAllows)
{
    struct Case {
        const char* name;
        bool masked, read_only, select_all;
        std::vector<std::string> keys;
    };
    // Masked text cannot be cut or copied, read-only text cannot be cut or pasted into, and Select
    // All goes away once all 11 bytes are selected. The other cases select only "hello".
    const Case cases[] = {
        { "plain", false, false, false, { "Input.Cut", "Input.Copy", "Input.Paste", "Input.Select All" } },
        { "masked", true, false, false, { "Input.Paste", "Input.Select All" } },
        { "read-only", false, true, false, { "Input.Copy", "Input.Select All" } },
        { "all selected", false, false, true, { "Input.Cut", "Input.Copy", "Input.Paste" } },
    };
    auto form = touch_form();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one form, so both flags are set in each round, also to false; otherwise
        // the masked case would leak into the read-only one.
        auto keys = form->with_field([&](auto& s, gui::Window&, auto& cx) {
            s.set_masked(c.masked, cx);
            s.set_read_only(c.read_only, cx);
            if (c.select_all)
                s.select_range(ByteCount(0), ByteCount(11), cx);
            else
                s.select_range(ByteCount(0), ByteCount(5), cx);
            std::vector<std::string> out;
            // The items are computed directly from the state, so this test needs neither a touch
            // nor a drawn menu.
            for (const auto& item : touch_edit_items(s))
                out.push_back(item.key);
            return out;
        });
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(InputTouchSelection, HandlesMoveTheEndsOfTheSelection)
{
    auto form = touch_form();
    tap_word(*form, 8); // "world"
    // Offset 6 is the start of "world", where the start handle sits.
    auto start = form->field_state().bounds_for_range(ByteCount(6), ByteCount(6));
    ASSERT_TRUE(start);
    auto& window = form->window();
    gui::Point<gui::Pixels> grab = start->center();
    window.simulate_mouse_move(grab);
    window.simulate_mouse_down(grab);
    EXPECT_EQ(form->field_state().selected_text(), "world") << "grabbing a handle does not press the text";
    // Dragging the start from 6 to 0 while the end stays at 11 turns "world" into the whole text.
    window.simulate_mouse_move(point_at(*form, 0), gui::MouseButton::Left);
    window.simulate_mouse_up(point_at(*form, 0));
    form->cx().run_until_parked();
    form->draw();
    EXPECT_EQ(form->field_state().selected_text(), "hello world");
    EXPECT_NE(form->try_find("input-touch-selection"), nullptr) << "the menu comes back after the drag";
}

TEST(InputTouchSelection, MenuClearsTheHandlesOfASelectionButNotOfACaret)
{
    auto form = touch_form();
    tap_word(*form, 8);
    auto caret = form->field_state().bounds_for_range(ByteCount(6), ByteCount(6));
    // The menu ends 20 px above the caret's top here but only 8 px above it for the lone caret
    // below; the additional 12 px keep it clear of the handle at the selection's start.
    EXPECT_FLOAT_EQ(form->find("input-touch-selection").bounds.bottom().value, caret->top().value - 12 - 8);
    // A tap on the space between the words leaves a caret.
    form->with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("hello   world", w, cx); });
    form->draw();
    // The three spaces take offsets 5 to 7, so offset 6 has a space on both sides and the tap
    // finds no word to select.
    tap_word(*form, 6);
    EXPECT_TRUE(form->field_state().selections().primary().empty());
    // The caret's place is read from the state instead of being assumed to be 6, so the check
    // holds wherever the tap put it.
    auto at = form->field_state().bounds_for_range(form->field_state().cursor_offset(), form->field_state().cursor_offset());
    ASSERT_NE(form->try_find("input-touch-selection"), nullptr);
    EXPECT_FLOAT_EQ(form->find("input-touch-selection").bounds.bottom().value, at->top().value - 8);
    // A mouse press on the text ends the touch selection.
    form->click(point_at(*form, 1));
    EXPECT_EQ(form->try_find("input-touch-selection"), nullptr);
}

// A handle is grabbed below its caret (the handle hangs under it), yet the selection's end
// stays where it was until the finger moves: the caret's centre follows the drag, not the
// finger, which lies over the next row.
TEST(InputTouchSelection, TheHandlesCaretNotTheFingerBelowItFollowsTheDrag)
{
    FormWindow form([](const Field&, const Area& a, gui::Window& w, gui::App& app) {
        std::vector<gui::AnyElement> out;
        out.push_back(gui::AnyElement(gui::div().h(gui::px(60))));
        out.push_back(Textarea(a).height(gui::px(120)).render(w, app));
        return out;
    });
    // Works on the text area, which FormWindow::with_field does not reach. The draw afterwards
    // lays out the new text, so that bounds_for_range has boxes to return.
    auto with_area = [&](auto fn) {
        form.window().update([&](gui::Window& w, gui::App& app) { form.area().update(app, [&](auto& s, auto& c) { fn(s, w, c); }); });
        form.draw();
    };
    // The rows cover offsets 0 to 10, 11 to 22 and 23 to 33, with the line breaks at 10 and 22.
    with_area([](auto& s, gui::Window& w, auto& c) { s.set_value("first line\nsecond line\nthird line", w, c); });
    // A reference to the live state, so the checks after each event see the current selection.
    const auto& s = form.area().read(form.cx().app());
    auto centre_of = [&](std::size_t offset) { return s.bounds_for_range(ByteCount(offset), ByteCount(offset))->center(); };
    auto touch_at = [&](gui::TouchPhase phase, gui::Point<gui::Pixels> at) {
        form.window().simulate_event(gui::TouchEvent { .phase = phase, .start_position = at, .position = at });
        form.cx().run_until_parked();
        form.draw();
    };
    touch_at(gui::TouchPhase::Started, centre_of(8));
    touch_at(gui::TouchPhase::Ended, centre_of(8));
    ASSERT_EQ(s.selected_text(), "line");
    // Offset 10 ends both the word "line" and the first row, so an end that slips down a row is
    // easy to tell from one that stayed.
    auto end = s.bounds_for_range(ByteCount(10), ByteCount(10));
    ASSERT_TRUE(end);
    // Inside the end handle's reach, 8 px under its caret: the second row's height.
    gui::Point<gui::Pixels> grab { end->center().x, end->bottom() + gui::px(8) };
    auto on_second_row = [](ByteCount at) { return at.value >= 11 && at.value <= 22; };
    // Without this check the test could pass for the wrong reason: if the press resolved to the
    // first row, a drag that followed the finger would leave the selection unchanged too.
    ASSERT_TRUE(on_second_row(ui_base::input::element::offset_for_point(s, grab))) << "the finger lies over the second row";
    auto& window = form.window();
    window.simulate_mouse_move(grab);
    window.simulate_mouse_down(grab);
    // One pixel sideways is enough to send a move event while the height stays the same, so the
    // end has no reason to leave its row.
    window.simulate_mouse_move(grab + gui::Point<gui::Pixels> { gui::px(1), gui::px(0) }, gui::MouseButton::Left);
    form.cx().run_until_parked();
    form.draw();
    EXPECT_EQ(s.selected_text(), "line") << "a finger that has not moved leaves the end on its row";
    // Moving one row down takes the end one row down.
    float row = end->size.height.value;
    // The distance counts from the grab point: one caret height down takes the caret's centre from
    // the first row to the second, while the finger, already over the second, ends lower still.
    window.simulate_mouse_move(grab + gui::Point<gui::Pixels> { gui::px(0), gui::px(row) }, gui::MouseButton::Left);
    window.simulate_mouse_up(grab + gui::Point<gui::Pixels> { gui::px(0), gui::px(row) });
    form.cx().run_until_parked();
    form.draw();
    // Only the dragged end moves; the start stays at the beginning of "line".
    EXPECT_EQ(s.selections().primary_range().start, ByteCount(6));
    EXPECT_TRUE(on_second_row(s.selections().primary_range().end)) << s.selections().primary_range().end.value;
}

} // namespace
} // namespace ui_components::input
