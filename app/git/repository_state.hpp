// The raw repository state that extension hosts turn into the repository objects of the
// VS Code Git interface: one JSON snapshot per work-tree root (HEAD, references, remotes,
// submodules and the changed files). The member names and status names are the host
// script's wire contract. Remote URLs lose their user information before they leave.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::git {

// The snapshots of `folders` in their order, or the first folder's error (then none).
base::Result<std::vector<base::json::Value>> repository_state_json(const std::vector<std::filesystem::path>& folders);

// The URL without its user name and password; scp-like addresses and an SSH user name
// without a password stay as they are.
std::optional<std::string> redact_remote_url(const std::optional<std::string>& url);

// Every URL inside a text (git's output, an error message) passed through `redact_remote_url`.
std::string redact_remote_urls_in_text(std::string_view text);

} // namespace app::git
