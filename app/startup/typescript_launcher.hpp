// `ostrel --language-server typescript [ROOT]`: hands the process over to the server of the
// profile's TypeScript provider (the built-in one beside the running executable, or a signed
// provider package installed in its place).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace app::startup {

// Replaces the process image with the TypeScript server (`serve`, then ROOT when given).
// Returns only on failure.
base::Error exec_typescript_server(const std::filesystem::path& config, const std::optional<std::string>& root);

// The legal notices of the TypeScript language service that the server runs.
std::string_view typescript_notice_text();

} // namespace app::startup
