// Copying from the rich text view: blocks exported as plain text or as Markdown, with the
// inline Markdown writer that opens a style shared by adjacent pieces once around them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui-base/text/rich_document.hpp"

namespace ui_base::text {

class InlineMarkdownWriter {
public:
    struct Mark {
        enum class Kind : uint8_t { Link, Highlight, Underline, Strikethrough, Bold, Italic, Code };
        Kind kind;
        std::string url;
        std::optional<std::string> title;
        std::optional<gui::Hsla> colour;
        bool operator==(const Mark&) const = default;
    };
    struct Segment {
        std::string text;
        std::vector<Mark> marks;
    };

    // The part [start, end) of a text with its runs: covered stretches styled, gaps plain.
    void push_text_range(std::string_view text, const std::vector<StyleRun>& runs, size_t start, size_t end);
    void push_plain(std::string_view text);
    void push_styled(std::string_view text, const RunStyle& style);
    const std::vector<Segment>& segments() const { return m_segments; }
    // Writes every segment with shared marks opened once, and forgets them.
    std::string finish();

private:
    std::string write(size_t begin, size_t end);
    std::vector<Segment> m_segments;
};

std::string image_markdown(const InlineImage& image);
std::string replace_char(std::string_view text, char c, std::string_view replacement);
std::string trim(std::string_view text);

enum class ExportMode : uint8_t { FullPlain, SelectedPlain, SelectedMarkdown };

// What is selected: a byte range of an inline content's plain text (images count as the
// place between their neighbours) or of a code block's code; none when nothing is.
struct ExportSelection {
    using Range = std::pair<size_t, size_t>;
    std::function<std::optional<Range>(const InlineContent&)> content;
    std::function<std::optional<Range>(const CodeBlockNode&)> code;

    // Everything selected.
    static ExportSelection all();
};

std::string export_block(const RichNode& node, ExportMode mode, const ExportSelection& selection);

// A whole document as Markdown: every block written from its rich form.
std::string export_markdown(const RichNodes& blocks);

// What copying a selection puts on the clipboard: plain text, Markdown, or Markdown only
// when the selection mixes formatting (a selection inside one block in one style copies as
// plain text).
enum class CopyFormat : uint8_t { Plain = 0, Markdown = 1, MarkdownWhenMixed = 2 };

// How the selected part of a block is formatted: nothing selected, one style throughout,
// or several.
enum class Formatting : uint8_t { Nothing, Uniform, Mixed };
Formatting selected_formatting(const RichNode& node, const ExportSelection& selection);

// The selected top-level blocks in `format` (honoured only for Markdown content; HTML is
// always copied as plain text). As Markdown, the blocks at the two ends of the selection are
// written from the document and every block between them is copied as its source text, so a
// copied passage reads as its source did; the pieces stand a blank line apart.
std::string export_selection(const RichNodes& blocks, std::string_view source, CopyFormat format, bool markdown_content,
    const ExportSelection& selection);

} // namespace ui_base::text
