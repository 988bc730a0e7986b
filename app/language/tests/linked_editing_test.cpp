// Linked editing ranges: what a server's answer is read into, and how an edit inside one
// range is mirrored into the others.
#include <gtest/gtest.h>

#include "app/language/linked_editing.hpp"
#include "text/rope_ext.hpp"

namespace {

using namespace app::language;
using text::ByteCount;
using text::ByteRange;

// Both ends share one line, and lines and characters count from zero: range(0, 1, 4) covers the
// first "div" of tags.
Json range(std::uint32_t line, std::uint32_t from, std::uint32_t to)
{
    return { { "start", { { "line", line }, { "character", from } } }, { "end", { { "line", line }, { "character", to } } } };
}

std::vector<ByteRange> offsets(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> list)
{
    std::vector<ByteRange> out;
    for (auto [a, b] : list)
        out.push_back({ ByteCount(a), ByteCount(b) });
    return out;
}

// The name "div" sits at bytes 1 to 4 and 8 to 11, ends exclusive. The text is one line of ASCII,
// so protocol characters and byte offsets are the same numbers here.
const text::Rope tags = text::Rope("<div>x</div>");

TEST(LinkedEditing, AnAnswerIsReadOnlyWhenItsRangesAreWholeAndAlike)
{
    struct Case {
        const char* what;
        Json reply;
        std::size_t cursor;
        bool read;
    };
    // In the "different texts" row, 7 to 10 is "/di", as long as "div" but not equal to it.
    // Character 40 lies beyond the 12 bytes of tags, and such a reply is refused, not clamped.
    const Case cases[] = {
        { "two tag names, given out of order", { { "ranges", { range(0, 8, 11), range(0, 1, 4) } } }, 2, true },
        { "null", nullptr, 2, false },
        { "the caret in neither", { { "ranges", { range(0, 1, 4), range(0, 8, 11) } } }, 6, false },
        { "different texts", { { "ranges", { range(0, 1, 4), range(0, 7, 10) } } }, 2, false },
        { "overlapping", { { "ranges", { range(0, 1, 4), range(0, 2, 5) } } }, 2, false },
        { "past the line's end", { { "ranges", { range(0, 1, 4), range(0, 8, 40) } } }, 2, false },
        { "a pattern that does not compile", { { "ranges", { range(0, 1, 4), range(0, 8, 11) } }, { "wordPattern", "[a-" } }, 2, false },
    };
    for (const auto& c : cases) {
        auto linked = read_linked_editing_ranges(c.reply, tags, ByteCount(c.cursor));
        EXPECT_EQ(linked.has_value(), c.read) << c.what;
        // EXPECT_EQ carries on after a failure, so an empty result has to be kept from the
        // dereference below.
        if (linked && c.read) {
            // The reply gave 8 to 11 first, so this also checks that the ranges come back in order
            // of their start.
            EXPECT_EQ(linked->ranges, offsets({ { 1, 4 }, { 8, 11 } })) << c.what;
        }
    }
    EXPECT_FALSE(read_linked_editing_ranges(base::fail("server gone"), tags, ByteCount(2)));
}

TEST(LinkedEditing, AnEditInOneRangeIsMirroredIntoTheOthers)
{
    auto linked = read_linked_editing_ranges(Json { { "ranges", { range(0, 1, 4), range(0, 8, 11) } } }, tags, ByteCount(2));
    ASSERT_TRUE(linked);
    struct Case {
        const char* what;
        const char* after;        // the text after the user's edit
        // The first two are offsets in the text before the edit, new_end is one in after. A plain
        // insertion has start equal to old_end.
        std::size_t start, old_end, new_end;
        std::optional<std::string> mirrored; // the text after the mirror
        // Where the linked ranges lie once the mirror has been applied as well, not after the
        // user's edit alone.
        std::vector<ByteRange> ranges;
    };
    // Row one traced: an "a" typed at 4, the very end of 1 to 4, still counts as inside and grows
    // that range to 1 to 5. The closing name shifts to 9 to 12, and putting "diva" there makes it
    // 9 to 13.
    const std::vector<Case> cases = {
        { "a letter typed in the opening tag", "<diva>x</div>", 4, 4, 5, "<diva>x</diva>", offsets({ { 1, 5 }, { 9, 13 } }) },
        { "a letter typed in the closing tag", "<div>x</dirv>", 10, 10, 11, "<dirv>x</dirv>", offsets({ { 1, 5 }, { 9, 13 } }) },
        { "the whole name deleted", "<>x</div>", 1, 4, 1, "<>x</>", offsets({ { 1, 1 }, { 5, 5 } }) },
        { "a space breaks the word", "<di v>x</div>", 3, 3, 4, std::nullopt, {} },
        { "outside every range", "<div>xy</div>", 6, 6, 7, std::nullopt, {} },
    };
    for (const auto& c : cases) {
        text::Rope after = text::Rope(c.after);
        auto mirror = mirror_linked_edit(*linked, ByteCount(c.start), ByteCount(c.old_end), ByteCount(c.new_end), after);
        // A mismatch has to stop the test, or *c.mirrored could be read while empty.
        ASSERT_EQ(mirror.has_value(), c.mirrored.has_value()) << c.what;
        if (!mirror)
            continue;
        text::Rope result = after;
        // The replacement's offsets count in the text that already holds the user's edit.
        text::RopeExt::replace(result, { mirror->replacement.start, mirror->replacement.end }, mirror->replacement.text);
        EXPECT_EQ(result.to_string(), *c.mirrored) << c.what;
        EXPECT_EQ(mirror->ranges, c.ranges) << c.what;
    }
}

} // namespace
