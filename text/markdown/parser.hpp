// Our Markdown parser: CommonMark with the GitHub extensions (tables, task items,
// strikethrough with one or two tildes, autolink literals, footnotes), math with single
// and double dollars, YAML and TOML frontmatter and MDX expressions and JSX. It builds an
// mdast tree with exact byte positions on every node; the rich text import and the
// editor's language features both read it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "text/markdown/mdast.hpp"

namespace text::markdown {

struct DefinitionInfo {
    std::string url;
    std::optional<std::string> title;
};

// Definitions the document makes before the text being parsed (a tail parsed again on its
// own): references in the text find them, and they win over the text's own for a label.
struct EarlierDefinitions {
    std::map<std::string, DefinitionInfo> links;  // by normalized label
    std::set<std::string> footnotes;              // normalized labels
};

// How a long source's top-level blocks are shared out to threads for their inline content:
// a source of `min_bytes` or more goes in up to `parts` pieces of about equal size, on
// `threads` threads counting the caller's. The default keeps all on the calling thread.
struct ParseSplit {
    size_t min_bytes { 0 };
    unsigned parts { 1 };
    unsigned threads { 1 };
};

struct ParseOptions {
    bool gfm { true };
    bool math { true };
    bool frontmatter { false };
    // MDX expressions and JSX (flow and text); they switch HTML off.
    bool mdx { false };
    bool html { true };
    std::shared_ptr<const EarlierDefinitions> earlier {};
    // MDX sources are parsed on the calling thread whatever this says.
    ParseSplit split {};
};

// Parses `source` into a Root node. Fails only on MDX syntax errors (an unclosed
// expression or a malformed JSX tag), with a message that names the place.
base::Result<Node> parse(std::string_view source, const ParseOptions& options = {});

// A link label as references compare it: trimmed, inner whitespace collapsed to one space,
// case folded.
std::string normalize_label(std::string_view label);

} // namespace text::markdown
