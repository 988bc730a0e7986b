// What the editor room asks of the rooms above it (core/room_hooks.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct EditorHooks {
    // The extension host's workspace root when its catalog says it is trusted and the root
    // lies in one of the profile's trusted folders (the extensions room); none otherwise.
    std::optional<std::filesystem::path> (*host_trusted_root)(
        const Ostrel&, const std::shared_ptr<hosts::HostSink>&) { nullptr };
};

} // namespace app::window
