#include "text/text_document.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using text::Bias;
using text::ByteCount;
using text::ByteRange;
using text::EditKind;
using text::TextChange;
using text::TextDocument;

ByteRange r(std::uint64_t a, std::uint64_t b) { return { ByteCount(a), ByteCount(b) }; }

TEST(TextDocument, TheLogAnswersTheChangesSinceAVersion)
{
    TextDocument doc("hello world");
    EXPECT_EQ(doc.version(), 0u);
    doc.replace(r(5, 5), ",");
    doc.replace(r(0, 5), "Howdy");
    doc.replace(r(11, 99), "!"); // its end clipped to the text
    EXPECT_EQ(doc.rope().to_string(), "Howdy, worl!");
    EXPECT_EQ(doc.version(), 3u);

    auto all = doc.changes_since(0);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0], (TextChange { .version = 1, .old_range = r(5, 5), .new_len = ByteCount(1) }));
    EXPECT_EQ((*all)[2], (TextChange { .version = 3, .old_range = r(11, 12), .new_len = ByteCount(1) }));
    auto last = doc.changes_since(2);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ(last->front().version, 3u);
    EXPECT_TRUE(doc.changes_since(3)->empty());
    EXPECT_FALSE(doc.changes_since(4)); // a version the document never had

    // A reader further behind than the log reaches rereads the whole text.
    for (std::size_t i = 0; i < TextDocument::max_logged_changes; ++i)
        doc.replace(r(0, 0), "x");
    EXPECT_FALSE(doc.changes_since(2));
    EXPECT_EQ(doc.changes_since(3)->size(), TextDocument::max_logged_changes);
}

TEST(TextDocument, TypingMergesIntoOneUndoGroupAndALineBreakStartsAnother)
{
    TextDocument doc;
    doc.edit(r(0, 0), "a", EditKind::Insert);
    doc.edit(r(1, 1), "b", EditKind::Insert);
    doc.edit(r(2, 2), "c", EditKind::Insert);
    doc.edit(r(3, 3), "\n", EditKind::Insert);
    doc.edit(r(4, 4), "d", EditKind::Insert);
    doc.edit(r(5, 5), "", EditKind::Insert); // changes nothing: not recorded
    doc.edit(r(4, 5), "", EditKind::DeleteBackward);
    EXPECT_EQ(doc.rope().to_string(), "abc\n");
    ASSERT_EQ(doc.history().undo_stack().size(), 4u); // abc, newline, d, the deletion
    EXPECT_EQ(doc.history().undo_stack()[0].edits[0].new_text, "abc");

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.rope().to_string(), "abc\nd");
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.rope().to_string(), "");
    EXPECT_FALSE(doc.undo());
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.rope().to_string(), "abc");
    // Replays are edits like any other for the readers of the log, and not history.
    EXPECT_EQ(doc.history().undo_stack().size(), 1u);
    EXPECT_EQ(doc.changes_since(doc.version() - 1)->front().old_range, r(0, 0));

    // An edit after an undo drops what could have been redone.
    doc.edit(r(3, 3), "!", EditKind::Isolated);
    EXPECT_TRUE(doc.history().redo_stack().empty());
    EXPECT_FALSE(doc.redo());
}

// A view in miniature: its own caret over a shared document, brought up to date from the
// log when it looks again.
struct View {
    std::shared_ptr<TextDocument> doc;
    ByteCount caret {};
    std::uint64_t seen { 0 };

    void catch_up()
    {
        auto changes = doc->changes_since(seen);
        ASSERT_TRUE(changes);
        caret = text::follow_changes(caret, *changes, Bias::Right);
        seen = doc->version();
    }
    void type(std::string_view s)
    {
        catch_up();
        doc->edit({ caret, caret }, s, EditKind::Insert);
        caret += ByteCount(s.size());
        seen = doc->version();
    }
};

TEST(TextDocument, TwoViewsOfOneDocumentFollowEachOthersEdits)
{
    auto doc = std::make_shared<TextDocument>("one\ntwo\n");
    View top { doc, ByteCount(3) };
    View bottom { doc, ByteCount(7) };
    top.type("!");
    bottom.type("?");
    top.type("!");
    EXPECT_EQ(doc->rope().to_string(), "one!!\ntwo?\n");
    bottom.catch_up();
    EXPECT_EQ(bottom.caret, ByteCount(10)); // still after its "?"
    EXPECT_EQ(top.caret, ByteCount(5));

    // Removing the text around a caret leaves it where the text was.
    doc->edit(r(0, 6), "", EditKind::Isolated);
    top.catch_up();
    bottom.catch_up();
    EXPECT_EQ(top.caret, ByteCount(0));
    EXPECT_EQ(bottom.caret, ByteCount(4));

    // One undo serves both views: the history belongs to the document.
    ASSERT_TRUE(doc->undo());
    bottom.catch_up();
    EXPECT_EQ(doc->rope().to_string(), "one!!\ntwo?\n");
    EXPECT_EQ(bottom.caret, ByteCount(10));
}

TEST(TextDocument, FollowingChangesTable)
{
    struct Case {
        std::uint64_t offset;
        ByteRange old_range;
        std::uint64_t new_len;
        Bias bias;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { 2, r(5, 5), 3, Bias::Left, 2 },   // before the change
        { 5, r(5, 5), 3, Bias::Left, 5 },   // at an insertion, staying before it
        { 5, r(5, 5), 3, Bias::Right, 8 },  // at an insertion, moving after it
        { 6, r(4, 8), 1, Bias::Right, 4 },  // inside a replaced range
        { 8, r(4, 8), 1, Bias::Left, 5 },   // at the end of a replaced range
        { 10, r(4, 8), 0, Bias::Left, 6 },  // after a removal
    };
    for (const auto& c : cases) {
        std::vector<TextChange> changes { { .version = 1, .old_range = c.old_range, .new_len = ByteCount(c.new_len) } };
        EXPECT_EQ(text::follow_changes(ByteCount(c.offset), changes, c.bias), ByteCount(c.expected)) << c.offset;
    }
}

} // namespace

namespace {

// The original text with the merged change's span replaced by what stands there now.
std::string replayed(const std::string& original, const std::string& now, const TextChange& merged)
{
    return original.substr(0, merged.old_range.start.value) + now.substr(merged.old_range.start.value, merged.new_len.value)
        + original.substr(merged.old_range.end.value);
}

} // namespace

TEST(TextDocument, MergedChangesTurnTheOldTextIntoTheNewOne)
{
    struct Edit {
        std::uint64_t start, end;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        std::uint64_t start, old_end, new_len;
    } cases[] = {
        { "one insertion", { { 3, 3, "x" } }, 3, 3, 1 },
        { "typing forward", { { 3, 3, "a" }, { 4, 4, "b" }, { 5, 5, "c" } }, 3, 3, 3 },
        { "backspacing", { { 5, 6, "" }, { 4, 5, "" } }, 4, 6, 0 },
        { "far apart, later first", { { 8, 9, "XY" }, { 1, 1, "z" } }, 1, 9, 10 },
        { "a second edit inside the first's text", { { 2, 4, "abcd" }, { 3, 5, "" } }, 2, 4, 2 },
        { "a second edit past the first's text", { { 2, 2, "ab" }, { 6, 8, "Q" } }, 2, 6, 5 },
        { "a deletion over both sides", { { 4, 4, "xyz" }, { 2, 9, "" } }, 2, 6, 0 },
    };
    for (const auto& c : cases) {
        const std::string original = "0123456789";
        TextDocument document(original);
        for (const auto& edit : c.edits)
            document.replace(r(edit.start, edit.end), edit.text);
        auto merged = text::merge_changes(*document.changes_since(0));
        ASSERT_TRUE(merged) << c.name;
        EXPECT_EQ(merged->old_range, r(c.start, c.old_end)) << c.name;
        EXPECT_EQ(merged->new_len, ByteCount(c.new_len)) << c.name;
        EXPECT_EQ(merged->version, document.version()) << c.name;
        EXPECT_EQ(replayed(original, document.rope().to_string(), *merged), document.rope().to_string()) << c.name;
    }
    EXPECT_FALSE(text::merge_changes({}));
    TextDocument long_log("x");
    for (std::size_t i = 0; i <= TextDocument::max_logged_changes; ++i)
        long_log.replace(r(0, 0), "y");
    EXPECT_FALSE(long_log.merged_changes_since(0)) << "past the log";
    EXPECT_FALSE(long_log.merged_changes_since(long_log.version())) << "nothing since";
    EXPECT_TRUE(long_log.merged_changes_since(long_log.version() - 1));

    // Random bursts: the merged change always rebuilds the new text from the old one.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint64_t bound) { return (seed = seed * 1103515245 + 12345) / 65536 % bound; };
    for (int burst = 0; burst < 200; ++burst) {
        std::string original = "the quick brown fox jumps over the lazy dog";
        TextDocument document(original);
        std::uint64_t since = document.version();
        for (int i = 0, n = int(next(6)) + 1; i < n; ++i) {
            std::uint64_t len = document.rope().len().value;
            std::uint64_t a = next(len + 1), b = std::min(len, a + next(4));
            document.replace(r(a, b), std::string(next(3), char('A' + i)));
        }
        auto merged = text::merge_changes(*document.changes_since(since));
        ASSERT_TRUE(merged);
        EXPECT_EQ(document.merged_changes_since(since), merged);
        ASSERT_EQ(replayed(original, document.rope().to_string(), *merged), document.rope().to_string()) << "burst " << burst;
    }
}

namespace {

TEST(TextDocument, UndoAndRedoGiveBackTheContentIdentityTheTextHadThere)
{
    TextDocument doc("saved");
    const auto saved = doc.history().content();
    doc.edit(r(5, 5), "!", EditKind::Insert);
    doc.edit(r(6, 6), "?", EditKind::Insert); // merges with the "!"
    const auto typed = doc.history().content();
    EXPECT_NE(typed, saved);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(doc.rope().to_string(), "saved");
    EXPECT_EQ(doc.history().content(), saved);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(doc.history().content(), typed);

    // A new edit after an undo is a text the history never had, even when it reads the same
    // as one before: only undo and redo bring an identity back.
    ASSERT_TRUE(doc.undo());
    doc.edit(r(5, 5), "!?", EditKind::Isolated);
    EXPECT_NE(doc.history().content(), typed);
    EXPECT_NE(doc.history().content(), saved);
    doc.replace(r(0, 0), "x"); // a change outside the history is new as well
    EXPECT_NE(doc.history().content(), saved);

    // A transaction that changed nothing in the end leaves the identity as it was.
    TextDocument other("ab");
    const auto before = other.history().content();
    other.history().begin_isolated_transaction();
    other.edit(r(0, 1), "x", EditKind::Isolated);
    other.edit(r(0, 1), "a", EditKind::Isolated);
    other.history().end_transaction();
    EXPECT_EQ(other.rope().to_string(), "ab");
    EXPECT_EQ(other.history().content(), before);
}

} // namespace
