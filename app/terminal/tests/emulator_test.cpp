/*
 * Feeds byte strings to a TerminalEmulator and checks what can be read back: row text, single
 * cells, the scroll-back, copied screens, and the bytes it wants sent to the program. Most tests
 * walk a table and build a new emulator for each case, so a mode, margin or cursor position set by
 * one case can't reach the next. Bytes for the program pile up inside the emulator until
 * take_output hands them over, so a test that has sent modes first empties it. The last test
 * throws a repeatable stream of random bytes and broken sequences at one long-lived emulator and
 * then checks that it still works.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/terminal/emulator.hpp"

namespace {

using namespace app::terminal;

TEST(TerminalEmulator, EscapeSequencesChangeTheScreen)
{
    struct Case {
        std::string name;
        // Raw bytes as a program would write them. A hex escape in a C++ literal swallows every
        // hex digit that follows, so a literal is split where the next character is one: "\x07"
        // "b" is BEL and then b.
        std::string input;
        // Counted from 0, while positions inside escape sequences count from 1: "\x1b[3;5Hx" puts
        // x in row 2 behind four blanks.
        int row;
        std::string text;
    };
    // REP (CSI n b) repeats the last printed character n more times, so "ab\x1b[3bc" gives a, four
    // b and c. With no number it repeats once, and with nothing printed yet it does nothing. In
    // the case of seventeen parameters the cursor move must not happen: had it run, b would
    // overwrite a and the row would read "b". The bytes EF BF BD are U+FFFD, which stands in for
    // each byte that is not valid UTF-8.
    const std::vector<Case> cases {
        { "plain text", "hello", 0, "hello" },
        { "carriage return and line feed", "a\r\nb", 1, "b" },
        { "cursor position", "\x1b[3;5Hx", 2, "    x" },
        { "erase line", "abc\r\x1b[K", 0, "" },
        { "erase display", "abc\r\n\x1b[2J", 0, "" },
        { "backspace overwrites", "ab\bc", 0, "ac" },
        { "UTF-8", "caf\xC3\xA9", 0, "caf\xC3\xA9" },
        { "wide character", "\xE4\xB8\xADx", 0, "\xE4\xB8\xADx" },
        { "alternate screen leaves the main one", "main\x1b[?1049halt\x1b[?1049l", 0, "main" },
        { "the unknown OSC 633 is ignored", "a\x1b]633;Ostrel;k;start;ls\x07" "b", 0, "ab" },
        { "invalid UTF-8 is still drawn", "a\xFF" "b", 0, "a\xEF\xBF\xBD" "b" },
        { "C1 controls as UTF-8 are dropped, in insert mode too", "\x1b[4h\xC2\x95Q\xC2\x9Bx", 0, "Qx" },
        { "REP before anything was printed", "\x1b[5bx", 0, "x" },
        { "REP of a lone combining mark", "\x1bh\xCC\x81\x1b[bx", 0, "x" },
        { "REP of a letter", "ab\x1b[3bc", 0, "abbbbc" },
        { "REP with more parameters", "a\x1b[2;b", 0, "aaa" },
        { "REP with a sub-parameter after a broken CSI", "\x1b[\x1b[:bx", 0, "x" },
        { "a CSI cut off by ESC gives the next one no parameters", ":\x1b[\x1b[3b", 0, "::::" },
        { "seventeen parameters are dropped", "a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Hb", 0, "ab" },
        { "sixteen are taken", "a\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;3mb", 0, "ab" },
        { "REP after a wide character in margins", "\x1b[?69h\x1b[2s\x1b[?6_\xE4\xB8\xAD\x1b[5;bz", 0, "\xE4\xB8\xADz" },
        { "REP split across reads is still REP", "-\x1b[", 0, "-" },
        { "an OSC string is not text", "x\x1b]0;title\x07\x1b[2b", 0, "xxx" },
        { "a control inside a sequence breaks it", "\x1b[4h\xC2\x07\x95Q", 0, "\xEF\xBF\xBD\xEF\xBF\xBDQ" },
    };
    for (const auto& c : cases) {
        TerminalEmulator term(5, 20);
        term.feed(c.input);
        EXPECT_EQ(term.row_text(c.row), c.text) << c.name;
    }
}

TEST(TerminalEmulator, CellColoursFollowThePaletteCubeAndGreys)
{
    struct Case {
        std::string sgr;
        std::uint32_t foreground;
        std::uint32_t background;
    };
    // Indices 16 to 231 are a 6x6x6 cube and 232 to 255 a ramp of greys. Index 110 is 94 past 16,
    // and 94 = 2*36 + 3*6 + 4, so red, green and blue take levels 2, 3 and 4: 87, AF and D7. Grey
    // n is 8 + 10n on all three channels, so 232 gives 08 and 255 gives 8 + 230 = EE.
    const std::vector<Case> cases {
        { "", default_foreground, default_background },
        { "\x1b[31;42m", 0xF28779, 0xBAE67E },
        { "\x1b[97m", 0xFFFFFF, default_background },
        { "\x1b[38;5;16m", 0x000000, default_background },
        { "\x1b[38;5;196m", 0xFF0000, default_background },
        { "\x1b[38;5;110m", 0x87AFD7, default_background },
        { "\x1b[48;5;232m", default_foreground, 0x080808 },
        { "\x1b[48;5;255m", default_foreground, 0xEEEEEE },
        { "\x1b[38;2;1;2;3m", 0x010203, default_background },
    };
    for (const auto& c : cases) {
        TerminalEmulator term(2, 10);
        term.feed(c.sgr + "x");
        auto cell = term.cell(0, 0);
        EXPECT_EQ(cell.foreground, c.foreground) << c.sgr.substr(1);
        EXPECT_EQ(cell.background, c.background) << c.sgr.substr(1);
    }
}

TEST(TerminalEmulator, LinesScrolledOffTheTopAreKeptUpToTheLimitAndTheViewScrollsThroughThem)
{
    // Three rows, ten columns, at most five lines of scroll-back. Each line ends in a line feed,
    // so after ten of them the screen holds line8, line9 and an empty row. Eight lines have left
    // the top, and the limit keeps the newest five, line3 to line7.
    TerminalEmulator term(3, 10, 5);
    for (int i = 0; i < 10; ++i)
        term.feed("line" + std::to_string(i) + "\r\n");
    EXPECT_EQ(term.scrollback_size(), 5u);
    EXPECT_EQ(term.row_text(0), "line8");
    // Scrolling is relative and positive values go back in time. Two rows up, the view is line6,
    // line7 and line8, a mix of scroll-back and live screen.
    term.scroll(2);
    EXPECT_EQ(term.row_text(0), "line6");
    EXPECT_EQ(term.row_text(2), "line8");
    // The cursor sits in the last live row, which would now be row 4 of a view that ends at row 2.
    EXPECT_FALSE(term.cursor_visible());
    // Both ends clamp: 100 stops at the five lines there are, with the oldest on top, and -100
    // stops at the live screen.
    term.scroll(100);
    EXPECT_EQ(term.scroll_offset(), 5u);
    EXPECT_EQ(term.row_text(0), "line3");
    term.scroll(-100);
    EXPECT_EQ(term.scroll_offset(), 0u);

    // Growing the screen brings lines back from the ring.
    term.resize(5, 10);
    EXPECT_EQ(term.row_text(0), "line6");
}

TEST(TerminalEmulator, TheCopiedScreenShowsWhatTheEmulatorShows)
{
    TerminalEmulator term(4, 12, 20);
    for (int i = 0; i < 8; ++i)
        term.feed("row" + std::to_string(i) + "\r\n");
    term.feed("\x1b[1;31mred\x1b[0m \xe4\xb8\xad\x1b[7mrev\x1b[0m");
    // The same screen object takes every copy below, so anything left over from an earlier copy
    // would show up as a difference.
    TerminalScreen screen;
    // At offset 0 the bottom row is the one with colours, a wide character and inverse text; at
    // offset 3 the view lies partly in the scroll-back. Because scroll is relative, each round
    // starts from the bottom.
    for (int offset : { 0, 3 }) {
        term.scroll_to_bottom();
        term.scroll(offset);
        term.copy_screen(screen);
        ASSERT_EQ(screen.rows(), 4);
        ASSERT_EQ(screen.columns(), 12);
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(screen.row_text(row), term.row_text(row)) << offset << " " << row;
            for (int column = 0; column < 12; ++column)
                EXPECT_EQ(screen.cell(row, column), term.cell(row, column)) << offset << " " << row << " " << column;
        }
        EXPECT_EQ(screen.cursor_visible(), term.cursor_visible());
        EXPECT_EQ(screen.cursor_row(), term.cursor_row());
        EXPECT_EQ(screen.cursor_column(), term.cursor_column());
        EXPECT_EQ(screen.scroll_offset(), static_cast<std::size_t>(offset));
        EXPECT_EQ(screen.scrollback_size(), term.scrollback_size());
    }
    // Still the copy made at offset 3. Five lines, row0 to row4, had left the screen, so three
    // rows up the view starts at row2.
    EXPECT_EQ(screen.row_text(0), "row2");
    // A copy into a screen of another size takes the new size.
    term.scroll_to_bottom();
    term.resize(2, 5);
    term.copy_screen(screen);
    EXPECT_EQ(screen.rows(), 2);
    EXPECT_EQ(screen.columns(), 5);
    // Column 5 is one past the end of a five-column row; reading there gives an empty cell, not
    // one from the earlier, wider copy.
    EXPECT_EQ(screen.cell(1, 5), TerminalCell {});
}

// A line reads the same, cell by cell, on the screen, in the scroll-back (through the
// emulator and through the copied screen, also once the screen is narrower than the line), and
// back on the screen when growing brings it down again.
TEST(TerminalEmulator, LinesReadTheSameOnTheScreenInTheScrollBackAndBackOnTheScreen)
{
    // The rows are chosen to be hard to store: a coloured background that reaches past the text, a
    // wide character at the start, styled letters with blanks after them, and a wide character
    // that fills the last two columns.
    TerminalEmulator term(3, 8, 20);
    term.feed("\x1b[44m\x1b[2K\x1b[0m\xE4\xB8\xADx\x1b[1;31my\x1b[0m");
    term.feed("\x1b[2;1H\x1b[4mq\x1b[0m\x1b[2;7H\xE4\xB8\xAD\x1b[3;1Hz");
    // What every later reading is compared with, taken while the lines are still on the live
    // screen.
    std::vector<std::vector<TerminalCell>> shown(3);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 8; ++column)
            shown[static_cast<std::size_t>(row)].push_back(term.cell(row, column));
    ASSERT_EQ(shown[1][6].width, 2);
    // The cursor is on the bottom row after z, so each of the three line feeds pushes one row out,
    // and the scroll-back ends up with exactly the three rows recorded.
    term.feed("\r\n\r\n\r\n");
    ASSERT_EQ(term.scrollback_size(), 3u);
    // Takes the way to read a cell as an argument, so that the emulator and the copied screen go
    // through the same comparison.
    auto expect_rows = [&](const char* where, auto&& cell_at, int first_row, int columns) {
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < columns; ++column)
                EXPECT_EQ(cell_at(first_row + row, column), shown[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
                    << where << " " << row << " " << column;
    };
    term.scroll(3);
    TerminalScreen screen;
    term.copy_screen(screen);
    expect_rows("scroll-back", [&](int r, int c) { return term.cell(r, c); }, 0, 8);
    expect_rows("copied scroll-back", [&](int r, int c) { return screen.cell(r, c); }, 0, 8);
    // Seven columns cut the second row's wide character in half. Its left cell, column 6, is still
    // compared and must keep its width of 2.
    term.resize(3, 7);
    term.copy_screen(screen);
    expect_rows("narrower scroll-back", [&](int r, int c) { return term.cell(r, c); }, 0, 7);
    expect_rows("copied narrower scroll-back", [&](int r, int c) { return screen.cell(r, c); }, 0, 7);
    term.scroll_to_bottom();
    // The width comes back first and the height second, so the lines return to rows of eight
    // columns and can be compared in full. Three more rows take all three lines out of the
    // scroll-back.
    term.resize(3, 8);
    term.resize(6, 8);
    ASSERT_EQ(term.scrollback_size(), 0u);
    expect_rows("back on the screen", [&](int r, int c) { return term.cell(r, c); }, 0, 8);
}

TEST(TerminalEmulator, EditsMoveTheRightCellsAndOnlyLinesLeavingTheTopReachTheScrollBack)
{
    struct Case {
        std::string name;
        std::string input;
        std::vector<std::string> rows; // the screen's four rows
        std::size_t scrollback;
    };
    // A line counts as scroll-back when it leaves through the top of the screen. With a region of
    // rows 1 to 2 the line feed pushes a out of the top, so it is kept; with rows 2 to 3 it pushes
    // b out of the middle, so b is lost. For characters, inserting two blanks at column 2 turns
    // "abcdef" into "a  bcdef", and deleting at column 6 then takes the d.
    const std::vector<Case> cases {
        { "a line feed at the bottom scrolls the whole screen", "a\r\nb\r\nc\r\nd\r\ne", { "b", "c", "d", "e" }, 1 },
        { "a scroll region at the top hands its lines over", "a\r\nb\r\nc\r\nd\x1b[1;2r\x1b[2;1H\n", { "b", "", "c", "d" }, 1 },
        { "a scroll region lower down keeps them", "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[3;1H\n", { "a", "c", "", "d" }, 0 },
        { "reverse index at the top moves lines down", "a\r\nb\r\nc\r\nd\x1b[H\x1bM", { "", "a", "b", "c" }, 0 },
        { "insert and delete lines", "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M", { "a", "", "b", "" }, 0 },
        { "insert and delete characters", "abcdef\x1b[1;2H\x1b[2@\x1b[1;6H\x1b[P", { "a  bcef", "", "", "" }, 0 },
        { "the alternate screen starts empty and keeps no scroll-back", "a\x1b[?1049h\r\n\r\n\r\n\r\nalt\x1b[?1049l", { "a", "", "", "" }, 0 },
        { "a wide character at the last column wraps whole", "\x1b[1;8H\xE4\xB8\xAD", { "", "\xE4\xB8\xAD", "", "" }, 0 },
    };
    for (const auto& c : cases) {
        TerminalEmulator term(4, 8);
        term.feed(c.input);
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(term.row_text(row), c.rows[static_cast<std::size_t>(row)]) << c.name << ", row " << row;
        EXPECT_EQ(term.scrollback_size(), c.scrollback) << c.name;
    }

    // Erased cells take the background in use; a line scrolled off keeps its colours and its
    // wide characters, and the screen's rows stay in order however far the ring has turned.
    TerminalEmulator term(3, 6);
    term.feed("\x1b[44m\x1b[2K\x1b[0m\xE4\xB8\xADx");
    EXPECT_EQ(term.cell(0, 4).background, terminal_index_rgb(4));
    // Eight lines in all on three rows: the screen ends with line4 to line6, and the coloured line
    // is the oldest of the five in the scroll-back.
    for (int i = 0; i < 7; ++i)
        term.feed("\r\nline" + std::to_string(i));
    EXPECT_EQ(term.row_text(0), "line4");
    EXPECT_EQ(term.row_text(2), "line6");
    term.scroll(static_cast<int>(term.scrollback_size()));
    EXPECT_EQ(term.row_text(0), "\xE4\xB8\xADx");
    EXPECT_EQ(term.cell(0, 0).width, 2);
    EXPECT_EQ(term.cell(0, 5).background, terminal_index_rgb(4));

    // Shrinking keeps the cursor's line on the screen: the lines above it go to the scroll-back.
    TerminalEmulator small(4, 10);
    small.feed("one\r\ntwo\r\nthree");
    small.resize(2, 10);
    EXPECT_EQ(small.row_text(0), "two");
    EXPECT_EQ(small.row_text(1), "three");
    EXPECT_EQ(small.cursor_row(), 1);
    EXPECT_EQ(small.scrollback_size(), 1u);
    // The next character lands right behind "three", which shows that the cursor kept its column
    // as well as its line.
    small.feed("!");
    EXPECT_EQ(small.row_text(1), "three!");
}

TEST(TerminalEmulator, KeysProduceTheBytesOfTheCurrentModes)
{
    struct Case {
        std::string name;
        std::string modes;
        // Filled in the order name, text, control, alt, shift; whatever a case leaves out is empty
        // or false.
        TerminalKey key;
        std::string bytes;
    };
    // Control with a character keeps its low five bits: c is 0x63 and gives 0x03, [ is 0x5B and
    // gives 0x1B, a space gives 0. That last one is built with std::string(1, '\0') because a
    // literal would end at the zero and compare as empty. In "\x1b[1;5C" the 5 is 1 plus 4 for
    // control.
    const std::vector<Case> cases {
        { "enter", "", { "enter" }, "\r" },
        { "control+enter is still enter", "", { "enter", {}, true }, "\r" },
        { "control+c", "", { "c", "c", true }, "\x03" },
        { "control+[", "", { "[", "[", true }, "\x1b" },
        { "control+space", "", { "space", " ", true }, std::string(1, '\0') },
        { "shift+a", "", { "a", "A", false, false, true }, "A" },
        { "alt+b", "", { "b", "b", false, true }, "\x1b" "b" },
        { "backspace", "", { "backspace" }, "\x7f" },
        { "up in normal mode", "", { "up" }, "\x1b[A" },
        { "up with application cursor keys", "\x1b[?1h", { "up" }, "\x1bOA" },
        { "home with application cursor keys", "\x1b[?1h", { "home" }, "\x1bOH" },
        { "control+right", "", { "right", {}, true }, "\x1b[1;5C" },
        { "delete", "", { "delete" }, "\x1b[3~" },
        { "insert", "", { "insert" }, "\x1b[2~" },
        { "pagedown", "", { "pagedown" }, "\x1b[6~" },
        { "f1", "", { "f1" }, "\x1bOP" },
        { "f5", "", { "f5" }, "\x1b[15~" },
        { "f12", "", { "f12" }, "\x1b[24~" },
        { "shift+tab", "", { "tab", {}, false, false, true }, "\x1b[Z" },
        { "UTF-8 character", "", { "e", "\xC3\xA9" }, "\xC3\xA9" },
    };
    for (const auto& c : cases) {
        TerminalEmulator term(2, 10);
        term.feed(c.modes);
        // Throws away anything the mode sequences may have produced, so that the next take holds
        // the key's bytes alone.
        term.take_output();
        EXPECT_TRUE(term.key(c.key)) << c.name;
        EXPECT_EQ(term.take_output(), c.bytes) << c.name;
    }
    TerminalEmulator term(2, 10);
    // A key with no byte sequence, such as f13 or shift on its own, returns false and leaves the
    // output empty.
    EXPECT_FALSE(term.key({ "f13" }));
    EXPECT_FALSE(term.key({ "shift" }));
    EXPECT_EQ(term.take_output(), "");
}

TEST(TerminalEmulator, PastesAreBracketedOnlyWhenAskedAndCannotEndTheBracketEarly)
{
    TerminalEmulator plain(2, 10);
    // The pasted text holds the sequence that closes a bracketed paste. Dropping its ESC leaves
    // the harmless characters "[201~", with bracketing on or off.
    plain.paste("a\x1b[201~b");
    EXPECT_EQ(plain.take_output(), "a[201~b");
    TerminalEmulator bracketed(2, 10);
    bracketed.feed("\x1b[?2004h");
    bracketed.paste("a\x1b[201~b");
    EXPECT_EQ(bracketed.take_output(), "\x1b[200~a[201~b\x1b[201~");
}

TEST(TerminalEmulator, AnswersDeviceQueriesAndTakesTheTitle)
{
    TerminalEmulator term(5, 20);
    term.feed("\x1b[6n");
    // The cursor report counts from 1, so the top left corner is 1;1.
    EXPECT_EQ(term.take_output(), "\x1b[1;1R");
    term.feed("\x1b]2;my title\x07");
    EXPECT_EQ(term.take_title(), "my title");
    // Taking the title also clears it, so a caller sees each change once.
    EXPECT_EQ(term.take_title(), std::nullopt);
}

} // namespace

namespace {

TEST(TerminalEmulator, RandomBytesAndBrokenSequencesKeepTheScrollBackWithinItsBound)
{
    TerminalEmulator term(24, 80, 1000);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. It must not be
    // zero: the shifts and xors below would then yield zero for ever.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    // Pieces of the sequences that crashed or hung libvterm 0.1.4 among others: REP, many
    // parameters, left and right margins, combining marks, wide characters, insert mode.
    const std::string_view pieces[] = { "\x1b[", "\x1b]", "\x1bP", "\x07", "\x1b[?1049h", "\x1b[38;5;", "\r\n",
                                        ";9999999999m", "\x1b[999;999H", "\x1b[?2004h", "\xF0\x9F", "\x1b[1000000L",
                                        "\x1b[b", "\x1b[5;b", ";;;;;;;;", "::::", "\x1b[?69h", "\x1b[2;5s", "\x1b[?6h",
                                        "\xCC\x81", "\xE4\xB8\xAD", "\x1b[4h", "\xC2\x95", "\x1b#8", "\x1b[2;5;10;20$z" };
    std::string chunk;
    // 256 rounds of at least 16 KiB come to 4 MiB or more. The emulator is kept throughout, so
    // modes, margins and half-read sequences carry over from one chunk to the next.
    for (int round = 0; round < 256; ++round) {
        chunk.clear();
        while (chunk.size() < 16384) {
            auto r = next();
            // The low two bits decide, so about one step in four adds a piece and the others one
            // random byte. Many pieces are unfinished on purpose and get their ending from
            // whatever comes next.
            if (r % 4 == 0)
                chunk += pieces[(r >> 8) % std::size(pieces)];
            else
                chunk += static_cast<char>(r >> 16);
        }
        term.feed(chunk);
        ASSERT_LE(term.scrollback_size(), 1000u);
        // Every 32nd round changes the size to 5 to 44 rows and 5 to 124 columns, in whatever
        // state the bytes have left the emulator.
        if (round % 32 == 31)
            term.resize(static_cast<int>(5 + next() % 40), static_cast<int>(5 + next() % 120));
    }
    term.take_output();
    // U+0085 is split between two reads. Leaving the alternate screen and the full reset ESC c
    // must then give an empty screen with the cursor at the top left, or row 0 would not hold this
    // text alone.
    term.feed("\xC2");
    term.feed("\x85\x1b[?1049l\x1b" "c" "still alive");
    EXPECT_EQ(term.row_text(0), "still alive");
}

} // namespace
