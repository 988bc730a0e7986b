// The command that starts the bundled TypeScript server: `ostrel-typescript` in the folder of
// the running program (never looked up on PATH), with the protocol flag "--ostrel-v1". The
// callers (the window's language client, the program's language-server mode, the library
// reads) append their own command and arguments.
#pragma once

#include <filesystem>

#include "app/language/connection.hpp"
#include "base/result.hpp"

namespace app::language {

inline constexpr std::string_view typescript_server_name = "ostrel-typescript";

// From the path of the running desktop executable: "Expected an absolute Ostrel executable
// path" for a relative one; "TypeScript server missing at {path}. …" when the server is not a
// regular file there.
base::Result<ServerCommand> bundled_typescript_command(const std::filesystem::path& exe);

// The running program's own path (from /proc/self/exe).
base::Result<std::filesystem::path> running_executable();

} // namespace app::language
