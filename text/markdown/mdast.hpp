// The Markdown syntax tree: mdast-shaped nodes where every node, inline text included,
// carries its start and end as line, column and byte offset into the parsed source.
// The rich text importer and the editor's language features read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text::markdown {

// Line and column count from 1 (the column in bytes); offset is the byte offset from 0.
struct Point {
    uint32_t line { 1 };
    uint32_t column { 1 };
    size_t offset { 0 };
    bool operator==(const Point&) const = default;
};

struct Position {
    Point start;
    Point end;
    bool operator==(const Position&) const = default;
};

enum class NodeType : uint8_t {
    Root,
    Paragraph,
    Heading,
    ThematicBreak,
    Blockquote,
    List,
    ListItem,
    Html,
    Code,
    Definition,
    Text,
    Emphasis,
    Strong,
    InlineCode,
    Break,
    Link,
    Image,
    LinkReference,
    ImageReference,
    Delete,
    Table,
    TableRow,
    TableCell,
    FootnoteDefinition,
    FootnoteReference,
    Math,
    InlineMath,
    Yaml,
    Toml,
    MdxFlowExpression,
    MdxTextExpression,
    MdxJsxFlowElement,
    MdxJsxTextElement,
    MdxjsEsm,
};

// The mdast name of a node type ("listItem", "inlineCode", ...).
std::string_view node_type_name(NodeType type);

enum class ReferenceType : uint8_t { Shortcut, Collapsed, Full };
enum class Align : uint8_t { None, Left, Center, Right };

// One attribute of an MDX JSX element: a name with an optional literal value, or an
// expression attribute (`{...props}`) whose source is in `value`.
struct JsxAttribute {
    bool expression { false };
    std::string name;
    std::optional<std::string> value;
    bool value_is_expression { false };
};

struct Node {
    NodeType type { NodeType::Root };
    std::optional<Position> position;
    std::vector<Node> children;

    // text, inlineCode, code, math, inlineMath, html, yaml, toml, MDX expressions
    std::string value;
    uint8_t depth { 0 };                   // heading
    bool ordered { false };                // list
    std::optional<uint32_t> start;         // ordered list
    bool spread { false };                 // list, listItem
    std::optional<bool> checked;           // task list item
    std::optional<std::string> lang;       // code
    std::optional<std::string> meta;       // code, math
    std::string url;                       // link, image, definition
    std::optional<std::string> title;      // link, image, definition
    std::optional<std::string> alt;        // image, imageReference
    std::string identifier;                // references, definitions, footnotes
    std::string label;                     // references, definitions, footnotes
    ReferenceType reference_type { ReferenceType::Shortcut };
    std::vector<Align> align;              // table
    std::optional<std::string> name;       // MDX JSX element (none for a fragment)
    std::vector<JsxAttribute> attributes;  // MDX JSX element
};

} // namespace text::markdown
