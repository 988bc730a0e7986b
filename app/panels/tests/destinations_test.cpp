/*
 * Checks the text form of a destination list from four sides: parsing into entries, quoting one
 * path, splitting off the piece being typed, and rewriting the text when the multiple switch
 * changes. Most tests run a table of inputs and name the input on failure. The splitter is also
 * checked against the parser, since the two must agree on where an entry starts.
 */
#include <gtest/gtest.h>

#include "app/panels/destinations.hpp"
#include "app/panels/path_completion.hpp"

using namespace app::panels;

TEST(DestinationList, ParsesEntriesAndRefusesWithItsMessages)
{
    struct Row {
        const char* text;
        std::vector<std::string> entries;
        const char* error;
    };
    // A null error marks a text that must parse. Blanks around an entry are dropped, a doubled
    // quote inside quotes stands for one, and an empty entry is refused wherever it stands. In the
    // row "/a"" the last two quotes are such a pair, so the quoted path is still open at the end.
    const Row rows[] = {
        { "/a, /b;/c", { "/a", "/b", "/c" }, nullptr },
        { "  /a  ", { "/a" }, nullptr },
        { "\"/x, y\", /z", { "/x, y", "/z" }, nullptr },
        { "\"say \"\"hi\"\"\" ; /b", { "say \"hi\"", "/b" }, nullptr },
        { "/a\"b, /c", { "/a\"b", "/c" }, nullptr },
        { "/a,", {}, "Enter a folder for each destination" },
        { "", {}, "Enter a folder for each destination" },
        { "   ", {}, "Enter a folder for each destination" },
        { "/a,,/b", {}, "Enter a folder for each destination" },
        { "\"\"", {}, "Enter a folder for each destination" },
        { "\"/a", {}, "Close the quoted destination path" },
        { "\"/a\"\"", {}, "Close the quoted destination path" },
        { "\"/a\" /b", {}, "Separate paths with commas or semicolons" },
    };
    for (const auto& row : rows) {
        auto parsed = parse_destination_list(row.text);
        if (row.error) {
            // The assertion ends the test before `error()` would be read from a successful result.
            ASSERT_FALSE(parsed) << row.text;
            EXPECT_EQ(parsed.error().message(), row.error) << row.text;
        } else {
            ASSERT_TRUE(parsed) << row.text << ": " << parsed.error().message();
            EXPECT_EQ(*parsed, row.entries) << row.text;
        }
    }
}

TEST(DestinationList, QuotedPathParsesBackToItself)
{
    // Each path would be changed, split or refused if written bare, except the plain one: " lead"
    // would lose its blank and "/a,b;c" would become three entries.
    for (const char* path : { "/plain", "/with \"quotes\"", "/a,b;c", "\"", "/x, \"y\"; z", " lead" }) {
        auto parsed = parse_destination_list(quote_destination(path));
        ASSERT_TRUE(parsed) << path;
        ASSERT_EQ(parsed->size(), 1u) << path;
        EXPECT_EQ(parsed->front(), path);
    }
}

TEST(DestinationList, SplitOfTheTypedPieceAgreesWithTheParse)
{
    struct Row {
        const char* text;
        bool multiple;
        const char* before;
        const char* destination;
    };
    // With `multiple` off the whole text is one destination. With it on, `before` keeps its
    // separators and blanks as typed, while the last piece loses its quotes, also an opening one
    // not yet closed. The blank after "/b " stays, unlike in the parse.
    const Row rows[] = {
        { "/a, /b", false, "", "/a, /b" },
        { "/a, \"/b;c\", /d", true, "/a, \"/b;c\", ", "/d" },
        { "/a, \"/b;c", true, "/a, ", "/b;c" },
        { "/a, /b ", true, "/a, ", "/b " },
        { "\"say \"\"hi\"\"\"", true, "", "say \"hi\"" },
        // A quote inside an unquoted entry opens nothing: the comma still separates.
        { "/a\"b, /c", true, "/a\"b, ", "/c" },
        { "one,", true, "one,", "" },
    };
    for (const auto& row : rows) {
        auto split = split_last_destination(row.text, row.multiple);
        EXPECT_EQ(split.before, row.before) << row.text;
        EXPECT_EQ(split.destination, row.destination) << row.text;
        auto completion = split_completion_text(row.text, row.multiple);
        EXPECT_EQ(completion.prefix, split.before) << row.text;
        EXPECT_EQ(completion.path, split.destination) << row.text;
    }
    // Every entry the parse yields is also what the split offers as the last one.
    for (const char* text : { "/a;\"/b, c\"", "/x, /y\"z", "\"/q\"\"\"" }) {
        auto parsed = parse_destination_list(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(split_last_destination(text, true).destination, parsed->back()) << text;
    }
}

TEST(DestinationList, SwitchRewritesThePromptText)
{
    struct Row {
        const char* text;
        bool on;
        const char* after;
    };
    // Switching on quotes a path only when it needs it; switching off unquotes and keeps the first
    // entry. Text that does not parse, such as an unclosed quote, stays as typed.
    const Row rows[] = {
        { "/data/x,y", true, "\"/data/x,y\"" },
        { "\"/data/x,y\"", false, "/data/x,y" },
        { "/plain", true, "/plain" },
        { "/a; /b", false, "/a" },
        { "\"/open", false, "\"/open" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(destinations_text_after_switch(row.text, row.on), row.after) << row.text;
}
