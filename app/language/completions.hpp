// Completion and hover answers turned into what the editor shows: the answers of every
// connection of a document merged into one list (duplicates dropped, filtered and scored
// against the typed prefix, each item given an edit, sorted, ranges in byte offsets of the
// text asked about), the merge of a resolve reply into a held item, and hover contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/language/framing.hpp"
#include "base/result.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::language {

// One connection's completion answer with the connection's number and the document
// version it was asked at (both go into the resolve data of its items).
struct CompletionOutcome {
    base::Result<Json> result;
    std::uint64_t session { 0 };
    std::uint32_t revision { 0 };
};

struct CompletionByteEdit {
    text::ByteRange range;
    std::string new_text;
    bool operator==(const CompletionByteEdit&) const = default;
};

struct ConvertedCompletion {
    // The protocol item: data replaced by {"session", "revision", "original"} when it had
    // data, detail dropped when it equals the label, a textEdit synthesised when absent.
    Json item;
    // The edit's insert range (a TextEdit's range) and, for an InsertReplaceEdit, the
    // replace range, in byte offsets of the snapshot.
    CompletionByteEdit edit;
    std::optional<text::ByteRange> replace_range;
    std::vector<CompletionByteEdit> additional_edits;
};

inline constexpr std::string_view malformed_completion_response = "data did not match any variant of untagged enum CompletionResponse";

// The merged list for a caret at `cursor` of `snapshot`; the last connection's error when
// none answered.
base::Result<std::vector<ConvertedCompletion>> convert_completion_response(const std::vector<CompletionOutcome>& outcomes,
    const text::Rope& snapshot, text::ByteCount cursor);

// A "completionItem/resolve" reply merged into the held item: detail, documentation and
// additional edits only; null leaves the item as it was.
base::Result<ConvertedCompletion> convert_completion_item(const base::Result<Json>& reply, ConvertedCompletion held,
    const text::Rope& snapshot);

// The resolve data of a converted item, when it has one.
struct CompletionResolveData {
    std::uint64_t session { 0 };
    std::uint32_t revision { 0 };
    Json original;
};
std::optional<CompletionResolveData> completion_resolve_data(const Json& item);

// Documentation or hover contents as plain text: a string, {"kind","value"} markup, a
// marked string {"language","value"} or an array of those, joined by blank lines.
std::string markup_text(const Json& contents);

struct HoverResult {
    std::string text; // Markdown unless the server sent plain text
    std::optional<text::ByteRange> range;
    bool code_only { false };
    bool is_markdown { true };
};
// A "textDocument/hover" answer over the text asked about (`hover_text_of`): none for null
// contents or contents of white space alone.
base::Result<std::optional<HoverResult>> read_hover_response(const Json& value, const text::Rope& snapshot);

} // namespace app::language
