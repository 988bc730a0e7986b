// Texts that name codicons inline as "$(name)": extension labels, status items and the
// window's own status line. A row of text runs and icon glyphs, and the Markdown form of
// tooltips where each reference becomes the glyph itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.hpp"
#include "gui/forward.hpp"

namespace app::chrome {

// The glyph of a reference; a modifier after "~" ("sync~spin") is dropped, so the plain
// icon is drawn. None for an empty or unknown name.
std::optional<std::string_view> codicon_glyph(std::string_view reference);

struct CodiconRun {
    std::string text; // the run's text, or the icon's glyph
    bool icon { false };
    bool operator==(const CodiconRun&) const = default;
};
// The text split into runs and icons in order. "\$(name)" shows the reference literally, an
// unknown name or a reference without ")" stays text. Runs may be empty (the one before an
// icon at the start); control characters in runs are shown as control pictures.
std::vector<CodiconRun> codicon_runs(std::string_view text);

// The runs as one row: text runs on one line, ellipsised when cut; icons in the "codicon"
// family.
gui::AnyElement render_markdown_codicons(std::string_view text, gui::Window& window, gui::App& app);

// A Markdown tooltip's source with every reference of a plain-text node (not in code spans
// or code blocks) that names a known icon, consists of ASCII letters, digits, "-" and "~" and
// is not preceded by a backslash, replaced by its glyph. Unchanged when `icons` is false or
// the text has no "$(".
std::string markdown_with_codicons(std::string_view markdown, bool icons);

} // namespace app::chrome
