// `ostrel --language-server typescript [ROOT]`: hands the process over to the
// TypeScript server that is installed beside the running executable.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace app::startup {

struct ServerCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
};

// The command that starts the bundled TypeScript server for the executable at `exe`:
// `ostrel-typescript` in the same folder (never looked up on PATH), with `--ostrel-v1`.
base::Result<ServerCommand> builtin_typescript_descriptor(const std::filesystem::path& exe);

// Replaces the process image with the TypeScript server (`serve`, then ROOT when given).
// Returns only on failure.
base::Error exec_typescript_server(const std::optional<std::string>& root);

// The legal notices of the TypeScript language service that the server runs.
std::string_view typescript_notice_text();

} // namespace app::startup
