/*
 * Checks action names and keeps the table that turns a name and JSON arguments into an Action. The
 * add template fills an Entry's builder and schema where the type offers them, and insert stores
 * it; build and schema look it up and answer for an unknown name or an empty function without
 * calling it.
 */
#include "gui/action.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace gui {

bool is_valid_action_name(std::string_view name)
{
    auto ident = [](std::string_view s) {
        if (s.empty() || (s[0] >= '0' && s[0] <= '9'))
            return false;
        for (char c : s)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                return false;
        return true;
    };
    // The last separator splits off the action's own name, and a name without one is refused. For
    // "a::b::C" the loop then checks "a", then "b", and ends when no separator is left; in
    // "a::::C" it meets an empty part and fails.
    auto sep = name.rfind("::");
    if (sep == std::string_view::npos || !ident(name.substr(sep + 2)))
        return false;
    auto ns = name.substr(0, sep);
    while (true) {
        auto next = ns.find("::");
        if (!ident(ns.substr(0, next)))
            return false;
        if (next == std::string_view::npos)
            return true;
        ns = ns.substr(next + 2);
    }
}

ActionRegistry::ActionRegistry() { add<NoAction>(); }

void ActionRegistry::insert(std::string_view name, Entry entry)
{
    if (!is_valid_action_name(name))
        base::fatal("invalid action name", name);
    auto it = m_entries.find(name);
    if (it != m_entries.end()) {
        // Adding the same type again changes nothing and keeps the first entry; only a different
        // type is fatal.
        if (it->second.type != entry.type)
            base::fatal("action name registered twice", name);
        return;
    }
    m_entries.emplace(std::string(name), std::move(entry));
}

base::Result<void> ActionRegistry::check_unit_arguments(std::string_view name, const nlohmann::json& args)
{
    // Null is what build without arguments passes.
    if (args.is_null() || (args.is_object() && args.empty()))
        return {};
    return base::fail(fmt::format("{} takes no arguments", name));
}

base::Result<Action> ActionRegistry::build(std::string_view name, const nlohmann::json& arguments) const
{
    auto it = m_entries.find(name);
    if (it == m_entries.end())
        return base::fail(fmt::format("no action named {}", name));
    if (!it->second.build)
        return base::fail(fmt::format("{} cannot be built from JSON", name));
    return it->second.build(arguments);
}

base::Result<Action> ActionRegistry::build(std::string_view name) const { return build(name, nlohmann::json()); }

bool ActionRegistry::contains(std::string_view name) const { return m_entries.find(name) != m_entries.end(); }

std::optional<nlohmann::json> ActionRegistry::schema(std::string_view name) const
{
    auto it = m_entries.find(name);
    if (it == m_entries.end() || !it->second.schema)
        return std::nullopt;
    return it->second.schema();
}

std::vector<std::string_view> ActionRegistry::names() const
{
    std::vector<std::string_view> out;
    for (const auto& [name, entry] : m_entries)
        out.push_back(name);
    return out;
}

} // namespace gui
