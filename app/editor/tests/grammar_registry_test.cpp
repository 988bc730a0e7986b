// The language data rebuilt from extension folders on disk: which grammars reach the registry
// in which format, which are refused with which line, and the language maps.
#include <gtest/gtest.h>

#include "app/editor/grammar_registry.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::editor {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// A binary property list of {scopeName: source.bin, patterns: [{match: "b+", name: keyword.bin}]}.
const std::string binary_grammar("\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x0a\x54\x6e\x61\x6d\x65\x58\x70\x61\x74\x74\x65\x72\x6e\x73\x59\x73\x63\x6f\x70\x65\x4e\x61\x6d\x65\x53\x42\x69\x6e\xa1\x06\xd2\x07\x01\x08\x09\x55\x6d\x61\x74\x63\x68\x52\x62\x2b\x5b\x6b\x65\x79\x77\x6f\x72\x64\x2e\x62\x69\x6e\x5a\x73\x6f\x75\x72\x63\x65\x2e\x62\x69\x6e\x08\x0f\x14\x1d\x27\x2b\x2d\x32\x38\x3b\x47\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x52", 125);

// Joins the innermost scope of every token, a space after each, so one string comparison checks
// the scopes, their order and the number of tokens: "xx\n" giving "keyword.x " means there was
// exactly one token.
std::string tokens_of(const textmate::Registry& registry, const std::string& scope, const std::string& line)
{
    auto grammar = registry.grammar(scope);
    // A scope the registry does not hold becomes a readable mismatch in the caller's comparison
    // instead of a dereferenced null.
    if (!grammar)
        return "(no grammar)";
    auto result = grammar->tokenize_line(line, grammar->initial_state(), true);
    std::string out;
    for (const auto& token : result.tokens)
        out += std::string(grammar->innermost_scope(token.scopes)) + " ";
    return out;
}

TEST(GrammarRegistry, ExtensionGrammarsAreReadInEveryFormatAndRefusedWithTheirReason)
{
    base::testing::TempDir temp;
    fs::path a = temp / "a";
    // A byte order mark, a line comment and trailing commas in both the array and the object:
    // strict JSON allows none of the last two, so this grammar loads only through a lenient
    // reader.
    temp.write("a/syntaxes/astro.json", "\xEF\xBB\xBF// a comment\n{\"scopeName\": \"source.astro\", \"patterns\": "
                                        "[{\"match\": \"---\", \"name\": \"keyword.fence.astro\"},],}");
    // Strict XML wants its declaration at the very start, so the blank lines and spaces before it
    // must be tolerated. The binary grammar below has the same .tmLanguage ending, which means the
    // content has to tell the two formats apart.
    temp.write("a/syntaxes/plist.tmLanguage", "\n\n  <?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>"
                                              "<key>scopeName</key><string>source.xmlgrammar</string><key>patterns</key><array><dict>"
                                              "<key>match</key><string>x+</string><key>name</key><string>keyword.x</string></dict></array></dict></plist>");
    temp.write("a/syntaxes/bin.tmLanguage", binary_grammar);
    temp.write("a/syntaxes/array.json", "[]");
    temp.write("a/syntaxes/other.json", R"({"scopeName": "source.other", "patterns": []})");
    // The lone "(" opens a group that is not closed, so the pattern cannot compile and the grammar
    // is refused with the pattern quoted in its line.
    temp.write("a/syntaxes/bad.json", R"({"scopeName": "source.bad", "patterns": [{"match": "(", "name": "x"}]})");
    temp.write("a/syntaxes/ts.json", R"({"scopeName": "source.ts", "patterns": [{"match": "t", "name": "own.t"}]})");
    temp.write("a/syntaxes/ignore.json", R"({"scopeName": "source.ignore", "patterns": [{"match": "i", "name": "own.i"}]})");
    temp.write("a/syntaxes/inject.json", R"({"scopeName": "inline.q", "injectTo": ["source.python"], "patterns": []})");
    temp.write("outside.json", R"({"scopeName": "source.out", "patterns": []})");
    // A second way out of the extension folder: the link's own path lies inside it and only its
    // target does not, so comparing path text is not enough to refuse it.
    fs::create_symlink(temp / "outside.json", a / "syntaxes/link.json");
    // Of the 13 grammar entries six load, six are refused with a line, and the last, whose
    // scopeName is a number, is dropped without one. The languages "xmlish" and "bin" are not
    // declared under "languages", yet their grammars still count. The second language has no id,
    // so its ".nope" must not reach the extension map.
    Value manifest = Value::parse(R"({"contributes": {
        "languages": [{"id": "astro", "extensions": [".Astro"], "filenames": ["AstroFile"]}, {"extensions": [".nope"]}],
        "grammars": [
            {"language": "astro", "scopeName": "source.astro", "path": "./syntaxes/astro.json"},
            {"scopeName": "source.xmlgrammar", "path": "syntaxes/plist.tmLanguage", "language": "xmlish"},
            {"scopeName": "source.bin", "path": "syntaxes/bin.tmLanguage", "language": "bin"},
            {"scopeName": "source.array", "path": "syntaxes/array.json"},
            {"scopeName": "source.mismatch", "path": "syntaxes/other.json", "language": "mismatch"},
            {"scopeName": "source.bad", "path": "syntaxes/bad.json"},
            {"scopeName": "source.ts", "path": "syntaxes/ts.json"},
            {"scopeName": "source.ignore", "path": "syntaxes/ignore.json"},
            {"scopeName": "inline.q", "path": "syntaxes/inject.json", "injectTo": ["source.ruby"]},
            {"scopeName": "source.out", "path": "../outside.json"},
            {"scopeName": "source.out", "path": "syntaxes/link.json"},
            {"scopeName": "source.missing", "path": "syntaxes/missing.json"},
            {"scopeName": 3, "path": "syntaxes/astro.json"}
        ]}})");
    std::vector<std::string> lines;
    auto contributions = build_language_contributions({ { "pub.a", a, &manifest } },
        [&](const std::string& id, const std::string& line) { lines.push_back(id + " " + line); });
    ASSERT_TRUE(contributions->registry);
    const auto& registry = *contributions->registry;

    std::string s = (a / "syntaxes").string();
    // In the order of the manifest's entries. The paths are the extension folder joined with the
    // entry's path, not resolved: the "../" stays, and the link is named rather than its target.
    std::vector<std::string> expected {
        "pub.a " + (a / "syntaxes/array.json").string() + ": Expected grammar object",
        "pub.a " + (a / "syntaxes/other.json").string() + ": Grammar scope differs from manifest",
        "pub.a " + (a / "syntaxes/bad.json").string() + ": Invalid pattern (",
        "pub.a " + (a / "../outside.json").string() + ": Grammar is outside extension",
        "pub.a " + (a / "syntaxes/link.json").string() + ": Grammar is outside extension",
        "pub.a " + (a / "syntaxes/missing.json").string() + ": No such file or directory",
    };
    // Stops the test on a different count, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(lines.size(), expected.size());
    // Only the beginning is compared, which leaves room for further detail after the reason, such
    // as the text that follows an invalid pattern.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];

    EXPECT_EQ(tokens_of(registry, "source.astro", "---\n"), "keyword.fence.astro ");
    EXPECT_EQ(tokens_of(registry, "source.xmlgrammar", "xx\n"), "keyword.x ");
    EXPECT_EQ(tokens_of(registry, "source.bin", "bb\n"), "keyword.bin ");
    // A contributed scope replaces the built-in grammar and the program's ignore grammar.
    EXPECT_EQ(tokens_of(registry, "source.ts", "t\n"), "own.t ");
    EXPECT_EQ(tokens_of(registry, "source.ignore", "i\n"), "own.i ");
    // A refused grammar must leave nothing behind in the registry, not even its scope name.
    EXPECT_FALSE(registry.has_scope("source.array"));
    EXPECT_FALSE(registry.has_scope("source.out"));
    // The manifest's injectTo replaces the file's.
    auto into_ruby = registry.injections_into("source.ruby");
    EXPECT_NE(std::find(into_ruby.begin(), into_ruby.end(), "inline.q"), into_ruby.end());
    auto into_python = registry.injections_into("source.python");
    EXPECT_EQ(std::find(into_python.begin(), into_python.end(), "inline.q"), into_python.end());

    using Map = std::map<std::string, std::string, std::less<>>;
    // "mismatch" named a language too, but its grammar was refused, so it gets no entry here.
    EXPECT_EQ(contributions->language_scopes,
        (Map { { "astro", "source.astro" }, { "bin", "source.bin" }, { "xmlish", "source.xmlgrammar" } }));
    // Extensions and file names are stored in lower case: ".Astro" becomes ".astro" and
    // "AstroFile" becomes "astrofile". Lookups have to fold case the same way.
    EXPECT_EQ(contributions->file_extensions, (Map { { ".astro", "astro" } }));
    EXPECT_EQ(contributions->file_names, (Map { { "astrofile", "astro" } }));
}

TEST(GrammarRegistry, LaterExtensionsWinAndSemanticContributionsAreRead)
{
    base::testing::TempDir temp;
    // Mixes usable entries with malformed ones. The type "broken" has no superType, one scope list
    // holds a number, one selector has a string where a list belongs, and the last entry's
    // "scopes" is not an object. Each is handled on its own, without losing its neighbours.
    Value first = Value::parse(R"({"contributes": {
        "languages": [{"id": "first", "extensions": [".shared", ".d.ts"]}],
        "semanticTokenTypes": [{"id": "jsonKey", "superType": "property"}, {"id": "broken"}],
        "semanticTokenScopes": [{"language": "javascript", "scopes": {"variable.readonly:typescript": ["variable.other.constant", 3], "type": "no list"}},
                                {"scopes": 4}]}})");
    Value second = Value::parse(R"({"contributes": {"languages": [{"id": "second", "extensions": [".shared"]}],
        "semanticTokenTypes": [{"id": "jsonKey", "superType": "string"}]}})");
    Value none = Value::parse(R"({"name": "plain"})");
    // Handed over out of order: identifiers decide.
    auto contributions = build_language_contributions(
        { { "zed.second", temp.path(), &second }, { "abc.first", temp.path(), &first }, { "mid.none", temp.path(), &none } }, {});
    using Map = std::map<std::string, std::string, std::less<>>;
    // Sorted by identifier, "zed.second" comes last and takes ".shared"; in the order handed over,
    // "abc.first" would have taken it. ".d.ts" is kept whole, with both of its dots.
    EXPECT_EQ(contributions->file_extensions, (Map { { ".d.ts", "first" }, { ".shared", "second" } }));
    EXPECT_EQ(contributions->semantic_super_types, (Map { { "jsonKey", "string" } }));
    // The rules keep the order written in the manifest; sorted by key, "type" would come before
    // "variable". The entry with "scopes": 4 adds no rule.
    ASSERT_EQ(contributions->semantic_scope_rules.size(), 2u);
    const auto& rule = contributions->semantic_scope_rules[0];
    EXPECT_EQ(rule.selector.token_type, "variable");
    EXPECT_EQ(rule.selector.modifiers, std::vector<std::string> { "readonly" });
    // The entry's own language beats the ":typescript" suffix in the selector's key.
    EXPECT_EQ(rule.selector.language, "javascript");
    // The number 3 in the list is left out and the string beside it stays.
    EXPECT_EQ(rule.scopes, std::vector<std::string> { "variable.other.constant" });
    // A selector whose value is not a list still makes a rule, only without scopes.
    EXPECT_TRUE(contributions->semantic_scope_rules[1].scopes.empty());

    auto empty = build_language_contributions({}, {});
    // Pins how many grammars the registry holds with no extension at all, so this number has to
    // change together with the built-in set.
    EXPECT_EQ(empty->registry->size(), 258u);
    EXPECT_TRUE(empty->language_scopes.empty() && empty->file_names.empty() && empty->file_extensions.empty());
}

} // namespace
} // namespace app::editor
