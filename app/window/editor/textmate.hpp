// The window's side of TextMate highlighting: the language data it chooses grammars from, and
// the choice made for each editor when it opens a document or its language changes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/editor/textmate.hpp"
#include "base/json.hpp"

namespace gui {
class App;
}

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// The window's language data; the built-in grammars until extensions contribute theirs.
const editor::LanguageContributions& language_contributions(Ostrel& ostrel);

// The language id of a file: the built-in one of its extension, else the one the installed
// extensions' languages give its name or its longest extension, else "text".
std::string detected_language_for_path(const Ostrel& ostrel, const std::filesystem::path& path);

// Tree-sitter or a TextMate grammar for the document's editor (and its second pane's copy),
// for the language given, else for its path.
void choose_editor_highlighting(
    Ostrel& ostrel, editor::EditorDocument& document, const std::optional<std::string>& language, gui::App& app);

// Reads the installed extensions' languages and grammars again when the profile's extensions
// changed, and makes the editors' TextMate highlighters again when the token theme of the
// colour theme changed; true when either did.
bool follow_highlighting_sources(Ostrel& ostrel, gui::App& app);

// What the window's inspection shows of an editor's TextMate highlighting: its scope and the
// style names of the tokens on its first rows; none without one.
std::optional<base::json::Value> textmate_inspection(const editor::EditorDocument& document, gui::App& app);

} // namespace app::window
