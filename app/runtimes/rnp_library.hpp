// librnp brings Botan, a large C++ library with thousands of relocations and static
// initialisers, and json-c and TrouSerS with it: linked with the program, they were loaded and
// set up at every start although only a Node.js download's signature check uses them. It is
// loaded with the first check instead, and every call into it goes through this table.
#pragma once

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include "base/result.hpp"

namespace app::runtimes {

#define OSTREL_RNP_CALLS(X)                                                                                            \
    X(rnp_buffer_destroy)                                                                                              \
    X(rnp_ffi_create)                                                                                                  \
    X(rnp_ffi_destroy)                                                                                                 \
    X(rnp_input_destroy)                                                                                               \
    X(rnp_input_from_memory)                                                                                           \
    X(rnp_key_get_alg)                                                                                                 \
    X(rnp_key_get_bits)                                                                                                \
    X(rnp_key_handle_destroy)                                                                                          \
    X(rnp_key_valid_till64)                                                                                            \
    X(rnp_load_keys)                                                                                                   \
    X(rnp_op_verify_destroy)                                                                                           \
    X(rnp_op_verify_detached_create)                                                                                   \
    X(rnp_op_verify_execute)                                                                                           \
    X(rnp_op_verify_get_signature_at)                                                                                  \
    X(rnp_op_verify_get_signature_count)                                                                               \
    X(rnp_op_verify_signature_get_hash)                                                                                \
    X(rnp_op_verify_signature_get_key)                                                                                 \
    X(rnp_op_verify_signature_get_status)                                                                              \
    X(rnp_result_to_string)                                                                                            \
    X(rnp_set_timestamp)

struct RnpLibrary {
#define OSTREL_RNP_MEMBER(name) decltype(&::name) name = nullptr;
    OSTREL_RNP_CALLS(OSTREL_RNP_MEMBER)
#undef OSTREL_RNP_MEMBER
};

// Loads the library on the first call and keeps it for the process; an error names the
// library and says why it did not load.
base::Result<const RnpLibrary*> load_rnp();

// The loaded library, for code that runs only after `load_rnp` gave it.
const RnpLibrary& rnp();

} // namespace app::runtimes
