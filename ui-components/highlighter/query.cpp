#include "ui-components/highlighter/query.hpp"

#include <bitset>
#include <cctype>
#include <span>

#include <fmt/format.h>

#include "search/regex.hpp"

namespace ui_components::highlighter {

struct CompiledQuery::Predicate {
    enum class Kind { Eq, NotEq, Match, NotMatch };
    Kind kind { Kind::Eq };
    std::uint32_t capture { 0 };
    std::optional<std::uint32_t> other_capture;
    std::string literal;
    std::shared_ptr<const search::Regex> regex;
    // For a pattern anchored at the start with a first character it cannot do without: the
    // bytes a subject may begin with to match. Most subjects fail here without the regex.
    std::optional<std::bitset<256>> leads;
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

// The bytes a subject must begin with for `pattern` to match it, when the pattern is `^`
// followed by a plain character, a class of plain characters and ranges, or a group of plain
// words ("^(a|b)") that is not optional, and has no alternative beyond it. None otherwise.
std::optional<std::bitset<256>> leading_bytes(std::string_view pattern)
{
    if (pattern.size() < 2 || pattern[0] != '^')
        return std::nullopt;
    std::bitset<256> leads;
    auto byte = [](char c) { return static_cast<unsigned char>(c); };
    std::size_t rest = 0; // where the pattern goes on after its first element
    if (pattern[1] == '[') {
        std::size_t i = 2;
        for (; i < pattern.size() && pattern[i] != ']'; ++i) {
            if (!is_word_byte(pattern[i]))
                return std::nullopt;
            if (i + 2 < pattern.size() && pattern[i + 1] == '-' && is_word_byte(pattern[i + 2])) {
                if (pattern[i + 2] < pattern[i])
                    return std::nullopt;
                for (int c = byte(pattern[i]); c <= byte(pattern[i + 2]); ++c)
                    leads.set(std::size_t(c));
                i += 2;
            } else {
                leads.set(byte(pattern[i]));
            }
        }
        if (i >= pattern.size() || leads.none())
            return std::nullopt;
        rest = i + 1;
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
    } else if (is_word_byte(pattern[1]) || pattern[1] == '-') {
        leads.set(byte(pattern[1]));
        rest = 2;
    } else {
        return std::nullopt;
    }
    std::string_view after = pattern.substr(rest);
    if (!after.empty() && (after[0] == '?' || after[0] == '*' || after[0] == '{'))
        return std::nullopt; // the first element may be left out
    if (after.find('|') != std::string_view::npos)
        return std::nullopt; // an alternative need not start at the start
    return leads;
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

void CompiledQuery::disable_pattern(std::uint32_t pattern) { ts_query_disable_pattern(m_query.get(), pattern); }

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
            const bool excluded = predicate.leads
                && (subject->empty() || !(*predicate.leads)[static_cast<unsigned char>(subject->front())]);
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
    auto& pool = cursor_pool();
    if (m_cursor && pool.size() < 8)
        pool.push_back(std::move(m_cursor));
}

QueryMatches::QueryMatches(
    const CompiledQuery& query, TSNode node, const ::text::Rope& text, std::optional<::text::ByteRange> range)
    : m_query(query)
    , m_text(text)
    , m_cursor(take_cursor())
{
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

} // namespace ui_components::highlighter
