// The tokenizer on small grammars of our own, each showing one rule kind, compared with the
// reference tokenizer; and the line-level contract (first line, state passed on, scope names).
#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"
#include "textmate/tests/reference.hpp"

namespace textmate {
namespace {

// One grammar and the text to run it on. `scope` also names the case's folder and sample file, so
// it must be unique within the list.
struct GrammarCase {
    const char* scope;
    const char* json;
    const char* sample;
};

TEST(TextMateTokenizer, RuleKindsMatchTheReference)
{
    base::testing::TempDir dir;
    const GrammarCase cases[] = {
        // begin/end with a back-reference in end, captures with nested patterns, \G and \A.
        { "source.heredoc", R"json({"scopeName":"source.heredoc","patterns":[
            {"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc","beginCaptures":{"1":{"name":"keyword.tag"}},
             "patterns":[{"match":"\\$\\w+","name":"variable"}]},
            {"match":"\\A#!.*","name":"comment.shebang"},
            {"match":"(\\w+)=(\\S+)","captures":{"0":{"name":"meta.assign"},"1":{"name":"variable.name"},
             "2":{"patterns":[{"match":"\\d+","name":"constant.numeric"},{"match":"[a-z]+","name":"string.unquoted.$0"}]}}},
            {"begin":"\\(","end":"\\)","name":"meta.group","patterns":[{"match":"\\G\\s*\\w+","name":"entity.first"},{"include":"$self"}]}
          ]})json",
            "#!/bin/x\nA=12 B=abc\ncat <<EOF\nhello $name\nEOF\n(first (second x) y)\n#!/not/first\n" },
        // begin/while, contentName with captures, repository nesting and $self.
        { "source.quote", R"json({"scopeName":"source.quote","patterns":[{"include":"#quote"},{"include":"#word"}],
            "repository":{
              "quote":{"begin":"^(>)\\s*","while":"^(>)\\s*","name":"markup.quote","contentName":"meta.inside.$1",
                "beginCaptures":{"1":{"name":"punctuation.quote"}},"whileCaptures":{"1":{"name":"punctuation.quote.while"}},
                "patterns":[{"include":"$self"}]},
              "word":{"patterns":[{"match":"\\b[A-Z]\\w*","name":"entity.cap"}],"repository":{"x":{"match":"x"}}}}})json",
            "> Hello world\n> > Nested Deep\n> End\nOutside Text\n" },
        // injections with L: and R: priorities and an excluded scope; applyEndPatternLast.
        { "source.inject", R"json({"scopeName":"source.inject","patterns":[
            {"begin":"\"","end":"\"","name":"string.quoted","applyEndPatternLast":1,"patterns":[{"match":"\\\\\"","name":"constant.escape"}]},
            {"match":"todo","name":"keyword.todo"}],
            "injections":{"L:string.quoted -comment":{"patterns":[{"match":"todo","name":"markup.injected"}]},
                          "R:source.inject":{"patterns":[{"match":"do","name":"keyword.right"}]}}})json",
            "a todo \"here todo \\\" there\" do\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        // A folder per scope keeps the other cases' grammars out of the path given to the
        // reference. The sample is written beside that folder, not in it.
        auto grammars = dir.path() / c.scope;
        std::filesystem::create_directories(grammars);
        dir.write(std::filesystem::path(c.scope) / "grammar.json", c.json);
        auto sample = dir.write(std::string(c.scope) + ".txt", c.sample);
        auto registry = Registry::empty();
        // Both sides get the same JSON: the reference through grammar.json, ours directly. An edit
        // to a case therefore reaches both.
        ASSERT_TRUE(registry->add_grammar(c.scope, c.json));
        EXPECT_EQ(testing::compare_with_reference(registry, grammars, c.scope, sample), "");
    }
}

// Inside the braces the inner grammar applies, so "inner" and 42 get its scopes. Inside the
// brackets `$base` leads back to the grammar the file started with, source.outer, so "outer" is a
// keyword there and "inner" is not. After the closing bracket the inner grammar is in force again,
// and the last "inner", outside the braces, is plain text.
TEST(TextMateTokenizer, CrossGrammarIncludesAndBaseReachTheOuterGrammar)
{
    base::testing::TempDir dir;
    auto grammars = dir.path() / "g";
    std::filesystem::create_directories(grammars);
    const char* outer = R"json({"scopeName":"source.outer","patterns":[
        {"begin":"\\{","end":"\\}","name":"meta.embedded","patterns":[{"include":"source.inner"}]},
        {"match":"outer","name":"keyword.outer"}]})json";
    // `source.inner#numbers` names a repository rule through the grammar's own full scope instead
    // of the short "#numbers" form.
    const char* inner = R"json({"scopeName":"source.inner","patterns":[
        {"match":"inner","name":"keyword.inner"},{"include":"source.inner#numbers"},
        {"begin":"\\[","end":"\\]","name":"meta.base","patterns":[{"include":"$base"}]}],
        "repository":{"numbers":{"match":"\\d+","name":"constant.numeric"}}})json";
    dir.write("g/outer.json", outer);
    dir.write("g/inner.json", inner);
    auto sample = dir.write("sample.txt", "outer { inner 42 [ outer inner ] outer } inner\n");
    auto registry = Registry::empty();
    // The outer grammar is added while source.inner is still unknown, so an include of an absent
    // scope must not make add_grammar fail.
    ASSERT_TRUE(registry->add_grammar("source.outer", outer));
    ASSERT_TRUE(registry->add_grammar("source.inner", inner));
    EXPECT_EQ(testing::compare_with_reference(registry, grammars, "source.outer", sample), "");
}

// Checks the contract for callers that go line by line: the state returned for one line has to be
// passed in for the next, or an open rule is lost.
TEST(TextMateTokenizer, StateCarriesAnOpenRuleToTheNextLine)
{
    auto registry = Registry::empty();
    ASSERT_TRUE(registry->add_grammar("source.c1", R"json({"scopeName":"source.c1","patterns":[
        {"begin":"/\\*","end":"\\*/","name":"comment.block"}]})json"));
    auto grammar = registry->grammar("source.c1");
    ASSERT_TRUE(grammar);
    // The comment opens here and does not close, so first.state holds the open comment.block rule.
    auto first = grammar->tokenize_line("a /* b\n", grammar->initial_state(), true);
    // False marks a line that is not the first of the file.
    auto second = grammar->tokenize_line("c */ d\n", first.state, false);
    // "c " inside the comment, "*/" ending it, " d" after it.
    ASSERT_EQ(second.tokens.size(), 3u);
    EXPECT_EQ(second.tokens[1].start, 2u);
    EXPECT_EQ(second.tokens[1].end, 4u);
    EXPECT_EQ(grammar->scope_names(second.tokens[1].scopes),
        (std::vector<std::string_view> { "source.c1", "comment.block" }));
    // The rule is closed once its end marker has matched, so only the grammar's root scope is
    // left.
    EXPECT_EQ(grammar->scope_names(second.tokens[2].scopes), (std::vector<std::string_view> { "source.c1" }));
    EXPECT_EQ(grammar->innermost_scope(second.tokens[0].scopes), "comment.block");
    // A line without its line feed is tokenized as if it had one.
    auto bare = grammar->tokenize_line("c */ d", first.state, false);
    // This run starts from first.state again, so tokenizing `second` must have left that state
    // unchanged. Only the number of tokens is compared.
    ASSERT_EQ(bare.tokens.size(), second.tokens.size());
}

} // namespace
} // namespace textmate
