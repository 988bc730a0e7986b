/*
 * Compares the rope with a plain std::string that goes through the same edits. The Model struct
 * answers offset, row and count questions by scanning that string from its start, and the tests
 * expect the rope's tree to agree after random edits, slices and chunk walks. Snapshots taken
 * along the way must keep their text while the rope they were copied from changes. The remaining
 * tests fix single cases: chunk borders, equality, characters cut by an edit, malformed bytes and
 * a reversed range.
 */
#include "text/rope.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace text;

namespace {

// In UTF-8, bytes of the form 10xxxxxx continue a character and all others start one.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Plain-string answers to what the rope answers from its tree.
struct Model {
    // Only a reference is held, so a Model is cheap to make but must not outlive its string, and
    // it sees later changes to it.
    const std::string& s;

    std::size_t floor(std::size_t at) const
    {
        at = std::min(at, s.size());
        while (at > 0 && at < s.size() && is_continuation(s[at]))
            --at;
        return at;
    }
    struct Counts {
        Point point;
        std::size_t chars { 0 };
        std::size_t utf16 { 0 };
    };
    // Counts of the text before the character that holds `at`.
    Counts before(std::size_t at) const
    {
        at = floor(at);
        Counts c;
        std::size_t row = 0;
        std::size_t start = 0;
        const auto* p = reinterpret_cast<const unsigned char*>(s.data()); // plain loop: quick in debug builds
        for (std::size_t i = 0; i < at; ++i) {
            if (p[i] == '\n')
                ++row, start = i + 1;
            // Each lead byte counts one character and one UTF-16 unit. A lead byte from 0xF0 up
            // starts a four-byte character, which needs a surrogate pair and so one more unit: the
            // emoji F0 9F 98 80 adds 1 character and 2 units.
            bool lead = (p[i] & 0xC0) != 0x80;
            c.chars += lead;
            c.utf16 += lead + (p[i] >= 0xF0);
        }
        c.point = { rows(row), bytes(at - start) };
        return c;
    }
    std::size_t row_start(std::size_t row) const
    {
        // Row 0 has no line feed before it, and counting down from 0 would wrap around.
        if (row == 0)
            return 0;
        const char* p = s.data();
        for (std::size_t i = 0; i < s.size(); ++i)
            if (p[i] == '\n' && --row == 0)
                return i + 1;
        // A row past the last one starts at the end of the text.
        return s.size();
    }
};

// Pieces that exercise every width of UTF-8 and both kinds of line break.
const std::vector<std::string> kPieces = {
    "a", "hello", " ", "\n", "\r\n", "\xC3\xB1", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "e\xCC\x81", "x\ny",
    "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
};

// Whole pieces are added until the size is reached, so the text can run a few bytes over but never
// ends inside a character. A size of 0 gives an empty text.
std::string random_text(std::mt19937& rng, std::size_t approx_bytes)
{
    std::string out;
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    while (out.size() < approx_bytes)
        out += kPieces[pick(rng)];
    return out;
}

// A character boundary in [from, to] of `s` (to clamped to its end).
std::size_t random_boundary(std::mt19937& rng, const std::string& s, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    // `from` must not exceed the clamped `to`. If `from` is itself a boundary, the step back below
    // stops there at the latest.
    std::size_t at = std::uniform_int_distribution<std::size_t>(from, std::min(to, s.size()))(rng);
    while (at > 0 && at < s.size() && is_continuation(s[at]))
        --at;
    return at;
}

// An ASSERT here leaves only this helper, not the test that called it.
void expect_same(const Rope& rope, const std::string& model)
{
    ASSERT_EQ(rope.len().value, model.size());
    ASSERT_EQ(rope.to_string(), model);
    Model m { model };
    EXPECT_EQ(rope.line_feeds().value, static_cast<std::uint64_t>(std::count(model.begin(), model.end(), '\n')));
    EXPECT_EQ(rope.char_len().value, m.before(model.size()).chars);
    EXPECT_EQ(rope.utf16_len().value, m.before(model.size()).utf16);
    auto fault = rope.check_invariants();
    // The message is evaluated only when the check fails, so the fault is dereferenced only when
    // there is one.
    EXPECT_FALSE(fault) << *fault;
}

} // namespace

TEST(Rope, RandomEditsMatchAPlainString)
{
    // A fixed seed makes a failing step repeat with the same edits.
    std::mt19937 rng(20240611);
    std::string model = random_text(rng, 20000);
    Rope rope(model);
    expect_same(rope, model);

    struct Snapshot {
        Rope rope;
        std::string text;
    };
    std::vector<Snapshot> snapshots;

    for (int step = 0; step < 3000; ++step) {
        std::size_t start = random_boundary(rng, model);
        std::size_t end = start;
        // Of 100 draws, 40 type, 35 delete a little, 15 replace, 5 paste and 5 delete between two
        // random places.
        int kind = std::uniform_int_distribution<int>(0, 99)(rng);
        std::string text;
        if (kind < 40) { // typing
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(1, 8)(rng));
        } else if (kind < 75) { // small deletion
            end = std::max(start, random_boundary(rng, model, start, start + 40));
        } else if (kind < 90) { // replacement across chunks
            end = std::max(start, random_boundary(rng, model, start, start + 3000));
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(0, 2000)(rng));
        } else if (kind < 95) { // paste
            text = random_text(rng, std::uniform_int_distribution<std::size_t>(1000, 9000)(rng));
        } else { // large deletion
            end = random_boundary(rng, model);
            if (end < start)
                std::swap(start, end);
        }
        rope.replace({ bytes(start), bytes(end) }, text);
        model.replace(start, end - start, text);
        if (model.size() > 40000) { // keep the text at a size where the model stays quick
            // Byte 20000 may lie inside a character. The rope then drops that whole character, and
            // floor cuts the model at the same place, which leaves the second remove an empty
            // range.
            rope.remove({ bytes(20000), rope.len() });
            model.resize(Model { model }.floor(20000));
            rope.remove({ bytes(model.size()), rope.len() });
        }

        ASSERT_EQ(rope.len().value, model.size()) << "step " << step;
        Model m { model };
        for (int probe = 0; probe < 3; ++probe) {
            // Offsets up to two past the end are drawn too; the rope must treat them as the end,
            // as the model's floor does.
            std::size_t at = std::uniform_int_distribution<std::size_t>(0, model.size() + 2)(rng);
            Model::Counts expected = m.before(at);
            ASSERT_EQ(rope.offset_to_point(bytes(at)), expected.point) << "step " << step << " offset " << at;
            ASSERT_EQ(rope.offset_to_utf16(bytes(at)).value, expected.utf16);
            ASSERT_EQ(rope.offset_to_chars(bytes(at)).value, expected.chars);
            // The counts stop before the character that holds `at`, so converting them back gives
            // its start and not `at` itself.
            std::size_t b = m.floor(at);
            ASSERT_EQ(rope.utf16_to_offset(utf16(expected.utf16)).value, b);
            ASSERT_EQ(rope.chars_to_offset(chars(expected.chars)).value, b);
            ASSERT_EQ(rope.point_to_offset(expected.point).value, b);
            // The highest row drawn is one past the last, whose start must be the end of the text.
            std::size_t row = std::uniform_int_distribution<std::size_t>(0, rope.line_feeds().value + 1)(rng);
            ASSERT_EQ(rope.row_start(rows(row)).value, m.row_start(row));
        }
        if (step % 25 == 0) {
            expect_same(rope, model);
            snapshots.push_back({ rope, model });
        }
    }
    expect_same(rope, model);
    // Copies may share text with the edited rope, so an edit that changed shared text in place
    // would show up here.
    for (const Snapshot& s : snapshots)
        ASSERT_EQ(s.rope.to_string(), s.text);
}

TEST(Rope, SlicesAndChunkRangesMatchSubstrings)
{
    std::mt19937 rng(7);
    std::string model = random_text(rng, 50000);
    Rope rope(model);
    for (int i = 0; i < 200; ++i) {
        std::size_t a = random_boundary(rng, model);
        std::size_t b = random_boundary(rng, model);
        if (b < a)
            std::swap(a, b);
        Rope part = rope.slice({ bytes(a), bytes(b) });
        std::string expected = model.substr(a, b - a);
        ASSERT_EQ(part.to_string(), expected);
        auto fault = part.check_invariants();
        ASSERT_FALSE(fault) << *fault;
        ASSERT_EQ(part.line_feeds().value, static_cast<std::uint64_t>(std::count(expected.begin(), expected.end(), '\n')));

        std::string joined;
        ByteCount expected_start = bytes(a);
        // The range is a temporary that is gone once the loop begins, so the iterator must not
        // depend on it. The chunks have to adjoin, be non-empty and together give exactly the
        // requested text.
        for (auto it = rope.chunks({ bytes(a), bytes(b) }).begin(); !(it == std::default_sentinel); ++it) {
            ASSERT_EQ(it.start(), expected_start);
            ASSERT_FALSE((*it).empty());
            ASSERT_LE((*it).size(), Rope::max_chunk_bytes);
            joined += *it;
            expected_start += bytes((*it).size());
        }
        ASSERT_EQ(joined, expected);
    }
    // Past the end and reversed ranges give nothing rather than reading outside the text.
    EXPECT_EQ(rope.slice({ bytes(model.size() + 5), bytes(model.size() + 9) }).len(), bytes(0));
    EXPECT_EQ(rope.to_string({ bytes(10), bytes(5) }), "");
}

TEST(Rope, ChunkAtHoldsTheOffsetOnTheRequestedSide)
{
    std::string model(5000, 'x');
    Rope rope(model);
    std::vector<ByteCount> borders;
    for (auto it = rope.chunks().begin(); !(it == std::default_sentinel); ++it)
        borders.push_back(it.start());
    // The test needs a border with a chunk on both sides, so the text must take up several chunks.
    ASSERT_GT(borders.size(), 2u);
    ByteCount border = borders[1];
    Chunk before = rope.chunk_at(border, ChunkSide::Before);
    Chunk after = rope.chunk_at(border, ChunkSide::After);
    EXPECT_EQ(before.start + bytes(before.text.size()), border);
    EXPECT_EQ(after.start, border);
    // Nothing lies before offset 0 or after the end, so the first and the last chunk answer there
    // whichever side is asked for.
    EXPECT_EQ(rope.chunk_at(bytes(0), ChunkSide::Before).start, bytes(0));
    Chunk last = rope.chunk_at(rope.len(), ChunkSide::After);
    EXPECT_EQ(last.start + bytes(last.text.size()), rope.len());
}

TEST(Rope, SnapshotsShareUntouchedTextAndStayUnchanged)
{
    std::string model(200000, 'a');
    Rope original(model);
    Rope edited = original;
    edited.insert(bytes(100000), "\xE2\x82\xAC");
    edited.remove({ bytes(0), bytes(1) });
    EXPECT_EQ(original.to_string(), model);
    // 200000 bytes, plus 3 for the euro sign, less the 1 removed.
    EXPECT_EQ(edited.len(), bytes(200002));
    EXPECT_FALSE(original == edited);
    // Built separately from the same string, so equality has to come from the text and not from
    // shared storage.
    Rope same(model);
    EXPECT_TRUE(original == same);
    EXPECT_TRUE(original == Rope(original));
}

TEST(Rope, CharacterBoundariesAndMalformedInput)
{
    // The euro sign fills bytes 1 to 3: offset 3 goes down to 1, offset 2 goes up to 4, and
    // char_before answers only at a boundary with a character before it.
    Rope rope("a\xE2\x82\xAC"
              "b");
    EXPECT_TRUE(rope.is_char_boundary(bytes(1)));
    EXPECT_FALSE(rope.is_char_boundary(bytes(2)));
    EXPECT_EQ(rope.floor_char_boundary(bytes(3)), bytes(1));
    EXPECT_EQ(rope.ceil_char_boundary(bytes(2)), bytes(4));
    EXPECT_EQ(rope.char_at(bytes(1)), U'\u20AC');
    EXPECT_EQ(rope.char_at(bytes(2)), std::nullopt);
    EXPECT_EQ(rope.char_before(bytes(4)), U'\u20AC');
    EXPECT_EQ(rope.char_before(bytes(3)), std::nullopt);
    EXPECT_EQ(rope.char_before(bytes(0)), std::nullopt);

    // An edit that starts or ends inside a character takes the whole character.
    Rope cut = rope;
    cut.replace({ bytes(2), bytes(3) }, "x");
    EXPECT_EQ(cut.to_string(), "axb");

    // Malformed bytes are kept as U+FFFD so that every count stays consistent.
    Rope bad("a\xFF"
             "b\xE2\x82");
    // The cut-off pair E2 82 becomes one U+FFFD, not one for each byte.
    EXPECT_EQ(bad.to_string(), "a\xEF\xBF\xBD"
                               "b\xEF\xBF\xBD");
    // Inserted text is repaired in the same way as the text a rope is built from.
    bad.insert(bytes(0), "\x80");
    EXPECT_EQ(bad.to_string().substr(0, 3), "\xEF\xBF\xBD");
    EXPECT_FALSE(bad.check_invariants());
}

// Reading a reversed range gives an empty text, but editing one ends the program. The statement
// runs in a child process, whose error output must contain the message.
TEST(RopeDeathTest, ReversedEditRangeStopsTheProgram)
{
    Rope rope("hello");
    EXPECT_DEATH(rope.replace({ bytes(4), bytes(2) }, "x"), "starts after its end");
}
