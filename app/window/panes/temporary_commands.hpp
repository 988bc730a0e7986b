// The Temporary Panel's commands (temporary_commands.cpp); filled in after the file-operation
// commands, whose handlers they fall back to outside a Temporary Panel.
#pragma once

#include <functional>
#include <string_view>

#include "app/commands/dispatcher.hpp"
#include "app/panels/model.hpp"
#include "app/panels/temporary.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

void fill_temporary_entry_points(commands::EntryPoints& entries);

// Adds references to the Temporary Panel on the other side, opening one there first when
// that side shows something else; the active side stays active.
void send_to_opposite_panel(Ostrel& ostrel, const std::vector<panels::Reference>& references, gui::Context<Ostrel>& cx);

// Enter and F3 show a referenced text file read-only in the editor, F4 (`id` "edit") edits
// it; folders and archives are browsed, pictures and videos go to the desktop.
void open_listing_reference(commands::CommandHost& h, const panels::Reference& reference, std::string_view id);

// Runs `mine`; when it did not take the command, the handler `id` had before.
commands::CommandHandler chain_command(const commands::EntryPoints& entries, std::string_view id,
                                       std::function<bool(commands::CommandHost&)> mine);

// The other side shows the folder that holds `location`, with its cursor on it (or on its
// name once the listing lands).
void reveal_in_other_side(Ostrel& ostrel, std::size_t side, const panels::PanelLocation& location,
                          gui::Context<Ostrel>& cx);

} // namespace app::window
