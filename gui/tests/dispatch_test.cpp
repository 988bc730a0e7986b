/*
 * Builds a three-deep dispatch tree of logging listeners and checks the order in which actions and
 * key events reach them, and what a listener's answer does to the rest of the route. A table of
 * listeners goes through build(), a dispatch call starts at a chosen node, and log() gives the
 * visited listeners as one string to compare. The Keys tests put a KeyDispatcher over the same
 * tree and keymap, so that one key press passes interceptors, key listeners, bindings and text.
 * build() resets the tree, the keymap and the log but not the KeyDispatcher, so a sequence it
 * holds carries over to the next key().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/dispatch.hpp"

namespace {

using namespace std::chrono_literals;
using gui::Action;
using gui::DispatchContext;
using gui::DispatchPhase;
using gui::DispatchTree;
using gui::KeyBinding;
using gui::KeyDownEvent;

using Copy = gui::UnitAction<"input::Copy">;
using Cancel = gui::UnitAction<"ui::Cancel">;
// An action with data, unlike the bare Copy and Cancel. The comparison lets a test tell which
// RunCommand was observed by its id.
struct RunCommand {
    static constexpr std::string_view action_name = "ostrel::RunCommand";
    std::string id;
    bool operator==(const RunCommand&) const = default;
};

// The parse result is dereferenced unchecked, so text must be a valid keystroke. key_char is the
// text the key would type; left null, the keystroke keeps what parse gave it.
KeyDownEvent press(const char* text, const char* key_char = nullptr, bool held = false)
{
    KeyDownEvent e { *gui::Keystroke::parse(text), held };
    if (key_char)
        e.keystroke.key_char = key_char;
    return e;
}

// Consume calls nothing on the context and so shows each event's default: an action ends at that
// listener, while a key event goes on.
enum class Then { Consume, Propagate, Stop, PreventDefault };

struct Listener {
    int node; // 0 root, 1 pane, 2 input
    DispatchPhase phase;
    Then then;
};

// root "Ostrel" > pane "FilePane" > input "Input", each focusable; listeners log
// "<node>:<c|b>" when they run.
class Dispatch : public ::testing::Test {
protected:
    // The nodes are pushed with no pop between them, so each one becomes the child of the one
    // before, and the context, focus handle and listeners go to the node pushed last. Each table
    // entry is registered twice under one tag, for Copy and for key events, so a single key press
    // can log the same tag twice.
    void build(const std::vector<Listener>& listeners, std::vector<KeyBinding> bindings = {})
    {
        // Tests call build once per case; without these resets the listeners, bindings and log of
        // one case would show up in the next.
        m_tree.clear();
        m_log.clear();
        m_keymap.clear();
        m_keymap.add_bindings(std::move(bindings));
        const char* contexts[] = { "Ostrel", "FilePane", "Input" };
        for (int n = 0; n < 3; ++n) {
            m_nodes[n] = m_tree.push_node();
            m_tree.set_key_context(*gui::KeyContext::parse(contexts[n]));
            m_tree.set_focus(m_handles[n]);
            for (const auto& l : listeners) {
                if (l.node != n)
                    continue;
                // The tag and the answer are captured by value, because l refers into the caller's
                // table, which may be gone when the listener runs.
                auto tag = std::string(contexts[n]) + (l.phase == DispatchPhase::Capture ? ":c" : ":b");
                auto then = l.then;
                auto act = [this, tag, then](DispatchContext& cx) {
                    m_log.push_back(tag);
                    if (then == Then::Propagate)
                        cx.propagate();
                    if (then == Then::Stop)
                        cx.stop_propagation();
                    if (then == Then::PreventDefault)
                        cx.prevent_default();
                };
                m_tree.on_action<Copy>([act](const Copy&, DispatchContext& cx) { act(cx); }, l.phase);
                m_tree.on_key_event([act](const gui::KeyEvent&, DispatchContext& cx) { act(cx); }, l.phase);
            }
        }
        for (int n = 0; n < 3; ++n)
            m_tree.pop_node();
    }

    // Joins the tags with single spaces; when nothing ran the result is an empty string.
    std::string log() const
    {
        std::string out;
        for (const auto& l : m_log)
            out += (out.empty() ? "" : " ") + l;
        return out;
    }

    // Must stand before the handles: members are initialised in declaration order and each handle
    // is made from this registry.
    std::shared_ptr<gui::FocusRegistry> m_registry = std::make_shared<gui::FocusRegistry>();
    gui::FocusHandle m_handles[3] = { gui::FocusHandle(m_registry), gui::FocusHandle(m_registry),
        gui::FocusHandle(m_registry) };
    gui::DispatchNodeId m_nodes[3] {};
    DispatchTree m_tree;
    gui::Keymap m_keymap;
    std::vector<std::string> m_log;
};

constexpr auto C = DispatchPhase::Capture;
constexpr auto B = DispatchPhase::Bubble;

// From the input, capture runs root to input and bubble runs back up. A listener that does not
// propagate ends the route, even in capture: with the pane consuming there, the input's bubble
// listener never runs. If every listener propagates, the action counts as not handled.
TEST_F(Dispatch, ActionsRunCaptureThenBubbleAndStopUnlessPropagated)
{
    struct Case {
        std::vector<Listener> listeners;
        const char* log;
        bool handled;
    } cases[] = {
        { { { 0, B, Then::Consume }, { 1, B, Then::Consume }, { 2, B, Then::Consume } }, "Input:b", true },
        { { { 0, B, Then::Consume }, { 2, B, Then::Propagate } }, "Input:b Ostrel:b", true },
        { { { 0, C, Then::Propagate }, { 1, C, Then::Propagate }, { 2, B, Then::Consume } },
            "Ostrel:c FilePane:c Input:b", true },
        { { { 1, C, Then::Consume }, { 2, B, Then::Consume } }, "FilePane:c", true },
        { { { 0, B, Then::Propagate }, { 1, B, Then::Propagate } }, "FilePane:b Ostrel:b", false },
        { {}, "", false },
    };
    for (const auto& c : cases) {
        build(c.listeners);
        DispatchContext cx;
        EXPECT_EQ(m_tree.dispatch_action(m_nodes[2], Copy {}, cx), c.handled) << c.log;
        EXPECT_EQ(log(), c.log);
    }
    // Another action type reaches no Copy listener; from the pane the input is not on the path.
    build({ { 0, B, Then::Consume }, { 2, B, Then::Consume } });
    DispatchContext cx;
    EXPECT_FALSE(m_tree.dispatch_action(m_nodes[2], Cancel {}, cx));
    EXPECT_TRUE(m_tree.dispatch_action(m_nodes[1], Copy {}, cx));
    EXPECT_EQ(log(), "Ostrel:b");
}

// The result reads the other way round from an action's: true means that nobody stopped the event.
// The first case lists the input before the pane, but the order comes from the tree, not from the
// table.
TEST_F(Dispatch, KeyEventsGoOnUntilStopped)
{
    struct Case {
        std::vector<Listener> listeners;
        const char* log;
        bool went_through;
    } cases[] = {
        { { { 0, C, Then::Consume }, { 2, B, Then::Consume }, { 1, B, Then::Consume } },
            "Ostrel:c Input:b FilePane:b", true },
        { { { 0, C, Then::Stop }, { 2, B, Then::Consume } }, "Ostrel:c", false },
        { { { 2, B, Then::Stop }, { 0, B, Then::Consume } }, "Input:b", false },
    };
    for (const auto& c : cases) {
        build(c.listeners);
        DispatchContext cx;
        EXPECT_EQ(m_tree.dispatch_key_event(m_nodes[2], press("a"), cx), c.went_through) << c.log;
        EXPECT_EQ(log(), c.log);
    }
}

TEST_F(Dispatch, TreeQueries)
{
    // Only the input has a Copy listener. Available actions are gathered from the node up to the
    // root, so the input offers Copy and the pane, which is above it, offers nothing.
    build({ { 2, B, Then::Consume } });
    auto path = m_tree.context_path(m_nodes[2]);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[1].to_string(), "FilePane");
    EXPECT_EQ(m_tree.focusable_node(m_handles[1].id()), m_nodes[1]);
    EXPECT_TRUE(m_tree.focus_contains(m_handles[0].id(), m_handles[2].id()));
    // A node contains itself, but containment does not run upwards: the input does not contain the
    // pane.
    EXPECT_TRUE(m_tree.focus_contains(m_handles[2].id(), m_handles[2].id()));
    EXPECT_FALSE(m_tree.focus_contains(m_handles[2].id(), m_handles[1].id()));
    EXPECT_EQ(m_tree.available_actions(m_nodes[2]), (std::vector<std::type_index> { typeid(Copy) }));
    EXPECT_TRUE(m_tree.available_actions(m_nodes[1]).empty());
    // Shares the registry but was never given to a node, so both lookups must come back empty
    // instead of failing.
    gui::FocusHandle stranger(m_registry);
    EXPECT_FALSE(m_tree.focusable_node(stranger.id()));
    EXPECT_TRUE(m_tree.focus_path(stranger.id()).empty());
}

// Mouse listeners form a flat list in paint order, with no tree behind them. The button, painted
// last, is first in the bubble and stops there, so the list and the window log capture only.
TEST_F(Dispatch, MouseListenersCaptureInPaintOrderThenBubbleTopmostFirst)
{
    std::vector<std::string> log;
    auto listener = [&](std::string name, bool stop_in_bubble) {
        return [&log, name, stop_in_bubble](const gui::PlatformInput&, DispatchContext& cx) {
            log.push_back(name + (cx.phase() == C ? ":c" : ":b"));
            if (stop_in_bubble && cx.phase() == B)
                cx.stop_propagation();
        };
    };
    std::vector<gui::MouseListener> listeners { listener("window", false), listener("list", false),
        listener("button", true) };
    DispatchContext cx;
    gui::dispatch_mouse_event(listeners, gui::MouseDownEvent {}, cx);
    EXPECT_EQ(log, (std::vector<std::string> { "window:c", "list:c", "button:c", "button:b" }));
}

class Keys : public Dispatch {
protected:
    // Dispatches at the input with a fresh context each time. at_ms sets the artificial time of
    // the press, which decides when a held sequence runs out.
    gui::KeyDispatcher::Outcome key(const KeyDownEvent& e, int at_ms = 0)
    {
        DispatchContext cx;
        return m_keys.key_down(e, m_tree, m_nodes[2], m_keymap, gui::Instant { std::chrono::milliseconds(at_ms) }, cx);
    }
    gui::KeyDispatcher m_keys;
};

TEST_F(Keys, ListenersThenBindingsThenText)
{
    // A consumed binding.
    build({ { 2, B, Then::Consume } }, { KeyBinding::make("ctrl-c", Copy {}, "Input") });
    auto out = key(press("ctrl-c", "c"));
    // A handled key gives no text, although this press carries the character c.
    EXPECT_TRUE(out.handled);
    EXPECT_FALSE(out.text);
    ASSERT_EQ(out.observed.size(), 1u);
    EXPECT_EQ(out.observed[0].action, Action(Copy {}));
    EXPECT_EQ(log(), "Input:b Input:b"); // the key listener, then the action listener

    // A capture listener that stops the key keeps it from the bindings and the input.
    build({ { 0, C, Then::Stop } }, { KeyBinding::make("ctrl-c", Copy {}, "Input") });
    out = key(press("ctrl-c", "c"));
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(log(), "Ostrel:c");
    EXPECT_FALSE(out.observed[0].action);

    // Unbound plain keys type; with Ctrl they do not; a listener can prevent it.
    build({});
    // Shift still types, giving the key_char A. Enter gives nothing here because the press has no
    // key_char.
    EXPECT_EQ(key(press("shift-a", "A")).text, "A");
    EXPECT_FALSE(key(press("ctrl-a", "a")).text);
    EXPECT_FALSE(key(press("enter")).text);
    // Preventing the default drops the text, yet the key does not count as handled.
    build({ { 1, B, Then::PreventDefault } });
    auto prevented = key(press("a", "a"));
    EXPECT_FALSE(prevented.text);
    EXPECT_FALSE(prevented.handled);
}

TEST_F(Keys, APropagatedActionFallsToTheNextBinding)
{
    // Both bindings match f5 at the input, and the one with the deeper context, Copy, is tried
    // first. From this build only the keymap is used; the listeners under test go into a tree of
    // their own.
    build({ { 2, B, Then::Propagate }, { 1, B, Then::Propagate } },
        { KeyBinding::make("f5", RunCommand { "copy" }, "FilePane"), KeyBinding::make("f5", Copy {}, "Input") });
    std::vector<std::string> ran;
    // A Run listener at the root, added to the built tree's root node.
    DispatchTree tree;
    tree.push_node();
    tree.set_key_context(*gui::KeyContext::parse("FilePane"));
    tree.on_action<RunCommand>([&](const RunCommand& r, DispatchContext&) { ran.push_back(r.id); });
    auto input = tree.push_node();
    tree.set_key_context(*gui::KeyContext::parse("Input"));
    tree.on_action<Copy>([&](const Copy&, DispatchContext& cx) {
        ran.push_back("copy-declined");
        cx.propagate();
    });
    tree.pop_node();
    tree.pop_node();
    DispatchContext cx;
    auto out = m_keys.key_down(press("f5"), tree, input, m_keymap, gui::Instant {}, cx);
    EXPECT_TRUE(out.handled);
    // Copy's listener declines by propagating, then RunCommand runs and logs its id, which is the
    // second "copy" here. The observed action is the one that was kept, not the first one tried.
    EXPECT_EQ(ran, (std::vector<std::string> { "copy-declined", "copy" }));
    EXPECT_EQ(out.observed[0].action, Action(RunCommand { "copy" }));
}

TEST_F(Keys, InterceptorsAndPendingSequences)
{
    build({ { 2, B, Then::Consume } }, { KeyBinding::make("ctrl-k ctrl-c", Copy {}, "Input"),
                                           KeyBinding::make("ctrl-k", Cancel {}, "Input") });
    // Stays in m_keys for the rest of the test, and returns false for every key but f9, so the
    // presses below pass through it.
    m_keys.add_interceptor([](const KeyDownEvent& e, DispatchContext&) { return e.keystroke.key == "f9"; });
    auto intercepted = key(press("f9"));
    EXPECT_TRUE(intercepted.handled);
    // The input has a key listener, so an empty log means that the interceptor took the key before
    // the listeners.
    EXPECT_EQ(log(), "");

    // Cancel was registered last, equally deep: it outranks the sequence and does not wait.
    auto direct = key(press("ctrl-k", "k"));
    EXPECT_FALSE(direct.pending);
    EXPECT_EQ(direct.observed[0].action, std::nullopt); // no Cancel listener: not handled

    // The same bindings in the other order: the sequence is now last and wins, so ctrl-k is held.
    build({ { 2, B, Then::Consume } }, { KeyBinding::make("ctrl-k", Cancel {}, "Input"),
                                           KeyBinding::make("ctrl-k ctrl-c", Copy {}, "Input") });
    auto first = key(press("ctrl-k", "k"), 0);
    EXPECT_TRUE(first.pending);
    ASSERT_EQ(first.observed.size(), 1u);
    EXPECT_FALSE(first.observed[0].completed);
    // Not even the input's key listener has seen the held keystroke.
    EXPECT_EQ(log(), "");
    // Pressed at 0 ms and held for one second; the second key at 500 ms is in time.
    EXPECT_EQ(m_keys.deadline(), gui::Instant { 1s });
    auto second = key(press("ctrl-c", "c"), 500);
    EXPECT_TRUE(second.handled);
    EXPECT_EQ(second.observed[0].action, Action(Copy {}));

    // Timed out: the held keystroke is dispatched alone.
    key(press("ctrl-k", "k"), 2000);
    DispatchContext cx;
    // The key pressed at 2000 ms has its deadline at 3000 ms, and reaching that moment exactly
    // already counts as expired. Afterwards no deadline may be left.
    auto expired = m_keys.expire(m_tree, m_nodes[2], m_keymap, gui::Instant { 3000ms }, cx);
    ASSERT_EQ(expired.observed.size(), 1u);
    EXPECT_EQ(expired.observed[0].keystroke.key, "k");
    EXPECT_FALSE(m_keys.deadline());
}

} // namespace
