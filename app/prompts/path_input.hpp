// Locations typed into prompts: environment variables expanded, the home folder, absolute
// paths, provider addresses, paths relative to a base, and continuations of locations the
// prompt already knows (a folder inside an archive from the destination history). Used
// by the transfer prompt, Go to Folder and the New Folder and Open / Create File prompts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/model.hpp"
#include "base/result.hpp"

namespace app::prompts {

// The text without white space at either end; prompts trim what the user typed.
std::string_view trim_space(std::string_view text);

// The text with "$NAME" and "${NAME}" replaced by set environment values; unset names
// and a lone "$" stay as written. `expanded` is empty when nothing matched, so the common
// case copies nothing: use `text()`.
struct ExpandedPath {
    std::string_view original;
    std::optional<std::string> expanded;
    std::string_view text() const { return expanded ? std::string_view(*expanded) : original; }
};
ExpandedPath expand_path_input(std::string_view text);

// The home folder from $HOME, else the password database; none when neither gives one.
std::optional<std::filesystem::path> home_folder();

struct ResolutionContext {
    std::vector<panels::PanelLocation> candidates; // longest text first
    panels::PanelLocation base { panels::PanelLocation::local("/") };
    std::optional<std::filesystem::path> home;
};

// First rule that applies: a known candidate's text followed by nothing or by a "/"
// boundary (the rest joined below it), an absolute local path, a provider address, the
// home folder ("~", "~/…"), else a path below the base.
base::Result<panels::PanelLocation> resolve_destination_text(const ResolutionContext& context, std::string_view text);

// A member path typed by the user holds no "\\", ":" or NUL (names read from an archive may).
bool is_typed_member_path(std::string_view member);

// A typed local path: "~" forms under the home folder, absolute as it is, anything else
// under `folder`. "Home folder unavailable" without a home folder for a "~" form.
base::Result<std::filesystem::path> expand_user_path(std::string_view text, const std::filesystem::path& folder,
                                                     const std::optional<std::filesystem::path>& home);

} // namespace app::prompts
