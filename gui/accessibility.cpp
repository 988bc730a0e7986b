/*
 * Records what a frame's elements expose as a tree kept in one flat vector, where parent and child
 * links are indices into m_nodes. m_stack holds the path of open nodes: push_node adds a child to
 * its top and opens it, current hands out that top, and pop_node closes it. append_copy splices a
 * range of another tree under the open node by shifting its links. Indices hold until clear, and
 * the searches go through nodes in the order they were added.
 */
#include "gui/accessibility.hpp"

#include <algorithm>

#include "base/fatal.hpp"

namespace gui {

std::string_view to_string(AccessibleRole role)
{
    switch (role) {
    case AccessibleRole::Generic:
        return "generic";
    case AccessibleRole::Button:
        return "button";
    case AccessibleRole::Checkbox:
        return "checkbox";
    case AccessibleRole::Dialog:
        return "dialog";
    case AccessibleRole::Label:
        return "label";
    case AccessibleRole::ListItem:
        return "list item";
    case AccessibleRole::Menu:
        return "menu";
    case AccessibleRole::MenuItem:
        return "menu item";
    case AccessibleRole::ProgressIndicator:
        return "progress indicator";
    case AccessibleRole::Slider:
        return "slider";
    case AccessibleRole::Tab:
        return "tab";
    case AccessibleRole::List:
        return "list";
    case AccessibleRole::TabList:
        return "tab list";
    case AccessibleRole::Toast:
        return "toast";
    case AccessibleRole::Tree:
        return "tree";
    case AccessibleRole::TreeItem:
        return "tree item";
    case AccessibleRole::TextInput:
        return "text input";
    case AccessibleRole::MultilineTextInput:
        return "multi-line text input";
    case AccessibleRole::PasswordInput:
        return "password input";
    case AccessibleRole::SearchInput:
        return "search input";
    case AccessibleRole::EmailInput:
        return "email input";
    case AccessibleRole::NumberInput:
        return "number input";
    case AccessibleRole::UrlInput:
        return "url input";
    case AccessibleRole::PhoneInput:
        return "phone input";
    }
    // Each enumerator returns above; this answers for a value outside the enum.
    return "generic";
}

void AccessibilityTree::clear()
{
    m_nodes.clear();
    m_stack.clear();
}

std::size_t AccessibilityTree::push_node(AccessibleRole role, Bounds<Pixels> bounds)
{
    AccessibilityNode node;
    node.role = role;
    node.bounds = bounds;
    // The index is taken before the node is stored, so the parent can list it first. On an empty
    // tree the first push gives 0 with no parent; a second push before any pop gives 1, with
    // parent 0 and node 0 listing 1 as its child.
    std::size_t index = m_nodes.size();
    if (!m_stack.empty()) {
        node.parent = m_stack.back();
        m_nodes[m_stack.back()].children.push_back(index);
    }
    m_nodes.push_back(std::move(node));
    m_stack.push_back(index);
    return index;
}

void AccessibilityTree::pop_node()
{
    if (m_stack.empty())
        base::fatal("accessibility tree popped more nodes than it pushed");
    // Only the open path shrinks; the node stays in m_nodes. Once the last one is closed, the next
    // push starts another root.
    m_stack.pop_back();
}

std::ptrdiff_t AccessibilityTree::append_copy(const AccessibilityTree& from, std::size_t begin, std::size_t end, Point<Pixels> offset)
{
    end = std::min(end, from.m_nodes.size());
    std::size_t base = m_nodes.size();
    // Signed, as the range may land lower than it stood: with 3 nodes here and begin 10, shift is
    // -7 and an old link to 12 becomes 5.
    auto shift = static_cast<std::ptrdiff_t>(base) - static_cast<std::ptrdiff_t>(begin);
    std::optional<std::size_t> open;
    if (!m_stack.empty())
        open = m_stack.back();
    for (std::size_t i = begin; i < end; ++i) {
        AccessibilityNode node = from.m_nodes[i];
        node.bounds.origin = node.bounds.origin + offset;
        // Children are shifted unchecked, so the range must hold whole subtrees.
        for (auto& child : node.children)
            child = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(child) + shift);
        if (node.parent && *node.parent >= begin) {
            node.parent = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*node.parent) + shift);
        } else {
            // With no parent at or after begin, this node tops a copied subtree: it hangs from the
            // open node, or becomes a root when none is open.
            node.parent = open;
            if (open)
                m_nodes[*open].children.push_back(m_nodes.size());
        }
        m_nodes.push_back(std::move(node));
    }
    return shift;
}

AccessibilityNode& AccessibilityTree::current()
{
    if (m_stack.empty())
        base::fatal("accessibility tree has no open node");
    // The reference lasts until the next push_node or append_copy, which may move the vector's
    // storage.
    return m_nodes[m_stack.back()];
}

std::vector<std::size_t> AccessibilityTree::find(AccessibleRole role) const
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].role == role)
            out.push_back(i);
    return out;
}

std::optional<std::size_t> AccessibilityTree::find_by_name(std::string_view name) const
{
    // The first match wins; a node without a name matches nothing, not even an empty search.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].name == name)
            return i;
    return std::nullopt;
}

Bounds<Pixels> AccessibilityTree::device_bounds(std::size_t index, float scale_factor) const
{
    const auto& b = m_nodes[index].bounds;
    return { { b.origin.x * scale_factor, b.origin.y * scale_factor },
        { b.size.width * scale_factor, b.size.height * scale_factor } };
}

std::string AccessibilityTree::dump() const
{
    std::string out;
    auto line = [&](auto&& self, std::size_t index, int depth) -> void {
        const auto& n = m_nodes[index];
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += to_string(n.role);
        if (n.name)
            out += " \"" + *n.name + "\"";
        if (n.value)
            out += " = " + *n.value;
        if (n.focused)
            out += " [focused]";
        if (n.selected)
            out += " [selected]";
        if (n.expanded)
            out += *n.expanded ? " [expanded]" : " [collapsed]";
        if (n.toggled)
            out += *n.toggled == Toggled::On ? " [on]" : *n.toggled == Toggled::Off ? " [off]" : " [mixed]";
        out += '\n';
        for (auto child : n.children)
            self(self, child, depth + 1);
    };
    // Only roots start here, since their descendants are printed by the recursion.
    for (std::size_t i = 0; i < m_nodes.size(); ++i)
        if (!m_nodes[i].parent)
            line(line, i, 0);
    return out;
}

} // namespace gui
