// VS Code when-clauses: what parses into what, and what holds against a context.
#include <gtest/gtest.h>

#include <chrono>

#include <string>

#include "app/hosts/vscode_when.hpp"

namespace {

using app::hosts::WhenClause;
using Json = base::json::Value;

// Runs every clause against one shared context. The same result, false, stands for a clause that
// does not parse, such as "a &&", and for one that parses and does not hold, whereas blank text
// counts as true.
TEST(WhenClauses, ParseAndEvaluateAsVsCodeDoes)
{
    // Keys and values are chosen to tell comparisons apart: "half" (3.5) must not be cut to 3,
    // "text03" ("03") must not equal 3 as a number, "n_two" ("2.0") must still order as the number
    // 2, and "n_text" ("abc") cannot be ordered at all. The key "x" holds its own name, so "x in
    // map" finds a key of the map and "x in list" an element.
    const Json context = Json::parse(R"({
        "a": true, "b": false, "c": true, "editorLangId": "typescript", "count": 3, "half": 3.5, "text03": "03",
        "list": ["x", 2, true], "map": {"x": 1}, "x": "x", "two": 2, "n_text": "abc", "n_two": "2.0",
        "name": "FOO/BAR", "slashy": "a/x", "true": "yes", "empty": "", "zero": 0
    })");
    struct Case {
        std::string clause;
        bool expected;
    } cases[] = {
        { "", true },
        { "   ", true },
        { "a &&", false },
        { "(a", false },
        { "a b", false },
        { "!a == b", true },                 // not (a == b): a is true, "b" is not "true"
        { "!(a) || b", false },
        { "c || b && false", true },         // c || (b && false)
        { "b || a && c", true },
        { "editorLangId == typescript", true },
        { "editorLangId == 'typescript'", true },
        { "editorLangId === typescript", true },
        { "editorLangId != typescript", false },
        { "count == 3", true },
        { "half == 3", false },
        { "text03 == 3", false },
        { "missing != x", true },
        { "missing == x", false },
        { "missing", false },
        { "!missing", true },
        { "empty", false },
        { "zero", false },
        { "x in list", true },
        { "two in list", true },
        { "x in map", true },
        { "x in missing", false },
        { "x not in missing", true },
        { "n_text > 2", false },
        { "n_two >= 2", true },
        { "count < 2.5", false },
        { "name =~ /^foo\\/bar$/i", true },
        { "slashy =~ /[/]x/", true },
        { "name =~ foo", false },
        { "name =~ /(/", false },
        { "name =~ /FOO/ix && a", false },   // "x" ends the flags and is left over
        { "name =~ /FOO/i && a", true },
        { "true == x", false },              // the key named "true" holds "yes"
        { "true == yes", true },
        { "true", true },
        { "false || a", true },
        { "editorLangId == 'typescript", false },
    };
    // Uses EXPECT, so one wrong clause does not hide the rows after it; the clause itself labels
    // the failure.
    for (const auto& c : cases)
        EXPECT_EQ(WhenClause::parse(c.clause).evaluate(context), c.expected) << c.clause;
}

// The innermost "a" counts as a primary too: 63 parentheses around it make 64 and are read, while
// 64 make 65 and turn the whole clause false.
TEST(WhenClauses, NestingIsBoundedAt64Primaries)
{
    // Builds n openers, "a", then n closers: nested(2, "(", ")") gives "((a))". An empty closer
    // gives a prefix operator, as in "!!a".
    auto nested = [](int n, const char* open, const char* close) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += open;
        s += "a";
        for (int i = 0; i < n; ++i)
            s += close;
        return s;
    };
    const Json context = Json::parse(R"({"a": true})");
    EXPECT_TRUE(WhenClause::parse(nested(63, "(", ")")).evaluate(context));
    EXPECT_FALSE(WhenClause::parse(nested(64, "(", ")")).evaluate(context));
    EXPECT_TRUE(WhenClause::parse(nested(62, "!", "")).evaluate(context)); // an even number of negations
    EXPECT_FALSE(WhenClause::parse(nested(64, "!", "")).evaluate(context)) << "too deep: false, not a's value";
    // 63 is odd, so false is also what the negations themselves give for a true "a".
    EXPECT_FALSE(WhenClause::parse(nested(63, "!", "")).evaluate(context));
}

// Clauses from manifests nobody checked: each one parses to False or evaluates within its
// bounds, quickly, whatever its shape.
TEST(WhenClauses, HostileClausesParseToFalseOrEvaluateBounded)
{
    // The "!" at the end of "s" matters: ^(a+)+$ can match the run of "a" in very many ways and
    // fails only at that last character, which is what makes a backtracking matcher slow.
    const Json context = Json::parse(R"({"a": true, "s": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"})");
    // Far beyond the 64 levels of the test above; a parser that recursed without a limit would
    // spend stack on each of the 10,000 parentheses.
    std::string deep(10000, '(');
    deep += "a";
    deep += std::string(10000, ')');
    // Long but flat, so the nesting limit does not apply. No alternative holds, so evaluation
    // cannot stop early at a true one and has to get through all 5,000.
    std::string wide;
    for (int i = 0; i < 5000; ++i)
        wide += i ? " || missing" : "missing";
    struct Case {
        std::string what, clause;
        bool expected;
    } cases[] = {
        { "unbalanced open", "(a && (a)", false },
        { "unbalanced close", "a)", false },
        { "only a close", ")", false },
        { "open quote", "s == 'abc", false },
        { "unclosed pattern", "s =~ /abc", false },
        { "unclosed class", "s =~ /[/", false },
        { "pattern that does not compile", "s =~ /(/", false },
        { "operator without a value", "s ==", false },
        { "dangling and", "a &&", false },
        { "10,000 nested parentheses", deep, false },
        { "10,000 negations", std::string(10000, '!') + "a", false },
        { "catastrophic backtracking", "s =~ /^(a+)+$/", false },
        { "nested quantifiers, case-insensitive", "s =~ /(a|aa)*(a|aa)*b/i", false },
        { "a wide clause", wide, false },
        { "control characters", std::string("a\x01&&\x02"), false },
    };
    for (const Case& c : cases) {
        // Started before the parse, so the limit below covers parsing and evaluating together.
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WhenClause::parse(c.clause).evaluate(context), c.expected) << c.what;
        // Checked only once the call has returned: it reports a slow clause but cannot interrupt
        // one that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    }
}

// Both clauses collect into one set, so setting_keys must add to what is there, and
// "editor.tabSize", read by both, appears once.
TEST(WhenClauses, SettingKeysAreThoseReadThroughConfig)
{
    std::set<std::string> keys;
    // The right side of "in" is a key as well, so "config.files.associations" counts, while
    // "resourceLangId" lacks the prefix and does not.
    WhenClause::parse("config.editor.tabSize > 2 && resourceLangId in config.files.associations").setting_keys(keys);
    // "Config.x" differs in case and "configX" has no dot, so neither is a setting; negated and
    // pattern-matched keys still are.
    WhenClause::parse("Config.x || configX || !config.editor.tabSize || config.git.enabled =~ /t/").setting_keys(keys);
    EXPECT_EQ(keys, (std::set<std::string> { "editor.tabSize", "files.associations", "git.enabled" }));
}

} // namespace
