/*
 * Collects one menu's entries by walking the extensions in order, dropping items whose condition
 * fails or whose command or submenu is unknown, and sorting what is left. Submenus are collected
 * by recursion through the same function, with the shared stack of open menu ids bounding the
 * descent. Each level sorts its own entries before returning them to its parent.
 */
#include "app/hosts/menu_contributions.hpp"

#include <algorithm>
#include <compare>

namespace app::hosts {

namespace {

constexpr std::size_t deepest_menu = 12;

// Rank of a group in the menu: "navigation" comes first, named groups follow, and items without a
// group come last.
int group_class(const std::string& group)
{
    if (group == "navigation")
        return 0;
    return group.empty() ? 2 : 1;
}

const std::string* submenu_label(const std::vector<const HostExtension*>& extensions, const std::string& id)
{
    // When two extensions define the same submenu id, the earlier one in the list gives the label.
    for (const HostExtension* extension : extensions)
        if (auto found = extension->submenus.find(id); found != extension->submenus.end())
            return &found->second;
    return nullptr;
}

} // namespace

std::vector<MenuEntry> collect_menu_entries(const std::vector<const HostExtension*>& extensions,
    const std::map<std::string, MenuCommand>& commands, const base::json::Value& context, std::string_view menu_id,
    std::vector<std::string>& stack)
{
    std::vector<MenuEntry> entries;
    if (stack.size() >= deepest_menu || std::find(stack.begin(), stack.end(), menu_id) != stack.end())
        return entries;
    stack.emplace_back(menu_id);
    for (const HostExtension* extension : extensions) {
        auto items = extension->menus.find(std::string(menu_id));
        if (items == extension->menus.end())
            continue;
        for (const ExtensionMenuItem& item : items->second) {
            if (!item.when.evaluate(context))
                continue;
            MenuEntry entry;
            entry.group = item.group;
            entry.order = item.order;
            if (item.submenu) {
                const std::string* label = submenu_label(extensions, *item.submenu);
                if (!label)
                    continue;
                entry.children = collect_menu_entries(extensions, commands, context, *item.submenu, stack);
                // A submenu with nothing to show is left out. This also removes a link that closes
                // a cycle, since the nested call returns empty for an id already on the stack.
                if (entry.children.empty())
                    continue;
                entry.label = *label;
            } else if (item.command) {
                auto known = commands.find(*item.command);
                if (known == commands.end())
                    continue;
                entry.label = known->second.title;
                entry.command = *item.command;
                entry.enabled = known->second.enabled;
            } else {
                continue;
            }
            entries.push_back(std::move(entry));
        }
    }
    // The id must come off again, so that a sibling item may open the same menu a second time.
    stack.pop_back();
    std::stable_sort(entries.begin(), entries.end(), [](const MenuEntry& a, const MenuEntry& b) {
        if (int ca = group_class(a.group), cb = group_class(b.group); ca != cb)
            return ca < cb;
        if (a.group != b.group)
            return a.group < b.group;
        // strong_order ranks NaN as well, which a plain < would not, and the sort needs a
        // consistent order. Entries equal in everything compared keep the order of their
        // extensions.
        if (auto order = std::strong_order(a.order, b.order); order != 0)
            return order < 0;
        return a.label < b.label;
    });
    return entries;
}

} // namespace app::hosts
