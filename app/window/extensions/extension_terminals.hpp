// Terminals of extension hosts in the window's terminal pane: the "terminal" window events
// (create a shell or a pseudo-terminal, show, hide, send, dispose, what a pseudo-terminal
// writes, its name and exit, providers and environment contributions), each gated on the
// host's trusted root, and the per-frame snapshot of the terminals sent to every host
// (`sync_extension_terminals`). A terminal a host created answers only to that host; a
// terminal the user opened answers to any host with a trusted root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/terminal/session.hpp"
#include "app/window/viewers/terminal.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view terminals_need_trust = "Extension terminals require a trusted workspace";
inline constexpr std::string_view trust_terminal_folder = "Trust the terminal directory first";

// The host's workspace root when its catalog says it is trusted and the root lies in one of
// the profile's trusted folders; none otherwise.
std::optional<std::filesystem::path> host_terminal_root(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host);

// Whether the host may see what the terminal shows: it has a trusted root and created the
// terminal, or the terminal started inside that root.
bool terminal_visible_to_host(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host,
                              const terminal::TerminalSession& session);

void apply_terminal_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                          gui::Window& window, gui::Context<Ostrel>& cx);

// Every frame: pseudo-terminal sizes and input, shell-integration events and exits go to the
// hosts, each host's snapshot only when it changed.
void sync_extension_terminals(Ostrel& ostrel);

// "\r\n" and "\n" become "\r"; a final "\r" is added unless the text should not run.
std::string terminal_send_text(std::string_view text, bool execute);

} // namespace app::window
