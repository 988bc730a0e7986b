// The window's side of Temporary Panels and saved collections: opening a panel, adding and
// removing references, writing a linked panel back to its collection and spreading the rows
// to every panel of that collection in every open window, and the collection steps that the
// prompts accept (Save As, Open, Forget). The commands that use them live in
// temporary_commands.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/panels/temporary.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace app::window {

class Ostrel;

// Opens a fresh, unlinked Temporary Panel at the end of the side's tabs and selects it.
void open_temporary_panel(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx);
// The side's active tab's rows when that tab is a Temporary Panel.
panels::ListingState* active_temporary_tab(Ostrel& ostrel, std::size_t side);
// Adds references to the side's active Temporary Panel; they are dropped while a modal is
// open or when that tab is no Temporary Panel.
void temporary_panel_rows(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                          gui::Context<Ostrel>& cx);
// Removes the selected references of the side's active Temporary Panel; nothing on disk is
// touched. False when the side shows no Temporary Panel.
bool remove_selected_references(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx);

// Entries a file operation removed (trashed or deleted): the Temporary Panels and saved
// collections of the window drop their references to them and to what lay inside them
// (an archive file's members too); a changed collection is written back once. True when a
// panel changed.
bool drop_removed_references(Ostrel& ostrel, const std::vector<std::filesystem::path>& removed, gui::Context<Ostrel>& cx);
// Entries a file operation moved (from, to): the references follow them as above.
bool follow_moved_references(Ostrel& ostrel, const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
                             gui::Context<Ostrel>& cx);
// Writes the rows of a linked panel into its collection and spreads them; a failure unlinks
// every panel of the collection and says so. Returns the failure.
base::Result<void> save_collection(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx);
// Gives every panel linked to the collection, in this window and the others, these rows; with
// none, unlinks them (they keep their rows).
void sync_collection_tabs(Ostrel& ostrel, std::int64_t collection, const std::optional<std::vector<panels::ListingEntry>>& rows,
                          gui::Context<Ostrel>& cx);

// The accept steps of the collection prompts.
base::Result<void> save_temporary_collection_as(Ostrel& ostrel, std::string_view typed_name, gui::Context<Ostrel>& cx);
// Shows collection `id` as a Temporary Panel linked to it on the active side.
base::Result<void> open_collection_panel(Ostrel& ostrel, std::int64_t id, gui::Context<Ostrel>& cx);
// Deletes the collection the side shows once the typed text is its name; its panels are
// unlinked and keep their references.
base::Result<void> forget_collection(Ostrel& ostrel, std::size_t side, std::string_view typed, gui::Context<Ostrel>& cx);

} // namespace app::window

namespace app::window {

// The content of a listing tab (the Temporary Panel): its rows around the cursor, clicks,
// double clicks that open, header sorts and the panel's actions run as commands.
gui::AnyElement render_listing_tab(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
