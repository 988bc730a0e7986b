/* A copy of a real grammar's language record claiming another ABI version, to check that the
 * parser refuses grammars outside the range it accepts. */
#include <stdint.h>
#include <string.h>

#include "tree_sitter/parser.h"

const TSLanguage* ostrel_test_language_with_abi(const TSLanguage* base, uint32_t abi)
{
    static TSLanguage copies[4];
    static int next = 0;
    TSLanguage* copy = &copies[next++ % 4];
    memcpy(copy, base, sizeof *copy);
    copy->abi_version = abi;
    return copy;
}
