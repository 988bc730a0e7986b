// What the three input modes share about themselves: the runtime mode setting (single
// line, auto-grow, code editor) with its rows and tab settings, and the events an input
// emits (`InputEvent`, `InputEdits`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/rope.hpp"

namespace ui_base::input::mode {

using ::text::ByteCount;
using ::text::Point;
using ::text::Rope;

struct SingleLineSetting {
    std::uint64_t rows { 1 };
    std::uint64_t tab_size { 2 };
    bool hard_tabs { false };
};

// Rows follow the text between the two bounds (a minimum above the maximum is fatal).
struct AutoGrowSetting {
    std::uint64_t rows { 1 };
    std::uint64_t min_rows { 1 };
    std::uint64_t max_rows { 1 };
};

// The code editor's own settings; its language state joins when the editor mode comes.
struct CodeEditorSetting {
    std::uint64_t rows { 1 };
    std::uint64_t tab_size { 2 };
    bool hard_tabs { false };
    bool line_number { true };
    bool indent_guides { true };
    bool folding { true };
    bool highlight_current_line { true };
    bool auto_pairs { true };
    // The language whose editing rules (pairs, indentation) apply; none: the defaults.
    std::optional<std::string> language {};
};

using InputModeSetting = std::variant<SingleLineSetting, AutoGrowSetting, CodeEditorSetting>;

struct TabSettings {
    std::uint64_t tab_size { 2 };
    bool hard_tabs { false };
};
TabSettings tab_settings(const InputModeSetting& setting);
std::uint64_t rows(const InputModeSetting& setting);

struct InputEvent {
    enum class Kind { Change, Focus, Blur, PressEnter };
    Kind kind { Kind::Change };
    // PressEnter: the flags of the Enter action.
    bool secondary { false };
    bool shift { false };
    bool operator==(const InputEvent&) const = default;
};

// One changed range: byte offsets and (row, byte column) points before and after, with
// a snapshot of the whole text after the change.
struct InputEdit {
    std::uint64_t start_byte { 0 };
    std::uint64_t old_end_byte { 0 };
    std::uint64_t new_end_byte { 0 };
    Point start_point {};
    Point old_end_point {};
    Point new_end_point {};
    Rope text {};
};

struct InputEdits {
    std::vector<InputEdit> edits;
};

} // namespace ui_base::input::mode
