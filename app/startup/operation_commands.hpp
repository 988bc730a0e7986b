// The file-operation commands of the window: F5 copies and F6 moves the marked entries
// (or the one under the cursor) into the folder the other pane shows, F8 moves them to
// the trash. They start the job through `start_file_operation`; the confirmation and
// options dialogs, and F7, Shift+F8 and Create File with their name and safety prompts,
// replace or add rows here once those dialogs exist.
#pragma once

#include "app/commands/dispatcher.hpp"

namespace app::startup {

void fill_operation_entry_points(commands::EntryPoints& entries);

} // namespace app::startup
