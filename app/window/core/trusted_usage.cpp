#include "app/window/core/trusted_usage.hpp"

#include "app/panels/location_list.hpp"
#include "app/settings/model.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/room_parts.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "gui/window.hpp"

namespace app::window {

void record_trusted_usage(Ostrel& ostrel, gui::Window& window, gui::Instant now)
{
    if (ostrel.workspace.borrow_mut()->settings().settings.trusted_folders.empty())
        return;
    std::optional<std::filesystem::path> current;
    if (window.is_active())
        if (const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane))
            if (const auto* local = view->location.as_local())
                current = local->path;
    TrustedUsage& usage = ostrel.trusted_usage;
    if (usage.next_due && now < *usage.next_due && current == usage.last_path)
        return;
    usage.last_path = current;
    usage.next_due = now + trusted_usage_interval;
    base::Result<void> recorded;
    {
        auto workspace = ostrel.workspace.borrow_mut();
        recorded = settings::record_trusted_usage(workspace->settings(), settings::unix_now(), current);
    }
    if (!recorded)
        ostrel.show_error("Workspace Trust", recorded.error());
}

// The folder whose trust applies to the active tab of the active pane, links resolved: a
// folder tab's local folder; an editor's workspace (the folder its server serves, else its
// project, else the file's folder); the folder of a settings page or of a repository view;
// the folder holding a viewed file. None for what has no local folder.
std::optional<std::filesystem::path> workspace_trust_folder(const Ostrel& ostrel)
{
    namespace fs = std::filesystem;
    std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab)
        return std::nullopt;
    std::optional<fs::path> folder;
    if (const panels::LocationList* list = tab->folder_list()) {
        folder = panels::location_list_current(*list).location.local_path();
    } else if (const state::SettingsContent* page = tab->settings_content()) {
        folder = page->folder;
    } else if (const auto* viewer = std::get_if<state::ViewerContent>(&tab->content)) {
        folder = viewer->path.parent_path();
    } else if (auto of_tab = room_parts().tab_trust_folder) {
        folder = of_tab(ostrel, *tab);
    }
    if (!folder)
        return std::nullopt;
    return settings::canonical_folder(*folder);
}

} // namespace app::window
