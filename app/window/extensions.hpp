// The window's share of the program's own script extensions: the folders of the profile's
// `extensions` folder whose `extension.json` names a runtime other than "declarative" and
// "node" are loaded on the window's QuickJS host; their commands join the palette, and running
// one sends it to the host and shows its answer when it comes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/palette.hpp"
#include "base/channel.hpp"
#include "quickjs-host/host.hpp"

namespace app::window {

class Ostrel;

struct ExtensionCommand {
    std::string extension_id;
    quickjs_host::Contribution contribution;
};

struct PendingExtensionCall {
    std::string title;
    base::Receiver<quickjs_host::CallReply> reply;
};

struct WindowExtensions {
    bool discovered { false };
    std::optional<quickjs_host::QuickJsHost> host;
    std::vector<std::pair<std::string, base::Receiver<quickjs_host::LoadReply>>> loads; // folder, reply
    std::vector<ExtensionCommand> commands;
    std::vector<PendingExtensionCall> calls;
    std::uint64_t revision { 0 };
};

// The first call discovers and sends the loads; every call takes the answers that arrived.
// True when something changed that the window shows.
bool poll_native_extensions(Ostrel& ostrel);

// The palette rows of the loaded commands (viewers have none).
std::vector<commands::PaletteEntry> extension_palette_entries(const Ostrel& ostrel);

// Sends the command to its extension; false when `id` names no loaded extension command.
bool run_extension_command(Ostrel& ostrel, std::string_view id);

} // namespace app::window
