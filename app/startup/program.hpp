// Program entry of `ostrel`: the process modes, and the profile's folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace app::startup {

// The process entry; returns the exit code for the cases that end normally, exits
// itself (or replaces the process image) in the others.
int program_main(int argc, char** argv);

// The configuration folder: OSTREL_CONFIG_DIR as it is, else io.ostrel.native under
// XDG_CONFIG_HOME or ~/.config; the folder itself is made later, where it is first written.
// Without a home, a folder of this user's alone in the system temporary folder, taken here:
// io.ostrel.native when it is ours, else io.ostrel.native-<uid>, else a new one beside it;
// an error when none can be had.
base::Result<std::filesystem::path> config_dir();
// The cache folder: as config_dir with XDG_CACHE_HOME and ~/.cache, without an override.
base::Result<std::filesystem::path> cache_dir();

// What the folder rules read from the process; split out so the rules can be tested.
struct FolderEnvironment {
    std::optional<std::string> ostrel_config_dir;
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;
    std::string account_home; // the account record's home folder, empty when unknown or not needed (HOME set)
    std::optional<std::string> tmpdir;
    unsigned uid { 0 };

    static FolderEnvironment current();
};

enum class FolderKind { Config, Cache };
base::Result<std::filesystem::path> profile_folder(FolderKind kind, const FolderEnvironment& env);

} // namespace app::startup
