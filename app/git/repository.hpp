// The read side of the Git engine: finding the work tree that holds a folder, one consistent
// status snapshot of it (HEAD, ahead and behind, the changed paths in their four groups and
// the decorations the panels draw), and the branches, remotes and stashes the repository
// menu shows. Plain synchronous functions without state of their own: each call opens the
// repository afresh and closes it, so background workers may call them from several threads.
// Nothing here writes to the repository.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/operations/shared_routines.hpp"
#include "base/result.hpp"

namespace app::git {

// The kind of a change is the panels' Git mark: one type for both.
using ChangeKind = operations::GitEntryStatus;

enum class ChangeGroup : std::uint8_t { Merge, Index, WorkingTree, Untracked };

struct GitChange {
    // Relative to the work-tree root, as libgit2 reports it (the new side).
    std::string path;
    // Only for renames: the old side's path.
    std::optional<std::string> old_path;
    ChangeGroup group { ChangeGroup::WorkingTree };
    ChangeKind kind { ChangeKind::Modified };
    // An untracked folder too large to list file by file (`path` ends with "/"): how many
    // untracked files lie below it. Zero for every other change.
    std::uint64_t untracked_files { 0 };

    bool operator==(const GitChange&) const = default;
};

// Same group, kind and paths.
bool change_equals(const GitChange& a, const GitChange& b);
bool change_lists_equal(const std::vector<GitChange>& a, const std::vector<GitChange>& b);

struct RepositoryStatus {
    // (ahead, behind) of the current branch against its upstream.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> ahead_behind;
    std::filesystem::path root;
    std::string head_label;
    std::vector<GitChange> changes;
    // Every changed path and each of its ancestor folders (never the empty path).
    std::unordered_map<std::string, ChangeKind> decorations;
    std::size_t entry_count { 0 };
    bool has_remotes { false };

    bool operator==(const RepositoryStatus&) const = default;
};

struct RepositoryRemote {
    std::string name;
    std::optional<std::string> branch;
    bool publish { false };
    bool operator==(const RepositoryRemote&) const = default;
};

struct StashEntry {
    std::string message;
    std::size_t index { 0 };
    std::array<unsigned char, 20> oid {};
    bool operator==(const StashEntry&) const = default;
};

struct RepositoryOverview {
    std::vector<std::string> local_branches;
    std::vector<std::string> remote_branches;
    std::vector<RepositoryRemote> remotes;
    std::vector<StashEntry> stashes;
    std::optional<std::string> current_branch;
    bool operator==(const RepositoryOverview&) const = default;
};

// Untracked folders with more files than this are one counted change instead of a row each.
inline constexpr std::uint64_t untracked_listing_limit = 10'000;

// The work-tree root holding `folder`: the folder itself or the nearest ancestor with a
// ".git" entry (a folder, or the link file of a linked work tree or submodule). The walk
// stops below `home`, so a repository of the home folder itself (dotfiles) is only found
// for the home folder, not for every folder under it.
std::optional<std::filesystem::path> find_git_dir(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home);
// The same with the home folder of $HOME.
std::optional<std::filesystem::path> find_git_dir(const std::filesystem::path& folder);

// The change kind of a set of libgit2 status flags.
ChangeKind change_kind_of_flags(unsigned flags);

// How a status read compares the index with the files. libgit2 reads the index and compares
// every file on one thread, which dominates the read of a large work tree; from
// `parallel_from` index entries on, the files are compared on `threads` threads with our own
// read of the index and libgit2 judges only the paths that leaves open (or, for an index our
// read does not take, the work tree is cut into parts by its top folders, one libgit2
// comparison each), with the same answers.
struct StatusReadOptions {
    std::size_t threads { 0 }; // 0: one per core, at most 8
    std::size_t parallel_from { 20'000 };
};

// The snapshot of the work tree whose root is exactly `folder` (pass the canonical root).
base::Result<RepositoryStatus> open_repository_status(const std::filesystem::path& folder);
base::Result<RepositoryStatus> open_repository_status(
    const std::filesystem::path& folder, const StatusReadOptions& options);

// Branches, remotes and stashes of the work tree whose root is exactly `folder`.
base::Result<RepositoryOverview> branch_upstream_state(const std::filesystem::path& folder);

// The decoration of `name` inside `folder` in a snapshot of the work tree at its root; none
// when the entry has no change or lies outside the work tree.
std::optional<ChangeKind> decoration_of(
    const RepositoryStatus& status, const std::filesystem::path& folder, std::string_view name);

// A path as the Git views show it: lossy UTF-8, control characters made visible.
std::string display_path_text(std::string_view path);

} // namespace app::git
