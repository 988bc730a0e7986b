/*
 * Checks the hex view's model together with the buffer it edits, without drawing anything. The
 * model turns keys, wheel and slider into a cursor, a top row and proposed edits, and says which
 * range of bytes it needs; the buffer keeps the edits as an overlay on the file and carries a
 * generation that a save moves on. The tests stand in for the view between the two: they fetch the
 * bytes the model asks for, apply the edits it returns and pass the current generation along.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/viewers/hex_buffer.hpp"
#include "app/viewers/hex_view.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace app::viewers;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

// A view over `file` with its first window read.
struct Viewed {
    // Declared first because the buffer is created in this context's app, and members are
    // initialised in order of declaration.
    gui::TestAppContext cx;
    gui::Entity<HexBuffer> buffer;
    HexViewModel view;

    // The layout is `rows` rows of 16 bytes. With `read` false the bytes stay unread, as in the
    // moment after a file is opened.
    Viewed(std::string file, bool read_only = false, std::uint64_t rows = 4, bool read = true)
        : buffer(cx.app().new_entity<HexBuffer>(
            [&](gui::Context<HexBuffer>&) { return HexBuffer(archive_api::VirtualFile::from_bytes(file)); }))
        , view(file.size(), read_only, false)
    {
        view.layout_update(rows, 16);
        if (read)
            load(file);
    }
    void load(const std::string& file)
    {
        // Plays the part of the background reader: takes the range the model asks for and answers
        // under the same generation. Does nothing when no read is needed.
        const HexBuffer& b = buffer.read(cx.app());
        if (auto read = view.window_needed(b.generation()))
            view.window_read(*read, b.generation(),
                             bytes_of(std::string_view(file).substr(read->start, read->length)));
    }
    // Each character a key; "<" is left, "v" down.
    void type(std::string_view keys)
    {
        for (char k : keys) {
            HexKey key { k == '<' ? "left" : k == 'v' ? "down" : std::string(1, k), std::string(1, k) };
            std::optional<HexKeyEdit> edit;
            view.key(key, buffer.read(cx.app()), edit);
            // The model only proposes an edit. It must be in the buffer before the next key, as
            // the second digit of a byte builds on the first.
            if (edit)
                buffer.update(cx.app(), [&](HexBuffer& b, gui::Context<HexBuffer>& c) {
                    b.set_hex_edit(edit->offset, edit->file_byte, edit->new_byte, c);
                });
        }
    }
    // As the view does once bytes arrive.
    void take_waiting()
    {
        std::optional<HexKeyEdit> edit;
        // Runs until the model has no key it can take. Moves waiting between digits come through
        // here as well, without an edit of their own.
        while (view.take_waiting_key(buffer.read(cx.app()), edit))
            if (edit)
                buffer.update(cx.app(), [&](HexBuffer& b, gui::Context<HexBuffer>& c) {
                    b.set_hex_edit(edit->offset, edit->file_byte, edit->new_byte, c);
                });
    }
    HexOverlay overlay() { return *buffer.read(cx.app()).overlay(); }
};

TEST(HexView, NavigationKeysMoveTheCursorWithinTheFile)
{
    struct Case {
        std::string key;
        std::uint64_t from;
        std::uint64_t to;
    };
    const std::string file(100, 'x'); // 7 rows of 16, four on screen
    // The moves stop at the ends of the file instead of being refused: Down from 90 would be 106
    // and lands on 99, Page Down from 50 would be 114 and does the same. A page is the four
    // visible rows, 64 bytes, so Page Up from 80 gives 16. Up from 3 goes to 0, not back to 3.
    const std::vector<Case> cases {
        { "left", 5, 4 },        { "left", 0, 0 },      { "right", 5, 6 },    { "right", 99, 99 }, { "up", 20, 4 },
        { "up", 3, 0 },          { "down", 20, 36 },    { "down", 90, 99 },   { "pageup", 80, 16 }, { "pageup", 10, 0 },
        { "pagedown", 10, 74 },  { "pagedown", 50, 99 }, { "home", 50, 0 },   { "end", 3, 99 },
    };
    for (const auto& c : cases)
    for (bool control : { false, true }) {
        // Ctrl+Home and Ctrl+End go where Home and End go; no other key is the view's with Ctrl.
        if (control && c.key != "home" && c.key != "end")
            continue;
        Viewed v(file);
        v.view.set_cursor(c.from);
        std::optional<HexKeyEdit> edit;
        EXPECT_TRUE(v.view.key({ c.key, {}, control }, v.buffer.read(v.cx.app()), edit)) << c.key << (control ? " with ctrl" : "");
        EXPECT_EQ(v.view.cursor(), c.to) << c.key << " from " << c.from;
        std::uint64_t row = v.view.cursor() / 16;
        // The top row has to follow the cursor, which starts wherever set_cursor put it.
        EXPECT_TRUE(row >= v.view.top_row() && row < v.view.top_row() + 4) << c.key << " keeps the cursor on screen";
    }
    // With no last byte, End must stay at 0 rather than compute size minus one.
    Viewed empty("");
    std::optional<HexKeyEdit> edit;
    EXPECT_TRUE(empty.view.key({ "end" }, empty.buffer.read(empty.cx.app()), edit));
    EXPECT_EQ(empty.view.cursor(), 0u);
    EXPECT_FALSE(empty.view.key({ "left", {}, true }, empty.buffer.read(empty.cx.app()), edit)) << "ctrl+left";
}

TEST(HexView, TwoHexDigitsOverwriteAByteHighHalfFirst)
{
    struct Case {
        std::string name;
        std::string file;
        std::string keys;
        HexOverlay overlay;
        std::uint64_t cursor;
    };
    // An overlay entry is offset, then the file's byte and the new one. A digit replaces one half
    // and keeps the other: 7 on 0x0F gives 0x7F, and Down then leaves the low half alone. In
    // "41<00" the byte goes 0x41, 0x01, 0x00; being equal to the file again, it leaves the
    // overlay. In the one-byte file the cursor has nowhere to go after the second digit and stays
    // at 0.
    const std::vector<Case> cases {
        { "4 then 1", std::string(2, '\0'), "41", { { 0, { 0x00, 0x41 } } }, 1 },
        { "back and 00 undoes it", std::string(2, '\0'), "41<00", {}, 1 },
        { "one digit, then down", std::string(32, '\x0F'), "7v", { { 0, { 0x0F, 0x7F } } }, 16 },
        { "upper and lower case", "\x10", "eF", { { 0, { 0x10, 0xEF } } }, 0 },
        { "other keys are not digits", "AB", "g- ", {}, 0 },
    };
    for (const auto& c : cases) {
        Viewed v(c.file);
        v.type(c.keys);
        EXPECT_EQ(v.overlay(), c.overlay) << c.name;
        EXPECT_EQ(v.view.cursor(), c.cursor) << c.name;
    }
    // On the last byte a finished pair of digits leaves the cursor in place.
    Viewed last("AB");
    last.view.set_cursor(1);
    last.type("00");
    EXPECT_EQ(last.overlay(), (HexOverlay { { 1, { 0x42, 0x00 } } }));
    EXPECT_EQ(last.view.cursor(), 1u);

    Viewed read_only("AB", true);
    std::optional<HexKeyEdit> edit;
    // A digit in a read-only view is reported as unused, and no edit is proposed.
    EXPECT_FALSE(read_only.view.key({ "4", "4" }, read_only.buffer.read(read_only.cx.app()), edit));
    EXPECT_FALSE(edit);
}

// Typed right after the view opened, before its first bytes were read: no digit is lost, and
// a move typed between them waits its turn, so each digit lands where it was typed.
TEST(HexView, DigitsTypedBeforeTheirBytesAreReadWaitAndLandInOrder)
{
    const std::string file(32, '\0');
    Viewed v(file, false, 4, false);
    // The first digit needs the file's byte for its other half, so it waits, and the two keys
    // after it queue behind it. Running Down at once would put the 4 into the wrong row.
    v.type("4v1");
    EXPECT_TRUE(v.view.keys_wait());
    EXPECT_EQ(v.view.cursor(), 0u) << "the move waits behind the digit";
    std::optional<HexKeyEdit> edit;
    EXPECT_FALSE(v.view.key({ "s", "s", true }, v.buffer.read(v.cx.app()), edit)) << "ctrl+s is not the view's";
    // Trying without bytes must neither lose the queue nor change its order.
    v.take_waiting();
    EXPECT_TRUE(v.view.keys_wait()) << "still no bytes";

    v.load(file);
    v.take_waiting();
    EXPECT_FALSE(v.view.keys_wait());
    // Once the bytes are there, 4 gives 0x40 at 0, Down goes to 16 and 1 gives 0x10 there. The
    // cursor stays at 16, since only the high half was typed.
    EXPECT_EQ(v.overlay(), (HexOverlay { { 0, { 0x00, 0x40 } }, { 16, { 0x00, 0x10 } } }));
    EXPECT_EQ(v.view.cursor(), 16u);
}

TEST(HexView, AReadOnlyViewSwitchedToEditingTakesDigitsAndKeepsItsFirstByte)
{
    const std::string file(4096, 'x');
    gui::TestAppContext cx;
    auto buffer = cx.app().new_entity<HexBuffer>(
        [&](gui::Context<HexBuffer>&) { return HexBuffer(archive_api::VirtualFile::from_bytes(file)); });
    // Starts read-only and in dump mode; allow_edits has to leave both at once.
    HexViewModel view(file.size(), true, true);
    // Four rows of 32 bytes, so row 10 starts at 320. The editor goes back to 16 bytes a row,
    // where the same byte starts row 20.
    view.layout_update(4, 32);
    view.set_top_row(10); // the dump's first byte on screen is 320
    EXPECT_TRUE(view.allow_edits());
    EXPECT_FALSE(view.read_only());
    EXPECT_FALSE(view.dump()) << "an editor shows hex cells";
    EXPECT_EQ(view.top_row(), 320u / 16);
    EXPECT_EQ(hex_mode_name(view), "Hex editor");
    EXPECT_FALSE(view.allow_edits()) << "already an editor";
    view.set_dump(true);
    EXPECT_FALSE(view.dump()) << "an editor keeps its layout";

    if (auto read = view.window_needed(0))
        view.window_read(*read, 0, bytes_of(std::string_view(file).substr(read->start, read->length)));
    view.set_cursor(320);
    std::optional<HexKeyEdit> edit;
    EXPECT_TRUE(view.key({ "4", "4" }, buffer.read(cx.app()), edit));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->offset, 320u);
    // The file holds 'x', 0x78; the digit 4 replaces the high half and the 8 remains.
    EXPECT_EQ(edit->new_byte, 0x48);
}

TEST(HexView, TheGoToInputTakesHexadecimalOffsetsWithinTheFile)
{
    // The file has 64 bytes, so 3F (63) is the last valid offset and 40 (64) is one too far. Input
    // is read as hexadecimal with or without 0x, spaces around it and a plus sign are accepted,
    // and a bare 0x is refused. Seventeen f digits exceed 64 bits and must be refused, not wrapped
    // round to a small offset.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases {
        { "0x1F", 31 }, { "0X1f", 31 }, { " 1f ", 31 }, { "+1f", 31 }, { "0x", std::nullopt },
        { "g1", std::nullopt }, { "40", std::nullopt }, { "3F", 63 }, { "", std::nullopt },
        { "fffffffffffffffff", std::nullopt },
    };
    for (const auto& [text, offset] : cases) {
        Viewed v(std::string(64, 'x'));
        EXPECT_EQ(v.view.submit_goto(text), offset.has_value()) << text;
        if (offset) {
            EXPECT_EQ(v.view.cursor(), *offset) << text;
            EXPECT_FALSE(v.view.goto_error());
        } else {
            EXPECT_EQ(v.view.goto_error(), "Enter a hexadecimal offset within the file") << text;
            // Changing the text takes the error away before anything is submitted again.
            v.view.goto_text_changed();
            EXPECT_FALSE(v.view.goto_error());
        }
    }
}

TEST(HexView, TheWheelAndTheSliderScrollRowsAndPullTheCursorAlong)
{
    Viewed v(std::string(16 * 100, 'x'));
    // Wheel travel adds up between events: 10 units move no row yet, 20 move one. Without the
    // carry, a slow wheel or touchpad would never scroll.
    v.view.wheel(-10);
    EXPECT_EQ(v.view.top_row(), 0u);
    v.view.wheel(-10);
    EXPECT_EQ(v.view.top_row(), 1u);
    // Row 0 has left the screen, so the cursor moves from 0 to the first byte of the new top row.
    EXPECT_EQ(v.view.cursor(), 16u) << "the cursor stays on screen";
    // The slider runs upside down: 1,000,000 is the start of the file and 0 its end. With 100 rows
    // and four on screen, the last top row is 96.
    v.view.slider(0);
    EXPECT_EQ(v.view.top_row(), 96u);
    EXPECT_FLOAT_EQ(v.view.slider_value(), 0);
    v.view.slider(1'000'000);
    EXPECT_EQ(v.view.top_row(), 0u);
    EXPECT_FLOAT_EQ(v.view.slider_value(), 1'000'000);
}

TEST(HexView, TheViewHoldsOneWindowOfBytesReadAgainAfterASave)
{
    // A 10 GiB sparse file: the view asks for the 64 KiB block of its rows only.
    base::testing::TempDir dir;
    auto path = dir / "big.bin";
    {
        // The descriptor closes at the end of this block, before the file is opened for editing.
        base::Fd fd(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(10ull << 30)), 0);
    }
    gui::TestAppContext cx;
    auto opened = open_for_editing(app::panels::PanelLocation::local(path), false, Presentation::Hex, {}).value();
    auto& binary = std::get<OpenedBinary>(opened);
    auto buffer = cx.app().new_entity<HexBuffer>([&](gui::Context<HexBuffer>&) {
        return HexBuffer(binary.source.clone(), std::move(binary.state), path);
    });
    HexViewModel view(10ull << 30, false, false);
    view.layout_update(30, 16);
    std::optional<HexKeyEdit> edit;
    view.key({ "end" }, buffer.read(cx.app()), edit);
    auto read = view.window_needed(0);
    ASSERT_TRUE(read);
    // Reads start on a block boundary, so small moves within a block need no new read. The length
    // is bounded by the rows on screen and one block, whatever the file's size, and here it stops
    // at the end of the file.
    EXPECT_EQ(read->start % hex_window_alignment, 0u);
    EXPECT_LE(read->length, 16u * 30 + 7 + hex_window_alignment);
    EXPECT_EQ(read->start + read->length, 10ull << 30);
    // The range is handed out once; until its answer arrives, asking again gives nothing.
    EXPECT_FALSE(view.window_needed(0)) << "one read in flight";
    std::vector<std::uint8_t> bytes(read->length);
    ASSERT_TRUE(buffer.read(cx.app()).source().read_exact_at(read->start, bytes));
    view.window_read(*read, 0, std::move(bytes));
    EXPECT_FALSE(view.window_needed(0));
    // The hole in a sparse file reads as zeros.
    EXPECT_EQ(view.shown_byte(view.cursor(), buffer.read(cx.app())), 0);

    // Edit the last byte and save it; the generation moves on and the window is read again.
    view.key({ "4", "4" }, buffer.read(cx.app()), edit);
    ASSERT_TRUE(edit);
    buffer.update(cx.app(), [&](HexBuffer& b, gui::Context<HexBuffer>& c) { b.set_hex_edit(edit->offset, 0, 0x40, c); });
    // 10 GiB is 0x280000000 bytes, so the last offset is 0x27FFFFFFF.
    EXPECT_EQ(hex_status_line(view, buffer.read(cx.app())),
              "0x27FFFFFFF / 10737418240 bytes \u00B7 1 modified byte \u00B7 F2 to save");
    // begin_save marks the buffer as saving and returns a job with what the write needs; the write
    // itself is a separate call, and finish_save takes its outcome back. The three must run in
    // this order.
    auto job = buffer.update(cx.app(), [](HexBuffer& b, gui::Context<HexBuffer>& c) { return b.begin_save(c); });
    ASSERT_TRUE(job);
    EXPECT_TRUE(buffer.read(cx.app()).saving());
    EXPECT_FALSE(buffer.update(cx.app(), [](HexBuffer& b, gui::Context<HexBuffer>& c) { return b.begin_save(c); }))
        << "one save at a time";
    auto saved = save_hex_edits(job->path, *job->state, *job->edits);
    ASSERT_TRUE(saved) << saved.error().chain();
    buffer.update(cx.app(), [&](HexBuffer& b, gui::Context<HexBuffer>& c) { b.finish_save(std::move(saved), c); });
    // After the save the edit is part of the file, so the overlay is empty and the generation goes
    // from 0 to 1.
    EXPECT_EQ(buffer.read(cx.app()).generation(), 1u);
    EXPECT_TRUE(buffer.read(cx.app()).overlay()->empty());
    // The rows have not moved, but the window held belongs to generation 0 and has to be read
    // anew.
    auto again = view.window_needed(1);
    ASSERT_TRUE(again);
    std::vector<std::uint8_t> now(again->length);
    ASSERT_TRUE(buffer.read(cx.app()).source().read_exact_at(again->start, now));
    view.window_read(*again, 1, std::move(now));
    // The overlay is empty by now, so 0x40 can only come from the saved file.
    EXPECT_EQ(view.shown_byte(view.cursor(), buffer.read(cx.app())), 0x40);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
}

TEST(HexView, AFailedReadShowsItsErrorUntilTheRowsMoveToAnotherBlock)
{
    Viewed v(std::string(200'000, 'x'));
    // Blocks are 65,536 bytes, so offset 70,000 lies in the second one and a move to 0 changes the
    // block.
    v.view.set_cursor(70'000); // the second 64 KiB block
    auto read = v.view.window_needed(0);
    ASSERT_TRUE(read);
    v.view.window_read(*read, 0, base::fail("Input/output error"));
    EXPECT_EQ(v.view.window_error(0), "Input/output error");
    // Otherwise each layout would repeat a read that has just failed.
    EXPECT_FALSE(v.view.window_needed(0)) << "not retried in place";
    v.view.set_cursor(0);
    EXPECT_FALSE(v.view.window_error(0));
    // A read for an older generation is dropped, and asked for again.
    HexViewModel fresh(100, true, false);
    auto stale = fresh.window_needed(0);
    ASSERT_TRUE(stale);
    // Asked for under generation 0 but answered under 1: the bytes are kept for neither, and the
    // range can be requested again.
    fresh.window_read(*stale, 1, bytes_of(std::string(100, 'x')));
    EXPECT_FALSE(fresh.window_byte(0, 0));
    EXPECT_FALSE(fresh.window_byte(0, 1));
    EXPECT_TRUE(fresh.window_needed(1));
}

TEST(HexView, AnEditNotifiesEveryViewAndHoldersOfTheOldEditsKeepThem)
{
    Viewed v("AB");
    int notified = 0;
    auto observed = v.cx.app().observe(v.buffer, [&](gui::Entity<HexBuffer>, gui::App&) { ++notified; });
    v.type("7");
    // The first digit alone is already an edit, so each digit notifies once.
    EXPECT_EQ(notified, 1);
    auto held = v.buffer.read(v.cx.app()).overlay();
    v.type("2");
    EXPECT_EQ(notified, 2);
    // 'A' is 0x41; 7 makes it 0x71 and 2 makes it 0x72. The overlay taken between the digits still
    // says 0x71, so an edit must not change a map that somebody holds.
    EXPECT_EQ(held->at(0), (HexEdit { 0x41, 0x71 }));
    EXPECT_EQ(v.overlay().at(0), (HexEdit { 0x41, 0x72 }));
    EXPECT_EQ(v.view.shown_byte(0, v.buffer.read(v.cx.app())), 0x72);
    v.buffer.update(v.cx.app(), [](HexBuffer& b, gui::Context<HexBuffer>& c) { b.discard_edits(c); });
    EXPECT_TRUE(v.overlay().empty());
    EXPECT_FALSE(v.buffer.update(v.cx.app(), [](HexBuffer& b, gui::Context<HexBuffer>& c) { return b.begin_save(c); }))
        << "a buffer without a saved state is not saved";
}

TEST(HexView, TextsOfRowsCellsStatusAndInspector)
{
    EXPECT_EQ(hex_row_offset(0x1F0), "00000000000001F0");
    EXPECT_EQ(hex_cell(0x0A, false), "0A");
    // A half-typed byte shows its high digit and a dot in place of the low one.
    EXPECT_EQ(hex_cell(0x41, true), "4\u00B7");
    EXPECT_EQ(hex_text_column(0x7F), '.');
    // Bytes above ASCII get the same dot as control characters in the text column.
    EXPECT_EQ(hex_text_column(0xE9), '.');
    EXPECT_EQ(hex_text_column('A'), 'A');
    // The dump draws control bytes as code page 437 does, such as the face for 0x01, but shows a
    // bullet for 0xE9 and a blank for zero.
    EXPECT_EQ(dump_glyph(0x00), U' ');
    EXPECT_EQ(dump_glyph(0x01), U'\u263A');
    EXPECT_EQ(dump_glyph(0x1F), U'\u25BC');
    EXPECT_EQ(dump_glyph(0x7F), U'\u2302');
    EXPECT_EQ(dump_glyph(0xE9), U'\u2022');
    EXPECT_EQ(hex_inspector_byte(0x41), "Byte 0x41 \u00B7 65 dec");
    EXPECT_EQ(hex_inspector_integer(0x0102, 2), "0x0102 \u00B7 258 dec");

    Viewed empty("");
    EXPECT_EQ(hex_status_line(empty.view, empty.buffer.read(empty.cx.app())), "0x0 / 0 bytes \u00B7 Empty file");
    Viewed viewer(std::string(4096, 'x'), true);
    viewer.view.set_cursor(0x1F);
    EXPECT_EQ(hex_status_line(viewer.view, viewer.buffer.read(viewer.cx.app())), "0x1F / 4096 bytes \u00B7 Read only");
    Viewed editor("ABC");
    EXPECT_EQ(hex_status_line(editor.view, editor.buffer.read(editor.cx.app())),
              "0x0 / 3 bytes \u00B7 Type hex digits to overwrite bytes");
    // Four digits fill two bytes and leave the cursor on the third; the count uses the plural from
    // two on.
    editor.type("0000");
    EXPECT_EQ(hex_status_line(editor.view, editor.buffer.read(editor.cx.app())),
              "0x2 / 3 bytes \u00B7 2 modified bytes \u00B7 F2 to save");

    // Dump mode only in a viewer; the byte shown first stays first.
    Viewed dump(std::string(1000, 'x'), true, 4);
    // Row 10 of 16 bytes starts at 160. At 80 bytes a row the same byte starts row 2.
    dump.view.set_top_row(10);
    dump.view.set_cursor(160);
    dump.view.set_dump(true);
    dump.view.layout_update(4, 80);
    EXPECT_EQ(dump.view.bytes_per_row(), 80u);
    EXPECT_EQ(dump.view.top_row(), 2u);
    Viewed not_dump(std::string(1000, 'x'));
    // An editable view ignores the request.
    not_dump.view.set_dump(true);
    EXPECT_FALSE(not_dump.view.dump());
}

} // namespace
