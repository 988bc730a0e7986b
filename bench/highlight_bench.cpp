// Highlighting a 10,000-line file of JavaScript, Rust and Markdown (with injections): a full
// parse and the styles of every row, against a plain harness on the same core and grammar
// that walks the highlights query with a bare query cursor row by row. Then a one-character
// edit in a 256 KiB file re-highlighted against the 2 ms budget the editor gives it.
#include <fmt/core.h>

#include <chrono>
#include <string>
#include <vector>

#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/highlighter.hpp"
#include "ui-components/highlighter/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace ui_components::highlighter;
using ::text::ByteCount;
using ::text::Rope;

std::string javascript(std::size_t lines)
{
    std::string out;
    for (std::size_t i = 0; out.size() < 1 || i < lines; i += 5)
        out += "// item " + std::to_string(i) + "\nfunction f" + std::to_string(i) + "(a, b) {\n  const MAX = a + "
            + std::to_string(i) + ";\n  return console.log(`v=${MAX}`, b.field);\n}\n";
    return out;
}

std::string rust(std::size_t lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines; i += 5)
        out += "/// doc " + std::to_string(i) + "\nfn f" + std::to_string(i) + "(a: u32) -> u32 {\n    let v = a + "
            + std::to_string(i) + ";\n    println!(\"{}\", v); v\n}\n";
    return out;
}

std::string markdown(std::size_t lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines; i += 10)
        out += "# Heading " + std::to_string(i) + "\n\nSome *emphasis* and `code` with a [link](http://x/" + std::to_string(i)
            + ").\n\n```js\nlet a = " + std::to_string(i) + ";\nf(a);\n```\n\n- item\n\n";
    return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_of(const std::string& text)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            rows.emplace_back(start, i);
            start = i + 1;
        }
    return rows;
}

double ours(std::string_view language, const std::string& code, const StyleResolver& resolver, std::size_t& ranges)
{
    auto start = Clock::now();
    SyntaxHighlighter h = *SyntaxHighlighter::create(language);
    Rope text(code);
    h.update({}, text, ts::no_budget);
    for (auto [a, b] : rows_of(code))
        ranges += h.styles({ ByteCount(a), ByteCount(b) }, resolver).size();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double harness(std::string_view language, const std::string& code, std::size_t& captures)
{
    auto start = Clock::now();
    auto config = *LanguageRegistry::global().language(language);
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, config.grammar.get());
    TSTree* tree = ts_parser_parse_string(parser, nullptr, code.data(), static_cast<std::uint32_t>(code.size()));
    std::uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    TSQuery* query = ts_query_new(config.grammar.get(), config.highlights->data(),
        static_cast<std::uint32_t>(config.highlights->size()), &offset, &error);
    TSQueryCursor* cursor = ts_query_cursor_new();
    TSNode root = ts_tree_root_node(tree);
    for (auto [a, b] : rows_of(code)) {
        ts_query_cursor_set_byte_range(cursor, a, b);
        ts_query_cursor_exec(cursor, query, root);
        TSQueryMatch match;
        std::uint32_t index = 0;
        while (ts_query_cursor_next_capture(cursor, &match, &index))
            ++captures;
    }
    ts_query_cursor_delete(cursor);
    ts_query_delete(query);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double best_of(int runs, F&& f)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, f());
    return best;
}

} // namespace

int main()
{
    auto resolver = *make_style_resolver(*HighlighterRegistry::default_theme());
    struct Input {
        const char* name;
        const char* language;
        std::string text;
    };
    const std::vector<Input> inputs = {
        { "highlight-javascript-10k-lines", "javascript", javascript(10000) },
        { "highlight-rust-10k-lines", "rust", rust(10000) },
        { "highlight-markdown-10k-lines", "markdown", markdown(10000) },
    };
    for (const auto& input : inputs) {
        std::size_t ranges = 0;
        std::size_t captures = 0;
        double a = best_of(3, [&] { return ours(input.language, input.text, resolver, ranges); });
        double b = best_of(3, [&] { return harness(input.language, input.text, captures); });
        fmt::print("bench {}: ours {:.4f} s, bare tree-sitter cursor {:.4f} s, ratio {:.2f}\n", input.name, a, b, a / b);
    }

    // One character typed in the middle of a 256 KiB JavaScript file.
    std::string code = javascript(1);
    while (code.size() < 256 * 1024)
        code += javascript(50);
    SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
    Rope text(code);
    h.update({}, text, ts::no_budget);
    std::vector<double> times;
    int unfinished = 0;
    for (int i = 0; i < 21; ++i) {
        std::size_t at = code.size() / 2 + static_cast<std::size_t>(i);
        at = code.find('\n', at) + 1;
        Rope edited = text;
        edited.insert(ByteCount(at), "x");
        auto p = ts::to_point(text.offset_to_point(ByteCount(at)));
        TSInputEdit edit { static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at),
            static_cast<std::uint32_t>(at + 1), p, p, { p.row, p.column + 1 } };
        // Until the edited row is styled from a finished parse (the editor's synchronous path
        // when it fits the budget, else the background parse that follows).
        auto start = Clock::now();
        if (!h.update({ edit }, edited, 2'000'000)) {
            ++unfinished;
            auto [parser, grammar] = *LanguageRegistry::global().parser_for("javascript");
            (void)set_language(parser.get(), grammar);
            ts::Tree old = h.copy_tree();
            h.install(ts::parse(parser.get(), edited, old.get(), {}), {});
        }
        auto row = edited.offset_to_point(ByteCount(at)).row;
        h.styles({ edited.row_start(row), edited.row_end(row) }, resolver);
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        text = edited;
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    fmt::print("bench highlight-edit-256k: ours {:.5f} s, budget 0.00200 s, ratio {:.2f} ({} of 21 parses past the budget)\n",
        median, median / 0.002, unfinished);
    return 0;
}
