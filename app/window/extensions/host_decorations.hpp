// What extension hosts do to the text of the open editors: the ranges they decorate, placed
// and taken back by decoration type, and the documents' languages they list or change.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "gui/color.hpp"
#include "gui/elements/text.hpp"

namespace gui {
class App;
}

namespace app::window {

class Ostrel;

// The theme colours a decoration's options may name by id, and whether the theme is dark
// (which of the options' "dark" and "light" members applies).
struct DecorationThemeColors {
    bool dark { false };
    gui::Hsla foreground {};
    gui::Hsla background {};
    gui::Hsla error {};
    gui::Hsla selection {};
    gui::Hsla muted {};
    gui::Hsla link {};
};
DecorationThemeColors decoration_theme_colors(const gui::App& app);

// The highlight a decoration type's render options give: colour, background, bold, italic,
// underline (wavy or straight) and strike-through; whatever cannot be read is left out.
gui::HighlightStyle decoration_highlight_style(const base::json::Value& options, const DecorationThemeColors& colors);

// A host's "decorations" event. With a document and data, the ranges of that decoration type
// replace the type's earlier ranges in every open editor of the document (ranges computed
// for another version of the text are dropped); without them the type was disposed and its
// ranges leave every editor.
void apply_host_decorations(Ostrel& ostrel, std::uint64_t host, const base::json::Value& event, gui::App& app);

// The ids of the languages a document may be set to: the built-in ones and those the
// enabled extensions contribute.
std::set<std::string> window_language_ids(const Ostrel& ostrel);

// A host's document request about languages: "languages" answers the known ids,
// "setLanguage" changes an open document's language (the document's snapshot is the answer;
// "Unknown language identifier", "Document is no longer open"). None for other actions.
std::optional<base::Result<base::json::Value>> answer_language_request(Ostrel& ostrel, const base::json::Value& request, gui::App& app);

} // namespace app::window
