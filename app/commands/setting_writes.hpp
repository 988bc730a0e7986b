// The settings that commands change (the inlay-hint switch, a file type's viewer
// presentation, the run prompt's "Don't ask again"): each one member of the profile's
// `settings.json`, edited in place so that everything else the user wrote stays as it
// was. The dispatcher's entry points call these; the settings watcher then reloads.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::commands {

inline constexpr std::string_view inlay_hints_key = "editor.inlayHints.enabled";
inline constexpr std::string_view inlay_hint_error_title = "Could Not Save Inlay Hint Preference";

// The value `toggle-inlay-hints` writes: "on" after false or "off", else "off".
base::json::Value toggled_inlay_hints(const std::optional<base::json::Value>& current);

base::Result<void> write_inlay_hints(const std::filesystem::path& settings_file, const base::json::Value& value);
// `viewer_presentations[extension]`, the viewer chosen for a file type.
base::Result<void> write_viewer_presentation(const std::filesystem::path& settings_file, std::string_view extension,
                                             const base::json::Value& presentation);
// "Don't ask again" of the run prompt.
base::Result<void> write_confirm_run_programs(const std::filesystem::path& settings_file, bool confirm);

} // namespace app::commands
