// The user-facing side of the program's own updates: the update mode, the process-wide state
// of checks (one at a time, on a worker, its result left in a slot for the next frame), the
// schedule a window's frame follows, the prompts a finished check turns into, the check that
// a restart came up in the new version, and the installer that replaces the AppImage after the
// program quits. Window-free: the window hands in its settings and clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "app/packages/desktop_update.hpp"
#include "app/settings/machine_policy.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace app::packages {

inline constexpr std::string_view updates_off_message = "Application updates are disabled in Settings.";
inline constexpr std::string_view no_downloaded_update_message = "No downloaded update. Use Download Update first.";
inline constexpr std::string_view check_running_message = "An update check is already running.";
inline constexpr std::string_view check_failed_title = "Could not check for Ostrel updates";
inline constexpr std::string_view install_failed_title = "Could not install Ostrel update";
inline constexpr std::string_view unrestorable_before_update
    = "Save or close changes that cannot be restored before updating.";
inline constexpr std::string_view update_prompt_title = "Ostrel Updates";
inline constexpr std::string_view restart_control_tooltip = "Restart to update Ostrel";

// The build's feed key, update server, release page and version, and the product's site.
DesktopUpdateConfig desktop_update_config();
std::string_view product_site();

// The policy's `UpdateMode`, else the configuration's "update.mode" string, else "default".
std::string desktop_update_mode(const settings::ExtensionPolicy& policy, const base::json::Value& configuration);

struct DesktopSchedule {
    std::chrono::seconds interval { 6 * 3600 };
    bool notifications { true };
};
// "ostrel.updateIntervalHours" (a non-negative integer, else 6; 0 is 1, above 720 is 720) and
// "ostrel.updateNotifications" (only `false` turns them off).
DesktopSchedule read_desktop_schedule(const base::json::Value& configuration);

struct DesktopCheckResult {
    base::Result<std::optional<DesktopUpdate>> outcome; // none: up to date
    bool user_initiated { false };
};

struct DesktopUpdateState {
    std::mutex mutex;
    std::optional<DesktopUpdate> available;
    std::optional<DesktopCheckResult> slot;
    std::optional<base::Instant> run_start;
    std::optional<base::Instant> last_check_start;
    bool check_running { false };
};
DesktopUpdateState& desktop_update_state();

// The restart control and the installer: updates are on and a verified package waits.
bool desktop_update_ready(DesktopUpdateState& state, std::string_view mode, const settings::ExtensionPolicy& policy);

// Starts `worker` (which stores its result with `store_desktop_check_result`) unless a check
// runs or its result waits; false then.
bool start_desktop_update_check(DesktopUpdateState& state, base::Instant now,
                                const std::function<void()>& start_worker);
void store_desktop_check_result(DesktopUpdateState& state, DesktopCheckResult result);

// What one frame's duty found to do.
struct DesktopDutyStep {
    bool first_frame { false }; // verify the previous installation
    bool start_automatic_check { false };
    std::optional<DesktopCheckResult> result; // to report
    std::optional<std::string> previous_version;
};
DesktopDutyStep desktop_update_duty(DesktopUpdateState& state, std::string_view mode, const DesktopSchedule& schedule,
                                    base::Instant now);

// What a finished check shows: a prompt (message, and the first answer with its command), an
// error notice, or a line on standard error.
struct DesktopPrompt {
    std::string message;
    std::optional<std::pair<std::string, std::string>> first; // label, command
};
struct DesktopReport {
    std::optional<DesktopPrompt> prompt;
    std::optional<std::string> error;       // the notice titled `check_failed_title`
    std::optional<std::string> stderr_line; // automatic checks' failures
};
DesktopReport desktop_update_report(const DesktopCheckResult& result, bool notifications,
                                    const std::optional<std::string>& previous_version);

// The first frame after a restart: "pending-version" of the update folder is removed, and a
// message when it named another version than the running one.
std::optional<std::string> verify_previous_installation(const std::filesystem::path& updates_folder,
                                                        std::string_view running_version, std::string_view site);

// The script `/bin/sh -c` runs after the program quit: waits for it, checks the package's
// digest, keeps the previous AppImage beside, moves the new one over it and starts it.
extern const std::string_view desktop_installer_script;

// Starts the installer for the available update (the checks of the quit path: policy, the
// package verified again, an installed AppImage in a writable folder); `environment` is this
// process's environment.
base::Result<void> start_desktop_installer(const DesktopUpdate& update, const std::filesystem::path& updates_folder,
                                           pid_t program, const std::map<std::string, std::string>& environment);

} // namespace app::packages
