// Drops on the file panels: entries dragged from a panel and files dragged in from other
// programs, onto a folder row (into that folder), another row or a column's background (into
// the column's folder), or a Temporary Panel (as references). Shift at the drop moves, anything
// else copies; drops while a dialog is open or an operation runs, and drops on a view that
// changed since it was drawn, are ignored.
#pragma once

#include <optional>
#include <vector>

#include "app/panel-view/file_panel.hpp"
#include "app/panels/temporary.hpp"
#include "gui/context.hpp"

namespace app::startup {

class Ostrel;

// The folder a drop on `target` goes into; none when the view is gone or was listed again.
std::optional<panels::PanelLocation> file_drop_target_location(Ostrel& ostrel, const panel_view::FileDropTarget& target);
// The dragged entries as references (marked entries when the drag started on a marked row);
// none when the view changed since the drag started.
std::optional<std::vector<panels::Reference>> file_drag_references(Ostrel& ostrel, const panel_view::FileDrag& drag);
// The dropped paths as references: absolute paths with a last name, each once.
std::vector<panels::Reference> external_references(const std::vector<std::filesystem::path>& paths);

void drop_file_drag(Ostrel& ostrel, const panel_view::FileDrag& drag, const panels::PanelLocation& destination,
                    gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx);
void drop_external_paths(Ostrel& ostrel, const std::vector<std::filesystem::path>& paths,
                         const panels::PanelLocation& destination, gui::Modifiers modifiers, gui::Window& window,
                         gui::Context<Ostrel>& cx);
// Adds dropped references to the Temporary Panel that the side shows.
void drop_on_temporary_panel(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                             gui::Context<Ostrel>& cx);

} // namespace app::startup
