// HTML import on Gumbo: minify, parse again, and convert the DOM into rich blocks (the
// body's paragraphs, headings, lists, code, images and tables; inline styling as runs).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "ui-base/text/rich_document.hpp"

struct GumboInternalNode;

namespace ui_base::text::format {

// How the import shares a long page among threads: the conversion an element of many
// children, in at most `parts` pieces of at least `min_children` children each, converted at
// once and joined in order; and both parses a text (the input, then the minified text) of at
// least `min_parse_bytes`, in at most `parts` pieces parsed at once and joined into one tree.
struct HtmlSplit {
    unsigned parts { 1 };
    size_t min_children { 0 };
    size_t min_parse_bytes { 0 };
    // How many threads run the pieces at once, the caller's among them (0: one for each).
    unsigned threads { 0 };
};
// The split parse_html_document uses: as many threads as this machine has cores, up to 8,
// taking twice as many pieces.
HtmlSplit default_html_split();

// The HTML entry point: a document whose source is `html` as given and whose blocks hold
// one root node, with spans relative to `html` plus `base_offset`.
base::Result<RichDocument> parse_html_document(std::string_view html, size_t base_offset = 0,
                                               HtmlSplit split = default_html_split());

// The blocks of `html` (Markdown's HTML blocks and inline HTML), or none when the import
// fails.
std::optional<RichNodes> import_html_blocks(std::string_view html);
// The converted DOM of a parsed document, before `unwrap_single_fragment`.
RichNode convert_html_document(const GumboInternalNode* document, HtmlSplit split = default_html_split());

// A `Fragment` with exactly one child becomes that child, repeatedly.
RichNode unwrap_single_fragment(RichNode node);

// "width" and "height" of an element: attribute, else the inline style's declaration.
std::pair<std::optional<Length>, std::optional<Length>> image_size(const GumboInternalNode* element);
std::optional<Length> parse_length(std::string_view value);
std::optional<std::string> code_language_from_class(const GumboInternalNode* element);
std::optional<std::string> html_attribute(const GumboInternalNode* element, std::string_view name);

} // namespace ui_base::text::format
