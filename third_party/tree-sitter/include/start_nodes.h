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

// The children of `root` (as a query cursor meets them) that a cursor restricted to the bytes
// [start, end) starts patterns at, in order, into `children` (room for `capacity`): their
// count, or UINT32_MAX when there are more or one has a field name (or the bytes are none).
// `under_supertype` tells whether a supertype node lies between the root and one of them.
uint32_t ostrel_ts_children_for_range(
    TSNode root, uint32_t start, uint32_t end, TSNode* children, uint32_t capacity, bool* under_supertype);

#ifdef __cplusplus
}
#endif
