/*
 * Builds the map of installed extensions and answers questions about its records. The scan reads
 * each folder entry, marks copies that fail verification when the policy demands it, and keeps one
 * winner per qualified id. Winning depends on the policy's verdict first, then on version and
 * folder, so the result does not hang on the order in which the file system lists the copies. The
 * remaining functions work on records or manifests passed to them.
 */
#include "app/packages/catalogue.hpp"

#include <sys/stat.h>
#include <system_error>

#include <fmt/format.h>

#include "app/packages/extension_version.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;

// Reads `blocked` as it stands and verifies nothing itself, so the scan must set that mark before
// it asks here.
bool installed_copy_allowed(const InstalledExtension& copy, const settings::ExtensionPolicy& policy)
{
    const auto& e = copy.entry;
    return !copy.blocked
        && settings::check_extension(policy,
               settings::PolicySubject { e.namespace_, e.name, e.version, e.target_platform, e.pre_release })
               .has_value();
}

namespace {

bool is_builtin_typescript(const InstalledExtension& copy)
{
    return copy.folder.filename() == "extension" && copy.folder.parent_path().filename() == builtin_typescript_folder;
}

// "a/b" sorts before "a-b", because "a" is less than "a-b"; as whole strings '-' would come before
// '/'. A path that is the beginning of the other is the lesser.
int compare_paths(const fs::path& a, const fs::path& b)
{
    // Component by component, so that "a/b" and "a-b" order by their parts, not by '/'.
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
        if (int c = ia->native().compare(ib->native()); c != 0)
            return c;
    if (ia == a.end())
        return ib == b.end() ? 0 : -1;
    return 1;
}

} // namespace

int compare_extension_versions(std::string_view a, std::string_view b)
{
    auto na = version_components(a), nb = version_components(b);
    if (na != nb)
        return na < nb ? -1 : 1;
    bool release_a = a.find('-') == std::string_view::npos, release_b = b.find('-') == std::string_view::npos;
    // "1.2.0" against "1.2.0-beta" gives 1 - 0 = 1. Two pre-releases with equal numbers give 0,
    // which leaves the choice to the caller's next rule.
    return int(release_a) - int(release_b);
}

bool installed_copy_wins(const InstalledExtension& candidate, bool candidate_allowed,
                         const InstalledExtension& current, bool current_allowed)
{
    if (candidate_allowed != current_allowed)
        return candidate_allowed;
    if (int c = compare_extension_versions(candidate.entry.version, current.entry.version); c != 0)
        return c > 0;
    bool builtin_candidate = is_builtin_typescript(candidate), builtin_current = is_builtin_typescript(current);
    // Exactly one of the two is built in here, so the candidate wins when that one is the current
    // copy.
    if (builtin_candidate != builtin_current)
        return builtin_current;
    return compare_paths(candidate.folder, current.folder) > 0;
}

InstalledMap scan_installed_extensions(const fs::path& extensions_folder)
{
    // `policy` refers into the snapshot, which must stay alive for the whole scan; every copy is
    // judged by the same policy.
    auto snapshot = settings::current_extension_policy();
    const settings::ExtensionPolicy& policy = *snapshot;
    bool restricted = requires_approved_copies(policy);
    InstalledMap out;
    // The verdict on each current winner in `out`, under the same key; both maps must change
    // together.
    std::map<std::string, bool> allowed;
    std::error_code ec;
    fs::directory_iterator it(extensions_folder, ec), end;
    // A folder that cannot be opened gives an empty map, and an error on the way ends the scan
    // with what was found so far.
    for (; !ec && it != end; it.increment(ec)) {
        auto copy = package_identity_of_folder(it->path());
        if (!copy)
            continue;
        if (restricted && !verify_installed_package(*copy, policy))
            copy->blocked = true;
        std::string key = extension_qualified_id(copy->entry.namespace_, copy->entry.name);
        bool copy_allowed = installed_copy_allowed(*copy, policy);
        auto found = out.find(key);
        // If 2.0.0 is blocked and 1.9.0 allowed, 1.9.0 is kept whichever is met first. A blocked
        // copy stays only when no allowed one turns up.
        if (found == out.end() || installed_copy_wins(*copy, copy_allowed, found->second, allowed[key])) {
            allowed[key] = copy_allowed;
            out.insert_or_assign(key, std::move(*copy));
        }
    }
    return out;
}

bool same_extension_version(const InstalledExtension& record, std::string_view qualified_id, std::string_view version)
{
    return extension_qualified_id(record.entry.namespace_, record.entry.name) == qualified_id
        && record.entry.version == version;
}

std::optional<IconSource> extension_icon_source(const app::state::Entry& entry, const InstalledMap& installed)
{
    // The registry's address comes first, even when an installed copy has an icon; a source holds
    // either the address or folder and path together.
    if (entry.files.icon)
        return IconSource { entry.files.icon, std::nullopt, std::nullopt };
    auto found = installed.find(extension_qualified_id(entry.namespace_, entry.name));
    if (found != installed.end() && found->second.icon)
        return IconSource { std::nullopt, found->second.folder, found->second.icon };
    return std::nullopt;
}

// Compares exactly, so the id must already be in lower case.
bool hosts_carry_extension(std::string_view id) { return id == "vscode.git" || id == "vscode.git-base"; }

std::optional<std::string> never_runs_reason(const std::string& id, const base::json::Value& manifest,
                                             const std::function<bool(const std::string&)>& installed)
{
    if (!manifest.is_object())
        return std::nullopt;
    if (auto main = manifest.find("main"); main != manifest.end() && main->is_string()
        && !is_hosted_entry_point(main->get<std::string>()))
        return std::string(entry_point_outside_package);
    auto dependencies = manifest.find("extensionDependencies");
    if (dependencies == manifest.end() || !dependencies->is_array())
        return std::nullopt;
    for (const auto& dependency : *dependencies) {
        if (!dependency.is_string())
            continue;
        std::string lower = base::utf8::to_ascii_lower(dependency.get<std::string>());
        // `id` is compared with a lowered name, so it must be lower case for an extension naming
        // itself to be passed over. Only direct dependencies are looked at, and the first one
        // missing is reported in the manifest's own spelling.
        if (lower != id && !hosts_carry_extension(lower) && !installed(lower))
            return fmt::format("{} requires {}", id, dependency.get<std::string>());
    }
    return std::nullopt;
}

} // namespace app::packages
