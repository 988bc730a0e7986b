#include "app/window/extensions/installed_extensions.hpp"

#include <cstdio>

#include "app/packages/localisation.hpp"
#include "app/packages/typescript_package.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"

namespace app::window {

void reload_installed_extensions(Ostrel& ostrel)
{
    auto& installed = ostrel.installed_extensions;
    const auto folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
    // The policy is taken before the scan, which takes its own: a change in between scans
    // again on the next frame rather than being missed.
    installed.policy = settings::current_extension_policy();
    installed.settings_revision = ostrel.settings.applied_revision;
    installed.scanned = true;
    installed.map = packages::scan_installed_extensions(folder);
    const std::string locale = packages::display_locale(ostrel.settings.settings.vscode.locale);
    for (auto& [id, record] : installed.map)
        packages::localize_manifest_strings(record, locale);
}

void follow_installed_extensions(Ostrel& ostrel)
{
    const auto& installed = ostrel.installed_extensions;
    if (!installed.scanned) {
        // The TypeScript server shipped with the program is listed as an extension from the
        // first start on; an uninstalled one stays uninstalled.
        const auto folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
        // The window opens without the package; why goes to standard error.
        if (auto made = packages::ensure_builtin_typescript(folder, false); !made)
            std::fprintf(stderr, "Cannot initialize TypeScript package: %s\n", made.error().chain().c_str());
        reload_installed_extensions(ostrel);
        return;
    }
    auto policy = settings::current_extension_policy();
    bool policy_moved = policy != installed.policy && *policy != *installed.policy;
    if (policy_moved || installed.settings_revision != ostrel.settings.applied_revision)
        reload_installed_extensions(ostrel);
}

} // namespace app::window
