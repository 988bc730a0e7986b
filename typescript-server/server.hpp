// The command line and process contract of `ostrel-typescript`: "--ostrel-v1" and one of
// "describe", "serve [ROOT]", "list-libraries" and "read-library NAME".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "typescript-server/archive_file_system.hpp"

namespace typescript_server {

// Runs one command with the arguments after the program's name. Success is exit status 0;
// an error is printed as "Error: {message}" and gives status 1.
base::Result<void> typescript_server_main(const std::vector<std::string>& args);

// One built-in declaration's bytes: "Invalid declaration name" unless NAME ends with
// ".d.ts" and holds no "/" or "\", "Unknown TypeScript declaration" when there is none.
base::Result<std::string> read_library_command(const BuiltinLibrary& library, std::string_view name);

// The cache folder of a session without a ROOT: the cache home joined with "typescript" and
// the checker's major.minor version. The cache home is XDG_CACHE_HOME when it is set as
// UTF-8 (then it must start with "/", else there is none and HOME is not asked), else HOME
// followed by "/.cache"; none without either, or when the cache home is not rooted.
// `variable` reads one environment variable.
std::optional<std::string> local_cache_folder(const std::function<std::optional<std::string>(const char*)>& variable,
    std::string_view checker_version);

} // namespace typescript_server
