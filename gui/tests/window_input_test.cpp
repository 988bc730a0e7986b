// A window driven from the keyboard and the mouse on the test platform: bindings to the
// focused element, typed text to the input handler, sequences with their time-out, focus
// traversal and listeners, hover, cursors, occlusion, window drags and recorded services.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

using Copy = UnitAction<"input::Copy">;
using SelectDown = UnitAction<"ui::SelectDown">;
using SaveAll = UnitAction<"workspace::SaveAll">;

// A text input's side of the input method: keeps the text, caret at the end.
struct TextField final : InputHandler {
    // Doubles as the record of what was typed: nothing in this file clears or shortens it, so a
    // test compares it with everything entered so far.
    std::string text;
    // An empty selection at the end of the text, counted in UTF-16 units and not in bytes: for "aB
    // й" n is 4, though the string holds 5 bytes.
    std::optional<Utf16Selection> selected_text_range() override
    {
        auto n = text::utf16(base::utf8::utf16_length(text));
        return Utf16Selection { { n, n } };
    }
    void set_selected_text_range(Utf16Range) override { }
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    std::optional<std::string> text_for_range(Utf16Range range, Utf16Range& adjusted) override
    {
        adjusted = range;
        return text;
    }
    text::Utf16Count text_length() override { return text::utf16(base::utf8::utf16_length(text)); }
    // The range is ignored and the text appended, so single keys add up: "a", then "aB", then "aB
    // ".
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override { text += t; }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view, std::optional<Utf16Range>) override { }
    void unmark_text() override { }
    std::optional<Bounds<Pixels>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<text::Utf16Count> character_index_for_point(Point<Pixels>) override { return std::nullopt; }
};

// Takes an origin and a size, not two corners: rect(1000, 5, 20, 20) spans x 1000 to 1020 and y 5
// to 25.
Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// Root "Ostrel" (title bar, a pane "FilePane" with a list, and in it an input "Input"),
// built straight into the window's dispatch tree and hitboxes as elements would.
struct Panel {
    // The three handles are made once by the fixture and kept here. Each render attaches the same
    // ones to a new tree, which is how focus carries over from frame to frame.
    FocusHandle root_focus;
    FocusHandle pane_focus;
    FocusHandle input_focus;
    // Shared so that each render can hand the window the same object; the text therefore outlives
    // a redraw.
    std::shared_ptr<TextField> field = std::make_shared<TextField>();
    // Shared because the listeners made in render keep their own copy of the pointer and need no
    // reference to the panel.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    // This flag and show_input are read only by render, so a test that changes one must also
    // notify to get a frame that shows it.
    bool dialog { false };
    bool show_input { true };
    // Filled in insertion order, and tests address it by index: 0 the whole window, 1 the title
    // bar, 2 the close button, 3 the list, 4 the backdrop if the dialog is shown.
    std::vector<HitboxId> hitboxes;

    AnyElement render(Window& window, Context<Panel>&)
    {
        auto& in = window.input();
        auto& tree = in.dispatch_tree();
        auto log = this->log;
        // Each frame inserts new hitboxes. Without the clear, the fixed indices would keep naming
        // those of the first frame.
        hitboxes.clear();
        auto whole = rect(0, 0, 1024, 768);

        // A pushed node becomes the current one, and the key context, focus and action calls that
        // follow belong to it until its pop. Pushes nest, so the path to the input is root, pane,
        // input, and each push needs its pop.
        tree.push_node();
        tree.set_key_context(*KeyContext::parse("Ostrel"));
        tree.set_focus(root_focus);
        // Placed on the root, so it is reached by bubbling when the focus is further down, as from
        // the pane in the sequence test.
        tree.on_action<SaveAll>([log](const SaveAll&, DispatchContext&) { log->push_back("save-all"); });
        hitboxes.push_back(in.insert_hitbox(whole, whole));
        // Covers the full width, close button included. The button is inserted after it and so
        // lies on top of it.
        hitboxes.push_back(in.insert_hitbox(rect(0, 0, 1024, 30), whole, HitboxBehavior::WindowDragArea));
        auto close_button = in.insert_hitbox(rect(1000, 5, 20, 20), whole);
        hitboxes.push_back(close_button);
        in.set_cursor_style(CursorStyle::PointingHand, close_button);
        // Runs once for each phase of an event, capture before bubble, so one press adds two log
        // entries.
        in.on_mouse_event([log, close_button, &window](const PlatformInput& e, DispatchContext& cx) {
            // Moves and releases come through here too; leaving early keeps the log to presses
            // alone.
            if (!std::holds_alternative<MouseDownEvent>(e))
                return;
            // Logged before the press can be stopped, so "root-bubble" appears for a press on the
            // button as well.
            log->push_back(cx.phase() == DispatchPhase::Capture ? "root-capture" : "root-bubble");
            // The button takes its press, so the title bar does not drag the window.
            if (cx.phase() == DispatchPhase::Bubble && window.input().is_hovered(close_button))
                cx.stop_propagation();
        });

        tree.push_node();
        tree.set_key_context(*KeyContext::parse("FilePane"));
        tree.set_focus(pane_focus);
        tree.on_action<SelectDown>([log](const SelectDown&, DispatchContext&) { log->push_back("select-down"); });
        auto list = in.insert_hitbox(rect(0, 40, 500, 700), whole);
        hitboxes.push_back(list);
        in.set_cursor_style(CursorStyle::IBeam, list);

        // With the flag off, neither the node nor its focus handle enters the new tree, and a
        // focus that was on the input is lost.
        if (show_input) {
            tree.push_node();
            tree.set_key_context(*KeyContext::parse("Input"));
            tree.set_focus(input_focus);
            tree.on_action<Copy>([log](const Copy&, DispatchContext&) { log->push_back("copy"); });
            // The window gets a text target only in frames where the input holds the focus. The
            // rectangle given here is what the platform window later reports as its text input
            // area.
            if (window.input().is_focused(input_focus))
                in.set_input_handler(field, rect(10, 50, 1, 16));
            tree.pop_node();
        }
        tree.pop_node();

        if (dialog) // a deferred layer: a backdrop that blocks the pointer
            hitboxes.push_back(in.insert_hitbox(whole, whole, HitboxBehavior::BlockMouse));
        tree.pop_node();
        // The element is empty because all that the tests look at was registered on the window
        // above.
        return {};
    }
};

// The context is declared first, so it is built before the panel and the window and destroyed
// after them.
struct Fixture {
    TestAppContext cx;
    Entity<Panel> panel;
    TestWindow window;

    // The panel handle is assigned by a callback that runs while the window member is being
    // initialised. This works because panel is declared before window and is already constructed
    // by then.
    Fixture()
        : window(cx.open_window([this](Window&, App& app) {
            panel = app.new_entity<Panel>([&](auto&) {
                return Panel { app.focus_handle(), app.focus_handle(), app.focus_handle(), std::make_shared<TextField>(),
                    std::make_shared<std::vector<std::string>>(), false, true, {} };
            });
            return panel;
        }))
    {
        // The last argument names the key context a binding needs on the focused path. With the
        // input focused, "down" still matches, as FilePane is an ancestor; with the pane focused,
        // "ctrl-c" does not, as Input lies below it.
        cx.app().bind_keys({
            KeyBinding::make("ctrl-c", Copy {}, "Input"),
            KeyBinding::make("down", SelectDown {}, "FilePane"),
            KeyBinding::make("ctrl-k ctrl-s", SaveAll {}, "Ostrel"),
        });
    }
    // Casts away the const of a read so that tests can reach the handles, the log and the field. A
    // write made this way notifies nobody; changes that must be drawn go through panel.update.
    Panel& state() { return const_cast<Panel&>(panel.read(cx)); }
    std::vector<std::string>& log() { return *state().log; }
    WindowInput& input() { return window.window().input(); }
    // Takes a pointer to member, so a test names the handle it means. Running until parked lets
    // the frame for the new focus be drawn, and with it the input handler be set.
    void focus(FocusHandle Panel::*which)
    {
        window.update([&](Window& w, App&) { w.focus(state().*which); });
        cx.run_until_parked();
    }
};

TEST(WindowInput, KeystrokesDispatchToTheFocusedPathAndTypeIntoTheInput)
{
    Fixture f;
    std::vector<std::string> observed;
    // The observer stays only while it answers true and the returned subscription is kept, hence
    // the otherwise idle variable.
    auto sub = f.input().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
        // A key that matched no binding arrives with a null action and is noted as "-".
        observed.push_back(e.keystroke.to_string() + "=" + (e.action ? std::string(e.action->name()) : "-"));
        return true;
    });
    f.focus(&Panel::input_focus);
    EXPECT_TRUE(f.input().is_focused(f.state().input_focus));
    // True for an ancestor of the focused element too, here the root two levels up.
    EXPECT_TRUE(f.input().contains_focused(f.state().root_focus));
    EXPECT_EQ(f.window.platform_window().text_input_area(), rect(10, 50, 1, 16));

    // The first two keys match bindings and type nothing; the other three match none and reach the
    // text field as "a", "B" and a space.
    f.window.simulate_keystrokes("ctrl-c down a shift-b space");
    EXPECT_EQ(f.log(), (std::vector<std::string> { "copy", "select-down" }));
    EXPECT_EQ(f.state().field->text, "aB ");
    // The observer hears of bound and unbound keys alike, and gets the keystroke, "shift-b", where
    // the field gets the character "B".
    EXPECT_EQ(observed, (std::vector<std::string> { "ctrl-c=input::Copy", "down=ui::SelectDown", "a=-", "shift-b=-",
                            "space=-" }));
    f.window.simulate_input("й");
    EXPECT_EQ(f.state().field->text, "aB й");

    // A focus moved away takes the input method's text with it at once, before a frame
    // shows the move; the focus back brings it again.
    f.window.update([&](Window& w, App&) {
        w.focus(f.state().pane_focus);
        EXPECT_EQ(w.input().input_handler(), nullptr);
        w.focus(f.state().input_focus);
        EXPECT_NE(w.input().input_handler(), nullptr);
    });
    f.cx.run_until_parked();

    // From the pane the input's binding does not apply, and nothing types.
    f.focus(&Panel::pane_focus);
    // Neither key has an effect: the log keeps its two entries and the field its text.
    f.window.simulate_keystrokes("ctrl-c x");
    EXPECT_EQ(f.log().size(), 2u);
    EXPECT_EQ(f.state().field->text, "aB й");
    // The stack runs from the outermost context to the innermost, so its last entry belongs to the
    // focused node.
    EXPECT_EQ(f.input().context_stack().back().to_string(), "FilePane");
}

TEST(WindowInput, SequencesWaitOneSecond)
{
    Fixture f;
    // The sequence is bound in the root's context, which is on the path from the pane, so focusing
    // the pane is enough.
    f.focus(&Panel::pane_focus);
    f.window.simulate_keystrokes("ctrl-k");
    // The first key of a longer binding is held back and not dispatched, since the second may
    // still complete it.
    EXPECT_EQ(f.input().pending_keystrokes().size(), 1u);
    f.window.simulate_keystrokes("ctrl-s");
    EXPECT_EQ(f.log(), (std::vector<std::string> { "save-all" }));

    std::vector<std::string> observed;
    auto sub = f.input().observe_keystrokes([&](const KeystrokeEvent& e, Window&, App&) {
        // A held key is reported when pressed, and again as completed once it is given up.
        observed.push_back(e.keystroke.to_string() + (e.completed ? "" : " (held)"));
        return true;
    });
    f.window.simulate_keystrokes("ctrl-k");
    // One millisecond short of the time-out nothing has changed; the next step reaches 1000 ms and
    // lets the key go.
    f.cx.advance_clock(999ms);
    EXPECT_EQ(observed, (std::vector<std::string> { "ctrl-k (held)" }));
    f.cx.advance_clock(1ms);
    EXPECT_EQ(observed, (std::vector<std::string> { "ctrl-k (held)", "ctrl-k" }));
    EXPECT_TRUE(f.input().pending_keystrokes().empty());
    // The key given up ran no action: the single entry is from the completed sequence above.
    EXPECT_EQ(f.log().size(), 1u);
}

TEST(WindowInput, FocusTraversalListenersAndRelease)
{
    Fixture f;
    std::vector<std::string> changes;
    auto root_id = f.state().root_focus.id();
    auto input_id = f.state().input_focus.id();
    auto sub = f.input().on_focus_change([&](const FocusChange& c, Window&, App&) {
        // Seen from the root, a change enters its subtree, leaves it or stays inside. The number
        // is the length of the new focus path: 3 for the input (root, pane, input), 1 for the
        // root, 0 for no focus.
        changes.push_back(std::string(c.gained(root_id) ? "in" : c.lost(root_id) ? "out" : "within") + " "
            + std::to_string(c.current.size()));
        return true;
    });
    f.panel.update(f.cx, [](Panel& p, Context<Panel>& c) {
        p.pane_focus.set_tab_stop(false);
        p.input_focus.set_tab_index(-1);
        c.notify();
    });
    f.cx.run_until_parked();

    // Tab order: the input (index -1), then the root; the pane is no tab stop.
    std::vector<std::optional<FocusId>> order;
    // Three steps over two tab stops, so the last one shows the order wrapping from the root back
    // to the input.
    for (int i = 0; i < 3; ++i) {
        f.window.update([](Window& w, App&) { w.input().focus_next(); });
        f.cx.run_until_parked();
        order.push_back(f.input().focused());
    }
    EXPECT_EQ(order, (std::vector<std::optional<FocusId>> { input_id, root_id, input_id }));
    EXPECT_EQ(changes, (std::vector<std::string> { "in 3", "within 1", "within 3" }));

    // Gone from the frame: no focus any more.
    f.panel.update(f.cx, [](Panel& p, Context<Panel>& c) {
        // The loop left the focus on the input, so this removes the focused element itself.
        p.show_input = false;
        c.notify();
    });
    f.cx.run_until_parked();
    EXPECT_FALSE(f.input().focused());
    EXPECT_EQ(changes.back(), "out 0");
}

TEST(WindowInput, HoverCursorsOcclusionAndWindowDrags)
{
    Fixture f;
    // A reference to the live record, so each count below includes calls made after this line.
    auto& calls = f.cx.platform().calls();
    // Looks the hitbox up at each call, because a redraw replaces the ids in the panel.
    auto hovered = [&](std::size_t i) { return f.input().is_hovered(f.state().hitboxes[i]); };

    // The point is inside the list (x 0 to 500, y 40 to 740) and below the title bar, which ends
    // at y 30.
    f.window.simulate_mouse_move({ px(100), px(100) });
    EXPECT_TRUE(hovered(3));
    EXPECT_FALSE(hovered(1));
    EXPECT_EQ(f.window.platform_window().cursor_style(), CursorStyle::IBeam);
    f.window.simulate_mouse_move({ px(1005), px(10) });
    EXPECT_EQ(f.window.platform_window().cursor_style(), CursorStyle::PointingHand);

    // The button stops its press: no window move. The bare title bar moves the window.
    f.window.simulate_mouse_down({ px(1005), px(10) });
    EXPECT_EQ(f.log(), (std::vector<std::string> { "root-capture", "root-bubble" }));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start_window_move 1"), 0);
    f.window.simulate_mouse_up({ px(1005), px(10) });
    // On the title bar but left of the button, which starts at x 1000: the listener does not stop
    // the press, and the window move begins.
    f.window.simulate_click({ px(500), px(10) });
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "start_window_move 1"), 1);

    // A blocking layer on top: the elements below see no hover.
    f.panel.update(f.cx, [](Panel& p, Context<Panel>& c) {
        p.dialog = true;
        c.notify();
    });
    f.cx.run_until_parked();
    f.window.simulate_mouse_move({ px(100), px(100) });
    // The list and the whole-window hitbox still contain the point; only the backdrop inserted
    // after them keeps them from being hovered.
    EXPECT_FALSE(hovered(3));
    EXPECT_FALSE(hovered(0));
    EXPECT_TRUE(hovered(4));
    // The backdrop has no cursor style and the list's no longer counts, which leaves the arrow.
    EXPECT_EQ(f.window.platform_window().cursor_style(), CursorStyle::Arrow);
    f.window.simulate_event(MouseExitEvent { { px(-1), px(0) } });
    EXPECT_FALSE(f.input().pointer_in_window());
    // The backdrop covers the whole window, yet nothing is hovered once the pointer has left.
    EXPECT_FALSE(hovered(4));
}

TEST(WindowInput, DeferredActionsInputStateAndServices)
{
    Fixture f;
    f.focus(&Panel::input_focus);
    f.window.update([](Window& w, App&) {
        // Starts from the focused element, the input. The next call names its own starting point:
        // node 0, the first one pushed in render and so the root.
        w.dispatch_action(SelectDown {});
        w.input().dispatch_action_from(w.input().rendered_tree().node(0).focus->id, Copy {});
    });
    f.cx.run_until_parked();
    // The input has no SelectDown listener: it bubbles to the pane. From the root, Copy finds
    // no listener.
    EXPECT_EQ(f.log(), (std::vector<std::string> { "select-down" }));

    // The window takes the modifiers and the pointer position from the scroll event itself; no
    // mouse move or key comes before it.
    f.window.simulate_scroll({ px(10), px(60) }, ScrollDelta::lines(0, -3), TouchPhase::Moved, false,
        Modifiers::shifted());
    EXPECT_EQ(f.input().modifiers(), Modifiers::shifted());
    EXPECT_EQ(f.input().mouse_position(), (Point<Pixels> { px(10), px(60) }));
    EXPECT_FALSE(f.input().last_input_was_key_press());
    // Bound to nothing here, yet it still counts as the last keystroke and as key input.
    f.window.simulate_keystrokes("escape");
    EXPECT_TRUE(f.input().last_input_was_key_press());
    EXPECT_EQ(f.input().last_keystroke()->key, "escape");
    // A platform tells of Ctrl's press by a modifier change, then the key itself with the
    // modifiers from before it: Ctrl stays down until the next change.
    Modifiers control;
    control.control = true;
    f.window.simulate_modifiers_changed(control);
    Keystroke ctrl_key;
    ctrl_key.key = "control";
    // This keystroke carries no modifiers. If the window took its state from it, Ctrl would seem
    // to be released here.
    f.window.simulate_key_down(ctrl_key);
    EXPECT_TRUE(f.input().modifiers().control);
    f.window.simulate_modifiers_changed({});
    EXPECT_FALSE(f.input().modifiers().control);

    auto& platform = f.cx.platform();
    platform.write_to_clipboard({ "copied", "id-7" });
    EXPECT_EQ(platform.read_from_clipboard(), (ClipboardItem { "copied", "id-7" }));
    platform.open_url("https://example.com/a b");
    EXPECT_EQ(platform.opened_urls(), (std::vector<std::string> { "https://example.com/a b" }));
    // The second display begins at x 1920, where the first ends, and is the primary one, so being
    // primary does not depend on coming first.
    platform.set_displays({ { 1, rect(0, 0, 1920, 1080), false }, { 2, rect(1920, 0, 1280, 1024), true } });
    auto displays = f.cx.app().platform().displays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_TRUE(displays[1].primary);
    platform.set_secondary_modifier(SecondaryModifier::Platform);
    EXPECT_EQ(f.cx.app().secondary_modifier(), SecondaryModifier::Platform);
}

} // namespace

namespace {

TEST(WindowInput, ReverseLookupAppObserversAndGestureClaims)
{
    Fixture f;
    // The pane's key contexts: "ctrl-c" is the input's, not the pane's.
    f.window.draw();
    // Searches from a handle's place in the tree and returns a pointer, null when no binding
    // applies there.
    EXPECT_EQ(f.input().binding_for_action(SelectDown {}, f.state().pane_focus)->keystrokes.front().key, "down");
    EXPECT_EQ(f.input().binding_for_action(Copy {}, f.state().pane_focus), nullptr);
    EXPECT_NE(f.input().binding_for_action(Copy {}, f.state().input_focus), nullptr);
    // A handle that no render ever put into the tree has no contexts around it, so even a binding
    // that exists is not found.
    FocusHandle stray = f.cx.app().focus_handle();
    EXPECT_EQ(f.input().binding_for_action(SelectDown {}, stray), nullptr);

    int seen = 0;
    // The first key gives 1 < 2 and keeps the observer; the second gives 2 < 2, false, and ends
    // it, so the third is not counted.
    auto sub = f.cx.app().observe_keystrokes([&](const KeystrokeEvent&, Window&, App&) { return ++seen < 2; });
    f.window.simulate_keystrokes("a b c");
    EXPECT_EQ(seen, 2) << "an observer that answers false stops";

    // A claim lasts through later changes of the same gesture and ends when a new touch starts.
    f.window.update([](Window& w, App&) { w.input().claim_gesture(); });
    EXPECT_TRUE(f.input().gesture_claimed());
    f.window.simulate_event(LongPressEvent { GesturePhase::Changed });
    EXPECT_TRUE(f.input().gesture_claimed());
    f.window.simulate_event(TouchEvent { 7, TouchPhase::Started });
    EXPECT_FALSE(f.input().gesture_claimed());
}

} // namespace

namespace {

TEST(WindowInput, PromptsResolveWithTheChosenButton)
{
    Fixture f;
    std::vector<std::optional<std::size_t>> answers;
    // Opens a prompt from a task of the window and returns while it is still unanswered. The task
    // writes to the outer list later, when the answer arrives.
    auto ask = [&](std::string message) {
        f.window.update([&](Window& w, App&) {
            w.spawn([&answers, message](AsyncWindowContext& cx) -> Task<void> {
                auto task = cx.update([&](Window& w, App&) {
                    return w.input().prompt({ PromptLevel::Info, message, "detail", { "Yes", "No", "Ask Me Later" } });
                });
                // The update gives no task if it could not run; then there is nothing to wait for
                // and no answer is added.
                if (task)
                    answers.push_back(co_await *task);
            }).detach();
        });
        f.cx.run_until_parked();
    };
    ask("Update?");
    ask("Really?");
    auto& native = f.window.platform_window();
    // Both are open at once: the second did not wait for an answer to the first. The assertion
    // also guards the indexing below.
    ASSERT_EQ(native.open_prompts().size(), 2u);
    EXPECT_EQ(native.open_prompts()[0].buttons[2], "Ask Me Later");
    EXPECT_TRUE(f.input().has_prompt());
    // The answer is a button index, 2 being "Ask Me Later". An empty answer closes a prompt
    // without a button, and false means that none was left open.
    EXPECT_TRUE(native.answer_prompt(2));
    EXPECT_TRUE(native.answer_prompt(std::nullopt));
    EXPECT_FALSE(native.answer_prompt(0));
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>> { 2, std::nullopt }));
    EXPECT_FALSE(f.input().has_prompt());
}

} // namespace
