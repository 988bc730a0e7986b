// Codicons: the icon font of the command surfaces and its name table, both carried in the
// executable and read once, on first use. The toolbar and other command surfaces look an
// icon up by name and draw its character with the font.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "gui/element.hpp"

namespace gui {
class App;
struct FontDescriptor;
class TextSystem;
class Window;
} // namespace gui

namespace ui_components {

inline constexpr std::string_view codicon_font_family = "codicon";

// The embedded TrueType font bytes, for the text system's font registry.
std::span<const std::byte> codicon_font_bytes();
// The embedded name table ("short_name,character,unicode" and one line per icon).
std::string_view codicon_name_table();

// Header skipped; each line's first field the name, the second the character; a line
// without a second field adds nothing; a later line replaces an earlier one.
std::unordered_map<std::string, std::string> parse_codicon_table(std::string_view table);

// The character (UTF-8) of an icon; none for a name not in the table. Thread-safe.
std::optional<std::string_view> codicon(std::string_view name);

// Registers the font with the application's text system once.
void ensure_codicon_font(gui::Window& window, gui::App& app);
// The same in two steps, for a text system made on another thread before the application
// has it: the font registered there (true when it was), then the outcome handed to the
// application, whose windows then register nothing. Unlike `ensure_codicon_font`, the
// registration does not load `codicon_measure_font`: the start loads it with the other
// fonts of its first frame.
base::Result<void> register_codicon_font(gui::TextSystem& text);
void adopt_codicon_font(gui::App& app, bool registered);
// The font an icon's glyph is measured in, to centre it in its box.
gui::FontDescriptor codicon_measure_font();

// The horizontal shift that centres a glyph's outline in a box `box_width` wide, from the
// glyph's outline left edge and width and its advance; 0 without metrics.
float codicon_centring_shift(float box_width, float outline_left, float outline_width);

// An icon drawn in a box `box_width` × `box_height` that does not shrink, the glyph at
// `size` px (weight 400, line height = box height), moved so that its outline sits in the
// middle of the box; a name without a glyph draws "•".
gui::AnyElement codicon_icon(std::string_view name, gui::Window& window, gui::App& app, float size = 16,
                             float box_width = 16, float box_height = 18);

} // namespace ui_components
