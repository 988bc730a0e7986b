// The file-operation commands of the window: F5 copies and F6 moves the marked entries
// (or the one under the cursor) into the folder the other pane shows, F8 moves them to
// the trash. They start the job through `start_file_operation`; the confirmation and
// options dialogs, and F7, Shift+F8 and Create File with their name and safety prompts,
// replace or add rows here once those dialogs exist.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/commands/dispatcher.hpp"
#include "app/operations/desktop_opener.hpp"

namespace app::startup {

void fill_operation_entry_points(commands::EntryPoints& entries);

// "open" (Enter) on a local file hands it to the desktop's default application, unless the
// system might run it (a run-capable type, or execute bits) and the setting asks first:
// until the confirmation prompt exists such a file is not opened and a notice says why.
// Folders and the parent entry navigate as before.
// The program that hands files to the desktop (tests put a recording stand-in here).
void use_desktop_opener(operations::DesktopOpener opener);

// A local file opened as Enter opens it: handed to the desktop, or the run question's notice.
// False when the program opens such a file itself (archives, built-in viewers).
bool hand_file_to_desktop(commands::CommandHost& h, const std::string& name, const std::filesystem::path& path,
                          std::uint32_t mode);

} // namespace app::startup
