/*
 * Gathers the terminal profiles that extension hosts offer, lists them in a "New Terminal" pick
 * and starts the chosen one. The list shown is kept in `extension.menu` from
 * `open_new_terminal_menu` until `accept_terminal_profile` takes it, so the choice is matched to
 * what was listed even if the providers change meanwhile. The default shell is started here, while
 * a profile is only requested from its host by message.
 */
#include "app/window/viewers/terminal_profiles.hpp"

#include <algorithm>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/hosts/command_host.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/viewers/hooks.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/viewers/terminal.hpp"

namespace app::window {

using base::json::Value;

std::vector<TerminalProfile> terminal_profiles(const Ostrel& ostrel)
{
    std::vector<TerminalProfile> out;
    for (const auto& record : ostrel.terminals.extension.providers) {
        auto host = record.host.lock();
        if (!host || !room_hooks<ViewersHooks>().host_terminal_root(ostrel, host))
            continue;
        const Value* profiles = record.data.is_object() && record.data.contains("profiles") ? &record.data["profiles"] : nullptr;
        if (!profiles || !profiles->is_array())
            continue;
        for (const auto& pair : *profiles) {
            // A profile is a pair of strings, id then title; entries of another shape are skipped
            // one by one.
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                continue;
            std::string id = pair[0];
            // Ids are unique across all hosts: the first provider in order keeps the id, and later
            // ones are left out.
            if (std::any_of(out.begin(), out.end(), [&](const TerminalProfile& p) { return p.id == id; }))
                continue;
            out.push_back({ host, std::move(id), pair[1] });
        }
    }
    return out;
}

void open_new_terminal_menu(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto profiles = terminal_profiles(ostrel);
    if (profiles.empty()) {
        open_terminal_profile(ostrel, std::nullopt, window, cx);
        return;
    }
    dialogs::OptionPickModal pick;
    pick.title = "New Terminal";
    pick.purpose = std::string(terminal_profile_pick);
    // Takes option 0, so the profile at `menu[i]` is option i + 1.
    pick.options.push_back({ "Default Shell", std::nullopt, std::nullopt, false });
    for (const auto& profile : profiles)
        pick.options.push_back({ profile.title, std::nullopt, std::nullopt, false });
    ostrel.terminals.extension.menu = std::move(profiles);
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    cx.notify();
}

void open_terminal_profile(Ostrel& ostrel, const std::optional<TerminalProfile>& profile, gui::Window& window,
                           gui::Context<Ostrel>& cx)
{
    if (!profile) {
        open_new_terminal(ostrel, window, cx);
        return;
    }
    auto host = profile->host.lock();
    // Checked again because the host may have closed or lost its terminal access since the menu
    // was filled; then nothing is posted.
    if (host && room_hooks<ViewersHooks>().host_terminal_root(ostrel, host))
        host->post(Value { { "kind", "terminalProvider" }, { "action", "profile" }, { "profile", profile->id } });
}

bool accept_terminal_profile(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& modal = ostrel.modal.surface;
    const auto* pick = modal.state ? std::get_if<dialogs::OptionPickModal>(&*modal.state) : nullptr;
    if (!pick || pick->purpose != terminal_profile_pick)
        return false;
    // Worked out before `dismiss`, since `pick` points into the modal's state.
    auto chosen = dialogs::accept_option_pick(*pick, modal.input_text, modal.selection);
    if (!chosen)
        return true;
    auto menu = std::move(ostrel.terminals.extension.menu);
    ostrel.terminals.extension.menu.clear();
    ostrel.modal.surface.dismiss();
    // Comes before the terminal is opened, so that a new shell can take the focus from the pane
    // afterwards.
    focus_active_pane(ostrel, window);
    std::optional<TerminalProfile> profile;
    // Option 2 gives `menu[1]`; option 0 leaves `profile` empty, which means the default shell.
    if (*chosen > 0 && *chosen - 1 < menu.size())
        profile = menu[*chosen - 1];
    open_terminal_profile(ostrel, profile, window, cx);
    cx.notify();
    return true;
}

} // namespace app::window
