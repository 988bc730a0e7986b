// The least display map an input needs: its own copy of the text as shown, soft-wrapped
// into rows at the text area's width with the input's font, size and tab size, and the
// fold map over those rows (empty until the code editor folds). The input state keeps one
// (ui-base/input/state), wraps once in the first prepaint, follows every edit by rewrapping
// only the rows it touched, and converts between text offsets and display points with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gui/text_system.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace gui {
class LineWrapper;
}

namespace ui_base::input::display_map {

using ::text::ByteCount;
using ::text::ByteRange;
using ::text::Rope;

// A place in the wrapped text: the wrap row (over the whole text), the index of the row's
// wrap segment within its text line, and the byte column within that segment.
struct WrapPoint {
    std::uint64_t row { 0 };
    std::uint64_t segment { 0 };
    ByteCount column {};
    bool operator==(const WrapPoint&) const = default;
};

// A display row and a byte column in it.
struct DisplayPoint {
    std::uint64_t row { 0 };
    ByteCount column {};
    bool operator==(const DisplayPoint&) const = default;
};

// Soft-wrap rows of every text line: each line is cut into segments, byte ranges of the
// line; the first segment starts at 0.
class TextWrapper {
public:
    // A line that was edited and waits for its next wrap.
    static constexpr std::uint64_t dirty = ~std::uint64_t(0);

    std::uint64_t row_count() const;
    std::uint64_t line_count() const { return m_lines.size(); }
    // The text line holding a wrap row (the last line past the end).
    std::uint64_t line_of_row(std::uint64_t row) const;
    std::uint64_t first_row_of_line(std::uint64_t line) const;
    // The starts of a line's segments, relative to the line's start.
    const std::vector<std::uint64_t>& segments(std::uint64_t line) const { return m_lines[line]; }

    WrapPoint offset_to_display_point(const Rope& text, ByteCount offset) const;
    // line start + min(segment start + column, segment end); a row past the end gives the
    // text length.
    ByteCount display_point_to_offset(const Rope& text, std::uint64_t row, ByteCount column) const;

private:
    friend class DisplayMap;
    void reindex() const;

    std::vector<std::vector<std::uint64_t>> m_lines;
    mutable std::vector<std::uint64_t> m_first_rows; // prefix sums; empty when stale
};

// Folded ranges of wrap rows. A fold keeps its first row visible and hides the rest.
class FoldMap {
public:
    struct Fold {
        std::uint64_t start { 0 }; // the row that stays visible
        std::uint64_t end { 0 };   // one past the last hidden row
        bool operator==(const Fold&) const = default;
    };

    void set_folds(std::vector<Fold> folds);
    const std::vector<Fold>& folds() const { return m_active; }
    // (visible, display row); visible when the row lies outside every fold and below the
    // row count.
    std::pair<bool, std::uint64_t> to_display_offset(std::uint64_t wrap_row) const;
    // A row inside a fold moves to the fold's visible row, a row past the end to the last row.
    std::uint64_t clamp_display_offset(std::uint64_t wrap_row) const;
    // (valid, wrap row); valid for display rows below the number of visible rows.
    std::pair<bool, std::uint64_t> to_buffer_offset(std::uint64_t display_row) const;
    std::uint64_t visible_rows() const;
    // Rebuilds the folded ranges for the wrapped text; skipped while the text is the same
    // and no rebuild was asked for.
    void rebuild(std::uint64_t text_version, std::uint64_t wrap_rows);
    std::uint64_t rebuilds() const { return m_rebuilds; }

private:
    std::uint64_t hidden_before(std::uint64_t wrap_row) const;

    std::vector<Fold> m_requested;
    std::vector<Fold> m_active;
    std::uint64_t m_rows { 0 };
    std::optional<std::uint64_t> m_version;
    bool m_requested_rebuild { true };
    std::uint64_t m_rebuilds { 0 };
};

class DisplayMap {
public:
    DisplayMap();
    ~DisplayMap();
    DisplayMap(DisplayMap&&) noexcept;
    DisplayMap& operator=(DisplayMap&&) noexcept;

    // Each rewraps everything once when its value changed, and otherwise only checks
    // the folds.
    void set_font(const gui::FontDescriptor& font, float size, gui::TextSystem& text_system);
    void set_tab_size(std::uint64_t tab_size, gui::TextSystem& text_system);
    // None: lines are never cut.
    void set_wrap_width(std::optional<float> width, gui::TextSystem& text_system);
    // The first wrap; later calls do nothing.
    void ensure_wrapped(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system);
    void rewrap_all(const Rope& text, gui::TextSystem& text_system);
    void clear_width_cache();
    // The next `ensure_wrapped` wraps again from its text (the shown text was replaced,
    // by masking for instance).
    void invalidate() { m_wrapped = false; }

    // An edit of the shown text: `range` in the old text became `inserted`. The touched
    // lines wrap again in the next `sync`.
    void edit(ByteRange range, std::string_view inserted, std::uint64_t text_version);
    // Wraps the edited lines; a missed edit (versions apart) wraps everything.
    void sync(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system);

    DisplayPoint offset_to_display_point(ByteCount offset, ByteCount column_delta = {}) const;
    ByteCount offset_for_display_point(std::uint64_t display_row, ByteCount column) const;
    std::uint64_t display_rows() const;

    const Rope& text() const { return m_text; }
    const TextWrapper& wrapper() const { return m_wrapper; }
    FoldMap& fold_map() { return m_folds; }
    const FoldMap& fold_map() const { return m_folds; }
    bool wrapped() const { return m_wrapped; }
    // Full rewraps and rewrapped lines since the map was made (for tests).
    std::uint64_t full_wraps() const { return m_full_wraps; }
    std::uint64_t lines_wrapped() const { return m_lines_wrapped; }

private:
    std::vector<std::uint64_t> wrap_line(std::string_view line, gui::TextSystem& text_system);

    Rope m_text;
    std::uint64_t m_version { 0 };
    std::optional<gui::FontDescriptor> m_font;
    float m_font_size { 0 };
    std::uint64_t m_tab_size { 2 };
    std::optional<float> m_wrap_width;
    bool m_wrapped { false };
    bool m_dirty_lines { false };
    // Per-font data shared with the wrapper (its character widths); made on its next pass.
    std::shared_ptr<gui::LineWrapper> m_line_wrapper;
    TextWrapper m_wrapper;
    FoldMap m_folds;
    std::uint64_t m_full_wraps { 0 };
    std::uint64_t m_lines_wrapped { 0 };
};

} // namespace ui_base::input::display_map
