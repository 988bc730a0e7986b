// The "New Terminal" menu: the default shell and the terminal profiles that extension hosts
// with a trusted root announced ("providers"); a chosen profile goes back to its host, which
// starts the terminal through its own "create". Without any profile the shell opens at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view terminal_profile_pick = "terminal-profile";

struct TerminalProfile {
    std::weak_ptr<hosts::HostSink> host;
    std::string id;
    std::string title;
};

// The profiles of the hosts' provider records in their order; an id offered twice is the
// first host's.
std::vector<TerminalProfile> terminal_profiles(const Ostrel& ostrel);

void open_new_terminal_menu(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// None: a shell in the active pane's folder; a profile: its host is asked to start it.
void open_terminal_profile(Ostrel& ostrel, const std::optional<TerminalProfile>& profile, gui::Window& window,
                           gui::Context<Ostrel>& cx);
// Enter on the menu; false for other picks.
bool accept_terminal_profile(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
