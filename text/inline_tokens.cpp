/*
 * Keeps a list of tokens, which are byte ranges in a text, in step with edits to that text, and
 * moves offsets out of their interiors. An edit records the tokens it removes and inserts relative
 * to its own start, while the list holds absolute positions. Offset lookup is a binary search, so
 * the list must stay in order.
 */
#include "text/inline_tokens.hpp"

#include <algorithm>
#include <limits>

#include "base/fatal.hpp"

namespace text {

namespace {

std::uint64_t shift(std::uint64_t v, std::int64_t delta, const char* what)
{
    if (delta < 0) {
        // Adding one before negating keeps the smallest int64 from overflowing: -5 gives -(-4) + 1
        // = 5.
        auto d = static_cast<std::uint64_t>(-(delta + 1)) + 1;
        if (d > v)
            base::fatal(what);
        return v - d;
    }
    auto d = static_cast<std::uint64_t>(delta);
    if (v > std::numeric_limits<std::uint64_t>::max() - d)
        base::fatal(what);
    return v + d;
}

} // namespace

InlineToken InlineToken::shifted(std::int64_t delta) const
{
    InlineToken out = *this;
    out.start = ByteCount(shift(start.value, delta, "valid token start"));
    out.end = ByteCount(shift(end.value, delta, "valid token end"));
    return out;
}

ByteCount InlineTokens::snap_offset(const TokenList* tokens, ByteCount offset, Bias bias)
{
    if (!tokens || tokens->empty())
        return offset;
    // Finds the first token ending after the offset. For a token 4..9, offset 6 snaps to 4 or 9,
    // while 4 and 9 stay put.
    auto it = std::partition_point(tokens->begin(), tokens->end(), [&](const InlineToken& t) { return t.end <= offset; });
    if (it != tokens->end() && it->start < offset)
        return bias == Bias::Left ? it->start : it->end;
    return offset;
}

std::optional<TokenChange> InlineTokens::apply_edit(
    TokenList& tokens, ByteRange range, ByteCount new_len, const TokenList& inserted)
{
    auto s = range.start;
    auto e = range.end;
    // Replacing 10..14 with one byte gives -3, so a token at 20..23 moves to 17..20.
    auto delta = static_cast<std::int64_t>(new_len.value) - static_cast<std::int64_t>(e.value - s.value);
    TokenChange change;
    TokenList kept;
    kept.reserve(tokens.size() + inserted.size());
    for (const auto& t : tokens) {
        if (t.end <= s)
            kept.push_back(t);
        else if (t.start >= e)
            kept.push_back(t.shifted(delta));
        else if (t.start >= s && t.end <= e)
            change.removed.push_back(t.shifted(-static_cast<std::int64_t>(s.value)));
        // a token the range cuts into is dropped without a record: its text stays plain
    }
    for (const auto& t : inserted)
        kept.push_back(t.shifted(static_cast<std::int64_t>(s.value)));
    if (!inserted.empty() && kept.size() > 1)
        std::stable_sort(kept.begin(), kept.end(), [](const InlineToken& a, const InlineToken& b) { return a.start < b.start; });
    tokens = std::move(kept);
    change.inserted = inserted;
    // No record does not mean no change: tokens may have been shifted or dropped.
    if (change.removed.empty() && change.inserted.empty())
        return std::nullopt;
    return change;
}

} // namespace text
