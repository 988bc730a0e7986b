// Drops on the file panels: entries dragged from a panel and files dragged in from other
// programs, onto a folder row (into that folder), another row or a column's background (into
// the column's folder), a Temporary Panel (as references), or a pane tab (a folder tab takes
// them into its folder, a Temporary Panel tab as references). Shift at the drop moves,
// anything else copies, each after the "Copy" or "Move" question with the destination;
// drops while a dialog is open or an operation runs, and drops on a view that changed since
// it was drawn, are ignored. A drag resting on a tab for a second brings that tab forward.
#pragma once

#include <optional>
#include <vector>

#include "app/chrome/pane_tabs.hpp"
#include "app/operations/drops.hpp"
#include "app/panel-view/file_panel.hpp"
#include "app/panels/temporary.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// How long a drag rests on a tab before the tab comes forward.
inline constexpr gui::Duration tab_hover_delay = std::chrono::seconds(1);

// The pending activation of the tab a file drag rests on, with its timer; replacing or
// clearing it drops the timer.
struct TabDropHover {
    operations::TabHoverActivation state;
    std::optional<gui::Task<void>> timer;
    void cancel()
    {
        state.clear();
        timer.reset();
    }
};

// The folder a drop on `target` goes into; none when the view is gone or was listed again.
std::optional<panels::PanelLocation> file_drop_target_location(Ostrel& ostrel, const panel_view::FileDropTarget& target);
// The dragged entries as references (marked entries when the drag started on a marked row);
// none when the view changed since the drag started.
std::optional<std::vector<panels::Reference>> file_drag_references(Ostrel& ostrel, const panel_view::FileDrag& drag);
// The dropped paths as references, each once: absolute paths that end in a name (trailing "/"
// and "." aside; "/a/b/" is kept as dropped, "/" and "/a/.." are not), folders by what they
// lead to.
std::vector<panels::Reference> external_references(const std::vector<std::filesystem::path>& paths);

void drop_file_drag(Ostrel& ostrel, const panel_view::FileDrag& drag, const panels::PanelLocation& destination,
                    gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx);
void drop_external_paths(Ostrel& ostrel, const std::vector<std::filesystem::path>& paths,
                         const panels::PanelLocation& destination, gui::Modifiers modifiers, gui::Window& window,
                         gui::Context<Ostrel>& cx);
// Adds dropped references to the Temporary Panel that the side shows.
void drop_on_temporary_panel(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                             gui::Context<Ostrel>& cx);

// A file drag moving over the window, for the strip of `pane`: starts, keeps or stops the
// wait before the tab under `at` comes forward.
void hover_tab_during_drag(Ostrel& ostrel, std::size_t pane, gui::Point<gui::Pixels> at, gui::Context<Ostrel>& cx);

// Files dropped on the tab with id `tab_id` of `pane`.
void drop_file_drag_on_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, const panel_view::FileDrag& drag,
                           gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx);
void drop_external_paths_on_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id,
                                const std::vector<std::filesystem::path>& paths, gui::Modifiers modifiers,
                                gui::Window& window, gui::Context<Ostrel>& cx);

// The tab bar's hooks for file drags: drop targets on the tabs, drag moves on the strip.
void attach_tab_file_drops(chrome::PaneTabHandlers& handlers, gui::WeakEntity<Ostrel> weak);

} // namespace app::window
