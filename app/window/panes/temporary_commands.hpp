// The Temporary Panel's commands (temporary_commands.cpp); filled in after the file-operation
// commands, whose handlers they fall back to outside a Temporary Panel.
#pragma once

#include <functional>
#include <string_view>

#include "app/commands/dispatcher.hpp"
#include "app/panels/model.hpp"
#include "app/panels/temporary.hpp"
#include "app/window/core/shared_commands.hpp"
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

} // namespace app::window
