/*
 * Exercises the highlighter against real tree-sitter grammars: name lookup, compiled queries,
 * parsing within a time budget, background parses, injected layers and cached code blocks. Many
 * tests compare two routes to one answer: a highlighter taken through edits must end with the
 * trees, layers or styles of a whole parse of the same text. Small helpers keep a Rope and a
 * std::string copy of the text in step and turn trees into plain values that can be compared. The
 * language registry and the counters of walks and freed trees are shared by the whole process, so
 * counter checks measure from a value read shortly before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/highlighter.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/theme/registry.hpp"

// Both functions are declared by hand with C linkage, so the names are looked up unmangled at link
// time. The first one takes a grammar and an ABI number, which lets a test ask for a grammar of an
// ABI that the JSON grammar itself does not have.
extern "C" const TSLanguage* ostrel_test_language_with_abi(const TSLanguage* base, uint32_t abi);
extern "C" const TSLanguage* tree_sitter_json(void);

namespace ui_components::highlighter {
namespace {

using ::text::ByteCount;
using ::text::Rope;

// Styles each capture name with a colour of its own, so a test can read back which capture
// named which bytes.
struct NameResolver {
    // Maps a capture name to the number used as its hue. The transparent comparator std::less<>
    // lets find take the std::string_view as it comes; a std::string is built only when a new name
    // is stored.
    std::map<std::string, float, std::less<>> ids;
    // The reverse of ids: names[n] is the capture whose hue is n. Slot 0 is filled from the start,
    // so the first real capture gets 1 and a hue of 0 never stands for a name.
    std::vector<std::string> names { "" };

    // The returned function holds a pointer to this object, so the object must outlive it and stay
    // where it is. Names are numbered in the order they are first asked for: if "keyword" comes
    // first it gets hue 1 and "comment" then gets 2. Every capture gets a style here, unlike with
    // a theme that leaves some out.
    StyleResolver resolver()
    {
        return [this](std::string_view name) -> std::optional<gui::HighlightStyle> {
            auto it = ids.find(name);
            if (it == ids.end()) {
                // The number is read from names.size() before the name is appended, and that makes
                // it the index the name is about to take. Swapping the two statements would shift
                // each hue by one against the names list.
                it = ids.emplace(std::string(name), float(names.size())).first;
                names.emplace_back(name);
            }
            gui::HighlightStyle style;
            style.color = gui::Hsla { it->second, 0, 0, 1 };
            return style;
        };
    }

    // The capture name that styles `needle` (its first occurrence) in `text`.
    std::string name_at(const std::vector<gui::Highlight>& styles, std::string_view text, std::string_view needle,
        std::size_t from = 0) const
    {
        // If the needle does not occur, at is npos, which lies below no span's end, so the answer
        // is "<uncovered>". A misspelled needle therefore fails a comparison with a capture name.
        std::size_t at = text.find(needle, from);
        // The first span that holds the byte decides. An empty string means the byte is covered by
        // a span without colour, while "<uncovered>" means no span reaches it, so the two kinds of
        // failure can be told apart.
        for (const auto& h : styles)
            if (h.start <= at && at < h.end)
                return h.style.color ? names[std::size_t(h.style.color->h)] : "";
        return "<uncovered>";
    }
};

std::vector<gui::Highlight> highlight(SyntaxHighlighter& h, const Rope& text, const StyleResolver& resolver)
{
    // Passing no edits with a new text asks for a parse of the text as it stands, and no_budget
    // lets it finish. The check does not abort, because a fatal assertion cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(h.update({}, text, ts::no_budget));
    return h.styles({ ByteCount(0), text.len() }, resolver);
}

// Checks that the spans tile the range from start to end: the first begins at start, each begins
// where the one before ends, and the last stops at end. Spans of 0..3 and 3..7 pass for 0 and 7;
// 0..3 and 4..7 fail at index 1.
void expect_cover(const std::vector<gui::Highlight>& styles, std::size_t start, std::size_t end)
{
    // Stops before front() and back(), which are undefined on an empty vector. It returns from
    // this helper only, so the calling test goes on.
    ASSERT_FALSE(styles.empty());
    EXPECT_EQ(styles.front().start, start);
    EXPECT_EQ(styles.back().end, end);
    for (std::size_t i = 1; i < styles.size(); ++i)
        EXPECT_EQ(styles[i - 1].end, styles[i].start) << "gap or overlap at " << i;
}

TEST(LanguageRegistry, ResolvesNamesAndAliasesCaseSensitively)
{
    struct Case {
        std::string_view asked;
        std::optional<std::string_view> found;
    };
    // "js" is an alias but "JS" is not, which pins lookup to exact case. "html" and the empty name
    // stand for languages the registry does not know. Several aliases lead to one entry, and the
    // expected value is the entry's own name.
    const Case cases[] = {
        { "javascript", "javascript" }, { "js", "javascript" }, { "JS", std::nullopt }, { "jsx", "javascript" },
        { "javascriptreact", "javascript" }, { "mdx", "markdown" }, { "markdown-inline", "markdown_inline" },
        { "plain", "text" }, { "yml", "yaml" }, { "tsx", "tsx" }, { "typescriptreact", "tsx" },
        { "html", std::nullopt }, { "", std::nullopt },
    };
    auto& registry = LanguageRegistry::global();
    for (const auto& c : cases) {
        auto config = registry.language(c.asked);
        // Comparing presence first makes the dereference of c.found below valid: once both sides
        // agree, a config that is there implies an expected name that is there.
        ASSERT_EQ(config.has_value(), c.found.has_value()) << c.asked;
        if (config) {
            EXPECT_EQ(config->name, *c.found) << c.asked;
        }
    }
    // "text" is a registered language without a grammar, which is a different failure from an
    // unknown one, as the two messages for "html" and "text" show. The message for "plain" quotes
    // the name as it was asked for, not the "text" it resolves to.
    EXPECT_FALSE(registry.has_grammar("text"));
    EXPECT_TRUE(registry.has_grammar("rs"));
    EXPECT_EQ(registry.parser_for("html").error().message(), "language html is not registered");
    EXPECT_EQ(registry.parser_for("text").error().message(), "language text has no grammar");
    EXPECT_EQ(registry.grammar_for("plain").error().message(), "language plain has no grammar");
}

TEST(LanguageRegistry, EveryBuiltInLanguageAndPerlCompileTheirQueries)
{
    // Perl is added to the global registry by this call and stays there for the rest of the
    // process. Registering it again in a later test is allowed, so each test that needs it can do
    // so without relying on test order.
    LanguageRegistry::global().register_language(perl_language());
    for (std::string_view name : { "json", "bash", "c", "css", "go", "javascript", "markdown", "markdown_inline",
             "python", "rust", "toml", "typescript", "tsx", "yaml", "perl" }) {
        auto highlighter = SyntaxHighlighter::create(name);
        ASSERT_TRUE(highlighter) << name << ": " << highlighter.error().chain();
        // A highlighter that had quietly fallen back to plain text would pass a mere check for
        // success, so the test also asks that it is not plain. The listed names are the registry's
        // own, not aliases, hence the equality with language_name().
        EXPECT_FALSE(highlighter->is_plain()) << name;
        EXPECT_EQ(highlighter->language_name(), name);
    }
}

TEST(LanguageRegistry, RefusesGrammarsOutsideTheAcceptedAbiRange)
{
    // 12 lies below and 16 above the ABIs 14 and 15 that the end of this test shows to be
    // accepted, so both ends of the range are tried.
    for (std::uint32_t abi : { 12u, 16u }) {
        ts::Language odd(ostrel_test_language_with_abi(tree_sitter_json(), abi));
        ts::Parser parser = ts::new_parser();
        auto set = set_language(parser.get(), odd);
        ASSERT_FALSE(set) << abi;
        EXPECT_EQ(set.error().message(), "parse set_language");

        auto& registry = LanguageRegistry::global();
        // Registering does not look at the ABI: the generation still goes up by one, and the
        // refusal comes when a highlighter is created. The count is read right before because the
        // registry is global and its absolute value depends on what ran earlier.
        std::uint64_t before = registry.generation();
        std::string name = "odd-abi-" + std::to_string(abi);
        registry.register_language(LanguageConfig::make(name, odd.get(), "(string) @string"));
        EXPECT_EQ(registry.generation(), before + 1);
        auto highlighter = SyntaxHighlighter::create(name);
        ASSERT_FALSE(highlighter);
        EXPECT_EQ(highlighter.error().message(), "parse set_language");
        // The same name that makes create fail gives a plain text highlighter here, so a caller
        // that uses create_or_plain gets something usable for a grammar that cannot be loaded.
        EXPECT_EQ(SyntaxHighlighter::create_or_plain(name).language_name(), "text");
    }
    // ABI 14 and 15 grammars are both accepted.
    for (std::string_view name : { "json", "c" })
        EXPECT_TRUE(set_language(ts::new_parser().get(), *LanguageRegistry::global().grammar_for(name)));
}

TEST(LanguageSettings, NormalizesNamesThroughTheRegistryThenTheTable)
{
    LanguageRegistry::global().register_language(perl_language());
    RegistrySettingsProvider provider({}, ui_base::input::language::default_settings());
    // "JS" is not a name the registry knows, as lookup there is case sensitive, so its
    // "javascript" has to come from the table. "Unknown" is in neither and comes back in lower
    // case. "typescriptreact" is a registry alias and gives "tsx".
    const std::pair<std::string_view, std::string_view> cases[] = {
        { "JS", "javascript" }, { "Makefile", "make" }, { "Perl", "perl" }, { "perl", "perl" }, { "PY", "python" },
        { "typescriptreact", "tsx" }, { "C++", "cpp" }, { "Unknown", "unknown" },
    };
    for (const auto& [asked, expected] : cases)
        EXPECT_EQ(provider.normalize_name(asked), expected) << asked;
    // Two languages without settings of their own get equal settings. A language without a grammar
    // has no tree to ask about strings and comments, so its syntax context is null and callers
    // must test for that.
    EXPECT_EQ(provider.settings_for("nothing"), provider.settings_for("other"));
    EXPECT_EQ(provider.syntax_context_for("text"), nullptr);
    auto context = provider.syntax_context_for("javascript");
    ASSERT_NE(context, nullptr);
    using Kind = ui_base::input::language::SyntaxContextKind;
    std::string code = "let a = \"str\"; // note\nf(a); /* b */ x; `t${a}u`;";
    const std::pair<std::size_t, Kind> positions[] = {
        { code.find('"'), Kind::Code }, // before the opening quote
        { code.find("str"), Kind::String },
        { code.find("note"), Kind::Comment },
        { code.find('\n'), Kind::Comment }, // the end of a line comment
        { code.find("f("), Kind::Code },
        { code.find(" x;"), Kind::Code }, // right after a block comment
        { code.find(" b "), Kind::Comment },
        { code.find("${a") + 2, Kind::Code }, // an interpolation
        { code.find("u`"), Kind::String },
    };
    for (const auto& [offset, kind] : positions)
        EXPECT_EQ(context->kind_at(code, offset), kind) << offset;
}

TEST(CaptureNames, FallBackToTheFirstComponentOnly)
{
    theme::SyntaxColors syntax;
    // The styles array runs parallel to names, so a style is set by the position of its name. A
    // name that is not in the list sets nothing and reports nothing, which would show up below as
    // a missing style.
    auto set = [&](std::string_view name, theme::ThemeStyle style) {
        for (std::size_t i = 0; i < HighlightCaptureNames::names.size(); ++i)
            if (HighlightCaptureNames::names[i] == name)
                syntax.styles[i] = style;
    };
    // The hue works as a label: 1 to 7 tell which entry answered, and the other components do not
    // matter.
    auto color = [](float h) { return theme::ThemeStyle { gui::Hsla { h, 0.5f, 0.5f, 1 }, {}, {} }; };
    for (auto [name, h] : { std::pair { "function", 1.f }, { "punctuation", 2.f }, { "variable", 3.f },
             { "constant", 4.f }, { "type", 5.f }, { "string", 6.f }, { "punctuation.bracket", 7.f } })
        set(name, color(h));
    set("keyword", theme::ThemeStyle { {}, theme::FontStyle::Italic, {} });
    set("title", theme::ThemeStyle { {}, theme::FontStyle::Underline, 950 });

    // A name is looked up whole, then by what stands before its first dot. "punctuation.delimiter"
    // has no style here and takes 2 from "punctuation". "punctuation.bracket.longer.than.any.name"
    // also gives 2 and not the 7 of "punctuation.bracket", because components are not dropped one
    // at a time from the end. ".x" has an empty first component and finds nothing.
    const std::pair<std::string_view, std::optional<float>> cases[] = {
        { "function.method", 1.f }, { "punctuation.bracket", 7.f }, { "punctuation.delimiter", 2.f },
        { "variable.builtin", 3.f }, { "constant.builtin", 4.f }, { "type.builtin", 5.f }, { "function.macro", 1.f },
        { "variable.parameter", 3.f }, { "variable.member", 3.f }, { "string.special.symbol", 6.f },
        { "escape", std::nullopt }, { "delimiter", std::nullopt }, { "none", std::nullopt },
        { "namespace", std::nullopt }, { "text.uri", std::nullopt }, { "local.reference", std::nullopt },
        { "injection.content", std::nullopt }, { ".x", std::nullopt }, { "", std::nullopt },
        { "punctuation.bracket.longer.than.any.name", 2.f },
    };
    theme::HighlightTheme highlight;
    highlight.style.syntax = syntax;
    // The theme's resolver is checked next to the direct lookup for every name, so that if it
    // remembers or prepares answers these cannot drift from HighlightCaptureNames::style.
    auto resolver = make_style_resolver(highlight);
    for (const auto& [name, h] : cases) {
        auto style = HighlightCaptureNames::style(syntax, name);
        ASSERT_EQ(style.has_value(), h.has_value()) << name;
        if (h) {
            EXPECT_EQ(style->color->h, *h) << name;
        }
        EXPECT_EQ((*resolver)(name), style) << "the resolver answers as the lookup does: " << name;
    }
    // Pins a position in the list. Styles are found by index, so an entry inserted further up
    // would move every style after it.
    EXPECT_EQ(HighlightCaptureNames::names[3], "comment.doc");
    // "keyword" was given a font style without a colour. The lookup must still answer, with the
    // colour left unset, so that the colour of an enclosing style can show through.
    auto keyword = HighlightCaptureNames::style(syntax, "keyword");
    ASSERT_TRUE(keyword);
    EXPECT_FALSE(keyword->color);
    EXPECT_EQ(keyword->font_style, gui::FontStyle::Italic);
    // Underline has no counterpart among the slants and comes out as Normal rather than unset. The
    // weight 950 comes out as 900.
    auto title = HighlightCaptureNames::style(syntax, "title");
    EXPECT_EQ(title->font_style, gui::FontStyle::Normal);
    EXPECT_EQ(title->font_weight, gui::FontWeight { 900 });
}

// "#match?" and "#not-match?" hold as their regular expressions say, also for patterns whose
// first character lets most subjects fail before the expression runs.
TEST(Queries, MatchPredicatesFollowTheirExpressions)
{
    // The backslashes are halved twice: "\\\\d" in this file is \\d in the query source, and the
    // query language reads that as the expression \d. The rows pair subjects that match with ones
    // that fail at a chosen element, such as "^ab+c" with "abbc" and "ac".
    const struct {
        std::string_view expression; // as written in a query string
        std::string_view subject;
        bool matches;
    } cases[] = {
        { "^[A-Z]", "Abc", true },
        { "^[A-Z]", "abc", false },
        { "^[a-c]", "b", true },
        { "^[a-c]", "d", false },
        { "^[A-Z][A-Z\\\\d_]+$", "MAX_2", true },
        { "^[A-Z][A-Z\\\\d_]+$", "Max", false },
        { "^(arguments|module)$", "module", true },
        { "^(arguments|module)$", "modules", false },
        { "^(arguments|module)$", "console", false },
        { "^ya?ml$", "yml", true },
        { "^ya?ml$", "xml", false },
        { "^--", "--x", true },
        { "^--", "-x", false },
        // The first element may be left out, or another alternative need not start at the start.
        { "^a?b", "b", true },
        { "^[A-Z]*x", "x", true },
        { "^(a|b)?c", "c", true },
        { "^[A-Z]|x", "ax", true },
        { "^[^A-Z]", "a", true },
        { "^\\\\d", "7", true },
        { "(?i)^[a-z]", "Q", true },
        { "[A-Z]", "aB", true },
        // Plain characters and classes after the first one, after "(?s)" too.
        { "(?s)^/[*][*][^*].*[*]/$", "/** doc */", true },
        { "(?s)^/[*][*][^*].*[*]/$", "// doc", false },
        { "(?s)^/[*][*][^*].*[*]/$", "/* doc */", false },
        { "(?s)^/[*][*][^*].*[*]/$", "/**/", false },
        { "^ab+c", "abbc", true },
        { "^ab+c", "ac", false },
        { "^ab?c", "ac", true },
        { "^ab*c", "ac", true },
        { "^ab{0,2}c", "ac", true },
        { "^a[bc]d", "acd", true },
        { "^a[bc]d", "aed", false },
        { "^a.c", "a-c", true },
        { "^a\\\\.c", "a.c", true },
        { "^a\\\\.c", "abc", false },
        { "^ab", "a", false },
        { "^a(?i)b", "aB", true },
    };
    // JSON serves as a carrier: inside a string the subject becomes one string_content node whose
    // text is exactly the subject. This holds as long as no subject contains a quote or a
    // backslash, which would end or split that node.
    auto grammar = *LanguageRegistry::global().grammar_for("json");
    for (const auto& c : cases) {
        std::string source(c.subject);
        Rope text("[\"" + source + "\"]");
        ts::Parser parser = ts::new_parser();
        ASSERT_TRUE(set_language(parser.get(), grammar));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
        for (std::string_view predicate : { "match?", "not-match?" }) {
            std::string query_source
                = "((string_content) @s (#" + std::string(predicate) + " @s \"" + std::string(c.expression) + "\"))";
            auto query = CompiledQuery::compile(grammar, query_source);
            ASSERT_TRUE(query) << query_source;
            QueryMatches matches(*query, ts_tree_root_node(tree.get()), text);
            TSQueryMatch match;
            const bool found = matches.next(match);
            // The two predicates must give opposite answers. With matches false, "match?" expects
            // false == true, so nothing found, and "not-match?" expects false == false, so a
            // match. A predicate that was simply ignored would find one both times and fail one of
            // the two.
            EXPECT_EQ(found, c.matches == (predicate == "match?")) << query_source << " on " << c.subject;
        }
    }
}

// Whether a match starts where a range of bytes is, as asked while the pass of the layers
// waits: never false where a cursor over the bytes finds a match, never true where one over a
// byte more on each side finds none (line comments are not doc comments, calls of other names
// are not tagged templates). A query whose patterns do not all start at one node type is
// answered by the cursor itself.
TEST(Queries, MatchesInARangeAreThoseOfACursorOverIt)
{
    // The sample mixes things that look alike: a line comment and a doc comment, a regular
    // expression, a call of log, and two tagged templates of which only one has a tag that names a
    // language. A prefilter that looks at node types alone would answer yes too often here.
    const std::string code = "// line\nfunction f(a) {\n  return console.log(a, /x+y/g);\n}\n/** doc */\n"
                             "const s = css`a { }`;\nconst t = other`b`;\nlet u = [1, 2]; // end\n";
    auto grammar = *LanguageRegistry::global().grammar_for("javascript");
    auto config = *LanguageRegistry::global().language("javascript");
    Rope text(code);
    ts::Parser parser = ts::new_parser();
    ASSERT_TRUE(set_language(parser.get(), grammar));
    ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
    const TSNode root = ts_tree_root_node(tree.get());
    // A new cursor is made for each question, as the range is fixed when it starts. Asking for the
    // first match is enough to know whether there is one.
    auto cursor_finds = [&](const CompiledQuery& query, std::uint32_t from, std::uint32_t to) {
        QueryMatches matches(query, root, text, ::text::ByteRange { ByteCount(from), ByteCount(to) });
        TSQueryMatch match;
        return matches.next(match);
    };
    const auto size = static_cast<std::uint32_t>(code.size());
    const std::string sources[] = { *config.injections, "[(comment) (regex_pattern)] @x" };
    for (const auto& source : sources) {
        auto query = CompiledQuery::compile(grammar, source);
        ASSERT_TRUE(query);
        // The second source begins with a bracket: one pattern over two node types, for which the
        // cursor itself must answer. Its results are therefore held to strict equality, the
        // other's to a lower and an upper bound.
        const bool by_cursor = source.starts_with("[");
        int found = 0;
        int none = 0;
        // Ranges that hold a byte at least, as asked (an empty one is the whole text to a cursor).
        for (std::uint32_t from = 0; from < size; ++from) {
            // The widths run from one byte, smaller than most nodes, to 400, which the clamp turns
            // into "from here to the end". As from stays below size, to is at least from + 1 and
            // no range is empty.
            for (std::uint32_t width : { 1u, 3u, 12u, 40u, 400u }) {
                const std::uint32_t to = std::min(from + width, size);
                const bool answer = query->has_match_in(root, text, from, to);
                const bool inside = cursor_finds(*query, from, to);
                // The widened range has to be clamped at both ends. from is unsigned, so taking
                // one from 0 would wrap round to a huge offset.
                const bool around = cursor_finds(*query, from > 0 ? from - 1 : 0, std::min(to + 1, size));
                if (by_cursor) {
                    ASSERT_EQ(answer, inside) << "bytes " << from << ".." << to;
                }
                // Together these two lines say that a match inside the range implies yes, and yes
                // implies a match in the range widened by a byte on each side. Between the two
                // bounds either answer is accepted, since a match that merely touches the range
                // may be counted or not.
                ASSERT_TRUE(!inside || answer) << source << "\nbytes " << from << ".." << to;
                ASSERT_TRUE(!answer || around) << source << "\nbytes " << from << ".." << to;
                (answer ? found : none) += 1;
            }
        }
        // Guards against a test that proves nothing: an answer that was constantly yes or
        // constantly no would leave one of the counts at 0.
        EXPECT_GT(found, 100) << source;
        EXPECT_GT(none, 100) << source;
    }
}

// The nodes a pattern can start at, found by the walk over the core's child lists, are those a
// cursor stops at of the patterns' first types (aliased names too), in its order, each with
// the closest of them above it.
TEST(Queries, StartNodesAreTheNodesACursorMeetsOfThePatternsFirstTypes)
{
    const std::string js
        = "// c\nconst o = { a: 1, b, [k]: f(x) };\nlabel: for (;;) { o.a.b(/r+/g, `t${o}`); break label; }\n"
          "class C { m() { return this.m; } }\n";
    const std::string rs = "fn f<'a>(x: &'a str) -> u32 { let s = S { a: 1 }; println!(\"{}\", x); m!{ y }; 0 }\n"
                           "macro_rules! m { ($e:expr) => { $e }; }\n";
    const struct {
        const char* language;
        const std::string& code;
        const char* query;
        std::vector<std::string> types;
        // The patterns of a query are numbered from 0 in source order. In the last row 1 and 2 are
        // switched off, and pattern 2 starts at a wildcard, which would otherwise deny the whole
        // query its start nodes; only identifier is left to start at.
        std::vector<std::uint32_t> disabled {}; // patterns disabled: they start nowhere
    } cases[] = {
        { "javascript", js, "(identifier) @i (property_identifier) @p", { "identifier", "property_identifier" } },
        { "javascript", js, "(call_expression) @c (template_string) @t (regex_pattern) @r (statement_identifier) @s",
            { "call_expression", "template_string", "regex_pattern", "statement_identifier" } },
        { "javascript", js, "(program) @p (statement_block) @b (comment) @c",
            { "program", "statement_block", "comment" } },
        { "javascript", js, "(shorthand_property_identifier) @s (member_expression) @m",
            { "shorthand_property_identifier", "member_expression" } },
        { "rust", rs, "(macro_invocation) @m (token_tree) @t (identifier) @i",
            { "macro_invocation", "token_tree", "identifier" } },
        { "rust", rs, "(lifetime) @l (field_initializer) @f (type_identifier) @t",
            { "lifetime", "field_initializer", "type_identifier" } },
        { "javascript", js, "(identifier) @i (comment) @c (_ (regex_pattern)) @r", { "identifier" }, { 1, 2 } },
    };
    for (const auto& c : cases) {
        auto grammar = *LanguageRegistry::global().grammar_for(c.language);
        auto query = CompiledQuery::compile(grammar, c.query);
        ASSERT_TRUE(query) << c.query;
        // Disabling must come before start_nodes is asked, because the answer depends on which
        // patterns can still start somewhere.
        for (std::uint32_t pattern : c.disabled)
            query->disable_pattern(pattern);
        Rope text(c.code);
        ts::Parser parser = ts::new_parser();
        ASSERT_TRUE(set_language(parser.get(), grammar));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
        const TSNode root = ts_tree_root_node(tree.get());

        // (type, start byte, end byte, start row, start column, index of the closest above)
        using Found
            = std::tuple<std::string, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
        std::vector<Found> expected;
        // A stack with one entry for each level the cursor is below the root. The top is the index
        // in expected of the nearest listed ancestor, and UINT32_MAX says there is none. If
        // program is listed as entry 0, its children see 0; a listed call_expression among them
        // becomes, say, entry 4, and its own children then see 4.
        std::vector<std::uint32_t> above { UINT32_MAX }; // by cursor depth
        TSTreeCursor cursor = ts_tree_cursor_new(root);
        for (bool more = true; more;) {
            const TSNode node = ts_tree_cursor_current_node(&cursor);
            std::uint32_t closest = above.back();
            const std::string type = ts_node_type(node);
            // Parenthesised names in a query mean named nodes. Without the named test an anonymous
            // token with the same type text would be counted although no such pattern can match
            // it.
            if (ts_node_is_named(node) && std::find(c.types.begin(), c.types.end(), type) != c.types.end()) {
                const TSPoint at = ts_node_start_point(node);
                expected.emplace_back(
                    type, ts_node_start_byte(node), ts_node_end_byte(node), at.row, at.column, closest);
                closest = static_cast<std::uint32_t>(expected.size() - 1);
            }
            // Pushes only when the cursor really went down, so the stack keeps step with its
            // depth. Siblings go on using the entry pushed for their parent, whatever was found in
            // between.
            if (ts_tree_cursor_goto_first_child(&cursor)) {
                above.push_back(closest);
                continue;
            }
            // Climbs until some ancestor has a next sibling and drops one entry for each level. At
            // the root there is no parent to go to, and that ends the walk with the first entry
            // still in place.
            while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
                if (!ts_tree_cursor_goto_parent(&cursor)) {
                    more = false;
                    break;
                }
                above.pop_back();
            }
        }
        // The cursor is a C object that has to be released by hand. No fatal assertion stands
        // between its creation and this line, so it is reached each time.
        ts_tree_cursor_delete(&cursor);

        auto starts = query->start_nodes(root);
        ASSERT_TRUE(starts) << c.query;
        std::vector<Found> found;
        for (const auto& start : *starts) {
            const TSPoint at = ts_node_start_point(start.node);
            found.emplace_back(ts_node_type(start.node), ts_node_start_byte(start.node), ts_node_end_byte(start.node),
                at.row, at.column, start.above);
        }
        // Makes sure the sample text holds something to find. An expected list that was empty or
        // nearly so could equal a wrong answer by accident.
        EXPECT_GE(expected.size(), c.types.size()) << c.query;
        EXPECT_EQ(found, expected) << c.query;
    }
    // A pattern that starts at a wildcard or with siblings has no start nodes of its own.
    auto grammar = *LanguageRegistry::global().grammar_for("javascript");
    // With "_" any node could be the start, and with two sibling roots the match has no single top
    // node. Both queries compile and can be run by a cursor; start_nodes returns nothing for them,
    // and callers have to be ready for that.
    for (const char* source : { "(_ (identifier)) @x", "((comment) (identifier)) @x" }) {
        auto query = CompiledQuery::compile(grammar, source);
        ASSERT_TRUE(query) << source;
        Rope text(js);
        ts::Parser parser = ts::new_parser();
        ASSERT_TRUE(set_language(parser.get(), grammar));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
        EXPECT_FALSE(query->start_nodes(ts_tree_root_node(tree.get()))) << source;
    }
}

// Cursors over some bytes started one after the other where `cursor_starts` says (children of
// the root, most often) find the matches, in the order and with the captures, of one started at
// the root: also where a pattern starts at the root, names a supertype or has sibling roots.
TEST(Queries, ACursorStartedBelowTheRootFindsTheMatchesOfOneStartedAtIt)
{
    const std::string rs = "/// doc\nfn f(a: u32) -> u32 {\n    let v = a + 1;\n    println!(\"{}\", v); v\n}\n"
                           "// line\nstruct S { a: u32 }\nfn g() { f(1); }\nimpl S {\n    fn m(&self) {}\n}\n";
    // The unclosed "(1" and "[2" are deliberate: they put error and missing nodes into the tree,
    // which the query for MISSING below and the shortcut for starting cursors have to cope with.
    const std::string js = "// item\nfunction f(a, b) {\n  const MAX = a + 1;\n  return console.log(`v=${MAX}`, b.field);\n}\n"
                           "let x = (1\nlet y = [2\nclass C {\n  m() { return this.m; }\n}\nlet p = 1; f(p); // end\n";
    const std::string inline_text = "Some *text* and `code` with a [link](http://x/).\nMore **strong** `a` *b* `c`\nplain\n";
    const std::string md = "# Title\n\nSome *text* and `code`.\n\n## Next\n\n- item\n- more\n\n```js\nlet a = 1;\n```\n";
    auto highlights = [](const char* language) { return *LanguageRegistry::global().language(language)->highlights; };
    // below_root is false where a match needs more than one child of the root to be seen: patterns
    // rooted at source_file or program, a wildcard parent that can be the root itself, and sibling
    // patterns such as a comment followed by a function. A cursor started at a single child would
    // miss those.
    const struct {
        const char* language;
        const std::string& code;
        std::string query;
        bool below_root; // whether some range is started below the root
    } cases[] = {
        { "rust", rs, highlights("rust"), true },
        { "javascript", js, highlights("javascript"), true },
        { "markdown", md, highlights("markdown"), true },
        { "markdown_inline", inline_text, highlights("markdown_inline"), true },
        { "rust", rs, "(source_file (function_item name: (identifier) @f)) (identifier) @i", false },
        { "javascript", js, "(declaration) @d (identifier) @i", true },
        { "javascript", js, "[(declaration/lexical_declaration) (number)] @d", true },
        { "rust", rs, "((line_comment) @c . (function_item) @f)", false },
        { "rust", rs, "((line_comment)+ @c (struct_item) @s)", false },
        { "javascript", js, "(MISSING) @m (identifier) @i", true },
        { "javascript", js, "(_ (number) @n) (identifier) @i", false },
        { "javascript", js, "(program (_) @top) (identifier) @i", false },
    };
    using Capture = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    using Found = std::pair<std::uint32_t, std::vector<Capture>>;
    for (const auto& c : cases) {
        auto grammar = *LanguageRegistry::global().grammar_for(c.language);
        auto query = CompiledQuery::compile(grammar, c.query);
        ASSERT_TRUE(query) << c.query;
        Rope text(c.code);
        ts::Parser parser = ts::new_parser();
        ASSERT_TRUE(set_language(parser.get(), grammar));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
        const TSNode root = ts_tree_root_node(tree.get());
        // Reduces each match to its pattern and the index and bytes of its captures. Nodes cannot
        // be compared with ==, and the captures point into memory of the cursor that the next
        // match may overwrite.
        auto matches_from = [&](TSNode node, std::uint32_t from, std::uint32_t to) {
            std::vector<Found> found;
            QueryMatches matches(*query, node, text, ::text::ByteRange { ByteCount(from), ByteCount(to) });
            TSQueryMatch match;
            while (matches.next(match)) {
                Found one { match.pattern_index, {} };
                for (std::uint16_t i = 0; i < match.capture_count; ++i)
                    one.second.emplace_back(match.captures[i].index, ts_node_start_byte(match.captures[i].node),
                        ts_node_end_byte(match.captures[i].node));
                found.push_back(std::move(one));
            }
            return found;
        };
        // Every row, every row from its third byte, and runs of two and three rows.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
        // Runs one step past the last byte so that the text after the final line feed also gives a
        // row. "a\nbc\n" gives 0..1, 2..4 and 5..5; the last is empty and is skipped further down.
        for (std::uint32_t start = 0, i = 0; i <= c.code.size(); ++i)
            if (i == c.code.size() || c.code[i] == '\n') {
                rows.emplace_back(start, i);
                start = i + 1;
            }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ranges.push_back(rows[i]);
            // Starts two bytes into the row, so the range begins in the middle of a node for most
            // rows. The minimum keeps a short row from starting behind its end: a row holding just
            // "}" becomes empty.
            ranges.emplace_back(std::min(rows[i].first + 2, rows[i].second), rows[i].second);
            for (std::size_t more : { 1u, 2u })
                if (i + more < rows.size())
                    ranges.emplace_back(rows[i].first, rows[i + more].second);
        }
        int below = 0;
        std::array<TSNode, 8> room;
        for (auto [from, to] : ranges) {
            // An empty range would not narrow the cursor but open it to the whole text, so blank
            // rows are passed over.
            if (from >= to)
                continue;
            std::vector<Found> found;
            // The matches of all starts are joined in the order the starts come. If two starts
            // overlapped, a match would appear twice; if one was left out or out of order, the
            // list would differ from the single cursor's.
            for (TSNode start : query->cursor_starts(root, from, to, room)) {
                below += !ts_node_eq(start, root);
                auto more = matches_from(start, from, to);
                found.insert(found.end(), more.begin(), more.end());
            }
            ASSERT_EQ(found, matches_from(root, from, to)) << c.language << " " << c.query << "\nbytes " << from << ".." << to;
        }
        // Checks in both directions: queries that can be started lower down must make use of it
        // for some range, and the others must have started at the root for every range.
        EXPECT_EQ(below > 0, c.below_root) << c.query;
    }
}

TEST(SyntaxHighlighter, StylesTheCapturesOfRealGrammars)
{
    struct Case {
        std::string_view language;
        std::string_view text;
        // A needle is found by its first occurrence, so it often carries one more character. "f("
        // avoids the f of "function", and "N;" the N of the define line, which is a different
        // place from the use that should be styled as a constant.
        std::vector<std::pair<std::string_view, std::string_view>> expected; // needle, capture
    };
    const Case cases[] = {
        { "javascript", "const MAX = 1; // note\nfunction f(a) { return console.log(`x${a}`); }",
            { { "const", "keyword" }, { "MAX", "constant" }, { "1", "number" }, { "// note", "comment" },
                { "f(", "function" }, { "console", "variable.builtin" }, { "log", "function.method" },
                { "${", "punctuation.special" } } },
        { "rust", "/// doc\nfn main() { let v: u32 = 3; println!(\"{}\", v); }",
            { { "/// doc", "comment.doc" }, { "fn", "keyword" }, { "main", "function" }, { "u32", "type.builtin" },
                { "println", "function.macro" } } },
        { "python", "def f(x):\n    return len(x) # c\n",
            { { "def", "keyword" }, { "f(", "function" }, { "len", "function.builtin" }, { "# c", "comment" } } },
        { "json", "{\"k\": [true, null, 2]}",
            { { "\"k\"", "property" }, { "true", "boolean" }, { "null", "constant.builtin" }, { "2", "number" } } },
        { "c", "#define N 3\nint main(void) { return N; }",
            { { "#define", "keyword" }, { "int", "type" }, { "main", "function" }, { "N;", "constant" } } },
        { "go", "package m\nfunc f() { x := len(\"s\") }",
            { { "func", "keyword" }, { "len", "function.builtin" }, { "\"s\"", "string" } } },
        { "typescript", "function f(a: number): string { return a; }",
            { { "number", "type.builtin" }, { "a:", "variable.parameter" }, { "function", "keyword" } } },
        { "tsx", "const e = <Box id=\"a\" />;", { { "Box", "type" }, { "\"a\"", "string" } } },
        { "yaml", "key: 3 # c\n", { { "key", "property" }, { "3", "number" }, { "# c", "comment" } } },
        { "toml", "[t]\na = true\n", { { "a", "property" }, { "true", "boolean" } } },
        { "css", "a.b { color: #fff; }", { { "a", "tag" }, { "color", "property" }, { "fff", "string.special" } } },
        { "bash", "if true; then echo -n $X; fi", { { "if", "keyword" }, { "echo", "function" }, { "-n", "constant" } } },
    };
    for (const auto& c : cases) {
        // Each case has a resolver of its own, so the numbers given to captures start afresh and
        // nothing carries over from another language.
        NameResolver names;
        auto resolver = names.resolver();
        SyntaxHighlighter h = *SyntaxHighlighter::create(c.language);
        Rope text(c.text);
        auto styles = highlight(h, text, resolver);
        expect_cover(styles, 0, c.text.size());
        for (const auto& [needle, capture] : c.expected)
            EXPECT_EQ(names.name_at(styles, c.text, needle), capture) << c.language << ": " << needle;
    }
}

TEST(SyntaxHighlighter, CoversTheRequestedRangeExactly)
{
    NameResolver names;
    auto resolver = names.resolver();
    SyntaxHighlighter h = *SyntaxHighlighter::create("js");
    EXPECT_EQ(h.language_name(), "javascript");
    std::string code = "let s = \"héllo\";";
    Rope text(code);
    ASSERT_TRUE(h.update({}, text, ts::no_budget));

    // An empty range still yields one span, with the default style, so a caller that lays out an
    // empty row has something to work with.
    auto empty = h.styles({ ByteCount(3), ByteCount(3) }, resolver);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].start, 3u);
    EXPECT_EQ(empty[0].style, gui::HighlightStyle {});

    // Cut at the range; a cut inside "é" widens to the character.
    std::size_t e = code.find("é");
    auto cut = h.styles({ ByteCount(e + 1), ByteCount(code.size()) }, resolver);
    EXPECT_EQ(cut.front().start, e + 1);
    // The ten bytes past the end of the text are covered too, by a span in the default style. The
    // result always reaches the end that was asked for, so callers need not clamp it themselves.
    auto past = h.styles({ ByteCount(0), ByteCount(code.size() + 10) }, resolver);
    expect_cover(past, 0, code.size() + 10);
    EXPECT_EQ(past.back().style, gui::HighlightStyle {});

    // Over many rope chunks, every row cut inside its "€": the string's style widens to the
    // whole character, and every other edge is a character boundary.
    std::string many;
    for (int i = 0; i < 3000; ++i)
        many += "let s" + std::to_string(i) + " = \"h\xc3\xa9llo \xe2\x82\xac\";\n";
    // The letters come as hex escapes: é is two bytes and € three, E2 82 AC. A hex escape takes in
    // every hex digit that follows, and it works here because "l" is not one; a letter from a to f
    // after the escape would be swallowed.
    Rope long_text(many);
    ASSERT_TRUE(h.update({}, long_text, ts::no_budget));
    std::size_t rows = 0;
    // E2 occurs once in each row, as the lead byte of its euro sign, so this visits one place per
    // row. The range stops at at + 1, after the first of three bytes, and the last span has to end
    // at at + 3.
    for (std::size_t at = many.find("\xe2"); at != std::string::npos; at = many.find("\xe2", at + 1), ++rows) {
        // In the first row no line feed comes before the place and rfind gives npos, so the row
        // starts at 0; in the others it starts one past the line feed.
        std::size_t row_start = many.rfind('\n', at) == std::string::npos ? 0 : many.rfind('\n', at) + 1;
        auto spans = h.styles({ ByteCount(row_start), ByteCount(at + 1) }, resolver);
        ASSERT_EQ(spans.back().end, at + 3) << "row " << rows;
        EXPECT_EQ(names.name_at(spans, many, "\xe2", at), "string");
        for (const auto& span : spans)
            EXPECT_TRUE(long_text.is_char_boundary(ByteCount(span.start))) << span.start;
    }
    // Shows that the loop went through all rows; with no euro sign found, the checks inside it
    // would have passed without running.
    EXPECT_EQ(rows, 3000u);

    // Plain text for languages without a grammar.
    SyntaxHighlighter plain = SyntaxHighlighter::create_or_plain("html");
    EXPECT_EQ(plain.language_name(), "text");
    EXPECT_FALSE(SyntaxHighlighter::create("html"));
    EXPECT_EQ(SyntaxHighlighter::create("html").error().message(),
        "language html is not registered in `LanguageRegistry`");
    // Updating and styling a plain highlighter must work although it has no grammar: the answer is
    // one span over the whole text in the default style, the same shape callers get from a real
    // one.
    plain.update({}, text, ts::no_budget);
    auto flat = plain.styles({ ByteCount(0), text.len() }, resolver);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat[0].style, gui::HighlightStyle {});
}

// Builds lines like "function f0(a) { return a + 0; }", 33 bytes with the line feed for a
// one-digit number. Every line is an item of its own at the top level, which gives the parser many
// untouched neighbours to take over after an edit.
std::string one_line_functions(int count)
{
    std::string code;
    for (int i = 0; i < count; ++i)
        code += "function f" + std::to_string(i) + "(a) { return a + " + std::to_string(i) + "; }\n";
    return code;
}

TEST(SyntaxHighlighter, ParsesIncrementallyAndKeepsTheEditedTreeWhenOutOfTime)
{
    NameResolver names;
    auto resolver = names.resolver();
    SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
    Rope text(one_line_functions(20000));
    // The last argument is a version of the text. Version 1 passed again must return at once, even
    // with an edit and a budget of 1 ns; the edit passed there has no valid points and would spoil
    // the tree if it were applied.
    ASSERT_TRUE(h.update({}, text, ts::no_budget, 1));
    EXPECT_TRUE(h.update({ TSInputEdit { 0, 1, 1, {}, {}, {} } }, text, 1, 1)) << "same version: nothing to do";

    // Insert "x" before the first "function"; a 1 ns budget runs out.
    Rope edited = text;
    edited.insert(ByteCount(0), "x");
    // The fields are start, old end and new end as bytes, then the same three as row and column.
    // Inserting one byte at 0 gives 0, 0, 1, and the new end lies at row 0, column 1.
    TSInputEdit edit { 0, 0, 1, { 0, 0 }, { 0, 0 }, { 0, 1 } };
    // False means the text has no finished tree yet. The edit has been applied to the old tree all
    // the same, so "return", at byte 17 before, is styled at byte 18 of the new text.
    EXPECT_FALSE(h.update({ edit }, edited, 1, 2));
    std::string after = edited.to_string();
    auto styles = h.styles({ ByteCount(0), ByteCount(200) }, resolver);
    EXPECT_EQ(names.name_at(styles, after, "return"), "keyword") << "the edited old tree still answers";

    // With time the tree catches up: "xfunction" is an identifier now.
    EXPECT_TRUE(h.update({}, edited, ts::no_budget, 3));
    // The update above got a new version but no edits, as the old tree had already been shifted by
    // the call that ran out of time. Handing over the same edit once more would move everything by
    // a second byte.
    styles = h.styles({ ByteCount(0), ByteCount(200) }, resolver);
    EXPECT_NE(names.name_at(styles, after, "xfunction"), "keyword");
}

// A reparse that took longer than the budget is not tried again on the UI thread: the edits are
// applied to the old tree until a parse (maybe the background one) was quick enough again.
TEST(SyntaxHighlighter, SkipsTheSynchronousParseWhileTheLastReparseTookLongerThanTheBudget)
{
    NameResolver names;
    auto resolver = names.resolver();
    SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
    Rope text(one_line_functions(200));
    ASSERT_TRUE(h.update({}, text, ts::no_budget, 1));
    std::uint64_t version = 1;
    // Inserts one "x" at the very start, the edit that touches every offset after it, and raises
    // the version so that the update cannot be taken for a repeat. The captured text and version
    // are changed in place and carry over from step to step.
    auto type_x = [&](std::uint32_t budget) {
        Rope edited = text;
        edited.insert(ByteCount(0), "x");
        text = edited;
        return h.update({ TSInputEdit { 0, 0, 1, { 0, 0 }, { 0, 0 }, { 0, 1 } } }, text, budget, ++version);
    };
    const std::uint32_t second = 1'000'000'000;
    // Each step types "x" at the start and updates under its budget; then, where asked, the
    // background parse runs and is installed.
    const struct {
        std::uint32_t budget;
        bool parsed;
        std::uint64_t skipped;
        bool background;
    } steps[] = {
        { second, true, 0, false }, // nothing measured yet: tried, and done well within a second
        { 1, false, 1, false },     // that reparse took longer than 1 ns: only the edit is applied
        { 1, false, 2, true },      // again; the background parse measures its own reparse
        { second, true, 2, false }, // which took less than a second: tried again
        { 1, false, 3, false },
    };
    // parses_skipped counts up over the highlighter's life, hence the rising numbers in the table.
    // Five steps put at most five letters in front, so the first "return" stays between bytes 18
    // and 22, well within the 60 that are styled.
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(type_x(steps[i].budget), steps[i].parsed) << "step " << i;
        EXPECT_EQ(h.parses_skipped(), steps[i].skipped) << "step " << i;
        auto styles = h.styles({ ByteCount(0), ByteCount(60) }, resolver);
        EXPECT_EQ(names.name_at(styles, text.to_string(), "return"), "keyword") << "step " << i << ": a tree answers";
        if (steps[i].background) {
            auto input = h.background_parse();
            auto result = SyntaxHighlighter::run(input, {});
            ASSERT_TRUE(result);
            h.install(std::move(*result));
            // The root reaching the end of the text shows that the installed tree belongs to the
            // current text, with every letter typed so far, and not to the one last parsed in an
            // update.
            EXPECT_EQ(ts_node_end_byte(ts_tree_root_node(h.tree())), text.len().value);
        }
    }
}

TEST(SyntaxHighlighter, FreesTreesOnTheDropThread)
{
    // Counted by what was sent, not by what has been freed so far: boxes of earlier tests
    // may still be on their way to the thread.
    std::uint64_t sent = sent_tree_boxes();
    { SyntaxHighlighter never = *SyntaxHighlighter::create("json"); }
    EXPECT_EQ(sent_tree_boxes(), sent) << "a highlighter that never parsed sends nothing";
    {
        // The inner scope matters: leaving it destroys the highlighter, and that is what sends its
        // tree to the thread. The count is therefore read after the closing brace.
        SyntaxHighlighter parsed = *SyntaxHighlighter::create("json");
        parsed.update({}, Rope("[1]"), ts::no_budget);
    }
    ASSERT_GT(sent_tree_boxes(), sent);
    {
        // An old tree replaced by a reparse from it holds alone only what that parse rebuilt: it
        // is freed where the new tree is taken in. A tree replaced by a whole parse goes.
        SyntaxHighlighter h = *SyntaxHighlighter::create("json");
        Rope text("[1, 2]");
        ASSERT_TRUE(h.update({}, text, ts::no_budget));
        Rope edited("[1, 23]");
        // "[1, 2]" has its closing bracket at byte 5, so the 3 goes in at 5 and the new end is 6.
        // The next edit puts the 4 at 6. before is read after the first parse, so each check below
        // counts only the trees replaced since then.
        TSInputEdit edit { 5, 5, 6, { 0, 5 }, { 0, 5 }, { 0, 6 } };
        const std::uint64_t before = sent_tree_boxes();
        ASSERT_TRUE(h.update({ edit }, edited, ts::no_budget));
        EXPECT_EQ(sent_tree_boxes(), before) << "after a reparse from the old tree";
        Rope again("[1, 234]");
        h.apply_edit_only(TSInputEdit { 6, 6, 7, { 0, 6 }, { 0, 6 }, { 0, 7 } }, again);
        auto input = h.background_parse();
        auto result = SyntaxHighlighter::run(input, {});
        // reparse_ns is set when the run started from an old tree. Without this check a run that
        // parsed the text from nothing would make the next count mean something else.
        ASSERT_TRUE(result && result->reparse_ns);
        h.install(std::move(*result));
        EXPECT_EQ(sent_tree_boxes(), before) << "after a short background reparse";
        // A new text without edits gives the parser nothing to reuse, so the old tree shares
        // nothing with the new one and is expensive enough to be sent away: exactly one more.
        ASSERT_TRUE(h.update({}, Rope("[7]"), ts::no_budget));
        EXPECT_EQ(sent_tree_boxes(), before + 1) << "after a whole parse";
    }
    // The thread frees everything sent; the test's time limit bounds the wait.
    std::uint64_t wanted = sent_tree_boxes();
    // Both counters only go up, and the target is read once before the loop. The sleep keeps the
    // wait from using a core while the other thread frees the trees.
    while (dropped_tree_boxes() < wanted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The pointers lead into the highlighter's own list, so they hold until the next update or install
// and must be fetched again after one. The order is that of the list.
std::vector<const InjectionLayer*> layers_of(const SyntaxHighlighter& h, std::string_view language)
{
    std::vector<const InjectionLayer*> out;
    for (const auto& layer : h.layers())
        if (layer.language == language)
            out.push_back(&layer);
    return out;
}

TEST(Injections, InjectCodeBlocksInlineTextAndTemplates)
{
    // Seventy letters as a language name: an info string too long to be one. The html block has a
    // proper name but no registered language. Both must pass without a layer and without failing
    // the update, which leaves the js block and the inline text.
    std::string long_info(70, 'j');
    std::string md = "# Title *x*\n\nplain words\n\nsome `code` here\n\n```js\nlet a = 1;\n```\n\n```html\n<b></b>\n```\n\n```"
        + long_info + "\nq\n```\n\nlast [link](u)\n";
    SyntaxHighlighter h = *SyntaxHighlighter::create("markdown");
    Rope text(md);
    ASSERT_TRUE(h.update({}, text, ts::no_budget));
    auto js = layers_of(h, "javascript");
    ASSERT_EQ(js.size(), 1u);
    EXPECT_EQ(md.substr(js[0]->start, js[0]->end - js[0]->start), "let a = 1;\n");
    EXPECT_TRUE(layers_of(h, "html").empty());
    EXPECT_EQ(h.layers().size(), 2u) << "the long info string gives no injection";

    auto inline_layers = layers_of(h, "markdown_inline");
    ASSERT_EQ(inline_layers.size(), 1u);
    // All inline text of the document shares one layer, which runs from the heading to the link at
    // the end. Its ranges touch one another, so they form one unbroken stretch although code
    // blocks lie between the paragraphs.
    const auto& ranges = inline_layers[0]->ranges;
    EXPECT_TRUE(inline_layers[0]->combined);
    EXPECT_EQ(inline_layers[0]->start, md.find("Title"));
    EXPECT_EQ(inline_layers[0]->end, md.find("(u)") + 3);
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_EQ(ranges[i - 1].end_byte, ranges[i].start_byte) << "gaps are covered";
    // Layers are listed by where they start. The inline layer comes before the js one here because
    // the heading stands above the block.
    for (std::size_t i = 1; i < h.layers().size(); ++i)
        EXPECT_LE(h.layers()[i - 1].start, h.layers()[i].start);

    NameResolver names;
    auto resolver = names.resolver();
    auto styles = h.styles({ ByteCount(0), text.len() }, resolver);
    EXPECT_EQ(names.name_at(styles, md, "let"), "keyword");
    EXPECT_EQ(names.name_at(styles, md, "`code`"), "text.code.span");
    EXPECT_EQ(names.name_at(styles, md, "link"), "link_text");

    SyntaxHighlighter tagged = *SyntaxHighlighter::create("javascript");
    // The ${x} splits the template, and css must not see it as text. The two ranges are "a {
    // color: red; } " and " b { }" in a single layer, so the css grammar reads them as one sheet.
    std::string js_code = "const s = css`a { color: red; } ${x} b { }`;";
    tagged.update({}, Rope(js_code), ts::no_budget);
    auto css = layers_of(tagged, "css");
    ASSERT_EQ(css.size(), 1u);
    ASSERT_EQ(css[0]->ranges.size(), 2u) << "only the string fragments";
    EXPECT_EQ(js_code.substr(css[0]->ranges[0].start_byte, 4), "a { ");
}

TEST(Injections, MergeOverlappingEmphasisWithTheInnerStyle)
{
    SyntaxHighlighter h = *SyntaxHighlighter::create("markdown");
    std::string md = "an *emph `code` more* end\n";
    Rope text(md);
    ASSERT_TRUE(h.update({}, text, ts::no_budget));
    // Each of the two captures sets one property, and they are different ones, so the result shows
    // which of them reached a byte. Every other name gives no style, as in a theme that does not
    // mention it.
    auto resolver = [](std::string_view name) -> std::optional<gui::HighlightStyle> {
        gui::HighlightStyle style;
        if (name == "emphasis")
            style.font_style = gui::FontStyle::Italic;
        else if (name == "text.code.span")
            style.color = gui::Hsla { 1, 1, 0.5f, 1 };
        else
            return std::nullopt;
        return style;
    };
    auto styles = h.styles({ ByteCount(0), text.len() }, resolver);
    auto at = [&](std::string_view needle) {
        std::size_t offset = md.find(needle);
        for (const auto& s : styles)
            if (s.start <= offset && offset < s.end)
                return s.style;
        return gui::HighlightStyle {};
    };
    // "code" lies in the emphasis and in the code span and must have the slant of the one and the
    // colour of the other. If the inner style replaced the outer one the slant would be lost;
    // "more" has the slant alone, and "end" neither.
    EXPECT_EQ(at("code").font_style, gui::FontStyle::Italic);
    EXPECT_TRUE(at("code").color);
    EXPECT_EQ(at("more").font_style, gui::FontStyle::Italic);
    EXPECT_FALSE(at("more").color);
    EXPECT_FALSE(at("end").font_style);
}

TEST(Injections, ReuseTheEditedLayerAndCapSeparateLayers)
{
    std::string md;
    // 600 blocks are more than the 512 separate layers that get built, so the last 88 have none.
    // The inline text at the end comes after all of them and still gets its layer, since a
    // combined layer is not counted against the cap.
    for (int i = 0; i < 600; ++i)
        md += "```json\n[" + std::to_string(i) + "]\n```\n\n";
    md += "tail *x*\n";
    SyntaxHighlighter h = *SyntaxHighlighter::create("markdown");
    Rope text(md);
    ASSERT_TRUE(h.update({}, text, ts::no_budget));
    EXPECT_EQ(layers_of(h, "json").size(), 512u);
    EXPECT_EQ(layers_of(h, "markdown_inline").size(), 1u) << "combined injections are still built";

    // Edit inside the first block: the layer follows the edit and is rebuilt.
    std::size_t at = md.find("[0]") + 1;
    Rope edited = text;
    edited.insert(ByteCount(at), "1");
    ::text::Point p = text.offset_to_point(ByteCount(at));
    // The first fence line "```json\n" is 8 bytes, so the bracket is at 8 and the edit at 9, row
    // 1, column 1. Start and old end are the same point for an insertion, and the new end is one
    // column further.
    TSInputEdit edit { std::uint32_t(at), std::uint32_t(at), std::uint32_t(at + 1), ts::to_point(p), ts::to_point(p),
        { std::uint32_t(p.row.value), std::uint32_t(p.column.value + 1) } };
    ASSERT_TRUE(h.update({ edit }, edited, ts::no_budget));
    // Fetched anew, because the update has replaced the list that earlier pointers would lead
    // into. The first json layer must now hold "[10]\n", 5 bytes, and not the 4 it had.
    auto json = layers_of(h, "json");
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json[0]->end - json[0]->start, 5u); // "[10]\n"
}

// The nodes of a tree as (type, start, end), depth first.
std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> nodes_of(const TSTree* tree)
{
    // Turns a tree into values that can be compared and printed. The cursor visits anonymous
    // tokens as well as named nodes, so a difference in a bracket is noticed. Depth itself is not
    // stored; order, types and extents stand for the shape.
    std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> nodes;
    TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
    for (bool more = true; more;) {
        TSNode node = ts_tree_cursor_current_node(&cursor);
        nodes.emplace_back(ts_node_type(node), ts_node_start_byte(node), ts_node_end_byte(node));
        // Goes down if it can, else to the right. When neither works the loop below climbs until
        // an ancestor has a next sibling, and if it reaches the root without one, more stays false
        // and the walk is over.
        if (ts_tree_cursor_goto_first_child(&cursor) || ts_tree_cursor_goto_next_sibling(&cursor))
            continue;
        more = false;
        while (ts_tree_cursor_goto_parent(&cursor))
            if (ts_tree_cursor_goto_next_sibling(&cursor)) {
                more = true;
                break;
            }
    }
    ts_tree_cursor_delete(&cursor);
    return nodes;
}

// Removes the byte at `at`, or inserts `inserted` there, in both copies of the text; returns the edit.
TSInputEdit edit_text(Rope& text, std::string& current, std::size_t at, bool remove, const std::string& inserted)
{
    // Works on a copy so that the old text is still there for the old end point. The new end is
    // measured in the edited text, and only then does text take the new value. Removing byte 9
    // gives the bytes 9, 10, 9; inserting "ab" there gives 9, 9, 11.
    Rope edited = text;
    auto start = text.offset_to_point(ByteCount(at));
    if (remove) {
        edited.replace({ ByteCount(at), ByteCount(at + 1) }, "");
        current.erase(at, 1);
    } else {
        edited.insert(ByteCount(at), inserted);
        current.insert(at, inserted);
    }
    auto old_end = text.offset_to_point(ByteCount(remove ? at + 1 : at));
    // Counts inserted.size() in both cases, so a removal has to be called with an empty string;
    // other text would be ignored by the branch above and yet move the new end.
    auto new_end = edited.offset_to_point(ByteCount(at + inserted.size()));
    text = edited;
    return TSInputEdit { std::uint32_t(at), std::uint32_t(remove ? at + 1 : at), std::uint32_t(at + inserted.size()),
        ts::to_point(start), ts::to_point(old_end), ts::to_point(new_end) };
}

// The background parse of the current text, run here and installed.
void parse_in_background(SyntaxHighlighter& h)
{
    auto input = h.background_parse();
    input.layer_budget.reset(); // a loaded machine must not cut the pass being compared
    // The run takes its input by itself and touches the highlighter only through install. The
    // assertion after it leaves this helper alone, which is why the callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    auto result = SyntaxHighlighter::run(input, {});
    ASSERT_TRUE(result);
    h.install(std::move(*result));
}

// After edits the injection query only runs near them: random edits, each compared with the
// whole pass over the same new tree from the same previous layers. The edits arrive in turn as
// one edit parsed at once, several edits in one update, and edits applied while the text waits
// for a background parse (which then runs and is installed).
TEST(Injections, ThePassAfterEditsBuildsWhatAWholePassBuilds)
{
    std::string js;
    for (int i = 0; i < 12; ++i)
        js += "function f" + std::to_string(i) + "(a) {\n  const s = css`a { color: red; } ${a} b { }`;\n  return json`[" + std::to_string(i)
            + "]` + a;\n}\n";
    std::string md = "---\ntitle: x\n---\n\n# Head *a*\n\n";
    for (int i = 0; i < 8; ++i)
        md += "Some *emph* and `code` " + std::to_string(i) + ".\n\n```js\nlet a = " + std::to_string(i) + ";\n```\n\n```json\n[1]\n```\n\n";
    std::string rs;
    for (int i = 0; i < 10; ++i)
        rs += "fn f" + std::to_string(i) + "() {\n    println!(\"{}\", " + std::to_string(i) + ");\n    vec![1, 2];\n}\n";
    const struct {
        const char* language;
        std::string text;
    } cases[] = { { "javascript", js }, { "markdown", md }, { "rust", rs } };
    enum class Arrival { One, Several, Background };
    const Arrival arrivals[] = { Arrival::One, Arrival::Several, Arrival::Background };
    const std::string alphabet = "ab `*\n(){}#-[]!\"$";
    // A fixed seed makes a failing step come back in each run. The numbers are cut down with %
    // rather than a distribution, because the standard fixes the output of mt19937 but not that of
    // the distributions.
    std::mt19937 random(14133);
    const auto near_before = InjectionLayers::near_passes();
    // Flattens the layers to values: language, kind, extent, every range bound and all nodes of
    // the tree. Comparing the trees themselves would compare pointers, and the ranges alone would
    // not show a tree that was left out of date.
    auto layers = [](const std::vector<InjectionLayer>& list) {
        std::vector<std::tuple<std::string, bool, std::uint32_t, std::uint32_t, std::vector<std::uint32_t>,
            std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>>>
            out;
        for (const auto& layer : list) {
            std::vector<std::uint32_t> bounds;
            for (const auto& r : layer.ranges) {
                bounds.push_back(r.start_byte);
                bounds.push_back(r.end_byte);
            }
            out.emplace_back(layer.language, layer.combined, layer.start, layer.end, bounds, nodes_of(layer.tree.get()));
        }
        return out;
    };
    const int steps = 60;
    for (const auto& c : cases) {
        SyntaxHighlighter h = *SyntaxHighlighter::create(c.language);
        std::string current = c.text;
        Rope text(current);
        ASSERT_TRUE(h.update({}, text, ts::no_budget));
        for (int step = 0; step < steps; ++step) {
            const Arrival arrival = arrivals[step % 3];
            // Taken before the edits, as this copy has to start from the same previous layers as
            // the highlighter. The edits are then applied to it one by one, while the highlighter
            // gets them in its own way.
            auto whole = *h.injection_context();
            std::vector<TSInputEdit> edits;
            const int count = arrival == Arrival::One ? 1 : 1 + int(random() % 3);
            for (int e = 0; e < count; ++e) {
                // One more than the size allows an insertion at the very end. A removal needs a
                // byte to remove, hence the test at < size beside the one chance in three.
                const std::size_t at = random() % (current.size() + 1);
                const bool remove = at < current.size() && random() % 3 == 0;
                const std::string inserted = remove ? "" : std::string(1, alphabet[random() % alphabet.size()]);
                // Each edit is given in the offsets of the text that the edit before it left
                // behind, and text already holds the result when the next place is drawn. This is
                // the order in which tree-sitter expects edits to be applied.
                const TSInputEdit edit = edit_text(text, current, at, remove, inserted);
                InjectionLayers::edit(whole.previous, edit);
                edits.push_back(edit);
                if (arrival == Arrival::Background)
                    h.apply_edit_only(edit, text);
            }
            if (arrival == Arrival::Background) {
                ASSERT_NO_FATAL_FAILURE(parse_in_background(h));
            } else {
                ASSERT_TRUE(h.update(edits, text, ts::no_budget));
            }
            // No time limit, so the comparison pass cannot stop half way. It uses the tree the
            // highlighter has just built, so any difference comes from the pass over the layers
            // and not from the parse.
            auto expected = InjectionLayers::compute(std::move(whole), h.tree(), text, std::nullopt);
            ASSERT_EQ(layers(h.layers()), layers(expected))
                << c.language << " after step " << step << " (arrival " << step % 3 << "):\n" << current;
        }
    }
    // Three texts of 60 steps make 180 updates, and more than 90 of them must have taken the short
    // way. Without this the comparison would hold just as well if the whole pass ran each time.
    EXPECT_GT(InjectionLayers::near_passes(), near_before + 3 * steps / 2) << "most passes looked only near the edits";
}

// After an edit the pass of the layers waits until a style needs them: random edits (tagged
// templates, regular expressions and doc comments among them), every third one parsed in the
// background, and after each the styles of the edited rows and of a random range, compared with
// those of a whole highlight of the same text.
TEST(Injections, StylesWhileTheLayerPassWaitsAreThoseOfAWholeHighlight)
{
    std::string plain;
    for (int i = 0; i < 30; ++i)
        plain += "// item " + std::to_string(i) + "\nfunction f" + std::to_string(i) + "(a, b) {\n  const MAX = a + "
            + std::to_string(i) + ";\n  return console.log(`v=${MAX}`, b.field);\n}\n";
    std::string injected = plain;
    // The first insertion goes a third of the way in, the second two thirds into the text that has
    // already grown. The places are not lined up with rows, so a piece may land in the middle of a
    // statement.
    injected.insert(injected.size() / 3, "/** doc {@link x} */\nconst r = /a+b/g;\n");
    injected.insert(2 * injected.size() / 3, "const s = css`a { color: red; }`;\n");
    const std::string texts[] = { plain, injected };
    const std::string pieces[] = { "a", " ", "`", "/", "*", "{", "}", "(", ")", "\n", "css`", "/**", "*/" };
    NameResolver names;
    // One resolver serves both highlighters. Its numbers depend on the order in which names are
    // first met, so two of them could give the same capture different colours and the spans would
    // not compare.
    const StyleResolver resolver = names.resolver();
    auto flat = [](const std::vector<gui::Highlight>& styles) {
        std::vector<std::tuple<std::size_t, std::size_t, gui::HighlightStyle>> out;
        for (const auto& h : styles)
            out.emplace_back(h.start, h.end, h.style);
        return out;
    };
    std::mt19937 random(14132);
    int waited = 0;
    int settled = 0;
    for (const auto& start : texts) {
        SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
        std::string current = start;
        Rope text(current);
        ASSERT_TRUE(h.update({}, text, ts::no_budget));
        for (int step = 0; step < 80; ++step) {
            const std::size_t at = random() % (current.size() + 1);
            const bool remove = at < current.size() && random() % 4 == 0;
            const std::string inserted = remove ? "" : pieces[random() % std::size(pieces)];
            const TSInputEdit edit = edit_text(text, current, at, remove, inserted);
            if (step % 3 == 2) {
                h.apply_edit_only(edit, text);
                ASSERT_NO_FATAL_FAILURE(parse_in_background(h));
            } else {
                ASSERT_TRUE(h.update({ edit }, text, ts::no_budget));
            }
            // Parsed from nothing at each step and never edited, so nothing the tested highlighter
            // carries over from earlier steps can be shared by the one it is measured against.
            SyntaxHighlighter whole = *SyntaxHighlighter::create("javascript");
            ASSERT_TRUE(whole.update({}, text, ts::no_budget));
            const auto row = text.offset_to_point(ByteCount(at)).row.value;
            const auto last_row = text.line_feeds().value;
            const std::size_t a = random() % (current.size() + 1);
            const std::size_t b = std::min(current.size(), a + random() % 400);
            // The row of the edit, the three rows on either side of it, and a random piece of up
            // to 399 bytes. Row numbers are unsigned, so row > 3 is tested before subtracting, and
            // the lower end is held at the last row. The texts are plain ASCII, so a random cut
            // cannot split a character.
            const std::pair<std::size_t, std::size_t> ranges[] = {
                { text.row_start(::text::RowCount(row)).value, text.row_end(::text::RowCount(row)).value },
                { text.row_start(::text::RowCount(row > 3 ? row - 3 : 0)).value,
                    text.row_end(::text::RowCount(std::min(row + 3, last_row))).value },
                { a, b },
            };
            for (const auto& [from, to] : ranges) {
                const ::text::ByteRange range { ByteCount(from), ByteCount(to) };
                // The order of the three ranges has an effect: a range that needs the layers makes
                // the pending pass run, and the ranges after it are then answered from the
                // finished layers.
                ASSERT_EQ(flat(h.styles(range, resolver)), flat(whole.styles(range, resolver)))
                    << "bytes " << from << ".." << to << " after step " << step << ":\n"
                    << current;
            }
            (h.layer_pass_waiting() ? waited : settled) += 1;
        }
    }
    // The counts are over 160 steps in all. They show that both ways were taken, since the styles
    // would also agree if the pass ran at once after every edit and nothing ever waited.
    EXPECT_GT(waited, 40) << "most styles were answered while the pass waited";
    EXPECT_GT(settled, 5) << "some needed the layers";
}

// An update that runs out of time hands its parser to the background parse, which goes on from
// where it stopped; an edit in between makes it start afresh. Either way the tree is that of a
// whole parse of the text.
TEST(SyntaxHighlighter, TheBackgroundParseGoesOnWhereTheUpdateStopped)
{
    for (const bool edit_between : { false, true }) {
        SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
        std::string current = one_line_functions(2000);
        Rope text(current);
        ASSERT_TRUE(h.update({}, text, ts::no_budget));
        const TSInputEdit typed = edit_text(text, current, 0, false, "x");
        // The parse of 2000 functions is under way when time runs out, and the parser keeps its
        // place in it. That place is of use for this exact text alone.
        ASSERT_FALSE(h.update({ typed }, text, 1)) << "a nanosecond is not enough";
        if (edit_between)
            h.apply_edit_only(edit_text(text, current, current.size() / 2, false, "y"), text);
        auto input = h.background_parse();
        // The parser with its half-done work is handed over once, so a second request gets none.
        // After the edit in the middle there is nothing to hand over, because the stopped parse
        // was reading a text that no longer exists.
        EXPECT_EQ(input.stopped != nullptr, !edit_between) << "the stopped parse goes along once, for the same text";
        EXPECT_EQ(h.background_parse().stopped, nullptr);
        auto result = SyntaxHighlighter::run(input, {});
        ASSERT_TRUE(result);
        // Even a parse that went on from the middle counts as a reparse and reports its time,
        // which later updates compare with their budget.
        ASSERT_TRUE(result->reparse_ns);
        h.install(std::move(*result));
        SyntaxHighlighter whole = *SyntaxHighlighter::create("javascript");
        ASSERT_TRUE(whole.update({}, text, ts::no_budget));
        EXPECT_EQ(nodes_of(h.tree()), nodes_of(whole.tree())) << "edit between: " << edit_between;
        // The highlighter parses on with the parser it got in exchange.
        ASSERT_TRUE(h.update({ edit_text(text, current, 0, true, "") }, text, ts::no_budget));
        // whole gets no edits for a text that has changed, so it parses from nothing again and
        // stays a fair measure for the tree that h reached by way of an edit.
        ASSERT_TRUE(whole.update({}, text, ts::no_budget));
        EXPECT_EQ(nodes_of(h.tree()), nodes_of(whole.tree())) << "edit between: " << edit_between;
    }
}

// A reparse builds the tree a whole parse of the new text builds, in grammars whose states
// differ in which words they reserve: random whole-line replacements, insertions and removals
// and letters typed into lines, over texts of lines that use words as keywords and as names.
TEST(SyntaxHighlighter, AReparseBuildsTheTreeOfAWholeParse)
{
    const struct {
        const char* language;
        // Text that has to come first and is left alone by the edits. A Go file needs its package
        // clause, so it is kept out of lines, and offsets start behind it.
        const char* head;
        // Every entry ends in a line feed and so has at least one byte. The typing step relies on
        // this when it draws a column.
        std::vector<std::string> lines;
    } cases[] = {
        { "javascript", "",
            { "// c\n", "function f(a, b) { return a }\n", "let x = a + 1;\n", "let let_ = async\n",
                "async function h() { await x }\n", "var async = 1, of = 2, get = 3\n", "for (const of of xs) {}\n",
                "class C { static get v() { return 1 } set w(q) {} async *g() { yield 1 } }\n",
                "label: for (;;) break label\n", "o = { get: 1, set: 2, async: 3, of: 4, let: 5 }\n",
                "x = function () {}\n", "(function () {})()\n", "async () => await y\n", "yield\n", "let\n",
                "get(set)\n", "if (a) b; else c\n", "export default function () {}\n", "import x from 'y'\n",
                "const t = `a${b}c`\n", "x = y\n/re/g.test(z)\n", "new Foo\n", "typeof a === 'b'\n", "{ }\n", ";\n" } },
        { "python", "",
            { "# c\n", "def f(a, b):\n    return a\n", "x = a + 1\n", "match = 1\n", "type = 2\n",
                "print(match, type)\n", "match x:\n    case 1:\n        pass\n", "type T = int\n",
                "async def g():\n    await h()\n", "class C:\n    pass\n", "lambda: 0\n", "print\n", "exec = 1\n",
                "case = 3\n", "_ = [a for a in b if c]\n", "with a as b:\n    pass\n", "await\n", "async = 1\n",
                "f'{x}'\n", "\n" } },
        { "go", "package main\n",
            { "// c\n", "func f(a, b int) int { return a }\n", "type T struct{ a int }\n", "var v = map[string]int{}\n",
                "const c = iota\n", "func (t T) m() { go f(1, 2); defer g() }\n", "var x = 1\n",
                "type I interface{ M() }\n", "func g() { for range c {} }\n", "var s = []string{`a`, \"b\"}\n",
                "func h() { select {} }\n", "import \"fmt\"\n", "\n" } },
    };
    for (const auto& c : cases) {
        for (unsigned seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE(::testing::Message() << c.language << " seed " << seed);
            std::mt19937 rng(seed);
            // n must not be 0. The list starts with 30 lines and a line is removed only while
            // there are more than two, so at least two are left to pick from.
            auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
            std::vector<std::string> lines;
            for (int i = 0; i < 30; ++i)
                lines.push_back(c.lines[pick(c.lines.size())]);
            std::string current = c.head;
            for (const auto& line : lines)
                current += line;
            Rope text(current);
            SyntaxHighlighter h = *SyntaxHighlighter::create(c.language);
            ASSERT_TRUE(h.update({}, text, ts::no_budget));
            for (int step = 0; step < 20; ++step) {
                const std::size_t k = pick(lines.size());
                // Finds where line k starts by adding up the head and the lines before it. This is
                // right as long as the head followed by all lines equals current, so each case
                // below has to change lines and current alike.
                std::size_t at = std::strlen(c.head);
                for (std::size_t i = 0; i < k; ++i)
                    at += lines[i].size();
                std::vector<TSInputEdit> edits;
                switch (pick(4)) {
                case 0: { // a line replaced: the new one inserted before it, then the old one removed
                    // The old size is saved before the line is overwritten. The removals all use
                    // the same offset, behind the new line, because each one pulls the rest a byte
                    // to the left: replacing ";\n" by "let\n" at 100 inserts 4 bytes there and
                    // then removes twice at 104.
                    const std::size_t old_size = lines[k].size();
                    lines[k] = c.lines[pick(c.lines.size())];
                    edits.push_back(edit_text(text, current, at, false, lines[k]));
                    for (std::size_t n = old_size; n > 0; --n)
                        edits.push_back(edit_text(text, current, at + lines[k].size(), true, ""));
                    break;
                }
                case 1:
                    lines.insert(lines.begin() + std::ptrdiff_t(k), c.lines[pick(c.lines.size())]);
                    edits.push_back(edit_text(text, current, at, false, lines[k]));
                    break;
                case 2:
                    if (lines.size() > 2) {
                        // Removes byte by byte at the start of the line, since edit_text takes out
                        // one byte per call. The update thus gets a long list of small edits
                        // instead of one large one. The line leaves lines after its size has been
                        // used.
                        for (std::size_t n = lines[k].size(); n > 0; --n)
                            edits.push_back(edit_text(text, current, at, true, ""));
                        lines.erase(lines.begin() + std::ptrdiff_t(k));
                        break;
                    }
                    [[fallthrough]];
                default: {
                    // The column is at most the last byte of the line, so the letter goes in front
                    // of the line feed and the text still ends lines where lines says. Some
                    // entries hold several rows, and the letter may land in any of them.
                    const std::size_t column = pick(lines[k].size());
                    const std::string letter(1, "xt_a"[pick(4)]);
                    lines[k].insert(column, letter);
                    edits.push_back(edit_text(text, current, at + column, false, letter));
                }
                }
                // The edits of a step are handed over together, so the reparse has to cope with a
                // tree shifted many times before it starts.
                ASSERT_TRUE(h.update(edits, text, ts::no_budget));
                SyntaxHighlighter whole = *SyntaxHighlighter::create(c.language);
                ASSERT_TRUE(whole.update({}, text, ts::no_budget));
                ASSERT_EQ(nodes_of(h.tree()), nodes_of(whole.tree())) << "step " << step << " of\n" << current;
            }
        }
    }
}

// Parses `text` again from `old`, counting the core's log messages that start with `prefix`.
std::pair<ts::Tree, int> reparse_counting(TSParser* parser, const Rope& text, const TSTree* old, const char* prefix)
{
    struct Count {
        const char* prefix;
        int seen = 0;
    } count { prefix };
    // The logger is a C callback and takes a plain function pointer, so the lambda may not
    // capture; it reaches the counter through the data pointer instead.
    const auto counter = [](void* data, TSLogType, const char* message) {
        auto* c = static_cast<Count*>(data);
        if (std::string_view(message).starts_with(c->prefix))
            ++c->seen;
    };
    ts_parser_set_logger(parser, TSLogger { &count, counter });
    ts::Tree reparsed = ts::parse(parser, text, old, {});
    // The logger holds the address of count, a local of this function. It has to be taken off
    // again before the return, or the parser's next use would write to a dead object.
    ts_parser_set_logger(parser, {});
    return { std::move(reparsed), count.seen };
}

// After a letter typed into one of many top-level functions the core lexes again only near it:
// the tokens of the old tree stay usable in states that differ only in the words they reserve.
TEST(SyntaxHighlighter, AReparseOfAFlatListLexesOnlyNearTheEdit)
{
    std::string current;
    for (int i = 0; i < 400; ++i)
        current
            += "// item " + std::to_string(i) + "\nfunction f" + std::to_string(i) + "(a, b) {\n  return a + b;\n}\n";
    Rope text(current);
    auto [parser, grammar] = *LanguageRegistry::global().parser_for("javascript");
    ASSERT_TRUE(set_language(parser.get(), grammar));
    ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
    // Puts the "x" after the f, so f200 becomes fx200. The search text includes the bracket so
    // that it finds the function's name and not the number in the comment above it.
    const TSInputEdit edit = edit_text(text, current, current.find("f200(") + 1, false, "x");
    // The old tree must be told of the edit before it is handed to the parser. Otherwise the core
    // would take nodes by their old offsets and miss which ones the edit touched.
    ts_tree_edit(tree.get(), &edit);
    auto [reparsed, lexed] = reparse_counting(parser.get(), text, tree.get(), "lexed_lookahead");
    ASSERT_TRUE(reparsed);
    // The whole text has 400 times 15, that is 6000, tokens. A limit of 20 leaves room for those
    // around the edit and fails as soon as the reuse stops short and the rest is read again.
    EXPECT_LT(lexed, 20) << "tokens lexed again of 400 functions with a comment and 14 tokens each";
}

// Edits in long lists of top-level items: the reparse builds the tree of a whole parse, takes
// the untouched stretches of the list whole where the edit leaves the rest alone (not item by
// item), and every node the old tree lacks lies in a changed range.
TEST(SyntaxHighlighter, AReparseOfAFlatListTakesItsUntouchedStretchesWhole)
{
    const auto javascript = [](int i) {
        return "// item " + std::to_string(i) + "\nfunction f" + std::to_string(i) + "(a, b) {\n  return a + b;\n}\n";
    };
    const auto python = [](int i) { return "def f" + std::to_string(i) + "(a):\n    return [a, " + std::to_string(i) + "]\n\n"; };
    const auto rust = [](int i) { return "/// d\nfn f" + std::to_string(i) + "(a: u32) -> u32 { a + 1 }\n"; };
    const auto c_items = [](int i) { return "int f" + std::to_string(i) + "(int a) { return a; }\n"; };
    const auto go = [](int i) { return i == 0 ? std::string("package main\n") : "\nfunc f" + std::to_string(i) + "() int { return 1 }\n"; };
    const struct {
        const char* language;
        // A plain function pointer, so that lambdas of different types fit in one table. The unary
        // plus in the rows turns each lambda into one, which works because none of them captures
        // anything.
        std::string (*item)(int);
        const char* at; // the edit starts at the first occurrence
        // Counted in bytes of the sample. 52 is the comment of 12, the function line of 22, the
        // return line of 16 and the closing brace with its line feed of 2. In Rust, 39 is the doc
        // line of 6 and the function of 33. Changing an item's text means counting again.
        std::size_t removed;
        const char* inserted;
        bool taken_whole; // the stretches after the edit are taken whole (in Python and Rust the core
                          // still lexes the items after an edit again)
    } cases[] = {
        { "javascript", +javascript, "f500(", 0, "x", true },
        { "javascript", +javascript, "(a, b) {\n  return a + b;\n}\n// item 501", 1, "", true },
        { "javascript", +javascript, "// item 500", 0, "function g() {}\n", true },
        { "javascript", +javascript, "// item 500", 52, "", true }, // one item and its comment removed
        { "javascript", +javascript, "function f500", 0, ")", true }, // a syntax error at an item's start
        { "javascript", +javascript, "}\n// item 501", 2, "", false }, // the next item joins this one
        { "javascript", +javascript, "function f500", 0, "{", false }, // a block that takes in the rest
        { "python", +python, "f500(", 0, "x", false },
        { "python", +python, "def f500", 0, "    ", false }, // indented into the item before
        { "rust", +rust, "/// d\nfn f500", 39, "", false },
        { "rust", +rust, "fn f500", 0, "(", false },
        { "go", +go, "func f500", 0, "x", true },
        { "go", +go, "\nfunc f500", 1, "", true }, // the blank line before an item removed
        { "c", +c_items, "int f500", 0, "x", true },
        { "c", +c_items, "; }\nint f501", 3, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.language << ": " << c.removed << " removed and \"" << c.inserted
                                          << "\" inserted at \"" << c.at << "\"");
        std::string current;
        for (int i = 0; i < 1000; ++i)
            current += c.item(i);
        Rope text(current);
        auto [parser, grammar] = *LanguageRegistry::global().parser_for(c.language);
        ASSERT_TRUE(set_language(parser.get(), grammar));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});

        const std::size_t at = current.find(c.at);
        ASSERT_NE(at, std::string::npos);
        Rope edited = text;
        edited.replace({ ByteCount(at), ByteCount(at + c.removed) }, c.inserted);
        // One edit may remove and insert at the same place. Start and old end are points of the
        // text before, the new end is one of the edited text; taking all three from one text would
        // go wrong as soon as a line feed is removed or inserted.
        const TSInputEdit edit { std::uint32_t(at), std::uint32_t(at + c.removed),
            std::uint32_t(at + std::strlen(c.inserted)), ts::to_point(text.offset_to_point(ByteCount(at))),
            ts::to_point(text.offset_to_point(ByteCount(at + c.removed))),
            ts::to_point(edited.offset_to_point(ByteCount(at + std::strlen(c.inserted)))) };
        ts_tree_edit(tree.get(), &edit);
        // Counts the messages that begin with "process ", one for each step of the parser, and not
        // the tokens. Tokens may be lexed again while the list is still taken in large pieces, so
        // the two tests measure different things.
        auto [reparsed, steps] = reparse_counting(parser.get(), edited, tree.get(), "process ");
        ASSERT_TRUE(reparsed);
        ts::Tree whole = ts::parse(parser.get(), edited, nullptr, {});
        const auto nodes = nodes_of(reparsed.get());
        ASSERT_EQ(nodes, nodes_of(whole.get()));
        // 300 is below the number of items, so a parser that took the list over item by item, even
        // in one step each, would go past it.
        if (c.taken_whole) {
            EXPECT_LT(steps, 300) << "parse steps for 1000 items";
        }

        std::uint32_t count = 0;
        // tree has been edited above, so both trees are in the offsets of the new text. The array
        // is allocated by the core and belongs to this test; the checks before std::free do not
        // abort, so it is freed even when they fail.
        TSRange* ranges = ts_tree_get_changed_ranges(tree.get(), reparsed.get(), &count);
        const auto changed = [&](const std::tuple<std::string, std::uint32_t, std::uint32_t>& node) {
            const auto [type, start, end] = node;
            // Nodes and ranges are half open, so [10, 12) does not lie in a change of [5, 10). An
            // empty node such as a missing token has no byte to overlap with and counts if it
            // stands anywhere in the range or at its end: [10, 10) does lie in [5, 10).
            for (std::uint32_t i = 0; i < count; ++i)
                if (start < end ? start < ranges[i].end_byte && ranges[i].start_byte < end
                                : ranges[i].start_byte <= start && start <= ranges[i].end_byte)
                    return true;
            return false;
        };
        // A node that only ends elsewhere (the edit met its end) keeps its styles where it was.
        std::set<std::pair<std::string, std::uint32_t>> starts;
        for (const auto& [type, start, end] : nodes_of(tree.get()))
            starts.emplace(type, start);
        // The nodes of the new tree that have no partner of the same type and start in the old
        // one. These would be drawn wrongly if a caller repainted only the changed ranges.
        std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> fresh;
        for (const auto& node : nodes)
            if (!starts.contains({ std::get<0>(node), std::get<1>(node) }))
                fresh.push_back(node);
        for (const auto& node : fresh)
            EXPECT_TRUE(changed(node)) << std::get<0>(node) << " [" << std::get<1>(node) << ", " << std::get<2>(node)
                                       << ") lies in no changed range";
        std::free(ranges);
    }
}

// Layers hand touching pieces to the core as one range; the core must build the same tree.
TEST(Injections, TouchingRangesParseAsOneRangeDoes)
{
    std::string md = "a *b* c `d` e\nf [g](h) **i** _j_\n~k~ <l> ![m](n) \\o\n";
    Rope text(md);
    auto grammar = *LanguageRegistry::global().grammar_for("markdown_inline");
    // TSRange lists its points first and its bytes after them, the other way round from
    // TSInputEdit.
    auto range = [&](std::size_t a, std::size_t b) {
        return TSRange { ts::to_point(text.offset_to_point(ByteCount(a))), ts::to_point(text.offset_to_point(ByteCount(b))),
            std::uint32_t(a), std::uint32_t(b) };
    };
    // The core refuses ranges that overlap or are out of order, but takes ones that touch, which
    // is the case under test. A parser is made for each call, so no ranges are left over from the
    // call before.
    auto parse_nodes = [&](const std::vector<TSRange>& ranges) {
        ts::Parser parser = ts::new_parser();
        EXPECT_TRUE(set_language(parser.get(), grammar));
        EXPECT_TRUE(ts_parser_set_included_ranges(parser.get(), ranges.data(), std::uint32_t(ranges.size())));
        ts::Tree tree = ts::parse(parser.get(), text, nullptr, {});
        return nodes_of(tree.get());
    };
    // Leaves out the first two bytes and the last line feed, so the text being parsed begins and
    // ends inside the document, as a layer does.
    const auto whole = parse_nodes({ range(2, md.size() - 1) });
    ASSERT_GT(whole.size(), 10u);
    // Pieces of 1, 3 and 7 bytes cut at different places, also in the middle of markers like "**"
    // and of links. The last piece is shortened to the common end, so all of them cover the same
    // bytes.
    for (std::size_t step : { 1u, 3u, 7u }) {
        std::vector<TSRange> pieces;
        for (std::size_t a = 2; a < md.size() - 1; a += step)
            pieces.push_back(range(a, std::min(a + step, md.size() - 1)));
        EXPECT_EQ(parse_nodes(pieces), whole) << "pieces of " << step;
    }
}

// Highlighters of a language share its compiled queries until the language is registered again.
// Error recovery reads each state's actions once (the build's change to the core): the trees of
// texts full of errors are those the pinned core builds.
TEST(SyntaxHighlighter, ErrorRecoveryBuildsTheTreesOfThePinnedCore)
{
    // The trees are written as ts_node_string prints them: named nodes only, with field names,
    // errors as ERROR and tokens that recovery made up as MISSING. Error recovery weighs costs, so
    // even a small change in it can give another tree; an update of a grammar can as well.
    const struct {
        const char* language;
        const char* code;
        const char* tree;
    } cases[] = {
        { "rust", "(\"{}\", v)",
            "(source_file (ERROR (tuple_expression (string_literal (string_content)) (identifier))))" },
        { "rust", "fn f( { let x = ; }\nstruct S { a: , }\nimpl for {}\n",
            "(source_file (function_item name: (identifier) parameters: (parameters (MISSING \")\")) body: (block "
            "(let_declaration pattern: (identifier) (ERROR)))) (struct_item name: (type_identifier) body: "
            "(field_declaration_list (field_declaration name: (field_identifier) type: (MISSING type_identifier)))) "
            "(ERROR) (expression_statement (block)))" },
        { "rust", "fn main() { if x { y } else }\nlet = 3;\n",
            "(source_file (function_item name: (identifier) parameters: (parameters) body: (block "
            "(expression_statement (if_expression condition: (identifier) consequence: (block (identifier)))) "
            "(ERROR))) (let_declaration (ERROR) pattern: (integer_literal)))" },
        { "javascript", "function f( { return 1 +; }\nconst = ;\nclass { m( }\n",
            "(program (ERROR (identifier) (object_pattern (shorthand_property_identifier_pattern) (ERROR (number))) "
            "(ERROR (identifier)) (ERROR) (property_identifier)))" },
        { "javascript", "if (a { b(); } else {\nlet x = [1, 2,, ;\n",
            "(program (if_statement condition: (parenthesized_expression (identifier) (MISSING \")\")) consequence: "
            "(statement_block (expression_statement (call_expression function: (identifier) arguments: (arguments)))) "
            "alternative: (else_clause (statement_block (lexical_declaration (variable_declarator name: (identifier) "
            "value: (array (number) (number) (MISSING \"]\")))) (MISSING \"}\")))))" },
        { "python", "def f(:\n  return 1 +\nclass X(\n",
            "(module (function_definition name: (identifier) parameters: (parameters (MISSING \")\")) (ERROR "
            "(integer)) body: (block)) (ERROR (identifier)))" },
        { "json", "{\"a\": [1, 2,, ], \"b\" }",
            "(document (object (pair key: (string (string_content)) value: (array (number) (number) (ERROR))) (ERROR "
            "(string (string_content)))))" },
        { "c", "int f( { return 1 + ; }\nstruct { int } x\n",
            "(translation_unit (ERROR type: (primitive_type) (identifier) (ERROR (compound_statement (return_statement "
            "(binary_expression left: (number_literal) right: (MISSING identifier))))) type: (primitive_type) (ERROR) "
            "(field_identifier)))" },
    };
    for (const auto& c : cases) {
        ts::Parser parser = ts::new_parser();
        ASSERT_TRUE(set_language(parser.get(), *LanguageRegistry::global().grammar_for(c.language)));
        ts::Tree tree = ts::parse(parser.get(), Rope(c.code), nullptr, {});
        ASSERT_TRUE(tree) << c.code;
        // The string is allocated by the core and has to be freed here. The comparison is one that
        // does not abort, so the line that frees it is reached.
        char* printed = ts_node_string(ts_tree_root_node(tree.get()));
        EXPECT_EQ(std::string(printed), c.tree) << c.code;
        std::free(printed);
    }
}

TEST(SyntaxHighlighter, ARegistrationReplacesTheQueriesItsHighlightersShare)
{
    auto& registry = LanguageRegistry::global();
    // Both registrations use the JSON grammar and differ in the capture they give a number. The
    // name of the capture therefore tells which registration's query answered.
    registry.register_language(LanguageConfig::make("shared-query-lang", tree_sitter_json(), "(number) @number"));
    NameResolver names;
    auto resolver = names.resolver();
    Rope text("[1]");
    SyntaxHighlighter first = *SyntaxHighlighter::create("shared-query-lang");
    SyntaxHighlighter second = *SyntaxHighlighter::create("shared-query-lang");
    // Two highlighters are made before the language is registered again, so they can share one
    // compiled query. Both must work, which they would not if the first one's use changed
    // something in it.
    EXPECT_EQ(names.name_at(highlight(first, text, resolver), "[1]", "1"), "number");
    EXPECT_EQ(names.name_at(highlight(second, text, resolver), "[1]", "1"), "number");

    registry.register_language(LanguageConfig::make("shared-query-lang", tree_sitter_json(), "(number) @constant"));
    SyntaxHighlighter third = *SyntaxHighlighter::create("shared-query-lang");
    EXPECT_EQ(names.name_at(highlight(third, text, resolver), "[1]", "1"), "constant");
    EXPECT_EQ(names.name_at(first.styles({ ByteCount(0), text.len() }, resolver), "[1]", "1"), "number")
        << "a highlighter keeps the queries it was made with";
}

// A highlighter assigned over another styles by its own query: which captures style nothing
// ("local.*") goes with the query, not with the highlighter it replaced.
TEST(SyntaxHighlighter, AnAssignedHighlighterStylesByItsOwnCaptures)
{
    auto& registry = LanguageRegistry::global();
    registry.register_language(LanguageConfig::make("assigned-from-lang", tree_sitter_json(), "(number) @number (string) @string"));
    // Captures are numbered in the order they appear in a query. In the first language 0 is
    // "number"; in this one 0 is "local.definition" and 1 is "number". Had the assignment kept the
    // old note of which numbers style nothing, the local capture would be treated as a style for
    // the digit.
    registry.register_language(
        LanguageConfig::make("assigned-to-lang", tree_sitter_json(), "(number) @local.definition (number) @number"));
    NameResolver names;
    auto resolver = names.resolver();
    Rope text("[1]");
    SyntaxHighlighter h = *SyntaxHighlighter::create("assigned-from-lang");
    EXPECT_EQ(names.name_at(highlight(h, text, resolver), "[1]", "1"), "number");
    h = *SyntaxHighlighter::create("assigned-to-lang");
    EXPECT_EQ(names.name_at(highlight(h, text, resolver), "[1]", "1"), "number");
}

// Rows asked for one by one find their injection layer also far into a text with many.
TEST(Injections, RowsFindTheirLayerAmongMany)
{
    std::string md = "Some *emph* first\n\n";
    for (int i = 0; i < 40; ++i)
        md += "```js\nlet a = " + std::to_string(i) + ";\n```\n\n";
    // Inline text after the blocks: its layer spans them all and starts before every one.
    md += "Last *stress* here\n";
    SyntaxHighlighter h = *SyntaxHighlighter::create("markdown");
    Rope text(md);
    ASSERT_TRUE(h.update({}, text, ts::no_budget));
    ASSERT_EQ(layers_of(h, "javascript").size(), 40u);
    NameResolver names;
    auto resolver = names.resolver();
    std::size_t rows = 0;
    // Each block is asked for on its own, without its neighbours, as an editor does that draws one
    // row at a time. The row ends before its line feed.
    for (std::size_t at = md.find("let"); at != std::string::npos; at = md.find("let", at + 1), ++rows) {
        std::size_t end = md.find('\n', at);
        auto row = h.styles({ ByteCount(at), ByteCount(end) }, resolver);
        expect_cover(row, at, end);
        // The start of the search is passed along, since "let" occurs 40 times. Without it name_at
        // would look at the first one, which lies outside the spans of all later rows.
        EXPECT_EQ(names.name_at(row, md, "let", at), "keyword") << "row " << rows;
        EXPECT_EQ(names.name_at(row, md, ";", at), "punctuation.delimiter") << "row " << rows;
    }
    EXPECT_EQ(rows, 40u);
    auto first = h.styles({ ByteCount(0), ByteCount(md.find('\n')) }, resolver);
    EXPECT_EQ(names.name_at(first, md, "emph"), "emphasis");
    const std::size_t last_row = md.find("Last");
    // The last row belongs to the inline layer, which starts in the first row, before all 40
    // blocks. A search that gave up at the nearest layer starting before the row would find a js
    // block and lose the emphasis.
    auto last = h.styles({ ByteCount(last_row), ByteCount(md.size() - 1) }, resolver);
    expect_cover(last, last_row, md.size() - 1);
    EXPECT_EQ(names.name_at(last, md, "stress", last_row), "emphasis");
}

// A large text walks the injection query in pieces and parses its layers side by side. Its
// layers are those of the same code nested one level deeper (a root with one child, walked
// whole), past the prefix that nests it; the walk's order decides which 512 separate layers
// are built; and every separate layer's tree is its ranges parsed alone.
TEST(Injections, LargeTextsBuildTheLayersOfOneWholeWalk)
{
    std::string rs;
    // 3000 functions with two macro calls each give far more separate layers than the cap of 512,
    // so the order of the walk decides which ones exist. A macro definition every hundredth time
    // brings in another pattern.
    for (int i = 0; i < 3000; ++i) {
        if (i % 100 == 0)
            rs += "macro_rules! m" + std::to_string(i) + " { () => { 1 }; }\n";
        rs += "fn f" + std::to_string(i) + "() {\n    if true {\n        println!(\"{}\", {" + std::to_string(i)
            + "});\n    }\n    vec![" + std::to_string(i) + "];\n}\n";
    }
    std::string js;
    for (int i = 0; i < 2000; ++i)
        js += "function f" + std::to_string(i)
            + "(a) {\n  const s = css`a { color: red; } ${a} b { }`;\n  return json`[" + std::to_string(i)
            + "]` + a;\n}\n";
    std::string md;
    for (int i = 0; i < 3000; ++i)
        md += "## Head " + std::to_string(i) + "\n\nSome *emph* and `code`.\n\n```js\nlet a = " + std::to_string(i)
            + ";\n```\n\n";
    std::string nested_js; // templates inside templates
    for (int i = 0; i < 2000; ++i)
        nested_js += "function f" + std::to_string(i) + "(a) {\n  return css`a { } ${json`[" + std::to_string(i)
            + "]`} b { }` + js`let x = ${a};`;\n}\n";
    const struct {
        const char* language;
        std::string text;
        std::string before; // nests the whole text in one node of the root
        std::string after;
        // The expected number of layers that are not combined. It is 0 for both JavaScript texts,
        // where the templates of a language share one layer.
        std::size_t separate; // layers: macro bodies and code blocks, up to the cap
        bool starts; // the nodes the patterns start at are tried alone: no match lies inside another
        bool spread; // else the cursor's walk is cut into pieces where the root's children start
    } cases[] = {
        { "rust", rs, "mod m {\n", "}\n", InjectionLimits::separate_layers, true, false },
        { "javascript", js, "{\n", "}\n", 0, true, false },
        { "markdown", md, "# Top\n\n", "", InjectionLimits::separate_layers, true, false },
        { "javascript", nested_js, "{\n", "}\n", 0, false, true },
    };
    using Nodes = std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>;
    // Moves the nodes of the nested text back by the length of the prefix. The offsets are
    // unsigned, so it may be used only on layers that hold nothing of the prefix, as whole makes
    // sure below.
    auto shifted = [](Nodes nodes, std::uint32_t by) {
        for (auto& [type, start, end] : nodes) {
            start -= by;
            end -= by;
        }
        return nodes;
    };
    for (const auto& c : cases) {
        // Makes sure the texts are large enough for the walk in pieces, so that a shorter sample
        // would be noticed here and not by a puzzling count.
        ASSERT_GE(c.text.size(), 160u * 1024) << c.language;
        const auto spread_before = InjectionLayers::spread_walks();
        const auto starts_before = InjectionLayers::start_node_walks();
        SyntaxHighlighter big = *SyntaxHighlighter::create(c.language);
        Rope text(c.text);
        ASSERT_TRUE(big.update({}, text, ts::no_budget));
        EXPECT_EQ(InjectionLayers::spread_walks(), spread_before + (c.spread ? 1 : 0)) << c.language;
        EXPECT_EQ(InjectionLayers::start_node_walks(), starts_before + (c.starts ? 1 : 0)) << c.language;
        SyntaxHighlighter nested = *SyntaxHighlighter::create(c.language);
        Rope nested_text(c.before + c.text + c.after);
        ASSERT_TRUE(nested.update({}, nested_text, ts::no_budget));
        EXPECT_EQ(InjectionLayers::spread_walks(), spread_before + (c.spread ? 1 : 0))
            << c.language << ": a root with one child is walked whole";
        // Both texts are walked from the start nodes, the large one and the nested one, hence 2
        // where the walk in pieces counts one at most: with one child under the root there is
        // nowhere to cut.
        EXPECT_EQ(InjectionLayers::start_node_walks(), starts_before + (c.starts ? 2 : 0)) << c.language;

        const auto by = static_cast<std::uint32_t>(c.before.size());
        std::size_t separate = 0;
        ASSERT_EQ(big.layers().size(), nested.layers().size()) << c.language;
        for (std::size_t i = 0; i < big.layers().size(); ++i) {
            const InjectionLayer& layer = big.layers()[i];
            const InjectionLayer& other = nested.layers()[i];
            ASSERT_EQ(layer.language, other.language) << c.language << " layer " << i;
            ASSERT_EQ(layer.combined, other.combined) << c.language << " layer " << i;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> other_ranges;
            for (const auto& r : layer.ranges)
                ranges.emplace_back(r.start_byte, r.end_byte);
            // The heading "Top" put before the Markdown text adds its own inline text to the
            // combined layer. That layer's ranges are compared without the part in the prefix, but
            // its tree covers more text and cannot be compared node by node.
            bool whole = true; // the nested layer holds nothing of the prefix
            for (const auto& r : other.ranges) {
                if (r.start_byte < by)
                    whole = false;
                else
                    other_ranges.emplace_back(r.start_byte - by, r.end_byte - by);
            }
            ASSERT_EQ(ranges, other_ranges) << c.language << " layer " << i << " (" << layer.language << ")";
            if (whole) {
                EXPECT_EQ(nodes_of(layer.tree.get()), shifted(nodes_of(other.tree.get()), by))
                    << c.language << " layer " << i;
            }
            if (layer.combined)
                continue;
            ++separate;
            // Parses the layer's ranges with a new parser, one layer at a time. Since the layers
            // of a large text are parsed side by side, a mix-up of parsers or ranges between them
            // would show here.
            ts::Parser parser = ts::new_parser();
            ASSERT_TRUE(set_language(parser.get(), *LanguageRegistry::global().grammar_for(layer.language)));
            ASSERT_TRUE(
                ts_parser_set_included_ranges(parser.get(), layer.ranges.data(), std::uint32_t(layer.ranges.size())));
            ts::Tree alone = ts::parse(parser.get(), text, nullptr, {});
            EXPECT_EQ(nodes_of(layer.tree.get()), nodes_of(alone.get())) << c.language << " layer " << i;
        }
        EXPECT_EQ(separate, c.separate) << c.language;
    }
}

// A whole pass finds the matches a cursor over the whole tree finds, in its order (which
// decides the layers past the cap): from the nodes the patterns start at where no match lies
// inside another's root, else by the cursor.
TEST(Injections, AWholePassFindsTheMatchesOfACursorInItsOrder)
{
    std::string rs; // more macro bodies than the cap, and large enough to be walked in pieces
    for (int i = 0; i < 2500; ++i) {
        if (i % 50 == 0)
            rs += "macro_rules! m" + std::to_string(i) + " { ($e:expr) => { $e }; }\n";
        rs += "fn f" + std::to_string(i) + "() { println!(\"{}\", " + std::to_string(i) + "); m0!{ 1 } }\n";
    }
    const std::string js = "/** doc */\nconst a = css`a { }` + json`[1]`;\nfunction f() { return js`let b = 1;`; }\n";
    const std::string nested_js
        = "const a = css`a ${json`[1]`} b`;\nconst c = json`[2]`;\nconst d = css/** x */`p { }`;\n";
    // The first 128 KiB have no template inside another, and the end does. A choice made by
    // looking at the start of the text alone would pick the start nodes here and be wrong.
    std::string large_js; // walked in pieces, with templates inside templates only at its end
    while (large_js.size() < 128 * 1024)
        large_js += js;
    large_js += nested_js;
    std::string md;
    for (int i = 0; i < 40; ++i)
        md += "## H " + std::to_string(i) + "\n\n*e* `c`\n\n```json\n[" + std::to_string(i) + "]\n```\n\n";
    // The thematic breaks and the line between them look like front matter, which a pattern takes
    // as a match with the whole document as its root. Every other match then lies inside that one,
    // so the start nodes cannot be tried alone.
    const std::string front = "***\n\ntitle: x\n\n***\n\n" + md;
    const struct {
        const char* language;
        const std::string& text;
        bool starts; // taken from the nodes the patterns start at
    } cases[] = {
        { "rust", rs, true }, { "javascript", js, true }, { "javascript", nested_js, false },
        { "javascript", large_js, false }, { "markdown", md, true },
        { "markdown", front, false }, // a break around the first lines: a match at the root holds every other
    };
    for (const auto& c : cases) {
        SyntaxHighlighter h = *SyntaxHighlighter::create(c.language);
        Rope text(c.text);
        ASSERT_TRUE(h.update({}, text, ts::no_budget));
        auto context = h.injection_context();
        ASSERT_TRUE(context);
        const SharedQuery shared = context->query; // outlives the context the pass takes
        const CompiledQuery& query = *shared;
        // Each injection pattern captures the node it is rooted at as "_root", and that is what
        // the pass records as root_start and root_end. Comparing these with the cursor's shows
        // that both saw the same matches in the same order.
        const auto root_capture = query.capture_index("_root");
        ASSERT_TRUE(root_capture);
        const TSNode root = ts_tree_root_node(h.tree());

        using Found = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>; // pattern, root start, root end
        std::vector<Found> expected;
        QueryMatches cursor(query, root, text);
        TSQueryMatch match;
        while (cursor.next(match))
            for (std::uint16_t i = 0; i < match.capture_count; ++i)
                if (match.captures[i].index == *root_capture)
                    expected.emplace_back(match.pattern_index, ts_node_start_byte(match.captures[i].node),
                        ts_node_end_byte(match.captures[i].node));

        const auto starts_before = InjectionLayers::start_node_walks();
        // The pass leaves the matches it found in this object, besides the layers it returns. The
        // layers would not do for this test, since those past the cap are missing from them.
        InjectionMatches matches;
        // The context is moved into the pass and must not be used afterwards. The expected list
        // has been collected before this, from the same tree.
        InjectionLayers::compute(std::move(*context), h.tree(), text, std::nullopt, matches);
        EXPECT_EQ(InjectionLayers::start_node_walks(), starts_before + (c.starts ? 1 : 0)) << c.text.substr(0, 40);
        std::vector<Found> found;
        for (const auto& m : matches.list)
            found.emplace_back(m.pattern, m.root_start, m.root_end);
        EXPECT_GT(expected.size(), 2u) << c.text.substr(0, 40);
        EXPECT_EQ(found, expected) << c.text.substr(0, 40);
    }
}

TEST(CodeBlocks, HighlightThroughAPerThreadCacheOfAtMost32)
{
    auto theme = HighlighterRegistry::default_theme();
    // An unknown language gives nothing at all, while an empty name gives an empty list of styles.
    // Callers can thus tell "no highlighter for this" from "nothing to colour".
    EXPECT_EQ(code_block_highlight(*theme, "x", "klingon"), std::nullopt);
    EXPECT_TRUE(code_block_highlight(*theme, "x", "")->empty());
    auto styles = code_block_highlight(*theme, "fn main() {}", "rs");
    ASSERT_TRUE(styles);
    // "fn main() {}" is 12 bytes, and its spans have to cover them without a gap, as those of a
    // highlighter do.
    expect_cover(*styles, 0, 12);
    // Forty new languages, all on the JSON grammar, come on top of the Rust block above, so at
    // least 41 different ones have been used on this thread.
    for (int i = 0; i < 40; ++i) {
        std::string name = "block-lang-" + std::to_string(i);
        LanguageRegistry::global().register_language(LanguageConfig::make(name, tree_sitter_json(), "(number) @number"));
        ASSERT_TRUE(code_block_highlight(*theme, "[1]", name));
    }
    // Exactly 32 shows that the cache fills up and then lets entries go instead of growing or
    // being emptied. The cache belongs to the thread, so this must be asked on the thread that did
    // the highlighting.
    EXPECT_EQ(code_block_cache_entries(), 32u);
}

} // namespace
} // namespace ui_components::highlighter
