// Trusted folders record their use: the active window's folder is noted in the profile's
// trust usage at most once a minute (and at once when the folder changes), so a folder in
// daily use is never pruned back to Restricted Mode for lack of use.
#pragma once

#include <filesystem>
#include <optional>

#include "gui/context.hpp"

namespace gui {
class Window;
}

namespace app::window {

class Ostrel;

struct TrustedUsage {
    std::optional<gui::Instant> next_due;
    std::optional<std::filesystem::path> last_path;
};

inline constexpr gui::Duration trusted_usage_interval = std::chrono::seconds(60);

void record_trusted_usage(Ostrel& ostrel, gui::Window& window, gui::Instant now);

// The folder whose trust applies to the active tab of the active pane, links resolved: the
// folder the trust dialog reviews, the extension commands' workspace and the workspace
// timeline's folder.
std::optional<std::filesystem::path> workspace_trust_folder(const Ostrel& ostrel);

} // namespace app::window
