// What every module of the Git engine needs of libgit2: owned handles that free themselves,
// errors that carry libgit2's own message, and opening a work tree at exactly one folder.
// Kept apart so that no header outside app/git names a libgit2 type.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/git/libgit2_library.hpp"
#include "base/result.hpp"

namespace app::git::lg {

template <typename T, void (*Libgit2::*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { (libgit2().*Free)(p); }
};
template <typename T, void (*Libgit2::*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Handle<git_repository, &Libgit2::git_repository_free>;
using Reference = Handle<git_reference, &Libgit2::git_reference_free>;
using Object = Handle<git_object, &Libgit2::git_object_free>;
using Commit = Handle<::git_commit, &Libgit2::git_commit_free>;
using Tree = Handle<git_tree, &Libgit2::git_tree_free>;
using Index = Handle<git_index, &Libgit2::git_index_free>;
using Diff = Handle<git_diff, &Libgit2::git_diff_free>;
using Patch = Handle<git_patch, &Libgit2::git_patch_free>;
using StatusList = Handle<git_status_list, &Libgit2::git_status_list_free>;
using Remote = Handle<git_remote, &Libgit2::git_remote_free>;
using BranchIterator = Handle<git_branch_iterator, &Libgit2::git_branch_iterator_free>;
using ReferenceIterator = Handle<git_reference_iterator, &Libgit2::git_reference_iterator_free>;

// git_strarray and git_buf own their contents.
struct StrArray : git_strarray {
    StrArray()
        : git_strarray { nullptr, 0 }
    { }
    ~StrArray() { lg::libgit2().git_strarray_dispose(this); }
    StrArray(const StrArray&) = delete;
    StrArray& operator=(const StrArray&) = delete;
};
struct Buf : git_buf {
    Buf()
        : git_buf GIT_BUF_INIT
    { }
    ~Buf() { lg::libgit2().git_buf_dispose(this); }
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    std::string_view view() const { return { ptr ? ptr : "", size }; }
};

// libgit2's message for the call that just failed with `code`.
base::Error last_error(int code);
// `outer`, caused by libgit2's message.
base::Error last_error(int code, std::string outer);

// Opens the repository at exactly `folder` (no upward search); its error is libgit2's.
base::Result<Repository> open_exact(const std::filesystem::path& folder);

// `open_exact`, then `require_work_tree`. A folder that holds no repository of its own (a
// subfolder of a work tree) fails with `message` too, caused by libgit2's text.
base::Result<Repository> open_work_tree(const std::filesystem::path& folder, std::string_view message);

// Succeeds when the repository's work directory, with links resolved, is `folder` component
// by component; fails with `message` otherwise (bare repository, a subfolder, a moved tree).
base::Result<void> require_work_tree(git_repository* repo, const std::filesystem::path& folder, std::string_view message);

// The configured remotes, sorted by name as libgit2's remote list gives them. libgit2 1.5.1's
// own git_remote_list matches config keys with a regex and leaks the match data of every key
// that does not match, which a status worker that reads every few seconds cannot afford.
base::Result<std::vector<std::string>> remote_names(git_repository* repo);

// A single configuration value, none when the key is not set.
base::Result<std::optional<std::string>> config_string(git_repository* repo, const std::string& key);

// The upstream of a local branch from its "branch.<name>.remote" and "branch.<name>.merge"
// settings and the remote's fetch refspecs; none when it has none or the reference is
// missing. git_branch_upstream looks the remote up, and that applies the "insteadOf" URL
// rewriting through the same leaking regex walk over the whole configuration.
base::Result<std::optional<Reference>> branch_upstream(git_repository* repo, git_reference* branch);

// The 40-digit lower-case form of an id.
std::string oid_hex(const git_oid& oid);

// A path as libgit2 takes it: relative, '/'-separated, the bytes as they are.
inline std::string repo_path(const std::filesystem::path& relative) { return relative.generic_string(); }

} // namespace app::git::lg
