// Interactive elements inside deferred layers: their dispatch nodes hang where the layer
// stands in the tree, and layers take the pointer in the order they paint. A div's listener of
// modifier changes hears them while the focus is inside it.
#include <gtest/gtest.h>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;
using Ping = UnitAction<"test::Ping">;

// Three deferred layers inside one "Outer" element: a focusable box and two overlapping boxes that
// log presses. The log belongs to the test, and the view only points to it.
struct Layers {
    FocusHandle inner;
    std::vector<std::string>* log;

    AnyElement render(Window&, Context<Layers>&)
    {
        // Makes a 50 px box at the given left edge. "high" covers x from 0 to 50 and "low" from 25
        // to 75, so they overlap between 25 and 50. The handler copies the name because it runs
        // long after this lambda has returned.
        auto layer = [this](std::string name, int priority, float x) {
            auto box
                = interactive(AnyElement(gui::div().id(name).absolute().left(px(x)).top(px(0)).size(px(50))))
                      .block_mouse()
                      .on_mouse([this, name](const PlatformInput& e, bool over, DispatchContext& cx) {
                          // The listener is also told of events elsewhere, so it checks that the
                          // pointer is over the box, and logs in one phase only.
                          if (std::holds_alternative<MouseDownEvent>(e) && over && cx.phase() == DispatchPhase::Bubble)
                              log->push_back("press " + name);
                      });
            return AnyElement(deferred(AnyElement(std::move(box))).priority(priority));
        };
        auto focused = interactive(AnyElement(gui::div().size(px(10)))).track_focus(inner);
        // "high" is added before "low" but has the larger priority, so the order of insertion and
        // the order of painting disagree. The action handler sits on the outer element, so Ping
        // reaches it from the focused box only if the deferred box keeps its place below "Outer".
        auto outer = interactive(AnyElement(gui::div()
                                                .size_full()
                                                .child(AnyElement(deferred(AnyElement(std::move(focused))).priority(5)))
                                                .child(layer("high", 20, 0))
                                                .child(layer("low", 10, 25))))
                         .key_context("Outer")
                         .on_action<Ping>([this](const Ping&, DispatchContext&) { log->push_back("ping"); });
        return AnyElement(std::move(outer));
    }
};

// A box that hears modifier changes around a focusable child, beside another focusable box.
struct ModifierWatch {
    FocusHandle inside;
    FocusHandle beside;
    std::vector<std::string>* log;

    AnyElement render(Window&, Context<ModifierWatch>&)
    {
        auto watched = gui::div()
                           .child(AnyElement(gui::div().size(px(10)).track_focus(inside)))
                           .on_modifiers_changed([this](const ModifiersChangedEvent& e, DispatchContext&) {
                               // Logs the state after the change, so pressing and letting go of
                               // control leave one entry each.
                               log->push_back(e.modifiers.control ? "control" : "none");
                           });
        return AnyElement(gui::div().child(AnyElement(std::move(watched))).child(AnyElement(gui::div().size(px(10)).track_focus(beside))));
    }
};

} // namespace

// Moves the focus from a box inside the listening div to one beside it, and sends the same
// modifier change in both places.
TEST(Interactive, ADivHearsModifierChangesOnlyWhileTheFocusIsInsideIt)
{
    TestAppContext cx;
    std::vector<std::string> log;
    auto window = cx.open_window([&](Window&, App& app) {
        return app.new_entity<ModifierWatch>([&](auto&) { return ModifierWatch { app.focus_handle(), app.focus_handle(), &log }; });
    });
    const ModifierWatch& watch = window.root<ModifierWatch>()->read(cx.app());
    window.update([&](Window& w, App&) { w.input().focus(watch.inside); });
    cx.run_until_parked();
    // Draws a frame after the focus has moved, so that the events that follow are dispatched
    // against the current tree.
    window.draw();
    Modifiers control;
    control.control = true;
    window.simulate_modifiers_changed(control);
    // A plain key between the two modifier changes; it must add nothing to the log.
    window.simulate_keystrokes("a");
    window.simulate_modifiers_changed({});
    EXPECT_EQ(log, (std::vector<std::string> { "control", "none" })) << "keys themselves are not modifier changes";

    window.update([&](Window& w, App&) { w.input().focus(watch.beside); });
    cx.run_until_parked();
    window.draw();
    window.simulate_modifiers_changed(control);
    EXPECT_EQ(log.size(), 2u) << "outside the box it hears nothing";
}

// Covers both halves of deferral: an action from the focused layer still bubbles through its
// logical parent, and a press goes to the layer painted on top.
TEST(Interactive, DeferredLayersKeepTheirPlaceInTheDispatchTree)
{
    TestAppContext cx;
    std::vector<std::string> log;
    auto window = cx.open_window([&](Window&, App& app) {
        return app.new_entity<Layers>([&](auto&) { return Layers { app.focus_handle(), &log }; });
    });
    // Copies the handle out of the view, so the focus call inside update does not read the entity
    // again.
    auto inner = window.root<Layers>()->read(cx.app()).inner;
    window.update([&](Window& w, App&) {
        w.input().focus(inner);
        w.dispatch_action(Ping {});
        auto contexts = w.input().context_stack();
        ASSERT_FALSE(contexts.empty());
        // "Outer" is the one key context this view sets, so finding it proves that the focused box
        // hangs below that element.
        EXPECT_TRUE(contexts.front().contains("Outer"));
    });
    // Pending work is finished before the log is read.
    cx.run_until_parked();
    EXPECT_EQ(log, (std::vector<std::string> { "ping" }));

    // Where both layers lie, the one painted later (higher priority) takes the press, although
    // it was deferred first.
    window.simulate_click({ px(30), px(10) });
    // The point (30, 10) is inside both boxes: 30 lies within 0 to 50 and within 25 to 75.
    EXPECT_EQ(log.back(), "press high");
}
