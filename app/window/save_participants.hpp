// Saving an editor through its save participants: first the will-save listeners of the command
// hosts that have any (their batches of edits applied in turn, waited for at most 2 s), then with
// "editor.formatOnSave" true (for its
// language, else for all) and a server that formats documents, the text is formatted first
// (at most 5 s; a failure or a timeout is logged and the save goes on), then written. A text
// changed while the formatter worked abandons the save with a message, writing nothing.
#pragma once

#include <cstdint>

#include "gui/context.hpp"

namespace app::window {

class Ostrel;

inline constexpr const char* save_changed_during_participants
    = "Document or workspace changed during save. Save again to write your edits.";

void save_with_participants(Ostrel& ostrel, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
