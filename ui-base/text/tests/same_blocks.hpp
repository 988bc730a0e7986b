// Test-only: two imported block lists compared field by field (view state aside).
#pragma once

#include <variant>

#include "ui-base/text/rich_document.hpp"

namespace ui_base::text::testing {

// Items are compared pairwise in order. The size check has to come before the loop, since `b` is
// indexed with the bounds of `a`.
inline bool same_content(const InlineContent& a, const InlineContent& b)
{
    if (a.span != b.span || a.ends_with_line_break != b.ends_with_line_break || a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const InlineItem& x = a.items[i];
        const InlineItem& y = b.items[i];
        // For a custom part only its presence is compared: two items with different custom parts
        // are equal if all else here matches.
        if (x.object != y.object || x.custom.has_value() != y.custom.has_value() || x.text != y.text ||
            x.runs != y.runs || x.source_map != y.source_map)
            return false;
    }
    return true;
}

// Declared ahead because same_nodes and same_node call each other: a node with children compares
// them as a list, and the list compares each pair as nodes, down to the leaves.
inline bool same_node(const RichNode& a, const RichNode& b);

// Order matters, and two empty lists are equal.
inline bool same_nodes(const RichNodes& a, const RichNodes& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_node(a[i], b[i]))
            return false;
    return true;
}

// Every field the importers set, compared.
inline bool same_node(const RichNode& a, const RichNode& b)
{
    // Both variants must hold the same alternative before the visit, as std::get below throws when
    // `b` holds another type.
    if (a.value().index() != b.value().index())
        return false;
    // Only `a` is visited; its type T then picks the matching value out of `b`. A type without a
    // branch of its own ends in the last one and is unequal, even when a node is compared with
    // itself.
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b.value());
            if constexpr (std::is_same_v<T, FragmentNode> || std::is_same_v<T, BlockQuoteNode>) {
                return x.span == y.span && same_nodes(x.children, y.children);
            } else if constexpr (std::is_same_v<T, ParagraphNode>) {
                // A paragraph is compared through its content alone, whose span same_content
                // checks.
                return same_content(x.content, y.content);
            } else if constexpr (std::is_same_v<T, HeadingNode>) {
                return x.level == y.level && x.span == y.span && same_content(x.content, y.content);
            } else if constexpr (std::is_same_v<T, ListNode>) {
                return x.span == y.span && x.ordered == y.ordered && x.start == y.start && same_nodes(x.items, y.items);
            } else if constexpr (std::is_same_v<T, ListItemNode>) {
                return x.span == y.span && x.spread == y.spread && x.checked == y.checked &&
                       x.task_marker == y.task_marker && same_nodes(x.children, y.children);
            } else if constexpr (std::is_same_v<T, CodeBlockNode>) {
                // Presence of the code state is compared first. Past that check both sides have
                // one or neither does, so testing `x` is enough before both are dereferenced.
                return x.span == y.span && x.code == y.code && x.language == y.language && x.meta == y.meta &&
                       x.source_map == y.source_map && bool(x.code_state) == bool(y.code_state) &&
                       (!x.code_state || *x.code_state == *y.code_state);
            } else if constexpr (std::is_same_v<T, TableNode>) {
                if (x.span != y.span || x.alignments != y.alignments || x.rows.size() != y.rows.size())
                    return false;
                for (size_t r = 0; r < x.rows.size(); ++r) {
                    // Rows may differ in length within a table, so each pair is checked before its
                    // cells are indexed.
                    if (x.rows[r].size() != y.rows[r].size())
                        return false;
                    for (size_t c = 0; c < x.rows[r].size(); ++c)
                        if (x.rows[r][c].width != y.rows[r][c].width || x.rows[r][c].height != y.rows[r][c].height ||
                            !same_content(x.rows[r][c].content, y.rows[r][c].content))
                            return false;
                }
                return true;
            } else if constexpr (std::is_same_v<T, AlertNode>) {
                return x.kind == y.kind && x.span == y.span && same_nodes(x.children, y.children);
            } else if constexpr (std::is_same_v<T, BreakNode> || std::is_same_v<T, DividerNode>) {
                return x.span == y.span;
            } else if constexpr (std::is_same_v<T, DefinitionNode>) {
                return x.span == y.span && x.identifier == y.identifier && x.url == y.url && x.title == y.title;
            } else if constexpr (std::is_same_v<T, UnsupportedNode>) {
                // Two unsupported nodes are equal once their types match; nothing inside them is
                // compared.
                return true;
            } else {
                // Custom blocks hold what a handler made.
                return false;
            }
        },
        a.value());
}

} // namespace ui_base::text::testing
