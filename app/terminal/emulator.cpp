#include "app/terminal/emulator.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vterm.h>

#include "base/utf8.hpp"

namespace app::terminal {

namespace {

constexpr std::array<std::uint32_t, 16> palette {
    0x191E2A, 0xF28779, 0xBAE67E, 0xFFD580, 0x73D0FF, 0xD4BFFF, 0x95E6CB, 0xCAC8BE,
    0x707A8C, 0xF28779, 0xBAE67E, 0xFFD580, 0x73D0FF, 0xD4BFFF, 0x95E6CB, 0xFFFFFF,
};

enum Attribute : std::uint8_t { bold = 1, italic = 2, underline = 4, reverse = 8, protected_cell = 16 };

// On the screen an erased cell holds no character (0), which is not a written space: a
// shrinking screen drops only rows with nothing written below the cursor. The right half of
// a wide character is `spacer`. Readers see a blank and 0 as `TerminalCell` says.
constexpr char32_t spacer = 0xFFFFFFFF;
constexpr char32_t shown_character(char32_t ch) { return ch == spacer ? 0 : ch == 0 ? U' ' : ch; }

VTermModifier modifiers_of(const TerminalKey& key)
{
    int mod = VTERM_MOD_NONE;
    if (key.shift)
        mod |= VTERM_MOD_SHIFT;
    if (key.control)
        mod |= VTERM_MOD_CTRL;
    if (key.alt)
        mod |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(mod);
}

// The keys whose bytes depend on the emulator's modes or on modifiers.
std::optional<VTermKey> vterm_key(std::string_view name)
{
    static const std::pair<std::string_view, VTermKey> keys[] = {
        { "up", VTERM_KEY_UP }, { "down", VTERM_KEY_DOWN }, { "left", VTERM_KEY_LEFT },
        { "right", VTERM_KEY_RIGHT }, { "home", VTERM_KEY_HOME }, { "end", VTERM_KEY_END },
        { "insert", VTERM_KEY_INS }, { "delete", VTERM_KEY_DEL }, { "pageup", VTERM_KEY_PAGEUP },
        { "pagedown", VTERM_KEY_PAGEDOWN },
    };
    for (const auto& [n, k] : keys)
        if (n == name)
            return k;
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        int n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 12)
            return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n));
    }
    return std::nullopt;
}

} // namespace

std::uint32_t terminal_index_rgb(std::uint8_t i)
{
    if (i < 16)
        return palette[i];
    if (i < 232) {
        int n = i - 16;
        auto level = [](int c) -> std::uint32_t { return c == 0 ? 0 : static_cast<std::uint32_t>(55 + 40 * c); };
        return level(n / 36) << 16 | level(n / 6 % 6) << 8 | level(n % 6);
    }
    std::uint32_t grey = 8 + 10 * static_cast<std::uint32_t>(i - 232);
    return grey << 16 | grey << 8 | grey;
}

std::uint32_t terminal_color_rgb(const VTermColor& color, bool foreground)
{
    if (foreground && VTERM_COLOR_IS_DEFAULT_FG(&color))
        return default_foreground;
    if (!foreground && VTERM_COLOR_IS_DEFAULT_BG(&color))
        return default_background;
    if (VTERM_COLOR_IS_RGB(&color))
        return std::uint32_t { color.rgb.red } << 16 | std::uint32_t { color.rgb.green } << 8 | color.rgb.blue;
    return terminal_index_rgb(color.indexed.idx);
}

struct EmulatorCallbacks {
    static TerminalEmulator& self(void* user) { return *static_cast<TerminalEmulator*>(user); }

    static int put_glyph(VTermGlyphInfo* info, VTermPos pos, void* user)
    {
        auto& t = self(user);
        if (pos.row < 0 || pos.row >= t.m_rows || pos.col < 0 || pos.col >= t.m_columns)
            return 1;
        // Called for every character: the row is found once for its cells and its extent.
        TerminalEmulator::Grid& grid = t.shown_grid();
        const int physical = t.physical_row(grid, pos.row);
        TerminalEmulator::StoredCell* row = grid.cells.data() + static_cast<std::size_t>(physical) * static_cast<std::size_t>(t.m_columns);
        TerminalEmulator::StoredCell c = t.m_pen;
        c.ch = info->chars[0] == static_cast<std::uint32_t>(-1) ? spacer : static_cast<char32_t>(info->chars[0]);
        c.width = 1;
        if (info->protected_cell)
            c.attributes |= protected_cell;
        row[pos.col] = c;
        // The right half of a wide character: no character of its own.
        int i = 1;
        for (; i < info->width && pos.col + i < t.m_columns; ++i) {
            row[pos.col + i] = c;
            row[pos.col + i].ch = spacer;
        }
        int& extent = grid.extent[static_cast<std::size_t>(physical)];
        extent = std::max(extent, pos.col + i);
        return 1;
    }

    static int scroll_rect(VTermRect rect, int downward, int rightward, void* user)
    {
        self(user).scroll_rect(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
        return 1;
    }

    static int move_rect(VTermRect dest, VTermRect src, void* user)
    {
        auto& t = self(user);
        int height = std::min(dest.end_row - dest.start_row, src.end_row - src.start_row);
        int width = std::min(dest.end_col - dest.start_col, src.end_col - src.start_col);
        if (height <= 0 || width <= 0)
            return 1;
        std::vector<TerminalEmulator::StoredCell> copy(static_cast<std::size_t>(height) * static_cast<std::size_t>(width));
        for (int r = 0; r < height; ++r)
            std::copy_n(t.row_cells(src.start_row + r) + src.start_col, width, copy.begin() + r * width);
        for (int r = 0; r < height; ++r) {
            std::copy_n(copy.begin() + r * width, width, t.row_cells(dest.start_row + r) + dest.start_col);
            int& extent = t.row_extent(dest.start_row + r);
            extent = std::max(extent, dest.start_col + width);
        }
        return 1;
    }

    static int erase(VTermRect rect, int selective, void* user)
    {
        self(user).clear_rows(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
        return 1;
    }

    static int init_pen(void* user)
    {
        self(user).m_pen = TerminalEmulator::StoredCell { U' ', default_foreground, default_background, 1, 0 };
        return 1;
    }

    static int pen_attribute(VTermAttr attr, VTermValue* value, void* user)
    {
        auto& pen = self(user).m_pen;
        auto flag = [&](std::uint8_t bit, bool on) { pen.attributes = static_cast<std::uint8_t>(on ? pen.attributes | bit : pen.attributes & ~bit); };
        switch (attr) {
        case VTERM_ATTR_BOLD:
            flag(bold, value->boolean != 0);
            break;
        case VTERM_ATTR_ITALIC:
            flag(italic, value->boolean != 0);
            break;
        case VTERM_ATTR_UNDERLINE:
            flag(underline, value->number != 0);
            break;
        case VTERM_ATTR_REVERSE:
            flag(reverse, value->boolean != 0);
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.foreground = terminal_color_rgb(value->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.background = terminal_color_rgb(value->color, false);
            break;
        default:
            break;
        }
        return 1;
    }

    static int property(VTermProp prop, VTermValue* value, void* user)
    {
        auto& t = self(user);
        if (prop == VTERM_PROP_TITLE) {
            t.m_title = base::utf8::lossy(value->string ? value->string : "");
        } else if (prop == VTERM_PROP_CURSORVISIBLE) {
            t.m_cursor_visible = value->boolean != 0;
        } else if (prop == VTERM_PROP_ALTSCREEN) {
            bool on = value->boolean != 0;
            if (on && !t.m_alternate_shown) {
                std::fill(t.m_alternate.cells.begin(), t.m_alternate.cells.end(), t.blank_cell());
                std::fill(t.m_alternate.extent.begin(), t.m_alternate.extent.end(), 0);
            }
            t.m_alternate_shown = on;
        }
        return 1;
    }

    static int resize(int rows, int columns, VTermPos* delta, void* user)
    {
        int cursor_delta = 0;
        self(user).resize_grid(rows, columns, cursor_delta);
        if (delta)
            delta->row += cursor_delta;
        return 1;
    }

    static int line_info(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

    static void output(const char* bytes, std::size_t length, void* user)
    {
        static_cast<TerminalEmulator*>(user)->m_output.append(bytes, length);
    }
};

namespace {

const VTermStateCallbacks state_callbacks = [] {
    VTermStateCallbacks c {};
    c.putglyph = &EmulatorCallbacks::put_glyph;
    c.scrollrect = &EmulatorCallbacks::scroll_rect;
    c.moverect = &EmulatorCallbacks::move_rect;
    c.erase = &EmulatorCallbacks::erase;
    c.initpen = &EmulatorCallbacks::init_pen;
    c.setpenattr = &EmulatorCallbacks::pen_attribute;
    c.settermprop = &EmulatorCallbacks::property;
    c.resize = &EmulatorCallbacks::resize;
    c.setlineinfo = &EmulatorCallbacks::line_info;
    return c;
}();

bool blank_stored(char32_t ch, std::uint32_t background, std::uint8_t attributes)
{
    return (ch == 0 || ch == U' ') && background == default_background && (attributes & (reverse | underline)) == 0;
}

} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, std::size_t scrollback_lines)
    : m_rows(std::max(1, rows))
    , m_columns(std::max(1, columns))
    , m_limit(scrollback_lines)
{
    EmulatorCallbacks::init_pen(this);
    const std::size_t size = static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns);
    m_primary.cells.assign(size, blank_cell());
    m_alternate.cells.assign(size, blank_cell());
    m_primary.extent.assign(static_cast<std::size_t>(m_rows), 0);
    m_alternate.extent.assign(static_cast<std::size_t>(m_rows), 0);
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &EmulatorCallbacks::output, this);
    m_state = vterm_obtain_state(m_vterm);
    vterm_state_set_callbacks(m_state, &state_callbacks, this);
    vterm_state_reset(m_state, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(m_vterm); }

TerminalEmulator::StoredCell TerminalEmulator::blank_cell() const
{
    return StoredCell { 0, default_foreground, default_background, 1, 0 };
}

TerminalEmulator::StoredCell* TerminalEmulator::row_cells(int row)
{
    Grid& grid = shown_grid();
    return grid.cells.data() + static_cast<std::size_t>(physical_row(grid, row)) * static_cast<std::size_t>(m_columns);
}

const TerminalEmulator::StoredCell* TerminalEmulator::row_cells(int row) const
{
    return const_cast<TerminalEmulator*>(this)->row_cells(row);
}

int& TerminalEmulator::row_extent(int row)
{
    Grid& grid = shown_grid();
    return grid.extent[static_cast<std::size_t>(physical_row(grid, row))];
}

// Erased cells take the pen's colours and attributes (as terminals fill with the current
// background), without a character.
void TerminalEmulator::clear_rows(int from, int to, int start_column, int end_column, bool selective)
{
    StoredCell fill = m_pen;
    fill.ch = 0;
    fill.width = 1;
    fill.attributes &= static_cast<std::uint8_t>(~protected_cell);
    from = std::max(0, from);
    to = std::min(m_rows, to);
    start_column = std::max(0, start_column);
    end_column = std::min(m_columns, end_column);
    const bool blank = blank_stored(fill.ch, fill.background, fill.attributes);
    for (int row = from; row < to; ++row) {
        StoredCell* cells = row_cells(row);
        int& extent = row_extent(row);
        // Blanks past the extent are blanks already.
        int end = blank ? std::min(end_column, extent) : end_column;
        for (int column = start_column; column < end; ++column)
            if (!selective || (cells[column].attributes & protected_cell) == 0)
                cells[column] = fill;
        if (!blank)
            extent = std::max(extent, end_column);
        else if (!selective && end_column >= extent)
            extent = std::min(extent, start_column);
    }
}

void TerminalEmulator::push_scrollback(int row)
{
    const StoredCell* cells = row_cells(row);
    // Blank cells at the end take no room.
    int used = std::min(m_columns, row_extent(row));
    while (used > 0 && blank_stored(cells[used - 1].ch, cells[used - 1].background, cells[used - 1].attributes))
        --used;
    StoredLine line;
    if (m_scrollback.size() >= m_limit && !m_scrollback.empty()) {
        line = std::move(m_scrollback.front()); // its storage is reused
        m_scrollback.pop_front();
    } else if (m_offset > 0) {
        ++m_offset; // a scrolled-back view keeps showing the same lines
    }
    // Stored as the screen holds them (erased cells and right halves marked): a plain copy,
    // made for every line that scrolls off; readers work out what to show.
    line.assign(cells, cells + used);
    if (m_limit == 0)
        return;
    m_scrollback.push_back(std::move(line));
    m_offset = std::min(m_offset, m_scrollback.size());
}

void TerminalEmulator::scroll_rect(int start_row, int end_row, int start_column, int end_column, int downward, int rightward)
{
    start_row = std::max(0, start_row);
    end_row = std::min(m_rows, end_row);
    start_column = std::max(0, start_column);
    end_column = std::min(m_columns, end_column);
    const int height = end_row - start_row;
    const int width = end_column - start_column;
    if (height <= 0 || width <= 0)
        return;
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        clear_rows(start_row, end_row, start_column, end_column, false);
        return;
    }
    if (downward != 0) {
        const bool full_width = start_column == 0 && end_column == m_columns;
        // Lines leaving the top of the screen go to the scroll-back, as they do in a scroll
        // region that starts at the top; the alternate screen keeps none.
        if (downward > 0 && start_row == 0 && full_width && !m_alternate_shown)
            for (int row = 0; row < downward; ++row)
                push_scrollback(row);
        if (full_width && height == m_rows) {
            // The whole screen: the ring turns, and only the rows coming in are written.
            Grid& grid = m_alternate_shown ? m_alternate : m_primary;
            grid.top = ((grid.top + downward) % m_rows + m_rows) % m_rows;
        } else {
            auto move_row = [&](int row) {
                std::copy_n(row_cells(row + downward) + start_column, width, row_cells(row) + start_column);
                int from = row_extent(row + downward);
                int& to = row_extent(row);
                to = full_width ? from : std::max(to, end_column);
            };
            if (downward > 0)
                for (int row = start_row; row < end_row - downward; ++row)
                    move_row(row);
            else
                for (int row = end_row - 1; row >= start_row - downward; --row)
                    move_row(row);
        }
        if (downward > 0)
            clear_rows(end_row - downward, end_row, start_column, end_column, false);
        else
            clear_rows(start_row, start_row - downward, start_column, end_column, false);
    }
    if (rightward != 0) {
        for (int row = start_row; row < end_row; ++row) {
            StoredCell* cells = row_cells(row);
            if (rightward > 0)
                std::copy(cells + start_column + rightward, cells + end_column, cells + start_column);
            else
                std::copy_backward(cells + start_column, cells + end_column + rightward, cells + end_column);
            int& extent = row_extent(row);
            extent = std::max(extent, end_column);
        }
        if (rightward > 0)
            clear_rows(start_row, end_row, end_column - rightward, end_column, false);
        else
            clear_rows(start_row, end_row, start_column, start_column - rightward, false);
    }
}

void TerminalEmulator::resize_grid(int rows, int columns, int& cursor_delta)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    const int old_rows = m_rows;
    VTermPos cursor {};
    vterm_state_get_cursorpos(m_state, &cursor);
    auto remake = [&](Grid& grid, int shift, std::vector<StoredLine> popped) {
        // shift > 0: the first `shift` old rows are gone; popped lines come before row 0.
        // New cells are erased in the pen in use, as an erase would leave them.
        StoredCell fill = m_pen;
        fill.ch = 0;
        fill.width = 1;
        fill.attributes &= static_cast<std::uint8_t>(~protected_cell);
        std::vector<StoredCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), fill);
        int row = 0;
        for (; row < static_cast<int>(popped.size()) && row < rows; ++row) {
            const StoredLine& line = popped[static_cast<std::size_t>(row)];
            for (int c = 0; c < columns && c < static_cast<int>(line.size()); ++c) {
                // What the line showed comes back as written: an erased cell as a space.
                StoredCell cell = line[static_cast<std::size_t>(c)];
                if (cell.ch == 0)
                    cell.ch = U' ';
                cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)] = cell;
            }
        }
        for (int old = shift; row < rows && old < old_rows; ++row, ++old) {
            int physical = (grid.top + old) % old_rows;
            const StoredCell* from = grid.cells.data() + static_cast<std::size_t>(physical) * static_cast<std::size_t>(m_columns);
            std::copy_n(from, std::min(columns, m_columns), cells.begin() + static_cast<std::ptrdiff_t>(row) * columns);
        }
        grid.cells = std::move(cells);
        grid.extent.assign(static_cast<std::size_t>(rows), columns);
        grid.top = 0;
    };
    int shift = 0;
    std::vector<StoredLine> popped;
    if (!m_alternate_shown && rows < old_rows) {
        // Blank rows below the cursor go first; the rest leave the top for the scroll-back.
        int remove = old_rows - rows;
        for (int row = old_rows - 1; row > cursor.row && remove > 0; --row) {
            const StoredCell* cells = row_cells(row);
            bool empty = std::all_of(cells, cells + m_columns, [](const StoredCell& c) { return c.ch == 0; });
            if (!empty)
                break;
            --remove;
        }
        shift = remove;
        for (int row = 0; row < shift; ++row)
            push_scrollback(row);
    } else if (!m_alternate_shown && rows > old_rows) {
        // Growing brings lines back from the scroll-back above the screen.
        while (static_cast<int>(popped.size()) < rows - old_rows && !m_scrollback.empty()) {
            popped.insert(popped.begin(), std::move(m_scrollback.back()));
            m_scrollback.pop_back();
        }
        m_offset = std::min(m_offset, m_scrollback.size());
    }
    cursor_delta = static_cast<int>(popped.size()) - shift;
    remake(m_primary, shift, std::move(popped));
    remake(m_alternate, 0, {});
    m_rows = rows;
    m_columns = columns;
}

void TerminalEmulator::feed(std::string_view bytes)
{
    // libvterm is handed well-formed UTF-8 only. Its own decoder lets a C0 control inside a
    // sequence through and takes C1 controls written as UTF-8 for characters of width -1,
    // which in insert mode shift a line by -1 cell and crash (libvterm 0.1.4). So the
    // decoding is ours: a broken sequence becomes U+FFFD, a C1 control is dropped, and a
    // sequence cut off by the end of a chunk waits for the next one.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t ascii = 0;
    if (m_partial.empty()) {
        // Eight bytes at a time: this scan sees every byte of output.
        for (std::uint64_t word; ascii + 8 <= bytes.size(); ascii += 8) {
            std::memcpy(&word, bytes.data() + ascii, 8);
            if (word & 0x8080808080808080u)
                break;
        }
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
    }
    if (ascii == bytes.size()) { // the common case: nothing to mend
        if (!bytes.empty())
            write_guarded(bytes);
        return;
    }
    std::string clean(bytes.substr(0, ascii));
    clean.reserve(bytes.size() + 4);
    for (std::size_t i = ascii; i < bytes.size(); ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        if (m_partial.empty()) {
            if (byte < 0x80)
                clean += static_cast<char>(byte);
            else if (byte >= 0xC2 && byte <= 0xF4)
                m_partial += static_cast<char>(byte);
            else
                clean += replacement;
            continue;
        }
        auto lead = static_cast<unsigned char>(m_partial[0]);
        unsigned char low = 0x80, high = 0xBF;
        if (m_partial.size() == 1) {
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
            else if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        if (byte < low || byte > high) {
            clean += replacement;
            m_partial.clear();
            --i; // the byte starts afresh
            continue;
        }
        m_partial += static_cast<char>(byte);
        std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (m_partial.size() < length)
            continue;
        bool c1_control = lead == 0xC2 && byte <= 0x9F;
        if (!c1_control)
            clean += m_partial;
        m_partial.clear();
    }
    if (!clean.empty())
        write_guarded(clean);
}

void TerminalEmulator::write_guarded(std::string_view bytes)
{
    // libvterm 0.1.4 loops for ever on REP (CSI n b) when the character to repeat has no
    // width (a lone combining mark). REP is carried out here instead, for a printable ASCII
    // character (what curses repeats: blanks, rules), at most one screen's worth; else it is
    // dropped. The scan follows just enough of the escape syntax to know when text is text.
    // Text up to the next escape goes over as it is: only its last character that REP could
    // repeat matters.
    auto note_last_printed = [&](std::string_view text) {
        for (std::size_t k = text.size(); k-- > 0;) {
            auto c = static_cast<unsigned char>(text[k]);
            if (c >= 0x20 && c <= 0x7E) {
                m_last_printed = static_cast<char>(c);
                return;
            }
            if (c >= 0xC0) {
                m_last_printed.reset(); // a character whose width is not known here
                return;
            }
        }
    };
    if (m_scan == Scan::Ground && bytes.find('\x1b') == std::string_view::npos) {
        // Plain text, as a flood of output mostly is: handed over without a copy.
        note_last_printed(bytes);
        vterm_input_write(m_vterm, bytes.data(), bytes.size());
        return;
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (m_scan == Scan::Ground) {
            std::size_t end = bytes.find('\x1b', i);
            if (end == std::string_view::npos)
                end = bytes.size();
            std::string_view text = bytes.substr(i, end - i);
            out += text;
            note_last_printed(text);
            if (end == bytes.size())
                break;
            i = end;
        }
        char ch = bytes[i];
        auto c = static_cast<unsigned char>(ch);
        switch (m_scan) {
        case Scan::Ground:
            if (c == 0x1B) {
                m_scan = Scan::Escape;
            } else {
                out += ch;
                if (c >= 0x20 && c <= 0x7E)
                    m_last_printed = ch;
                else if (c >= 0xC0)
                    m_last_printed.reset(); // a character whose width is not known here
            }
            break;
        case Scan::Escape:
            if (c == '[') {
                m_scan = Scan::Csi;
                m_csi = "\x1b[";
                break;
            }
            out += '\x1b';
            out += ch;
            if (c == 'c')
                m_last_printed.reset(); // a reset
            if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')
                m_scan = Scan::String;
            else if (c >= 0x20 && c <= 0x2F)
                m_scan = Scan::EscapeIntermediate;
            else if (c == 0x1B)
                out.pop_back(), m_scan = Scan::Escape;
            else
                m_scan = Scan::Ground;
            break;
        case Scan::EscapeIntermediate:
            if (c == 0x1B) {
                m_scan = Scan::Escape;
                break;
            }
            out += ch;
            if (c >= 0x30 && c <= 0x7E)
                m_scan = Scan::Ground;
            break;
        case Scan::Csi:
            // An unfinished CSI that ESC, CAN or SUB cuts off is dropped: libvterm would abort
            // it too, and a part of it handed over would make what follows its parameters.
            if (c == 0x1B) {
                m_scan = Scan::Escape;
            } else if (c == 0x18 || c == 0x1A) {
                out += ch;
                m_scan = Scan::Ground;
            } else if (c < 0x20) {
                out += ch; // executed in the middle of the sequence, as libvterm does
            } else if (c >= 0x40 && c <= 0x7E) {
                m_scan = Scan::Ground;
                std::string_view params = std::string_view(m_csi).substr(2);
                // More than 16 parameters overflow libvterm 0.1.4's argument array; such a
                // sequence (or one too long to be real) is dropped.
                if (m_csi.size() > 256 || std::ranges::count_if(params, [](char p) { return p == ';' || p == ':'; }) > 15)
                    break;
                // Whatever its parameters, libvterm takes a CSI ending in "b" without a private
                // marker or an intermediate byte for REP.
                bool repeat = c == 'b' && (params.empty() || (params[0] >= '0' && params[0] <= ';'))
                    && params.find_first_of(" !\"#$%&'()*+,-./") == std::string_view::npos;
                params = params.substr(0, params.find_first_not_of("0123456789"));
                if (!repeat) {
                    out += m_csi;
                    out += ch;
                } else if (m_last_printed) {
                    std::size_t count = 0;
                    for (char d : params)
                        count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(d - '0'), 1u << 20);
                    count = std::clamp<std::size_t>(count, 1, static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns));
                    out.append(count, *m_last_printed);
                }
            } else if (m_csi.size() <= 256) {
                m_csi += ch;
            }
            break;
        case Scan::String:
            if (c == 0x1B)
                m_scan = Scan::Escape;
            else
                out += ch;
            if (c == 0x07)
                m_scan = Scan::Ground;
            break;
        }
    }
    if (!out.empty())
        vterm_input_write(m_vterm, out.data(), out.size());
}

std::string TerminalEmulator::take_output() { return std::exchange(m_output, {}); }

void TerminalEmulator::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == m_rows && columns == m_columns)
        return;
    // The state calls back into `resize_grid`, which moves the cells and sets the size.
    vterm_set_size(m_vterm, rows, columns);
}

void TerminalEmulator::scroll(int lines)
{
    long long next = static_cast<long long>(m_offset) + lines;
    m_offset = static_cast<std::size_t>(std::clamp<long long>(next, 0, static_cast<long long>(m_scrollback.size())));
}

namespace {

// A stored cell as readers see it; `next` is the cell to its right, if any.
template <typename Stored>
TerminalCell shown_cell(const Stored& s, const Stored* next)
{
    std::uint8_t width = next && next->ch == spacer && s.ch != spacer ? 2 : 1;
    return { shown_character(s.ch), s.foreground, s.background, width, (s.attributes & bold) != 0, (s.attributes & italic) != 0,
             (s.attributes & underline) != 0, (s.attributes & reverse) != 0 };
}

} // namespace

const TerminalEmulator::StoredCell* TerminalEmulator::view_row(int row, int& length) const
{
    if (static_cast<std::size_t>(row) < m_offset) {
        const StoredLine& line = m_scrollback[m_scrollback.size() - m_offset + static_cast<std::size_t>(row)];
        length = static_cast<int>(line.size());
        return line.data();
    }
    length = m_columns;
    return row_cells(row - static_cast<int>(m_offset));
}

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    int length = 0;
    const StoredCell* cells = view_row(row, length);
    if (column >= length)
        return {};
    return shown_cell(cells[column], column + 1 < length ? &cells[column + 1] : nullptr);
}

namespace {

template <typename View>
std::string row_text_of(const View& view, int row)
{
    std::string out;
    for (int column = 0; column < view.columns();) {
        TerminalCell c = view.cell(row, column);
        if (c.ch != 0)
            base::utf8::append(out, c.ch);
        column += std::max(1, static_cast<int>(c.width)); // a wide character covers the next cell
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace

std::string TerminalEmulator::row_text(int row) const { return row_text_of(*this, row); }

std::string TerminalScreen::row_text(int row) const { return row_text_of(*this, row); }

void TerminalEmulator::copy_screen(TerminalScreen& into) const
{
    into.m_rows = m_rows;
    into.m_columns = m_columns;
    into.m_cells.resize(static_cast<std::size_t>(m_rows) * static_cast<std::size_t>(m_columns));
    auto out = into.m_cells.begin();
    for (int row = 0; row < m_rows; ++row) {
        int stored = 0;
        const StoredCell* cells = view_row(row, stored);
        const int shown = std::min(stored, m_columns);
        for (int column = 0; column < shown; ++column)
            *out++ = shown_cell(cells[column], column + 1 < stored ? &cells[column + 1] : nullptr);
        out = std::fill_n(out, m_columns - shown, TerminalCell {});
    }
    into.m_cursor_row = cursor_row();
    into.m_cursor_column = cursor_column();
    into.m_cursor_visible = cursor_visible();
    into.m_offset = m_offset;
    into.m_scrollback = m_scrollback.size();
}

int TerminalEmulator::cursor_row() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(m_state, &pos);
    return pos.row;
}

int TerminalEmulator::cursor_column() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(m_state, &pos);
    return pos.col;
}

bool TerminalEmulator::key(const TerminalKey& key)
{
    std::string bytes;
    const std::string& name = key.name;
    if (name == "enter")
        bytes = "\r";
    else if (name == "backspace")
        bytes = "\x7f";
    else if (name == "tab" && !key.shift)
        bytes = "\t";
    else if (name == "escape")
        bytes = "\x1b";
    if (!bytes.empty()) {
        m_output += (key.alt ? "\x1b" : "") + bytes;
        return true;
    }
    if (name == "tab") {
        vterm_keyboard_key(m_vterm, VTERM_KEY_TAB, modifiers_of(key));
        return true;
    }
    if (auto special = vterm_key(name)) {
        vterm_keyboard_key(m_vterm, *special, modifiers_of(key));
        return true;
    }
    if (key.control && (name == "space" || name == "@")) {
        m_output += std::string(key.alt ? "\x1b" : "") + '\0';
        return true;
    }
    if (key.control && name.size() == 1) {
        m_output += std::string(key.alt ? "\x1b" : "") + static_cast<char>(name[0] & 0x1F);
        return true;
    }
    if (key.character && !key.character->empty()) {
        m_output += (key.alt ? "\x1b" : "") + *key.character;
        return true;
    }
    return false;
}

void TerminalEmulator::paste(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\x1b')
            clean += c;
    vterm_keyboard_start_paste(m_vterm); // the marks only when the program asked for them
    m_output += clean;
    vterm_keyboard_end_paste(m_vterm);
}

} // namespace app::terminal
