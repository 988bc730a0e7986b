#include "ui-components/highlighter/query.hpp"

#include <bitset>
#include <cctype>
#include <span>

#include <fmt/format.h>

#include "search/regex.hpp"
#include "start_nodes.h"

namespace ui_components::highlighter {

struct CompiledQuery::Predicate {
    enum class Kind { Eq, NotEq, Match, NotMatch };
    Kind kind { Kind::Eq };
    std::uint32_t capture { 0 };
    std::optional<std::uint32_t> other_capture;
    std::string literal;
    std::shared_ptr<const search::Regex> regex;
    // For a pattern anchored at the start with first characters it cannot do without: by
    // position, the bytes a subject may begin with to match. Most subjects fail here without
    // the regex.
    std::optional<std::vector<std::bitset<256>>> leads;
};

CompiledQuery::CompiledQuery() = default;
CompiledQuery::CompiledQuery(CompiledQuery&&) noexcept = default;
CompiledQuery& CompiledQuery::operator=(CompiledQuery&&) noexcept = default;
CompiledQuery::~CompiledQuery() = default;

namespace {

std::string_view error_kind_name(TSQueryError error)
{
    switch (error) {
    case TSQueryErrorSyntax: return "syntax";
    case TSQueryErrorNodeType: return "node type";
    case TSQueryErrorField: return "field";
    case TSQueryErrorCapture: return "capture";
    case TSQueryErrorStructure: return "structure";
    case TSQueryErrorLanguage: return "language";
    default: return "unknown";
    }
}

base::Error query_error(std::string_view source, TSQueryError kind, std::uint32_t offset)
{
    std::size_t row = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < offset && i < source.size(); ++i) {
        if (source[i] == '\n') {
            ++row;
            column = 0;
        } else {
            ++column;
        }
    }
    return base::Error(fmt::format("query error ({}) at row {}, column {} (offset {})", error_kind_name(kind), row,
                           column, offset))
        .context("new query");
}

bool is_word_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// A character that stands for itself in an expression, outside a class and inside one.
bool is_plain_byte(char c) { return is_word_byte(c) || std::string_view("-/#@:<>=!,;'\"%&~`").find(c) != std::string_view::npos; }
bool is_plain_class_byte(char c) { return is_plain_byte(c) || std::string_view(".*+?|(){}$").find(c) != std::string_view::npos; }

// A class of plain characters and ranges of word characters at `pattern[at]` ("[A-Z_]"):
// its bytes and where the pattern goes on after it. None for any other class.
std::optional<std::pair<std::bitset<256>, std::size_t>> plain_class(std::string_view pattern, std::size_t at)
{
    if (at >= pattern.size() || pattern[at] != '[')
        return std::nullopt;
    std::bitset<256> bytes;
    auto byte = [](char c) { return static_cast<unsigned char>(c); };
    std::size_t i = at + 1;
    for (; i < pattern.size() && pattern[i] != ']'; ++i) {
        if (!is_plain_class_byte(pattern[i]) || pattern[i] == '-')
            return std::nullopt;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            if (!is_word_byte(pattern[i]) || !is_word_byte(pattern[i + 2]) || pattern[i + 2] < pattern[i])
                return std::nullopt;
            for (int c = byte(pattern[i]); c <= byte(pattern[i + 2]); ++c)
                bytes.set(std::size_t(c));
            i += 2;
        } else {
            bytes.set(byte(pattern[i]));
        }
    }
    if (i >= pattern.size() || bytes.none())
        return std::nullopt;
    return std::pair { bytes, i + 1 };
}

// By position, the bytes a subject must begin with for `pattern` to match it, when the pattern
// is `^` (after a "(?s)", which changes only what "." stands for) followed by a plain character,
// a class of plain characters and ranges, or a group of plain words ("^(a|b)") that is not
// optional, then maybe more plain characters and classes, and has no alternative beyond it.
// None otherwise.
std::optional<std::vector<std::bitset<256>>> leading_bytes(std::string_view pattern)
{
    if (pattern.starts_with("(?s)"))
        pattern.remove_prefix(4);
    if (pattern.size() < 2 || pattern[0] != '^')
        return std::nullopt;
    std::bitset<256> leads;
    auto byte = [](char c) { return static_cast<unsigned char>(c); };
    std::size_t rest = 0; // where the pattern goes on after its first element
    bool group = false;
    if (pattern[1] == '[') {
        auto found = plain_class(pattern, 1);
        if (!found)
            return std::nullopt;
        std::tie(leads, rest) = *found;
    } else if (pattern[1] == '(') {
        std::size_t i = 2;
        bool word_start = true;
        for (; i < pattern.size() && pattern[i] != ')'; ++i) {
            if (pattern[i] == '|') {
                if (word_start)
                    return std::nullopt; // an empty alternative
                word_start = true;
                continue;
            }
            if (!is_word_byte(pattern[i]))
                return std::nullopt;
            if (word_start)
                leads.set(byte(pattern[i]));
            word_start = false;
        }
        if (i >= pattern.size() || word_start)
            return std::nullopt;
        rest = i + 1;
        group = true;
    } else if (is_plain_byte(pattern[1])) {
        leads.set(byte(pattern[1]));
        rest = 2;
    } else {
        return std::nullopt;
    }
    auto optional_at = [&](std::size_t i) {
        return i < pattern.size() && (pattern[i] == '?' || pattern[i] == '*' || pattern[i] == '{');
    };
    if (optional_at(rest))
        return std::nullopt; // the first element may be left out
    if (pattern.substr(rest).find('|') != std::string_view::npos)
        return std::nullopt; // an alternative need not start at the start
    std::vector<std::bitset<256>> positions { leads };
    // Then the plain characters and classes that follow, each once at least, up to anything else.
    for (std::size_t i = rest; !group && i < pattern.size() && pattern[i] != '+';) {
        std::bitset<256> bytes;
        std::size_t next = i + 1;
        if (auto found = plain_class(pattern, i))
            std::tie(bytes, next) = *found;
        else if (is_plain_byte(pattern[i]))
            bytes.set(byte(pattern[i]));
        else
            break;
        if (optional_at(next))
            break;
        positions.push_back(bytes);
        i = next;
    }
    return positions;
}

// The node type a pattern's source starts with, as in "((comment) @c ...)" or "(call_expression
// ...)"; none for any other start.
std::optional<std::string_view> first_node_type(std::string_view pattern)
{
    std::size_t i = 0;
    bool opened = false;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == '(')
            opened = true;
        else if (!std::isspace(static_cast<unsigned char>(pattern[i])))
            break;
    }
    std::size_t end = i;
    while (end < pattern.size() && (is_word_byte(pattern[end]) || pattern[end] == '.'))
        ++end;
    if (!opened || end == i || end >= pattern.size())
        return std::nullopt;
    // "(a/b)" names a subtype of a supertype: only the shape of a plain node type is taken.
    const char after = pattern[end];
    if (after != ')' && !std::isspace(static_cast<unsigned char>(after)))
        return std::nullopt;
    return pattern.substr(i, end - i);
}

// By pattern, the symbol of the node type it starts with; 0 for a pattern that starts otherwise.
std::vector<TSSymbol> start_symbols(const TSQuery* query, const TSLanguage* language, std::string_view source)
{
    std::vector<TSSymbol> symbols(ts_query_pattern_count(query));
    const std::uint32_t symbol_count = ts_language_symbol_count(language);
    for (std::uint32_t pattern = 0; pattern < symbols.size(); ++pattern) {
        if (!ts_query_is_pattern_rooted(query, pattern))
            continue;
        const std::uint32_t start = ts_query_start_byte_for_pattern(query, pattern);
        const std::uint32_t end = ts_query_end_byte_for_pattern(query, pattern);
        if (start >= end || end > source.size())
            continue;
        auto type = first_node_type(source.substr(start, end - start));
        if (!type || *type == "_" || *type == "ERROR" || *type == "MISSING")
            continue;
        const TSSymbol symbol
            = ts_language_symbol_for_name(language, type->data(), static_cast<std::uint32_t>(type->size()), true);
        if (symbol == 0 || symbol >= symbol_count || ts_language_symbol_type(language, symbol) != TSSymbolTypeRegular)
            continue;
        symbols[pattern] = symbol;
    }
    return symbols;
}

// By pattern, whether its source names a supertype of the language as a node ("(_expression"):
// a cursor gives such a node the supertypes hidden above it, which depend on where it started.
std::vector<std::uint8_t> names_supertype(const TSQuery* query, const TSLanguage* language, std::string_view source)
{
    std::vector<std::string_view> supertypes;
    const std::uint32_t symbol_count = ts_language_symbol_count(language);
    for (TSSymbol symbol = 0; symbol < symbol_count; ++symbol)
        if (ts_language_symbol_type(language, symbol) == TSSymbolTypeSupertype)
            if (const char* name = ts_language_symbol_name(language, symbol))
                supertypes.emplace_back(name);
    std::vector<std::uint8_t> names(ts_query_pattern_count(query));
    if (supertypes.empty())
        return names;
    for (std::uint32_t pattern = 0; pattern < names.size(); ++pattern) {
        const std::uint32_t start = ts_query_start_byte_for_pattern(query, pattern);
        const std::uint32_t end = std::min<std::uint32_t>(ts_query_end_byte_for_pattern(query, pattern), source.size());
        std::string_view text = source.substr(std::min<std::size_t>(start, source.size()), end > start ? end - start : 0);
        for (std::size_t i = 0; i < text.size() && !names[pattern]; ++i) {
            if (text[i] != '(')
                continue;
            std::size_t from = i + 1;
            while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from])))
                ++from;
            std::size_t to = from;
            while (to < text.size() && (is_word_byte(text[to]) || text[to] == '.'))
                ++to;
            const std::string_view word = text.substr(from, to - from);
            names[pattern] = std::find(supertypes.begin(), supertypes.end(), word) != supertypes.end();
        }
    }
    return names;
}

} // namespace

base::Result<CompiledQuery> CompiledQuery::compile(const ts::Language& language, std::string_view source)
{
    std::uint32_t offset = 0;
    TSQueryError kind = TSQueryErrorNone;
    ts::Query raw(ts_query_new(language.get(), source.data(), static_cast<std::uint32_t>(source.size()), &offset, &kind));
    if (!raw)
        return tl::unexpected(query_error(source, kind, offset));

    CompiledQuery query;
    query.m_query = std::move(raw);
    const TSQuery* q = query.m_query.get();
    for (std::uint32_t i = 0; i < ts_query_capture_count(q); ++i) {
        std::uint32_t length = 0;
        const char* name = ts_query_capture_name_for_id(q, i, &length);
        query.m_capture_names.emplace_back(name, length);
    }
    auto string_at = [q](std::uint32_t id) {
        std::uint32_t length = 0;
        const char* value = ts_query_string_value_for_id(q, id, &length);
        return std::string(value, length);
    };

    std::uint32_t patterns = ts_query_pattern_count(q);
    query.m_properties.resize(patterns);
    query.m_predicates.resize(patterns);
    for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
        std::uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q, pattern, &count);
        std::uint32_t i = 0;
        while (i < count) {
            std::uint32_t end = i;
            while (end < count && steps[end].type != TSQueryPredicateStepTypeDone)
                ++end;
            std::span<const TSQueryPredicateStep> args(steps + i, end - i);
            i = end + 1;
            if (args.empty() || args[0].type != TSQueryPredicateStepTypeString)
                continue;
            std::string name = string_at(args[0].value_id);
            if (name == "set!") {
                if (args.size() >= 2 && args[1].type == TSQueryPredicateStepTypeString) {
                    QueryProperty property { string_at(args[1].value_id), std::nullopt };
                    if (args.size() >= 3 && args[2].type == TSQueryPredicateStepTypeString)
                        property.value = string_at(args[2].value_id);
                    query.m_properties[pattern].push_back(std::move(property));
                }
                continue;
            }
            Predicate predicate;
            if (name == "eq?")
                predicate.kind = Predicate::Kind::Eq;
            else if (name == "not-eq?")
                predicate.kind = Predicate::Kind::NotEq;
            else if (name == "match?")
                predicate.kind = Predicate::Kind::Match;
            else if (name == "not-match?")
                predicate.kind = Predicate::Kind::NotMatch;
            else
                continue; // predicates we do not know do not filter
            if (args.size() != 3 || args[1].type != TSQueryPredicateStepTypeCapture)
                return tl::unexpected(base::Error(fmt::format("#{} takes a capture and one argument", name))
                        .context("new query"));
            predicate.capture = args[1].value_id;
            if (args[2].type == TSQueryPredicateStepTypeCapture)
                predicate.other_capture = args[2].value_id;
            else
                predicate.literal = string_at(args[2].value_id);
            if (predicate.kind == Predicate::Kind::Match || predicate.kind == Predicate::Kind::NotMatch) {
                if (predicate.other_capture)
                    return tl::unexpected(base::Error("#match? takes a pattern").context("new query"));
                auto regex = search::Regex::compile(predicate.literal, { .text = search::RegexText::Bytes });
                if (!regex)
                    return tl::unexpected(std::move(regex).error().context("new query"));
                predicate.regex = std::make_shared<const search::Regex>(std::move(*regex));
                predicate.leads = leading_bytes(predicate.literal);
            }
            query.m_predicates[pattern].push_back(std::move(predicate));
        }
    }
    query.m_start_symbols = start_symbols(q, language.get(), source);
    query.m_names_supertype = names_supertype(q, language.get(), source);
    query.m_enabled.assign(patterns, 1);
    query.m_symbol_count = ts_language_symbol_count(language.get());
    query.index_first_symbols();
    return query;
}

std::optional<std::uint32_t> CompiledQuery::capture_index(std::string_view name) const
{
    for (std::uint32_t i = 0; i < m_capture_names.size(); ++i)
        if (m_capture_names[i] == name)
            return i;
    return std::nullopt;
}

std::uint32_t CompiledQuery::pattern_count() const { return ts_query_pattern_count(m_query.get()); }

std::uint32_t CompiledQuery::pattern_start_byte(std::uint32_t pattern) const
{
    return ts_query_start_byte_for_pattern(m_query.get(), pattern);
}

const std::vector<QueryProperty>& CompiledQuery::properties(std::uint32_t pattern) const
{
    static const std::vector<QueryProperty> none;
    return pattern < m_properties.size() ? m_properties[pattern] : none;
}

bool CompiledQuery::has_property(std::uint32_t pattern, std::string_view key) const
{
    for (const auto& property : properties(pattern))
        if (property.key == key)
            return true;
    return false;
}

void CompiledQuery::disable_pattern(std::uint32_t pattern)
{
    ts_query_disable_pattern(m_query.get(), pattern);
    if (pattern < m_enabled.size())
        m_enabled[pattern] = 0;
    index_first_symbols();
}

void CompiledQuery::index_first_symbols()
{
    m_all_rooted = true;
    m_supertype_roots = false;
    for (std::uint32_t pattern = 0; pattern < m_enabled.size(); ++pattern) {
        if (!m_enabled[pattern])
            continue;
        m_all_rooted = m_all_rooted && ts_query_is_pattern_rooted(m_query.get(), pattern);
        m_supertype_roots = m_supertype_roots || (pattern < m_names_supertype.size() && m_names_supertype[pattern]);
    }
    m_first_symbols.clear();
    for (std::size_t pattern = 0; pattern < m_start_symbols.size(); ++pattern)
        if (m_enabled[pattern] && m_start_symbols[pattern] == 0)
            return; // a pattern that can start anywhere
    m_first_symbols.assign(m_symbol_count, 0);
    for (std::size_t pattern = 0; pattern < m_start_symbols.size(); ++pattern)
        if (m_enabled[pattern])
            m_first_symbols[m_start_symbols[pattern]] = 1;
}

namespace {

// The captured node's text; a view into the rope when the node lies in one chunk (`chunk`,
// the one looked at last, answers most without a walk down the rope), else gathered into
// `scratch`.
std::optional<std::string_view> capture_text(const TSQueryMatch& match, std::uint32_t capture, const ::text::Rope& text,
    std::string& scratch, ::text::Chunk& chunk)
{
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != capture)
            continue;
        TSNode node = match.captures[i].node;
        ::text::ByteCount start(ts_node_start_byte(node));
        ::text::ByteCount end(std::min<std::uint64_t>(ts_node_end_byte(node), text.len().value));
        if (end <= start)
            return std::string_view {};
        auto inside = [&] { return chunk.start <= start && end.value <= chunk.start.value + chunk.text.size(); };
        if (!inside())
            chunk = text.chunk_at(start, ::text::ChunkSide::After);
        if (chunk.start <= start && end.value <= chunk.start.value + chunk.text.size())
            return chunk.text.substr((start - chunk.start).value, (end - start).value);
        scratch = text.to_string({ start, end });
        return std::string_view(scratch);
    }
    return std::nullopt;
}

} // namespace

bool CompiledQuery::predicates_hold(const TSQueryMatch& match, const ::text::Rope& text) const
{
    ::text::Chunk chunk;
    return predicates_hold(match, text, chunk);
}

bool CompiledQuery::predicates_hold(const TSQueryMatch& match, const ::text::Rope& text, ::text::Chunk& chunk) const
{
    if (match.pattern_index >= m_predicates.size() || m_predicates[match.pattern_index].empty())
        return true;
    std::string scratch;
    std::string other_scratch;
    for (const auto& predicate : m_predicates[match.pattern_index]) {
        auto subject = capture_text(match, predicate.capture, text, scratch, chunk);
        // A quantified capture that matched nothing has nothing to test.
        if (!subject)
            continue;
        bool holds = false;
        switch (predicate.kind) {
        case Predicate::Kind::Eq:
        case Predicate::Kind::NotEq: {
            std::optional<std::string_view> other = predicate.other_capture
                ? capture_text(match, *predicate.other_capture, text, other_scratch, chunk)
                : std::optional<std::string_view>(predicate.literal);
            bool equal = other && *other == *subject;
            holds = (predicate.kind == Predicate::Kind::Eq) == equal;
            break;
        }
        case Predicate::Kind::Match:
        case Predicate::Kind::NotMatch: {
            bool excluded = false;
            if (predicate.leads) {
                const auto& leads = *predicate.leads;
                excluded = subject->size() < leads.size();
                for (std::size_t i = 0; i < leads.size() && !excluded; ++i)
                    excluded = !leads[i][static_cast<unsigned char>((*subject)[i])];
            }
            const bool found = !excluded && predicate.regex->find(*subject).has_value();
            holds = (predicate.kind == Predicate::Kind::Match) == found;
            break;
        }
        }
        if (!holds)
            return false;
    }
    return true;
}

namespace {

// Cursors are reused per thread: styling asks for a fresh walk for every painted row.
std::vector<ts::Cursor>& cursor_pool()
{
    thread_local std::vector<ts::Cursor> pool;
    return pool;
}

ts::Cursor take_cursor()
{
    auto& pool = cursor_pool();
    if (pool.empty())
        return ts::Cursor(ts_query_cursor_new());
    ts::Cursor cursor = std::move(pool.back());
    pool.pop_back();
    return cursor;
}

} // namespace

QueryMatches::~QueryMatches()
{
    if (m_cursor && m_at_node)
        ts_query_cursor_set_max_start_depth(m_cursor.get(), UINT32_MAX);
    auto& pool = cursor_pool();
    if (m_cursor && pool.size() < 8)
        pool.push_back(std::move(m_cursor));
}

QueryMatches::QueryMatches(const CompiledQuery& query, TSNode node, const ::text::Rope& text,
    std::optional<::text::ByteRange> range, bool at_node)
    : m_query(query)
    , m_text(text)
    , m_cursor(take_cursor())
    , m_at_node(at_node)
{
    if (at_node)
        ts_query_cursor_set_max_start_depth(m_cursor.get(), 0);
    auto clamp = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); };
    if (range)
        ts_query_cursor_set_byte_range(m_cursor.get(), clamp(range->start.value), clamp(range->end.value));
    else
        ts_query_cursor_set_byte_range(m_cursor.get(), 0, UINT32_MAX);
    ts_query_cursor_exec(m_cursor.get(), query.raw(), node);
}

bool QueryMatches::next(TSQueryMatch& match)
{
    while (ts_query_cursor_next_match(m_cursor.get(), &match)) {
        if (m_query.predicates_hold(match, m_text, m_chunk))
            return true;
    }
    return false;
}

std::span<const TSNode> CompiledQuery::cursor_starts(
    TSNode root, std::uint32_t from, std::uint32_t to, std::span<TSNode> room) const
{
    room[0] = root;
    const std::span<const TSNode> at_root = room.first(1);
    // A pattern of several sibling roots starts at the children before the bytes too.
    if (!m_all_rooted || ts_node_is_null(root))
        return at_root;
    bool under_supertype = false;
    const std::uint32_t count = ostrel_ts_children_for_range(
        root, from, to, room.data(), static_cast<std::uint32_t>(room.size()), &under_supertype);
    if (count == UINT32_MAX || (under_supertype && m_supertype_roots)) {
        room[0] = root;
        return at_root;
    }
    // The matches that start at the root itself come only from a cursor there.
    ts::Cursor cursor = take_cursor();
    ts_query_cursor_set_max_start_depth(cursor.get(), 0);
    ts_query_cursor_set_byte_range(cursor.get(), from, to);
    ts_query_cursor_exec(cursor.get(), raw(), root);
    TSQueryMatch match;
    const bool matches_at_root = ts_query_cursor_next_match(cursor.get(), &match);
    ts_query_cursor_set_max_start_depth(cursor.get(), UINT32_MAX);
    auto& pool = cursor_pool();
    if (pool.size() < 8)
        pool.push_back(std::move(cursor));
    if (matches_at_root) {
        room[0] = root;
        return at_root;
    }
    return room.first(count);
}

bool CompiledQuery::may_start_at(TSNode node) const
{
    const TSSymbol symbol = ts_node_symbol(node);
    return symbol < m_first_symbols.size() && m_first_symbols[symbol];
}

std::optional<std::vector<CompiledQuery::StartNode>> CompiledQuery::start_nodes(TSNode root) const
{
    if (m_first_symbols.empty())
        return std::nullopt;
    std::vector<StartNode> nodes;
    auto found = [](void* payload, TSNode node, std::uint32_t above) {
        static_cast<std::vector<StartNode>*>(payload)->push_back({ node, above });
    };
    if (!ostrel_ts_nodes_of_symbols(
            root, m_first_symbols.data(), static_cast<std::uint32_t>(m_first_symbols.size()), found, &nodes))
        return std::nullopt;
    return nodes;
}

bool CompiledQuery::has_match_in(TSNode root, const ::text::Rope& text, std::uint32_t from, std::uint32_t to) const
{
    if (ts_node_is_null(root))
        return false;
    if (m_first_symbols.empty()) {
        QueryMatches matches(*this, root, text, ::text::ByteRange { ::text::ByteCount(from), ::text::ByteCount(to) });
        TSQueryMatch match;
        return matches.next(match);
    }
    // A cursor tries every pattern at every node; here only the nodes a pattern can start at
    // are tried, each with the patterns that start there.
    ts::Cursor cursor = take_cursor();
    ts_query_cursor_set_byte_range(cursor.get(), 0, UINT32_MAX);
    ts_query_cursor_set_max_start_depth(cursor.get(), 0);
    ::text::Chunk chunk;
    auto starts_match = [&](TSNode node) {
        ts_query_cursor_exec(cursor.get(), raw(), node);
        TSQueryMatch match;
        while (ts_query_cursor_next_match(cursor.get(), &match))
            if (predicates_hold(match, text, chunk))
                return true;
        return false;
    };
    // Every node that meets the bytes, touching ones too: a cursor over them starts a pattern
    // at no other.
    TSTreeCursor walk = ts_tree_cursor_new(root);
    TSNode node = root;
    bool found = false;
    for (bool more = true; more;) {
        const TSSymbol symbol = ts_node_symbol(node);
        if (symbol < m_first_symbols.size() && m_first_symbols[symbol] && starts_match(node)) {
            found = true;
            break;
        }
        // Into the first child that does not end before the bytes: every child of a node that
        // starts within them, else one found by descent (the items of a long list lie under
        // hidden nodes that a walk step by step would go through whole).
        const bool entered = from == 0 || ts_node_start_byte(node) >= from
            ? ts_tree_cursor_goto_first_child(&walk)
            : ts_tree_cursor_goto_first_child_for_byte(&walk, from - 1) >= 0;
        if (entered) {
            node = ts_tree_cursor_current_node(&walk);
            if (ts_node_start_byte(node) <= to)
                continue;
            ts_tree_cursor_goto_parent(&walk);
        }
        // On to the next sibling that starts within the bytes (none ends before them), else up.
        while (true) {
            if (ts_tree_cursor_goto_next_sibling(&walk)) {
                node = ts_tree_cursor_current_node(&walk);
                if (ts_node_start_byte(node) <= to)
                    break;
            }
            if (!ts_tree_cursor_goto_parent(&walk)) {
                more = false;
                break;
            }
        }
    }
    ts_tree_cursor_delete(&walk);
    ts_query_cursor_set_max_start_depth(cursor.get(), UINT32_MAX);
    auto& pool = cursor_pool();
    if (pool.size() < 8)
        pool.push_back(std::move(cursor));
    return found;
}

} // namespace ui_components::highlighter
