// The accessibility text of an input: its text cut into runs (one or more per line, at most
// 255 characters each) with character lengths, word starts and, where the layout gives
// them, character boxes, plus the selection as character indices. The input view builds it
// each frame while assistive technology listens; a character is a grapheme cluster.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "text/rope.hpp"

namespace ui_base::input::a11y_text {

using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

struct TextRun {
    std::optional<std::array<double, 4>> bounds; // left, top, right, bottom; physical pixels
    std::string text;
    std::vector<std::uint8_t> character_lengths;
    std::vector<std::uint8_t> word_starts;
    std::optional<std::vector<float>> character_positions;
    std::optional<std::vector<float>> character_widths;
    std::uint64_t first_character_index { 0 };
    bool continues { false };
};

struct TextSelection {
    std::uint64_t anchor { 0 };
    std::uint64_t focus { 0 };
    bool operator==(const TextSelection&) const = default;
};

struct AccessibilityText {
    std::optional<TextSelection> selection;
    std::vector<TextRun> runs;
};

// A character's box in logical window pixels: left, top, width, height.
using CharBox = std::array<float, 4>;
using CharBoxes = std::function<std::optional<CharBox>(ByteRange)>;

inline constexpr std::uint64_t max_run_chars = 255;
inline constexpr std::uint64_t window_bytes = 2048;

// The record of the whole text; absent when a character is longer than 255 bytes.
// `boxes` (single-line inputs with a fitting layout) gives each character's box.
std::optional<AccessibilityText> build(
    const Rope& text, ByteCount anchor, ByteCount focus, float scale, const CharBoxes& boxes = {});

// The text from 2,048 bytes before to 2,048 bytes after the focus, without boxes; anchor
// and focus relative to that window, the anchor clamped into it.
std::optional<AccessibilityText> build_windowed(const Rope& text, ByteCount anchor, ByteCount focus, float scale);

// The number of characters that start before the offset.
std::uint64_t character_index(const Rope& text, ByteCount offset);

// A character index as (run, index within the run); an index at a run's end stays in that
// run unless the run ends with a line break.
std::pair<std::size_t, std::uint64_t> locate(const std::vector<TextRun>& runs, std::uint64_t index);

} // namespace ui_base::input::a11y_text
