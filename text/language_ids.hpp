#pragma once

#include <optional>
#include <string_view>

namespace text {

// VS Code's language id for a file extension (lower case, no dot): the ids extensions select
// documents by and icon themes name languages with.
std::optional<std::string_view> vscode_language_for_extension(std::string_view extension);

} // namespace text
