// The file manager's UI application: the GTK platform, the application object and its
// run with the bootstrap as launch callback.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace app::startup {

// Runs until the last window closed; the process exit code.
int run_application(const std::filesystem::path& config_dir, const std::optional<std::string>& location);

} // namespace app::startup
