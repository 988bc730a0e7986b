// libgit2 brings its TLS, SSH, HTTP and Kerberos libraries with it: linked with the program,
// their loading and the loader's lookups for them held every start's first window back although
// the start opens no repository. It is loaded with the first repository opened or Git call
// instead, and every call into it goes through this table.
#pragma once

#include <git2.h>

#include "base/result.hpp"

namespace app::git::lg {

// The single list of libgit2 functions the program can call. It is expanded twice with different
// macros for X: once to declare the members of `Libgit2`, and once in the loader to look up each
// symbol. X(git_commit_id) thus becomes a member git_commit_id and a lookup of the text
// "git_commit_id" into it. To use another function, add its name here and both follow. A name must
// be declared in git2.h, and each line but the last needs its backslash, or the macro ends early.
#define OSTREL_LIBGIT2_CALLS(X)                                                                                        \
    X(git_apply)                                                                                                       \
    X(git_attr_get)                                                                                                    \
    X(git_attr_value)                                                                                                  \
    X(git_branch_iterator_free)                                                                                        \
    X(git_branch_iterator_new)                                                                                         \
    X(git_branch_name)                                                                                                 \
    X(git_branch_next)                                                                                                 \
    X(git_branch_upstream)                                                                                             \
    X(git_branch_upstream_merge)                                                                                       \
    X(git_branch_upstream_remote)                                                                                      \
    X(git_buf_dispose)                                                                                                 \
    X(git_checkout_index)                                                                                              \
    X(git_commit_free)                                                                                                 \
    X(git_commit_id)                                                                                                   \
    X(git_commit_parent)                                                                                               \
    X(git_commit_parent_id)                                                                                            \
    X(git_commit_parentcount)                                                                                          \
    X(git_commit_summary)                                                                                              \
    X(git_commit_tree)                                                                                                 \
    X(git_config_free)                                                                                                 \
    X(git_config_get_bool)                                                                                             \
    X(git_config_get_multivar_foreach)                                                                                 \
    X(git_config_get_string)                                                                                           \
    X(git_config_iterator_free)                                                                                        \
    X(git_config_iterator_new)                                                                                         \
    X(git_config_next)                                                                                                 \
    X(git_config_open_ondisk)                                                                                          \
    X(git_diff_find_similar)                                                                                           \
    X(git_diff_free)                                                                                                   \
    X(git_diff_get_delta)                                                                                              \
    X(git_diff_index_to_workdir)                                                                                       \
    X(git_diff_num_deltas)                                                                                             \
    X(git_diff_tree_to_index)                                                                                          \
    X(git_diff_tree_to_tree)                                                                                           \
    X(git_error_clear)                                                                                                 \
    X(git_error_last)                                                                                                  \
    X(git_graph_ahead_behind)                                                                                          \
    X(git_index_add)                                                                                                   \
    X(git_index_add_bypath)                                                                                            \
    X(git_index_caps)                                                                                                  \
    X(git_index_checksum)                                                                                              \
    X(git_index_entry_stage)                                                                                           \
    X(git_index_entrycount)                                                                                            \
    X(git_index_find_prefix)                                                                                           \
    X(git_index_free)                                                                                                  \
    X(git_index_get_byindex)                                                                                           \
    X(git_index_get_bypath)                                                                                            \
    X(git_index_new)                                                                                                   \
    X(git_index_read_tree)                                                                                             \
    X(git_index_remove)                                                                                                \
    X(git_index_remove_bypath)                                                                                         \
    X(git_index_write)                                                                                                 \
    X(git_libgit2_init)                                                                                                \
    X(git_object_free)                                                                                                 \
    X(git_object_id)                                                                                                   \
    X(git_object_peel)                                                                                                 \
    X(git_odb_hash)                                                                                                    \
    X(git_oid_equal)                                                                                                   \
    X(git_oid_fromraw)                                                                                                 \
    X(git_oid_tostr)                                                                                                   \
    X(git_patch_free)                                                                                                  \
    X(git_patch_from_diff)                                                                                             \
    X(git_patch_get_delta)                                                                                             \
    X(git_patch_get_hunk)                                                                                              \
    X(git_patch_get_line_in_hunk)                                                                                      \
    X(git_patch_num_hunks)                                                                                             \
    X(git_patch_to_buf)                                                                                                \
    X(git_reference_free)                                                                                              \
    X(git_reference_is_branch)                                                                                         \
    X(git_reference_is_remote)                                                                                         \
    X(git_reference_is_tag)                                                                                            \
    X(git_reference_iterator_free)                                                                                     \
    X(git_reference_iterator_new)                                                                                      \
    X(git_reference_lookup)                                                                                            \
    X(git_reference_name)                                                                                              \
    X(git_reference_name_is_valid)                                                                                     \
    X(git_reference_name_to_id)                                                                                        \
    X(git_reference_next)                                                                                              \
    X(git_reference_peel)                                                                                              \
    X(git_reference_shorthand)                                                                                         \
    X(git_reference_symbolic_target)                                                                                   \
    X(git_reference_target)                                                                                            \
    X(git_reference_type)                                                                                              \
    X(git_refspec_free)                                                                                                \
    X(git_refspec_parse)                                                                                               \
    X(git_refspec_src_matches)                                                                                         \
    X(git_refspec_transform)                                                                                           \
    X(git_remote_free)                                                                                                 \
    X(git_remote_list)                                                                                                 \
    X(git_repository_config_snapshot)                                                                                  \
    X(git_repository_free)                                                                                             \
    X(git_repository_head)                                                                                             \
    X(git_repository_head_detached)                                                                                    \
    X(git_repository_index)                                                                                            \
    X(git_repository_open_ext)                                                                                         \
    X(git_repository_path)                                                                                             \
    X(git_repository_workdir)                                                                                          \
    X(git_revparse_single)                                                                                             \
    X(git_stash_foreach)                                                                                               \
    X(git_status_byindex)                                                                                              \
    X(git_status_list_entrycount)                                                                                      \
    X(git_status_list_free)                                                                                            \
    X(git_status_list_new)                                                                                             \
    X(git_strarray_dispose)                                                                                            \
    X(git_tree_entry_byindex)                                                                                          \
    X(git_tree_entry_byname)                                                                                           \
    X(git_tree_entry_bypath)                                                                                           \
    X(git_tree_entry_free)                                                                                             \
    X(git_tree_entry_id)                                                                                               \
    X(git_tree_entry_name)                                                                                             \
    X(git_tree_entry_type)                                                                                             \
    X(git_tree_entrycount)                                                                                             \
    X(git_tree_free)                                                                                                   \
    X(git_tree_id)                                                                                                     \
    X(git_tree_lookup)

// A table of function pointers, one for each name in the list. The loader fills it once, and
// callers get it as const, so threads can share it without a lock. The handle types take their
// free functions as pointers to these members, so a function that frees a handle must be in the
// list too, and so must the set-up call, which is itself made through the table.
struct Libgit2 {
// The type comes from the header's declaration, so calls through the table are checked by the
// compiler like direct ones. `decltype` doesn't evaluate its operand, so naming the function here
// creates no link-time need for the library. The leading `::` picks the global function and not
// the member of the same name being declared. Members start as null and can't be called until the
// loader has resolved them.
#define OSTREL_LIBGIT2_MEMBER(name) decltype(&::name) name = nullptr;
    OSTREL_LIBGIT2_CALLS(OSTREL_LIBGIT2_MEMBER)
#undef OSTREL_LIBGIT2_MEMBER
};

// Loads the library and sets it up for the process (git_libgit2_init) on the first call, from
// any thread; an error names the library and says why it did not load.
base::Result<const Libgit2*> load_libgit2();

// The library, loaded on the first call; a library that cannot be loaded ends the program with
// its reason, as it did when the program was linked with it. Entry points that can say so
// call `load_libgit2` first.
const Libgit2& libgit2();

} // namespace app::git::lg
