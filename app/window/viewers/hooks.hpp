// What the viewers room asks of the rooms above it (core/room_hooks.hpp): a text shown in an
// editor tab (the editor room), and which extension hosts may see the terminals (the
// extensions room).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/state/pane_model.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::terminal {
class TerminalSession;
}

namespace app::window {

class Ostrel;

struct ViewersHooks {
    // A read-only text in an editor tab of `pane` (a process's details).
    void (*open_text_document)(Ostrel&, std::size_t pane, state::TextDocumentContent, std::string_view text,
        gui::Window&, gui::Context<Ostrel>&) { nullptr };
    // The host's trusted workspace root, none when it has none; whether the host may see what
    // the terminal shows.
    std::optional<std::filesystem::path> (*host_terminal_root)(
        const Ostrel&, const std::shared_ptr<hosts::HostSink>&) { nullptr };
    bool (*terminal_visible_to_host)(
        const Ostrel&, const std::shared_ptr<hosts::HostSink>&, const terminal::TerminalSession&) { nullptr };
    // Every frame: the terminals' sizes, input, events and exits go to the hosts.
    void (*sync_extension_terminals)(Ostrel&) { nullptr };
};

} // namespace app::window
