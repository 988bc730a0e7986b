#include "app/window/core/trusted_usage.hpp"

#include "app/settings/settings_json.hpp"
#include "app/window/core/ostrel.hpp"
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

} // namespace app::window
