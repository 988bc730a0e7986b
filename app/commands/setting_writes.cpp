#include "app/commands/setting_writes.hpp"

#include <array>

#include "app/settings/settings_json.hpp"

namespace app::commands {

base::json::Value toggled_inlay_hints(const std::optional<base::json::Value>& current)
{
    if (!current)
        return "off";
    if (current->is_boolean())
        return current->get<bool>() ? "off" : "on";
    if (current->is_string() && current->get<std::string>() == "off")
        return "on";
    return "off";
}

base::Result<void> write_inlay_hints(const std::filesystem::path& settings_file, const base::json::Value& value)
{
    const std::array<std::string, 2> path { "vscode", "configuration" };
    return settings::edit_settings_member(settings_file, path, inlay_hints_key, value);
}

base::Result<void> write_viewer_presentation(const std::filesystem::path& settings_file, std::string_view extension,
                                             const base::json::Value& presentation)
{
    const std::array<std::string, 1> path { "viewer_presentations" };
    return settings::edit_settings_member(settings_file, path, extension, presentation);
}

base::Result<void> write_confirm_run_programs(const std::filesystem::path& settings_file, bool confirm)
{
    return settings::edit_settings_member(settings_file, {}, "confirm_run_programs", base::json::Value(confirm));
}

} // namespace app::commands
