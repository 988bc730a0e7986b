// Built with the core, against its private headers: the walk reads the child lists directly.
#include "start_nodes.h"

#include "./alloc.h"
#include "./language.h"
#include "./length.h"
#include "./subtree.h"
#include "./tree.h"
#include "./tree_cursor.h"

typedef struct {
    Subtree parent;
    Length position; // of the next child, its padding included
    uint32_t child_index;
    uint32_t structural_child_index;
    const TSSymbol* alias_sequence;
    uint32_t above; // the closest node found at or above `parent`
} Level;

bool ostrel_ts_nodes_of_symbols(TSNode root, const uint8_t* wanted, uint32_t wanted_count,
    void (*found)(void* payload, TSNode node, uint32_t above), void* payload)
{
    if (ts_node_is_null(root))
        return true;
    const TSTree* tree = root.tree;
    const TSLanguage* language = tree->language;
    uint32_t count = 0;
    uint32_t above = UINT32_MAX;
    const TSSymbol root_symbol = ts_node_symbol(root);
    if (root_symbol < wanted_count && wanted[root_symbol]) {
        found(payload, root, UINT32_MAX);
        above = count++;
    }
    const Subtree* root_subtree = (const Subtree*)root.id;
    if (ts_subtree_child_count(*root_subtree) == 0)
        return true;

    uint32_t capacity = 64;
    uint32_t depth = 0;
    Level* stack = ts_malloc(capacity * sizeof(Level));
    if (!stack)
        return false;
    stack[0] = (Level) {
        .parent = *root_subtree,
        .position = { root.context[0], { root.context[1], root.context[2] } },
        .child_index = 0,
        .structural_child_index = 0,
        .alias_sequence = ts_language_alias_sequence(language, root_subtree->ptr->production_id),
        .above = above,
    };
    depth = 1;
    while (depth > 0) {
        Level* level = &stack[depth - 1];
        if (level->child_index == level->parent.ptr->child_count) {
            --depth;
            continue;
        }
        const Subtree* child = &ts_subtree_children(level->parent)[level->child_index];
        // As the cursor's child iterator: the first child starts where its parent does, each
        // later one after its own padding.
        if (level->child_index > 0)
            level->position = length_add(level->position, ts_subtree_padding(*child));
        const Length position = level->position;
        level->position = length_add(level->position, ts_subtree_size(*child));
        level->child_index++;

        bool visible = ts_subtree_visible(*child);
        TSSymbol alias = 0;
        if (!ts_subtree_extra(*child)) {
            if (level->alias_sequence)
                alias = level->alias_sequence[level->structural_child_index];
            level->structural_child_index++;
        }
        uint32_t closest = level->above;
        if (visible || alias) {
            TSSymbol symbol = ts_language_public_symbol(language, alias ? alias : ts_subtree_symbol(*child));
            if (symbol < wanted_count && wanted[symbol]) {
                found(payload, ts_node_new(tree, child, position, alias), closest);
                closest = count++;
            }
        }
        if (ts_subtree_child_count(*child) == 0)
            continue;
        if (depth == capacity) {
            Level* grown = ts_realloc(stack, 2 * capacity * sizeof(Level));
            if (!grown) {
                ts_free(stack);
                return false;
            }
            stack = grown;
            capacity *= 2;
        }
        stack[depth++] = (Level) {
            .parent = *child,
            .position = position,
            .child_index = 0,
            .structural_child_index = 0,
            .alias_sequence = ts_language_alias_sequence(language, child->ptr->production_id),
            .above = closest,
        };
    }
    ts_free(stack);
    return true;
}

uint32_t ostrel_ts_children_for_range(
    TSNode root, uint32_t start, uint32_t end, TSNode* children, uint32_t capacity, bool* under_supertype)
{
    *under_supertype = false;
    if (ts_node_is_null(root) || end <= start)
        return UINT32_MAX;
    // A cursor restricted to the bytes starts patterns at the nodes that meet them: an empty
    // one at `start` does, a node ending there does not. So the children from the first that
    // ends at `start` or later are looked at, which the core's search finds from a byte before;
    // it gives up, rather than look further, when the hidden node it went down into holds no
    // such child, and then nothing is known.
    TSTreeCursor walk = ts_tree_cursor_new(root);
    const bool entered = start == 0 ? ts_tree_cursor_goto_first_child(&walk)
                                    : ts_tree_cursor_goto_first_child_for_byte(&walk, start - 1) >= 0;
    if (!entered && (start > 0 || ts_node_child_count(root) > 0)) {
        ts_tree_cursor_delete(&walk);
        return UINT32_MAX;
    }
    uint32_t count = 0;
    for (bool more = entered; more; more = ts_tree_cursor_goto_next_sibling(&walk)) {
        const TSNode node = ts_tree_cursor_current_node(&walk);
        const uint32_t from = ts_node_start_byte(node);
        const uint32_t to = ts_node_end_byte(node);
        if (from >= end)
            break;
        if (to < start || (from < to && to == start))
            continue;
        TSFieldId field = 0;
        bool later = false;
        bool later_named = false;
        bool later_with_field = false;
        TSSymbol supertypes[8] = { 0 };
        unsigned supertype_count = 8;
        ts_tree_cursor_current_status(&walk, &field, &later, &later_named, &later_with_field, supertypes, &supertype_count);
        if (count == capacity || field != 0) {
            count = UINT32_MAX;
            break;
        }
        *under_supertype = *under_supertype || supertype_count > 0;
        children[count++] = node;
    }
    ts_tree_cursor_delete(&walk);
    return count;
}
