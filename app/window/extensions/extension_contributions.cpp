/*
 * Reads the `package.json` of the installed extensions that the current policy allows, from the
 * `extensions` folder beside the settings file. One overload scans that folder and hands its map
 * to the other, which filters, resolves and parses the copies anew on each call and stores nothing
 * between calls.
 */
#include "app/window/extensions/extension_contributions.hpp"

#include <system_error>

#include "app/hosts/command_host.hpp"
#include "app/language/service_choice.hpp"
#include "app/operations/opening.hpp"
#include "app/packages/catalogue.hpp"
#include "app/projection/extension_rules.hpp"
#include "app/projection/native_package.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/viewers/viewers.hpp"
#include "base/fs.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

std::vector<InstalledManifest> installed_manifests(const Ostrel& ostrel)
{
    fs::path folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
    return installed_manifests(packages::scan_installed_extensions(folder));
}

std::vector<InstalledManifest> installed_manifests(const packages::InstalledMap& installed)
{
    const auto policy = settings::current_extension_policy();
    std::vector<InstalledManifest> out;
    for (const auto& [id, copy] : installed) {
        if (!packages::installed_copy_allowed(copy, *policy))
            continue;
        std::error_code ec;
        // The root handed out is canonical, with symbolic links resolved. A folder that cannot be
        // resolved sets `ec` and drops just this copy, where the overload without `ec` would
        // throw.
        fs::path root = fs::canonical(copy.folder, ec);
        if (ec)
            continue;
        auto text = base::read_file(root / "package.json");
        // A file that could not be read becomes a failed result here, so the one test below covers
        // read and parse errors alike.
        auto manifest = text ? base::json::parse_relaxed(*text) : base::Result<base::json::Node>(base::fail(""));
        if (manifest)
            out.push_back({ base::utf8::to_ascii_lower(id), root, base::json::to_value(*manifest) });
    }
    return out;
}

} // namespace app::window
