// Dropping files on the window, apart from the UI: which dropped outside paths take part
// and from which folder, whether the drop copies or moves, and the pending activation of
// a pane tab that a drag rests on (the tab strip runs its 1 s timer and asks here what a
// drag move means for it). The transfer itself goes through the copy or move confirmation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace app::operations {

enum class DropMode : std::uint8_t { Copy, Move };
// Shift at the moment of the drop moves.
inline DropMode drop_mode(bool shift_held) { return shift_held ? DropMode::Move : DropMode::Copy; }

// A drop is ignored while an overlay is open or a file operation runs.
inline bool drop_accepted(bool overlay_open, bool operation_running) { return !overlay_open && !operation_running; }

struct ExternalDrop {
    std::vector<std::filesystem::path> sources;
    std::filesystem::path source_folder; // the parent of the first source
};

// Keeps the paths that are non-empty, absolute, have a last name and do not already lie
// directly in `destination`, each once, in the order dropped; none when nothing is left.
std::optional<ExternalDrop> external_drop(const std::vector<std::filesystem::path>& paths,
                                          const std::filesystem::path& destination);

// The pending activation of the tab a drag rests on.
class TabHoverActivation {
public:
    struct Target {
        std::size_t pane { 0 };
        std::uint64_t tab_id { 0 };
        bool operator==(const Target&) const = default;
    };
    enum class Change : std::uint8_t { None, Start, Keep, Cancel };

    // A drag move over the strip of `pane`: `hovered` is the tab under the pointer (none
    // outside the tabs), `already_active` whether it is the active tab of the active pane.
    // Start: (re)start the 1 s timer for the new target; Cancel: stop the running one.
    Change hover(std::size_t pane, std::optional<std::uint64_t> hovered, bool already_active);
    // The timer for `target` fired: true when it is still the pending one (then cleared);
    // the caller selects the tab when the drag still rests on it.
    bool fire(Target target);
    // A drop, or the drag ended.
    void clear() { m_pending.reset(); }
    std::optional<Target> pending() const { return m_pending; }

private:
    std::optional<Target> m_pending;
};

} // namespace app::operations
