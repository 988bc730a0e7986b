// What the editor room asks of the rooms above it (core/room_hooks.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace app::hosts {
class HostSink;
}

namespace gui {
class AnyElement;
class Window;
template <typename T>
class Context;
} // namespace gui

namespace app::window {

class Ostrel;

struct EditorHooks {
    // The extension host's workspace root when its catalog says it is trusted and the root
    // lies in one of the profile's trusted folders (the extensions room); none otherwise.
    std::optional<std::filesystem::path> (*host_trusted_root)(
        const Ostrel&, const std::shared_ptr<hosts::HostSink>&) { nullptr };
    // The review threads extensions attach to the file `path` of the editor `editor`, as a strip
    // over the editor whose range buttons move it with `reveal` (the git room); none when no
    // thread with a comment is on the file.
    using RevealInEditor = void (*)(Ostrel&, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window&,
                                    gui::Context<Ostrel>&);
    std::optional<gui::AnyElement> (*document_reviews)(Ostrel&, std::uint64_t editor, const std::filesystem::path& path,
                                                       RevealInEditor reveal, gui::Window&, gui::Context<Ostrel>&) { nullptr };
};

} // namespace app::window
