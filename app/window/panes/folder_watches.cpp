#include "app/window/panes/folder_watches.hpp"

#include <string>

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/app_events.hpp"
#include "core/file_watcher.hpp"

namespace app::window {

void sync_folder_watches(Ostrel& ostrel)
{
    std::map<std::uint64_t, std::filesystem::path> wanted;
    // Every folder tab, not only the one on show: a tab behind another must not come back
    // with a listing of how its folder was when it was left.
    for (const state::Pane& pane : ostrel.panes.panes)
        for (const state::PaneTab& tab : pane.tabs)
            if (const panels::LocationList* list = tab.folder_list())
                if (const auto* local = panels::location_list_current(*list).location.as_local())
                    wanted.emplace(tab.id, local->path);
    FolderWatches& watches = ostrel.folder_watches;
    if (wanted == watches.watched)
        return;
    if (!watches.watcher)
        watches.watcher = std::make_shared<core::FileWatcher>(
            [sender = ostrel.app_event_sender()](const std::string& owner, core::ChangeKind, const std::optional<std::string>&) {
                sender.send(AppEvent { AppEventKind::FolderChanged, FolderChanged { std::stoull(owner) } });
            });
    for (const auto& [id, folder] : watches.watched)
        if (!wanted.contains(id))
            watches.watcher->unwatch(std::to_string(id));
    for (const auto& [id, folder] : wanted)
        if (auto known = watches.watched.find(id); known == watches.watched.end() || known->second != folder)
            watches.watcher->watch_path(std::to_string(id), folder);
    watches.watched = std::move(wanted);
}

} // namespace app::window
