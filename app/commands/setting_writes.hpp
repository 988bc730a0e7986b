// The settings that commands change (the inlay-hint switch, a file type's viewer
// presentation, the run prompt's "Don't ask again"), each as a profile mutation: the
// file gets only the changed member, so everything else the user wrote stays as it
// was, and the profile's record and revision follow. The dispatcher's entry points call these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings_json.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::commands {

inline constexpr std::string_view inlay_hints_key = "editor.inlayHints.enabled";
inline constexpr std::string_view inlay_hint_error_title = "Could Not Save Inlay Hint Preference";

// The value `toggle-inlay-hints` writes: "on" after false or "off", else "off".
base::json::Value toggled_inlay_hints(const std::optional<base::json::Value>& current);

base::Result<void> write_inlay_hints(settings::ProfileSettings& profile, const base::json::Value& value);
// `viewer_presentations[extension]`, the viewer chosen for a file type.
base::Result<void> write_viewer_presentation(settings::ProfileSettings& profile, std::string_view extension,
                                             settings::viewer_presentation::Presentation presentation);
// "Don't ask again" of the run prompt.
base::Result<void> write_confirm_run_programs(settings::ProfileSettings& profile, bool confirm);

} // namespace app::commands
