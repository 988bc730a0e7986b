// The Git engine's writes on single files, all through libgit2: stage, unstage and discard
// one changed file, list its hunks and stage or unstage one hunk. Each takes the change the
// user saw, reads the repository again and refuses when that view has gone stale. Two guards
// keep writes inside the work tree and away from files that git converts on checkout.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/git/repository.hpp"
#include "base/result.hpp"

struct git_repository;

namespace app::git {

struct GitHunk {
    // The header line, then each line with its origin character; lines keep their breaks.
    std::string text;
    std::size_t index { 0 };
    // The whole file patch hashed as a blob: which patch the hunk was cut from.
    std::array<unsigned char, 20> patch_id {};
    bool operator==(const GitHunk&) const = default;
};

struct StageFile { };
struct UnstageFile { };
struct DiscardFile { };
struct ListHunks { };
struct ApplyHunk {
    GitHunk hunk;
};
using ChangeAction = std::variant<StageFile, UnstageFile, DiscardFile, ListHunks, ApplyHunk>;

// Runs `action` on the file of `change`; the hunks for `ListHunks`, empty otherwise.
base::Result<std::vector<GitHunk>> apply_hunk_action(
    const std::filesystem::path& folder, const GitChange& change, const ChangeAction& action);

// A relative path that stays inside the work tree, without links among its parent folders.
base::Result<void> check_repository_path(const std::filesystem::path& folder, const std::string& path);

// Refuses files that git converts on checkout (a "filter" or "working-tree-encoding" attribute).
base::Result<void> check_working_tree_encoding(git_repository* repo, const std::string& path);

} // namespace app::git
