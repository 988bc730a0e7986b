// Accessibility: what elements say about themselves to assistive technology (role, name,
// description, value, states, actions, text runs) as a tree built while a frame paints.
// The window keeps the last frame's tree; tests read it, and the GTK platform exports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/geometry.hpp"

namespace gui {

enum class AccessibleRole {
    Generic,
    Button,
    Checkbox,
    Dialog,
    Label,
    List,
    ListItem,
    Menu,
    MenuItem,
    ProgressIndicator,
    Slider,
    Tab,
    TabList,
    Toast,
    Tree,
    TreeItem,
    TextInput,
    MultilineTextInput,
    PasswordInput,
    SearchInput,
    EmailInput,
    NumberInput,
    UrlInput,
    PhoneInput,
};

std::string_view to_string(AccessibleRole role);

enum class Toggled { Off, On, Mixed };

enum class AccessibleAction { Click, Focus, Increment, Decrement, SetValue };

struct AccessibleTextRun {
    std::string text;
    Bounds<Pixels> bounds {};
};

struct AccessibilityNode {
    AccessibleRole role { AccessibleRole::Generic };
    std::string author_id {};
    std::optional<std::string> name {};
    std::optional<std::string> description {};
    std::optional<std::string> placeholder {};
    std::optional<std::string> value {};
    std::optional<double> numeric_value {};
    std::optional<double> min_value {};
    std::optional<double> max_value {};
    std::optional<double> step {};
    std::optional<Axis> orientation {};
    bool selected { false };
    // Shown but not operable.
    bool disabled { false };
    // For items of a set: their position (from 1) and the set's size.
    std::optional<std::size_t> position_in_set {};
    std::optional<std::size_t> set_size {};
    std::optional<bool> expanded {};
    std::optional<Toggled> toggled {};
    bool focused { false };
    Bounds<Pixels> bounds {};
    std::vector<AccessibleAction> actions {};
    std::vector<AccessibleTextRun> text_runs {};
    // Byte offsets into the joined text of the runs.
    std::optional<std::pair<std::size_t, std::size_t>> text_selection {};

    std::optional<std::size_t> parent {};
    std::vector<std::size_t> children {};
};

class AccessibilityTree {
public:
    void clear();

    // Building, while the frame paints; setters apply to the open node.
    std::size_t push_node(AccessibleRole role, Bounds<Pixels> bounds);
    void pop_node();
    // Copies the nodes [begin, end) of another frame's tree (whole subtrees, one view's) below
    // the open node; gives what to add to their old indices.
    std::ptrdiff_t append_copy(const AccessibilityTree& from, std::size_t begin, std::size_t end, Point<Pixels> offset = {});
    AccessibilityNode& current();
    bool building() const { return !m_stack.empty(); }

    std::size_t size() const { return m_nodes.size(); }
    const AccessibilityNode& node(std::size_t index) const { return m_nodes[index]; }
    // In tree order.
    std::vector<std::size_t> find(AccessibleRole role) const;
    std::optional<std::size_t> find_by_name(std::string_view name) const;
    // Bounds in device pixels, as assistive technology wants them.
    Bounds<Pixels> device_bounds(std::size_t index, float scale_factor) const;
    // One line a node, indented by depth: `button "Copy" [focused]`; for test failures.
    std::string dump() const;

private:
    std::vector<AccessibilityNode> m_nodes;
    std::vector<std::size_t> m_stack;
};

} // namespace gui
