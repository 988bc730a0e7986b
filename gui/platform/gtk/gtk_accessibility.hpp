// The frame's accessibility tree exported through ATK, so that AT-SPI screen readers see our
// elements: one AtkObject per node (role, name, description, value, states, extents), hung
// under the drawing area's accessible. The GTK window rebuilds it after each frame.
#pragma once

#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/accessibility.hpp"

namespace gui::gtk {

AtkRole atk_role(AccessibleRole role);

// The ATK objects of one frame's tree. Assistive technology may keep references to old
// objects; they stay valid (and answer as they were) until it drops them.
class AtkTree {
public:
    AtkTree() = default;
    ~AtkTree();
    AtkTree(const AtkTree&) = delete;
    AtkTree& operator=(const AtkTree&) = delete;

    // A new frame's tree; the objects are made when assistive technology next asks, so
    // that frames cost nothing while none listens. `origin` is the window's place on screen.
    void set_tree(AccessibilityTree tree, float scale_factor, Point<Pixels> origin);
    // The top-level nodes; `parent` is what they name as theirs (the drawing area's
    // accessible, none in tests). The object is not referenced for the caller.
    int size(AtkObject* parent);
    AtkObject* top(int index, AtkObject* parent);

    // What the objects' actions (AtkAction, AtkValue's set value) run, with the node's index
    // in the current frame's tree. An object of an earlier frame acts only while that index
    // still holds a node of its role, name and id, so it never acts on another node.
    using Perform = std::function<bool(std::size_t node, AccessibleAction, std::optional<double> argument)>;
    void set_perform(Perform perform);
    // What AtkEditableText's set_text_contents runs, under the same rule.
    using SetText = std::function<bool(std::size_t node, std::string_view text)>;
    void set_set_text(SetText set_text);
    struct Performer {
        Perform perform;
        const AccessibilityTree* current { nullptr };
        SetText set_text {};
    };

private:
    void build(AtkObject* parent);
    void clear();

    AccessibilityTree m_tree;
    float m_scale { 1 };
    Point<Pixels> m_origin {};
    bool m_stale { false };
    std::vector<AtkObject*> m_top;
    std::shared_ptr<Performer> m_performer { std::make_shared<Performer>(Performer { {}, &m_tree }) };
};

// A drawing area whose accessible lists the nodes of `tree` (which must outlive it) as its
// children.
GtkWidget* accessible_drawing_area_new(AtkTree* tree);

} // namespace gui::gtk
