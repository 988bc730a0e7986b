// Highlighting a 10,000-line file of JavaScript, Rust and Markdown (with injections): a full
// parse and the styles of every row, against a plain harness on the same core and grammar
// that walks the highlights query with a bare query cursor row by row (the median ratio of
// eleven alternating pairs); for Markdown the harness also parses and walks the inline text
// and the code blocks, as ours does. Then one-character edits in 256 KiB files re-highlighted
// against the 2 ms budget the editor gives them.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_util.hpp"
#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/highlighter.hpp"
#include "ui-components/highlighter/injections.hpp"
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

// The query is compiled before the clock starts, as ours is compiled once per language and
// shared by every highlighter of it: both sides time the parse and the styles.
double harness(const TSLanguage* grammar, const TSQuery* query, const std::string& code, std::size_t& captures)
{
    auto start = Clock::now();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    TSTree* tree = ts_parser_parse_string(parser, nullptr, code.data(), static_cast<std::uint32_t>(code.size()));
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
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Markdown as a plain highlighter of it must do the work: the block grammar, its inline
// nodes parsed together by the inline grammar (included ranges), each fenced code block by
// its language's grammar, and every tree's highlights query walked row by row with a bare
// cursor over the trees that touch the row. Queries are compiled before the clock starts.
struct MarkdownQueries {
    const TSLanguage* block;
    const TSQuery* block_query;
    const TSLanguage* inline_grammar;
    const TSQuery* inline_query;
    const TSLanguage* code;
    const TSQuery* code_query;
    std::string_view code_language; // the info string that names `code`
};

double markdown_harness(const MarkdownQueries& q, const std::string& text, std::size_t& captures)
{
    auto start = Clock::now();
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, q.block);
    TSTree* block = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));

    std::vector<TSRange> inlines;
    std::vector<TSRange> blocks;
    TSTreeCursor walk = ts_tree_cursor_new(ts_tree_root_node(block));
    for (bool more = true; more;) {
        TSNode node = ts_tree_cursor_current_node(&walk);
        std::string_view type = ts_node_type(node);
        bool descend = true;
        if (type == "inline") {
            inlines.push_back({ ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node), ts_node_end_byte(node) });
            descend = false;
        } else if (type == "fenced_code_block") {
            std::string_view language;
            TSNode content {};
            bool has_content = false;
            for (std::uint32_t i = 0; i < ts_node_named_child_count(node); ++i) {
                TSNode child = ts_node_named_child(node, i);
                std::string_view kind = ts_node_type(child);
                if (kind == "info_string" && ts_node_named_child_count(child) > 0) {
                    TSNode name = ts_node_named_child(child, 0);
                    language = std::string_view(text).substr(ts_node_start_byte(name), ts_node_end_byte(name) - ts_node_start_byte(name));
                } else if (kind == "code_fence_content") {
                    content = child;
                    has_content = true;
                }
            }
            // Ours gives the first blocks a layer each, up to its limit, and colours no block
            // past it: the harness parses no more blocks than that either.
            if (has_content && language == q.code_language
                && blocks.size() < ui_components::highlighter::InjectionLimits::separate_layers)
                blocks.push_back({ ts_node_start_point(content), ts_node_end_point(content), ts_node_start_byte(content),
                    ts_node_end_byte(content) });
            descend = false;
        }
        if (descend && ts_tree_cursor_goto_first_child(&walk))
            continue;
        while (!ts_tree_cursor_goto_next_sibling(&walk))
            if (!ts_tree_cursor_goto_parent(&walk)) {
                more = false;
                break;
            }
    }
    ts_tree_cursor_delete(&walk);

    ts_parser_set_language(parser, q.inline_grammar);
    ts_parser_set_included_ranges(parser, inlines.data(), static_cast<std::uint32_t>(inlines.size()));
    TSTree* inline_tree = ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    ts_parser_set_language(parser, q.code);
    std::vector<TSTree*> code_trees;
    for (const TSRange& range : blocks) {
        ts_parser_set_included_ranges(parser, &range, 1);
        code_trees.push_back(ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size())));
    }

    TSQueryCursor* cursor = ts_query_cursor_new();
    auto walk_query = [&](const TSQuery* query, TSTree* tree, std::uint32_t a, std::uint32_t b) {
        ts_query_cursor_set_byte_range(cursor, a, b);
        ts_query_cursor_exec(cursor, query, ts_tree_root_node(tree));
        TSQueryMatch match;
        std::uint32_t index = 0;
        while (ts_query_cursor_next_capture(cursor, &match, &index))
            ++captures;
    };
    std::size_t next_block = 0;
    for (auto [a, b] : rows_of(text)) {
        walk_query(q.block_query, block, a, b);
        walk_query(q.inline_query, inline_tree, a, b);
        while (next_block < blocks.size() && blocks[next_block].end_byte <= a)
            ++next_block;
        for (std::size_t i = next_block; i < blocks.size() && blocks[i].start_byte <= b; ++i)
            walk_query(q.code_query, code_trees[i], a, b);
    }
    ts_query_cursor_delete(cursor);
    for (TSTree* tree : code_trees)
        ts_tree_delete(tree);
    ts_tree_delete(inline_tree);
    ts_tree_delete(block);
    ts_parser_delete(parser);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// 256 KiB of JavaScript as modules hold it: classes of 40 methods.
std::string javascript_module(std::size_t bytes)
{
    std::string out;
    for (int c = 0; out.size() < bytes; ++c) {
        out += "class C" + std::to_string(c) + " {\n";
        for (int m = 0; m < 40; ++m)
            out += "  // item " + std::to_string(m) + "\n  m" + std::to_string(m) + "(a, b) {\n    const MAX = a + "
                + std::to_string(m) + ";\n    return console.log(`v=${MAX}`, b.field);\n  }\n";
        out += "}\n";
    }
    return out;
}

struct EditFigures {
    double fresh;   // median: until the edited row is styled from a finished parse
    double visible; // median: until the 40 rows around the edit are styled (maybe from the edited old tree)
    int unfinished; // synchronous parses past the budget
};

// 21 edits, each one letter inserted at `place(text, from)` near the middle, as the editor
// takes them: a synchronous update under the 2 ms budget, the visible rows styled, and when the
// budget ran out the background parse (with its injection layers) that follows.
EditFigures edit_figures(const std::string& code, std::size_t (*place)(const std::string&, std::size_t), const StyleResolver& resolver)
{
    SyntaxHighlighter h = *SyntaxHighlighter::create("javascript");
    Rope text(code);
    h.update({}, text, ts::no_budget);
    std::string current = code;
    std::vector<double> fresh;
    std::vector<double> visible;
    int unfinished = 0;
    for (int i = 0; i < 21; ++i) {
        std::size_t at = place(current, current.size() / 2 + static_cast<std::size_t>(i) * 97);
        Rope edited = text;
        edited.insert(ByteCount(at), "x");
        current.insert(at, "x");
        auto p = ts::to_point(text.offset_to_point(ByteCount(at)));
        TSInputEdit edit { static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 1), p, p,
            { p.row, p.column + 1 } };
        auto row = edited.offset_to_point(ByteCount(at)).row;
        auto first = ::text::RowCount(row.value > 20 ? row.value - 20 : 0);
        auto last = ::text::RowCount(std::min(row.value + 20, edited.line_feeds().value));
        auto start = Clock::now();
        bool done = h.update({ edit }, edited, 2'000'000);
        h.styles({ edited.row_start(first), edited.row_end(last) }, resolver);
        visible.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!done) {
            ++unfinished;
            auto input = h.background_parse();
            h.install(*SyntaxHighlighter::run(input, {}));
        }
        h.styles({ edited.row_start(row), edited.row_end(row) }, resolver);
        fresh.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        text = edited;
    }
    std::sort(fresh.begin(), fresh.end());
    std::sort(visible.begin(), visible.end());
    return { fresh[fresh.size() / 2], visible[visible.size() / 2], unfinished };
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
    auto compile = [](const LanguageConfig& config) {
        std::uint32_t offset = 0;
        TSQueryError error = TSQueryErrorNone;
        return ts::Query(ts_query_new(config.grammar.get(), config.highlights->data(),
            static_cast<std::uint32_t>(config.highlights->size()), &offset, &error));
    };
    for (const auto& input : inputs) {
        std::size_t ranges = 0;
        std::size_t captures = 0;
        auto config = *LanguageRegistry::global().language(input.language);
        ts::Query query = compile(config);
        ours(input.language, input.text, resolver, ranges); // compiles the language's queries once
        // Alternating pairs: a loaded machine slows both sides of a pair alike, so the ratio is
        // the median of the pairs' own ratios.
        const auto paired = bench::paired_times(
            11, [&] { ours(input.language, input.text, resolver, ranges); },
            [&] { harness(config.grammar.get(), query.get(), input.text, captures); });
        const double a = paired.ours;
        const double b = paired.theirs;
        if (std::string_view(input.language) != "markdown") {
            fmt::print("bench {}: ours {:.4f} s, bare tree-sitter cursor {:.4f} s, ratio {:.2f}\n", input.name, a, b,
                paired.ratio);
            continue;
        }
        // The block grammar alone leaves emphasis, links, code spans and code blocks
        // uncoloured; the comparison that counts is against the harness that colours them too.
        auto inline_config = *LanguageRegistry::global().language("markdown_inline");
        auto code_config = *LanguageRegistry::global().language("javascript");
        ts::Query inline_query = compile(inline_config);
        ts::Query code_query = compile(code_config);
        MarkdownQueries q { config.grammar.get(), query.get(), inline_config.grammar.get(), inline_query.get(),
            code_config.grammar.get(), code_query.get(), "js" };
        // Ours hands its trees to the drop thread as each run ends; no timed run starts before
        // that thread has freed them, or its work lands on whichever side runs next.
        auto settled = [] {
            while (dropped_tree_boxes() < sent_tree_boxes())
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
        const auto full = bench::paired_times(
            11, [&] { ours(input.language, input.text, resolver, ranges); }, [&] { markdown_harness(q, input.text, captures); },
            settled);
        fmt::print("bench {}: ours {:.4f} s, bare tree-sitter cursors over the block, inline and code-block trees {:.4f} s, "
                   "ratio {:.2f} (the block tree alone: {:.4f} s, ratio {:.2f})\n",
            input.name, full.ours, full.theirs, full.ratio, b, paired.ratio);
    }

    // One-character edits in the middle of 256 KiB of JavaScript: a letter typed into a name
    // of a module shaped like code (classes of methods), the same letter starting a line (most
    // often a syntax error, which the core recovers from), and a letter typed into a name of
    // 13,000 lines of top-level functions (whose incremental reparse alone takes the core about
    // half the budget: it steps through every top-level item again, taking each whole from the
    // old tree, and the changed ranges walk them too).
    const std::string module = javascript_module(256 * 1024);
    std::string flat = javascript(1);
    while (flat.size() < 256 * 1024)
        flat += javascript(50);
    auto in_name = [](const std::string& code, std::size_t from) { return code.find("MAX", from) + 1; };
    auto line_start = [](const std::string& code, std::size_t from) { return code.find('\n', from) + 1; };
    const struct {
        const char* name;
        const std::string& code;
        std::size_t (*place)(const std::string&, std::size_t);
    } edits[] = {
        { "highlight-edit-256k", module, in_name },
        { "highlight-edit-256k-line-start", module, line_start },
        { "highlight-edit-256k-flat", flat, in_name },
    };
    for (const auto& edit : edits) {
        EditFigures f = edit_figures(edit.code, edit.place, resolver);
        fmt::print("bench {}: ours {:.5f} s, budget 0.00200 s, ratio {:.2f} ({} of 21 parses past the budget; visible rows "
                   "styled after {:.5f} s)\n",
            edit.name, f.fresh, f.fresh / 0.002, f.unfinished, f.visible);
    }
    return 0;
}
