// Toggling line and block comments in the code editor: the edits that comment or uncomment the
// lines or text of a selection, from the `comments` member of a language configuration
// ({"lineComment": "//" or {"comment", "noIndent"}, "blockComment": ["/*", "*/"]}), and where the
// selection goes afterwards. The program's own tokens serve languages no server configures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::editor {

struct CommentEdit {
    ::text::ByteRange range;
    std::string text;
};

struct CommentToggle {
    std::vector<CommentEdit> edits; // in order, not overlapping
    ::text::ByteCount selection_start;
    ::text::ByteCount selection_end;
};

// None when nothing changes (no rows to take, no tokens).
std::optional<CommentToggle> toggle_comment(const ::text::Rope& text, ::text::ByteCount start, ::text::ByteCount end,
    const base::json::Value& comments, bool block);

// The comment tokens of a language id the program knows, as a `comments` object.
std::optional<base::json::Value> builtin_comments(std::string_view language);

} // namespace app::editor
