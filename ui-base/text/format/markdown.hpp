// Markdown import: our parser's syntax tree (text/markdown) turned into rich blocks, with
// the inline math repair, alerts, task markers, tables and code source maps; inline
// content becomes items with style runs and source maps.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "text/markdown/parser.hpp"
#include "ui-base/text/rich_document.hpp"

namespace ui_base::text::format {

namespace md = ::text::markdown;

// One import's context: the parsed text, where it starts in the document's source, the
// options and the definitions of the whole tree.
struct MarkdownContext {
    std::string_view source;
    size_t base_offset { 0 };
    std::shared_ptr<const RichImportOptions> options;
    std::shared_ptr<const TextViewStyle> style;
    std::map<std::string, Definition> definitions;
    // The root's blocks of a long source are converted in pieces on a few threads.
    md::ParseSplit split {};
};

// How an import shares a long source out to threads: as many as the machine has, up to eight.
md::ParseSplit default_markdown_split();

// The parser switches an import uses.
md::ParseOptions markdown_parse_options(const RichImportOptions& options);

// Parses and converts `text`, whose first byte is `base_offset` in the document's source.
// `earlier` holds the definitions the source makes before `text`; `found` receives those
// `text` makes, with absolute offsets.
base::Result<RichNodes> import_markdown(std::string_view text, std::shared_ptr<const RichImportOptions> options,
                                        size_t base_offset,
                                        std::shared_ptr<const md::EarlierDefinitions> earlier = nullptr,
                                        SourceDefinitions* found = nullptr);

// Single-dollar math makes two prices in one sentence one formula: where the math source
// looks like Markdown, parse it again without math and splice the result in.
void reparse_inline_math(md::Node& tree, std::string_view source, const md::ParseOptions& parse_options,
                         const RichImportOptions& options);

RichNodes convert_markdown_root(md::Node& root, MarkdownContext& context);
RichNode convert_markdown_block(const md::Node& node, MarkdownContext& context);

// Inline conversion: appends the inline form of `nodes` to `target`.
void convert_inline_children(const std::vector<md::Node>& nodes, MarkdownContext& context,
                                    InlineContent& target);

struct InlineHtmlTag {
    std::string name;  // lower case
    bool closing { false };
    std::string attributes;
};
std::optional<InlineHtmlTag> parse_inline_html_tag(std::string_view html);
std::optional<std::string> html_attribute_value(std::string_view attributes, std::string_view name);
gui::Hsla mark_colour(std::string_view attributes);

enum class References : uint8_t { Decoded, Verbatim };
// Aligns a rendered text with the source slice it came from (`absolute` is the slice's
// offset in the document's source).
SourceMap build_source_map(std::string_view slice, std::string_view rendered, size_t absolute, References references);

} // namespace ui_base::text::format
