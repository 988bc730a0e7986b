// Inline tokens: atomic ranges of an input's text (mentions, references) that carets never
// enter and edits either move whole or remove. The input state snaps carets and ranges to
// them and lets them follow every edit; undo records which tokens an edit took and gave.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/rope_ext.hpp"

namespace text {

// The owner's three identity strings; two tokens are the same token when all three match.
using TokenIdentity = std::array<std::string, 3>;

struct InlineToken {
    TokenIdentity identity;
    ByteCount start;
    ByteCount end; // start < end

    bool operator==(const InlineToken&) const = default;
    ByteRange range() const { return { start, end }; }
    // Fatal ("valid token start" / "valid token end") when an end would leave 0..2^64.
    InlineToken shifted(std::int64_t delta) const;
};

using TokenList = std::vector<InlineToken>;

// What one edit did to the tokens, both lists relative to the edit's start.
struct TokenChange {
    TokenList removed;
    TokenList inserted;
    bool operator==(const TokenChange&) const = default;
};

struct InlineTokens {
    // An offset strictly inside a token moves to its start (Left) or end (Right); others stay.
    static ByteCount snap_offset(const TokenList* tokens, ByteCount offset, Bias bias);
    // The tokens follow the replacement of `range` by `new_len` bytes and `inserted` (relative
    // to the range start) joins them; none when nothing was removed or inserted.
    static std::optional<TokenChange> apply_edit(
        TokenList& tokens, ByteRange range, ByteCount new_len, const TokenList& inserted);
};

} // namespace text
