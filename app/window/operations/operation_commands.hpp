// The file-operation commands of the window: F5 copies and F6 moves the marked entries
// (or the one under the cursor) after the copy or move options, with the other pane's
// folder as the destination; F8 and Shift+Delete ask before they trash or delete; F7,
// Shift+F4 and F2 ask for a name. The prompts and what their answers start live in
// prompt_window.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/commands/dispatcher.hpp"
#include "app/operations/desktop_opener.hpp"

namespace app::window {

class Ostrel;

void fill_operation_entry_points(commands::EntryPoints& entries);

// "open" (Enter) on a local file hands it to the desktop's default application, unless the
// system might run it (a run-capable type, or execute bits) and the setting asks first:
// then "Run Program?" or "Open Suspicious File?" asks. Folders and the parent entry
// navigate as before.
// The program that hands files to the desktop (tests put a recording stand-in here).
void use_desktop_opener(operations::DesktopOpener opener);
operations::DesktopOpener& window_desktop_opener();
// Hands `path` to the desktop; a handler that fails shows a notice in this window.
void open_on_desktop(Ostrel& ostrel, const std::filesystem::path& path);

// A local file opened as Enter opens it: handed to the desktop, or the run question asked.
// False when the program opens such a file itself (archives, built-in viewers).
bool hand_file_to_desktop(commands::CommandHost& h, const std::string& name, const std::filesystem::path& path,
                          std::uint32_t mode);

} // namespace app::window
