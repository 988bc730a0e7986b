// Saving an editor through its save participants, one after another, each with a time
// limit: the will-save listeners of the command hosts (one host at a time, by id, 2 s each;
// only for a local file inside their workspace folder whose trust is theirs), the language
// host's will-save participants of the editor's document ("ostrel/willSave", 2 s), then with
// "editor.formatOnSave" true and a server that formats documents, the formatter (5 s).
// A participant that fails or is too slow is logged and skipped; the file is written at the
// end. A text, server, workspace or trust changed while one works abandons the save with a
// message, writing nothing. One run per window at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/language/results.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

inline constexpr const char* save_changed_during_participants
    = "Document or workspace changed during save. Save again to write your edits.";
inline constexpr std::string_view invalid_will_save_edits = "Invalid edits from onWillSaveTextDocument";

void save_with_participants(Ostrel& ostrel, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx);

// Groups of protocol edits (one per participant) over the text they were made for: one
// replacement per non-empty group, sorted; any group that does not resolve, or groups that
// overlap, refuse them all ("Invalid edits from onWillSaveTextDocument"); a reply of another
// shape gives the reading error.
using ParticipantEdits = base::Result<std::vector<language::ByteEdit>>;
ParticipantEdits check_will_save_edits(const language::Json& groups, const ::text::Rope& snapshot);

} // namespace app::window
