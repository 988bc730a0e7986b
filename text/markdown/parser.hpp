// Our Markdown parser: CommonMark with the GitHub extensions (tables, task items,
// strikethrough with one or two tildes, autolink literals, footnotes), math with single
// and double dollars, YAML and TOML frontmatter and MDX expressions and JSX. It builds an
// mdast tree with exact byte positions on every node; the rich text import and the
// editor's language features both read it.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "text/markdown/mdast.hpp"

namespace text::markdown {

struct ParseOptions {
    bool gfm { true };
    bool math { true };
    bool frontmatter { false };
    // MDX expressions and JSX (flow and text); they switch HTML off.
    bool mdx { false };
    bool html { true };
};

// Parses `source` into a Root node. Fails only on MDX syntax errors (an unclosed
// expression or a malformed JSX tag), with a message that names the place.
base::Result<Node> parse(std::string_view source, const ParseOptions& options = {});

// A link label as references compare it: trimmed, inner whitespace collapsed to one space,
// case folded.
std::string normalize_label(std::string_view label);

} // namespace text::markdown
