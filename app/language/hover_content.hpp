// What a hover popup shows of a server's "textDocument/hover" answer: its contents as one
// text (marked strings as Markdown, code fenced so that no fence inside it closes the block
// early); a text that says nothing is left out.
#pragma once

#include <optional>
#include <string>

#include "app/language/feature_records.hpp"

namespace app::language {

// One server's hover as the popup shows it. A Markdown text that is nothing but one code
// block is `code_only` (the popup draws it compactly).
struct HoverText {
    std::string text;
    bool is_markdown { false };
    bool code_only { false };
    bool operator==(const HoverText&) const = default;
};

// A plain string unchanged; a {language, value} pair as a block fenced with "~~~", one
// "~" longer while the value still holds the fence.
std::string marked_string_to_markdown(const MarkedString& marked);

// The text of a hover's contents; none when it is empty after trimming white space.
std::optional<HoverText> hover_text_of(const HoverContents& contents);

} // namespace app::language
