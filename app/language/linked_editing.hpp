// Linked editing: the ranges a server links around the caret (a tag name and its closing
// tag, the occurrences of one name), read from its "textDocument/linkedEditingRange" answer,
// and the one replacement that mirrors an edit inside one of them into all the others.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/language/records.hpp"
#include "app/language/results.hpp"
#include "base/result.hpp"
#include "search/regex.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::language {

// What a linked range's new text must match when the server names no pattern of its own.
inline constexpr std::string_view default_linked_word_pattern = "[\\w:.$-]+";

struct LinkedRanges {
    // Sorted by start, not overlapping, all holding the same text.
    std::vector<text::ByteRange> ranges;
    // The whole-text pattern "^(?:" + pattern + ")$".
    std::shared_ptr<const search::Regex> word_pattern;
};

// The answer over the text it was asked about, with the caret it was asked at: none for
// an error or null, a range that names no place of the text, ranges that overlap, none of
// them holding the caret, ranges of different texts, or a pattern that does not compile.
std::optional<LinkedRanges> read_linked_editing_ranges(const base::Result<Json>& reply, const text::Rope& snapshot, text::ByteCount cursor);

// An edit [start, old_end) → [start, new_end) of `text` (the text after it) inside one of
// the ranges: the replacement that gives every other range the edited range's new text,
// and the ranges where they are after it. None when no range holds the edit, the new text
// breaks the pattern (an empty one never does), or the edits do not resolve.
struct LinkedMirror {
    ResolvedEdits replacement;
    std::vector<text::ByteRange> ranges;
};
std::optional<LinkedMirror> mirror_linked_edit(const LinkedRanges& linked, text::ByteCount start, text::ByteCount old_end,
    text::ByteCount new_end, const text::Rope& text);

} // namespace app::language
