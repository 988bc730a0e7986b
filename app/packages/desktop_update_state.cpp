/*
 * Decides when to check for updates, what to tell the user, and how the new AppImage replaces the
 * running one. A worker started through start_desktop_update_check leaves its result in the shared
 * state's slot; a later frame takes it out in desktop_update_duty, and desktop_update_report turns
 * it into text. The state's mutex guards these handovers and is not held while the worker is being
 * started. Installing runs in a detached shell script that waits for this program to end. A file
 * with the expected version is left behind, and the next start compares it with the version that
 * came up.
 */
#include "app/packages/desktop_update_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/settings/policy_checks.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

#include "archive/api/backend.hpp"

// Build configuration: the maker's feed key (a PEM public key; a build without one cannot
// check for updates), its update server and release page, and the product's web site.
#ifndef OSTREL_UPDATE_SIGNING_KEY
#define OSTREL_UPDATE_SIGNING_KEY ""
#endif
#ifndef OSTREL_UPDATE_SERVER
#define OSTREL_UPDATE_SERVER "https://updates.ostrel.app"
#endif
#ifndef OSTREL_RELEASE_PAGE
// check_desktop_update appends "/latest/download/..." and "/download/v1.4.0/..." to this address,
// so a replacement needs the same layout and no slash at the end.
#define OSTREL_RELEASE_PAGE "https://github.com/ostrelfm/ostrel/releases"
#endif
#ifndef OSTREL_PRODUCT_SITE
#define OSTREL_PRODUCT_SITE "ostrel.app"
#endif

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

constexpr auto first_check_delay = std::chrono::seconds(10);

// Looks the key up whole: "update.mode" is one member name, not a path into nested objects. The
// pointer refers into `configuration` and is valid only as long as that is unchanged.
const base::json::Value* configuration_value(const base::json::Value& configuration, const char* key)
{
    if (!configuration.is_object())
        return nullptr;
    auto found = configuration.find(key);
    return found == configuration.end() ? nullptr : &*found;
}

} // namespace

// `set -eu` ends the script at the first failed step, so the installed file is untouched until the
// final `mv`. The staging folder lies beside the target to make that `mv` a rename within one
// filesystem. The digest is taken from the staged copy, the very file that is moved, so a change
// to the download after copying has no effect. `${digest%% *}` cuts the file name that the tools
// print after the hash. PATH is fixed for the script's own commands and restored for the new
// program.
const std::string_view desktop_installer_script = R"(set -eu
caller_path=$PATH
PATH=/usr/bin:/bin
export PATH
while kill -0 "$OSTR_PID" 2>/dev/null; do sleep 1; done
stage=$(mktemp -d "$(dirname "$OSTR_TARGET")/.ostrel-update.XXXXXXXX")
trap 'rm -f "$stage/new"' EXIT
cp "$OSTR_PACKAGE" "$stage/new"
if command -v sha256sum >/dev/null 2>&1; then
  digest=$(sha256sum <"$stage/new")
else
  digest=$(shasum -a 256 <"$stage/new")
fi
digest=${digest%% *}
if [ "$digest" != "$OSTR_SHA256" ]; then
  echo "The downloaded AppImage does not match its SHA-256; the installed one is kept" >&2
  exit 1
fi
chmod 755 "$stage/new"
cp -p "$OSTR_TARGET" "$stage/previous"
mv -f "$stage/new" "$OSTR_TARGET"
echo "Previous AppImage retained at $stage/previous"
unset OSTR_PID OSTR_PACKAGE OSTR_SHA256 OSTR_VERSION
PATH=$caller_path
export PATH
exec "$OSTR_TARGET"
)";

DesktopUpdateConfig desktop_update_config()
{
    // The values are matched to the fields by position and all are strings, so a changed order in
    // DesktopUpdateConfig would still compile.
    return { OSTREL_UPDATE_SIGNING_KEY, OSTREL_UPDATE_SERVER, OSTREL_RELEASE_PAGE, std::string(archive_api::program_version()) };
}

std::string_view product_site() { return OSTREL_PRODUCT_SITE; }

// Unknown strings are passed on unchanged. desktop_update_duty starts automatic checks only for
// "default" and "start", so any other mode leaves them off.
std::string desktop_update_mode(const settings::ExtensionPolicy& policy, const base::json::Value& configuration)
{
    if (policy.distribution.update_mode)
        return *policy.distribution.update_mode;
    if (const auto* mode = configuration_value(configuration, "update.mode"); mode && mode->is_string())
        return mode->get<std::string>();
    return "default";
}

DesktopSchedule read_desktop_schedule(const base::json::Value& configuration)
{
    DesktopSchedule schedule;
    // The unsigned test comes first because a number above the signed 64-bit range would not
    // survive being read as int64_t; the signed read is only for values stored as signed.
    if (const auto* hours = configuration_value(configuration, "ostrel.updateIntervalHours");
        hours && (hours->is_number_unsigned() || (hours->is_number_integer() && hours->get<std::int64_t>() >= 0))) {
        std::uint64_t value = hours->get<std::uint64_t>();
        // Limited while still a plain integer, so a huge setting cannot overflow the conversion to
        // seconds.
        schedule.interval = std::chrono::hours(value == 0 ? 1 : std::min<std::uint64_t>(value, 720));
    }
    if (const auto* on = configuration_value(configuration, "ostrel.updateNotifications"); on && on->is_boolean())
        schedule.notifications = on->get<bool>();
    return schedule;
}

DesktopUpdateState& desktop_update_state()
{
    static DesktopUpdateState state;
    return state;
}

// The policy is asked beside the mode, so "none" in either is enough to refuse. The path is set
// only for a package that passed verification, but the file is not looked at again here; the
// installer does that.
bool desktop_update_ready(DesktopUpdateState& state, std::string_view mode, const settings::ExtensionPolicy& policy)
{
    if (mode == "none" || policy.distribution.update_mode == "none")
        return false;
    std::lock_guard lock(state.mutex);
    return state.available && state.available->path;
}

bool start_desktop_update_check(DesktopUpdateState& state, base::Instant now,
                                const std::function<void()>& start_worker)
{
    {
        std::lock_guard lock(state.mutex);
        // A result the frames have not taken yet counts as a running check.
        if (state.check_running || state.slot)
            return false;
        // Set under the same lock as the test above, so two callers cannot both start a worker.
        // The start time is noted for user checks too, which puts off the next automatic one.
        state.check_running = true;
        state.last_check_start = now;
    }
    // Called after the lock is released: a worker that finishes at once takes the same mutex to
    // store its result, and std::mutex cannot be locked twice by one thread.
    start_worker();
    return true;
}

void store_desktop_check_result(DesktopUpdateState& state, DesktopCheckResult result)
{
    std::lock_guard lock(state.mutex);
    // Both changes happen under one lock, so there is no moment at which a finished check looks
    // like no check and a second could start.
    state.check_running = false;
    state.slot = std::move(result);
}

DesktopDutyStep desktop_update_duty(DesktopUpdateState& state, std::string_view mode, const DesktopSchedule& schedule,
                                    base::Instant now)
{
    DesktopDutyStep step;
    std::lock_guard lock(state.mutex);
    // Also drops a result that arrives after updates were turned off. A check still running is
    // left alone and clears its own flag when it stores its result.
    if (mode == "none") {
        state.available.reset();
        state.slot.reset();
        return step;
    }
    if (!state.run_start) {
        state.run_start = now;
        step.first_frame = true;
        return step;
    }
    if (!state.slot) {
        // With an interval of 6 hours and a last start at 09:00, "default" is due again at 15:00.
        // "start" is due only while no check, by hand or automatic, has begun in this process.
        bool due = !state.last_check_start || (mode == "default" && now - *state.last_check_start >= schedule.interval);
        step.start_automatic_check
            = now - *state.run_start >= first_check_delay && due && (mode == "default" || mode == "start");
        return step;
    }
    DesktopCheckResult result = std::move(*state.slot);
    // Emptying the slot makes the result reported once and lets the next check start.
    state.slot.reset();
    // An automatic check may finish after the user switched to "manual"; its result is then
    // dropped and `available` stays as it was.
    if (!result.user_initiated && mode == "manual")
        return step;
    // Read before the assignment below replaces it, since the report compares the old version with
    // the new one.
    if (state.available)
        step.previous_version = state.available->version;
    // A failed check keeps the update already known, while a successful one that found nothing
    // clears it.
    if (result.outcome)
        state.available = *result.outcome;
    step.result = std::move(result);
    return step;
}

DesktopReport desktop_update_report(const DesktopCheckResult& result, bool notifications,
                                    const std::optional<std::string>& previous_version)
{
    DesktopReport report;
    auto prompt_for = [](const DesktopUpdate& update) {
        if (update.path)
            return DesktopPrompt { fmt::format("Ostrel {} is ready. Restart to install the update.", update.version),
                                   std::make_pair(std::string("Restart and Update"), std::string("desktop-restart")) };
        return DesktopPrompt { fmt::format("Ostrel {} is available.", update.version),
                               std::make_pair(std::string("Download"), std::string("desktop-download")) };
    };
    // A check the user asked for gets an answer in each case, whatever the notification setting
    // says.
    if (result.user_initiated) {
        if (!result.outcome)
            report.error = result.outcome.error().chain();
        else if (!*result.outcome)
            report.prompt = DesktopPrompt { "Ostrel is up to date.", std::nullopt };
        else
            report.prompt = prompt_for(**result.outcome);
        return report;
    }
    if (!notifications)
        return report;
    // With 1.4.0 already known, another automatic result for 1.4.0 stays quiet and 1.5.0 prompts.
    // An empty previous version differs from any string, so the first find prompts.
    if (!result.outcome)
        report.stderr_line = "Ostrel update: " + result.outcome.error().chain();
    else if (*result.outcome && (*result.outcome)->version != previous_version)
        report.prompt = prompt_for(**result.outcome);
    return report;
}

std::optional<std::string> verify_previous_installation(const fs::path& updates_folder, std::string_view running_version,
                                                        std::string_view site)
{
    const fs::path pending = updates_folder / "pending-version";
    auto text = base::read_file(pending);
    if (!text)
        return std::nullopt;
    std::error_code ec;
    // Removed before the comparison, so a failed update is reported at one start and not at each
    // one after it.
    fs::remove(pending, ec);
    if (base::utf8::trim_ascii_space(*text) == running_version)
        return std::nullopt;
    return fmt::format("Ostrel did not restart into the expected version. See {} or download the installer from {}.",
                       (updates_folder / "install.log").string(), site);
}

// Success means that the installer was started, not that the update is installed. The script waits
// for process `program` to end, so the caller has to quit afterwards.
Result<void> start_desktop_installer(const DesktopUpdate& update, const fs::path& updates_folder, pid_t program,
                                     const std::map<std::string, std::string>& environment)
{
    TRY(settings::check_application_updates_allowed(true));
    if (!update.path)
        return fail("Download the update first");
    std::error_code ec;
    // Made absolute because the script may run in another working directory, the one taken from
    // OWD below.
    const fs::path package = fs::canonical(*update.path, ec);
    if (ec)
        return fail(base::Error(ec.message()));
    TRY(verify_update_package(package, update.package));
    // The AppImage runtime sets APPIMAGE to the path of the image file, so a program started in
    // another way has no file to replace.
    auto appimage = environment.find("APPIMAGE");
    if (appimage == environment.end())
        return fail("Only installed AppImages can update automatically");
    // Links are resolved so that the script's `mv` replaces the image itself and not a symbolic
    // link to it.
    const fs::path target = fs::canonical(appimage->second, ec);
    if (ec)
        return fail(base::Error(ec.message()));
    if (!fs::is_regular_file(target, ec))
        return fail("Missing AppImage");
    if (!target.has_parent_path())
        return fail("Missing installation folder");
    {
        // Creating a file is the direct test of whether the folder can be written, which the
        // script needs for its staging folder and the rename. It fails here, while the program can
        // still show the error.
        std::string probe = (target.parent_path() / ".tmpXXXXXX").string();
        int fd = ::mkstemp(probe.data());
        if (fd < 0)
            return fail(base::Error(base::os_error(errno)));
        ::close(fd);
        ::unlink(probe.c_str());
    }

    base::SpawnOptions options;
    options.program = "/bin/sh";
    // The outer shell only puts the installer in the background, so that it outlives the
    // program that starts it (which quits right after).
    options.args = { "-c", "(\n" + std::string(desktop_installer_script) + ") &" };
    // These describe the running image and its libraries. The new image's runtime sets its own,
    // and the shell should not load libraries from the old one.
    for (const char* name : { "APPIMAGE", "APPDIR", "ARGV0", "LD_LIBRARY_PATH", "LD_PRELOAD" })
        options.env[name] = std::nullopt;
    if (auto owd = environment.find("OWD"); owd != environment.end())
        options.cwd = owd->second;
    const fs::path log = updates_folder / "install.log";
    TRY(base::create_dirs(updates_folder));
    base::Fd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!log_fd)
        return fail(base::Error(base::os_error(errno)).context("Could not open " + log.string()));
    TRY(settings::check_application_updates_allowed(true));
    const fs::path pending = updates_folder / "pending-version";
    // Written before the spawn so that the next start has something to compare with; it is taken
    // back if the shell cannot be started, as no update is then under way.
    TRY(base::write_file_atomic(pending, update.version, 0600));
    options.env["OSTR_PID"] = std::to_string(program);
    options.env["OSTR_PACKAGE"] = package.string();
    options.env["OSTR_SHA256"] = update.package.sha256;
    options.env["OSTR_TARGET"] = target.string();
    options.env["OSTR_VERSION"] = update.version;
    options.in = base::Stdio::null();
    options.out = base::Stdio::descriptor(log_fd.get());
    options.err = base::Stdio::descriptor(log_fd.get());
    // A session of its own detaches the installer from the terminal, so closing that does not end
    // it.
    options.group = base::ProcessGroup::NewSession;
    auto child = base::spawn(options);
    if (!child) {
        fs::remove(pending, ec);
        return fail(fmt::format("Starting update installer: {}", child.error().chain()));
    }
    // Only the outer shell is waited for; it ends as soon as the installer is in the background,
    // so this neither blocks for the update nor leaves a zombie.
    child->wait();
    return {};
}

} // namespace app::packages
