// The accessibility tree as ATK objects: roles, names, states, values, extents in device
// pixels and the parent links, without a display; and a real GTK window whose drawing area
// lists the frame's nodes (skipped without a display).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/gtk/gtk_accessibility.hpp"
#include "gui/platform/gtk/gtk_platform.hpp"

namespace {

using namespace gui;
using namespace std::chrono_literals;

Bounds<Pixels> rect(float x, float y, float w, float h) { return { { px(x), px(y) }, { px(w), px(h) } }; }

// A dialog "Settings" at (10,20) holding a focused button, a slider, a mixed checkbox, an
// expanded selected tree item and a multi-line input.
AccessibilityTree settings_dialog()
{
    // A pushed node becomes a child of the current one, and current() means that node until its
    // pop, so its fields must be set in between. The dialog is popped last, which makes the other
    // five its children in the order pushed: button 0, slider 1, checkbox 2, tree item 3, input 4.
    AccessibilityTree t;
    t.push_node(AccessibleRole::Dialog, rect(10, 20, 300, 200));
    t.current().name = "Settings";
    t.current().description = "Editor settings";
    t.push_node(AccessibleRole::Button, rect(20, 30, 60, 20));
    t.current().name = "Copy";
    t.current().focused = true;
    t.pop_node();
    t.push_node(AccessibleRole::Slider, rect(20, 60, 100, 10));
    t.current().name = "Font size";
    t.current().numeric_value = 14;
    t.current().value = "14 px";
    t.current().min_value = 10;
    t.current().max_value = 24;
    t.current().step = 1;
    t.current().orientation = Axis::Horizontal;
    t.pop_node();
    t.push_node(AccessibleRole::Checkbox, rect(20, 80, 10, 10));
    t.current().toggled = Toggled::Mixed;
    t.pop_node();
    t.push_node(AccessibleRole::TreeItem, rect(20, 100, 100, 20));
    t.current().expanded = true;
    t.current().selected = true;
    t.current().position_in_set = 3;
    t.current().set_size = 7;
    t.pop_node();
    t.push_node(AccessibleRole::MultilineTextInput, rect(20, 130, 200, 60));
    t.pop_node();
    t.pop_node();
    return t;
}

std::vector<AtkStateType> states_of(AtkObject* object)
{
    std::vector<AtkStateType> out;
    // ATK returns a new reference to the set, which is why it is released below once every defined
    // state has been asked for.
    AtkStateSet* set = atk_object_ref_state_set(object);
    for (int s = ATK_STATE_INVALID; s < ATK_STATE_LAST_DEFINED; ++s)
        if (atk_state_set_contains_state(set, AtkStateType(s)))
            out.push_back(AtkStateType(s));
    g_object_unref(set);
    return out;
}

bool has(const std::vector<AtkStateType>& states, AtkStateType s)
{
    return std::find(states.begin(), states.end(), s) != states.end();
}

TEST(GtkAccessibility, NodesBecomeAtkObjectsWithRolesNamesStatesAndValues)
{
    gtk::AtkTree tree;
    // The scale of 2 and the window origin (100,50) matter only to the extents checked further
    // down.
    tree.set_tree(settings_dialog(), 2, { px(100), px(50) });
    ASSERT_EQ(tree.size(nullptr), 1);
    // The object from top is not released here, while each child from
    // atk_object_ref_accessible_child carries a reference of its own that must be dropped.
    AtkObject* dialog = tree.top(0, nullptr);
    EXPECT_EQ(atk_object_get_role(dialog), ATK_ROLE_DIALOG);
    EXPECT_STREQ(atk_object_get_name(dialog), "Settings");
    EXPECT_STREQ(atk_object_get_description(dialog), "Editor settings");
    ASSERT_EQ(atk_object_get_n_accessible_children(dialog), 5);

    // Only the states listed are checked; an object may have others without failing the test.
    struct Case {
        int index;
        AtkRole role;
        std::vector<AtkStateType> present;
        std::vector<AtkStateType> absent;
    };
    // A mixed checkbox is indeterminate and not checked at the same time, and a multi-line input
    // has the same role as any entry, with only its states to tell it apart.
    const Case cases[] = {
        { 0, ATK_ROLE_PUSH_BUTTON, { ATK_STATE_FOCUSED, ATK_STATE_FOCUSABLE, ATK_STATE_ENABLED, ATK_STATE_SHOWING },
            { ATK_STATE_CHECKABLE } },
        { 1, ATK_ROLE_SLIDER, { ATK_STATE_HORIZONTAL }, { ATK_STATE_FOCUSED, ATK_STATE_VERTICAL } },
        { 2, ATK_ROLE_CHECK_BOX, { ATK_STATE_CHECKABLE, ATK_STATE_INDETERMINATE }, { ATK_STATE_CHECKED } },
        { 3, ATK_ROLE_TREE_ITEM, { ATK_STATE_EXPANDABLE, ATK_STATE_EXPANDED, ATK_STATE_SELECTABLE, ATK_STATE_SELECTED },
            {} },
        { 4, ATK_ROLE_ENTRY, { ATK_STATE_EDITABLE, ATK_STATE_MULTI_LINE, ATK_STATE_FOCUSABLE },
            { ATK_STATE_SINGLE_LINE } },
    };
    for (const auto& c : cases) {
        AtkObject* child = atk_object_ref_accessible_child(dialog, c.index);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(atk_object_get_role(child), c.role) << c.index;
        // The way up must agree with the way down: the child names the dialog as its parent and
        // gives the same index it was fetched by.
        EXPECT_EQ(atk_object_get_parent(child), dialog);
        EXPECT_EQ(atk_object_get_index_in_parent(child), c.index);
        auto states = states_of(child);
        for (auto s : c.present)
            EXPECT_TRUE(has(states, s)) << c.index << " lacks " << atk_state_type_get_name(s);
        for (auto s : c.absent)
            EXPECT_FALSE(has(states, s)) << c.index << " has " << atk_state_type_get_name(s);
        g_object_unref(child);
    }

    // A row's place in its list, as the attributes screen readers read it from.
    auto attributes = [&](int index) {
        AtkObject* child = atk_object_ref_accessible_child(dialog, index);
        std::map<std::string, std::string> out;
        AtkAttributeSet* set = atk_object_get_attributes(child);
        // The pairs are copied into a map before the set is freed, so the comparison depends
        // neither on ATK's memory nor on the order of the list.
        for (GSList* l = set; l; l = l->next) {
            auto* a = static_cast<AtkAttribute*>(l->data);
            out[a->name] = a->value;
        }
        atk_attribute_set_free(set);
        g_object_unref(child);
        return out;
    };
    // The tree item was given position 3 in a set of 7. The button was given neither, so it must
    // have no attributes at all, not ones that say zero.
    EXPECT_EQ(attributes(3), (std::map<std::string, std::string> { { "posinset", "3" }, { "setsize", "7" } }));
    EXPECT_TRUE(attributes(0).empty());

    // This reference is held until the end of the test, past the set_tree that replaces the
    // dialog, so that the old object can still be questioned there.
    AtkObject* slider = atk_object_ref_accessible_child(dialog, 1);
    gdouble value = 0;
    gchar* text = nullptr;
    // The value comes back both as a number and as the text set on the node. The string and the
    // range fetched next belong to the caller, who has to free them.
    atk_value_get_value_and_text(ATK_VALUE(slider), &value, &text);
    EXPECT_EQ(value, 14);
    EXPECT_STREQ(text, "14 px");
    g_free(text);
    AtkRange* range = atk_value_get_range(ATK_VALUE(slider));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(atk_range_get_lower_limit(range), 10);
    EXPECT_EQ(atk_range_get_upper_limit(range), 24);
    atk_range_free(range);
    EXPECT_EQ(atk_value_get_increment(ATK_VALUE(slider)), 1);

    // Extents in device pixels (scale 2): in the window, on screen, and within the dialog.
    struct Extent {
        AtkCoordType coords;
        gint x, y;
    };
    // The slider is at (20,60) and 100 by 10. In the window that is (20*2, 60*2) = (40,120); on
    // screen, with the origin (100,50) added before scaling, (120*2, 110*2) = (240,220); within
    // the dialog at (10,20) it is (10*2, 40*2) = (20,80). The size is 200 by 20 in all three.
    for (auto [coords, x, y] : { Extent { ATK_XY_WINDOW, 40, 120 }, Extent { ATK_XY_SCREEN, 240, 220 },
             Extent { ATK_XY_PARENT, 20, 80 } }) {
        gint ex = 0, ey = 0, ew = 0, eh = 0;
        atk_component_get_extents(ATK_COMPONENT(slider), &ex, &ey, &ew, &eh, coords);
        EXPECT_EQ(ex, x) << coords;
        EXPECT_EQ(ey, y) << coords;
        EXPECT_EQ(ew, 200);
        EXPECT_EQ(eh, 20);
    }

    // A later frame replaces the objects; one assistive technology still holds answers as it was.
    AccessibilityTree next;
    // This tree has two nodes side by side at the top and no dialog, so neither the old indices
    // nor the old parent fit it.
    next.push_node(AccessibleRole::Button, rect(0, 0, 10, 10));
    next.current().name = "Paste";
    next.pop_node();
    next.push_node(AccessibleRole::Label, rect(0, 10, 10, 10));
    next.pop_node();
    tree.set_tree(std::move(next), 1, {});
    ASSERT_EQ(tree.size(nullptr), 2);
    EXPECT_STREQ(atk_object_get_name(tree.top(0, nullptr)), "Paste");
    EXPECT_EQ(atk_object_get_role(tree.top(1, nullptr)), ATK_ROLE_LABEL);
    // No node of the new tree is a slider, so the right role can only come from what the old
    // object itself still keeps.
    EXPECT_EQ(atk_object_get_role(slider), ATK_ROLE_SLIDER);
    EXPECT_EQ(atk_object_get_parent(slider), nullptr) << "its dialog is gone";
    g_object_unref(slider);
}

// Assistive technology acts through the objects: AtkValue's set value and the listed
// AtkAction entries reach the node's index in the current frame, and an object whose index
// now holds another node acts no more.
TEST(GtkAccessibility, ActionsReachTheNodeOfTheCurrentFrame)
{
    struct Call {
        std::size_t node;
        AccessibleAction action;
        std::optional<double> argument;
    };
    std::vector<Call> calls;
    gtk::AtkTree tree;
    // Records what reaches the callback and reports success, so a refused action shows up as a
    // call that was never recorded.
    tree.set_perform([&](std::size_t node, AccessibleAction action, std::optional<double> argument) {
        calls.push_back({ node, action, argument });
        return true;
    });
    auto frame = [](std::string name) {
        AccessibilityTree t = settings_dialog();
        AccessibilityTree out;
        // The dialog's nodes side by side; its slider with the slider's actions, under another name when asked.
        for (std::size_t i = 0; i < t.size(); ++i) {
            auto n = t.node(i);
            out.push_node(n.role, n.bounds);
            out.current() = n;
            // Assigning the whole node also brought over its links within the nested tree. In this
            // flat tree the nodes are all at the top, so both kinds of link are cleared.
            out.current().parent.reset();
            out.current().children.clear();
            if (n.role == AccessibleRole::Slider) {
                out.current().name = name;
                out.current().actions = { AccessibleAction::Increment, AccessibleAction::Decrement,
                    AccessibleAction::SetValue };
            }
            out.pop_node();
        }
        return out;
    };
    tree.set_tree(frame("Font size"), 1, {});
    // The dialog and its five children now stand side by side: dialog 0, button 1, slider 2.
    ASSERT_EQ(tree.size(nullptr), 6);
    // The extra reference keeps the slider object alive across the set_tree calls below. The
    // button is used only before the next one and needs none.
    AtkObject* slider = ATK_OBJECT(g_object_ref(tree.top(2, nullptr)));
    AtkObject* button = tree.top(1, nullptr);
    ASSERT_EQ(atk_object_get_role(slider), ATK_ROLE_SLIDER);

    // The node has three actions but lists two: SetValue is reached through AtkValue instead of as
    // an AtkAction. Index 1 is therefore decrement.
    ASSERT_EQ(atk_action_get_n_actions(ATK_ACTION(slider)), 2);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(slider), 0), "increment");
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(slider), 1), "decrement");
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(slider), 1));
    atk_value_set_value(ATK_VALUE(slider), 18);
    // The button has no actions, so index 0 is already out of range. It must be refused before the
    // callback is reached, which leaves the slider's two calls as the only ones.
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(button)), 0);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(button), 0));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].node, 2u);
    EXPECT_EQ(calls[0].action, AccessibleAction::Decrement);
    EXPECT_EQ(calls[1].action, AccessibleAction::SetValue);
    EXPECT_EQ(calls[1].argument, 18);

    // The next frame has the same slider at the same place: the old object still acts.
    tree.set_tree(frame("Font size"), 1, {});
    // The new frame has a node of the same role and name at index 2, so the object made for the
    // earlier frame is still accepted and the count goes from 2 to 3.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(slider), 0));
    EXPECT_EQ(calls.size(), 3u);
    // Another node at that index: the old object refuses.
    tree.set_tree(frame("Zoom"), 1, {});
    // Role, bounds and index are as before, so the name alone makes this another node. Setting a
    // value returns nothing through ATK, so the count staying at 3 is the only sign that it was
    // refused.
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(slider), 0));
    atk_value_set_value(ATK_VALUE(slider), 12);
    EXPECT_EQ(calls.size(), 3u);
    g_object_unref(slider);
}

// Focus goes through the same callback as the other actions. Text has a callback of its own, since
// an action's argument can only be a number.
TEST(GtkAccessibility, GrabFocusAndSetTextContentsReachATextNodeOfTheCurrentFrame)
{
    gtk::AtkTree tree;
    std::vector<std::pair<std::size_t, AccessibleAction>> acted;
    std::vector<std::pair<std::size_t, std::string>> texts;
    tree.set_perform([&](std::size_t node, AccessibleAction action, std::optional<double>) {
        acted.push_back({ node, action });
        return true;
    });
    tree.set_set_text([&](std::size_t node, std::string_view text) {
        texts.push_back({ node, std::string(text) });
        return true;
    });
    // The role is the same with and without editable; only the SetValue action tells whether the
    // node takes text.
    auto frame = [](std::string name, bool editable) {
        AccessibilityTree t;
        t.push_node(AccessibleRole::TextInput, rect(0, 0, 100, 20));
        t.current().name = name;
        t.current().actions = { AccessibleAction::Focus };
        if (editable)
            t.current().actions.push_back(AccessibleAction::SetValue);
        t.pop_node();
        return t;
    };
    tree.set_tree(frame("Name", true), 1, {});
    AtkObject* input = ATK_OBJECT(g_object_ref(tree.top(0, nullptr)));
    EXPECT_TRUE(atk_component_grab_focus(ATK_COMPONENT(input)));
    // ATK's call returns nothing, so the recorded texts are what shows whether it got through.
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(input), "Ada");
    ASSERT_EQ(acted.size(), 1u);
    EXPECT_EQ(acted[0], std::pair(std::size_t(0), AccessibleAction::Focus));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::pair(std::size_t(0), std::string("Ada")));

    // A read-only frame of the same node takes no text; another node at the index, nothing.
    tree.set_tree(frame("Name", false), 1, {});
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(input), "Bob");
    EXPECT_EQ(texts.size(), 1u);
    // This node offers both Focus and SetValue, so the refusals below come from the changed name
    // and not from a missing action.
    tree.set_tree(frame("Other", true), 1, {});
    EXPECT_FALSE(atk_component_grab_focus(ATK_COMPONENT(input)));
    atk_editable_text_set_text_contents(ATK_EDITABLE_TEXT(input), "Bob");
    EXPECT_EQ(acted.size(), 1u);
    EXPECT_EQ(texts.size(), 1u);
    g_object_unref(input);
}

// Only the inner div has a role and a label. One child is expected in the drawing area, so the
// plain outer div must not appear as a node.
struct Toolbar {
    AnyElement render(Window&, Context<Toolbar>&)
    {
        return AnyElement(div().size_full().child(
            AnyElement(div().id("copy").size(px(40)).role(AccessibleRole::Button).aria_label("Copy"))));
    }
};

TEST(GtkAccessibility, TheDrawingAreaListsTheFramesNodes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    // Keeps GTK from loading its accessibility bridge, so no accessibility bus is needed. It is
    // set before the platform is created, and the last argument leaves a value already in the
    // environment alone.
    setenv("NO_AT_BRIDGE", "1", 0);
    auto platform = GtkPlatform::create();
    if (!platform)
        GTEST_SKIP() << platform.error().message();
    App app(std::move(*platform));
    app.set_quit_on_last_window_closed(true);
    // The value -1 tells a lookup that never ran from one that found no children. These variables
    // live outside run because the task writes to them while the loop is running.
    int children = -1;
    std::string role, name;
    app.run([&](App& app) {
        WindowOptions options;
        // Away from the corner where the surface test takes its screenshot on the same display.
        options.bounds = Bounds<Pixels> { { px(300), px(300) }, { px(200), px(100) } };
        auto window = app.open_window(options, [](Window&, App& app) {
            return app.new_entity<Toolbar>([](auto&) { return Toolbar {}; });
        });
        // With no window the task below would never be spawned, and nothing would end the loop.
        // Quitting here leaves children at -1, so the checks at the end fail.
        if (!window)
            return app.quit();
        app.spawn([handle = *window, &children, &role, &name](AsyncApp& cx) -> Task<void> {
            // Gives the main loop time to show the window and draw a frame, since the nodes come
            // from a drawn frame.
            co_await timer(300ms);
            GList* toplevels = gtk_window_list_toplevels();
            for (GList* l = toplevels; l; l = l->next) {
                GtkWidget* area = gtk_bin_get_child(GTK_BIN(l->data));
                // The list holds every toplevel of the process, so those whose child is not a
                // drawing area are passed over.
                if (!area || !GTK_IS_DRAWING_AREA(area))
                    continue;
                AtkObject* accessible = gtk_widget_get_accessible(area);
                children = atk_object_get_n_accessible_children(accessible);
                if (children > 0) {
                    AtkObject* button = atk_object_ref_accessible_child(accessible, 0);
                    // ATK gives the untranslated role name here, so the comparison with "push
                    // button" does not depend on the locale.
                    role = atk_role_get_name(atk_object_get_role(button));
                    // The name may be null, and a std::string must not be assigned from a null
                    // pointer.
                    name = atk_object_get_name(button) ? atk_object_get_name(button) : "";
                    EXPECT_EQ(atk_object_get_parent(button), accessible);
                    g_object_unref(button);
                }
            }
            // The caller owns the list but not the windows in it, so only the list is freed.
            g_list_free(toplevels);
            (void)cx.update_window(handle, [](Window& w, App&) { w.remove_window(); });
            // Closing the last window already makes the app quit; the quit after this wait ends
            // the loop if it is still running by then.
            co_await timer(1s);
            (void)cx.update([](App& app) { app.quit(); });
        }).detach();
    });
    EXPECT_EQ(children, 1);
    EXPECT_EQ(role, "push button");
    EXPECT_EQ(name, "Copy");
}

} // namespace
