// The window's language data, rebuilt from the installed VS Code extensions: the built-in
// grammars with the program's Git ignore grammar and the grammars extensions contribute
// (files only from inside the extension's folder, JSON with comments or property lists), the
// file names and extensions their languages claim, the scopes of their languages, and what
// they say of semantic token types. Extensions are taken in identifier order, so the later one
// wins a key both give.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/textmate.hpp"
#include "base/json.hpp"

namespace app::editor {

struct ContributingExtension {
    std::string identifier; // publisher.name, lower case
    std::filesystem::path folder;
    const base::json::Value* package_json { nullptr };
};

// `log` gets a grammar that was refused: the extension's identifier and the line
// "{folder}/{path}: {reason}".
using ContributionLog = std::function<void(const std::string& identifier, const std::string& line)>;

std::shared_ptr<LanguageContributions> build_language_contributions(
    std::vector<ContributingExtension> extensions, const ContributionLog& log);

// One contributed grammar file read into the JSON text the registry takes: the file must lie
// inside `folder` once links are resolved and name `scope` as its own; `inject_to`, when the
// manifest gives it, replaces the file's own.
base::Result<std::string> read_contributed_grammar(const std::filesystem::path& folder, const std::string& path,
    const std::string& scope, const base::json::Value* inject_to);

} // namespace app::editor
