// The completion list's pure parts: which label characters a query marks, what a label row
// keeps of a matcher's ranges, the word a request starts from, the row measured for the width.
#include <gtest/gtest.h>

#include "ui-base/input/completions.hpp"
#include "ui-base/input/hover.hpp"

namespace {

namespace cm = ui_base::input::completions;
using ::text::ByteCount;
using ::text::ByteRange;

std::vector<std::pair<std::uint64_t, std::uint64_t>> plain(const std::vector<ByteRange>& ranges)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& r : ranges)
        out.emplace_back(r.start.value, r.end.value);
    return out;
}

TEST(CompletionMatch, QueryCharactersMatchTheLabelInOrderIgnoringCase)
{
    struct Case {
        const char* query;
        const char* label;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    };
    const Case cases[] = {
        { "fb", "FooBar", { { 0, 1 }, { 3, 4 } } },
        { "oo", "foo", { { 1, 3 } } },
        { "x", "foo", {} },
        { "", "foo", {} },
        { "é", "CAFÉ", { { 3, 5 } } }, // the two-byte É through its lower-case form
        { "ab", "a", {} }, // no partial matches
        { "ss", "aßs", {} }, // ß does not stand for two characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain(cm::match_positions(c.query, c.label)), c.ranges) << c.query << " in " << c.label;
}

TEST(CompletionMatch, ALabelRowKeepsValidRangesSortedAndMerged)
{
    struct Case {
        std::vector<ByteRange> in;
        const char* label;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    };
    auto r = [](std::uint64_t a, std::uint64_t b) { return ByteRange { ByteCount(a), ByteCount(b) }; };
    const Case cases[] = {
        { { r(2, 4), r(0, 2) }, "abcdef", { { 0, 4 } } }, // touching ranges merge
        { { r(1, 3), r(2, 5) }, "abcdef", { { 1, 5 } } }, // overlapping ones too
        { { r(3, 3), r(4, 2), r(0, 9) }, "abcdef", {} }, // empty, reversed, past the end
        { { r(0, 2), r(2, 3) }, "éa", { { 0, 3 } } }, // on character boundaries
        { { r(0, 1) }, "éa", {} }, // ends inside the two-byte é
    };
    for (const auto& c : cases)
        EXPECT_EQ(plain(cm::clean_highlights(c.in, c.label)), c.out) << c.label;
}

TEST(CompletionWord, TheWordBeforeTheCaretAndTheWidestRow)
{
    ::text::Rope text("let föo_1 = x.ba");
    EXPECT_EQ(cm::word_start_before(text, ByteCount(10)), ByteCount(4)); // after "föo_1"
    EXPECT_EQ(cm::word_start_before(text, ByteCount(17)), ByteCount(15)); // "ba" after the dot
    EXPECT_EQ(cm::word_start_before(text, ByteCount(15)), ByteCount(15)); // right after the dot
    EXPECT_EQ(cm::word_start_before(text, ByteCount(14)), ByteCount(13)); // "x" before it
    EXPECT_EQ(cm::word_start_before(text, ByteCount(0)), ByteCount(0));

    std::vector<cm::CompletionItem> items { { .label = "abc", .detail = "de" }, { .label = "abcd" }, { .label = "a", .detail = "bcd" } };
    // Label plus detail: 5, 4, 4 bytes; the first is the widest.
    EXPECT_EQ(cm::widest_item(items), 0u);
    items[1].detail = "x";
    // Now 5, 5, 4: among equals the later one.
    EXPECT_EQ(cm::widest_item(items), 1u);
}

TEST(HoverText, PiecesJoinWithABlankLineAndTheWaitIsOnlyForAFirstHover)
{
    ui_base::input::hover::Hover h { { { "fn f()", "rust" }, { "Docs." } } };
    EXPECT_EQ(ui_base::input::hover::hover_text(h), "fn f()\n\nDocs.");
    EXPECT_EQ(ui_base::input::hover::request_delay(false), std::chrono::milliseconds(160));
    EXPECT_EQ(ui_base::input::hover::request_delay(true), std::chrono::milliseconds(0));
}

TEST(InlineSuggestionFilter, AnItemAppliesFromItsRangeAndKeepsOnlyTheTextItStillAdds)
{
    using ui_base::input::completions::InlineCompletionItem;
    using ui_base::input::completions::usable_inline_suggestions;
    ::text::Rope text("let value = val");
    ByteCount caret(15);
    auto range = [](std::uint64_t a, std::uint64_t b) { return ::text::ByteRange { ByteCount(a), ByteCount(b) }; };
    struct Case {
        InlineCompletionItem item;
        std::optional<std::string> remaining; // none: dropped
    };
    std::vector<Case> cases = {
        { { .insert_text = "value" }, "value" },                                      // no range: at the caret
        { { .insert_text = "value", .range = range(12, 15) }, "ue" },                 // after the typed "val"
        { { .insert_text = "val", .range = range(12, 15) }, std::nullopt },           // nothing left to add
        { { .insert_text = "value", .range = range(0, 3) }, std::nullopt },           // ends before the caret
        { { .insert_text = "value", .range = range(16, 16) }, std::nullopt },         // starts after it
        { { .insert_text = "other", .range = range(12, 15) }, std::nullopt },         // does not continue "val"
        { { .insert_text = "other", .filter_text = "valid", .range = range(12, 15) }, "other" }, // the filter matches
        { { .insert_text = "val${1:ue}($0)", .range = range(12, 15), .snippet = true }, "ue()" }, // a snippet's plain text
    };
    for (const auto& c : cases) {
        auto out = usable_inline_suggestions(text, caret, { c.item });
        if (!c.remaining) {
            EXPECT_TRUE(out.empty()) << c.item.insert_text;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.item.insert_text;
            EXPECT_EQ(out[0].remaining, *c.remaining);
        }
    }
}

} // namespace
