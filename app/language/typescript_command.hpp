// The name of the bundled TypeScript server, which lies in the folder of the running program
// (never looked up on PATH), and the running program's own path. Which server runs is
// `projection::bundled_typescript_descriptor`'s choice.
#pragma once

#include <filesystem>

#include "app/language/connection.hpp"
#include "base/result.hpp"

namespace app::language {

inline constexpr std::string_view typescript_server_name = "ostrel-typescript";

// The running program's own path (from /proc/self/exe).
base::Result<std::filesystem::path> running_executable();

} // namespace app::language
