/*
 * Works out what enabled extensions add to a menu, and which extension stands behind a command id.
 * Both read `ostrel.vscode->installed` and give an empty answer when `ostrel.vscode` is not set.
 * The menu path first builds a table of commands with their titles and states, then lets
 * `hosts::collect_menu_entries` choose entries against it.
 */
#include "app/window/extensions/extension_menus.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "app/commands/resource_menus.hpp"
#include "app/commands/when_context.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/language_commands.hpp"

namespace app::window {

using base::json::Value;

namespace {

// An extension that starts with a language runs in that language's host, which has the
// command only once it registered it.
bool language_activated(const hosts::HostExtension& extension)
{
    // Both parts must hold: declared languages and at least one `onLanguage:` event. Other events
    // beside it change nothing.
    return extension.languages
        && std::any_of(extension.activation_events.begin(), extension.activation_events.end(),
            [](const std::string& event) { return event.starts_with("onLanguage:"); });
}

} // namespace

bool enabled_extension(const Ostrel& ostrel, const hosts::HostExtension& extension)
{
    return commands::contains_ignoring_ascii_case(ostrel.settings.settings.vscode.enabled, extension.identity);
}

std::vector<hosts::MenuEntry> extension_menu_entries(const Ostrel& ostrel, const Value& context, std::string_view menu_id)
{
    if (!ostrel.vscode)
        return {};
    std::vector<const hosts::HostExtension*> extensions;
    std::map<std::string, hosts::MenuCommand> commands;
    for (const hosts::HostExtension& extension : ostrel.vscode->installed) {
        if (!enabled_extension(ostrel, extension))
            continue;
        extensions.push_back(&extension);
        bool needs_host = language_activated(extension);
        for (const hosts::ExtensionCommand& command : extension.commands) {
            // For an extension not started by a language the host is not asked, and `enablement`
            // alone decides.
            bool active = !needs_host || language_host_offers_command(ostrel, command.command_id);
            // The first extension to declare an id wins: `try_emplace` leaves its title and state
            // alone when a later one repeats the id.
            commands.try_emplace(command.command_id,
                hosts::MenuCommand { command.title, active && command.enablement.evaluate(context) });
        }
    }
    std::vector<std::string> stack;
    return hosts::collect_menu_entries(extensions, commands, context, menu_id, stack);
}

std::pair<const hosts::HostExtension*, const hosts::ExtensionCommand*> contributed_command(const Ostrel& ostrel,
                                                                                          std::string_view command_id)
{
    // Disabled extensions are searched too, unlike for the menus. The pointers returned point into
    // `installed` and hold only while its elements stay in place.
    if (ostrel.vscode)
        for (const hosts::HostExtension& extension : ostrel.vscode->installed)
            for (const hosts::ExtensionCommand& command : extension.commands)
                if (command.command_id == command_id)
                    return { &extension, &command };
    return { nullptr, nullptr };
}

} // namespace app::window
