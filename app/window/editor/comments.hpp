// Toggle Line Comment (Ctrl+/) and Toggle Block Comment (Alt+Shift+A) in the active code editor,
// with the comment tokens of the document's language configuration (else the program's own
// table for the language), as one edit; and that configuration's brackets, pairs and
// indentation rules installed in the editor.
#pragma once

#include <cstdint>

namespace app::commands {
class EntryPoints;
}
namespace gui {
class App;
}

namespace app::window {

class Ostrel;

void fill_comment_entry_points(commands::EntryPoints& entries);

// The language configuration the editor's server document reports becomes the editing rules
// of both its views; none leaves them to the language's defaults.
void apply_language_configuration(Ostrel& ostrel, std::uint64_t editor, gui::App& app);

} // namespace app::window
