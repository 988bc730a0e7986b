// Compares our tokenizer with the reference JavaScript tokenizer (vscode-textmate on
// vscode-oniguruma, run by the project's Node.js) on one file: the same tokens with the same
// scopes on every line.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "textmate/registry.hpp"

namespace textmate::testing {

inline const char* const excluded_grammars[] = { "nsis", "rbs", "smithy" };

// Empty when both agree; else the first difference, told with its line.
std::string compare_with_reference(const std::shared_ptr<Registry>& registry, const std::filesystem::path& grammars,
    const std::string& scope, const std::filesystem::path& file);

// The same with a VS Code theme file: every byte of every line gets the same foreground,
// background and font style from our theme rule matching as from the reference's.
std::string compare_theme_with_reference(const std::shared_ptr<Registry>& registry, const std::filesystem::path& grammars,
    const std::string& scope, const std::filesystem::path& file, const std::filesystem::path& theme);

} // namespace textmate::testing
