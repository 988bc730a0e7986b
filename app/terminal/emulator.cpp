#include "app/terminal/emulator.hpp"

#include <algorithm>
#include <array>
#include <vterm.h>

#include "base/utf8.hpp"

namespace app::terminal {

namespace {

constexpr std::array<std::uint32_t, 16> palette {
    0x191E2A, 0xF28779, 0xBAE67E, 0xFFD580, 0x73D0FF, 0xD4BFFF, 0x95E6CB, 0xCAC8BE,
    0x707A8C, 0xF28779, 0xBAE67E, 0xFFD580, 0x73D0FF, 0xD4BFFF, 0x95E6CB, 0xFFFFFF,
};

enum Attribute : std::uint8_t { bold = 1, italic = 2, underline = 4, reverse = 8 };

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
    static TerminalCell from_screen(const VTermScreenCell& c)
    {
        TerminalCell out;
        out.ch = c.chars[0] == static_cast<std::uint32_t>(-1) ? 0 : static_cast<char32_t>(c.chars[0]);
        if (out.ch == 0 && c.width > 0)
            out.ch = U' ';
        out.width = static_cast<std::uint8_t>(std::max(0, static_cast<int>(c.width)));
        out.foreground = terminal_color_rgb(c.fg, true);
        out.background = terminal_color_rgb(c.bg, false);
        out.bold = c.attrs.bold;
        out.italic = c.attrs.italic;
        out.underline = c.attrs.underline != 0;
        out.reverse = c.attrs.reverse;
        return out;
    }

    static bool blank(const VTermScreenCell& c)
    {
        return (c.chars[0] == 0 || c.chars[0] == U' ') && VTERM_COLOR_IS_DEFAULT_BG(&c.bg) && !c.attrs.reverse
            && !c.attrs.underline;
    }

    static int push_line(int columns, const VTermScreenCell* cells, void* user)
    {
        auto& self = *static_cast<TerminalEmulator*>(user);
        // Blank cells at the end take no room, and are not converted.
        int used = columns;
        while (used > 0 && blank(cells[used - 1]))
            --used;
        TerminalEmulator::StoredLine line;
        line.reserve(static_cast<std::size_t>(used));
        for (int i = 0; i < used; ++i) {
            TerminalCell c = from_screen(cells[i]);
            std::uint8_t attributes = (c.bold ? bold : 0) | (c.italic ? italic : 0) | (c.underline ? underline : 0)
                | (c.reverse ? reverse : 0);
            line.push_back({ c.ch, c.foreground, c.background, c.width, attributes });
        }
        self.m_scrollback.push_back(std::move(line));
        if (self.m_scrollback.size() > self.m_limit)
            self.m_scrollback.pop_front();
        else if (self.m_offset > 0)
            ++self.m_offset; // a scrolled-back view keeps showing the same lines
        self.m_offset = std::min(self.m_offset, self.m_scrollback.size());
        return 1;
    }

    static int pop_line(int columns, VTermScreenCell* cells, void* user)
    {
        auto& self = *static_cast<TerminalEmulator*>(user);
        if (self.m_scrollback.empty())
            return 0;
        TerminalEmulator::StoredLine line = std::move(self.m_scrollback.back());
        self.m_scrollback.pop_back();
        self.m_offset = std::min(self.m_offset, self.m_scrollback.size());
        for (int i = 0; i < columns; ++i) {
            VTermScreenCell& c = cells[i];
            c = VTermScreenCell {};
            c.width = 1;
            vterm_color_indexed(&c.fg, 7);
            c.fg.type = static_cast<uint8_t>(c.fg.type | VTERM_COLOR_DEFAULT_FG);
            vterm_color_indexed(&c.bg, 0);
            c.bg.type = static_cast<uint8_t>(c.bg.type | VTERM_COLOR_DEFAULT_BG);
            c.chars[0] = U' ';
            if (static_cast<std::size_t>(i) < line.size()) {
                const auto& s = line[static_cast<std::size_t>(i)];
                c.chars[0] = s.ch == 0 ? static_cast<std::uint32_t>(-1) : static_cast<std::uint32_t>(s.ch);
                c.width = s.width;
                vterm_color_rgb(&c.fg, static_cast<uint8_t>(s.foreground >> 16), static_cast<uint8_t>(s.foreground >> 8),
                                static_cast<uint8_t>(s.foreground));
                vterm_color_rgb(&c.bg, static_cast<uint8_t>(s.background >> 16), static_cast<uint8_t>(s.background >> 8),
                                static_cast<uint8_t>(s.background));
                c.attrs.bold = (s.attributes & bold) != 0;
                c.attrs.italic = (s.attributes & italic) != 0;
                c.attrs.underline = (s.attributes & underline) != 0;
                c.attrs.reverse = (s.attributes & reverse) != 0;
            }
        }
        return 1;
    }

    static int property(VTermProp prop, VTermValue* value, void* user)
    {
        auto& self = *static_cast<TerminalEmulator*>(user);
        if (prop == VTERM_PROP_TITLE)
            self.m_title = base::utf8::lossy(value->string ? value->string : "");
        else if (prop == VTERM_PROP_CURSORVISIBLE)
            self.m_cursor_visible = value->boolean != 0;
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user)
    {
        static_cast<TerminalEmulator*>(user)->m_output.append(bytes, length);
    }
};

namespace {

const VTermScreenCallbacks screen_callbacks = [] {
    VTermScreenCallbacks c {};
    c.settermprop = &EmulatorCallbacks::property;
    c.sb_pushline = &EmulatorCallbacks::push_line;
    c.sb_popline = &EmulatorCallbacks::pop_line;
    return c;
}();

} // namespace

TerminalEmulator::TerminalEmulator(int rows, int columns, std::size_t scrollback_lines)
    : m_rows(std::max(1, rows))
    , m_columns(std::max(1, columns))
    , m_limit(scrollback_lines)
{
    m_vterm = vterm_new(m_rows, m_columns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, &EmulatorCallbacks::output, this);
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &screen_callbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_set_damage_merge(m_screen, VTERM_DAMAGE_SCROLL);
    vterm_screen_reset(m_screen, 1);
}

TerminalEmulator::~TerminalEmulator() { vterm_free(m_vterm); }

void TerminalEmulator::feed(std::string_view bytes)
{
    // libvterm is handed well-formed UTF-8 only. Its own decoder lets a C0 control inside a
    // sequence through and takes C1 controls written as UTF-8 for characters of width -1,
    // which in insert mode shift a line by -1 cell and crash (libvterm 0.1.4). So the
    // decoding is ours: a broken sequence becomes U+FFFD, a C1 control is dropped, and a
    // sequence cut off by the end of a chunk waits for the next one.
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::size_t ascii = 0;
    if (m_partial.empty())
        while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80)
            ++ascii;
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
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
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
    m_rows = rows;
    m_columns = columns;
    vterm_set_size(m_vterm, rows, columns);
}

void TerminalEmulator::scroll(int lines)
{
    long long next = static_cast<long long>(m_offset) + lines;
    m_offset = static_cast<std::size_t>(std::clamp<long long>(next, 0, static_cast<long long>(m_scrollback.size())));
}

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return {};
    if (static_cast<std::size_t>(row) < m_offset) {
        const StoredLine& line = m_scrollback[m_scrollback.size() - m_offset + static_cast<std::size_t>(row)];
        if (static_cast<std::size_t>(column) >= line.size())
            return {};
        const StoredCell& s = line[static_cast<std::size_t>(column)];
        return { s.ch, s.foreground, s.background, s.width, (s.attributes & bold) != 0, (s.attributes & italic) != 0,
                 (s.attributes & underline) != 0, (s.attributes & reverse) != 0 };
    }
    VTermScreenCell c {};
    VTermPos pos { row - static_cast<int>(m_offset), column };
    if (!vterm_screen_get_cell(m_screen, pos, &c))
        return {};
    return EmulatorCallbacks::from_screen(c);
}

std::string TerminalEmulator::row_text(int row) const
{
    std::string out;
    for (int column = 0; column < m_columns;) {
        TerminalCell c = cell(row, column);
        if (c.ch != 0)
            base::utf8::append(out, c.ch);
        column += std::max(1, static_cast<int>(c.width)); // a wide character covers the next cell
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

int TerminalEmulator::cursor_row() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
    return pos.row;
}

int TerminalEmulator::cursor_column() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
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
