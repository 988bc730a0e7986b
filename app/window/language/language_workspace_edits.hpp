// A language host's workspace edits ("ostrel/workspaceEdit"): an extension's code action or
// command that carries an edit, or its rename participants updating imports. The edit goes
// through the window's one workspace-edit path (open editors take it as an edit with undo,
// other files inside the host's trusted folder are written whole, file operations run first);
// the host hears the new text and version of every open document of its own that changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/language/messages.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// The folder of the server or host of that generation while the user trusts it: files that are
// not open may be changed only there. None when it is untrusted or gone.
std::optional<std::filesystem::path> trusted_host_folder(const Ostrel& ostrel, std::uint64_t generation);

// Applies the edit and answers the host: an array of {uri, version, text}, or {"error": text}
// when nothing was applied.
void apply_language_host_workspace_edit(Ostrel& ostrel, const language::event::WorkspaceEdit& event, gui::Window& window,
    gui::Context<Ostrel>& cx);

} // namespace app::window
