/*
 * Each writer hands `mutate_profile_settings` a lambda that edits one setting and returns that
 * call's result, so a failure reaches the caller. `toggled_inlay_hints` stores nothing; it only
 * computes a value that `write_inlay_hints` can take.
 */
#include "app/commands/setting_writes.hpp"

#include "app/settings/settings_json.hpp"

namespace app::commands {

base::json::Value toggled_inlay_hints(const std::optional<base::json::Value>& current)
{
    // An unset value counts as on, so the first toggle writes "off".
    if (!current)
        return "off";
    if (current->is_boolean())
        return current->get<bool>() ? "off" : "on";
    if (current->is_string() && current->get<std::string>() == "off")
        return "on";
    // Whatever is left, such as the string "on", a number or null, counts as on too.
    return "off";
}

base::Result<void> write_inlay_hints(settings::ProfileSettings& profile, const base::json::Value& value)
{
    return settings::mutate_profile_settings(profile, settings::unix_now(), [&](settings::Settings& s) {
        // A string key can only index an object, so a value of another type is replaced by an
        // empty object first.
        if (!s.vscode.configuration.is_object())
            s.vscode.configuration = base::json::Value::object();
        s.vscode.configuration[std::string(inlay_hints_key)] = value;
    });
}

base::Result<void> write_viewer_presentation(settings::ProfileSettings& profile, std::string_view extension,
                                             settings::viewer_presentation::Presentation presentation)
{
    return settings::mutate_profile_settings(profile, settings::unix_now(), [&](settings::Settings& s) {
        s.viewer_presentations[std::string(extension)] = presentation;
    });
}

base::Result<void> write_confirm_run_programs(settings::ProfileSettings& profile, bool confirm)
{
    return settings::mutate_profile_settings(profile, settings::unix_now(),
                                             [&](settings::Settings& s) { s.confirm_run_programs = confirm; });
}

} // namespace app::commands
