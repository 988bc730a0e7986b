// Quick view and quick edit: Ctrl+F3 shows the file under the cursor in a preview tab of
// the other pane that follows the cursor from then on (a picture or a video in its viewer,
// any other file read-only in the editor; a folder or ".." shows nothing), and Ctrl+F4
// opens the file for editing in the other pane, going back to this tab when it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "app/commands/dispatcher.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/shared_commands.hpp"
#include "gui/context.hpp"
#include "gui/time.hpp"

namespace app::window {

class Ostrel;

// What a preview tab that moved on goes on showing while the next file opens: its last
// editor or viewer, under an id of its own so that the new viewer does not replace it, until
// `until` or until the new picture is decoded, so that stepping through files does not flash
// "Loading preview…" at each step.
struct RetainedPreview {
    state::PaneTab shown;
    gui::Instant until {};
};
inline constexpr gui::Duration retained_preview_time = std::chrono::milliseconds(100);

// What each following preview tab was last pointed at (none: no file under the cursor), and
// what each shows in the meantime, by the preview tab's id.
struct WindowQuickView {
    std::map<std::uint64_t, std::optional<std::filesystem::path>> shown;
    std::map<std::uint64_t, RetainedPreview> retained;
};

// What the tab `tab_id` shows in place of its own content; none when nothing is retained.
state::PaneTab* retained_preview(Ostrel& ostrel, std::uint64_t tab_id);
// Drops the retained contents that have had their time, whose tab went, or whose new picture
// is ready; true when one went.
bool expire_retained_previews(Ostrel& ostrel, gui::Instant now, gui::Context<Ostrel>& cx);

// Points every preview tab that follows the other pane's active tab at the file under that
// pane's cursor when it changed; true when one moved on.
bool sync_preview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// "Select a file to preview", "Loading preview…", or why the file does not show.
gui::AnyElement render_preview_tab(const state::PreviewContent& preview, gui::App& app);
// "quick-view" and "quick-edit".
void fill_quick_view_entry_points(commands::EntryPoints& entries);

} // namespace app::window
