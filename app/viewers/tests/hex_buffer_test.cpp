#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/viewers/hex_buffer.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using app::viewers::HexBuffer;
using app::viewers::HexCursor;
using app::viewers::HexEdit;
using app::viewers::HexOverlay;

gui::Entity<HexBuffer> buffer_of(gui::TestAppContext& cx, std::string bytes)
{
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    return cx.app().new_entity<HexBuffer>([&](gui::Context<HexBuffer>&) { return HexBuffer(shared); });
}

TEST(HexBuffer, TypedDigitsWriteHighThenLowHalfAndTheFilesOwnByteUndoesTheEdit)
{
    struct Case {
        std::string name;
        std::string file;
        HexCursor start;
        std::string keys; // one key per character; "<" is the Left key of the view
        HexOverlay overlay;
        HexCursor end;
    };
    const std::vector<Case> cases {
        { "high half first", "AB", {}, "7", { { 0, { 0x41, 0x71 } } }, { 0, true } },
        { "then the low half moves on", "AB", {}, "72", { { 0, { 0x41, 0x72 } } }, { 1, false } },
        { "the file's digits over an edit", "AB", {}, "72<41", {}, { 1, false } },
        { "typing the file's value back", "AB", {}, "4", {}, { 0, true } },
        { "upper and lower case", "\x10", {}, "eF", { { 0, { 0x10, 0xEF } } }, { 0, false } },
        { "the last byte keeps the cursor", "AB", { 1, false }, "00", { { 1, { 0x42, 0x00 } } }, { 1, false } },
        { "other keys are not taken", "AB", {}, "g- ", {}, { 0, false } },
        { "two bytes", "AB", {}, "0102", { { 0, { 0x41, 0x01 } }, { 1, { 0x42, 0x02 } } }, { 1, false } },
        { "an edit kept, the next undone", "AB", {}, "0142", { { 0, { 0x41, 0x01 } } }, { 1, false } },
        { "past the end", "", {}, "1", {}, { 0, false } },
    };
    for (const auto& c : cases) {
        gui::TestAppContext cx;
        auto buffer = buffer_of(cx, c.file);
        HexCursor cursor = c.start;
        for (char key : c.keys)
            if (key == '<')
                cursor = { cursor.offset - 1, false };
            else
                app::viewers::type_hex_digit(buffer, cursor, std::string(1, key), cx.app());
        EXPECT_EQ(*buffer.read(cx.app()).overlay(), c.overlay) << c.name;
        EXPECT_EQ(cursor, c.end) << c.name;
    }
}

TEST(HexBuffer, AnEditNotifiesEveryViewAndHoldersOfTheOldOverlayKeepIt)
{
    gui::TestAppContext cx;
    auto buffer = buffer_of(cx, "AB");
    int notified = 0;
    auto observed = cx.app().observe(buffer, [&](gui::Entity<HexBuffer>, gui::App&) { ++notified; });
    HexCursor cursor;
    EXPECT_TRUE(app::viewers::type_hex_digit(buffer, cursor, "7", cx.app()));
    EXPECT_EQ(notified, 1);
    const HexBuffer& read = buffer.read(cx.app());
    EXPECT_TRUE(read.is_edited(0));
    EXPECT_EQ(read.shown_byte(0), 0x71);
    EXPECT_EQ(read.file_byte(0), 0x41);

    // A frame holding the overlay while the next digit lands still draws 0x71.
    auto held = read.overlay();
    EXPECT_TRUE(app::viewers::type_hex_digit(buffer, cursor, "2", cx.app()));
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(held->at(0), (HexEdit { 0x41, 0x71 }));
    EXPECT_EQ(buffer.read(cx.app()).overlay()->at(0), (HexEdit { 0x41, 0x72 }));

    // Without another holder the map is changed in place.
    held.reset();
    const HexOverlay* before = buffer.read(cx.app()).overlay().get();
    cursor = {};
    app::viewers::type_hex_digit(buffer, cursor, "4", cx.app());
    EXPECT_EQ(buffer.read(cx.app()).overlay().get(), before);
    EXPECT_FALSE(app::viewers::type_hex_digit(buffer, cursor, "x", cx.app()));
    EXPECT_EQ(notified, 3);
}

} // namespace
