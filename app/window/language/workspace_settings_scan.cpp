/*
 * Keeps the settings applied for each folder in step with the files on disk, by a chain of timed
 * background scans. A frame calls the scheduler, which hands copies of the folders and their
 * stamps to a detached thread; the result returns as an app event, and its handler sets the next
 * deadline. An empty deadline means a scan is under way, so a window never has two at once. The
 * thread touches nothing of the window but the event sender it was given.
 */
#include "app/window/language/workspace_settings_scan.hpp"

#include <thread>
#include <utility>

#include "app/settings/project_settings.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/language/language.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace fs = std::filesystem;

// The set and the normalized paths merge duplicates: two open files of one workspace give one
// entry, and `/w/./a` counts as `/w/a`.
std::set<fs::path> workspace_settings_folders(const Ostrel& ostrel)
{
    std::set<fs::path> folders;
    auto add = [&](const fs::path& folder) {
        if (folder.empty() || ostrel.is_restricted(panels::PanelLocation::local(folder)))
            return;
        folders.insert(folder.lexically_normal());
    };
    const fs::path home = settings::default_home_folder();
    for (const auto& [id, document] : ostrel.editors.documents) {
        if (document.member || document.path.empty() || !document.path.is_absolute())
            continue;
        language::WorkspaceScope scope = editor_workspace_scope(ostrel, document);
        if (!scope.single_file)
            add(scope.folder);
        // The root found by walking up from the file may differ from the scope's folder, or be
        // there when the scope is a single file, so both are offered.
        if (auto root = settings::find_workspace_root(document.path.parent_path(), home))
            add(*root);
    }
    if (auto hosts = room_hooks<EditorHooks>().host_save_scope(ostrel); hosts.workspace)
        add(fs::path(*hosts.workspace));
    return folders;
}

void schedule_workspace_settings_scan(Ostrel& ostrel, gui::Instant now)
{
    auto& scan = ostrel.language.settings_scan;
    if (!scan.deadline || now < *scan.deadline)
        return;
    std::set<fs::path> folders = workspace_settings_folders(ostrel);
    // A folder that comes back into use later then has no stamp and is treated as never read.
    std::erase_if(scan.stamps, [&](const auto& stamp) { return !folders.contains(stamp.first); });
    std::vector<operations::WatchedWorkspaceFolder> watched;
    for (const fs::path& folder : folders) {
        auto stamp = scan.stamps.find(folder);
        watched.push_back({ folder, stamp == scan.stamps.end() ? std::nullopt : std::optional(stamp->second) });
    }
    // No thread means no event to set the next deadline, so it is set here. With the old deadline
    // left in place, the folders would be gathered again on every frame.
    if (watched.empty()) {
        scan.deadline = now + workspace_settings_scan_pause;
        return;
    }
    // Cleared before the thread starts, so the frames that follow return early until the handler
    // has run.
    scan.deadline.reset();
    std::thread([watched = std::move(watched), sender = ostrel.app_event_sender()] {
        sender.send(AppEvent { AppEventKind::WorkspaceSettingsScanned,
                               WorkspaceSettingsScanned { operations::workspace_settings_changes(watched) } });
    }).detach();
}

void handle_workspace_settings_scanned(Ostrel& ostrel, std::any payload, gui::Window& window)
{
    auto* scanned = std::any_cast<WorkspaceSettingsScanned>(&payload);
    if (!scanned)
        return;
    auto& scan = ostrel.language.settings_scan;
    // Counted from the handling, not from the start: a scan begun at 0 ms and handled at 200 ms is
    // followed by one at 650 ms.
    scan.deadline = window.app().now() + workspace_settings_scan_pause;
    for (auto& change : scanned->changes) {
        const fs::path& folder = change.watched.folder;
        if (auto stored = scan.stamps.find(folder); stored != scan.stamps.end() && stored->second == change.fingerprint)
            continue;
        // Stored before the outcome is looked at, so a file that does not parse is reported once
        // for each edit and not after every scan.
        scan.stamps.insert_or_assign(folder, change.fingerprint);
        if (!change.settings) {
            ostrel.show_error(std::string(invalid_workspace_settings_title), change.settings.error());
            continue;
        }
        // A folder without a settings file that the window never applied settings for has
        // nothing to tell anyone.
        if (!*change.settings && !ostrel.language.folder_settings.contains(folder))
            continue;
        // When the file is gone, `change.settings` holds no value, and the empty object takes the
        // place of what was applied before.
        apply_folder_configuration(ostrel, folder, change.settings->value_or(language::Json::object()));
    }
}

} // namespace app::window
