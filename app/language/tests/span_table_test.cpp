/*
 * Checks the table that ties byte ranges of a source text to equal ranges in documents generated
 * from it. Validation comes first: it rejects bad documents or spans and returns sorted, merged
 * spans, which the two mapping functions then use. Mapping to generated text also needs the very
 * source object that was validated.
 */
#include <gtest/gtest.h>

#include "app/language/span_table.hpp"

namespace {

using app::language::ByteRange;
using app::language::GeneratedDocument;
using app::language::Span;

// Two calls with equal text give two separate objects, which the mapping test below depends on.
auto shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

GeneratedDocument doc(std::string id, std::string text, std::vector<Span> spans, std::string language = "ts")
{
    return { std::move(id), std::move(language), std::move(text), std::move(spans) };
}

TEST(SpanTable, ValidationFailures)
{
    // Seven bytes: five ASCII letters and a two-byte "é" at 5 to 7.
    auto source = shared("abcdeé");
    // A span is a source range followed by a generated one, and both must hold the same text. In
    // the third case source 0..3 is "abc" but generated 10..13 is "abd". The sixth also overlaps,
    // yet it is reported as invalid because "bc" does not match "cd"; the last has matching text,
    // so its overlap at 12 is what fails.
    struct Case {
        std::vector<GeneratedDocument> documents;
        std::string expected;
    } cases[] = {
        { { doc("a", "x", {}), doc("a", "y", {}) }, "Expected unique document IDs and nonempty languages" },
        { { doc("a", "x", {}, "") }, "Expected unique document IDs and nonempty languages" },
        { { doc("a", "0123456789abd", { { { 0, 3 }, { 10, 13 } } }) },
          "Invalid projection span Span { source: 0..3, generated: 10..13 }" },
        { { doc("a", "abc", { { { 2, 2 }, { 2, 2 } } }) }, "Invalid projection span Span { source: 2..2, generated: 2..2 }" },
        // Half of the two-byte "é" is not a character boundary.
        { { doc("a", "\xc3", { { { 5, 6 }, { 0, 1 } } }) }, "Invalid projection span Span { source: 5..6, generated: 0..1 }" },
        { { doc("a", "0123456789abcde", { { { 0, 3 }, { 10, 13 } }, { { 1, 3 }, { 12, 14 } } }) },
          "Invalid projection span Span { source: 1..3, generated: 12..14 }" },
        { { doc("a", "0123456789abcd", { { { 0, 3 }, { 10, 13 } }, { { 2, 4 }, { 12, 14 } } }) },
          "Overlapping generated spans" },
    };
    for (auto& c : cases) {
        auto r = app::language::check_generated_spans(source, c.documents);
        ASSERT_FALSE(r) << c.expected;
        EXPECT_EQ(r.error().message(), c.expected);
    }
}

TEST(SpanTable, AdjacentSpansMergeAndRangesMapBothWays)
{
    auto source = shared("abcde");
    auto r = app::language::check_generated_spans(
        source,
        { doc("merged", "0123456789abcde", { { { 3, 5 }, { 13, 15 } }, { { 0, 3 }, { 10, 13 } } }),
          doc("apart", "0123456789abc_e", { { { 0, 3 }, { 10, 13 } }, { { 4, 5 }, { 14, 15 } } }) });
    ASSERT_TRUE(r) << r.error().message();
    const auto& merged = r->documents[0];
    const auto& apart = r->documents[1];
    // The spans were given in reverse order. Once sorted, 0..3 and 3..5 touch, as do 10..13 and
    // 13..15, so they become one.
    EXPECT_EQ(merged.spans, (std::vector<Span> { { { 0, 5 }, { 10, 15 } } }));
    // The "_" at generated offset 13 and the unmapped "d" at source offset 3 keep these two from
    // merging.
    EXPECT_EQ(apart.spans.size(), 2u);

    // The merged span shifts offsets by 10, so 1..4 becomes 11..14.
    EXPECT_EQ(app::language::map_to_generated(*r, merged, source, { 1, 4 }), (std::vector<ByteRange> { { 11, 14 } }));
    // A range straddling two spans maps to nothing; another text, even an equal one, too.
    EXPECT_TRUE(app::language::map_to_generated(*r, apart, source, { 2, 5 }).empty());
    EXPECT_TRUE(app::language::map_to_generated(*r, merged, shared("abcde"), { 1, 4 }).empty());
    EXPECT_TRUE(app::language::map_to_generated(*r, merged, source, { 4, 9 }).empty());

    EXPECT_EQ(app::language::map_to_source(merged, { 11, 14 }), (std::vector<ByteRange> { { 1, 4 } }));
    EXPECT_EQ(app::language::map_to_source(apart, { 14, 15 }), (std::vector<ByteRange> { { 4, 5 } }));
    EXPECT_TRUE(app::language::map_to_source(apart, { 12, 15 }).empty());
    // These bytes belong to the generated document alone, so they have no source.
    EXPECT_TRUE(app::language::map_to_source(apart, { 0, 2 }).empty());
}

} // namespace
