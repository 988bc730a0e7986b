// Comment toggling on texts: line comments at the common indent and back, blank lines, noIndent,
// the selection's last row, block comments over a selection or a line, and where the selection goes.
#include <gtest/gtest.h>

#include "app/editor/comments.hpp"

namespace app::editor {
namespace {

using Json = base::json::Value;

// The offsets count bytes in the text after the toggle, not in the source.
struct Result {
    std::string text;
    std::size_t start;
    std::size_t end;
};

// Applies the toggle's edits to a copy of the source, so that a case can compare whole texts. An
// empty result from toggle_comment is passed on as none.
std::optional<Result> run(const std::string& source, std::size_t s, std::size_t e, const Json& comments, bool block)
{
    ::text::Rope text(source);
    auto toggle = toggle_comment(text, ::text::ByteCount(s), ::text::ByteCount(e), comments, block);
    if (!toggle)
        return std::nullopt;
    std::string out;
    std::size_t cursor = 0;
    // The ranges are offsets into the source, so untouched text is copied from there and cursor
    // skips what an edit replaces. This needs edits in ascending order without overlap: a start
    // before cursor would make the unsigned subtraction wrap.
    for (const auto& edit : toggle->edits) {
        out += source.substr(cursor, edit.range.start.value - cursor) + edit.text;
        cursor = edit.range.end.value;
    }
    out += source.substr(cursor);
    return Result { out, toggle->selection_start.value, toggle->selection_end.value };
}

const Json slashes = Json { { "lineComment", "//" }, { "blockComment", Json::array({ "/*", "*/" }) } };

TEST(CommentToggle, LineCommentsGoToTheCommonIndentAndComeOffAgain)
{
    struct Case {
        const char* what;
        std::string text;
        std::size_t s, e;
        Json comments;
        std::string expected;
    };
    // The indents are 2 and 4, so the common one is 2, and the blank row does not pull it down to
    // 0. The row with b therefore keeps 2 spaces behind the token and its own space.
    const std::string three = "  a\n\n    b\n";
    const Case cases[] = {
        { "two lines and a blank one", three, 0, three.size() - 1, slashes, "  // a\n\n  //   b\n" },
        { "back again", "  // a\n\n  //   b\n", 0, 17, slashes, "  a\n\n    b\n" },
        { "two spaces after the token keep one", "//  x\n", 0, 0, slashes, " x\n" },
        { "a token right before the text", "//x\n", 0, 0, slashes, "x\n" },
        { "noIndent puts the token at column 0", "  a\n",
            0, 0, Json { { "lineComment", { { "comment", "#" }, { "noIndent", true } } } }, "#   a\n" },
        { "a selection ending at the next line's start leaves that line", "a\nb\nc\n", 0, 4, slashes, "// a\n// b\nc\n" },
        { "a single blank line gets the token", "\n", 0, 0, slashes, "// \n" },
        { "only block comments: the whole line", "  x = 1\n", 3, 3, Json { { "blockComment", Json::array({ "<!--", "-->" }) } },
            "  <!-- x = 1 -->\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = run(c.text, c.s, c.e, c.comments, false);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.expected);
    }
    // Without any tokens there is nothing to toggle, and an empty opening token makes the block
    // pair unusable.
    EXPECT_FALSE(run("a\n", 0, 0, Json::object(), false));
    EXPECT_FALSE(run("a\n", 0, 0, Json { { "blockComment", Json::array({ "", "*/" }) } }, true));
}

TEST(CommentToggle, BlockCommentsWrapTheSelectionAndSelectTheWholeComment)
{
    // "let x = 1;" with "x = 1" selected.
    auto on = run("let x = 1;\n", 4, 9, slashes, true);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->text, "let /* x = 1 */;\n");
    EXPECT_EQ(on->start, 4u);
    EXPECT_EQ(on->end, 15u);
    auto off = run(on->text, on->start, on->end, slashes, true);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->text, "let x = 1;\n");
    // An empty selection wraps the line's trimmed text; a caret at its end stays before " */".
    auto line = run("  call();\n", 9, 9, slashes, true);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, "  /* call(); */\n");
    EXPECT_EQ(line->end, 12u);
}

TEST(CommentToggle, LanguagesWithoutAServerConfigurationHaveTheProgramsTokens)
{
    EXPECT_EQ((*builtin_comments("typescript"))["lineComment"], "//");
    EXPECT_EQ((*builtin_comments("python"))["lineComment"], "#");
    EXPECT_EQ((*builtin_comments("html"))["blockComment"][0], "<!--");
    EXPECT_FALSE(builtin_comments("plaintext"));
}

} // namespace
} // namespace app::editor
