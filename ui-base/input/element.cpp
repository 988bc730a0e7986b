#include "ui-base/input/element.hpp"

#include <algorithm>
#include <cmath>

#include "gui/dispatch.hpp"
#include "gui/key_context.hpp"
#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-base/input/a11y_text.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::input::element {

using rope_ext::RopeExt;
using state::InputLayout;
using state::LaidOutLine;
using text::ByteCount;
using text::RowCount;

// ---- the text-input handler ----

template <typename M>
template <typename F>
auto InputHandler<M>::with_state(F&& fn)
{
    using R = std::invoke_result_t<F&, InputBaseState<M>&, gui::Context<InputBaseState<M>>&>;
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

template <typename M>
std::optional<gui::Utf16Selection> InputHandler<M>::selected_text_range()
{
    return with_state([](InputBaseState<M>& s, auto&) -> std::optional<gui::Utf16Selection> {
        return gui::Utf16Selection { s.range_to_utf16(s.selections().primary_range()), s.selections().primary_is_reversed() };
    });
}

template <typename M>
void InputHandler<M>::set_selected_text_range(gui::Utf16Range range)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.set_selected_range_utf16(range, cx); });
}

template <typename M>
std::optional<gui::Utf16Range> InputHandler<M>::marked_text_range()
{
    return with_state([](InputBaseState<M>& s, auto&) -> std::optional<gui::Utf16Range> {
        if (auto r = s.marked_range())
            return s.range_to_utf16(*r);
        return std::nullopt;
    });
}

template <typename M>
std::optional<std::string> InputHandler<M>::text_for_range(gui::Utf16Range range, gui::Utf16Range& adjusted)
{
    return with_state([&](InputBaseState<M>& s, auto&) -> std::optional<std::string> {
        auto bytes = s.range_from_utf16(range);
        adjusted = s.range_to_utf16(bytes);
        if (s.masked()) {
            std::string bullets;
            for (std::size_t i = adjusted.start; i < adjusted.end; ++i)
                bullets += "\xE2\x80\xA2";
            return bullets;
        }
        if (bytes.end < bytes.start)
            return std::string();
        return rope_ext::rope_slice_to_string(s.text(), bytes);
    });
}

template <typename M>
std::size_t InputHandler<M>::text_length()
{
    return with_state([](InputBaseState<M>& s, auto&) -> std::size_t { return s.text().utf16_len().value; });
}

template <typename M>
void InputHandler<M>::replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.replace_text_in_range(range, text, *m_window, cx); });
}

template <typename M>
void InputHandler<M>::replace_and_mark_text_in_range(
    std::optional<gui::Utf16Range> range, std::string_view text, std::optional<gui::Utf16Range> selected)
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.replace_and_mark_text_in_range(range, text, selected, *m_window, cx); });
}

template <typename M>
void InputHandler<M>::unmark_text()
{
    with_state([&](InputBaseState<M>& s, auto& cx) { s.end_composition(*m_window, cx); });
}

template <typename M>
std::optional<gui::Bounds<gui::Pixels>> InputHandler<M>::bounds_for_range(gui::Utf16Range range)
{
    return with_state([&](InputBaseState<M>& s, auto&) {
        auto bytes = s.range_from_utf16(range);
        return s.bounds_for_range(bytes.start, bytes.end);
    });
}

template <typename M>
std::optional<std::size_t> InputHandler<M>::character_index_for_point(gui::Point<gui::Pixels> point)
{
    return with_state([&](InputBaseState<M>& s, auto&) { return s.character_index_for_point(point); });
}

template <typename M>
gui::TextInputHints InputHandler<M>::hints()
{
    return with_state([](InputBaseState<M>& s, auto&) { return s.text_input_hints(); });
}

// ---- layout ----

namespace {

std::string bullets(std::size_t count)
{
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        out += "\xE2\x80\xA2";
    return out;
}

// The y of a row's first sub-line when the rows before `first` count one line each and
// the laid-out ones their sub-lines.
float row_top(const std::vector<LaidOutLine>& lines, RowCount row, float line_height)
{
    float y = static_cast<float>(row.value) * line_height;
    for (const auto& l : lines)
        if (l.row < row)
            y += static_cast<float>(l.sub_lines() - 1) * line_height;
    return y;
}

} // namespace

template <typename M>
gui::LayoutId InputTextElement<M>::request_layout(gui::Window& window, gui::App& app)
{
    const auto& s = m_state.read(app);
    m_text_style = window.text_style();
    m_text_style.color = theme::Theme::current_or_default(app).colors.foreground;
    m_font_size = m_text_style.font_size_in_pixels(window.rem_size()).value;
    m_line_height = m_text_style.line_height_in_pixels(window.rem_size()).value;
    gui::Style style;
    style.size.width = gui::full();
    style.min_size.height = gui::px(m_line_height * static_cast<float>(std::max<std::uint64_t>(1, s.rows())));
    if constexpr (!M::multi_line)
        style.size.height = gui::px(m_line_height);
    else
        style.size.height = gui::px(m_line_height * static_cast<float>(std::max<std::uint64_t>(1, s.rows())));
    return window.request_layout(style, {});
}

template <typename M>
void InputTextElement<M>::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto& ts = window.text_system();
    gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style,
        m_text_style.font_features, m_text_style.font_fallbacks };
    float lh = m_line_height;
    float font_size = m_font_size;
    m_state.update(app, [&](InputBaseState<M>& s, auto&) {
        const auto& text = s.text();
        bool masked = s.masked();
        s.set_viewport_height(bounds.size.height.value);
        auto& scroll = s.scroll_offset();
        float wrap_width = M::multi_line ? bounds.size.width.value : 0.0f;
        auto& cache = s.row_cache();
        cache.prepare({ s.text_version(), m_text_style.font_family, font_size, wrap_width, s.tab_settings().tab_size, masked });
        auto shape_row = [&](RowCount row) {
            if (auto it = cache.rows.find(row.value); it != cache.rows.end())
                return it->second;
            ++cache.shaped;
            LaidOutLine line;
            line.row = row;
            line.start = M::multi_line ? RopeExt::line_start_offset(text, row) : ByteCount();
            std::string raw = M::multi_line ? rope_ext::rope_to_string(RopeExt::slice_line(text, row)) : rope_ext::rope_to_string(text);
            line.display = masked ? bullets(text::Rope(raw).char_len().value) : raw;
            gui::TextRun run { line.display.size(), font };
            std::optional<gui::Pixels> wrap;
            if constexpr (M::multi_line)
                wrap = bounds.size.width;
            line.layout = ts.layout_wrapped(line.display, gui::px(font_size), std::span(&run, 1), wrap, gui::px(lh));
            cache.rows.emplace(row.value, line);
            return line;
        };

        InputLayout layout;
        layout.line_height = lh;
        layout.bounds = bounds;
        layout.text_len = text.len();
        layout.masked = masked;
        auto total_rows = M::multi_line ? RopeExt::lines_len(text).value : 1;
        // Only the rows in view are shaped.
        std::uint64_t first = static_cast<std::uint64_t>(std::max(0.0f, std::floor(-scroll.y.value / lh)));
        std::uint64_t count = static_cast<std::uint64_t>(std::ceil(bounds.size.height.value / lh)) + 1;
        if (auto request = s.take_scroll_request(); request && M::multi_line) {
            auto row = RopeExt::offset_to_point(text, request->offset).row.value;
            if (row < first && request->bound != state::ScrollBound::Down)
                first = row;
            else if (row >= first + count - 1 && request->bound != state::ScrollBound::Up)
                first = row + 2 > count ? row + 2 - count : 0;
        } else if (request) {
            // Sideways: keep the caret inside the field.
            LaidOutLine line = shape_row(RowCount());
            float x = line.layout.lines.empty() || !line.layout.lines.front().shaped ? 0
                : line.layout.lines.front().shaped->x_for_index(masked ? 3 * text.offset_to_chars(request->offset).value : request->offset.value).value;
            float visible = x + scroll.x.value;
            if (visible < 0)
                scroll.x = gui::px(-x);
            else if (visible > bounds.size.width.value - 1)
                scroll.x = gui::px(bounds.size.width.value - 1 - x);
        }
        first = std::min(first, total_rows > 0 ? total_rows - 1 : 0);
        if constexpr (M::multi_line)
            scroll.y = gui::px(-static_cast<float>(first) * lh);
        for (std::uint64_t r = first; r < std::min(total_rows, first + count); ++r) {
            LaidOutLine line = shape_row(RowCount(r));
            line.top = row_top(layout.lines, RowCount(r), lh);
            layout.lines.push_back(std::move(line));
        }
        // Rows far from the view are shaped again when they come back.
        std::erase_if(cache.rows, [&](const auto& entry) { return entry.first + 256 < first || entry.first > first + count + 256; });
        layout.origin = { bounds.origin.x + scroll.x, bounds.origin.y + scroll.y };
        s.set_last_layout(std::move(layout));
    });
}

template <typename M>
void InputTextElement<M>::install_actions(gui::Window& window, gui::App& app)
{
    auto& tree = window.input().dispatch_tree();
    auto weak = m_state.downgrade();
    using S = InputBaseState<M>;
    using Cx = gui::Context<S>;
    auto on = [&]<typename A>(std::type_identity<A>, auto fn) {
        tree.on_action<A>([weak, fn](const A& action, gui::DispatchContext& dcx) {
            auto strong = weak.upgrade();
            if (!strong)
                return;
            strong->update(*dcx.app(), [&](S& s, Cx& cx) { fn(s, action, *dcx.window(), cx, dcx); });
        });
    };
    auto id = [](auto t) { return std::type_identity<decltype(t)> {}; };
    const auto& state = m_state.read(app);
    bool rtl = false; // the right-to-left flag joins with the window root's initialisation
    on(id(MoveLeft {}), [rtl](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        rtl ? s.move_right(w, cx, &d) : s.move_left(w, cx, &d);
    });
    on(id(MoveRight {}), [rtl](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) {
        rtl ? s.move_left(w, cx, &d) : s.move_right(w, cx, &d);
    });
    on(id(MoveHome {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return s.line_start_at(h); }, false, state::ScrollBound::Up, cx);
    });
    on(id(MoveEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.move_carets([&](ByteCount h) { return s.line_end_at(h); }, true, state::ScrollBound::Down, cx);
    });
    on(id(MoveToStart {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.move_to(ByteCount(), false, cx); });
    on(id(MoveToEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.move_to(s.text().len(), false, cx); });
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
    on(id(SelectToStart {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([](ByteCount) { return ByteCount(); }, false, false, cx);
    });
    on(id(SelectToEnd {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) {
        s.extend_selections([&](ByteCount) { return s.text().len(); }, false, false, cx);
    });
    on(id(SelectAll {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.select_all(w, cx); });
    on(id(Copy {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.copy(w, cx, &d); });
    on(id(Search {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.search(false, w, cx, &d); });
    on(id(Replace {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.search(true, w, cx, &d); });
    on(id(ShowCharacterPalette {}), [](S&, const auto&, gui::Window&, Cx&, auto&) { });
    on(id(ActivateToken {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.activate_token(w, cx); });
    if constexpr (M::multi_line) {
        on(id(MoveUp {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move_vertical(-1, true, w, cx); });
        on(id(MoveDown {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move_vertical(1, true, w, cx); });
        on(id(MovePageUp {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move_page(false, w, cx); });
        on(id(MovePageDown {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.move_page(true, w, cx); });
        on(id(SelectUp {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.select_vertical(-1, cx); });
        on(id(SelectDown {}), [](S& s, const auto&, gui::Window&, Cx& cx, auto&) { s.select_vertical(1, cx); });
        on(id(AddCursorAbove {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.push_vertical_carets(-1, w, cx); });
        on(id(AddCursorBelow {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.push_vertical_carets(1, w, cx); });
    }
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
    on(id(Enter {}), [](S& s, const Enter& e, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.enter(e.secondary, e.shift, w, cx, &d); });
    on(id(Escape {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.escape(w, cx, &d); });
    on(id(Cut {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.cut(w, cx); });
    on(id(Paste {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.paste(w, cx); });
    on(id(Undo {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.undo_redo(state::UndoDirection::Undo, w, cx); });
    on(id(Redo {}), [](S& s, const auto&, gui::Window& w, Cx& cx, auto&) { s.undo_redo(state::UndoDirection::Redo, w, cx); });
    if constexpr (M::multi_line) {
        on(id(Indent {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent(false, true, w, cx, &d); });
        on(id(Outdent {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent(true, true, w, cx, &d); });
        on(id(IndentInline {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent_inline(false, w, cx, &d); });
        on(id(OutdentInline {}), [](S& s, const auto&, gui::Window& w, Cx& cx, gui::DispatchContext& d) { s.indent_inline(true, w, cx, &d); });
    }
}

namespace {

// The byte offset of a character index in the runs' joined text.
std::size_t run_byte_offset(const std::vector<a11y_text::TextRun>& runs, std::uint64_t index)
{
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

template <typename M>
void InputTextElement<M>::publish_accessibility(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    const auto& s = m_state.read(app);
    auto& tree = window.input().accessibility_tree();
    gui::AccessibleRole role = s.masked() ? gui::AccessibleRole::PasswordInput
        : M::multi_line                   ? gui::AccessibleRole::MultilineTextInput
                                          : gui::AccessibleRole::TextInput;
    if (s.accessible_role())
        role = *s.accessible_role();
    tree.push_node(role, bounds);
    auto& node = tree.current();
    node.author_id = s.accessible_author_id();
    if (!s.accessible_label().empty())
        node.name = s.accessible_label();
    if (!s.placeholder().empty())
        node.placeholder = s.placeholder();
    node.focused = window.input().is_focused(s.focus_handle());
    node.actions.push_back(gui::AccessibleAction::Focus);
    if (s.editable())
        node.actions.push_back(gui::AccessibleAction::SetValue);
    // A password's characters are never exposed, also while its owner shows them.
    if (!s.masked() && !s.secret()) {
        const auto& text = s.text();
        const auto& primary = s.selections().primary();
        ByteCount anchor = !primary.empty() && primary.reversed ? primary.end : primary.start;
        ByteCount focus = !primary.empty() && primary.reversed ? primary.start : primary.end;
        float scale = window.scale_factor();
        std::optional<a11y_text::AccessibilityText> record;
        if (M::multi_line && text.len() > ByteCount(1048576)) {
            record = a11y_text::build_windowed(text, anchor, focus, scale);
        } else {
            a11y_text::CharBoxes boxes;
            const auto& layout = s.last_layout();
            if (!M::multi_line && layout && layout->lines.size() == 1 && layout->lines.front().start == ByteCount()
                && layout->lines.front().display.size() == text.len().value)
                boxes = [&s](text::ByteRange range) -> std::optional<a11y_text::CharBox> {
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
                    out.bounds = { { gui::px(static_cast<float>(b[0] / scale)), gui::px(static_cast<float>(b[1] / scale)) },
                        { gui::px(static_cast<float>((b[2] - b[0]) / scale)), gui::px(static_cast<float>((b[3] - b[1]) / scale)) } };
                }
                node.text_runs.push_back(std::move(out));
            }
            if (record->selection)
                node.text_selection = std::pair { run_byte_offset(record->runs, record->selection->anchor),
                    run_byte_offset(record->runs, record->selection->focus) };
        }
    }
    tree.pop_node();
}

template <typename M>
text::ByteCount offset_for_point(const InputBaseState<M>& s, gui::Point<gui::Pixels> point)
{
    const auto& layout = s.last_layout();
    if (!layout || layout->lines.empty())
        return ByteCount();
    float x = (point.x - layout->origin.x).value;
    float y = (point.y - layout->origin.y).value;
    const LaidOutLine* hit = &layout->lines.back();
    std::size_t sub = hit->sub_lines() - 1;
    for (const auto& line : layout->lines) {
        float bottom = line.top + static_cast<float>(line.sub_lines()) * layout->line_height;
        if (y < bottom) {
            hit = &line;
            sub = static_cast<std::size_t>(std::max(0.0f, (y - line.top) / layout->line_height));
            sub = std::min(sub, line.sub_lines() - 1);
            break;
        }
    }
    std::size_t index = 0;
    if (!hit->layout.lines.empty()) {
        const auto& l = hit->layout.lines[sub];
        index = l.start;
        if (l.shaped)
            index = std::clamp(l.shaped->closest_index_for_x(gui::px(l.shaped->x_for_index(l.start).value + x)), l.start, l.end);
    }
    const auto& text = s.text();
    if (layout->masked)
        return text.chars_to_offset(text.offset_to_chars(hit->start) + text::CharCount(index / 3));
    return s.clip_caret_offset(hit->start + ByteCount(index), rope_ext::Bias::Left);
}

template <typename M>
void InputTextElement<M>::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto& input = window.input();
    auto& tree = input.dispatch_tree();
    const auto& s = m_state.read(app);
    auto theme = theme::Theme::current_or_default(app);

    tree.push_node();
    tree.set_key_context(*gui::KeyContext::parse("Input"));
    tree.set_focus(s.focus_handle());
    install_actions(window, app);
    bool focused = input.is_focused(s.focus_handle());
    if (focused) {
        std::optional<gui::Bounds<gui::Pixels>> caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
        input.set_input_handler(std::make_shared<InputHandler<M>>(m_state.downgrade(), window), caret);
    }
    tree.pop_node();

    auto hitbox = input.insert_hitbox(bounds, window.content_mask());
    input.set_cursor_style(gui::CursorStyle::IBeam, hitbox);
    auto weak = m_state.downgrade();
    input.on_mouse_event([weak, hitbox](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
        if (dcx.phase() != gui::DispatchPhase::Bubble)
            return;
        auto strong = weak.upgrade();
        if (!strong)
            return;
        gui::Window& w = *dcx.window();
        if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
            if (down->button != gui::MouseButton::Left || !w.input().is_hovered(hitbox))
                return;
            strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) {
                st.pointer_down(offset_for_point(st, down->position), down->click_count, down->modifiers.shift,
                    down->modifiers.alt, w, cx);
            });
            dcx.stop_propagation();
        } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
            if (!move->dragging())
                return;
            strong->update(*dcx.app(), [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.drag_to(move->position, w, cx); });
        } else if (std::holds_alternative<gui::MouseUpEvent>(event)) {
            strong->update(*dcx.app(), [](InputBaseState<M>& st, auto&) { st.end_pointer_selection(); });
        }
    });

    window.push_content_mask(bounds);
    window.scene().push_clip(bounds);
    const auto& layout = s.last_layout();
    gui::Hsla text_color = s.disabled() ? theme.colors.muted_foreground : theme.colors.foreground;
    std::string shown;
    if (layout) {
        float lh = layout->line_height;
        // Selections under the text.
        for (const auto& sel : s.selections().all()) {
            if (sel.empty())
                continue;
            for (const auto& line : layout->lines) {
                ByteCount row_end = line.start + ByteCount(M::multi_line ? RopeExt::line_len(s.text(), line.row).value : s.text().len().value);
                ByteCount a = std::max(sel.start, line.start);
                ByteCount b = std::min(sel.end, row_end);
                if (a > b || (a == b && sel.end <= row_end))
                    continue;
                auto pa = s.pixel_position_for_offset(a, false);
                auto pb = s.pixel_position_for_offset(b, true);
                if (!pa || !pb)
                    continue;
                float top = line.top;
                float x0 = pa->x, x1 = std::max(pb->x + (b < sel.end && b == row_end ? 4.0f : 0.0f), pa->x);
                window.paint_quad({ .bounds = { { layout->origin.x + gui::px(x0), layout->origin.y + gui::px(top) }, { gui::px(x1 - x0), gui::px(lh) } },
                    .background = gui::Fill(theme.colors.selection) });
            }
        }
        // Highlights under the text, on rows short enough to highlight.
        if constexpr (M::multi_line) {
            for (const auto& item : s.mode_data().highlight_layers)
                for (const auto& line : layout->lines) {
                    if (line.display.size() > kind::max_highlighted_row)
                        continue;
                    ByteCount row_end = line.start + ByteCount(line.display.size());
                    ByteCount a = std::max(item.range.start, line.start);
                    ByteCount b = std::min(item.range.end, row_end);
                    if (a >= b)
                        continue;
                    auto pa = s.pixel_position_for_offset(a, false);
                    auto pb = s.pixel_position_for_offset(b, true);
                    if (!pa || !pb)
                        continue;
                    window.paint_quad({ .bounds = { { layout->origin.x + gui::px(pa->x), layout->origin.y + gui::px(line.top) },
                                            { gui::px(std::max(0.0f, pb->x - pa->x)), gui::px(lh) } },
                        .background = gui::Fill(item.background) });
                }
        }
        // The text, or the placeholder while the text is empty.
        auto& scene = window.scene();
        auto paint_shaped = [&](const gui::ShapedLine& shaped, const std::string& source, gui::Point<gui::Pixels> origin, gui::Hsla color) {
            float baseline = origin.y.value + (lh - (shaped.ascent + shaped.descent).value) / 2 + shaped.ascent.value;
            for (const auto& run : shaped.runs) {
                gui::GlyphRun out;
                out.origin = { origin.x, gui::px(baseline) };
                out.font = run.font_id;
                out.font_size = shaped.font_size;
                out.color = color;
                for (const auto& g : run.glyphs)
                    out.glyphs.push_back({ g.id, { g.position.x, g.position.y } });
                out.width = shaped.width;
                out.text = source;
                if (!out.glyphs.empty())
                    scene.insert(std::move(out));
            }
        };
        if (s.text().empty() && !s.placeholder().empty()) {
            gui::FontDescriptor font { m_text_style.font_family, m_text_style.font_weight, m_text_style.font_style, {}, {} };
            gui::TextRun run { s.placeholder().size(), font };
            auto shaped = window.text_system().shape_line(s.placeholder(), gui::px(m_font_size), std::span(&run, 1));
            paint_shaped(*shaped, s.placeholder(), layout->origin, theme.colors.muted_foreground);
        }
        for (const auto& line : layout->lines) {
            for (std::size_t i = 0; i < line.layout.lines.size(); ++i) {
                const auto& sub = line.layout.lines[i];
                if (!sub.shaped)
                    continue;
                float base_x = sub.shaped->x_for_index(sub.start).value;
                gui::Point<gui::Pixels> origin { layout->origin.x - gui::px(base_x), layout->origin.y + gui::px(line.top + static_cast<float>(i) * lh) };
                paint_shaped(*sub.shaped, line.display.substr(sub.start, sub.end - sub.start), origin, text_color);
            }
            if (!shown.empty())
                shown += '\n';
            shown += line.display;
        }
        // The carets.
        if (s.caret_visible(window, app))
            for (const auto& sel : s.selections().all()) {
                auto pos = s.pixel_position_for_offset(sel.head(), s.caret_affinity_of(sel.id));
                if (!pos)
                    continue;
                ByteCount head = sel.head();
                float top = 0;
                if (auto b = s.bounds_for_range(head, head))
                    top = (b->origin.y - layout->origin.y).value;
                window.paint_quad({ .bounds = { { layout->origin.x + gui::px(pos->x), layout->origin.y + gui::px(top) }, { gui::px(1.5f), gui::px(lh) } },
                    .background = gui::Fill(theme.colors.foreground) });
            }
    }
    window.scene().pop_clip();
    window.pop_content_mask();
    if (input.assistive_technology_active())
        publish_accessibility(bounds, window, app);

    gui::ElementRecord record;
    record.id = "input-state";
    record.global_id = "input-state";
    record.kind = "input";
    record.bounds = bounds;
    record.text = shown;
    window.record_element(std::move(record));
}

} // namespace ui_base::input::element

namespace ui_base::input::state {

template <typename M>
gui::AnyElement InputBaseState<M>::render(gui::Window&, Cx& cx)
{
    return gui::AnyElement(element::InputTextElement<M>(cx.entity()));
}

template gui::AnyElement InputBaseState<kind::InputMode>::render(gui::Window&, Cx&);
template gui::AnyElement InputBaseState<kind::TextareaMode>::render(gui::Window&, Cx&);

} // namespace ui_base::input::state

namespace ui_base::input::element {

template class InputHandler<kind::InputMode>;
template class InputHandler<kind::TextareaMode>;
template class InputTextElement<kind::InputMode>;
template class InputTextElement<kind::TextareaMode>;
template text::ByteCount offset_for_point(const InputBaseState<kind::InputMode>&, gui::Point<gui::Pixels>);
template text::ByteCount offset_for_point(const InputBaseState<kind::TextareaMode>&, gui::Point<gui::Pixels>);

} // namespace ui_base::input::element
