#include "ui-base/input/display_map.hpp"

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "gui/line_wrapper.hpp"
#include "ui-base/input/tab_stops.hpp"

namespace ui_base::input::display_map {

namespace {

std::string line_text(const Rope& text, ::text::RowCount row)
{
    ByteCount start = text.point_to_offset({ row, ByteCount() });
    ByteCount end = text.point_to_offset({ ::text::RowCount(row.value + 1), ByteCount() });
    if (row.value < text.line_feeds().value)
        end = end - ByteCount(1);
    std::string out;
    for (auto chunk : text.chunks({ start, end }))
        out += chunk;
    return out;
}

} // namespace

// ---- TextWrapper ----

void TextWrapper::reindex() const
{
    if (m_first_rows.size() == m_lines.size())
        return;
    m_first_rows.resize(m_lines.size());
    std::uint64_t row = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        m_first_rows[i] = row;
        row += m_lines[i].size();
    }
}

std::uint64_t TextWrapper::row_count() const
{
    if (m_lines.empty())
        return 0;
    reindex();
    return m_first_rows.back() + m_lines.back().size();
}

std::uint64_t TextWrapper::first_row_of_line(std::uint64_t line) const
{
    reindex();
    return line < m_first_rows.size() ? m_first_rows[line] : row_count();
}

std::uint64_t TextWrapper::line_of_row(std::uint64_t row) const
{
    if (m_lines.empty())
        return 0;
    reindex();
    auto it = std::upper_bound(m_first_rows.begin(), m_first_rows.end(), row);
    return static_cast<std::uint64_t>(it - m_first_rows.begin()) - 1;
}

WrapPoint TextWrapper::offset_to_display_point(const Rope& text, ByteCount offset) const
{
    if (m_lines.empty())
        return {};
    offset = std::min(offset, text.len());
    auto point = text.offset_to_point(offset);
    std::uint64_t line = std::min<std::uint64_t>(point.row.value, m_lines.size() - 1);
    const auto& segments = m_lines[line];
    // An offset on a wrap boundary starts the next segment.
    auto it = std::upper_bound(segments.begin(), segments.end(), point.column.value);
    std::uint64_t segment = static_cast<std::uint64_t>(it - segments.begin()) - 1;
    return { first_row_of_line(line) + segment, segment, ByteCount(point.column.value - segments[segment]) };
}

ByteCount TextWrapper::display_point_to_offset(const Rope& text, std::uint64_t row, ByteCount column) const
{
    if (m_lines.empty() || row >= row_count())
        return text.len();
    std::uint64_t line = line_of_row(row);
    const auto& segments = m_lines[line];
    std::uint64_t segment = row - first_row_of_line(line);
    ByteCount line_start = text.point_to_offset({ ::text::RowCount(line), ByteCount() });
    ByteCount next = text.point_to_offset({ ::text::RowCount(line + 1), ByteCount() });
    std::uint64_t line_len = (next - line_start).value - (line < text.line_feeds().value ? 1 : 0);
    std::uint64_t end = segment + 1 < segments.size() ? segments[segment + 1] : line_len;
    return line_start + ByteCount(std::min(segments[segment] + column.value, end));
}

// ---- FoldMap ----

void FoldMap::set_folds(std::vector<Fold> folds)
{
    std::sort(folds.begin(), folds.end(), [](const Fold& a, const Fold& b) { return a.start < b.start; });
    m_requested = std::move(folds);
    m_requested_rebuild = true;
}

void FoldMap::rebuild(std::uint64_t text_version, std::uint64_t wrap_rows)
{
    if (!m_requested_rebuild && m_version == text_version && m_rows == wrap_rows)
        return;
    m_requested_rebuild = false;
    m_version = text_version;
    m_rows = wrap_rows;
    ++m_rebuilds;
    m_active.clear();
    // Overlapping folds merge; a fold past the text is dropped.
    for (const auto& f : m_requested) {
        Fold fold { f.start, std::min(f.end, wrap_rows) };
        if (fold.end <= fold.start + 1)
            continue;
        if (!m_active.empty() && fold.start < m_active.back().end)
            m_active.back().end = std::max(m_active.back().end, fold.end);
        else
            m_active.push_back(fold);
    }
}

std::uint64_t FoldMap::hidden_before(std::uint64_t wrap_row) const
{
    std::uint64_t hidden = 0;
    for (const auto& f : m_active) {
        if (f.start >= wrap_row)
            break;
        hidden += std::min(wrap_row, f.end) - (f.start + 1);
    }
    return hidden;
}

std::uint64_t FoldMap::visible_rows() const { return m_rows - hidden_before(m_rows); }

std::pair<bool, std::uint64_t> FoldMap::to_display_offset(std::uint64_t wrap_row) const
{
    bool inside = std::any_of(m_active.begin(), m_active.end(), [&](const Fold& f) { return wrap_row > f.start && wrap_row < f.end; });
    return { !inside && wrap_row < m_rows, wrap_row - hidden_before(wrap_row) };
}

std::uint64_t FoldMap::clamp_display_offset(std::uint64_t wrap_row) const
{
    if (m_rows == 0)
        return 0;
    if (wrap_row >= m_rows)
        return visible_rows() - 1;
    for (const auto& f : m_active)
        if (wrap_row > f.start && wrap_row < f.end)
            return f.start - hidden_before(f.start);
    return wrap_row - hidden_before(wrap_row);
}

std::pair<bool, std::uint64_t> FoldMap::to_buffer_offset(std::uint64_t display_row) const
{
    std::uint64_t row = display_row;
    for (const auto& f : m_active) {
        if (f.start >= row)
            break;
        row += f.end - (f.start + 1);
    }
    return { display_row < visible_rows(), row };
}

// ---- DisplayMap ----

DisplayMap::DisplayMap() { m_wrapper.m_lines = { { 0 } }; }
DisplayMap::~DisplayMap() = default;
DisplayMap::DisplayMap(DisplayMap&&) noexcept = default;
DisplayMap& DisplayMap::operator=(DisplayMap&&) noexcept = default;

void DisplayMap::set_font(const gui::FontDescriptor& font, float size, gui::TextSystem& text_system)
{
    // A size or weight that is not a number never compares equal, so it rewraps.
    if (m_font && *m_font == font && m_font_size == size) {
        m_folds.rebuild(m_version, m_wrapper.row_count());
        return;
    }
    m_font = font;
    m_font_size = size;
    m_line_wrapper.reset();
    clear_width_cache();
    if (m_wrapped)
        rewrap_all(Rope(m_text), text_system);
    m_folds.rebuild(m_version, m_wrapper.row_count());
}

void DisplayMap::set_tab_size(std::uint64_t tab_size, gui::TextSystem& text_system)
{
    if (tab_size == m_tab_size)
        return;
    m_tab_size = tab_size;
    clear_width_cache();
    if (m_wrapped)
        rewrap_all(Rope(m_text), text_system);
    m_folds.rebuild(m_version, m_wrapper.row_count());
}

void DisplayMap::set_wrap_width(std::optional<float> width, gui::TextSystem& text_system)
{
    if (width == m_wrap_width)
        return;
    m_wrap_width = width;
    if (m_wrapped)
        rewrap_all(Rope(m_text), text_system);
    m_folds.rebuild(m_version, m_wrapper.row_count());
}

void DisplayMap::ensure_wrapped(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system)
{
    if (m_wrapped)
        return;
    m_wrapped = true;
    m_version = text_version;
    rewrap_all(text, text_system);
    m_folds.rebuild(m_version, m_wrapper.row_count());
}

void DisplayMap::clear_width_cache() { m_line_wrapper.reset(); }

std::vector<std::uint64_t> DisplayMap::wrap_line(std::string_view line, gui::TextSystem& text_system)
{
    ++m_lines_wrapped;
    if (!m_wrap_width || line.empty() || !m_font)
        return { 0 };
    if (!m_line_wrapper)
        m_line_wrapper = std::make_shared<gui::LineWrapper>(text_system, text_system.resolve_font(*m_font), gui::px(m_font_size));
    gui::Pixels wrap_width = gui::px(*m_wrap_width);
    if (line.find('\t') == std::string_view::npos) {
        std::vector<std::uint64_t> segments { 0 };
        for (const auto& b : m_line_wrapper->wrap_line(line, wrap_width))
            if (b.index > segments.back() && b.index < line.size())
                segments.push_back(b.index);
        return segments;
    }
    // A TAB reaches the next multiple of tab-size spaces from the start of its sub-line, as
    // the painter lays it out, so its width depends on where the sub-line begins: wrap from
    // each break that still has a TAB after it again.
    double tab = static_cast<double>(m_line_wrapper->width_of(U' ').value) * static_cast<double>(m_tab_size);
    std::vector<std::uint64_t> segments { 0 };
    std::size_t from = 0;
    for (;;) {
        std::vector<gui::LineWrapper::Fragment> fragments;
        double x = 0;
        std::size_t piece = from;
        for (std::size_t i = from; i < line.size();) {
            if (line[i] == '\t') {
                if (i > piece)
                    fragments.push_back(gui::LineWrapper::Fragment::from_text(line.substr(piece, i - piece)));
                double width = tab_stops::next_tab_stop(x, tab) - x;
                fragments.push_back(gui::LineWrapper::Fragment::element(gui::px(static_cast<float>(width)), 1));
                x += width;
                piece = ++i;
                continue;
            }
            // A stray byte counts as itself.
            auto decoded = base::utf8::decode(line, i).value_or(base::utf8::Decoded { static_cast<unsigned char>(line[i]), 1 });
            x += m_line_wrapper->width_of(decoded.code_point).value;
            i += decoded.length;
        }
        if (line.size() > piece)
            fragments.push_back(gui::LineWrapper::Fragment::from_text(line.substr(piece)));
        std::vector<std::uint64_t> breaks;
        for (const auto& b : m_line_wrapper->wrap_line(fragments, wrap_width))
            if (from + b.index > (breaks.empty() ? segments.back() : breaks.back()) && from + b.index < line.size())
                breaks.push_back(from + b.index);
        if (breaks.empty())
            break;
        if (line.find('\t', breaks.front()) == std::string_view::npos) {
            segments.insert(segments.end(), breaks.begin(), breaks.end());
            break;
        }
        segments.push_back(breaks.front());
        from = breaks.front();
    }
    return segments;
}

void DisplayMap::rewrap_all(const Rope& text, gui::TextSystem& text_system)
{
    ++m_full_wraps;
    m_dirty_lines = false;
    m_text = text;
    m_wrapper.m_lines.clear();
    m_wrapper.m_first_rows.clear();
    std::uint64_t lines = text.line_feeds().value + 1;
    m_wrapper.m_lines.reserve(lines);
    for (std::uint64_t row = 0; row < lines; ++row)
        m_wrapper.m_lines.push_back(wrap_line(line_text(text, ::text::RowCount(row)), text_system));
}

void DisplayMap::edit(ByteRange range, std::string_view inserted, std::uint64_t text_version)
{
    if (!m_wrapped)
        return;
    if (text_version != m_version + 1) {
        // An edit went by unseen: wrap everything at the next sync.
        m_wrapped = false;
        return;
    }
    m_version = text_version;
    range.end = std::min(range.end, m_text.len());
    range.start = std::min(range.start, range.end);
    std::uint64_t first = m_text.offset_to_point(range.start).row.value;
    std::uint64_t old_last = m_text.offset_to_point(range.end).row.value;
    m_text.replace(range, inserted);
    std::uint64_t new_last = m_text.offset_to_point(range.start + ByteCount(inserted.size())).row.value;
    auto& lines = m_wrapper.m_lines;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.begin() + static_cast<std::ptrdiff_t>(old_last + 1));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), new_last - first + 1, { TextWrapper::dirty });
    m_wrapper.m_first_rows.clear();
    m_dirty_lines = true;
}

void DisplayMap::sync(const Rope& text, std::uint64_t text_version, gui::TextSystem& text_system)
{
    if (!m_wrapped || text_version != m_version) {
        m_wrapped = false;
        ensure_wrapped(text, text_version, text_system);
        return;
    }
    if (std::exchange(m_dirty_lines, false)) {
        for (std::size_t i = 0; i < m_wrapper.m_lines.size(); ++i)
            if (m_wrapper.m_lines[i].front() == TextWrapper::dirty)
                m_wrapper.m_lines[i] = wrap_line(line_text(m_text, ::text::RowCount(i)), text_system);
        m_wrapper.m_first_rows.clear();
    }
    m_folds.rebuild(m_version, m_wrapper.row_count());
}

DisplayPoint DisplayMap::offset_to_display_point(ByteCount offset, ByteCount column_delta) const
{
    auto point = m_wrapper.offset_to_display_point(m_text, offset);
    auto [visible, row] = m_folds.to_display_offset(point.row);
    if (!visible)
        row = m_folds.clamp_display_offset(point.row);
    return { row, point.column + column_delta };
}

ByteCount DisplayMap::offset_for_display_point(std::uint64_t display_row, ByteCount column) const
{
    auto [valid, row] = m_folds.to_buffer_offset(display_row);
    (void)valid; // rows past the end land on the text's end
    return m_wrapper.display_point_to_offset(m_text, row, column);
}

std::uint64_t DisplayMap::display_rows() const { return m_folds.visible_rows(); }

} // namespace ui_base::input::display_map
