// The rich document: the one form of formatted content (Markdown and HTML are imported
// into it) that hovers, completion documentation, extension details and the Markdown view
// show. Blocks, inline content with style runs and source maps, and the import options.
// Rendering and layout live elsewhere; they only fill the cache cells kept here.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "gui/color.hpp"

namespace text::markdown {
struct Node;
}

namespace ui_base::text {

// A half-open byte range into the document's whole source text.
struct Span {
    size_t start { 0 };
    size_t end { 0 };
    bool operator==(const Span&) const = default;
};

// Pixels, or a fraction of the available size ("50%" is 0.5).
struct Length {
    enum class Unit : uint8_t { Pixels, Fraction };
    Unit unit { Unit::Pixels };
    float value { 0 };
    bool operator==(const Length&) const = default;
};

// A cell that renderers fill with their per-node state; it starts empty. Imports make
// many thousands of items, so the cell is allocated when first used: every copy made
// after that shares it.
struct StateCell {
    std::any value;
};
class SharedCell {
public:
    StateCell& get() const
    {
        if (!m_cell)
            m_cell = std::make_shared<StateCell>();
        return *m_cell;
    }
    bool shares_with(const SharedCell& other) const { return get(), other.get(), m_cell == other.m_cell; }

private:
    mutable std::shared_ptr<StateCell> m_cell;
};

struct LinkTarget {
    std::string url;  // empty for a Markdown link reference
    std::optional<std::string> reference;
    std::optional<std::string> title;
    bool operator==(const LinkTarget&) const = default;
};

struct RunStyle {
    std::optional<LinkTarget> link;
    std::optional<gui::Hsla> highlight;
    bool bold { false };
    bool italic { false };
    bool strikethrough { false };
    bool underline { false };
    bool code { false };
    bool operator==(const RunStyle&) const = default;

    // Merges an enclosing element's style into this one: flags are ORed, and the enclosing
    // highlight and link win when it has them.
    void merge(const RunStyle& outer);
};

struct StyleRun {
    size_t start { 0 };
    size_t end { 0 };
    RunStyle style;
    bool operator==(const StyleRun&) const = default;
};

struct SourceSegment {
    size_t rendered_start { 0 };
    size_t rendered_end { 0 };
    size_t source_start { 0 };
    size_t source_end { 0 };
    // The rendered bytes equal the source bytes one for one, so offsets inside map linearly.
    bool exact { false };
    bool operator==(const SourceSegment&) const = default;
};

// Where each piece of a rendered text came from; rendered text outside every segment has
// no source position.
class SourceMap {
public:
    // Appends a segment; an exact one that continues an exact predecessor in both offsets
    // extends it instead.
    void push(SourceSegment segment);
    const std::vector<SourceSegment>& segments() const { return m_segments; }
    std::vector<SourceSegment>& segments() { return m_segments; }
    // The source offset of a rendered offset, when some segment covers it.
    std::optional<size_t> source_of(size_t rendered) const;
    // Moves rendered offsets by `delta` (positive or negative) and drops what falls before 0.
    void shift_rendered(std::ptrdiff_t delta);
    bool operator==(const SourceMap&) const = default;

private:
    std::vector<SourceSegment> m_segments;
};

struct InlineImage {
    std::string url;
    std::optional<std::string> alt;
    std::optional<std::string> title;
    std::optional<Length> width;
    std::optional<Length> height;
    bool operator==(const InlineImage&) const = default;
};

// What an import extension makes of a syntax node it takes; the element name says which
// registered renderer draws it.
struct CustomResult {
    std::string element_name;
    std::any data;
    // Shown when no renderer is registered for the name, and copied as its plain text.
    std::string text;
};

struct CustomInline {
    std::shared_ptr<const CustomResult> result;
    std::optional<Span> span;
};

struct InlineItem {
    std::optional<InlineImage> object;
    std::optional<CustomInline> custom;
    std::string text;  // "\n" without runs is a line break
    std::vector<StyleRun> runs;
    SourceMap source_map;
    SharedCell layout_cell;
    SharedCell interaction_cell;

    bool empty() const { return !object && !custom && text.empty(); }
    bool is_line_break() const { return !object && !custom && text == "\n" && runs.empty(); }
    // Applies a style to the whole item: merged into the last run when that run covers the
    // whole text, else a run over the whole text is added.
    void apply_style(const RunStyle& style);
};

struct InlineContent {
    std::optional<Span> span;
    std::vector<InlineItem> items;
    SharedCell layout_cache;
    SharedCell prepared_text;
    // Import-time state: set when the last thing appended was a line break.
    bool ends_with_line_break { false };

    std::string plain_text() const;
    void push(InlineItem item);
    void push_line_break();
};

enum class ColumnAlign : uint8_t { None, Left, Center, Right };

struct TableCell {
    InlineContent content;
    std::optional<Length> width;
    std::optional<Length> height;
};

struct RichNode;
using RichNodes = std::vector<RichNode>;

struct FragmentNode {
    std::optional<Span> span;
    RichNodes children;
};
struct ParagraphNode {
    InlineContent content;
};
struct HeadingNode {
    InlineContent content;
    uint8_t level { 1 };
    std::optional<Span> span;
};
struct BlockQuoteNode {
    std::optional<Span> span;
    RichNodes children;
};
struct AlertNode {
    std::string kind;
    RichNodes children;
    std::optional<Span> span;
};
struct ListNode {
    std::optional<Span> span;
    RichNodes items;
    bool ordered { false };
    std::optional<uint32_t> start;
};
enum class Checked : uint8_t { None, Unchecked, Checked };
struct ListItemNode {
    std::optional<Span> span;
    bool spread { false };
    Checked checked { Checked::None };
    std::optional<Span> task_marker;  // "[" to "]" inclusive
    RichNodes children;
};
struct CodeBlockNode {
    std::optional<Span> span;
    std::string code;
    std::optional<std::string> language;
    std::optional<std::string> meta;
    SourceMap source_map;
    std::shared_ptr<std::string> code_state;
    SharedCell view_state;
};
struct CustomNode {
    std::optional<Span> span;
    std::shared_ptr<const CustomResult> result;
    SharedCell view_state;
};
struct TableNode {
    std::optional<Span> span;
    std::vector<ColumnAlign> alignments;
    std::vector<std::vector<TableCell>> rows;
};
struct BreakNode {
    std::optional<Span> span;
};
struct DividerNode {
    std::optional<Span> span;
};
struct DefinitionNode {
    std::optional<Span> span;
    std::string identifier;
    std::string url;
    std::optional<std::string> title;
};
struct UnsupportedNode {};

// A block. Copies share the node's contents until one of them changes (copy on write), so
// a document's block list copies cheaply however large its blocks are.
struct RichNode {
    using Variant = std::variant<FragmentNode, ParagraphNode, HeadingNode, BlockQuoteNode, AlertNode, ListNode,
                                 ListItemNode, CodeBlockNode, CustomNode, TableNode, BreakNode, DividerNode,
                                 DefinitionNode, UnsupportedNode>;

    template <typename T>
        requires(!std::is_same_v<std::decay_t<T>, RichNode>)
    RichNode(T node)
        : m_value(std::make_shared<Variant>(std::move(node)))
    {
    }
    const Variant& value() const { return *m_value; }
    // The contents for changing: copied first when another node shares them.
    Variant& mutable_value()
    {
        if (m_value.use_count() > 1)
            m_value = std::make_shared<Variant>(*m_value);
        return *m_value;
    }
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(m_value.get());
    }
    template <typename T>
    T* as()
    {
        if (!std::holds_alternative<T>(*m_value))
            return nullptr;
        return std::get_if<T>(&mutable_value());
    }
    // Whether another node shares the contents, which changing them would copy first.
    bool shared() const { return m_value.use_count() > 1; }
    // The node's span (a paragraph's is its content's); none for `Unsupported`.
    std::optional<Span> span() const;
    // Adds `delta` to every span and source map of the node and its descendants.
    void shift_spans(size_t delta);

private:
    std::shared_ptr<Variant> m_value;
};

// A view's look as the importers see it: only a handle passes through them.
struct TextViewStyle;

// Builds the styled container of one alert kind; the block renderer asks it.
class AlertKind {
public:
    virtual ~AlertKind() = default;
};

struct ImportContext {
    std::string_view source;
    size_t length { 0 };
};

// An import extension: takes a syntax node or leaves it to the importer.
class NodeHandler {
public:
    virtual ~NodeHandler() = default;
    virtual std::shared_ptr<const CustomResult> handle(const ::text::markdown::Node& node,
                                                       const ImportContext& context) const = 0;
};

struct RichImportOptions {
    std::vector<std::shared_ptr<const NodeHandler>> block_handlers;
    std::vector<std::shared_ptr<const NodeHandler>> inline_handlers;
    std::map<std::string, std::shared_ptr<const AlertKind>> alert_kinds;  // names in lower case
    // Renderers of the view by element name (the importers read neither).
    std::map<std::string, std::any> custom_elements;
    std::map<std::string, std::any> inline_objects;
    bool mdx { false };
    bool frontmatter { false };
    bool no_html { false };
};

std::shared_ptr<RichImportOptions> default_import_options();

struct Definition {
    std::string url;
    std::optional<std::string> title;
};

// Per-document state, fresh with every document.
struct DocumentState {
    std::map<std::string, Definition> definitions;
    std::shared_ptr<const TextViewStyle> style;
    std::shared_ptr<const RichImportOptions> options;
    size_t base_offset { 0 };
};

// A link or footnote definition of a Markdown source and where it starts: a streamed tail is
// parsed again knowing those made before it.
struct SourceDefinition {
    size_t offset { 0 };
    std::string identifier;  // normalized label
    bool footnote { false };
    std::string url;
    std::optional<std::string> title;
    bool operator==(const SourceDefinition&) const = default;
};
using SourceDefinitions = std::vector<SourceDefinition>;

class RichDocument {
public:
    RichDocument();
    RichDocument(std::string source, RichNodes blocks);

    const std::string& source() const { return *m_source; }
    std::shared_ptr<const std::string> shared_source() const { return m_source; }
    void set_source(std::string source) { m_source = std::make_shared<std::string>(std::move(source)); }
    // Appends to the source: in place when no other document shares it.
    void append_source(std::string_view text)
    {
        if (m_source.use_count() > 1)
            m_source = std::make_shared<std::string>(*m_source);
        m_source->append(text);
    }
    const RichNodes& blocks() const { return *m_blocks; }
    // The Markdown definitions its blocks were parsed with, in source order.
    const SourceDefinitions& source_definitions() const
    {
        static const SourceDefinitions none;
        return m_definitions ? *m_definitions : none;
    }
    void set_source_definitions(SourceDefinitions definitions)
    {
        if (definitions.empty())
            m_definitions.reset();
        else
            m_definitions = std::make_shared<const SourceDefinitions>(std::move(definitions));
    }
    // The block list for changing: copied first when another document shares it.
    RichNodes& mutable_blocks();
    std::shared_ptr<const RichNodes> shared_blocks() const { return m_blocks; }
    DocumentState& state() { return *m_state; }
    const DocumentState& state() const { return *m_state; }

private:
    std::shared_ptr<std::string> m_source;
    std::shared_ptr<RichNodes> m_blocks;
    std::shared_ptr<DocumentState> m_state;
    std::shared_ptr<const SourceDefinitions> m_definitions;
};

// A colour from 8-bit red, green and blue.
gui::Hsla colour_from_rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255);

} // namespace ui_base::text
