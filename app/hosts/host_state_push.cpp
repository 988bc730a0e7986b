/*
 * Builds the JSON messages that mirror window, settings and extension state to the hosts, paces
 * them, and decides which documents a host sees. HostPushClock is the one stateful part: begin
 * notes a focus gain, and last_input merges it with the window's input into the kind of time
 * window_state_message takes. untrusted_restricted picks the starting set and leaves its
 * transitive growth to with_dependents.
 */
#include "app/hosts/host_state_push.hpp"

#include <algorithm>

#include "app/hosts/vscode_manifest.hpp"
#include "app/settings/model.hpp"

namespace app::hosts {

using base::json::Value;

bool HostPushClock::begin(base::Instant now, bool focused)
{
    // A time equal to m_next passes: after a push at 0 ms, a call at 39 ms is refused and one at
    // 40 ms runs. A refused call changes no field.
    if (m_next && now < *m_next)
        return false;
    m_next = now + host_push_interval;
    // The comparison is with the focus seen at the last accepted call, so focus that is merely
    // held does not renew the time.
    if (focused && !m_was_focused)
        m_focus_gained = now;
    m_was_focused = focused;
    return true;
}

std::optional<base::Instant> HostPushClock::last_input(std::optional<base::Instant> window_input) const
{
    if (!window_input)
        return m_focus_gained;
    if (!m_focus_gained)
        return window_input;
    return std::max(*window_input, *m_focus_gained);
}

Value environment_message(const Value& settings)
{
    Value values = Value::object();
    for (const char* key : { "ostrel.shell", "ostrel.extensionLogLevel" }) {
        auto found = settings.is_object() ? settings.find(key) : settings.end();
        values[key] = settings.is_object() && found != settings.end() ? *found : Value(nullptr);
    }
    return Value { { "kind", "environment" }, { "values", std::move(values) } };
}

int theme_kind(bool dark, bool high_contrast)
{
    if (high_contrast)
        return dark ? 3 : 4;
    return dark ? 2 : 1;
}

Value window_state_message(bool focused, std::optional<base::Instant> last_input, base::Instant now, bool dark,
                           bool high_contrast, const std::string& theme)
{
    // At 59 s after the last input a focused window is active, at exactly 60 s no longer. Without
    // an input time it is inactive even when focused.
    bool active = focused && last_input && now - *last_input < host_active_input;
    return Value { { "kind", "windowState" }, { "focused", focused }, { "active", active },
                   { "themeKind", theme_kind(dark, high_contrast) }, { "theme", theme } };
}

Value folders_message(const std::filesystem::path& root, Value folders, std::span<const std::filesystem::path> grants)
{
    Value granted = Value::array();
    for (const auto& grant : grants)
        granted.push_back(grant.string());
    return Value { { "kind", "folders" }, { "root", root.string() }, { "folders", std::move(folders) },
                   { "grants", std::move(granted) } };
}

std::set<std::string> with_dependents(std::set<std::string> set, const std::map<std::string, std::vector<std::string>>& dependencies)
{
    // One pass is not enough, because the map is walked in key order. Given {c}, with a needing b
    // and b needing c, the first pass adds b, the second adds a, and the third adds nothing and
    // ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [id, needs] : dependencies) {
            if (set.contains(id))
                continue;
            if (std::any_of(needs.begin(), needs.end(), [&](const std::string& dependency) { return set.contains(dependency); })) {
                set.insert(id);
                grew = true;
            }
        }
    }
    return set;
}

std::set<std::string> untrusted_restricted(const std::vector<HostExtension>& extensions)
{
    std::set<std::string> restricted;
    std::map<std::string, std::vector<std::string>> dependencies;
    for (const auto& extension : extensions) {
        if (!extension.main.empty() && !extension.untrusted_supported)
            restricted.insert(extension.identity);
        // Extensions without a main are recorded too, so a dependency chain running through one
        // still reaches the restricted set.
        dependencies[extension.identity] = extension.extension_dependencies;
    }
    return with_dependents(std::move(restricted), dependencies);
}

Value registry_message(std::span<const RegistryEntry> entries, bool trusted, bool has_root)
{
    Value listed = Value::array();
    for (const auto& entry : entries)
        if (!entry.workspace || (trusted && has_root))
            listed.push_back(entry.entry);
    return Value { { "kind", "registry" }, { "entries", std::move(listed) } };
}

bool host_may_see(const HostOutlook& host, const HostDocumentFacts& document, std::span<const std::filesystem::path> trusted_folders)
{
    if (document.shown_by_host)
        return true;
    // Testing bound_uri first keeps two absent ids from comparing equal.
    if (host.bound_uri && document.uri == host.bound_uri)
        return true;
    bool trusted_document = !document.untrusted_folder
        && (document.own_identity || (document.local_path && settings::path_in_folder_list(trusted_folders, *document.local_path)));
    if (host.trusted)
        return trusted_document;
    // An untrusted host is refused trusted documents even when they lie under its root.
    if (trusted_document || !document.local_path || !host.root)
        return false;
    std::filesystem::path root[] = { *host.root };
    return settings::path_in_folder_list(root, *document.local_path);
}

} // namespace app::hosts
