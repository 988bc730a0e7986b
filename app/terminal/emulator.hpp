// The terminal-emulator core of one terminal: libvterm's parser and state over our own grid
// of cells (a ring of rows, so that a line feed at the bottom moves no cells), our own
// scroll-back ring of the lines that scroll off the top (10,000 by default, kept compact),
// the view's scroll offset into it, the title, and the bytes that keys and pastes produce in
// the modes the running program has set.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vterm.h>


namespace app::terminal {

inline constexpr std::size_t default_scrollback_lines = 10000;

// 0xRRGGBB of a cell colour, as the pane draws it.
std::uint32_t terminal_color_rgb(const VTermColor& color, bool foreground);
// The same for an indexed colour (0 to 255).
std::uint32_t terminal_index_rgb(std::uint8_t index);
inline constexpr std::uint32_t default_foreground = 0xCAC8BE;
inline constexpr std::uint32_t default_background = 0x171B24;

struct TerminalCell {
    char32_t ch { U' ' }; // the first character; 0 for the right half of a wide one
    std::uint32_t foreground { default_foreground };
    std::uint32_t background { default_background };
    std::uint8_t width { 1 };
    bool bold { false };
    bool italic { false };
    bool underline { false };
    bool reverse { false };
    bool operator==(const TerminalCell&) const = default;
};

// A key press as the terminal pane hands it over.
struct TerminalKey {
    std::string name {}; // "enter", "up", "f5", "a", …
    std::optional<std::string> character {}; // what the key typed, Shift applied
    bool control { false };
    bool alt { false };
    bool shift { false };
};

// What the view of a terminal shows at one moment: its cells with the scroll offset applied,
// the cursor and the scroll-back's length. The session keeps the latest one for the UI, so
// that a frame reads the screen without waiting for the parser.
class TerminalScreen {
public:
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }
    TerminalCell cell(int row, int column) const
    {
        if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
            return {};
        return m_cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(column)];
    }
    // A row as UTF-8, trailing blanks dropped.
    std::string row_text(int row) const;
    int cursor_row() const { return m_cursor_row; }
    int cursor_column() const { return m_cursor_column; }
    bool cursor_visible() const { return m_cursor_visible; }
    std::size_t scroll_offset() const { return m_offset; }
    std::size_t scrollback_size() const { return m_scrollback; }

private:
    friend class TerminalEmulator;
    int m_rows { 0 };
    int m_columns { 0 };
    std::vector<TerminalCell> m_cells {};
    int m_cursor_row { 0 };
    int m_cursor_column { 0 };
    bool m_cursor_visible { false };
    std::size_t m_offset { 0 };
    std::size_t m_scrollback { 0 };
};

class TerminalEmulator {
public:
    TerminalEmulator(int rows, int columns, std::size_t scrollback_lines = default_scrollback_lines);
    ~TerminalEmulator();
    TerminalEmulator(const TerminalEmulator&) = delete;
    TerminalEmulator& operator=(const TerminalEmulator&) = delete;

    // Interprets output of the program.
    void feed(std::string_view bytes);
    // What the emulator has to send to the program (answers to queries, key bytes, pastes)
    // since the last call.
    std::string take_output();

    void resize(int rows, int columns);
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

    // The view: lines scrolled back from the bottom, at most the scroll-back's length.
    void scroll(int lines);
    void scroll_to_bottom() { m_offset = 0; }
    std::size_t scroll_offset() const { return m_offset; }
    std::size_t scrollback_size() const { return m_scrollback.size(); }

    // A cell of the view (scroll offset applied).
    TerminalCell cell(int row, int column) const;
    // A row of the view as UTF-8, trailing blanks dropped.
    std::string row_text(int row) const;
    // The view as it is now into `into`, whose storage is reused.
    void copy_screen(TerminalScreen& into) const;
    // Where the cursor is on the screen, and whether it is shown (never while scrolled back).
    int cursor_row() const;
    int cursor_column() const;
    bool cursor_visible() const { return m_cursor_visible && m_offset == 0; }

    // The title the program set since the last call.
    std::optional<std::string> take_title() { return std::exchange(m_title, std::nullopt); }

    // The bytes for a key in the current modes (application cursor keys, keypad), queued
    // as output; false when the key produces none and belongs to someone else.
    bool key(const TerminalKey& key);
    // The text between bracketed-paste marks when the program asked for them; ESC
    // characters are removed so that pasted text cannot end the paste early.
    void paste(std::string_view text);

private:
    struct StoredCell {
        char32_t ch;
        std::uint32_t foreground;
        std::uint32_t background;
        std::uint8_t width;
        std::uint8_t attributes;
    };
    using StoredLine = std::vector<StoredCell>;
    // One screen's cells, its rows a ring: row r of the screen is physical row (top + r) % rows.
    struct Grid {
        std::vector<StoredCell> cells {};
        // By physical row: the cells from here to the end are blanks, so that a line feed
        // clears and keeps only what was written, not the whole width.
        std::vector<int> extent {};
        int top { 0 };
    };

    friend struct EmulatorCallbacks;

    Grid& shown_grid() { return m_alternate_shown ? m_alternate : m_primary; }
    // `top` and `row` are both below the height, so the ring wraps with one subtraction.
    int physical_row(const Grid& grid, int row) const
    {
        int physical = grid.top + row;
        return physical >= m_rows ? physical - m_rows : physical;
    }
    StoredCell* row_cells(int row);
    // A row of the view (scroll offset applied) as stored, and its length in cells.
    const StoredCell* view_row(int row, int& length) const;
    const StoredCell* row_cells(int row) const;
    int& row_extent(int row);
    StoredCell blank_cell() const;
    void clear_rows(int from, int to, int start_column, int end_column, bool selective);
    void scroll_rect(int start_row, int end_row, int start_column, int end_column, int downward, int rightward);
    void push_scrollback(int row);
    void resize_grid(int rows, int columns, int& cursor_delta);

    VTerm* m_vterm { nullptr };
    VTermState* m_state { nullptr };
    int m_rows {};
    int m_columns {};
    Grid m_primary {};
    Grid m_alternate {};
    bool m_alternate_shown { false };
    StoredCell m_pen {};
    std::size_t m_limit {};
    std::deque<StoredLine> m_scrollback {};
    std::size_t m_offset { 0 };
    std::string m_output {};
    std::optional<std::string> m_title {};
    bool m_cursor_visible { true };
    std::string m_partial {}; // a UTF-8 sequence cut off by the end of the chunk fed last
    // Where the escape syntax stands between chunks, for the guard against REP.
    enum class Scan { Ground, Escape, EscapeIntermediate, Csi, String };
    Scan m_scan { Scan::Ground };
    std::string m_csi {};
    std::optional<char> m_last_printed {};
    void write_guarded(std::string_view bytes);
};

} // namespace app::terminal
