/*
 * Checks the two small languages that decide where a key binding applies. A context describes one
 * element as words and key=value pairs, and a predicate is matched against a path of contexts
 * running from the root to the focused element. The tests go from parsing and error texts, through
 * the printed form, to the depth at which a predicate matches, which is the number that ranks
 * bindings against each other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/key_context.hpp"

namespace {

using gui::ContextPredicate;
using gui::KeyContext;

// Builds a path with the root first and the focused element last. Text that does not parse fails
// the test but still adds an empty context, so the depths of the later elements do not shift.
std::vector<KeyContext> path_of(std::initializer_list<const char*> contexts)
{
    std::vector<KeyContext> out;
    for (const char* c : contexts) {
        auto parsed = KeyContext::parse(c);
        EXPECT_TRUE(parsed) << c;
        out.push_back(parsed ? *parsed : KeyContext());
    }
    return out;
}

TEST(KeyContext, ParsesWordsAndValues)
{
    auto ctx = KeyContext::parse("TextEditor NavigationBack NavigationForward");
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(ctx->contains("NavigationBack"));
    // Names match as whole words; a prefix of one is not enough.
    EXPECT_FALSE(ctx->contains("Navigation"));

    auto input = KeyContext::parse("Input mode=editor");
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->contains("Input"));
    EXPECT_TRUE(input->contains("mode"));
    EXPECT_EQ(input->get("mode"), "editor");
    // A bare word is present but has no value, so contains and get answer differently for it.
    EXPECT_EQ(input->get("Input"), std::nullopt);
    EXPECT_EQ(input->to_string(), "Input mode=editor");

    // Identifiers added at run time, and generated names.
    KeyContext root = *KeyContext::parse("Ostrel");
    root.add("VSKey_ab12_3");
    // Adding a name already there changes nothing: it is printed once and keeps its first
    // position.
    root.add("Ostrel");
    EXPECT_EQ(root.to_string(), "Ostrel VSKey_ab12_3");

    // A key with "=" needs a value, and operators belong to predicates rather than contexts. Empty
    // text, however, is a valid context with nothing in it.
    EXPECT_FALSE(KeyContext::parse("Input mode="));
    EXPECT_FALSE(KeyContext::parse("a&&b"));
    EXPECT_TRUE(KeyContext::parse("")->is_empty());
}

TEST(ContextPredicate, ParseErrorsAreClear)
{
    // The error is a fragment to be found in the message, so a row can give just the telling part.
    // Offsets count from zero: in "a || && b" the first "&" is at 5.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        { "", "empty key-context predicate" },
        { "   ", "empty key-context predicate" },
        { "ListingFilter >",
            "invalid key-context predicate \"ListingFilter >\": expected a context name, \"!\" or \"(\" at the end" },
        { "a &&", "expected a context name, \"!\" or \"(\" at the end" },
        { "(a || b", "missing \")\" at the end" },
        { "a b", "unexpected \"b\" at offset 2" },
        { "a == ", "expected a value after \"==\" at the end" },
        { "a || && b", "expected a context name, \"!\" or \"(\" instead of \"&\" at offset 5" },
        { "a)", "unexpected \")\" at offset 1" },
        { "a % b", "unexpected \"%\"" },
    };
    for (const auto& c : cases) {
        auto p = ContextPredicate::parse(c.text);
        // Stops at a wrongly accepted text, since there would be no error to read below.
        ASSERT_FALSE(p) << c.text;
        EXPECT_NE(p.error().message().find(c.error), std::string::npos) << c.text << ": " << p.error().message();
    }
}

// The printed form normalizes spaces and drops needless parentheses, as "((a))" becomes "a", but
// keeps those that change the grouping. "a > b || c" and "(a > b) || c" print differently because
// ">" binds more loosely than "||": the first means a > (b || c).
TEST(ContextPredicate, PrintsCanonically)
{
    struct Case {
        const char* text;
        const char* printed;
    } cases[] = {
        { "Select&&!Input", "Select && !Input" },
        { "ListingFilter > Input", "ListingFilter > Input" },
        { "a || b && c", "a || b && c" },
        { "(a || b) && c", "(a || b) && c" },
        { "a > b || c", "a > b || c" },
        { "(a > b) || c", "(a > b) || c" },
        { "!(a && b)", "!(a && b)" },
        { "Input && mode == editor", "Input && mode == editor" },
        { "mode != editor", "mode != editor" },
        { "((a))", "a" },
    };
    for (const auto& c : cases) {
        auto p = ContextPredicate::parse(c.text);
        ASSERT_TRUE(p) << c.text << ": " << p.error().message();
        EXPECT_EQ(p->to_string(), c.printed) << c.text;
        // The printed form reads back as the same predicate.
        EXPECT_EQ(ContextPredicate::parse(p->to_string())->to_string(), c.printed);
    }
}

// The depth counts path elements from 1 at the root and is that of the deepest element where the
// predicate holds, or nullopt where it holds nowhere.
TEST(ContextPredicate, DepthOnContextPaths)
{
    // "Ostrel || FilePane" holds at depths 1 and 2 and gives 2, while "&&" needs both names on one
    // element. "!Modal" on Ostrel, Modal, Input gives 3, because a negation looks at the element
    // and below it but not at its ancestors. "mode != editor" also holds where mode is not set at
    // all, and an empty path matches nothing.
    struct Case {
        const char* predicate;
        std::vector<KeyContext> path;
        std::optional<std::size_t> depth;
    } cases[] = {
        { "Ostrel", path_of({ "Ostrel", "FilePane" }), 1 },
        { "FilePane", path_of({ "Ostrel", "FilePane" }), 2 },
        { "Modal", path_of({ "Ostrel", "FilePane" }), std::nullopt },
        { "Ostrel || FilePane", path_of({ "Ostrel", "FilePane" }), 2 },
        { "Ostrel && FilePane", path_of({ "Ostrel", "FilePane" }), std::nullopt },
        { "TextEditor && NavigationBack", path_of({ "Ostrel", "TextEditor NavigationBack" }), 2 },
        // Descendant at any depth, never the element itself.
        { "ListingFilter > Input", path_of({ "Ostrel", "ListingFilter", "Input" }), 3 },
        { "ListingFilter > Input", path_of({ "Ostrel", "ListingFilter", "Row", "Input" }), 4 },
        { "ListingFilter > Input", path_of({ "Ostrel", "ListingFilter Input" }), std::nullopt },
        { "ListingFilter > Input", path_of({ "Input", "ListingFilter" }), std::nullopt },
        { "a > b > c", path_of({ "a", "b", "c" }), 3 },
        { "a > b > c", path_of({ "b", "a", "c" }), std::nullopt },
        // A negation also looks below: no Input between the select and the focus.
        { "Select && !Input", path_of({ "Root", "Select" }), 2 },
        { "Select && !Input", path_of({ "Root", "Select", "Input" }), std::nullopt },
        { "Select && !Input", path_of({ "Root", "Select", "Popover" }), 2 },
        { "!Modal", path_of({ "Ostrel", "FilePane" }), 2 },
        { "!Modal", path_of({ "Ostrel", "Modal", "Input" }), 3 },
        { "!Input", path_of({ "Ostrel", "Modal", "Input" }), std::nullopt },
        // Values.
        { "Input && mode == editor", path_of({ "Ostrel", "Input mode=editor" }), 2 },
        { "Input && mode == editor", path_of({ "Ostrel", "Input" }), std::nullopt },
        { "Input && mode != editor", path_of({ "Ostrel", "Input" }), 2 },
        { "Input && mode != editor", path_of({ "Ostrel", "Input mode=editor" }), std::nullopt },
        { "mode", path_of({ "Input mode=editor" }), 1 },
        { "Ostrel", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        auto p = ContextPredicate::parse(c.predicate);
        ASSERT_TRUE(p) << c.predicate;
        // The path length in the message tells apart rows that share a predicate.
        EXPECT_EQ(p->depth_of(c.path), c.depth) << c.predicate << " on path of " << c.path.size();
    }
}

} // namespace
