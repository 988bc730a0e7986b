// A compiled tree-sitter query with what the core leaves to its callers: the capture names by
// index, the "#set!" properties of each pattern, and the text predicates "#eq?", "#not-eq?",
// "#match?" and "#not-match?", evaluated here against a rope. Shared read-only between
// highlighters and background parses once built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "ui-components/highlighter/tree_sitter.hpp"

namespace search {
class Regex;
}

namespace ui_components::highlighter {

struct QueryProperty {
    std::string key;
    std::optional<std::string> value;
};

class CompiledQuery {
public:
    // Errors carry the context "new query" over the core's kind, row, column and offset.
    static base::Result<CompiledQuery> compile(const ts::Language& language, std::string_view source);

    CompiledQuery(CompiledQuery&&) noexcept;
    CompiledQuery& operator=(CompiledQuery&&) noexcept;
    ~CompiledQuery();

    const TSQuery* raw() const { return m_query.get(); }
    const std::vector<std::string>& capture_names() const { return m_capture_names; }
    std::optional<std::uint32_t> capture_index(std::string_view name) const;
    std::uint32_t pattern_count() const;
    std::uint32_t pattern_start_byte(std::uint32_t pattern) const;
    const std::vector<QueryProperty>& properties(std::uint32_t pattern) const;
    bool has_property(std::uint32_t pattern, std::string_view key) const;
    // Before the query is shared only.
    void disable_pattern(std::uint32_t pattern);

    // Whether a match under `root` (its predicates holding for `text`) starts at a node that meets
    // the bytes [from, to), or touches them: when every pattern starts at a named node of one
    // type, only the nodes of those types there are tried, which is much quicker than a cursor
    // over the bytes. False answers are exact; true may also come from a node that only touches.
    bool has_match_in(TSNode root, const ::text::Rope& text, std::uint32_t from, std::uint32_t to) const;

    // A node a pattern can start at, with the index (among those before it) of the closest such
    // node above it: none (UINT32_MAX) when there is none.
    struct StartNode {
        TSNode node;
        std::uint32_t above;
    };
    // Whether every pattern starts at a named node of one type (so `start_nodes` answers), and
    // whether one may start at `node`.
    bool starts_at_types() const { return !m_first_symbols.empty(); }
    bool may_start_at(TSNode node) const;
    // The nodes under `root`, itself included, that a pattern can start at, in the order a
    // cursor meets them; none when a pattern starts otherwise (as `has_match_in` tells).
    std::optional<std::vector<StartNode>> start_nodes(TSNode root) const;

    // Where cursors over the bytes [from, to) of `root`, one after the other, find the matches
    // (in their order) of one started at `root`: the children of the root that meet the bytes
    // (none: no match there) when no match starts at the root there and the patterns (each with
    // one root node, so each match lies under one child) would start at those children as at
    // any node of their types; else the root. A cursor started at the root steps down through
    // the levels above the bytes again for every range it is given, and the editor gives one
    // for every row it paints. `room` holds what is returned and has a place at least.
    std::span<const TSNode> cursor_starts(TSNode root, std::uint32_t from, std::uint32_t to, std::span<TSNode> room) const;

    // Whether the match's text predicates hold for `text`.
    bool predicates_hold(const TSQueryMatch& match, const ::text::Rope& text) const;
    // The same, with `chunk` the chunk of `text` looked at last (updated here).
    bool predicates_hold(const TSQueryMatch& match, const ::text::Rope& text, ::text::Chunk& chunk) const;

private:
    struct Predicate;
    CompiledQuery();

    ts::Query m_query;
    std::vector<std::string> m_capture_names;
    std::vector<std::vector<QueryProperty>> m_properties;
    std::vector<std::vector<Predicate>> m_predicates;
    // By symbol: whether some pattern not disabled starts at a node of it; empty when one
    // starts otherwise (a wildcard, an alternative, a supertype, an anonymous node, siblings).
    std::vector<std::uint8_t> m_first_symbols;
    std::vector<TSSymbol> m_start_symbols; // by pattern: the symbol it starts at, 0 when none
    std::vector<std::uint8_t> m_enabled; // by pattern
    std::uint32_t m_symbol_count { 0 };
    std::vector<std::uint8_t> m_names_supertype; // by pattern: whether its source names a supertype
    // Of the patterns not disabled: whether each has one root node, and whether one names a supertype.
    bool m_all_rooted { false };
    bool m_supertype_roots { false };
    void index_first_symbols();
};

using SharedQuery = std::shared_ptr<const CompiledQuery>;

// Runs a query over a node, optionally restricted to a byte range, and hands out the matches
// whose predicates hold; with `at_node`, only those of patterns that start at the node itself.
class QueryMatches {
public:
    QueryMatches(const CompiledQuery& query, TSNode node, const ::text::Rope& text,
        std::optional<::text::ByteRange> range = std::nullopt, bool at_node = false);
    ~QueryMatches();
    QueryMatches(const QueryMatches&) = delete;
    QueryMatches& operator=(const QueryMatches&) = delete;
    bool next(TSQueryMatch& match);

private:
    const CompiledQuery& m_query;
    const ::text::Rope& m_text;
    ::text::Chunk m_chunk; // looked at last by the predicates
    ts::Cursor m_cursor;
    bool m_at_node;
};

} // namespace ui_components::highlighter
