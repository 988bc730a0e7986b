#include "app/window/panes/folder_watches.hpp"

#include <string>

#include "app/window/core/ostrel.hpp"
#include "core/file_watcher.hpp"

namespace app::window {

void sync_folder_watches(Ostrel& ostrel)
{
    std::map<std::uint64_t, std::filesystem::path> wanted;
    for (std::size_t pane = 0; pane < 2; ++pane) {
        const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
        const panels::FolderView* view = tab && tab->folder_list() ? ostrel.pane_folder_view(pane) : nullptr;
        if (const auto* local = view ? view->location.as_local() : nullptr)
            wanted.emplace(tab->id, local->path);
    }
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
