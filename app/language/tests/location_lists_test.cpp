/*
 * Checks how lists of locations become rows to show: sorting and deduplicating them, labelling
 * them, and cutting a preview out of the line a reference is on. The last test runs the whole
 * path, where files with their ranges go in and sorted groups of rows come out, with text taken
 * from an open editor or else through a reader callback. When a range cannot be placed in the
 * text, the row falls back to a "Column N" preview.
 */
#include "app/language/location_lists.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::language;

ProtocolRange on_line(std::uint32_t line, std::uint32_t a, std::uint32_t b) { return { { line, a }, { line, b } }; }

TEST(LocationLists, LocationsAreSortedByDocumentAndStartAndRepeatsOfAStartGo)
{
    std::vector<ProtocolLocation> found { { "file:///b.ts", on_line(3, 1, 2) }, { "file:///a.ts", on_line(9, 0, 4) },
        { "file:///b.ts", on_line(3, 1, 7) }, { "file:///a.ts", on_line(2, 5, 6) }, { "file:///b.ts", on_line(0, 0, 1) } };
    EXPECT_EQ(sorted_unique_locations(found), (std::vector<ProtocolLocation> { { "file:///a.ts", on_line(2, 5, 6) },
                                                  { "file:///a.ts", on_line(9, 0, 4) }, { "file:///b.ts", on_line(0, 0, 1) },
                                                  { "file:///b.ts", on_line(3, 1, 2) } }))
        << "two servers' answers for one place show once, the first kept";
    // Positions count from zero but labels from one, so { 0, 0 } reads 1:1. A backslash also
    // separates directories, and a name with no separator is kept whole.
    EXPECT_EQ(location_row_label("/w/src/a.ts", { 0, 0 }), "a.ts:1:1");
    EXPECT_EQ(location_row_label("C:\\w\\b.ts", { 4, 9 }), "b.ts:5:10");
    EXPECT_EQ(location_row_label("untitled:x", { 1, 1 }), "untitled:x:2:2");
    EXPECT_FALSE(read_location_list(Json { { "uri", "file:///a.ts" } })) << "a single object is not a list";
    // One entry that lacks its range is enough to refuse the array.
    EXPECT_FALSE(read_location_list(Json::array({ { { "uri", "file:///a.ts" } } })));
}

TEST(LocationLists, AReferenceRowShowsItsLineCutAroundTheReferenceWithItMarked)
{
    std::string long_line = std::string(100, 'a') + "target" + std::string(1000, 'b');
    std::string text_source = "  let total = count + 1;   \n" + long_line + "\nspan(\n  x);\né😀x = 1;\n";
    text::Rope text(text_source);
    struct Case {
        const char* name;
        ProtocolRange range;
        std::string preview;
        // Byte offsets into preview, not into the source line.
        std::uint64_t start, end;
    };
    // In the first row "count" starts at 14, and trimming two leading spaces puts the mark at 12.
    // In the surrogate row x is at UTF-16 column 3, one unit for é and two for the emoji, but at
    // byte 6, as they take two and four bytes.
    std::vector<Case> cases {
        { "white space around the line goes", on_line(0, 14, 19), "let total = count + 1;", 12, 17 },
        { "at most 64 bytes before and a cut after", on_line(1, 100, 106), std::string(64, 'a') + "target" + std::string(250, 'b') + "…", 64, 70 },
        { "a range over several lines marks to the end of its start line", { { 2, 0 }, { 3, 3 } }, "span(", 0, 5 },
        { "UTF-16 columns after a surrogate pair", on_line(4, 3, 4), "é😀x = 1;", 6, 7 },
        { "a column inside a surrogate pair", on_line(4, 2, 4), "Column 3", 0, 0 },
        { "a line past the end", on_line(40, 0, 1), "Column 1", 0, 0 },
        { "an end before the start", on_line(0, 5, 2), "Column 6", 0, 0 },
    };
    for (const auto& c : cases) {
        auto row = reference_row(&text, c.range);
        EXPECT_EQ(row.preview, c.preview) << c.name;
        EXPECT_EQ(std::pair(row.match_start, row.match_end), std::pair(c.start, c.end)) << c.name;
        // Holds for the fallback rows too: the row keeps the position it was asked for, even one
        // past the end.
        EXPECT_EQ(std::pair(row.line, row.column), std::pair(c.range.start.line, c.range.start.character)) << c.name;
    }
    EXPECT_EQ(reference_row(nullptr, on_line(0, 4, 5)).preview, "Column 5");
}

TEST(LocationLists, GroupsComeInDisplayOrderFromEditorTextsOrTheDiskAndUnreadableFilesShowColumns)
{
    base::testing::TempDir dir;
    auto file = [&](const char* name, std::string_view bytes) {
        auto path = dir.path() / name;
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before anything reads them. Binary mode keeps them exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return app::panels::PanelLocation::local(path);
    };
    auto b = file("b.ts", "call();\ncall();\n");
    auto a = file("a.ts", "saved();\n");
    auto binary = file("c.bin", "\xff\xfe call\n");
    // Files and ranges are deliberately out of order, and a.ts has an editor text that differs
    // from its content on disk.
    std::vector<ReferenceFile> files {
        { b, { on_line(1, 0, 4), on_line(0, 0, 4), on_line(1, 0, 4) }, std::nullopt },
        { a, { on_line(0, 0, 7) }, text::Rope("unsaved();\n") },
        { binary, { on_line(0, 3, 7) }, std::nullopt },
    };
    int reads = 0;
    auto groups = build_reference_groups(files, [&](const app::panels::PanelLocation& location) -> base::Result<std::string> {
        ++reads;
        std::ifstream in(*location.local_path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    });
    // Has to stop the test on a wrong size, because the groups are indexed below.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].location, a);
    ASSERT_EQ(groups[0].matches.size(), 1u);
    EXPECT_EQ(groups[0].matches[0].preview, "unsaved();") << "an open editor's unsaved text is what shows";
    EXPECT_EQ(groups[1].location, b);
    ASSERT_EQ(groups[1].matches.size(), 2u) << "the repeated range shows once";
    EXPECT_EQ(groups[1].matches[0].line, 0u);
    EXPECT_EQ(groups[1].matches[1].line, 1u);
    EXPECT_EQ(groups[2].matches[0].preview, "Column 4") << "a file that is not UTF-8";
    // One read each for b.ts and c.bin; the three ranges in b.ts share a single read.
    EXPECT_EQ(reads, 2) << "the editor's file is not read";
}

} // namespace
