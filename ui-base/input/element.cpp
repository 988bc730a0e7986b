/*
 * Lays out, paints and wires up text inputs, from the one-line field to the code editor. A frame
 * runs `request_layout`, `prepaint` and `paint` in that order: prepaint settles the scroll offset,
 * shapes the rows near the view and stores them in the state as the last layout, which painting,
 * hit tests and caret geometry then read. Event and action listeners are registered anew while
 * painting and hold weak handles to the state. The scrollbar element works from the geometry that
 * the text's prepaint records. The templates are instantiated at the end for the three modes.
 */
#include "ui-base/input/element.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "gui/dispatch.hpp"
#include "gui/elements/div.hpp"
#include "gui/key_context.hpp"
#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-base/input/a11y_text.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/input/editor_view.hpp"
#include "ui-base/input/tab_stops.hpp"
#include "ui-base/float_order.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/scroll/scroll_bounce.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::input::element {

using ::text::RopeExt;
using state::InputLayout;
using state::LaidOutLine;
using ::text::ByteCount;
using ::text::RowCount;

namespace {

constexpr float caret_width = 1;
// The caret's share of the line height: in a 20 px line it is 17 px tall, with 1.5 px free above
// and below.
constexpr float caret_height_ratio = 0.85f;

// A single line longer than this is shaped piece by piece, and only the pieces near the
// view or a caret keep their glyphs: a keystroke in a megabyte-long field reshapes one
// piece, and the line's glyphs never all exist at once.
constexpr std::size_t long_line_bytes = 32 * 1024;
// The lower bound keeps the hash from cutting a line into crumbs, the upper one keeps text without
// a hash cut from becoming one huge piece.
constexpr std::size_t piece_min_bytes = 1024;
constexpr std::size_t piece_max_bytes = 16 * 1024;

// Where the pieces of a long line begin. A cut falls between two ASCII bytes where a hash
// of the 12 bytes before says so (after a space more often), so the cuts follow the text
// and an edit moves none but those near it; text without such places is cut at a
// character boundary every `piece_max_bytes`.
std::vector<std::size_t> piece_starts(std::string_view text)
{
    // The first piece starts at 0 even in an empty text, so callers get at least one piece. A
    // piece ends where the next start lies, the last one at the end of the text.
    std::vector<std::size_t> starts { 0 };
    std::size_t last = 0;
    for (std::size_t p = 1; p < text.size(); ++p) {
        std::size_t len = p - last;
        // Nothing is hashed until the piece has its minimum length, so the first KiB after a cut
        // costs only this test per byte.
        if (len < piece_min_bytes)
            continue;
        auto a = static_cast<unsigned char>(text[p - 1]);
        auto b = static_cast<unsigned char>(text[p]);
        bool cut = false;
        // At the upper bound the first byte that is not a UTF-8 continuation byte starts a new
        // piece. In valid UTF-8 that is at most three bytes further on, so a character is not
        // split between two pieces.
        if (len >= piece_max_bytes) {
            cut = !base::utf8::is_continuation(char(b));
        } else if (a < 0x80 && b < 0x80 && p >= 12) {
            // An FNV-1a hash over the 12 bytes before the candidate cut. It depends on nothing
            // else, so the same text gives the same cut wherever it stands in the line, and pieces
            // behind an edit keep their text and can be found again in the cache.
            std::uint32_t h = 2166136261u;
            for (std::size_t k = p - 12; k < p; ++k)
                h = (h ^ static_cast<unsigned char>(text[k])) * 16777619u;
            // The mask sets how often a cut happens: after a space about one hash in 32 passes,
            // elsewhere one in 2048. Spaces are favoured because shaping two words apart changes
            // less than shaping one word in two halves.
            cut = (h & (a == ' ' ? 31u : 2047u)) == 0;
        }
        if (cut) {
            starts.push_back(p);
            last = p;
        }
    }
    return starts;
}

// The band behind the current row of the code editor.
gui::Hsla current_row_color(const theme::Theme& theme, const kind::EditorMode::EditorColors& own)
{
    // A colour set by the editor's own colours is taken as it is, alpha included; only the theme's
    // muted colour is thinned to 60 percent of its alpha.
    if (own.active_line_background)
        return *own.active_line_background;
    gui::Hsla c = theme.colors.muted;
    c.a *= 0.6f;
    return c;
}

// The current row stands out while the editor has the focus and is enabled.
template <typename M>
bool current_row_shown(const InputBaseState<M>& s, gui::Window& window)
{
    // A state whose mode carries no code-editor setting counts as having the highlight switched
    // on; only the focus and the disabled flag then decide.
    const auto* setting = std::get_if<mode::CodeEditorSetting>(&s.mode());
    if (setting && !setting->highlight_current_line)
        return false;
    return !s.disabled() && window.input().is_focused(s.focus_handle());
}

// The program's row highlights of the visible rows as bands from `x`, `width` wide; a disabled
// editor shows them at half strength.
template <typename Rows>
void paint_row_bands(const decorations::EditorDecorations& decorations, const Rows& rows, bool disabled, float x, float width, float y0,
    gui::Window& window)
{
    if (decorations.row_highlights.empty())
        return;
    // Works on whatever row type has `row`, `top` and `height`. Tops count from the text origin,
    // so `y0`, the origin's height in the window, is added. A highlight entry without a colour
    // paints no band.
    for (const auto& row : rows) {
        auto it = decorations.row_highlights.find(row.row);
        if (it == decorations.row_highlights.end() || !it->second.color)
            continue;
        gui::Hsla c = *it->second.color;
        if (disabled)
            c.a *= 0.5f;
        window.paint_quad({ .bounds = { { gui::px(x), gui::px(y0 + row.top) }, { gui::px(width), gui::px(row.height) } }, .background = gui::Fill(c) });
    }
}

// The definition link under the pointer in the highlight theme's "link_text" style, at full
// opacity; none without a link or without that style.
std::optional<gui::Highlight> link_text_style(const InputBaseState<kind::EditorMode>& s)
{
    // The link range alone is not enough: the provider must have answered with at least one
    // target, so a word is not styled as a link while the question is still open or when nothing
    // was found.
    const auto& d = s.mode_data();
    if (!d.definition_link || !d.definition_links || d.definition_links->empty() || !d.style_resolver)
        return std::nullopt;
    auto style = d.style_resolver("link_text");
    if (!style)
        return std::nullopt;
    // The style is a local copy, so raising its alpha leaves the theme's own style alone.
    if (style->color)
        style->color->a = 1;
    return gui::Highlight { d.definition_link->start.value, d.definition_link->end.value, *style };
}

// Where the pointer shows the hand over the definition link, whatever the theme paints it in.
std::optional<gui::Bounds<gui::Pixels>> link_hit_area(const InputBaseState<kind::EditorMode>& s)
{
    // Has the same conditions as `link_text_style` but for the style: under a theme without
    // "link_text" the word keeps its colours and still gets the hand cursor.
    const auto& d = s.mode_data();
    if (!d.definition_link || !d.definition_links || d.definition_links->empty())
        return std::nullopt;
    return s.bounds_for_range(d.definition_link->start, d.definition_link->end);
}

} // namespace

// ---- the text-input handler ----

template <typename M>
template <typename F>
auto InputHandler<M>::with_state(F&& fn)
{
    using R = std::invoke_result_t<F&, InputBaseState<M>&, gui::Context<InputBaseState<M>>&>;
    // The handler holds the state weakly, since the platform may still call it after the input is
    // gone. A dead state makes a void call do nothing and makes the others return a default value:
    // no range, no text or a length of 0. The branch on void is needed because `R {}` cannot be
    // returned for it in the same way.
    auto strong = m_state.upgrade();
    if constexpr (std::is_void_v<R>) {
        if (strong)
            strong->update(m_window->app(), fn);
    } else {
        if (!strong)
            return R {};
        return strong->update(m_window->app(), fn);
    }
}

// Only the primary selection is reported, though the state can hold several carets. The range is
// in UTF-16 units with its start before its end; the separate flag says whether the caret stands
// at the start.
template <typename M>
std::optional<gui::Utf16Selection> InputHandler<M>::selected_text_range()
{
    return with_state([](InputBaseState<M>& s, auto&) -> std::optional<gui::Utf16Selection> {
        return gui::Utf16Selection { s.range_to_utf16(s.selections().primary_range()), s.selections().primary_is_reversed() };
    });
}

// The state converts the UTF-16 range itself, so clamping and caret rules stay in one place.
template <typename M>
void InputHandler<M>::set_selected_text_range(gui::Utf16Range range)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.set_selected_range_utf16(range, cx); });
}

// The marked range is the text of a running composition. No value means that none is running,
// which differs from an empty range.
template <typename M>
std::optional<gui::Utf16Range> InputHandler<M>::marked_text_range()
{
    return with_state([](InputBaseState<M>& s, auto&) -> std::optional<gui::Utf16Range> {
        if (auto r = s.marked_range())
            return s.range_to_utf16(*r);
        return std::nullopt;
    });
}

// The range goes to bytes and back, so `adjusted` tells the caller which UTF-16 range the returned
// text really covers when the asked one did not fit the text.
template <typename M>
std::optional<std::string> InputHandler<M>::text_for_range(gui::Utf16Range range, gui::Utf16Range& adjusted)
{
    return with_state([&](InputBaseState<M>& s, auto&) -> std::optional<std::string> {
        auto bytes = s.range_from_utf16(range);
        adjusted = s.range_to_utf16(bytes);
        if (s.masked()) {
            std::string bullets;
            // One bullet per UTF-16 unit, not per character: an adjusted range of 2 to 5 gives
            // three bullets. The answer thus has the length the caller expects from the range, and
            // the password's text stays inside.
            for (auto i = adjusted.start; i < adjusted.end; ++i)
                bullets += "\xE2\x80\xA2";
            return bullets;
        }
        if (bytes.end < bytes.start)
            return std::string();
        return ::text::rope_slice_to_string(s.text(), bytes);
    });
}

// Counts the real text, also for a masked input; this agrees with `text_for_range`, which answers
// one bullet for each unit.
template <typename M>
::text::Utf16Count InputHandler<M>::text_length()
{
    return with_state([](InputBaseState<M>& s, auto&) -> ::text::Utf16Count { return s.text().utf16_len(); });
}

// A missing range is passed on as it is, and the state picks the place. The window kept by the
// handler is handed over because an edit needs it.
template <typename M>
void InputHandler<M>::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.replace_text_in_range(range, text, *m_window, cx); });
}

// Puts composition text into the input and marks it. `selected` is passed on unchanged, so the
// state alone decides how it relates to the new text.
template <typename M>
void InputHandler<M>::replace_and_mark_text_in_range(
    std::optional<gui::Utf16Range> range, std::string_view text, std::optional<gui::Utf16Range> selected)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.replace_and_mark_text_in_range(range, text, selected, *m_window, cx); });
}

// Ends the composition through the state, which takes the window because ending it can be more
// than dropping the mark.
template <typename M>
void InputHandler<M>::unmark_text()
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.end_composition(*m_window, cx); });
}

// Answers from the last layout held by the state, so the platform can place its candidate window
// beside the text. No value comes back when the state is gone or knows no bounds for the range.
template <typename M>
std::optional<gui::Bounds<gui::Pixels>> InputHandler<M>::bounds_for_range(gui::Utf16Range range)
{
    return with_state([&](InputBaseState<M>& s, auto&) {
        auto bytes = s.range_from_utf16(range);
        return s.bounds_for_range(bytes.start, bytes.end);
    });
}

// Takes a point in window coordinates and leaves the search to the state; the answer is a UTF-16
// index, as the platform counts.
template <typename M>
std::optional<::text::Utf16Count> InputHandler<M>::character_index_for_point(gui::Point<gui::Pixels> point)
{
    return with_state([&](InputBaseState<M>& s, auto&) { return s.character_index_for_point(point); });
}

template <typename M>
gui::TextInputHints InputHandler<M>::hints()
{
    return with_state([](InputBaseState<M>& s, auto&) { return s.text_input_hints(); });
}

// ---- layout ----

template <typename M>
gui::LayoutId InputTextElement<M>::request_layout(gui::Window& window, gui::App& app)
{
    // The style, font size and line height found here are kept in members and used again by
    // `prepaint` and `paint`, so this has to run first in a frame. The theme's foreground replaces
    // the window's text colour, and the editor's own foreground replaces both.
    const auto& s = m_state.read(app);
    m_text_style = window.text_style();
    m_text_style.color = theme::Theme::current_or_default(app).colors.foreground;
    if constexpr (M::editor)
        m_text_style.color = s.mode_data().editor_colors.foreground.value_or(m_text_style.color);
    m_font_size = m_text_style.font_size_in_pixels(window.rem_size()).value;
    m_line_height = m_text_style.line_height_in_pixels(window.rem_size()).value;
    gui::Style style;
    style.size.width = gui::full();
    // At least one row, so an input set to zero rows still has a height to click on.
    auto rows = std::max<std::uint64_t>(1, s.rows());
    if constexpr (!M::multi_line) {
        // A one-line field is one line high; its row count only raises the minimum height.
        style.min_size.height = gui::px(m_line_height * static_cast<float>(rows));
        style.size.height = gui::px(m_line_height);
    } else {
        // A text area is its rows tall, raised to the next whole device pixel so the last
        // row is never cut at fractional scales.
        // Element edges are snapped to whole pixels, which would take 62.4 px down to 62:
        // the minimum goes up to the next whole pixel as well.
        if (const auto* grow = std::get_if<mode::AutoGrowSetting>(&s.mode()))
            rows = std::min(rows, std::max<std::uint64_t>(1, grow->max_rows));
        // A scale factor of zero or less counts as 1, as it is divided by below. With a 20.8 px
        // line, 3 rows and a scale of 1.25 the height is 62.4 px, which is 78 device pixels
        // already, and the outer rounding raises the minimum to 63.
        double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
        double device = std::ceil(double(m_line_height) * double(rows) * scale) / scale;
        // The small amount taken off absorbs floating-point noise: a height of 60.0000001 stays 60
        // and does not become 61.
        style.min_size.height = gui::px(static_cast<float>(std::ceil(device - 1e-6)));
        style.size.height = gui::full();
        style.flex_grow = 1;
    }
    return window.request_layout(style, {});
}

// Splits the element into gutter and text area and records in `m_editor` what painting the gutter
// needs. `prepaint` calls it before anything is wrapped, since the width left for the text decides
// the wrapping. Other modes get their bounds back unchanged.
template <typename M>
gui::Bounds<gui::Pixels> InputTextElement<M>::editor_text_bounds(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    if constexpr (!M::editor) {
        (void)window, (void)app;
        return bounds;
    } else {
        const auto& s = m_state.read(app);
        const auto* setting = std::get_if<mode::CodeEditorSetting>(&s.mode());
        const auto& decorations = s.mode_data().decorations;
        float rem = window.rem_size().value;
        // The numbers take the gutter style's font and size where it sets them.
        gui::TextStyle label_style = gutter_style::gutter_text_style(m_text_style, m_gutter_style);
        editor_gutter::GutterSwitches switches { !setting || setting->line_number, !setting || setting->folding,
            !decorations.gutter_markers.empty(), decorations.marker_column_width, gutter_style::gutter_padding(m_gutter_style, rem) };
        // The widest of the ten digits: numbers are right-aligned, so no row needs measuring.
        float digit_width = switches.line_numbers ? gutter_style::widest_digit(window.text_system(), label_style, rem) : 0.0f;
        // Starts from an empty record: `prepaint` appends the visible rows to it later, and rows
        // of an earlier pass would otherwise be painted again.
        m_editor = {};
        m_editor.gutter = editor_gutter::gutter_metrics(RopeExt::lines_len(s.text()).value, digit_width, switches);
        m_editor.label_font = { label_style.font_family, label_style.font_weight, label_style.font_style, label_style.font_features, label_style.font_fallbacks };
        m_editor.label_font_size = label_style.font_size_in_pixels(window.rem_size()).value;
        if (switches.line_numbers) {
            // Both baselines in the editor's line height: a smaller gutter font sits lower.
            m_editor.label_baseline = gutter_style::gutter_baseline_offset(window.text_system(), label_style, m_line_height, rem);
            // The shift is what the label lacks to stand on the text's baseline: with baselines of
            // 15 for the text and 13 for the label it is 2. Painting adds the shift and the
            // label's baseline, which lands on the text's 15.
            m_editor.label_shift = gutter_style::gutter_baseline_offset(window.text_system(), m_text_style, m_line_height, rem) - m_editor.label_baseline;
        }
        m_editor.line_numbers = switches.line_numbers;
        m_editor.folding = switches.folding;
        m_editor.highlight_current_row = !setting || setting->highlight_current_line;
        m_editor.element_bounds = bounds;
        float gutter = m_editor.gutter.width;
        // A 300 px element with a 50 px gutter leaves 240 px after the 10 px right margin. The
        // lower bound of 1 px keeps the width positive when the gutter fills a narrow element.
        return { { bounds.origin.x + gui::px(gutter), bounds.origin.y },
            { gui::px(std::max(1.0f, bounds.size.width.value - gutter - editor_gutter::right_margin)), bounds.size.height } };
    }
}

namespace {

// How many indentation guides a row shows: one at the start of every indentation step its
// leading blanks reach into (TABs to their stops). A blank row shows the fewer guides of the
// nearest non-blank rows above and below, so guides run on through blank lines.
std::uint64_t leading_columns(std::string_view row, std::uint64_t tab_size, bool& blank)
{
    // A TAB goes to the next stop: at column 1 with a tab size of 4 it adds 3. A carriage return
    // is passed over, so an empty row with a CRLF ending still counts as blank. `blank` is written
    // on both ways out; `tab_size` must not be 0.
    std::uint64_t col = 0;
    for (char c : row) {
        if (c == ' ')
            ++col;
        else if (c == '\t')
            col += tab_size - col % tab_size;
        else if (c != '\r') {
            blank = false;
            return col;
        }
    }
    blank = true;
    return col;
}

// `shown`: the row's text as laid out; rows above and below are read from the rope.
std::uint64_t guide_count(const ::text::Rope& text, std::uint64_t row, std::string_view shown, std::uint64_t tab_size)
{
    // Rounds up to whole steps: 5 columns at a tab size of 4 reach into two steps, which gives
    // guides at columns 0 and 4.
    auto level_in = [&](std::string_view line, bool& blank) { return (leading_columns(line, tab_size, blank) + tab_size - 1) / tab_size; };
    auto level_of = [&](std::uint64_t r, bool& blank) {
        RowCount at(r);
        return level_in(text.to_string({ RopeExt::line_start_offset(text, at), text.row_end(at) }), blank);
    };
    // The row's own text comes from the layout, so a row that is not blank needs no read from the
    // rope.
    bool blank = false;
    std::uint64_t own = level_in(shown, blank);
    if (!blank)
        return own;
    // Not far: a guide through a long run of blank rows is not worth a scan of the file.
    constexpr std::uint64_t reach = 200;
    std::uint64_t rows = RopeExt::lines_len(text).value;
    std::optional<std::uint64_t> above, below;
    // The walk goes outwards until a row with text is found. Comparing before the decrement keeps
    // the unsigned `r` from running below 0.
    for (std::uint64_t r = row; r > 0 && row - r < reach && !above;) {
        --r;
        bool b = false;
        auto level = level_of(r, b);
        if (!b)
            above = level;
    }
    for (std::uint64_t r = row + 1; r < rows && r - row < reach && !below; ++r) {
        bool b = false;
        auto level = level_of(r, b);
        if (!b)
            below = level;
    }
    // Without a row of text within reach on both sides there is nothing for a guide to connect, so
    // blank rows at the top and bottom of the text show none. Between levels 3 and 1 a blank row
    // shows 1.
    if (!above || !below)
        return 0;
    return std::min(*above, *below);
}

// The inlays and token chips of a code-editor row, each on the sub-line that shows it: an
// inlay at an inner wrap break on the row that starts there, one at the line end on the last.
void collect_row_gaps(LaidOutLine& line, const display_map::DisplayMap& dm, const state::TokenList* tokens, gui::TextSystem& ts)
{
    const auto& subs = line.layout.lines;
    if (subs.empty())
        return;
    std::uint64_t start = line.start.value, len = line.display.size();
    auto sub_of = [&](std::uint64_t at) {
        auto it = std::partition_point(subs.begin() + 1, subs.end(), [&](const gui::WrappedLayout::Line& l) { return l.start.value <= at; });
        return static_cast<std::size_t>(it - subs.begin()) - 1;
    };
    for (const auto& inlay : dm.inlays().in_range(start, start + len, true)) {
        std::uint64_t at = inlay.offset - start;
        state::RowGap gap;
        gap.sub = sub_of(at);
        gap.at = gap.end = ByteCount(at);
        gap.width = static_cast<float>(dm.inlay_width(inlay.label, ts));
        // The index of the inlay in the full list, found by pointer distance. This needs
        // `in_range` to hand out elements of `all()` itself, not copies.
        gap.source = static_cast<std::size_t>(&inlay - dm.inlays().all().data());
        gap.label = inlay.label;
        line.gaps.push_back(std::move(gap));
    }
    if (tokens)
        for (const auto& width : dm.token_widths()) {
            // A chip must lie wholly inside the row and cover at least one byte; others are left
            // to the plain text.
            if (width.start < start || width.end > start + len || width.end <= width.start)
                continue;
            // Widths and tokens are two lists, matched by their exact range. A width with no such
            // token is passed over, so its text is shown as it is and no chip is drawn for a token
            // that has gone.
            auto token = std::find_if(tokens->begin(), tokens->end(), [&](const auto& t) { return t.start.value == width.start && t.end.value == width.end; });
            if (token == tokens->end())
                continue;
            state::RowGap gap;
            gap.sub = sub_of(width.start - start);
            gap.at = ByteCount(width.start - start);
            gap.end = ByteCount(width.end - start);
            gap.width = width.width;
            gap.chip = true;
            gap.source = static_cast<std::size_t>(token - tokens->begin());
            gap.label = token->identity[2];
            line.gaps.push_back(std::move(gap));
        }
    // Sub-line, then offset; an inlay before a chip at the same offset; inlays at one offset in
    // the order they came.
    std::stable_sort(line.gaps.begin(), line.gaps.end(), [](const state::RowGap& a, const state::RowGap& b) {
        return std::tie(a.sub, a.at, a.chip) < std::tie(b.sub, b.at, b.chip);
    });
}

} // namespace

// Makes the frame's layout. The order matters: the view size and the display map come first, then
// the content height, then a waiting scroll request and the clamp, and only then the rows, because
// which rows are in view depends on the final scroll offset. The layout is stored in the state at
// the end, where painting and hit tests find it.
template <typename M>
void InputTextElement<M>::prepaint(gui::Bounds<gui::Pixels> element_bounds, gui::Window& window, gui::App& app)
{
    // The code editor's presses reach it over the gutter too (a press there lands on the row's
    // start); the gutter's own hitbox, painted later, gives it the arrow. Taken before what is
    // placed over the text (fold placeholders), so that lies above it.
    m_hitbox = window.input().insert_hitbox(element_bounds, window.content_mask());
    gui::Bounds<gui::Pixels> bounds = element_bounds;
    if constexpr (M::editor)
        bounds = editor_text_bounds(element_bounds, window, app);
    auto& ts = window.text_system();
    gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style,
        m_text_style.font_features, m_text_style.font_fallbacks };
    float lh = m_line_height;
    float font_size = m_font_size;
    m_state.update(app, [&](InputBaseState<M>& s, gui::Context<InputBaseState<M>>& cx) {
        const auto& text = s.text();
        bool masked = s.masked();
        s.set_viewport_height(bounds.size.height.value);
        s.set_visible_size(bounds.size);
        // The overscroll is kept apart from the scroll offset and added to the layout's origin
        // only, so a bounce past the edge does not change which rows count as in view.
        float overscroll = s.prepare_layout(font, font_size, window);
        const auto& dm = s.display_map();
        const auto& wrapper = dm.wrapper();
        auto total_rows = M::multi_line ? RopeExt::lines_len(text).value : 1;
        // The display map wraps what is shown; a masked text area shows its rows unwrapped.
        bool wrapped_rows = wrapper.line_count() == total_rows;
        float wrap_width = M::multi_line ? bounds.size.width.value : 0.0f;
        auto& cache = s.row_cache();
        // What the cached rows are valid for. `shape_row` takes a cached row without checking it
        // again, so whatever changes a row's text, wrapping, glyphs or gaps has to be part of this
        // key. The overlay version stands for inlays and chips, which just the editor has.
        cache.prepare({ s.text_version(), m_text_style.font_family, font_size, wrap_width, s.tab_settings().tab_size, masked,
            M::editor ? dm.overlay_version() : 0 });
        // The first wrap row of a buffer row; without matching wrap data a buffer row is its own
        // wrap row.
        auto first_row_of = [&](std::uint64_t row) { return wrapped_rows ? wrapper.first_row_of_line(row) : row; };
        // The wrap rows in view (with their margin); set before the rows are laid out.
        // A single-line field shapes its one row whole.
        std::uint64_t wrap_first = 0, wrap_last = M::multi_line ? 0 : ~std::uint64_t(0);
        // TABs reach the next multiple of tab-size spaces, as the display map wraps them.
        float space_width = 0;
        {
            // The width of one space in this font is the unit for tab stops, for the piece of
            // selection drawn past a line end and for the columns counted right of a row's text.
            gui::TextRun space_run { ::text::bytes(1), font };
            space_width = ts.shape_line(" ", gui::px(font_size), std::span(&space_run, 1))->width.value;
        }
        float tab_width = space_width * static_cast<float>(s.tab_settings().tab_size);
        // Shapes one wrapped part of a row. Three forms come out: the shared glyphs as they are, a
        // copy with TABs widened, or a copy whose indices and positions are moved for its place in
        // the row and for the inlays and chips on it.
        auto shape_sub_line = [&](LaidOutLine& line, std::size_t i) {
            auto& sub = line.layout.lines[i];
            ++cache.shaped;
            cache.bytes_shaped += (sub.end - sub.start).value;
            std::string_view part = std::string_view(line.display).substr(sub.start.value, (sub.end - sub.start).value);
            gui::TextRun run { ::text::bytes(part.size()), font };
            auto shaped = ts.shape_line(part, gui::px(font_size), std::span(&run, 1));
            // The gaps are sorted by sub-line, so those of one sub-line form a single run that two
            // searches can bound.
            auto gaps_begin = std::find_if(line.gaps.begin(), line.gaps.end(), [&](const state::RowGap& g) { return g.sub == i; });
            auto gaps_end = std::find_if(gaps_begin, line.gaps.end(), [&](const state::RowGap& g) { return g.sub != i; });
            bool gaps = gaps_begin != gaps_end;
            // With gaps the TABs are left to `open_row_gaps`, which knows the room that gaps take
            // up; widening them here as well would count them twice. Masked rows hold bullets, so
            // they have no TABs to widen.
            if (!masked && !gaps && part.find('\t') != std::string_view::npos) {
                auto expanded = std::make_shared<gui::ShapedLine>(*shaped);
                tab_stops::expand_tabs(*expanded, part, tab_width);
                shaped = std::move(expanded);
            }
            // The row's first sub-line starts at byte 0 and so already has the right indices; it
            // can share the shaped line without a copy.
            if (sub.start == ByteCount() && !gaps) {
                sub.shaped = std::move(shaped);
                return;
            }
            // Glyph indices count from the row's start, like the sub-line's own range.
            auto moved = std::make_shared<gui::ShapedLine>(*shaped);
            for (auto& glyph_run : moved->runs)
                for (auto& g : glyph_run.glyphs)
                    g.index += sub.start;
            // Inlays and chips push the glyphs after them on (TABs then reach their stops
            // from the row start with the room counted).
            if (gaps)
                state::open_row_gaps(*moved, line.display, std::span(&*gaps_begin, static_cast<std::size_t>(gaps_end - gaps_begin)), tab_width);
            sub.shaped = std::move(moved);
        };
        // Long single lines: their pieces, and the glyphs of those near the view or a caret.
        auto shape_piece = [&](std::string_view part) {
            ++cache.shaped;
            cache.bytes_shaped += part.size();
            gui::TextRun run { ::text::bytes(part.size()), font };
            return ts.shape_line(part, gui::px(font_size), std::span(&run, 1));
        };
        float view_width = bounds.size.width.value;
        // Decides whether a piece of a long line keeps its glyphs. Scrolled by 500 px in a 300 px
        // view, the wanted stretch runs from 200 to 1100, which is the view with one more view on
        // either side, so small scrolls find their glyphs ready.
        auto piece_needed = [&](std::size_t i) {
            const auto& placed = cache.placed;
            // Near the text in view (as scrolled now), with a view's width on either side.
            float left = -s.scroll_offset().x.value - view_width, right = left + 3 * view_width;
            auto near_view = [&](std::size_t k) {
                float x = placed[k].x;
                return x <= right && x + placed[k].piece->width >= left;
            };
            // Both ends are inclusive, so a caret on the border of two pieces keeps both of them.
            auto holds_caret = [&](std::size_t k) {
                for (const auto& sel : s.selections().all())
                    for (ByteCount o : { sel.start, sel.end })
                        if (o.value >= placed[k].start && o.value <= placed[k].end)
                            return true;
                return false;
            };
            // The neighbours of a caret's piece are needed too, so a caret that crosses into the
            // next piece finds geometry there. The start of the loop avoids stepping below 0, and
            // the size test lets `place_pieces` ask while the list is still growing.
            for (std::size_t k = i == 0 ? 0 : i - 1; k <= i + 1 && k < placed.size(); ++k)
                if (holds_caret(k))
                    return true;
            return near_view(i);
        };
        // Cuts a long line into pieces and gives each its x position. A piece whose text was met
        // before is taken from the cache with its width, so after a keystroke mainly the piece
        // around the edit is shaped.
        auto place_pieces = [&](const std::string& display) {
            std::uint64_t generation = ++cache.piece_generation;
            cache.placed.clear();
            cache.pieces_in_glyphs.clear();
            auto starts = piece_starts(display);
            float x = 0;
            for (std::size_t i = 0; i < starts.size(); ++i) {
                std::size_t a = starts[i], b = i + 1 < starts.size() ? starts[i + 1] : display.size();
                std::string_view part(display.data() + a, b - a);
                std::uint64_t hash = std::hash<std::string_view> {}(part);
                state::RowLayoutCache::Piece* found = nullptr;
                // Different texts can share a hash, so the stored text is compared as well before
                // an entry is reused.
                auto [lo, hi] = cache.pieces.equal_range(hash);
                for (auto it = lo; it != hi && !found; ++it)
                    if (it->second.text == part)
                        found = &it->second;
                if (!found) {
                    auto shaped = shape_piece(part);
                    found = &cache.pieces.emplace(hash, state::RowLayoutCache::Piece { std::string(part), shaped->width.value, std::move(shaped), 0 })->second;
                }
                // Marks the entry as used by this pass. Two equal pieces in one line share a
                // single entry, while each has its own record in `placed`.
                found->generation = generation;
                // `placed` keeps pointers to cache entries, which therefore must stay where they
                // are while others are inserted or erased.
                cache.placed.push_back({ a, b, x, found });
                x += found->width;
                // Glyphs far from the view are let go at once, so a paste never holds them all.
                if (!piece_needed(cache.placed.size() - 1))
                    found->shaped.reset();
            }
            // Drops the pieces that this pass did not touch. It has to follow the loop, since
            // until then an old entry may still be matched by a later part of the line.
            std::erase_if(cache.pieces, [&](const auto& entry) { return entry.second.generation != generation; });
        };
        // Joins the glyphs of the needed pieces into the line's one sub-line. It runs whenever the
        // row is asked for, because scrolling or moving a caret changes which pieces are needed
        // while the text stays the same.
        auto refresh_long_line = [&](LaidOutLine& line) {
            std::vector<std::size_t> needed;
            for (std::size_t i = 0; i < cache.placed.size(); ++i)
                if (piece_needed(i))
                    needed.push_back(i);
            auto& sub = line.layout.lines.front();
            // The same set of pieces as last time gives the same glyphs, so the joined line is
            // kept.
            if (sub.shaped && needed == cache.pieces_in_glyphs)
                return;
            std::vector<bool> keep(cache.placed.size(), false);
            for (std::size_t i : needed)
                keep[i] = true;
            for (std::size_t i = 0; i < cache.placed.size(); ++i)
                if (!keep[i] && cache.placed[i].piece->shaped) {
                    // Equal pieces share their glyphs. A piece out of view must not let them go
                    // while another place with the same text is still needed.
                    bool elsewhere = false;
                    for (std::size_t k : needed)
                        elsewhere = elsewhere || cache.placed[k].piece == cache.placed[i].piece;
                    if (!elsewhere)
                        cache.placed[i].piece->shaped.reset();
                }
            auto merged = std::make_shared<gui::ShapedLine>();
            merged->font_size = gui::px(font_size);
            merged->len = ::text::bytes(line.display.size());
            float width = 0;
            // The width sums all pieces, shaped or not, as their widths outlive their glyphs. The
            // content size and the scroll range therefore cover the whole line.
            for (const auto& placed : cache.placed)
                width += placed.piece->width;
            merged->width = gui::px(width);
            for (std::size_t i : needed) {
                auto& placed = cache.placed[i];
                // Glyphs let go earlier are made again from the text kept in the piece.
                if (!placed.piece->shaped)
                    placed.piece->shaped = shape_piece(placed.piece->text);
                const auto& shaped = *placed.piece->shaped;
                merged->ascent = std::max(merged->ascent, shaped.ascent);
                merged->descent = std::max(merged->descent, shaped.descent);
                for (const auto& run : shaped.runs) {
                    gui::ShapedRun moved { run.font_id, {} };
                    moved.glyphs.reserve(run.glyphs.size());
                    for (auto g : run.glyphs) {
                        // Moves a glyph from its piece to the line: index 5 in a piece that starts
                        // at byte 2048 becomes 2053, and its x grows by the piece's own x.
                        g.index += ::text::bytes(placed.start);
                        g.position.x = g.position.x + gui::px(placed.x);
                        moved.glyphs.push_back(g);
                    }
                    merged->runs.push_back(std::move(moved));
                }
            }
            sub.shaped = std::move(merged);
            // Remembered for the comparison at the top of the next call; `place_pieces` empties
            // this list so that new text is joined afresh.
            cache.pieces_in_glyphs = std::move(needed);
        };
        // Returns the cached row, making it on first use. Text, sub-lines and gaps are set up
        // once, while glyphs are filled in for the sub-lines in view at the time of the call. The
        // reference points into the cache, so a caller that wants to change the row for this frame
        // has to copy it.
        auto shape_row = [&](RowCount row) -> const LaidOutLine& {
            auto it = cache.rows.find(row.value);
            if (it == cache.rows.end()) {
                LaidOutLine line;
                line.row = row;
                line.start = M::multi_line ? RopeExt::line_start_offset(text, row) : ByteCount();
                // Read straight from the rope: a sliced copy costs two tree edits in a big text.
                std::string raw = !M::multi_line     ? ::text::rope_to_string(text)
                    : row < RopeExt::lines_len(text) ? text.to_string({ line.start, text.row_end(row) })
                                                     : std::string();
                // Masked text becomes one bullet per character. A bullet is 3 bytes long, which is
                // why offsets elsewhere are turned into display indices by counting characters and
                // multiplying by 3.
                line.display = masked ? state::mask_bullets(::text::Rope(raw).char_len().value) : std::move(raw);
                line.layout.line_height = gui::px(lh);
                line.layout.len = ::text::bytes(line.display.size());
                // The sub-lines are the display map's segments, each shaped on its own once
                // it comes into view, so a long wrapped row costs only the rows shown.
                std::vector<std::uint64_t> segments { 0 };
                if (wrapped_rows && row.value < wrapper.line_count())
                    segments = wrapper.segments(row.value);
                if (segments.size() > 1) {
                    // The display map wrapped the continuation rows that much narrower.
                    auto k = static_cast<std::size_t>(std::max(wrapper.line(row.value).indent, 0));
                    // Measures the indent of the continuation rows from the row's own first bytes,
                    // so that TABs and spaces count in the font in use. An indent longer than the
                    // shown text is ignored.
                    if (k > 0 && k <= line.display.size()) {
                        std::string_view lead = std::string_view(line.display).substr(0, k);
                        gui::TextRun run { ::text::bytes(lead.size()), font };
                        line.wrap_indent = ts.shape_line(lead, gui::px(font_size), std::span(&run, 1))->width.value;
                    }
                }
                // Turns segment starts into ranges: starts 0, 40 and 80 in 100 bytes give [0, 40),
                // [40, 80) and [80, 100). Both ends are limited to the shown text's length, so a
                // start past it gives an empty range.
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    std::size_t end = i + 1 < segments.size() ? segments[i + 1] : line.display.size();
                    line.layout.lines.push_back({ ::text::bytes(std::min<std::size_t>(segments[i], line.display.size())),
                        ::text::bytes(std::min(end, line.display.size())), nullptr });
                }
                // Has to follow the loop above, because a gap is assigned to a sub-line by the
                // sub-lines' starts.
                if constexpr (M::editor)
                    if (!masked)
                        collect_row_gaps(line, dm, s.inline_tokens(), ts);
                it = cache.rows.emplace(row.value, std::move(line)).first;
                if (!M::multi_line && it->second.display.size() > long_line_bytes)
                    place_pieces(it->second.display);
            }
            LaidOutLine& line = it->second;
            // Only one-line fields go through pieces. A long row in a text area is already cut by
            // wrapping, or shaped whole when it is not wrapped.
            if (!M::multi_line && line.display.size() > long_line_bytes) {
                refresh_long_line(line);
                return line;
            }
            std::uint64_t top = first_row_of(row.value);
            for (std::size_t i = 0; i < line.layout.lines.size(); ++i) {
                std::uint64_t wrap_row = top + i;
                auto& sub = line.layout.lines[i];
                // Glyphs are made inside the view and let go beyond 256 rows from it. The band
                // between keeps what it has, so scrolling back and forth over an edge does not
                // shape the same rows again and again.
                if (wrap_row >= wrap_first && wrap_row <= wrap_last) {
                    if (!sub.shaped)
                        shape_sub_line(line, i);
                } else if (sub.shaped && (wrap_row + 256 < wrap_first || wrap_row > wrap_last + 256)) {
                    // Sub-lines far from the view are shaped again when they come back.
                    sub.shaped.reset();
                }
            }
            return line;
        };
        // The buffer row of a display row: first the folds are undone, which gives a wrap row,
        // then the wrapping.
        auto line_of = [&](std::uint64_t display_row) {
            return wrapped_rows ? wrapper.line_of_row(dm.fold_map().to_buffer_offset(display_row).second) : display_row;
        };

        // The further lines of a shown inline suggestion take rows of their own under the
        // display row it continues; everything below that row stands lower by them. Rows are
        // counted on screen ("visual") with them and in the display map without them.
        std::uint64_t ghost_rows = 0, ghost_row = 0;
        // Counts the line breaks of the suggestion. One without a break goes on in the caret's row
        // and needs no rows of its own, so `ghost_rows` stays 0 and the two conversions below
        // leave rows unchanged.
        if constexpr (M::editor)
            if (const auto* ghost = s.shown_inline_suggestion(); ghost && !masked && window.input().is_focused(s.focus_handle()))
                if ((ghost_rows = static_cast<std::uint64_t>(std::count(ghost->begin(), ghost->end(), '\n'))) > 0)
                    ghost_row = s.display_point_for_offset(s.mode_data().inline_completion.at).row;
        // With two extra rows under display row 4, display row 5 is seen as visual row 7. On the
        // way back visual rows 5 and 6 belong to display row 4, and 7 is display row 5 again.
        auto visual_of = [&](std::uint64_t display_row) { return ghost_rows && display_row > ghost_row ? display_row + ghost_rows : display_row; };
        auto display_of_visual = [&](std::uint64_t visual) {
            if (!ghost_rows || visual <= ghost_row)
                return visual;
            return visual <= ghost_row + ghost_rows ? ghost_row : visual - ghost_rows;
        };

        // Content size, then the waiting scroll request and the clamp.
        std::uint64_t display_rows = std::max<std::uint64_t>(1, wrapped_rows ? dm.display_rows() : total_rows) + ghost_rows;
        float content_width = bounds.size.width.value;
        if constexpr (!M::multi_line) {
            // A one-line field is shaped now, before the clamp, because its width decides how far
            // it can scroll.
            const LaidOutLine& line = shape_row(RowCount());
            // Overflowing text leaves 10 px after its end for the caret; right-aligned text
            // keeps its caret inside by the pixel of play the clamp allows.
            float width = line.layout.lines.front().shaped->width.value;
            content_width = !s.right_aligned() && width + 10 > bounds.size.width.value ? width + 10 : width;
        }
        double content_height = static_cast<double>(display_rows) * lh;
        // Set before the scroll offset, so the offset is limited against this frame's text and not
        // the last one's.
        s.set_content_size({ gui::px(content_width), gui::px(static_cast<float>(content_height)) }, content_height);
        auto& scroll = s.scroll_offset();
        // Working copies: requests change these, and the state gets the result in one call below.
        float x0 = scroll.x.value;
        double y0 = s.scroll_y();
        // A caret that moved since the last frame is kept in view, unless the whole text is
        // selected (select-all keeps the view where it is) or a drag is auto-scrolling (the
        // drag's own speed moves the view then).
        if (s.take_primary_selection_change() && !s.has_pending_scroll_request() && !s.auto_scrolling()) {
            const auto& primary = s.selections().primary();
            // An empty text also runs from 0 to its end; the last test keeps it from counting as a
            // select-all.
            bool whole = primary.start == ByteCount() && primary.end == s.text().len() && !primary.empty();
            if (!whole)
                s.scroll_to_offset(s.cursor_offset(), state::ScrollBound::Either);
        }
        // Taking the request also removes it, so one request moves the view once and leaves later
        // wheel scrolling alone.
        if (auto request = s.take_scroll_request()) {
            if constexpr (M::multi_line) {
                double top = static_cast<double>(visual_of(s.display_point_for_offset(request->offset).row)) * lh;
                double view = bounds.size.height.value;
                // The height that has to fit is one line, or the whole view when that is lower
                // than a line.
                double c = std::min<double>(std::max<double>(0, std::min<double>(lh, view)), view);
                // Moves the view as little as possible. With 20 px lines, a 200 px view and a row
                // at 500, an offset of 0 becomes -320, which puts the row at the bottom edge; an
                // offset of -600 becomes -500, which puts it at the top.
                double y = std::min(std::clamp(y0, 0 - top, std::max(0 - top, view - c - top)), 0.0);
                // Offsets are negative downwards, so the smaller value lies further down. A bound
                // of Down cannot pull the view back up, and Up cannot push it down.
                if (request->bound == state::ScrollBound::Down)
                    y = std::min(y, y0);
                else if (request->bound == state::ScrollBound::Up)
                    y = std::max(y, y0);
                y0 = y;
            } else {
                // Sideways: keep the caret inside the field, with room to spare on the
                // side text grows from.
                const LaidOutLine& line = shape_row(RowCount());
                const auto& sub = line.layout.lines.front();
                // The glyphs of a masked field are bullets, so the offset becomes a bullet index
                // before its x is looked up.
                float x = sub.shaped->x_for_index(masked ? ::text::bytes(3 * text.offset_to_chars(request->offset).value) : request->offset).value;
                float margin = s.right_aligned() ? 0.0f : 10.0f;
                float v = bounds.size.width.value;
                // In a 200 px field with a margin of 10 a caret at x = 350 gives an offset of
                // -160, which shows it at 190. The left test comes first, so in a field narrower
                // than two margins the left side wins.
                if (x - margin < -x0)
                    x0 = margin - x;
                else if (x + margin > v - x0)
                    x0 = v - x - margin;
                // Text is not pushed away from the left edge to make room for the margin.
                x0 = std::min(x0, 0.0f);
            }
        }
        s.set_scroll_offset(cx, x0, y0);
        if (content_height <= bounds.size.height.value)
            s.reset_overscroll();
        // Read back from the state, since the offset that was asked for may have been limited.
        double scroll_y = s.scroll_y();

        InputLayout layout;
        layout.line_height = lh;
        layout.space_width = space_width;
        layout.bounds = bounds;
        layout.text_len = text.len();
        layout.masked = masked;
        // Only the rows in view are shaped, and one row on either side, so that a caret
        // moving out of the view still finds its row's geometry.
        auto first_display = display_of_visual(static_cast<std::uint64_t>(std::max(0.0, std::floor(-scroll_y / lh) - 1)));
        // One row more when a suggestion has rows of its own: the conversion can land on the
        // suggestion's row, and the loop below stops before `last_display`.
        auto last_display = display_of_visual(static_cast<std::uint64_t>(std::max(0.0, std::ceil((-scroll_y + bounds.size.height.value) / lh) + 1)))
            + (ghost_rows ? 1 : 0);
        auto wrap_row_of = [&](std::uint64_t display_row) {
            if (!wrapped_rows)
                return display_row;
            // Rows below the end of the text are limited to the last display row before folds are
            // undone.
            std::uint64_t last = std::max<std::uint64_t>(1, dm.display_rows()) - 1;
            return dm.fold_map().to_buffer_offset(std::min(display_row, last)).second;
        };
        // `shape_row` sees these two by reference. They must be set before the loop, or it would
        // judge the rows by the whole-field range set at the start.
        wrap_first = wrap_row_of(first_display);
        wrap_last = wrap_row_of(last_display);
        // Limited to the last row, so a view scrolled past the end still lays out one row and the
        // caret and hit tests have geometry to work with.
        std::uint64_t first = std::min(line_of(first_display), total_rows - 1);
        std::uint64_t r = first;
        // The display row of a line's first wrap row: folds above it take their rows away.
        auto display_top_of = [&](std::uint64_t row) -> std::uint64_t {
            // For a row whose start a fold hides, the nearest shown display row is used, so later
            // rows still compare in the right order.
            std::uint64_t wrap_row = first_row_of(row);
            if constexpr (M::editor) {
                if (wrapped_rows) {
                    auto [visible, display] = dm.fold_map().to_display_offset(wrap_row);
                    return visible ? display : dm.fold_map().clamp_display_offset(wrap_row);
                }
            }
            return wrap_row;
        };
        // The first row is laid out whatever its position, since a long wrapped row may begin far
        // above the view. The others are taken until one starts at or below the last row wanted.
        for (; r < total_rows && (r == first || display_top_of(r) < last_display); ++r) {
            if constexpr (M::editor) {
                // Rows inside a fold are not laid out: on to the fold's closing row.
                if (auto fold = dm.fold_map().hiding(r)) {
                    // Together with the loop's own step this goes on to `fold->end`, so a large
                    // fold costs one step and not one per hidden row.
                    r = fold->end - 1;
                    continue;
                }
            }
            // A copy: the top, the extra rows and the alignment belong to this frame and must not
            // get into the cache. The glyphs are behind shared pointers, so the copy does not
            // repeat them.
            LaidOutLine line = shape_row(RowCount(r));
            std::uint64_t top_row = display_top_of(r);
            line.top = static_cast<float>(visual_of(top_row)) * lh;
            // The suggestion belongs to the row whose sub-lines include the caret's display row.
            // `extra_after` names that sub-line, so the row's later sub-lines move down past the
            // suggestion.
            if (ghost_rows && top_row <= ghost_row && ghost_row < top_row + line.sub_lines()) {
                line.extra_rows = static_cast<std::size_t>(ghost_rows);
                line.extra_after = static_cast<std::size_t>(ghost_row - top_row);
            }
            if constexpr (M::multi_line)
                line.right_aligned = first_strong_is_rtl(line);
            layout.lines.push_back(std::move(line));
        }
        // Rows far from the view are shaped again when they come back.
        std::erase_if(cache.rows, [&](const auto& entry) { return entry.first + 256 < first || entry.first > r + 256; });
        // A right-to-left or right-aligned field puts its text against the right edge, a
        // centred one in the middle.
        float align = 0;
        // Free room exists only when the text is narrower than the field: 200 px with 120 px of
        // text leaves 80, which puts right-aligned text at 80 and centred text at 40.
        if (!M::multi_line) {
            float slack = std::max(0.0f, bounds.size.width.value - content_width);
            align = s.right_aligned() ? slack : s.text_align() == gui::TextAlign::Center ? slack / 2 : 0.0f;
        }
        // Every painted position starts from this origin: the field's corner, moved by the scroll
        // offset, the alignment and the overscroll.
        layout.origin = { bounds.origin.x + scroll.x + gui::px(align), bounds.origin.y + gui::px(static_cast<float>(scroll_y) + overscroll) };
        if constexpr (M::multi_line) {
            if (!s.soft_wrap()) {
                // Unwrapped rows widen the content to the widest row in view and to the
                // longest row of the text, in view or not, so that scrolling sideways reaches
                // its end; once that row is gone the content narrows again.
                float widest = 0;
                for (const auto& line : layout.lines)
                    for (const auto& sub : line.layout.lines)
                        if (sub.shaped)
                            widest = std::max(widest, sub.shaped->width.value + 10);
                // The longest row is known from the wrapper's summary without looking through the
                // text. Masked rows are left out, as the summary describes the real text and not
                // the bullets.
                if (!masked && wrapped_rows && wrapper.line_count() > 0) {
                    const auto& summary = wrapper.summary();
                    state::LongestLineCache::Key key { m_text_style.font_family, font_size, s.tab_settings().tab_size, summary.longest_line, summary.longest };
                    auto& longest = s.longest_line_cache();
                    // Shaping the longest row can be slow, so its width is kept until the font,
                    // the size, the tab size or the row itself changes.
                    if (!longest || longest->key != key) {
                        auto row = RowCount(summary.longest_line);
                        std::string raw = text.to_string({ RopeExt::line_start_offset(text, row), text.row_end(row) });
                        gui::TextRun run { ::text::bytes(raw.size()), font };
                        auto shaped = ts.shape_line(raw, gui::px(font_size), std::span(&run, 1));
                        float width = shaped->width.value;
                        if (raw.find('\t') != std::string::npos) {
                            gui::ShapedLine expanded = *shaped;
                            tab_stops::expand_tabs(expanded, raw, tab_width);
                            width = expanded.width.value;
                        }
                        longest = state::LongestLineCache { key, width };
                    }
                    widest = std::max(widest, longest->width + 10);
                }
                // Replaces the width set before the clamp, now that the rows in view have been
                // measured.
                s.set_content_size({ gui::px(widest), gui::px(static_cast<float>(content_height)) }, content_height);
            }
            editor_scrollbar::ScrollbarGeometry g;
            g.soft_wrap = s.soft_wrap();
            g.wrap_width = s.soft_wrap() ? wrap_width : 0.0f;
            g.clamped_offset = { scroll.x, gui::px(static_cast<float>(scroll_y)) };
            g.content_height = content_height;
            g.precise_scroll_y = scroll_y;
            // The code editor's scrollbar runs along the whole element, gutter included.
            g.bounds = element_bounds;
            g.content_size = s.content_size();
            g.view_size = bounds.size;
            g.row_height = lh;
            g.scrollbar_left = s.scrollbar_left();
            // Left for `EditorScrollbarElement`, which draws nothing until a geometry has been
            // recorded. One-line fields do not record one.
            s.set_scrollbar_geometry(g);
        }
        if constexpr (M::editor) {
            // Only the rows in view are numbered and coloured.
            auto& data = s.mode_data();
            const auto& folds = dm.fold_map();
            // Painting the gutter and the bands works from this list. With folding switched off no
            // row counts as foldable or folded, so neither indicators nor a press area appear.
            for (const auto& line : layout.lines)
                m_editor.rows.push_back({ line.row.value, line.top, laid_out_line_height(line, lh), m_editor.folding && folds.is_foldable(line.row.value),
                    m_editor.folding && folds.is_folded(line.row.value) });
            // A running count of numbered rows, kept in the state; it shows how much work the
            // frames have done.
            if (m_editor.line_numbers)
                data.numbered_rows += layout.lines.size();
            m_editor.current_row = RopeExt::offset_to_point(text, s.cursor_offset()).row.value;
            if (!layout.lines.empty()) {
                const auto& last_line = layout.lines.back();
                ::text::ByteRange range { layout.lines.front().start, last_line.start + ByteCount(last_line.display.size()) };
                // Asks for styles in the visible range only, so a frame's cost follows the view
                // and not the size of the file.
                if (s.syntax_adapter() && data.style_resolver) {
                    m_editor.highlights = s.syntax_adapter()->styles(range, data.style_resolver);
                    data.styled_rows += layout.lines.size();
                } else {
                    m_editor.highlights.clear();
                }
                // Semantic colours over the syntax ones, then the highlight decorations' text colours.
                auto over = data.semantic_tokens.visible(text, range, data.style_resolver);
                // A highlight that sets only a background or an underline has nothing to add here;
                // `paint` draws those under the text.
                for (const auto* d : data.decorations.highlights.query(range))
                    if (d->style.color)
                        over.push_back({ d->range.start.value, d->range.end.value, gui::HighlightStyle { .color = d->style.color } });
                // The definition link under the pointer, in the theme's link style when it has one.
                if (auto link = link_text_style(s))
                    over.push_back(*link);
                // A colour the text spells is painted behind it; its text turns black on a light
                // colour and white on a dark one.
                for (const auto& c : data.document_colors.visible(text, static_cast<std::uint32_t>(layout.lines.front().row.value),
                                                                  static_cast<std::uint32_t>(last_line.row.value)))
                    if (c.start < c.end)
                        over.push_back({ c.start.value, c.end.value,
                                         gui::HighlightStyle { .color = gui::Hsla { 0, 0, c.color.l >= 0.5f ? 0.0f : 1.0f, 1 } } });
                // Without anything to lay over them the syntax colours are used as they came.
                if (!over.empty())
                    m_editor.highlights = decorations::overlay_styles(m_editor.highlights, over);
            }
            // Put off with `defer` because this code is still inside an update of the same state.
            // The weak handle lets the request lapse when the input is gone by then.
            if (data.overlays_pending)
                window.defer([weak = m_state.downgrade()](gui::Window& w, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& c) { st.refresh_document_overlays(w, c); });
                });
        }
        // The layout is complete here and is moved into the state; nothing below may use the local
        // one.
        s.set_last_layout(std::move(layout));
    });
    if constexpr (M::editor)
        prepaint_fold_placeholders(window, app);
}

// Registers the keyboard actions on the dispatch node that `paint` has just opened. Which actions
// are registered depends on the mode and on whether the text can be edited, and it is decided anew
// at each paint.
template <typename M>
void InputTextElement<M>::install_actions(gui::Window& window, gui::App& app)
{
    auto& tree = window.input().dispatch_tree();
    auto weak = m_state.downgrade();
    using S = InputBaseState<M>;
    using Cx = gui::Context<S>;
    // Wraps a handler once for all actions: it finds the state again through the weak handle, does
    // nothing when that is gone, and runs the handler inside an update with the window and context
    // at hand.
    auto on = [&]<typename A>(std::type_identity<A>, auto fn) {
        tree.on_action<A>([weak, fn](const A& action, gui::DispatchContext& dcx) {
            auto strong = weak.upgrade();
            if (!strong)
                return;
            strong->update(*dcx.app(), [&](S& s, Cx& cx) { fn(s, action, *dcx.window(), cx, dcx); });
        });
    };
    // Carries an action's type as a value, since a lambda's template argument is awkward to name
    // at the call: `id(Copy {})` gives the tag for `Copy`.
    auto id = [](auto t) { return std::type_identity<decltype(t)> {}; };
    const auto& state = m_state.read(app);
    // Left and right follow the screen: a right-to-left field (its own flag) or interface
    // (text areas) moves the caret forward on Left.
    bool rtl = M::multi_line ? layout_is_rtl(app) : state.right_to_left();
    on(id(MoveLeft {}), [rtl](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        s.move(rtl ? ::text::Direction::Forward : ::text::Direction::Backward, state::MotionUnit::Character, w, cx, &d);
    });
    on(id(MoveRight {}), [rtl](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        s.move(rtl ? ::text::Direction::Backward : ::text::Direction::Forward, state::MotionUnit::Character, w, cx, &d);
    });
    // The bound follows the direction: Home may scroll up only and End down only, so neither moves
    // the view the wrong way for a caret already in sight.
    on(id(MoveHome {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return s.line_start_at(h); }, false, state::ScrollBound::Up, cx);
    });
    on(id(MoveEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return s.line_end_at(h); }, true, state::ScrollBound::Down, cx);
    });
    on(id(MoveToStart {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.move_to(ByteCount(), false, cx); });
    on(id(MoveToEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.move_to(s.text().len(), false, cx); });
    // In right-to-left text the word to the left is the next one in the text, so the two word
    // actions change places just as Left and Right do.
    on(id(MoveToPreviousWord {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return rtl ? s.next_word_end(h) : s.previous_word_start(h); }, false, state::ScrollBound::Either, cx);
    });
    on(id(MoveToNextWord {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return rtl ? s.previous_word_start(h) : s.next_word_end(h); }, false, state::ScrollBound::Either, cx);
    });
    on(id(SelectLeft {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return rtl ? s.next_caret_offset(h) : s.previous_caret_offset(h); }, false, false, cx);
    });
    on(id(SelectRight {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return rtl ? s.previous_caret_offset(h) : s.next_caret_offset(h); }, false, false, cx);
    });
    // Starts and ends of lines follow the text's order and are not swapped for right-to-left text.
    on(id(SelectToStartOfLine {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return s.line_start_at(h); }, false, false, cx);
    });
    on(id(SelectToEndOfLine {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return s.line_end_at(h); }, true, true, cx);
    });
    on(id(SelectToPreviousWordStart {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return rtl ? s.next_word_end(h) : s.previous_word_start(h); }, false, false, cx);
    });
    on(id(SelectToNextWordEnd {}), [rtl](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount h) { return rtl ? s.previous_word_start(h) : s.next_word_end(h); }, false, false, cx);
    });
    // The function ignores the head it is given: each selection is stretched to the start of the
    // text from its own anchor.
    on(id(SelectToStart {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([](ByteCount) { return ByteCount(); }, false, false, cx);
    });
    on(id(SelectToEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount) { return s.text().len(); }, false, false, cx);
    });
    on(id(SelectAll {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.select_all(w, cx); });
    on(id(Copy {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.copy(w, cx, &d); });
    on(id(Search {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.search(state::SearchMode::Find, w, cx, &d); });
    on(id(Replace {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.search(state::SearchMode::Replace, w, cx, &d); });
    // The desktop's palette types into the input as the keyboard does; the state is not touched.
    on(id(ShowCharacterPalette {}), [](S&, const auto&, gui::Window& w, Cx&, auto&) { w.platform_window().show_character_palette(); });
    on(id(ActivateToken {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.activate_token(w, cx); });
    using completions::MenuKey;
    if constexpr (M::editor) {
        on(id(GoToDefinition {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.go_to_definition({}, w, cx); });
        on(id(ShowCompletions {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.show_completions(w, cx); });
        on(id(ToggleCodeActions {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.toggle_code_actions(w, cx); });
        on(id(ShowHover {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.show_hover(w, cx); });
        on(id(NextProblem {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.step_problem(::text::Direction::Forward, w, cx); });
        on(id(PreviousProblem {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.step_problem(::text::Direction::Backward, w, cx); });
        // Both actions share one method; the flag says whether to fold or unfold.
        on(id(Fold {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.fold_at_caret(true, cx); });
        on(id(Unfold {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.fold_at_caret(false, cx); });
    }
    if constexpr (M::multi_line) {
        using ::text::Direction;
        using state::MotionUnit;
        // An open completion or code-action list takes Up and Down first.
        on(id(MoveUp {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) {
            if (!s.handle_menu_key(MenuKey::Up, w, cx))
                s.move(Direction::Backward, MotionUnit::Row, w, cx, nullptr);
        });
        on(id(MoveDown {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) {
            if (!s.handle_menu_key(MenuKey::Down, w, cx))
                s.move(Direction::Forward, MotionUnit::Row, w, cx, nullptr);
        });
        on(id(MovePageUp {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move(Direction::Backward, MotionUnit::Page, w, cx, nullptr); });
        on(id(MovePageDown {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move(Direction::Forward, MotionUnit::Page, w, cx, nullptr); });
        on(id(SelectUp {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.select_vertical(-1, cx); });
        on(id(SelectDown {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.select_vertical(1, cx); });
        on(id(AddCursorAbove {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.push_vertical_carets(-1, w, cx); });
        on(id(AddCursorBelow {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.push_vertical_carets(1, w, cx); });
    }
    // Everything below changes the text or belongs to editing. An input that cannot be edited
    // registers none of it, Enter, Escape and Cut included, so those actions pass it by. A new
    // editing action goes below this line, a navigation or copy action above it.
    if (!state.editable())
        return;
    using D = typename S::Deletion;
    on(id(Backspace {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.delete_by(D::Backward, w, cx, &d); });
    on(id(Delete {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.delete_by(D::Forward, w, cx, &d); });
    on(id(DeleteToPreviousWordStart {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        s.delete_by(D::ToPreviousWordStart, w, cx, &d);
    });
    on(id(DeleteToNextWordEnd {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.delete_by(D::ToNextWordEnd, w, cx, &d); });
    on(id(DeleteToBeginningOfLine {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        s.delete_by(D::ToBeginningOfLine, w, cx, &d);
    });
    on(id(DeleteToEndOfLine {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.delete_by(D::ToEndOfLine, w, cx, &d); });
    on(id(Enter {}), [](S& s, const Enter& e, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        using state::EnterModifiers;
        // Enter and Shift+Enter accept the open list's row and end there; Ctrl+Enter is the
        // editor's own.
        if (!e.secondary && s.handle_menu_key(MenuKey::Confirm, w, cx))
            return;
        // The two modifiers are independent flags, so Ctrl+Shift+Enter sends both.
        s.enter((e.secondary ? EnterModifiers::Secondary : EnterModifiers::None) | (e.shift ? EnterModifiers::Shift : EnterModifiers::None), w, cx, &d);
    });
    on(id(Escape {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        // A list or popover that Escape closes keeps the key from the window (which would
        // close the editor's tab).
        if (s.handle_menu_key(MenuKey::Dismiss, w, cx))
            return;
        // Escape closes one thing at a time: an open list, then a hover or diagnostic popover, and
        // only then does it reach the state's own handling.
        if constexpr (M::editor)
            if (s.mode_data().hover || s.mode_data().diagnostic_popover) {
                s.hide_hover(cx);
                return;
            }
        s.escape(w, cx, &d);
    });
    on(id(Cut {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.cut(w, cx); });
    on(id(Paste {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.paste(w, cx); });
    on(id(Undo {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.undo_redo(state::UndoDirection::Undo, w, cx); });
    on(id(Redo {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.undo_redo(state::UndoDirection::Redo, w, cx); });
    // One-line fields do not register indentation, so there the actions stay free for others.
    if constexpr (M::multi_line) {
        using state::IndentDirection;
        using state::IndentScope;
        on(id(Indent {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent(IndentDirection::In, IndentScope::Rows, w, cx, &d); });
        on(id(Outdent {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent(IndentDirection::Out, IndentScope::Rows, w, cx, &d); });
        on(id(IndentInline {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent_inline(IndentDirection::In, w, cx, &d); });
        on(id(OutdentInline {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent_inline(IndentDirection::Out, w, cx, &d); });
    }
}

namespace {

// The byte offset of a character index in the runs' joined text.
std::size_t run_byte_offset(const std::vector<a11y_text::TextRun>& runs, std::uint64_t index)
{
    // Counts down through the character lengths: with lengths 1, 3 and 1, index 2 gives byte 4. An
    // index at or past the end gives the length of the joined text.
    std::size_t bytes = 0;
    for (const auto& run : runs)
        for (auto len : run.character_lengths) {
            if (index == 0)
                return bytes;
            bytes += len;
            --index;
        }
    return bytes;
}

} // namespace

// Describes the input to assistive technology as one node with name, value, text runs and
// selection. `paint` calls it only while such technology is active, as building the runs costs
// time on every frame.
template <typename M>
void InputTextElement<M>::publish_accessibility(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    const auto& s = m_state.read(app);
    auto& tree = window.input().accessibility_tree();
    // Masking is looked at first, so a masked text area is still announced as a password; a role
    // set by the owner replaces either choice.
    gui::AccessibleRole role = s.masked() ? gui::AccessibleRole::PasswordInput
        : M::multi_line                   ? gui::AccessibleRole::MultilineTextInput
                                          : gui::AccessibleRole::TextInput;
    if (s.accessible_role())
        role = *s.accessible_role();
    // Opens the node that `pop_node` closes at the end. There is no early return between the two,
    // and one added here would leave the tree out of balance. The index ties the two listeners
    // below to this node.
    std::size_t index = tree.push_node(role, bounds);
    auto& node = tree.current();
    node.author_id = s.accessible_author_id();
    if (!s.accessible_label().empty())
        node.name = s.accessible_label();
    if (!s.placeholder().empty())
        node.placeholder = s.placeholder();
    node.focused = window.input().is_focused(s.focus_handle());
    node.actions.push_back(gui::AccessibleAction::Focus);
    // A text area past 1 MiB is never replaced whole from outside.
    bool large = M::multi_line && s.text().len() > ByteCount(1048576);
    // The same condition guards the action offered here and the listener registered further down,
    // so the node does not offer what it cannot carry out.
    if (s.editable() && !large)
        node.actions.push_back(gui::AccessibleAction::SetValue);
    // Assistive technology focuses the input (not a disabled one) and sets its text.
    auto weak = m_state.downgrade();
    window.input().on_accessible_action(index,
        [weak](gui::AccessibleAction action, std::optional<double>, gui::Window& w, gui::App& a) {
            auto strong = weak.upgrade();
            // Only focusing is answered here; setting the text has a listener of its own. A
            // disabled input reports the action as handled but does not take the focus.
            if (!strong || action != gui::AccessibleAction::Focus)
                return false;
            strong->update(a, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) {
                if (!st.disabled())
                    st.focus(w, cx);
            });
            return true;
        });
    if (s.editable() && !large)
        window.input().on_accessible_set_text(index, [weak](std::string_view value, gui::Window& w, gui::App& a) {
            auto strong = weak.upgrade();
            if (!strong)
                return false;
            strong->update(a, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.accessible_set_value(value, w, cx); });
            return true;
        });
    // A password's characters are never exposed, also while its owner shows them.
    if (!s.masked() && !s.secret()) {
        const auto& text = s.text();
        const auto& primary = s.selections().primary();
        // A selection of 3 to 8 made backwards has its anchor at 8 and its focus at 3. An empty
        // selection has both at the caret.
        ByteCount anchor = !primary.empty() && primary.reversed ? primary.end : primary.start;
        ByteCount focus = !primary.empty() && primary.reversed ? primary.start : primary.end;
        float scale = window.scale_factor();
        std::optional<a11y_text::AccessibilityText> record;
        // Past 1 MiB the runs come from a window around the selection, and the node gets no value,
        // so a large text is not copied whole for each frame.
        if (M::multi_line && text.len() > ByteCount(1048576)) {
            record = a11y_text::build_windowed(text, anchor, focus, scale);
        } else {
            a11y_text::CharBoxes boxes;
            // Character boxes are offered for a one-line field whose layout shows the complete
            // current text. In other cases the function stays empty and the runs carry no bounds
            // from it.
            const auto& layout = s.last_layout();
            if (!M::multi_line && layout && layout->lines.size() == 1 && layout->lines.front().start == ByteCount()
                && layout->lines.front().display.size() == text.len().value)
                boxes = [&s](::text::ByteRange range) -> std::optional<a11y_text::CharBox> {
                    auto b = s.bounds_for_range(range.start, range.end);
                    if (!b)
                        return std::nullopt;
                    return a11y_text::CharBox { b->origin.x.value, b->origin.y.value, b->size.width.value, b->size.height.value };
                };
            record = a11y_text::build(text, anchor, focus, scale, boxes);
        }
        if (!M::multi_line || text.len() <= ByteCount(1048576))
            node.value = s.value();
        if (record) {
            for (const auto& run : record->runs) {
                gui::AccessibleTextRun out { run.text };
                if (run.bounds) {
                    const auto& b = *run.bounds;
                    // The record holds left, top, right and bottom in device pixels. At a scale of
                    // 1.5 the box 30, 15, 45, 45 becomes an origin of 20, 10 and a size of 10 by
                    // 20.
                    out.bounds = { { gui::px(static_cast<float>(b[0] / scale)), gui::px(static_cast<float>(b[1] / scale)) },
                        { gui::px(static_cast<float>((b[2] - b[0]) / scale)), gui::px(static_cast<float>((b[3] - b[1]) / scale)) } };
                }
                node.text_runs.push_back(std::move(out));
            }
            // The record counts characters while the node wants bytes of the joined runs, hence
            // the conversion of both ends.
            if (record->selection)
                node.text_selection = std::pair { run_byte_offset(record->runs, record->selection->anchor),
                    run_byte_offset(record->runs, record->selection->focus) };
        }
    }
    // Closes the node opened above; runs and listeners added after this would belong to another
    // node.
    tree.pop_node();
}

template <typename M>
::text::ByteCount offset_for_point(const InputBaseState<M>& s, gui::Point<gui::Pixels> point)
{
    return hit_for_point(s, point).offset;
}

// Turns a window point into a text offset in three steps: the row by height, its sub-line, then
// the index by x. It reads the last layout, so it answers for what is on the screen. Before the
// first layout it returns a default hit.
template <typename M>
PointHit hit_for_point(const InputBaseState<M>& s, gui::Point<gui::Pixels> point, HitTarget target)
{
    const auto& layout = s.last_layout();
    if (!layout || layout->lines.empty())
        return {};
    float x = (point.x - layout->origin.x).value;
    float y = (point.y - layout->origin.y).value;
    // Starts with the last sub-line of the last row, which stays the answer for a point below the
    // text. A point above the text ends at the first laid-out row.
    const LaidOutLine* hit = &layout->lines.back();
    std::size_t sub = hit->sub_lines() - 1;
    for (const auto& line : layout->lines) {
        // `visual_rows` includes the rows of an inline suggestion, so a press on the suggestion
        // belongs to the row it continues.
        float bottom = line.top + static_cast<float>(line.visual_rows()) * layout->line_height;
        if (y < bottom) {
            hit = &line;
            sub = line.sub_at(y - line.top, layout->line_height);
            break;
        }
    }
    ByteCount index;
    std::uint64_t extra = 0;
    if (!hit->layout.lines.empty()) {
        const auto& l = hit->layout.lines[sub];
        // The answer for a sub-line without glyphs, which cannot be measured.
        index = l.start;
        if (l.shaped) {
            x -= sub_line_shift(*hit, sub, layout->bounds.size.width.value);
            // Indices and x positions count from the row's start, also on continuation lines, so
            // the sub-line's own start position is added to the point's x.
            float base = row_x_for_index(*hit, sub, l.start);
            ByteCount nearest = row_closest_index(*hit, sub, base + x);
            // For a point on the right half of a letter the nearest caret place is behind the
            // letter, while the character under the point is the letter itself. Hover needs the
            // latter; where no character lies, the nearest place is used.
            if (target == HitTarget::Character)
                nearest = row_index_at(*hit, sub, base + x).value_or(nearest);
            // Keeps the hit on the sub-line that was pressed, even when the nearest index belongs
            // to a neighbour.
            index = std::clamp(nearest, l.start, l.end);
            // Past the end of the row's last sub-line: to the right of it, or to the left of
            // a right-to-left row, whose text ends on its left.
            bool last = sub + 1 == hit->layout.lines.size();
            float past = hit->right_aligned ? -x : x - (row_x_for_index(*hit, sub, l.end) - base);
            if (hit->right_aligned && past > 0)
                index = l.end;
            // Columns past the end of the text, for column selection: 25 px past it with 8 px
            // spaces gives 3. Only the row's last sub-line has free room that counts.
            if (last && index == l.end && past > 0 && layout->space_width > 0)
                extra = static_cast<std::uint64_t>(std::lround(past / layout->space_width));
        }
    }
    const auto& text = s.text();
    // Each shown bullet is 3 bytes, so index 9 is the third character after the row's start; the
    // character count is then turned into a real byte offset.
    if (layout->masked)
        return { text.chars_to_offset(text.offset_to_chars(hit->start) + ::text::CharCount(index.value / 3)), extra };
    // Brings the offset to a place where a caret may stand, leaning to the left, so that it does
    // not end up inside a character.
    return { s.clip_caret_offset(hit->start + index, ::text::Bias::Left), extra };
}

// Paints from back to front: the editor's bands and guides, selections and decorations, the text,
// carets, then the gutter. On the way it registers the key actions, the platform's text handler
// and the mouse listeners for this frame.
template <typename M>
void InputTextElement<M>::paint(gui::Bounds<gui::Pixels> element_bounds, gui::Window& window, gui::App& app)
{
    auto& input = window.input();
    auto& tree = input.dispatch_tree();
    const auto& s = m_state.read(app);
    auto theme = theme::Theme::current_or_default(app);
    // The code editor's text paints right of its gutter.
    gui::Bounds<gui::Pixels> bounds = element_bounds;
    if constexpr (M::editor)
        if (s.last_layout())
            bounds = s.last_layout()->bounds;

    // The key context, the focus and the actions set until `pop_node` belong to this node, so keys
    // reach the input while its focus handle is the focused one.
    tree.push_node();
    tree.set_key_context(*gui::KeyContext::parse(M::editor ? "Input mode=editor" : "Input"));
    tree.set_focus(s.focus_handle());
    install_actions(window, app);
    if (M::multi_line && !s.disabled())
        // The pointer's cursor follows the Alt key (column selection) without a move.
        tree.on_key_event([](const gui::KeyEvent& event, gui::DispatchContext& dcx) {
            if (std::holds_alternative<gui::ModifiersChangedEvent>(event))
                dcx.window()->refresh();
        });
    bool focused = input.is_focused(s.focus_handle());
    // Only the focused input hands its handler to the platform, so typing goes to one place. The
    // caret's bounds go with it for placing the candidate window.
    if (focused) {
        std::optional<gui::Bounds<gui::Pixels>> caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
        input.set_input_handler(std::make_shared<InputHandler<M>>(m_state.downgrade(), window), caret);
    }
    tree.pop_node();

    auto hitbox = m_hitbox;
    // A text area shows the crosshair while Alt is held (Alt+press adds carets and makes
    // column selections); a disabled input leaves the cursor to what lies below.
    if (!s.disabled())
        input.set_cursor_style(M::multi_line && input.modifiers().alt ? gui::CursorStyle::Crosshair : gui::CursorStyle::IBeam, hitbox);
    // The link's hitbox is added after the text's and lies above it, so the hand wins over the
    // text cursor there.
    if constexpr (M::editor)
        if (auto area = link_hit_area(s))
            input.set_cursor_style(gui::CursorStyle::PointingHand, input.insert_hitbox(*area, window.content_mask()));
    auto weak = m_state.downgrade();
    input.on_mouse_event([weak, hitbox](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
        // Presses, drags and releases are handled in the bubble phase only; the listener sees both
        // phases, and acting twice would count one press as two.
        if (dcx.phase() != gui::DispatchPhase::Bubble)
            return;
        auto strong = weak.upgrade();
        if (!strong)
            return;
        gui::Window& w = *dcx.window();
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            if (down->button != gui::MouseButton::Left || !w.input().is_hovered(hitbox))
                return;
            // The code editor leaves a press alone that an element over its text already took
            // (a double click on a chip has selected the token).
            if (M::editor && dcx.default_prevented())
                return;
            strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) {
                auto hit = hit_for_point(st, down->position);
                if constexpr (M::editor) {
                    // Control-click follows the definition under the pointer: the one the link
                    // shown there already answered, else the provider is asked.
                    if (down->modifiers.control && !down->modifiers.alt && st.mode_data().definition_provider) {
                        const auto& md = st.mode_data();
                        // Taken before the focus and the caret change, which go through the state
                        // that holds these links.
                        auto links = md.definition_links;
                        // The end is exclusive: a press just behind the word is not on the link
                        // and asks the provider instead.
                        bool on_link = md.definition_link && links && !links->empty() && md.definition_link->start <= hit.offset
                            && hit.offset < md.definition_link->end;
                        st.focus(w, cx);
                        st.move_to(hit.offset, false, cx);
                        if (on_link)
                            st.navigate_to_link(links->front(), down->modifiers, w, cx);
                        else
                            st.go_to_definition(down->modifiers, w, cx);
                        return;
                    }
                }
                // The columns past the row's end travel along, so a column selection can begin
                // right of the text.
                st.pointer_down(hit.offset, down->click_count, down->modifiers, w, cx, hit.extra_columns);
            });
            // Keeps the press from what lies below or around the input, which could otherwise take
            // the focus away again.
            dcx.stop_propagation();
        } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
            if constexpr (M::editor) {
                // Hover, the Ctrl definition link and the diagnostic under the pointer; the
                // popovers' own listeners close them once the pointer leaves.
                if (w.input().is_hovered(hitbox) && (!move->dragging() || strong->read(*dcx.app()).selecting()))
                    strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) {
                        const auto& layout = st.last_layout();
                        std::optional<ByteCount> offset;
                        // No offset is passed when the pointer is over the gutter or there are no
                        // rows, so the state can tell that no character is under it.
                        if (layout && layout->bounds.contains(move->position) && !layout->lines.empty())
                            offset = hit_for_point(st, move->position, HitTarget::Character).offset;
                        st.pointer_moved(offset, move->modifiers, w, cx);
                    });
            }
            // A drag is followed without asking whether the pointer is still over the input, so a
            // selection goes on past its edges.
            if (!move->dragging())
                return;
            strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.drag_to(move->position, w, cx); });
        } else if (std::holds_alternative<gui::MouseUpEvent>(event)) {
            // The release is not tied to the hitbox either: letting go outside the input must
            // still end the selection.
            strong->update(*dcx.app(), [](InputBaseState<M>& st, auto&) { st.end_pointer_selection(); });
        }
    });
    // The wheel: claimed in the capture phase while the input can scroll that way, so the
    // innermost scrollable under the pointer takes it; scrolled in the bubble phase.
    input.on_mouse_event([weak, hitbox](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&event);
        auto strong = weak.upgrade();
        if (!wheel || !strong || !dcx.window()->input().is_hovered(hitbox))
            return;
        gui::Window& w = *dcx.window();
        gui::App& app = *dcx.app();
        // The capture phase only claims the wheel. An input that cannot scroll that way makes no
        // claim, so the event can move the container around it.
        if (dcx.phase() == gui::DispatchPhase::Capture) {
            if (strong->read(app).claims_wheel(*wheel, w.line_height().value))
                scroll_bounce::ActiveScrollTarget::claim(app, hitbox);
            return;
        }
        if (!scroll_bounce::ActiveScrollTarget::is(app, hitbox))
            return;
        // Reached only by the input that holds the claim; stopping the event keeps an outer
        // container from scrolling with it.
        strong->update(app, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.scroll_wheel(*wheel, w, cx); });
        dcx.stop_propagation();
    });

    // Comes before the text's clip is set, as the bands run across the gutter as well.
    if constexpr (M::editor)
        paint_editor_under_text(s, window, app);
    // Hit testing and drawing are clipped separately, so both are set here and both are taken back
    // after the carets.
    window.push_content_mask(bounds);
    window.scene().push_clip(bounds);
    const auto& layout = s.last_layout();
    // A disabled input shows its text and selection at half strength.
    auto dim = [&](gui::Hsla c) {
        if (s.disabled())
            c.a *= 0.5f;
        return c;
    };
    gui::Hsla text_color = dim(theme.colors.foreground);
    // The code editor's text and whitespace markers in the colour theme's editor colours.
    gui::Hsla invisible = theme.colors.muted_foreground;
    if constexpr (M::editor) {
        const auto& own = s.mode_data().editor_colors;
        text_color = dim(own.foreground.value_or(theme.colors.foreground));
        invisible = own.invisible.value_or(invisible);
    }
    gui::Hsla selection_color = dim(theme.colors.selection);
    // Collects the text of the rows in view; it ends up in the element record at the end.
    std::string shown;
    if (layout) {
        float lh = layout->line_height;
        const auto& text = s.text();
        // Paints [a, b) of a laid-out row, one quad per sub-line it crosses, at that
        // sub-line's own height; `past_end` widens the last one by a space where a selection
        // goes on past the row's LF (the selected line break).
        auto paint_range = [&](const LaidOutLine& line, ByteCount a, ByteCount b, bool past_end, gui::Hsla color) {
            // Turns a text offset into an index in the shown row; for a masked row the characters
            // in between are counted, 3 bytes for each bullet.
            auto index_of = [&](ByteCount o) -> ByteCount {
                if (layout->masked)
                    return ::text::bytes(3 * (text.offset_to_chars(o) - text.offset_to_chars(line.start)).value);
                return o - line.start;
            };
            ByteCount ia = index_of(a), ib = index_of(b);
            const auto& subs = line.layout.lines;
            // The first sub-line the range reaches: sub-line ends grow.
            auto it = std::partition_point(subs.begin(), subs.end(), [&](const gui::WrappedLayout::Line& l) { return l.end < ia; });
            for (; it != subs.end() && it->start <= ib; ++it) {
                bool last = it + 1 == subs.end();
                // Cuts the range to this sub-line. An empty cut is skipped unless it is the end of
                // a row whose line break is selected: then a space's width is drawn, which makes a
                // selected blank row visible.
                ByteCount lo = ::text::max(ia, it->start), hi = ::text::min(ib, it->end);
                if (lo > hi || (lo == hi && !(last && past_end)) || !it->shaped)
                    continue;
                auto k = static_cast<std::size_t>(it - subs.begin());
                // What has to be taken off a glyph's x to get its place on the sub-line, since x
                // positions run on from the row's start.
                float base = row_x_for_index(line, k, it->start) - sub_line_shift(line, k, bounds.size.width.value);
                float top = line.sub_top(k, lh);
                auto quad = [&](ByteCount from, ByteCount to, bool extend) {
                    float x0 = row_x_for_index(line, k, from) - base;
                    // The right end is not allowed to fall left of the start, so a range whose
                    // positions run backwards gives no quad and not one of negative width.
                    float x1 = std::max(row_x_for_index(line, k, to) - base + (extend ? layout->space_width : 0.0f), x0);
                    if (x1 > x0)
                        window.paint_quad({ .bounds = { { layout->origin.x + gui::px(x0), layout->origin.y + gui::px(top) }, { gui::px(x1 - x0), gui::px(lh) } },
                            .background = gui::Fill(color) });
                };
                // A range over a chip stops at it and goes on after it: chips stay uncovered.
                ByteCount from = lo;
                // A range of 0 to 20 over a chip at 5 to 9 is drawn as 0 to 5 and 9 to 20. This
                // works in one pass because the gaps are sorted by offset.
                for (const auto& gap : line.gaps)
                    if (gap.sub == k && gap.chip && gap.at >= from && gap.end <= hi) {
                        quad(from, gap.at, false);
                        from = gap.end;
                    }
                quad(from, hi, last && past_end);
            }
        };
        // Selections under the text.
        for (const auto& sel : s.selections().all()) {
            if (sel.empty())
                continue;
            for (const auto& line : layout->lines) {
                // The row's end without its line break. A one-line field is one row whatever the
                // text holds, so there the whole length is used.
                ByteCount row_end = line.start + ByteCount(M::multi_line ? RopeExt::line_len(text, line.row).value : text.len().value);
                ByteCount a = std::max(sel.start, line.start);
                ByteCount b = std::min(sel.end, row_end);
                // An empty part is kept only when the selection goes on past the row, that is when
                // the row's line break is selected.
                if (a > b || (a == b && sel.end <= row_end))
                    continue;
                paint_range(line, a, b, b < sel.end && b == row_end, selection_color);
            }
        }
        // Highlights under the text, on rows short enough to highlight.
        if constexpr (M::multi_line) {
            for (const auto& item : s.mode_data().highlight_layers)
                for (const auto& line : layout->lines) {
                    // Rows over the limit are left without highlights; measuring many ranges on
                    // such a row would slow down every frame.
                    if (line.display.size() > kind::max_highlighted_row)
                        continue;
                    ByteCount row_end = line.start + ByteCount(line.display.size());
                    ByteCount a = std::max(item.range.start, line.start);
                    ByteCount b = std::min(item.range.end, row_end);
                    if (a >= b)
                        continue;
                    paint_range(line, a, b, false, item.background);
                }
        }
        // The code editor's range decorations of the visible rows; one without a colour of its
        // own is the text colour, faint. Diagnostics are wavy underlines in their severity's colour.
        if constexpr (M::editor) {
            const auto& diagnostics = s.mode_data().diagnostics;
            if (!diagnostics.empty() && !layout->lines.empty()) {
                const auto& last = layout->lines.back();
                diagnostics::SeverityColors colors = s.mode_data().diagnostic_colors.value_or(diagnostics::SeverityColors {
                    theme.colors.danger, gui::Hsla { 0.11f, 0.9f, 0.45f, 1 }, theme.colors.primary, theme.colors.muted_foreground });
                // The query reaches one byte past the last row, so a diagnostic at the very end of
                // that row is found too.
                for (const auto* d : diagnostics.range(layout->lines.front().start, last.start + ByteCount(last.display.size() + 1))) {
                    auto style = diagnostics::diagnostic_underline_style(d->severity, colors);
                    for (const auto& line : layout->lines) {
                        ByteCount row_end = line.start + ByteCount(line.display.size());
                        ByteCount a = std::max(d->range.start, line.start), b = std::min(std::max(d->range.end, d->range.start), row_end);
                        // A diagnostic that has a length is skipped on rows where nothing of it
                        // lies. One without a length is kept, so that it can be shown at its
                        // place.
                        if (a > b || (a == b && d->range.start < d->range.end) || a > row_end)
                            continue;
                        // An empty diagnostic is widened by one byte to get a box, but not past
                        // the row's end.
                        auto box = s.bounds_for_range(a, a == b ? std::min(b + ByteCount(1), row_end) : b);
                        if (!box)
                            continue;
                        // At least a space wide, so that a diagnostic at a row's end, where there
                        // is no text to underline, can still be seen.
                        float width = std::max(box->size.width.value, layout->space_width);
                        window.scene().insert(gui::Underline { .origin = { box->origin.x, box->origin.y + box->size.height - gui::px(3) },
                            .width = gui::px(width), .thickness = style.underline->thickness, .color = dim(*style.underline->color),
                            .shape = gui::UnderlineShape::Wavy });
                    }
                }
            }
        }
        if constexpr (M::editor) {
            // The word under the pointer while Ctrl is held, underlined as a link.
            if (const auto& link = s.mode_data().definition_link; link && link->start < link->end)
                if (auto box = s.bounds_for_range(link->start, link->end))
                    window.scene().insert(gui::Underline { .origin = { box->origin.x, box->origin.y + box->size.height - gui::px(2) },
                        .width = box->size.width, .thickness = gui::px(1), .color = dim(theme.colors.primary), .shape = gui::UnderlineShape::Straight });
        }
        if constexpr (M::editor) {
            // The colours the text spells, each behind its text (which the runs paint in black
            // or white over it).
            const auto& colors = s.mode_data().document_colors;
            // Quads behind the text have to be painted before it. The rows in view are passed on,
            // so colours elsewhere in the file are not measured.
            if (!colors.entries().empty() && !layout->lines.empty())
                for (const auto& c : colors.visible(text, static_cast<std::uint32_t>(layout->lines.front().row.value),
                         static_cast<std::uint32_t>(layout->lines.back().row.value)))
                    if (auto box = s.bounds_for_range(c.start, c.end))
                        window.paint_quad({ .bounds = *box, .background = gui::Fill(c.color) });
        }
        if constexpr (M::editor) {
            const auto& decorations = s.mode_data().decorations;
            if (!layout->lines.empty() && (!decorations.backgrounds.empty() || !decorations.highlights.empty())) {
                // The visible lines, each with its line break, as merged ranges.
                std::vector<::text::ByteRange> visible;
                // Rows that follow each other touch at the line break and merge into one range; a
                // fold leaves a break between two ranges, so decorations hidden in it are not
                // asked for.
                for (const auto& line : layout->lines) {
                    ::text::ByteRange r { line.start, line.start + ByteCount(line.display.size() + 1) };
                    if (!visible.empty() && visible.back().end >= r.start)
                        visible.back().end = std::max(visible.back().end, r.end);
                    else
                        visible.push_back(r);
                }
                auto each_row = [&](::text::ByteRange range, auto&& fn) {
                    for (const auto& line : layout->lines) {
                        ByteCount row_end = line.start + ByteCount(line.display.size());
                        ByteCount a = std::max(range.start, line.start), b = std::min(range.end, row_end);
                        if (a < b)
                            fn(line, a, b);
                    }
                };
                // Backgrounds first, highlights after them, so a highlight's background lies over
                // the other kind.
                for (const auto* d : decorations.backgrounds.query(visible)) {
                    gui::Hsla color = dim(decorations::marker_color(*d, theme.colors.foreground));
                    each_row(d->range, [&](const LaidOutLine& line, ByteCount a, ByteCount b) { paint_range(line, a, b, false, color); });
                }
                for (const auto* d : decorations.highlights.query(visible)) {
                    each_row(d->range, [&](const LaidOutLine& line, ByteCount a, ByteCount b) {
                        if (d->style.background_color)
                            paint_range(line, a, b, false, dim(*d->style.background_color));
                        if (!d->style.underline)
                            return;
                        if (auto box = s.bounds_for_range(a, b)) {
                            const auto& u = *d->style.underline;
                            window.scene().insert(gui::Underline { .origin = { box->origin.x, box->origin.y + box->size.height - gui::px(3) },
                                .width = box->size.width, .thickness = u.thickness,
                                .color = dim(decorations::decoration_color(u.color, theme.colors.foreground)), .shape = u.shape });
                        }
                    });
                }
            }
        }
        // The text, or the placeholder while the text is empty.
        auto& scene = window.scene();
        // Sub-lines share their row's shaping: each paints the glyphs of its own bytes.
        // `source` holds bytes [from, from + size) of the row. Only glyphs near the visible
        // bounds are painted (a long single-line field holds far more), and every glyph run
        // carries only the text of its own glyphs: a row of many font runs (emoji, mixed
        // scripts) would otherwise copy the whole row once per run.
        float visible_left = bounds.origin.x.value - 2 * lh;
        // Two line heights beyond each edge, so a glyph that begins outside the view but reaches
        // into it is still painted.
        float visible_right = (bounds.origin.x + bounds.size.width).value + 2 * lh;
        // The code editor's syntax colours: flattened, sorted ranges of absolute offsets.
        const std::vector<gui::Highlight>* syntax_colors = nullptr;
        ByteCount row_start;
        if constexpr (M::editor)
            if (!m_editor.highlights.empty())
                syntax_colors = &m_editor.highlights;
        // Gives the colour for a glyph's byte. The ranges are sorted and do not overlap, so the
        // first one that ends behind the byte is the only one that can hold it. `row_start` is
        // read by reference and must be set before each row is painted.
        auto color_of = [&](std::size_t index, gui::Hsla plain) {
            if (!syntax_colors)
                return plain;
            std::size_t at = row_start.value + index;
            auto it = std::partition_point(syntax_colors->begin(), syntax_colors->end(), [&](const gui::Highlight& h) { return h.end <= at; });
            if (it == syntax_colors->end() || it->start > at || !it->style.color)
                return plain;
            return dim(*it->style.color);
        };
        auto paint_shaped = [&](const gui::ShapedLine& shaped, std::string_view source, gui::Point<gui::Pixels> origin, gui::Hsla color,
                                std::size_t from = 0, std::size_t to = SIZE_MAX) {
            // Centres ascent and descent in the line: with a 20 px line, 12 up and 4 down the
            // baseline lies 2 + 12 = 14 px below the top.
            float baseline = origin.y.value + (lh - (shaped.ascent + shaped.descent).value) / 2 + shaped.ascent.value;
            std::size_t source_end = std::min(from + source.size(), to);
            auto shown = [&](const gui::ShapedGlyph& g) {
                float x = origin.x.value + g.position.x.value;
                return g.index.value >= from && g.index.value < to && x >= visible_left && x <= visible_right;
            };
            struct Piece {
                gui::GlyphRun run;
                std::size_t first { SIZE_MAX };
                std::size_t after { SIZE_MAX }; // the index of the glyph that follows the shown ones
            };
            std::vector<Piece> pieces;
            std::vector<std::size_t> starts;
            for (const auto& run : shaped.runs) {
                Piece piece;
                bool in = false;
                // Ends the current run, if it has glyphs, and starts a fresh one. The colour is
                // not carried over; the caller sets it again before it adds a glyph.
                auto flush = [&] {
                    if (piece.run.glyphs.empty())
                        return;
                    piece.run.origin = { origin.x, gui::px(baseline) };
                    piece.run.font = run.font_id;
                    piece.run.font_size = shaped.font_size;
                    piece.run.width = shaped.width;
                    starts.push_back(piece.first);
                    pieces.push_back(std::move(piece));
                    piece = Piece {};
                    in = false;
                };
                piece.run.color = color;
                for (const auto& g : run.glyphs) {
                    if (shown(g)) {
                        // A change of syntax colour starts a run of its own.
                        gui::Hsla c = color_of(g.index.value, color);
                        if (!piece.run.glyphs.empty() && !(c == piece.run.color)) {
                            // The glyph that brings the new colour marks the end of the old run's
                            // text.
                            piece.after = g.index.value;
                            flush();
                        }
                        piece.run.color = c;
                        piece.run.glyphs.push_back({ g.id, { g.position.x, g.position.y } });
                        piece.first = std::min(piece.first, g.index.value);
                        in = true;
                    } else if (in && piece.after == SIZE_MAX && g.index.value > piece.first) {
                        // The first glyph left out behind the shown ones ends the run's text, so
                        // text scrolled out of view is not carried along.
                        piece.after = g.index.value;
                    }
                }
                flush();
            }
            // Runs may stand in visual order, as in right-to-left text, so the starts are sorted
            // before the next one is looked up.
            std::sort(starts.begin(), starts.end());
            for (auto& piece : pieces) {
                auto next = std::upper_bound(starts.begin(), starts.end(), piece.first);
                // A run's text goes up to the nearest of three places: the next run's start, the
                // first glyph left out and the end of the source. Starts at 0 and 10 in a source
                // of 25 bytes give the texts 0 to 10 and 10 to 25.
                std::size_t last = std::min({ next == starts.end() ? source_end : *next, piece.after, source_end });
                // `source` begins at byte `from` of the row, so that much is taken off the index.
                if (piece.first >= from && piece.first < last)
                    piece.run.text = std::string(source.substr(piece.first - from, last - piece.first));
                scene.insert(std::move(piece.run));
            }
        };
        // The placeholder is painted through the same function as the text. The row behind it is
        // empty, so nothing is drawn over it, and `shown` stays empty as well.
        if (s.text().empty() && !s.placeholder().empty()) {
            gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style, {}, {} };
            gui::TextRun run { ::text::bytes(s.placeholder().size()), font };
            auto shaped = window.text_system().shape_line(s.placeholder(), gui::px(m_font_size), std::span(&run, 1));
            gui::Point<gui::Pixels> at = layout->origin;
            // The placeholder follows the text's alignment.
            if (!M::multi_line && s.right_aligned())
                at.x = bounds.origin.x + bounds.size.width - shaped->width - gui::px(1);
            else if (!M::multi_line && s.text_align() == gui::TextAlign::Center)
                at.x = bounds.origin.x + (bounds.size.width - shaped->width) / 2.0f;
            paint_shaped(*shaped, s.placeholder(), at, dim(theme.colors.muted_foreground));
        }
        for (const auto& line : layout->lines) {
            row_start = line.start;
            // An offset larger than a text can have: `color_of` then finds no range and falls back
            // to the plain colour, without a second path through the painting code.
            if (line.display.size() > kind::max_highlighted_row)
                row_start = ByteCount(~std::uint64_t(0) / 2); // no colours on rows this long
            for (std::size_t i = 0; i < line.layout.lines.size(); ++i) {
                const auto& sub = line.layout.lines[i];
                if (!sub.shaped)
                    continue;
                // Moves the origin left by the sub-line's start, so that its first glyph lands at
                // the left edge, or at the indent of a continuation row.
                float base_x = row_x_for_index(line, i, sub.start) - sub_line_shift(line, i, bounds.size.width.value);
                gui::Point<gui::Pixels> origin { layout->origin.x - gui::px(base_x), layout->origin.y + gui::px(line.sub_top(i, lh)) };
                paint_shaped(*sub.shaped, std::string_view(line.display).substr(sub.start.value, (sub.end - sub.start).value), origin,
                    text_color, sub.start.value, sub.end.value);
                if constexpr (M::editor) {
                    // Inlay labels: smaller, muted, on a faint box that leaves 0.12 of the font
                    // size free on either side.
                    for (const auto& gap : line.gaps) {
                        if (gap.sub != i || gap.chip)
                            continue;
                        float x = origin.x.value + gap.x;
                        // Labels outside the visible stretch are skipped before they are shaped.
                        if (x + gap.width < visible_left || x > visible_right)
                            continue;
                        float size = m_font_size * 0.8f;
                        gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style, {}, {} };
                        gui::TextRun run { ::text::bytes(gap.label.size()), font };
                        auto label = window.text_system().shape_line(gap.label, gui::px(size), std::span(&run, 1));
                        float pad = m_font_size * 0.12f;
                        float box_h = std::min(lh, (label->ascent + label->descent).value + 2);
                        window.paint_quad({ .bounds = { { gui::px(x + pad * 0.5f), gui::px(origin.y.value + (lh - box_h) * 0.5f) },
                                                { gui::px(std::max(0.0f, gap.width - pad)), gui::px(box_h) } },
                            .background = gui::Fill(dim(theme.colors.muted_foreground.with_alpha(0.12f))),
                            .corner_radii = gui::Corners<gui::Pixels>::all(gui::px(3)) });
                        float baseline = origin.y.value + (lh - (label->ascent + label->descent).value) / 2 + label->ascent.value;
                        gui::GlyphRun glyphs;
                        glyphs.origin = { gui::px(x + pad), gui::px(baseline) };
                        glyphs.font_size = label->font_size;
                        glyphs.width = label->width;
                        glyphs.color = dim(theme.colors.muted_foreground);
                        glyphs.text = gap.label;
                        for (const auto& r : label->runs) {
                            glyphs.font = r.font_id;
                            glyphs.glyphs.clear();
                            for (const auto& g : r.glyphs)
                                glyphs.glyphs.push_back({ g.id, { g.position.x, g.position.y } });
                            // Inserts a copy, since the same object is filled again for the
                            // label's next font run.
                            scene.insert(gui::GlyphRun(glyphs));
                        }
                    }
                    // Whitespace markers: "•" at half the font size amid each space, "→" at the
                    // font size from the start of each TAB.
                    if (s.mode_data().show_whitespace && !layout->masked) {
                        gui::Hsla mark = dim(invisible);
                        gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style, {}, {} };
                        auto shape = [&](std::string_view glyph, float size) {
                            gui::TextRun run { ::text::bytes(glyph.size()), font };
                            return window.text_system().shape_line(glyph, gui::px(size), std::span(&run, 1));
                        };
                        // Shaped when the first space or TAB of the sub-line needs them and used
                        // again for the rest.
                        std::shared_ptr<const gui::ShapedLine> dot, arrow;
                        auto put = [&](const gui::ShapedLine& shaped, std::string_view glyph, float x) {
                            float baseline = origin.y.value + (lh - (shaped.ascent + shaped.descent).value) / 2 + shaped.ascent.value;
                            for (const auto& r : shaped.runs) {
                                gui::GlyphRun run;
                                run.origin = { gui::px(x), gui::px(baseline) };
                                run.font = r.font_id;
                                run.font_size = shaped.font_size;
                                run.width = shaped.width;
                                run.color = mark;
                                run.text = std::string(glyph);
                                for (const auto& g : r.glyphs)
                                    run.glyphs.push_back({ g.id, { g.position.x, g.position.y } });
                                scene.insert(std::move(run));
                            }
                        };
                        // Goes byte by byte, which is fine in UTF-8: the bytes of a space and a
                        // TAB do not occur inside a longer character.
                        for (std::size_t b = sub.start.value; b < sub.end.value && b < line.display.size(); ++b) {
                            char c = line.display[b];
                            if (c != ' ' && c != '\t')
                                continue;
                            float x0 = origin.x.value + row_x_for_index(line, i, ByteCount(b));
                            float x1 = origin.x.value + row_x_for_index(line, i, ByteCount(b + 1));
                            if (x1 < visible_left || x0 > visible_right)
                                continue;
                            if (c == ' ') {
                                if (!dot)
                                    dot = shape("\u2022", m_font_size * 0.5f);
                                // Centred in the room between the space's two edges, so the dot
                                // stays in the middle when the space is wide.
                                put(*dot, "\u2022", (x0 + x1) * 0.5f - dot->width.value * 0.5f);
                            } else {
                                if (!arrow)
                                    arrow = shape("\u2192", m_font_size);
                                put(*arrow, "\u2192", x0);
                            }
                        }
                    }
                }
            }
            if (!shown.empty())
                shown += '\n';
            shown += line.display;
        }
        if constexpr (M::editor) {
            // The inline suggestion after the caret: muted at half strength, its first line
            // going on from the caret, each further line on a row of its own below.
            const auto& inline_state = s.mode_data().inline_completion;
            if (s.shown_inline_suggestion() && window.input().is_focused(s.focus_handle()))
                if (auto box = s.bounds_for_range(inline_state.at, inline_state.at)) {
                    gui::Hsla ghost = dim(theme.colors.muted_foreground);
                    ghost.a *= 0.5f;
                    gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style,
                        m_text_style.font_features, m_text_style.font_fallbacks };
                    std::string_view rest = *inline_state.current_text;
                    float y = box->origin.y.value;
                    float x = box->origin.x.value;
                    // Goes round at least once. A blank line in the suggestion paints nothing but
                    // still moves the position down by one row, which matches the rows that
                    // `prepaint` set aside.
                    for (std::size_t k = 0; !rest.empty() || k == 0; ++k) {
                        std::size_t nl = rest.find('\n');
                        std::string_view piece = rest.substr(0, nl);
                        rest = nl == std::string_view::npos ? std::string_view {} : rest.substr(nl + 1);
                        if (!piece.empty()) {
                            gui::TextRun run { ::text::bytes(piece.size()), font };
                            auto shaped = window.text_system().shape_line(piece, gui::px(m_font_size), std::span(&run, 1));
                            auto expanded = std::make_shared<gui::ShapedLine>(*shaped);
                            tab_stops::expand_tabs(*expanded, piece, layout->space_width * static_cast<float>(s.tab_settings().tab_size));
                            // The suggestion is not part of the text, so its byte indices must not
                            // pick up syntax colours; the offset past all ranges sees to that.
                            row_start = ByteCount(~std::uint64_t(0) / 2);
                            paint_shaped(*expanded, piece, { gui::px(x), gui::px(y) }, ghost);
                        }
                        if (nl == std::string_view::npos)
                            break;
                        y += lh;
                        // The lines after the first begin at the left edge of the text, not under
                        // the caret.
                        x = layout->origin.x.value;
                    }
                }
        }
        // Folded rows' placeholders, with the text and under the carets.
        for (auto& placeholder : m_fold_placeholders)
            placeholder.paint(window, app);
        // The carets.
        if (s.caret_visible(window, app))
            for (const auto& sel : s.selections().all()) {
                // The affinity matters at a wrap break, where one offset has two places: the end
                // of a sub-line and the start of the next.
                auto pos = s.pixel_position_for_offset(sel.head(), s.caret_affinity_of(sel.id));
                if (!pos)
                    continue;
                ByteCount head = sel.head();
                float top = 0;
                if (auto b = s.bounds_for_range(head, head))
                    top = (b->origin.y - layout->origin.y).value;
                gui::Pixels x = layout->origin.x + gui::px(pos->x);
                // A caret at the end of right-aligned text stays inside the field.
                if (s.right_aligned() || x.value >= (bounds.origin.x + bounds.size.width).value)
                    x = gui::px(ui_base::total_min(x.value, (bounds.origin.x + bounds.size.width).value - 1.0f));
                // A hair line, a little shorter than the line and centred on it.
                float h = lh * caret_height_ratio;
                window.paint_quad({ .bounds = { { x, layout->origin.y + gui::px(top + (lh - h) * 0.5f) }, { gui::px(caret_width), gui::px(h) } },
                    .background = gui::Fill(theme.colors.foreground) });
            }
    }
    // Taken back in the reverse order of setting them; the gutter painted next lies outside these
    // bounds.
    window.scene().pop_clip();
    window.pop_content_mask();
    if constexpr (M::editor)
        paint_editor_over_text(s, window, app);
    if (input.assistive_technology_active())
        publish_accessibility(bounds, window, app);

    // The record is built only when the window keeps such records; its text is the rows in view
    // and not the whole text.
    if (!window.keeps_element_records())
        return;
    gui::ElementRecord record;
    record.id = "input-state";
    record.global_id = "input-state";
    record.kind = "input";
    record.bounds = bounds;
    record.text = shown;
    window.record_element(std::move(record));
}

// Paints what lies behind the editor's text, each layer over the one before: row highlights, bands
// of folded rows, the current row, indentation guides.
template <typename M>
void InputTextElement<M>::paint_editor_under_text(const InputBaseState<M>& s, gui::Window& window, gui::App& app)
{
    if constexpr (!M::editor) {
        (void)s, (void)window, (void)app;
        return;
    } else {
        const auto& layout = s.last_layout();
        if (!layout)
            return;
        auto theme = theme::Theme::current_or_default(app);
        const auto& eb = m_editor.element_bounds;
        float y0 = layout->origin.y.value;
        // The clip covers the whole element here, so that bands can reach across the gutter.
        window.push_content_mask(eb);
        window.scene().push_clip(eb);
        // Row highlights run across gutter and text.
        paint_row_bands(s.mode_data().decorations, m_editor.rows, s.disabled(), eb.origin.x.value, eb.size.width.value, y0, window);
        // Folded rows' bands, over all the display rows of the row.
        if (const auto& band = s.mode_data().folded_row_background; band && m_editor.folding && !layout->lines.empty()) {
            const auto& folds = s.display_map().fold_map();
            for (const auto& line : layout->lines)
                if (folds.is_folded(line.row.value) && !line.layout.lines.empty())
                    window.paint_quad({ .bounds = { { layout->bounds.origin.x, gui::px(y0 + line.top) },
                                            { layout->bounds.size.width, gui::px(static_cast<float>(line.layout.lines.size()) * layout->line_height) } },
                        .background = gui::Fill(*band) });
        }
        // The current row's band over the text area, while the editor has the focus.
        if (current_row_shown(s, window))
            for (const auto& row : m_editor.rows)
                if (row.row == m_editor.current_row)
                    window.paint_quad({ .bounds = { { layout->bounds.origin.x, gui::px(y0 + row.top) }, { eb.size.width - (layout->bounds.origin.x - eb.origin.x), gui::px(row.height) } },
                        .background = gui::Fill(current_row_color(theme, s.mode_data().editor_colors)) });
        // Indentation guides: a hair line at the start of each indentation step, over the
        // row's whole height, under the text.
        const auto* setting = std::get_if<mode::CodeEditorSetting>(&s.mode());
        if (setting && setting->indent_guides && !layout->masked) {
            // A tab size of 0 counts as 1, because `guide_count` divides by it.
            std::uint64_t tab_size = std::max<std::uint64_t>(1, s.tab_settings().tab_size);
            float step = layout->space_width * static_cast<float>(tab_size);
            gui::Hsla guide = theme.colors.border;
            // Guides move with the text when it scrolls sideways; this narrower mask keeps them
            // out of the gutter.
            window.push_content_mask(layout->bounds);
            for (const auto& line : layout->lines) {
                std::uint64_t count = guide_count(s.text(), line.row.value, line.display, tab_size);
                for (std::uint64_t k = 0; k < count; ++k) {
                    float x = layout->origin.x.value + static_cast<float>(k) * step;
                    window.paint_quad({ .bounds = { { gui::px(x), gui::px(y0 + line.top) }, { gui::px(1), gui::px(laid_out_line_height(line, layout->line_height)) } },
                        .background = gui::Fill(guide) });
                }
            }
            window.pop_content_mask();
        }
        window.scene().pop_clip();
        window.pop_content_mask();
    }
}

// Paints the gutter after the text and outside the text's clip: background, numbers, markers, then
// the fold indicators with the listener for presses on them.
template <typename M>
void InputTextElement<M>::paint_editor_over_text(const InputBaseState<M>& s, gui::Window& window, gui::App& app)
{
    if constexpr (!M::editor) {
        (void)s, (void)window, (void)app;
        return;
    } else {
        const auto& layout = s.last_layout();
        if (!layout)
            return;
        auto theme = theme::Theme::current_or_default(app);
        auto& input = window.input();
        const auto& eb = m_editor.element_bounds;
        const auto& g = m_editor.gutter;
        float lh = layout->line_height;
        float y0 = layout->origin.y.value;
        // The strip starts in the view's left padding, so none of the editor's background shows
        // left of the gutter.
        float pad = s.mode_data().view_padding.left;
        // The strip ends where the gap before the text begins, so the gap keeps the text area's
        // look and is not part of the gutter's hitbox.
        gui::Bounds<gui::Pixels> strip { { eb.origin.x - gui::px(pad), eb.origin.y }, { gui::px(pad + g.width - g.gap), eb.size.height } };
        gui::Bounds<gui::Pixels> area { strip.origin, { eb.size.width + gui::px(pad), eb.size.height } };
        window.push_content_mask(area);
        window.scene().push_clip(area);
        const auto& decorations = s.mode_data().decorations;
        bool records = window.keeps_element_records();
        if (m_editor.line_numbers) {
            const auto& own = s.mode_data().editor_colors;
            // The gutter's own background is used first, then the editor's, then the theme's.
            window.paint_quad({ .bounds = strip, .background = gui::Fill(own.gutter_background.value_or(own.background.value_or(theme.colors.background))) });
            // The background just painted covers the bands drawn under the text, so the part
            // inside the strip is painted again; without this a highlighted row would break off at
            // the gutter.
            paint_row_bands(decorations, m_editor.rows, s.disabled(), strip.origin.x.value, strip.size.width.value, y0, window);
            bool current_shown = current_row_shown(s, window);
            const gui::FontDescriptor& font = m_editor.label_font;
            float shift = m_editor.label_shift;
            for (const auto& row : m_editor.rows) {
                bool current = current_shown && row.row == m_editor.current_row;
                if (current)
                    window.paint_quad({ .bounds = { { strip.origin.x, gui::px(y0 + row.top) }, { strip.size.width, gui::px(lh) } },
                        .background = gui::Fill(current_row_color(theme, s.mode_data().editor_colors)) });
                std::string label = editor_gutter::line_label(row.row);
                gui::TextRun run { ::text::bytes(label.size()), font };
                auto shaped = window.text_system().shape_line(label, gui::px(m_editor.label_font_size), std::span(&run, 1));
                float right = eb.origin.x.value + g.number_right;
                float baseline = y0 + row.top + shift + m_editor.label_baseline;
                gui::GlyphRun glyphs;
                for (const auto& r : shaped->runs) {
                    glyphs.font = r.font_id;
                    for (const auto& gl : r.glyphs)
                        glyphs.glyphs.push_back({ gl.id, { gl.position.x, gl.position.y } });
                }
                // Right-aligned by the label's measured width, so numbers of different lengths end
                // at one edge.
                glyphs.origin = { gui::px(right - shaped->width.value), gui::px(baseline) };
                glyphs.font_size = shaped->font_size;
                // The theme's colours, not the input's overrides, unless the gutter style sets its own.
                glyphs.color = gutter_style::label_color(m_gutter_style, current && !s.disabled(),
                                                         own.active_line_number.value_or(theme.colors.foreground),
                                                         own.line_number.value_or(theme.colors.muted_foreground));
                glyphs.width = shaped->width;
                glyphs.text = label;
                window.scene().insert(std::move(glyphs));
                // Records name a line number by its buffer row, so row 0 has the id
                // "line-number-0" and the text "1".
                if (records) {
                    gui::ElementRecord record;
                    record.id = record.global_id = fmt::format("line-number-{}", row.row);
                    record.kind = "text";
                    record.bounds = { { gui::px(right - shaped->width.value), gui::px(y0 + row.top + shift) }, { shaped->width, gui::px(lh) } };
                    record.text = label;
                    window.record_element(std::move(record));
                }
            }
        }
        // Gutter markers in their column: bars over the rows they span, pills on the boundary
        // an empty range stands at.
        if (!decorations.gutter_markers.empty() && !m_editor.rows.empty()) {
            const auto& text = s.text();
            const auto& folds = s.display_map().fold_map();
            // One entry for each sub-line, all with the row's number, so a marker can cover every
            // wrapped part of its row.
            std::vector<editor_gutter::VisibleRow> visible;
            for (const auto& line : layout->lines)
                for (std::size_t i = 0; i < line.sub_lines(); ++i)
                    visible.push_back({ line.row.value, line.sub_top(i, lh) });
            ByteCount first = layout->lines.front().start;
            ByteCount last = layout->lines.back().start + ByteCount(layout->lines.back().display.size() + 1);
            for (const auto& marker : decorations.gutter_markers) {
                // Offsets past the text are brought back to its end and an end before the start is
                // raised to it, so the row lookups below get offsets that the text has.
                ByteCount start = std::min(marker.start, text.len()), end = std::min(std::max(marker.end, marker.start), text.len());
                // Past the view, or before it with no fold to carry it into view: skipped before
                // any row lookup, since a file can hold markers on thousands of rows.
                if (start >= last || (end < first && folds.folded().empty()))
                    continue;
                // Only markers near the rows in view; one a fold hides may show on the row after it.
                std::uint64_t start_row = RopeExt::offset_to_point(text, start).row.value;
                auto fold = folds.hiding(start_row);
                bool hidden = fold.has_value();
                // A hidden marker is shown at its fold's closing row, so that row is tested
                // against the view, not the marker's own.
                if (hidden ? fold->end < layout->lines.front().row.value || fold->end > layout->lines.back().row.value
                           : start >= last || end < first)
                    continue;
                std::uint64_t end_row = RopeExt::offset_to_point(text, end).row.value;
                // Emptiness is judged by the marker's own offsets: two offsets past the text fall
                // together after clamping, but such a marker keeps its kind.
                editor_gutter::MarkerSpan span { start_row, end_row, marker.start >= marker.end,
                    start == RopeExt::line_start_offset(text, RowCount(start_row)), end == RopeExt::line_start_offset(text, RowCount(end_row)), hidden };
                for (const auto& shape : editor_gutter::marker_shapes(span, visible, lh, decorations.marker_column_width,
                         marker.color.value_or(theme.colors.primary), marker.second_color))
                    window.paint_quad({ .bounds = { { eb.origin.x + gui::px(g.marker_left + 2), gui::px(y0 + shape.top) },
                                            { gui::px(decorations.marker_column_width), gui::px(shape.height) } },
                        .background = gui::Fill(shape.color),
                        .corner_radii = gui::Corners<gui::Pixels>::all(gui::px(shape.radius)) });
            }
        }
        // The fold indicators: shown on folded rows, on the current row and while the pointer is
        // over the gutter; a press on one toggles its row's fold.
        auto gutter_hitbox = input.insert_hitbox(strip, window.content_mask());
        // This hitbox was added after the one over the whole element and so lies above it; without
        // it the gutter would show the text cursor.
        input.set_cursor_style(gui::CursorStyle::Arrow, gutter_hitbox);
        // The hover state of this paint; the listener below compares against it to see when a new
        // paint is due.
        bool hovered = input.is_hovered(gutter_hitbox);
        std::vector<std::pair<std::uint64_t, gui::Bounds<gui::Pixels>>> indicators;
        if (m_editor.folding)
            for (const auto& row : m_editor.rows) {
                if (!row.foldable && !row.folded)
                    continue;
                gui::Bounds<gui::Pixels> box { { eb.origin.x + gui::px(g.number_right + 2), gui::px(y0 + row.top + (lh - editor_gutter::fold_indicator) * 0.5f) },
                    { gui::px(editor_gutter::fold_indicator), gui::px(editor_gutter::fold_indicator) } };
                // The area that takes a press is larger than the drawn chevron: the fold column's
                // width and the full line height.
                indicators.push_back({ row.row, { { box.origin.x - gui::px(2), gui::px(y0 + row.top) }, { gui::px(editor_gutter::fold_column), gui::px(lh) } } });
                bool shown = row.folded || hovered || row.row == m_editor.current_row;
                if (shown)
                    editor_gutter::paint_chevron(window.scene(), box, row.folded, theme.colors.muted_foreground);
                if (records) {
                    gui::ElementRecord record;
                    // Named by the buffer row, so an id stays with its row while the view scrolls.
                    record.id = record.global_id = fmt::format("fold-{}", row.row);
                    record.kind = "svg";
                    record.bounds = box;
                    record.text = row.folded ? "input-fold-chevron-right" : "input-fold-chevron-down";
                    // An indicator that is not shown is still recorded, with opacity 0, as a press
                    // on its area works all the same.
                    record.opacity = shown ? 1.0f : 0.0f;
                    window.record_element(std::move(record));
                }
            }
        window.scene().pop_clip();
        window.pop_content_mask();
        // Without indicators neither hovering nor pressing changes anything, so no listener is
        // added.
        if (indicators.empty())
            return;
        auto weak = m_state.downgrade();
        input.on_mouse_event([weak, gutter_hitbox, hovered, indicators = std::move(indicators)](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            gui::Window& w = *dcx.window();
            if (std::holds_alternative<gui::MouseMoveEvent>(event)) {
                // Repaints only when the pointer enters or leaves the gutter, not with each move.
                if (dcx.phase() == gui::DispatchPhase::Bubble && w.input().is_hovered(gutter_hitbox) != hovered)
                    w.refresh();
                return;
            }
            const auto* down = std::get_if<gui::MouseDownEvent>(&event);
            if (!down || down->button != gui::MouseButton::Left || dcx.phase() != gui::DispatchPhase::Bubble || !w.input().is_hovered(gutter_hitbox))
                return;
            for (const auto& [row, box] : indicators) {
                if (!box.contains(down->position))
                    continue;
                if (auto strong = weak.upgrade())
                    strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.toggle_fold(row, cx); });
                // The text's own listener covers the gutter too; stopping the event is meant to
                // keep the press on an indicator from also placing the caret.
                dcx.stop_propagation();
                return;
            }
        });
    }
}

namespace {

// The scrollbar's way to the input: offsets go through the state's clamp.
template <typename M>
class InputScrollbarHandle final : public scrollbar::ScrollbarHandle {
public:
    // The geometry is a copy made in `prepaint`; it answers for the input when the state no longer
    // exists. The application is held by plain pointer and has to outlive the handle.
    InputScrollbarHandle(gui::WeakEntity<InputBaseState<M>> state, gui::App& app, editor_scrollbar::ScrollbarGeometry geometry)
        : m_state(std::move(state))
        , m_app(&app)
        , m_geometry(geometry)
    {
    }
    gui::Bounds<gui::Pixels> bounds() const override { return m_geometry.bounds; }
    gui::Point<gui::Pixels> offset() const override
    {
        // Reads the live offset, so several events between two frames build on each other and not
        // on the offset of the last paint.
        auto strong = m_state.upgrade();
        return strong ? strong->read(*m_app).scroll_offset() : m_geometry.clamped_offset;
    }
    void set_offset(gui::Point<gui::Pixels> offset) override
    {
        // The state limits the offset, so a drag past the end of the track cannot scroll beyond
        // the text.
        m_state.update(*m_app, [&](InputBaseState<M>& s, gui::Context<InputBaseState<M>>& cx) {
            s.set_scroll_offset(cx, offset.x.value, offset.y.value);
        });
    }
    gui::Size<gui::Pixels> content_size() const override
    {
        auto strong = m_state.upgrade();
        return strong ? strong->read(*m_app).content_size() : m_geometry.content_size;
    }

private:
    gui::WeakEntity<InputBaseState<M>> m_state;
    gui::App* m_app;
    editor_scrollbar::ScrollbarGeometry m_geometry;
};

} // namespace

template <typename M>
gui::LayoutId EditorScrollbarElement<M>::request_layout(gui::Window& window, gui::App&)
{
    gui::Style style;
    // Lies over the whole root without taking room from the text beside it; its zero insets refer
    // to `text_area_root`, which is positioned for this.
    style.position = gui::Position::Absolute;
    style.inset = { gui::px(0), gui::px(0), gui::px(0), gui::px(0) };
    style.size = { gui::full(), gui::full() };
    return window.request_layout(style, {});
}

template <typename M>
void EditorScrollbarElement<M>::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    // Stripes and scrollbar of an earlier pass are dropped first, so the early return below leaves
    // nothing old to paint.
    m_stripes.clear();
    m_scrollbar = {};
    const auto& s = m_state.read(app);
    // Reads what the text element has recorded, so the text's prepaint must have run at least
    // once.
    if (!s.scrollbar_geometry())
        return;
    editor_scrollbar::ScrollbarGeometry g = *s.scrollbar_geometry();
    m_column = editor_scrollbar::marker_column(g.bounds, g.scrollbar_left);
    double extent = (static_cast<double>(g.bounds.size.height.value) - g.view_size.height.value) + g.content_height;
    if (extent > 0 && s.marker_source()) {
        m_state.update(app, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>&) {
            auto& cache = st.marker_cache();
            // The marker source is called with this state and could lead back here. The flag stops
            // such a second use before it replaces the list that the first one is still reading.
            if (cache.borrowed)
                base::fatal("the overview marker cache is already borrowed");
            cache.borrowed = true;
            const auto& dm = st.display_map();
            // Markers are given in display rows, so whatever moves display rows is part of the
            // key: the text, the folds and the wrapping. The wrap width counts only while wrapping
            // is on.
            editor_scrollbar::MarkerKeys keys { st.text_version(), dm.display_rows(), dm.wrapped(), dm.fold_map().folds(),
                g.soft_wrap, g.soft_wrap ? g.wrap_width : 0.0f };
            if constexpr (M::editor)
                // The marker set's version counts every replaced layer.
                keys.source_generation = st.mode_data().overview_generation + st.mode_data().decorations.markers.version
                    + st.mode_data().decorations.markers.layers.size();
            if (!cache.markers || cache.keys != keys) {
                auto markers = st.marker_source()(st);
                // `layout_stripes` merges neighbours only and relies on this order; sorting once
                // here serves all frames that use the cached list.
                editor_scrollbar::sort_markers(markers);
                cache.markers = std::move(markers);
                cache.keys = keys;
            }
            // Laid out again in each frame even from cached markers, as the height of the track
            // and of the content may have changed.
            m_stripes = editor_scrollbar::layout_stripes(*cache.markers, g, m_column,
                theme::Theme::current_or_default(app).colors.foreground);
            cache.borrowed = false;
        });
    }
    auto handle = std::make_shared<InputScrollbarHandle<M>>(m_state.downgrade(), app, g);
    m_scrollbar = gui::AnyElement(scrollbar::Scrollbar(std::move(handle))
                                      .id("editor-scrollbar-bars")
                                      .axis(g.soft_wrap ? scrollbar::ScrollbarAxis::Vertical : scrollbar::ScrollbarAxis::Both)
                                      .placement(scrollbar::ScrollbarPlacement { static_cast<std::uint8_t>(g.scrollbar_left ? 1 : 0) })
                                      .bounds(g.bounds)
                                      .content_size(g.content_size)
                                      .viewport_size(g.view_size));
    // Prepainted as a root of its own at the recorded bounds, which for the editor include the
    // gutter.
    m_scrollbar.prepaint_as_root(g.bounds.origin,
        { gui::AvailableSpace::definite(g.bounds.size.width), gui::AvailableSpace::definite(g.bounds.size.height) }, window, app);
}

template <typename M>
void EditorScrollbarElement<M>::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    // The stripes go first, so the scrollbar's thumb lies over them.
    for (const auto& stripe : m_stripes)
        window.paint_quad(gui::Quad { .bounds = editor_scrollbar::stripe_rect(stripe, m_column), .background = gui::solid_fill(stripe.color) });
    if (m_scrollbar)
        m_scrollbar.paint(window, app);
    if constexpr (M::editor) {
        const auto& s = m_state.read(app);
        // A copy of the handler, which the listener below can keep after this frame.
        auto handler = s.mode_data().overview_press;
        if (!handler || !s.scrollbar_geometry())
            return;
        const auto& g = *s.scrollbar_geometry();
        double extent = (static_cast<double>(g.bounds.size.height.value) - g.view_size.height.value) + g.content_height;
        if (!(extent > 0))
            return;
        // The marker column's track, mapped as `layout_stripes` maps rows.
        kind::EditorMode::OverviewPress press { 0, { m_column.origin, { m_column.size.width, g.bounds.size.height } }, g.row_height,
            g.top_padding, extent };
        auto hitbox = window.input().insert_hitbox(m_column, window.content_mask());
        // Mutable because the listener fills in the pointer's height in its own copy of `press`;
        // everything else in it stays as it was when the column was painted.
        window.input().on_mouse_event([handler, hitbox, press](const gui::PlatformInput& event, gui::DispatchContext& dcx) mutable {
            const auto* down = std::get_if<gui::MouseDownEvent>(&event);
            if (!down || down->button != gui::MouseButton::Left || dcx.phase() != gui::DispatchPhase::Bubble
                || !dcx.window()->input().is_hovered(hitbox))
                return;
            press.pointer_y = down->position.y.value;
            // The handler tells whether it used the press. If not, the event goes on to what else
            // is under the pointer.
            if ((*handler)(press, *dcx.window(), *dcx.app()))
                dcx.stop_propagation();
        });
    }
}

} // namespace ui_base::input::element

namespace ui_base::input::state {

template <typename M>
gui::AnyElement InputBaseState<M>::render([[maybe_unused]] gui::Window& window, Cx& cx)
{
    // Done before the elements are made, so they read a state that is up to date with the
    // language.
    refresh_language(cx);
    if constexpr (!M::multi_line)
        return gui::AnyElement(element::InputTextElement<M>(cx.entity()));
    else if constexpr (M::editor)
        return editor::Editor(cx.entity(), m_mode_data.gutter_style, m_mode_data.view_padding).render(window, cx.app());
    else
        return gui::AnyElement(element::text_area_root()
                .child(gui::AnyElement(element::InputTextElement<M>(cx.entity())))
                .child(gui::AnyElement(element::EditorScrollbarElement<M>(cx.entity()))));
}

// The definition of `render` stands here and not in a header, as it needs the element types; each
// mode is therefore instantiated by name.
template gui::AnyElement InputBaseState<kind::InputMode>::render(gui::Window&, Cx&);
template gui::AnyElement InputBaseState<kind::TextareaMode>::render(gui::Window&, Cx&);
template gui::AnyElement InputBaseState<kind::EditorMode>::render(gui::Window&, Cx&);

} // namespace ui_base::input::state

namespace ui_base::input::element {

// Relative, so the scrollbar element's absolute insets refer to this box. Sideways overflow is
// hidden here because the input scrolls its text itself.
gui::Div text_area_root() { return gui::div().relative().w_full().flex_1().h_full().overflow_x_hidden(); }

// The member definitions are visible in this source only. A new mode, or a new function template
// used elsewhere, needs its line in this list, or linking fails.
template class InputHandler<kind::InputMode>;
template class InputHandler<kind::TextareaMode>;
template class InputHandler<kind::EditorMode>;
template class InputTextElement<kind::InputMode>;
template class InputTextElement<kind::TextareaMode>;
template class InputTextElement<kind::EditorMode>;
template class EditorScrollbarElement<kind::InputMode>;
template class EditorScrollbarElement<kind::TextareaMode>;
template class EditorScrollbarElement<kind::EditorMode>;
template ::text::ByteCount offset_for_point(const InputBaseState<kind::InputMode>&, gui::Point<gui::Pixels>);
template ::text::ByteCount offset_for_point(const InputBaseState<kind::TextareaMode>&, gui::Point<gui::Pixels>);
template ::text::ByteCount offset_for_point(const InputBaseState<kind::EditorMode>&, gui::Point<gui::Pixels>);
template PointHit hit_for_point(const InputBaseState<kind::InputMode>&, gui::Point<gui::Pixels>, HitTarget);
template PointHit hit_for_point(const InputBaseState<kind::TextareaMode>&, gui::Point<gui::Pixels>, HitTarget);
template PointHit hit_for_point(const InputBaseState<kind::EditorMode>&, gui::Point<gui::Pixels>, HitTarget);

} // namespace ui_base::input::element
