/*
 * Exposes the frames' accessibility trees to assistive technology as ATK objects.
 * AtkTree::set_tree only stores a new frame's tree; the objects are built when the accessible of
 * the drawing area is next asked for its children. Each object holds a copy of its node, so
 * queries about state, extents, value and actions are answered from the frame it was built for.
 * Requests to act go the other way: they are checked against the current frame's tree through the
 * shared Performer and then passed to its callbacks.
 */
#include "gui/platform/gtk/gtk_accessibility.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// What one ATK object knows of its node; the object owns it.
struct NodeData {
    // A copy, so an object that assistive technology still holds after a rebuild keeps answering
    // from its own frame.
    gui::AccessibilityNode node;
    float scale { 1 };
    // Added to the node's bounds for screen coordinates, before scaling.
    gui::Point<gui::Pixels> origin {};
    // Stays zero for a top-level node, whose parent-relative position therefore equals its own
    // bounds.
    gui::Bounds<gui::Pixels> parent_bounds {};
    // Weak: nulled when the parent goes; the parent holds the children.
    AtkObject* parent { nullptr };
    // The place among siblings, unlike tree_index, which counts through the whole tree.
    int index { 0 };
    std::vector<AtkObject*> children;
    // Where actions go: the node's index in its frame's tree.
    std::size_t tree_index { 0 };
    // Weak, so an object that outlives its tree does not keep the callbacks alive; once the
    // performer is gone, actions are refused.
    std::weak_ptr<gui::gtk::AtkTree::Performer> performer;
};

} // namespace

extern "C" {

// GObject allocates instances as raw zeroed memory and runs no C++ constructors, so the C++
// members live in a separate heap object made in the instance init and deleted in finalize. The
// parent instance must stay the first member, since GObject casts between the two.
struct OstrelAtkNode {
    AtkObject parent_instance;
    NodeData* data;
};
struct OstrelAtkNodeClass {
    AtkObjectClass parent_class;
};

// The accessible of the drawing area: it joins the widget's own accessible to the top-level nodes
// and holds no data itself.
struct OstrelAreaAccessible {
    GtkWidgetAccessible parent_instance;
};
struct OstrelAreaAccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

// A drawing area with a class of its own, because the accessible type is set per widget class;
// setting it on GtkDrawingArea would change every drawing area in the process.
struct OstrelArea {
    GtkDrawingArea parent_instance;
};
struct OstrelAreaClass {
    GtkDrawingAreaClass parent_class;
};
}

// Declared ahead because the type definition below refers to these functions by name.
static void ostrel_atk_node_component_init(AtkComponentIface* iface);
static void ostrel_atk_node_value_init(AtkValueIface* iface);
static void ostrel_atk_node_action_init(AtkActionIface* iface);
static void ostrel_atk_node_editable_init(AtkEditableTextIface* iface);

// Each node implements all four interfaces whatever its role. What a node lacks shows in the
// answers instead: no range, no listed actions, or a refused request. The macro also defines
// ostrel_atk_node_parent_class, which finalize needs to chain up.
G_DEFINE_TYPE_WITH_CODE(OstrelAtkNode, ostrel_atk_node, ATK_TYPE_OBJECT,
    G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ostrel_atk_node_component_init)
        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, ostrel_atk_node_value_init)
            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ostrel_atk_node_action_init)
                G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, ostrel_atk_node_editable_init))
G_DEFINE_TYPE(OstrelAreaAccessible, ostrel_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)
G_DEFINE_TYPE(OstrelArea, ostrel_area, GTK_TYPE_DRAWING_AREA)

namespace {

using gui::AccessibleRole;

// The key under which accessible_drawing_area_new stores the AtkTree on the widget and the area's
// accessible finds it again.
constexpr const char* tree_key = "ostrel-atk-tree";

// Also takes interface pointers such as AtkValue*, since a GObject interface pointer is the
// instance pointer itself. Valid from the instance init until finalize.
NodeData& data_of(gpointer object) { return *reinterpret_cast<OstrelAtkNode*>(object)->data; }

// Decides the focusable and editable states. NumberInput counts as text here although its ATK role
// is a spin button, so it is reported as editable and single-line too.
bool is_text_input(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::TextInput:
    case AccessibleRole::MultilineTextInput:
    case AccessibleRole::PasswordInput:
    case AccessibleRole::SearchInput:
    case AccessibleRole::EmailInput:
    case AccessibleRole::NumberInput:
    case AccessibleRole::UrlInput:
    case AccessibleRole::PhoneInput:
        return true;
    default:
        return false;
    }
}

gint node_n_children(AtkObject* object) { return gint(data_of(object).children.size()); }

// The caller owns the returned reference, as ATK's ref_child requires; the object keeps its own in
// `children`.
AtkObject* node_ref_child(AtkObject* object, gint index)
{
    auto& children = data_of(object).children;
    if (index < 0 || std::size_t(index) >= children.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(children[std::size_t(index)]));
}

// A row's place in its list travels as the "posinset" and "setsize" object attributes.
AtkAttributeSet* node_get_attributes(AtkObject* object)
{
    const gui::AccessibilityNode& n = data_of(object).node;
    // A null list is the valid empty set, returned when the node has neither value. The caller
    // frees the set, which is why the entries and their strings come from GLib's allocator.
    // Position 3 of 10 becomes the strings "3" and "10".
    AtkAttributeSet* set = nullptr;
    auto add = [&](const char* name, std::size_t value) {
        auto* attribute = g_new(AtkAttribute, 1);
        attribute->name = g_strdup(name);
        attribute->value = g_strdup_printf("%zu", value);
        set = g_slist_append(set, attribute);
    };
    if (n.position_in_set)
        add("posinset", *n.position_in_set);
    if (n.set_size)
        add("setsize", *n.set_size);
    return set;
}

// Borrowed, with no reference added, unlike ref_child; null once the parent is gone.
AtkObject* node_get_parent(AtkObject* object) { return data_of(object).parent; }

gint node_index_in_parent(AtkObject* object) { return data_of(object).index; }

// Builds a new set on each call, which the caller then owns. Optional fields distinguish "does not
// apply" from "off": a collapsed node has `expanded` set to false and gets EXPANDABLE alone, while
// a node without the field gets neither state. Likewise, a toggle that is off is only CHECKABLE.
AtkStateSet* node_ref_state_set(AtkObject* object)
{
    const gui::AccessibilityNode& n = data_of(object).node;
    AtkStateSet* set = atk_state_set_new();
    for (AtkStateType s : { ATK_STATE_VISIBLE, ATK_STATE_SHOWING })
        atk_state_set_add_state(set, s);
    if (!n.disabled) {
        atk_state_set_add_state(set, ATK_STATE_ENABLED);
        atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
    }
    // A node that holds the focus or takes text counts as focusable even if it does not list the
    // Focus action.
    bool focusable = n.focused || is_text_input(n.role);
    for (auto a : n.actions)
        focusable = focusable || a == gui::AccessibleAction::Focus;
    if (focusable)
        atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
    if (n.focused)
        atk_state_set_add_state(set, ATK_STATE_FOCUSED);
    if (n.role == AccessibleRole::ListItem || n.role == AccessibleRole::TreeItem || n.role == AccessibleRole::Tab)
        atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (n.selected)
        atk_state_set_add_state(set, ATK_STATE_SELECTED);
    if (n.expanded) {
        atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
        if (*n.expanded)
            atk_state_set_add_state(set, ATK_STATE_EXPANDED);
    }
    if (n.toggled) {
        atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
        if (*n.toggled == gui::Toggled::On)
            atk_state_set_add_state(set, ATK_STATE_CHECKED);
        else if (*n.toggled == gui::Toggled::Mixed)
            atk_state_set_add_state(set, ATK_STATE_INDETERMINATE);
    }
    if (is_text_input(n.role)) {
        atk_state_set_add_state(set, ATK_STATE_EDITABLE);
        atk_state_set_add_state(
            set, n.role == AccessibleRole::MultilineTextInput ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
    }
    if (n.orientation)
        atk_state_set_add_state(
            set, *n.orientation == gui::Axis::Horizontal ? ATK_STATE_HORIZONTAL : ATK_STATE_VERTICAL);
    return set;
}

// Picks the origin in logical pixels first and scales last, so the offsets must be unscaled too.
// With x 20, window origin 100, parent at 15 and scale 2, the screen x is (20 + 100) * 2 = 240,
// the parent-relative x is (20 - 15) * 2 = 10 and the window x is 40. Width and height do not
// depend on the coordinate type.
void node_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords)
{
    const NodeData& d = data_of(component);
    gui::Bounds<gui::Pixels> b = d.node.bounds;
    if (coords == ATK_XY_SCREEN)
        b.origin = b.origin + d.origin;
    else if (coords == ATK_XY_PARENT)
        b.origin = b.origin - d.parent_bounds.origin;
    // Assistive technology works in device pixels.
    auto device = [&](gui::Pixels v) { return gint(v.value * d.scale + 0.5f); };
    *x = device(b.origin.x);
    *y = device(b.origin.y);
    *width = device(b.size.width);
    *height = device(b.size.height);
}

// Either output may be null when the caller does not want it. A node without a number reports 0,
// and the text is a copy for the caller to free.
void node_get_value_and_text(AtkValue* value, gdouble* current, gchar** text)
{
    const gui::AccessibilityNode& n = data_of(value).node;
    if (current)
        *current = n.numeric_value.value_or(0);
    if (text)
        *text = n.value ? g_strdup(n.value->c_str()) : nullptr;
}

// Null unless both limits are known; a node with only a minimum reports no range. The caller frees
// the result.
AtkRange* node_get_range(AtkValue* value)
{
    const gui::AccessibilityNode& n = data_of(value).node;
    if (!n.min_value || !n.max_value)
        return nullptr;
    return atk_range_new(*n.min_value, *n.max_value, nullptr);
}

gdouble node_get_increment(AtkValue* value) { return data_of(value).node.step.value_or(0); }

// The performer while the object's node is still the one at its index in the current
// frame and lists `action`.
std::shared_ptr<gui::gtk::AtkTree::Performer> current_performer(const NodeData& d, gui::AccessibleAction action)
{
    // Holding the shared pointer keeps the performer alive while the caller uses it.
    auto performer = d.performer.lock();
    // The current tree may be shorter than the one this object was built from, so the index is
    // checked before the node is read.
    if (!performer || d.tree_index >= performer->current->size())
        return nullptr;
    // An index alone does not identify a node across frames. If index 7 was a button named "Save"
    // and is now one named "Delete", the request is refused rather than sent to the wrong node.
    // Changes of bounds, value or state do not matter here.
    const gui::AccessibilityNode& now = performer->current->node(d.tree_index);
    if (now.role != d.node.role || now.name != d.node.name || now.author_id != d.node.author_id)
        return nullptr;
    // The action must still be offered now, not just when the object was built.
    if (std::find(now.actions.begin(), now.actions.end(), action) == now.actions.end())
        return nullptr;
    return performer;
}

// The common path for focus, numeric values and listed actions. False means that the node has
// changed or gone, that no callback is set, or that the callback itself returned false.
bool perform(const NodeData& d, gui::AccessibleAction action, std::optional<double> argument = std::nullopt)
{
    auto performer = current_performer(d, action);
    if (!performer || !performer->perform)
        return false;
    // A copy: acting renders a frame, which may replace the performer's callback.
    auto run = performer->perform;
    return run(d.tree_index, action, argument);
}

gboolean node_grab_focus(AtkComponent* component) { return perform(data_of(component), gui::AccessibleAction::Focus); }

// A text node's set-value: its whole text replaced.
void node_set_text_contents(AtkEditableText* text, const gchar* contents)
{
    const NodeData& d = data_of(text);
    auto performer = current_performer(d, gui::AccessibleAction::SetValue);
    if (!performer || !performer->set_text)
        return;
    // Copied for the same reason as in perform: the call may lead to the callback being replaced
    // while it runs.
    auto run = performer->set_text;
    // Null contents arrive as an empty text, which replaces the old one like any other.
    run(d.tree_index, contents ? std::string_view(contents) : std::string_view());
}

void node_set_value(AtkValue* value, const gdouble new_value)
{
    // The result is dropped because this ATK call has no way to report failure.
    perform(data_of(value), gui::AccessibleAction::SetValue, new_value);
}

// The node's actions that AtkAction lists (focus and set value have interfaces of their own).
std::vector<gui::AccessibleAction> listed_actions(const gui::AccessibilityNode& n)
{
    // Keeps the node's order, and the positions in this list are the action numbers ATK uses. For
    // {Focus, Click, Increment}, Click is 0 and Increment is 1. The count, the names and do_action
    // must all go through this function, or the numbers would stop matching.
    std::vector<gui::AccessibleAction> out;
    for (auto a : n.actions)
        if (a == gui::AccessibleAction::Click || a == gui::AccessibleAction::Increment
            || a == gui::AccessibleAction::Decrement)
            out.push_back(a);
    return out;
}

// Returns string literals, so callers get a name they must not free. The null default is not
// reached for listed actions.
const gchar* action_name(gui::AccessibleAction a)
{
    switch (a) {
    case gui::AccessibleAction::Click: return "click";
    case gui::AccessibleAction::Increment: return "increment";
    case gui::AccessibleAction::Decrement: return "decrement";
    default: return nullptr;
    }
}

gint node_get_n_actions(AtkAction* action) { return gint(listed_actions(data_of(action).node).size()); }

const gchar* node_get_action_name(AtkAction* action, gint i)
{
    auto actions = listed_actions(data_of(action).node);
    return i >= 0 && std::size_t(i) < actions.size() ? action_name(actions[std::size_t(i)]) : nullptr;
}

// Resolves the number against this object's own copy of the node, the list the caller saw, and
// leaves it to perform to check that the current frame still offers that action.
gboolean node_do_action(AtkAction* action, gint i)
{
    const NodeData& d = data_of(action);
    auto actions = listed_actions(d.node);
    if (i < 0 || std::size_t(i) >= actions.size())
        return FALSE;
    return perform(d, actions[std::size_t(i)]);
}

// Runs when the last reference goes, which may be long after the tree dropped its own. Children
// that nobody else holds are finalized in turn; others live on with a null parent, as weak
// pointers are cleared before finalize.
void node_finalize(GObject* object)
{
    NodeData& d = data_of(object);
    for (AtkObject* child : d.children)
        g_object_unref(child);
    // GObject would otherwise write null through &d.parent when the parent dies, into memory freed
    // below.
    if (d.parent)
        g_object_remove_weak_pointer(G_OBJECT(d.parent), reinterpret_cast<gpointer*>(&d.parent));
    // Takes back what the instance init released. It is deleted on leaving the function, after the
    // parent class has finalized, so `d` stays valid until then.
    std::unique_ptr<NodeData> owned(reinterpret_cast<OstrelAtkNode*>(object)->data);
    G_OBJECT_CLASS(ostrel_atk_node_parent_class)->finalize(object);
}

// Builds the object for one node and, recursively, for its whole subtree. The caller owns the
// returned reference: build keeps it in m_top, and the recursion keeps it in the parent's
// `children`. For a top-level node, `parent` is the accessible of the drawing area.
AtkObject* make_node(const gui::AccessibilityTree& tree, std::size_t index, float scale, gui::Point<gui::Pixels> origin,
    AtkObject* parent, int index_in_parent, const std::shared_ptr<gui::gtk::AtkTree::Performer>& performer)
{
    auto* object = ATK_OBJECT(g_object_new(ostrel_atk_node_get_type(), nullptr));
    NodeData& d = data_of(object);
    d.node = tree.node(index);
    d.tree_index = index;
    d.performer = performer;
    d.scale = scale;
    d.origin = origin;
    d.index = index_in_parent;
    if (parent) {
        d.parent = parent;
        // GObject keeps the address of d.parent, which is stable because NodeData is on the heap
        // and does not move.
        g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&d.parent));
        // A top-level node has an ATK parent but no parent node, and so no bounds to be relative
        // to.
        if (d.node.parent)
            d.parent_bounds = tree.node(*d.node.parent).bounds;
    }
    atk_object_set_role(object, gui::gtk::atk_role(d.node.role));
    if (d.node.name)
        atk_object_set_name(object, d.node.name->c_str());
    if (d.node.description)
        atk_object_set_description(object, d.node.description->c_str());
    int i = 0;
    for (std::size_t child : d.node.children)
        d.children.push_back(make_node(tree, child, scale, origin, object, i++, performer));
    return object;
}

// The widget is null once it has been destroyed, and the area then reports no children. Asking for
// the count may itself build the objects, through AtkTree::size.
gint area_n_children(AtkObject* object)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    auto* tree = widget ? static_cast<gui::gtk::AtkTree*>(g_object_get_data(G_OBJECT(widget), tree_key)) : nullptr;
    return tree ? tree->size(object) : 0;
}

AtkObject* area_ref_child(AtkObject* object, gint index)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    auto* tree = widget ? static_cast<gui::gtk::AtkTree*>(g_object_get_data(G_OBJECT(widget), tree_key)) : nullptr;
    AtkObject* child = tree ? tree->top(index, object) : nullptr;
    // AtkTree::top lends its object, so a reference is added here for the caller.
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

} // namespace

// Runs inside g_object_new, so make_node can fill in the data as soon as it has the object.
static void ostrel_atk_node_init(OstrelAtkNode* self) { self->data = std::make_unique<NodeData>().release(); }

static void ostrel_atk_node_class_init(OstrelAtkNodeClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = node_finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = node_n_children;
    atk->ref_child = node_ref_child;
    atk->get_parent = node_get_parent;
    atk->get_index_in_parent = node_index_in_parent;
    atk->ref_state_set = node_ref_state_set;
    atk->get_attributes = node_get_attributes;
}

static void ostrel_atk_node_component_init(AtkComponentIface* iface)
{
    iface->get_extents = node_get_extents;
    iface->grab_focus = node_grab_focus;
}

static void ostrel_atk_node_editable_init(AtkEditableTextIface* iface) { iface->set_text_contents = node_set_text_contents; }

static void ostrel_atk_node_value_init(AtkValueIface* iface)
{
    iface->get_value_and_text = node_get_value_and_text;
    iface->get_range = node_get_range;
    iface->get_increment = node_get_increment;
    iface->set_value = node_set_value;
}

static void ostrel_atk_node_action_init(AtkActionIface* iface)
{
    iface->get_n_actions = node_get_n_actions;
    iface->get_name = node_get_action_name;
    iface->do_action = node_do_action;
}

static void ostrel_area_accessible_init(OstrelAreaAccessible*) { }

static void ostrel_area_accessible_class_init(OstrelAreaAccessibleClass* klass)
{
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = area_n_children;
    atk->ref_child = area_ref_child;
}

static void ostrel_area_init(OstrelArea*) { }

static void ostrel_area_class_init(OstrelAreaClass* klass)
{
    // GTK requires a type derived from the one the parent class uses, hence the
    // GtkWidgetAccessible base.
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), ostrel_area_accessible_get_type());
}

namespace gui::gtk {

// The switch has no default, so compilers that warn about unhandled enumerators point out a role
// added without a mapping; the return after it covers values outside the enumeration.
AtkRole atk_role(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::Generic: return ATK_ROLE_PANEL;
    case AccessibleRole::Button: return ATK_ROLE_PUSH_BUTTON;
    case AccessibleRole::Checkbox: return ATK_ROLE_CHECK_BOX;
    case AccessibleRole::Dialog: return ATK_ROLE_DIALOG;
    case AccessibleRole::Label: return ATK_ROLE_LABEL;
    case AccessibleRole::List: return ATK_ROLE_LIST;
    case AccessibleRole::ListItem: return ATK_ROLE_LIST_ITEM;
    case AccessibleRole::Menu: return ATK_ROLE_MENU;
    case AccessibleRole::MenuItem: return ATK_ROLE_MENU_ITEM;
    case AccessibleRole::ProgressIndicator: return ATK_ROLE_PROGRESS_BAR;
    case AccessibleRole::Slider: return ATK_ROLE_SLIDER;
    case AccessibleRole::Tab: return ATK_ROLE_PAGE_TAB;
    case AccessibleRole::TabList: return ATK_ROLE_PAGE_TAB_LIST;
    case AccessibleRole::Toast: return ATK_ROLE_NOTIFICATION;
    case AccessibleRole::Tree: return ATK_ROLE_TREE;
    case AccessibleRole::TreeItem: return ATK_ROLE_TREE_ITEM;
    case AccessibleRole::PasswordInput: return ATK_ROLE_PASSWORD_TEXT;
    case AccessibleRole::NumberInput: return ATK_ROLE_SPIN_BUTTON;
    case AccessibleRole::TextInput:
    case AccessibleRole::MultilineTextInput:
    case AccessibleRole::SearchInput:
    case AccessibleRole::EmailInput:
    case AccessibleRole::UrlInput:
    case AccessibleRole::PhoneInput: return ATK_ROLE_ENTRY;
    }
    return ATK_ROLE_UNKNOWN;
}

AtkTree::~AtkTree() { clear(); }

// Drops only the tree's own references. An object held elsewhere survives, detached from the next
// build. Calling this on an empty tree does nothing.
void AtkTree::clear()
{
    for (AtkObject* object : m_top)
        g_object_unref(object);
    m_top.clear();
}

// Cheap enough for every frame: no ATK object is made until someone asks. The old objects stay
// until the next build, and their actions are still checked by current_performer.
void AtkTree::set_tree(AccessibilityTree tree, float scale_factor, Point<Pixels> origin)
{
    m_tree = std::move(tree);
    m_scale = scale_factor;
    m_origin = origin;
    m_stale = true;
}

void AtkTree::set_perform(Perform perform) { m_performer->perform = std::move(perform); }
void AtkTree::set_set_text(SetText set_text) { m_performer->set_text = std::move(set_text); }

// Replaces all objects at most once per set_tree, so repeated queries within a frame return the
// same ones.
void AtkTree::build(AtkObject* parent)
{
    if (!m_stale)
        return;
    m_stale = false;
    clear();
    // Counts top-level nodes only: if nodes 0 and 5 have no parent, their places are 0 and 1,
    // while their tree indices stay 0 and 5.
    int i = 0;
    for (std::size_t n = 0; n < m_tree.size(); ++n)
        if (!m_tree.node(n).parent)
            m_top.push_back(make_node(m_tree, n, m_scale, m_origin, parent, i++, m_performer));
}

int AtkTree::size(AtkObject* parent)
{
    build(parent);
    return int(m_top.size());
}

// The returned pointer is borrowed and holds until the next build or clear unless the caller takes
// a reference. An index out of range gives null.
AtkObject* AtkTree::top(int index, AtkObject* parent)
{
    build(parent);
    return index >= 0 && std::size_t(index) < m_top.size() ? m_top[std::size_t(index)] : nullptr;
}

GtkWidget* accessible_drawing_area_new(AtkTree* tree)
{
    GtkWidget* area = GTK_WIDGET(g_object_new(ostrel_area_get_type(), nullptr));
    // The widget only borrows the tree: no destroy function is given, so the tree must live as
    // long as the area can be queried.
    g_object_set_data(G_OBJECT(area), tree_key, tree);
    return area;
}

} // namespace gui::gtk
