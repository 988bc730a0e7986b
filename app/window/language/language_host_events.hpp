// What the language host asks of the window's editors through its session's events.
#pragma once

#include "app/language/messages.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// Applies a host's edit to the editor it names when that editor is the active tab's, open
// for editing, served by the host's connection and still at the version the host edited,
// then brings the servers' copies up to date; answers whether it was applied (false in
// every other case, and for edits that do not fit the text).
void apply_host_editor_edit(Ostrel& ostrel, const language::event::EditorEdit& event, gui::Window& window, gui::App& app);

} // namespace app::window
