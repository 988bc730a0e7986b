/*
 * Runs filters over one fixed list of decorations and checks both what is taken back and what
 * remains. A filter names a host and a document, and may narrow further by editor and type; an
 * unset editor or type matches all of them.
 */
#include <gtest/gtest.h>

#include "app/hosts/editor_decorations.hpp"

namespace {

using app::hosts::DecorationFilter;
using app::hosts::DecorationRecord;

// Host, document, editor, key and type of each record; the decoration data does not matter here.
std::vector<DecorationRecord> placed()
{
    // Each record after the first differs from it in one matching field, so a filter that ignores
    // that field takes back a key it should not.
    return {
        { "file:///a.txt", {}, 1, 10, 100, "t1" },
        { "file:///a.txt", {}, 2, 10, 101, "t1" }, // another host, same document and editor
        { "file:///a.txt", {}, 1, 11, 102, "t1" }, // the same host's, in a second editor
        { "file:///A.txt", {}, 1, 10, 103, "t1" }, // a name differing only in case
        { "file:///b.txt", {}, 1, 10, 104, "t1" },
        { "file:///a.txt", {}, 1, 10, 105, "t2" }, // the same host's other type
    };
}

// Keys come out in list order, so comparing them checks the order of the remaining records too.
std::vector<std::uint64_t> keys(const std::vector<DecorationRecord>& records)
{
    std::vector<std::uint64_t> out;
    for (const auto& r : records)
        out.push_back(r.key);
    return out;
}

TEST(EditorDecorations, AFilterTakesBackOneHostsDecorationsOfADocumentPerEditorOrAll)
{
    struct Case {
        const char* what;
        DecorationFilter filter;
        std::vector<std::uint64_t> cleared;
        std::vector<std::uint64_t> kept;
    } cases[] = {
        { "every editor", { 1, "file:///a.txt", std::nullopt, std::nullopt }, { 100, 102, 105 }, { 101, 103, 104 } },
        { "one editor", { 1, "file:///a.txt", 10, std::nullopt }, { 100, 105 }, { 101, 102, 103, 104 } },
        { "an editor without any", { 1, "file:///a.txt", 12, std::nullopt }, {}, { 100, 101, 102, 103, 104, 105 } },
        { "another host", { 2, "file:///a.txt", std::nullopt, std::nullopt }, { 101 }, { 100, 102, 103, 104, 105 } },
        { "the other case", { 1, "file:///A.txt", std::nullopt, std::nullopt }, { 103 }, { 100, 101, 102, 104, 105 } },
        { "one type in one editor", { 1, "file:///a.txt", 10, "t1" }, { 100 }, { 101, 102, 103, 104, 105 } },
        { "one type in every editor", { 1, "file:///a.txt", std::nullopt, "t1" }, { 100, 102 }, { 101, 103, 104, 105 } },
    };
    for (const Case& c : cases) {
        // The list is edited in place, so every case needs a fresh copy.
        std::vector<DecorationRecord> records = placed();
        std::vector<std::uint64_t> cleared;
        app::hosts::retain_decorations(records, c.filter, [&](const DecorationRecord& r) { cleared.push_back(r.key); });
        EXPECT_EQ(cleared, c.cleared) << c.what;
        EXPECT_EQ(keys(records), c.kept) << c.what << ": the kept ones keep their order";
    }
}

TEST(EditorDecorations, AnEmptyListStaysEmptyAndNothingIsCleared)
{
    std::vector<DecorationRecord> records;
    int cleared = 0;
    // This filter would match key 100 of the list above, so nothing is cleared only because the
    // list is empty.
    app::hosts::retain_decorations(records, { 1, "file:///a.txt", std::nullopt, std::nullopt }, [&](const DecorationRecord&) { ++cleared; });
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(cleared, 0);
}

} // namespace
