// Links that extensions find in the terminal pane: while the pane shows a terminal, its
// visible lines go to every host whose link providers asked for them (each change of the
// terminal or of its lines starts a new generation, and replies of an older one are
// dropped); the links that come back are drawn on their rows (underlined under the pointer,
// all of them while Ctrl is held), and a click or "Open Detected Link…" (Ctrl+Shift+O in the
// pane) hands one back to its host, whose provider opens it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view terminal_link_pick = "terminal-link";

struct TerminalLink {
    std::size_t start { 0 }; // byte offsets into the row's text
    std::size_t end { 0 };
    std::string tip;
    std::weak_ptr<hosts::HostSink> host;
    std::uint64_t handle { 0 };
};

struct TerminalLinkState {
    struct Request {
        std::uint64_t terminal { 0 };
        std::uint64_t revision { 0 }; // the terminal's screen revision the lines were read at
        std::vector<std::string> lines;
    };
    std::optional<Request> pending;
    std::uint64_t generation { 0 };
    std::map<std::size_t, std::vector<TerminalLink>> rows; // by row of the visible screen
    // The links the open "Open Detected Link" pick lists, as {row, index in the row}.
    std::vector<std::pair<std::size_t, std::size_t>> menu;
    // The link under the pointer, {row, index in the row}: drawn underlined by the view itself,
    // since a hover style comes too late for text already laid out.
    std::optional<std::pair<std::size_t, std::size_t>> hovered;
};

// Every frame, after the terminals' sync: a hidden pane or a terminal that went cancels the
// hosts' link work; new visible lines are sent to the hosts whose providers find links.
void request_terminal_links(Ostrel& ostrel);
// The hosts' providers changed: links are asked for again.
void forget_terminal_links(Ostrel& ostrel);
// A host's "links" answer for one row of the current generation.
void apply_terminal_links(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& data);
// The links of `row` of the terminal with `terminal` id (none for another terminal).
const std::vector<TerminalLink>* terminal_links_of_row(const Ostrel& ostrel, std::uint64_t terminal, std::size_t row);
// Hands the link to its host while the host may still work with terminals.
void activate_terminal_link(const Ostrel& ostrel, const TerminalLink& link);

// The pick of the links on screen (nothing without links).
void open_terminal_link_menu(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Enter on that pick; false for other picks.
bool accept_terminal_link(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
