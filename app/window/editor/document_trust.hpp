// Whether an editor's local file counts as trusted, as the language set-up finds it: the
// folder that must be trusted first is kept with the editor record (its workspace folder while
// that lies outside every trusted folder, else the file's own folder while the file lies in
// none). The record is born with it, the set-up sets it again each time it runs, a file moved
// elsewhere takes its new place's, and a change of the trusted folders renews it for every
// editor. The extension hosts see a document in full by it.
#pragma once

#include <cstdint>

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// Sets the editor's untrusted folder from its path, its workspace folder and the window's
// trusted folders; documents that are no local file (archive members, provider and untitled
// documents) have none.
void mark_untrusted_folder(const Ostrel& ostrel, editor::EditorDocument& document);

} // namespace app::window
