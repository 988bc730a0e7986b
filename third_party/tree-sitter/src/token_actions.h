// Included by the build's copy of the core's parser.c (see CMakeLists.txt): error recovery asks
// for the actions of every token in a state, and a lookup in a small state's table scans the
// whole table for each token; read in one pass, the tokens without actions are passed over.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <string.h>

#include "./language.h"

#define OSTREL_TOKENS_MAX 1024

// By token, the action index a lookup of it in `state` gives (the first group that lists it;
// 0: no actions). False when `state` is a large state, whose lookup indexes a row, or the
// language has more tokens than the buffer holds.
static inline bool ostrel_token_actions(const TSLanguage *language, TSStateId state, uint16_t *actions)
{
    if (state < language->large_state_count || language->token_count > OSTREL_TOKENS_MAX)
        return false;
    uint8_t seen[OSTREL_TOKENS_MAX];
    memset(actions, 0, language->token_count * sizeof(uint16_t));
    memset(seen, 0, language->token_count);
    const uint16_t *data = &language->small_parse_table[language->small_parse_table_map[state - language->large_state_count]];
    const uint16_t group_count = *(data++);
    for (unsigned i = 0; i < group_count; i++) {
        const uint16_t value = *(data++);
        const uint16_t symbol_count = *(data++);
        for (unsigned j = 0; j < symbol_count; j++) {
            const uint16_t symbol = *(data++);
            if (symbol < language->token_count && !seen[symbol]) {
                seen[symbol] = 1;
                actions[symbol] = value;
            }
        }
    }
    return true;
}

// What `ts_language_table_entry` gives for a token whose action index is `index`.
static inline void ostrel_table_entry(const TSLanguage *language, uint16_t index, TableEntry *result)
{
    const TSParseActionEntry *entry = &language->parse_actions[index];
    result->action_count = entry->entry.count;
    result->is_reusable = entry->entry.reusable;
    result->actions = (const TSParseAction *)(entry + 1);
}
