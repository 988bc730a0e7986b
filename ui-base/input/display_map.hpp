// The least display map an input needs: its own copy of the text as shown, soft-wrapped
// into rows at the text area's width with the input's font, size and tab size, and the
// fold map over those rows (empty until the code editor folds). The input state keeps one
// (ui-base/input/state), wraps once in the first prepaint, follows every edit by rewrapping
// only the rows it touched, and converts between text offsets and display points with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/text_system.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"
#include "ui-base/input/sum_tree.hpp"
#include "ui-base/input/text_measure.hpp"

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

// A label drawn inside a line at a byte offset without being part of the text (a parameter
// name, an inferred type).
struct Inlay {
    std::uint64_t offset { 0 };
    std::string label;
    bool operator==(const Inlay&) const = default;
};

// The inlays of a text, sorted by offset (equal offsets in the order they came).
class InlayMap {
public:
    const std::vector<Inlay>& all() const { return m_inlays; }
    bool empty() const { return m_inlays.empty(); }
    // Those with start <= offset < end, or <= end when `include_end`.
    std::span<const Inlay> in_range(std::uint64_t start, std::uint64_t end, bool include_end) const;
    void assign(std::vector<Inlay> inlays) { m_inlays = std::move(inlays); }
    // Those inside a replaced range go; those at or after its end move by the length change,
    // so an inlay at an insertion point ends up after the inserted text.
    void edit(std::uint64_t start, std::uint64_t end, std::uint64_t inserted);

private:
    std::vector<Inlay> m_inlays;
};

// A byte range drawn as a chip of a fixed width in place of its text (an inline token).
struct TokenWidth {
    std::uint64_t start { 0 };
    std::uint64_t end { 0 };
    float width { 0 };
    bool operator==(const TokenWidth&) const = default;
};

// One buffer line as wrap rows: the starts of its segments (the first is 0), the widths for
// which they stay the same, and the indentation of its continuation rows.
struct WrappedLine {
    std::uint64_t len { 0 };
    std::vector<std::uint64_t> segments { 0 };
    float valid_from { -3.4028235e38f };
    float valid_below { 3.4028235e38f };
    std::int32_t indent { 0 };
    bool dirty { false }; // edited; wraps again in the next sync
};

// What every stretch of lines sums up: counts, the longest line and the widths for which no
// line in it would change.
struct WrapSummary {
    std::uint64_t lines { 0 };
    std::uint64_t rows { 0 };
    std::uint64_t text_len { 0 };
    std::uint64_t longest { 0 };
    std::uint64_t longest_line { 0 };
    float valid_from { -3.4028235e38f };
    float valid_below { 3.4028235e38f };

    static WrapSummary of(const WrappedLine& line);
    WrapSummary& operator+=(const WrapSummary& next);
};

// Whether `width` lies in [from, below), floats in their total order (a NaN is never inside).
bool width_in(float width, float from, float below);

// Soft-wrap rows of every text line: each line is cut into segments, byte ranges of the
// line; the first segment starts at 0. Kept in a sum tree sought by line or by wrap row.
class TextWrapper {
public:
    std::uint64_t row_count() const { return m_lines.summary().rows; }
    std::uint64_t line_count() const { return m_lines.size(); }
    // The text line holding a wrap row (the last line past the end).
    std::uint64_t line_of_row(std::uint64_t row) const;
    std::uint64_t first_row_of_line(std::uint64_t line) const;
    // The starts of a line's segments, relative to the line's start.
    const std::vector<std::uint64_t>& segments(std::uint64_t line) const { return m_lines.at(line).segments; }
    const WrappedLine& line(std::uint64_t line) const { return m_lines.at(line); }
    const WrapSummary& summary() const { return m_lines.summary(); }
    // Counted up whenever any line's segments change.
    std::uint64_t segments_generation() const { return m_generation; }

    WrapPoint offset_to_display_point(const Rope& text, ByteCount offset) const;
    // line start + min(segment start + column, segment end); a row past the end gives the
    // text length.
    ByteCount display_point_to_offset(const Rope& text, std::uint64_t row, ByteCount column) const;

private:
    friend class DisplayMap;

    sum_tree::SumTree<WrappedLine, WrapSummary> m_lines;
    std::uint64_t m_generation { 0 };
};

// Folded buffer-line ranges, shown over the wrap rows. A fold (start, end) keeps its first
// and last lines visible and hides the lines between them.
class FoldMap {
public:
    struct Fold {
        std::uint64_t start { 0 }; // the header line, stays visible
        std::uint64_t end { 0 };   // the closing line, stays visible
        constexpr Fold() = default;
        // A fold never ends before it starts: producers drop such ranges before they make one.
        Fold(std::uint64_t start_line, std::uint64_t end_line);
        bool operator==(const Fold&) const = default;
    };

    void set_folds(std::vector<Fold> folds);
    const std::vector<Fold>& folded() const { return m_folded; }
    // The rows hidden, as half-open wrap-row spans.
    const std::vector<Fold>& folds() const { return m_active; }
    // Candidates that `toggle_fold` can fold, one per start line.
    void set_foldable(std::vector<Fold> foldable);
    const std::vector<Fold>& foldable() const { return m_foldable; }
    // Unfolds what starts at `line`, or folds the candidate starting there.
    void toggle_fold(std::uint64_t line);
    // Unfolds every fold that starts at `line` (none there: only a rebuild is asked for).
    void unfold_row(std::uint64_t line);
    // The fold that hides `line` (its outermost), none for a visible line.
    std::optional<Fold> hiding(std::uint64_t line) const;
    bool is_folded(std::uint64_t line) const;
    bool is_foldable(std::uint64_t line) const;
    // Moves the folded and foldable ranges through an edit that replaced lines
    // [first, old_last] by [first, new_last]. `lines_before_first`: the edit only put whole
    // lines in front of line `first` (Enter at its start), so a range starting there moves too.
    void edit_lines(std::uint64_t first, std::uint64_t old_last, std::uint64_t new_last, bool lines_before_first = false);

    // (visible, display row); visible when the row lies outside every fold and below the
    // row count.
    std::pair<bool, std::uint64_t> to_display_offset(std::uint64_t wrap_row) const;
    // A row inside a fold moves to the fold's header row, a row past the end to the last row.
    std::uint64_t clamp_display_offset(std::uint64_t wrap_row) const;
    // (valid, wrap row); valid for display rows below the number of visible rows.
    std::pair<bool, std::uint64_t> to_buffer_offset(std::uint64_t display_row) const;
    std::uint64_t visible_rows() const;
    // Rebuilds the hidden spans over unwrapped rows (one row per line); skipped while the
    // text and the rows are the same and no rebuild was asked for.
    void rebuild(std::uint64_t text_version, std::uint64_t wrap_rows);
    // The same over a wrapper's rows; also whenever any line's segments changed.
    void rebuild(const TextWrapper& wrapper, std::uint64_t text_version);
    std::uint64_t rebuilds() const { return m_rebuilds; }

private:
    template <typename FirstRow>
    void build(std::uint64_t rows, std::uint64_t lines, FirstRow first_row);
    std::uint64_t hidden_before(std::uint64_t wrap_row) const;
    // How many spans start before the row, and the span that hides it (none: it is shown).
    std::size_t spans_before(std::uint64_t wrap_row) const;
    const Fold* span_hiding(std::uint64_t wrap_row) const;

    std::vector<Fold> m_folded;
    std::vector<Fold> m_foldable;
    std::vector<Fold> m_active;
    // Rows the spans before each one hide, for bisecting by wrap row and by display row.
    std::vector<std::uint64_t> m_hidden_before;
    std::uint64_t m_hidden_total { 0 };
    std::uint64_t m_rows { 0 };
    std::optional<std::uint64_t> m_version;
    std::optional<std::uint64_t> m_generation;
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
    // None: lines are never cut. A new width rewraps only the lines whose segments it changes.
    void set_wrap_width(std::optional<float> width, gui::TextSystem& text_system);
    // Continuation rows keep the line's leading spaces (on by default).
    void set_indent_wrapped_rows(bool indent, gui::TextSystem& text_system);
    // The first wrap; later calls do nothing.
    void ensure_wrapped(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system);
    void rewrap_all(const Rope& text, gui::TextSystem& text_system);
    void clear_width_cache();
    // Replaces the inlays (already checked and sorted); rewraps the lines of the old and the
    // new ones while wrapping.
    void set_inlays(std::vector<Inlay> inlays, gui::TextSystem& text_system);
    const InlayMap& inlays() const { return m_inlays; }
    // The width an inlay takes in a row: its label at 0.8 of the font size, and 0.12 of the
    // size on each side.
    double inlay_width(std::string_view label, gui::TextSystem& text_system) const;
    // Replaces the inline tokens' widths; rewraps the lines whose tokens changed.
    void set_token_widths(std::vector<TokenWidth> tokens, gui::TextSystem& text_system);
    const std::vector<TokenWidth>& token_widths() const { return m_tokens; }
    // Counted up whenever the inlays or the token widths are replaced, so that rows laid out
    // before are laid out again with the new room.
    std::uint64_t overlay_version() const { return m_overlay_version; }
    // Toggles the fold that starts at a buffer line and rebuilds the hidden rows at once.
    void toggle_fold(std::uint64_t line)
    {
        m_folds.toggle_fold(line);
        rebuild_folds();
    }
    void unfold_row(std::uint64_t line)
    {
        m_folds.unfold_row(line);
        rebuild_folds();
    }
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

    // Whole-text passes that kept lines whose validity held the new width, and lines a
    // width change rewrapped (for tests).
    std::uint64_t resize_passes() const { return m_resize_passes; }
    const text_measure::TextWidthCache& width_cache() const { return m_width_cache; }
    // The monospace state of the current font (none before the first line needed it).
    const text_measure::MonospaceState* monospace() const { return m_mono.get(); }

private:
    WrappedLine wrap_line(std::string_view line, std::uint64_t line_offset, gui::TextSystem& text_system);
    void wrap_line_into(WrappedLine& out, std::string_view line, std::uint64_t line_offset, gui::TextSystem& text_system);
    WrappedLine wrap_tokens(std::string_view line, std::uint64_t line_offset);
    const text_measure::MeasureFont& measure_font(gui::TextSystem& text_system);
    void rewrap_lines_at(std::vector<std::uint64_t> offsets, gui::TextSystem& text_system);
    void replace_lines(std::uint64_t first, std::uint64_t last, std::vector<WrappedLine> lines);
    void rewrap_lines(std::uint64_t first, std::uint64_t last, gui::TextSystem& text_system);
    void resize(gui::TextSystem& text_system);
    void rebuild_folds() { m_folds.rebuild(m_wrapper, m_version); }

    Rope m_text;
    std::uint64_t m_version { 0 };
    std::optional<gui::FontDescriptor> m_font;
    float m_font_size { 0 };
    std::uint64_t m_tab_size { 2 };
    std::optional<float> m_wrap_width;
    bool m_wrapped { false };
    bool m_indent_wrapped_rows { true };
    // Lines edited since the last sync: [first, last], none when clean.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_dirty_lines;
    // Per-font data shared with the wrapper (its character widths); made on its next pass.
    std::shared_ptr<gui::LineWrapper> m_line_wrapper;
    // This font's probe outcome (none: not asked yet; null inside: not monospace).
    std::optional<text_measure::MonospaceProbe> m_probe;
    std::unique_ptr<text_measure::MonospaceState> m_mono;
    std::optional<text_measure::MeasureFont> m_measure_font;
    text_measure::TextWidthCache m_width_cache;
    InlayMap m_inlays;
    std::vector<TokenWidth> m_tokens;
    std::uint64_t m_overlay_version { 0 };
    TextWrapper m_wrapper;
    FoldMap m_folds;
    std::uint64_t m_full_wraps { 0 };
    std::uint64_t m_lines_wrapped { 0 };
    std::uint64_t m_resize_passes { 0 };
};

} // namespace ui_base::input::display_map
