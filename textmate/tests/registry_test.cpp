// The built-in grammar store and the registry: every carried grammar reads and compiles, the
// set is the program's 257 grammars, added grammars replace a scope with its injections.
#include <gtest/gtest.h>

#include <set>

#include "textmate/registry.hpp"
#include "textmate/store.hpp"

namespace textmate {
namespace {

// Walks the whole built-in set, so one broken grammar fails here under its own name from
// SCOPED_TRACE. The fixed counts have to change together with the set of carried grammars.
TEST(TextMateRegistry, EveryBuiltInGrammarReadsAndCompiles)
{
    auto registry = Registry::from_store();
    ASSERT_TRUE(registry) << registry.error().message();
    const auto& entries = (*registry)->builtin_entries();
    EXPECT_EQ(entries.size(), 257u);
    std::set<std::string> names;
    std::size_t injecting = 0;
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        names.insert(entry.name);
        // Reads the grammar by scope and checks that the scope it declares is the one it is listed
        // under.
        auto raw = (*registry)->raw(entry.scope);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->scope_name, entry.scope);
        EXPECT_EQ(first_pattern_error(*raw), std::nullopt);
        // Counts grammars that inject anywhere, not their targets: a grammar with three targets
        // adds one.
        injecting += entry.inject_to.empty() ? 0 : 1;
        auto grammar = (*registry)->grammar(entry.scope);
        ASSERT_TRUE(grammar);
        // The same line goes through each grammar. Only the presence of tokens is checked, since
        // their scopes differ by language.
        auto line = grammar->tokenize_line("x = 1 // \"text\" <tag>\n", grammar->initial_state(), true);
        EXPECT_FALSE(line.tokens.empty());
    }
    EXPECT_EQ(injecting, 15u);
    for (const char* name : { "cpp", "ruby", "java", "typescript", "git-commit", "wenyan", "zig", "abap" })
        EXPECT_TRUE(names.count(name)) << name;
    // The same three names stand in `excluded_grammars`, which the reference run receives; the two
    // lists must stay in step.
    for (const char* name : { "nsis", "rbs", "smithy" })
        EXPECT_FALSE(names.count(name)) << name;
    EXPECT_EQ((*registry)->builtin_scope("typescript"), "source.ts");
    EXPECT_EQ((*registry)->builtin_scope("csharp"), "source.cs");
    EXPECT_EQ((*registry)->builtin_scope("shellscript"), "source.shell");
    auto into_ts = (*registry)->injections_into("source.ts");
    EXPECT_EQ(into_ts.size(), 5u);
}

// The folder holds 258 grammar files, one more than the 257 entries the registry lists. A missing
// name must come back as an error that gives the full path, folder included.
TEST(TextMateRegistry, StoreFindsFilesByExactNameAndTellsAMissingOne)
{
    EXPECT_EQ(store_file_names("themes").size(), 65u);
    EXPECT_EQ(store_file_names("grammars").size(), 258u);
    auto theme = read_store_file("themes", "nord.json");
    ASSERT_TRUE(theme);
    EXPECT_NE(theme->find("\"name\""), std::string::npos);
    auto missing = read_store_file("grammars", "cobra.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "grammars/cobra.json not found");
}

TEST(TextMateRegistry, AddedGrammarReplacesTheScopeAndItsInjections)
{
    auto made = Registry::from_store();
    ASSERT_TRUE(made);
    auto registry = *made;
    // An extension's grammar for "source.ts" takes the built-in one's place.
    ASSERT_TRUE(registry->add_grammar("source.ts",
        R"json({"scopeName":"source.ts","patterns":[{"match":"let","name":"keyword.mine"}]})json"));
    // Fetched after the replacement, so "let" must get the scope of the new one-rule grammar.
    auto grammar = registry->grammar("source.ts");
    auto line = grammar->tokenize_line("let\n", grammar->initial_state(), true);
    ASSERT_FALSE(line.tokens.empty());
    EXPECT_EQ(grammar->innermost_scope(line.tokens[0].scopes), "keyword.mine");
    // Replacing an injecting grammar drops the injections it declared.
    ASSERT_TRUE(registry->add_grammar("inline.es6-css", R"json({"scopeName":"inline.es6-css","patterns":[]})json"));
    // The new "inline.es6-css" declares no injection targets, so its scope must be gone from the
    // list for "source.ts".
    auto into_ts = registry->injections_into("source.ts");
    EXPECT_EQ(std::count(into_ts.begin(), into_ts.end(), "inline.es6-css"), 0);
    // A refused pattern is the tokenizer's error.
    auto bad = registry->add_grammar("source.bad", R"json({"scopeName":"source.bad","patterns":[{"match":"(unclosed"}]})json");
    // The message has to quote the refused pattern, so that its writer can find it.
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("(unclosed"), std::string::npos);
    // Valid JSON is not enough: a grammar given as an array is refused too.
    EXPECT_FALSE(registry->add_grammar("source.arr", "[1, 2]"));
}

} // namespace
} // namespace textmate
