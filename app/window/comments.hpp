// Toggle Line Comment (Ctrl+/) and Toggle Block Comment (Alt+Shift+A) in the active code editor,
// with the comment tokens of the document's language, as one edit.
#pragma once

namespace app::commands {
class EntryPoints;
}

namespace app::window {

void fill_comment_entry_points(commands::EntryPoints& entries);

} // namespace app::window
