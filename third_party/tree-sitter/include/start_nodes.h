// A walk of a syntax tree for the nodes of a few types, over the core's own child lists: the
// public cursor works out parent links and visibility again on every step, which a walk over
// every node of a large tree pays at each of them.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "tree_sitter/api.h"

#ifdef __cplusplus
extern "C" {
#endif

// Calls `found` for `root` and every node under it that a query cursor stops at (the visible
// ones, aliases applied) whose symbol `wanted` flags (non-zero) (`wanted_count` entries, by symbol as
// `ts_node_symbol` gives it), in the order a cursor meets them, with the index among the nodes
// found so far of the closest one above it (UINT32_MAX: none). False when memory ran out.
bool ostrel_ts_nodes_of_symbols(TSNode root, const uint8_t* wanted, uint32_t wanted_count,
    void (*found)(void* payload, TSNode node, uint32_t above), void* payload);

// The child of `root` (as a query cursor meets them) that holds the bytes [start, end), when it
// is the only one a cursor restricted to them starts a pattern at: none when an empty child lies
// at `start`, when the bytes run over several children or start at 0, or when the child has a
// field name. `under_supertype` tells whether a supertype node lies between them.
bool ostrel_ts_child_for_range(TSNode root, uint32_t start, uint32_t end, TSNode* child, bool* under_supertype);

#ifdef __cplusplus
}
#endif
