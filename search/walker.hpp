// A recursive directory walker that honours ignore files: .gitignore at every level (and in
// the root's parent folders), .ignore, the Git exclude file and the global Git excludes file.
// Symbolic links are reported, never followed. Used by the text search; entries come
// depth-first, each folder's entries in byte order of name. Everything is reported on the
// calling thread, and the options' functions are called only there; a few helper threads
// read the next folders ahead and are gone when `walk` returns.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace search {

enum class WalkEntryType { File, Directory, Symlink, Other };

struct WalkEntry {
    const std::string& path;
    std::string_view name;
    WalkEntryType type;
    std::size_t depth; // 0 for the root
};

enum class WalkStep { Continue, Stop };

enum class GlobalIgnore { FromGitConfig, Off };

struct WalkOptions {
    bool skip_hidden { true };
    bool ignore_files { true };
    // Also read ignore files of the root's parent folders (up to the repository's top).
    bool parent_ignore_files { true };
    GlobalIgnore global_ignore { GlobalIgnore::FromGitConfig };
    // Used instead of the Git configuration's excludes file when set.
    std::optional<std::filesystem::path> global_ignore_file;
    std::optional<std::size_t> max_depth;
    // Entries it answers false for are neither reported nor, for folders, entered (the root
    // always is); none keeps every entry.
    std::function<bool(const WalkEntry&)> keep;
    // Polled before every entry; the walk ends once it answers true.
    std::function<bool()> cancelled;
};

using WalkVisitor = std::function<WalkStep(const WalkEntry&)>;
using WalkErrorVisitor = std::function<WalkStep(const std::string& path, const base::Error&)>;

// Walks `root`; the walk ends early when a visitor answers Stop or `cancel` is set.
// A root that cannot be read is reported through `on_error` like any other entry.
void walk(const std::string& root, const WalkOptions& options, const WalkVisitor& on_entry,
          const WalkErrorVisitor& on_error);

// The global excludes file: core.excludesFile of the user's Git configuration, else
// $XDG_CONFIG_HOME/git/ignore (or ~/.config/git/ignore).
std::optional<std::filesystem::path> default_global_ignore_file();

} // namespace search
