/*
 * Checks how the contents of a hover reply become the text to show. One table covers turning a
 * single marked string into markdown; the other covers whole contents, which end as one text with
 * its two flags or as nothing.
 */
#include "app/language/hover_content.hpp"

#include <gtest/gtest.h>

namespace app::language {
namespace {

// The fence has at least three tildes and one more than the longest run inside: four tildes in the
// code give a fence of five. A shorter fence would be closed by the code itself.
TEST(HoverContent, MarkedStringsBecomeMarkdownWithAFenceLongerThanAnyInside)
{
    struct Case {
        const char* name;
        MarkedString marked;
        const char* markdown;
    } cases[] = {
        { "plain", MarkedString { std::string("**bold** text") }, "**bold** text" },
        { "code", MarkedString { LanguageString { "ts", "let x: number" } }, "~~~ts\nlet x: number\n~~~" },
        { "four tildes inside", MarkedString { LanguageString { "md", "a ~~~~ b" } }, "~~~~~md\na ~~~~ b\n~~~~~" },
        { "no language", MarkedString { LanguageString { "", "x" } }, "~~~\nx\n~~~" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(marked_string_to_markdown(c.marked), c.markdown) << c.name;
}

TEST(HoverContent, ContentsOfEveryShapeGiveOneTextOrNone)
{
    struct Case {
        const char* name;
        HoverContents contents;
        // The first flag says the text is markdown, the second that it is nothing but one code
        // block; prose beside the code clears the second. Blank contents give none, and a no-break
        // space counts as blank.
        std::optional<HoverText> text;
    } cases[] = {
        { "markdown markup", MarkupContent { MarkupKind::Markdown, "**x**" }, HoverText { "**x**", true, false } },
        { "plain markup stays plain", MarkupContent { MarkupKind::PlainText, "```x```" }, HoverText { "```x```", false, false } },
        { "one code string is code only", MarkedString { LanguageString { "ts", "const a = 1" } },
            HoverText { "~~~ts\nconst a = 1\n~~~", true, true } },
        { "code and prose", std::vector<MarkedString> { LanguageString { "ts", "f(): void" }, std::string("Calls f.") },
            HoverText { "~~~ts\nf(): void\n~~~\n\nCalls f.", true, false } },
        { "markdown that is one fenced block", MarkupContent { MarkupKind::Markdown, "```typescript\nlet v\n```\n" },
            HoverText { "```typescript\nlet v\n```\n", true, true } },
        { "white space alone", MarkupContent { MarkupKind::Markdown, "  \n\t\xC2\xA0\n" }, std::nullopt },
        { "empty marked strings", std::vector<MarkedString> { std::string(""), std::string(" ") }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hover_text_of(c.contents), c.text) << c.name;
}

} // namespace
} // namespace app::language
