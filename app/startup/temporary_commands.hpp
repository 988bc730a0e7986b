// The Temporary Panel's commands (temporary_commands.cpp); filled in after the file-operation
// commands, whose handlers they fall back to outside a Temporary Panel.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace app::startup {

void fill_temporary_entry_points(commands::EntryPoints& entries);

} // namespace app::startup
