/*
 * Tests the desktop updater from its settings to the replaced AppImage: how often a check is due,
 * how one check at a time passes its result on to a report, and what happens around a restart. The
 * schedule and state tests hand in the time themselves and finish checks by storing a result, so
 * they need neither a network nor real waiting. The installer test does start real processes, with
 * small shell scripts playing the old and new AppImage.
 */
#include "app/packages/desktop_update_state.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::json::Value;

TEST(DesktopUpdateSettings, TheIntervalAndNotificationsFallBackToTheirDefaults)
{
    struct Case {
        Value configuration;
        std::chrono::hours interval;
        bool notifications;
    };
    // Whole numbers are held between 1 and 720 hours, so 0 becomes 1 and 1000 becomes 720. A
    // negative number, a fraction or a text gives the default of 6 hours, and notifications stay
    // on unless the value is a real boolean.
    const std::vector<Case> cases {
        { Value::object(), std::chrono::hours(6), true },
        { Value { { "ostrel.updateIntervalHours", 0 } }, std::chrono::hours(1), true },
        { Value { { "ostrel.updateIntervalHours", 1000 } }, std::chrono::hours(720), true },
        { Value { { "ostrel.updateIntervalHours", 24 }, { "ostrel.updateNotifications", false } }, std::chrono::hours(24), false },
        { Value { { "ostrel.updateIntervalHours", -3 } }, std::chrono::hours(6), true },
        { Value { { "ostrel.updateIntervalHours", 1.5 } }, std::chrono::hours(6), true },
        { Value { { "ostrel.updateIntervalHours", "12" }, { "ostrel.updateNotifications", "no" } }, std::chrono::hours(6), true },
    };
    for (const auto& c : cases) {
        auto schedule = read_desktop_schedule(c.configuration);
        EXPECT_EQ(schedule.interval, c.interval) << c.configuration.dump();
        EXPECT_EQ(schedule.notifications, c.notifications) << c.configuration.dump();
    }
    // A policy without an update mode leaves the choice to the user's configuration, and an empty
    // configuration gives "default".
    app::settings::ExtensionPolicy policy;
    EXPECT_EQ(desktop_update_mode(policy, Value::object()), "default");
    EXPECT_EQ(desktop_update_mode(policy, Value { { "update.mode", "start" } }), "start");
    policy.distribution.update_mode = "manual";
    EXPECT_EQ(desktop_update_mode(policy, Value { { "update.mode", "start" } }), "manual") << "the policy decides";
}

// Runs the duty once a second for `seconds`, finishing every check it starts at once with
// "up to date"; the seconds at which checks started.
std::vector<int> automatic_checks(std::string_view mode, std::chrono::hours interval, int seconds, int step = 1)
{
    DesktopUpdateState state;
    DesktopSchedule schedule;
    schedule.interval = interval;
    const base::Instant start {};
    std::vector<int> started;
    // `step` sets how far the clock moves between two calls. With 100, a check due after ten
    // seconds is first noticed at 100.
    for (int t = 0; t <= seconds; t += step) {
        auto now = start + std::chrono::seconds(t);
        auto duty = desktop_update_duty(state, mode, schedule, now);
        if (duty.start_automatic_check) {
            started.push_back(t);
            // Storing the result inside the callback ends the check at once. Without it the state
            // would stay busy and refuse the next check. `EXPECT_TRUE` is used because the
            // `ASSERT` macros can't be used in a function that returns a value.
            EXPECT_TRUE(start_desktop_update_check(state, now, [&] {
                store_desktop_check_result(state, { std::optional<DesktopUpdate> {}, false });
            }));
        }
    }
    return started;
}

TEST(DesktopUpdateSchedule, EachModeChecksByItselfAsOftenAsItSays)
{
    // Mode "start" checks once, although the run lasts two intervals longer.
    EXPECT_EQ(automatic_checks("start", std::chrono::hours(1), 7300, 100), (std::vector<int> { 100 }));
    // The interval is 3600 seconds, so the checks after the one at 100 fall at 3700 and 7300; the
    // loop includes its last second, which the third one needs.
    EXPECT_EQ(automatic_checks("default", std::chrono::hours(1), 7300, 100), (std::vector<int> { 100, 3700, 7300 }))
        << "then one interval after the previous check started";
    EXPECT_EQ(automatic_checks("default", std::chrono::hours(1), 12), (std::vector<int> { 10 }))
        << "the first one ten seconds after the start";
    EXPECT_TRUE(automatic_checks("manual", std::chrono::hours(1), 7300, 100).empty());
    EXPECT_TRUE(automatic_checks("none", std::chrono::hours(1), 7300, 100).empty());
}

// Follows one state through several checks, so the order of the steps matters: each check has to
// be started, given a result and read by `desktop_update_duty` before the next can start.
TEST(DesktopUpdateSchedule, OneCheckRunsAtATimeAndItsResultIsReportedOnce)
{
    DesktopUpdateState state;
    // The clock stands still throughout, so what is allowed or refused here depends on the state
    // and not on elapsed time.
    base::Instant now {};
    bool started = false;
    EXPECT_TRUE(start_desktop_update_check(state, now, [&] { started = true; }));
    EXPECT_TRUE(started);
    EXPECT_FALSE(start_desktop_update_check(state, now, [] { FAIL() << "a second check started"; }));
    // No path means the update was found but not downloaded, which is why the prompt below offers
    // the download.
    DesktopUpdate update { "2.0.0", { 10, std::string(64, 'a') }, std::nullopt };
    store_desktop_check_result(state, { std::optional<DesktopUpdate> { update }, false });
    EXPECT_FALSE(start_desktop_update_check(state, now, [] {})) << "its result has not been taken yet";

    DesktopSchedule schedule;
    // The first call reports the first frame; the stored result is picked up from the call after
    // it.
    EXPECT_TRUE(desktop_update_duty(state, "default", schedule, now).first_frame);
    auto step = desktop_update_duty(state, "default", schedule, now);
    ASSERT_TRUE(step.result);
    // `previous_version` comes from the same step as the result and lets the report tell a new
    // version from one already announced.
    auto report = desktop_update_report(*step.result, true, step.previous_version);
    ASSERT_TRUE(report.prompt);
    EXPECT_EQ(report.prompt->message, "Ostrel 2.0.0 is available.");
    EXPECT_EQ(report.prompt->first->second, "desktop-download");

    // The same version found again by an automatic check is not announced again.
    ASSERT_TRUE(start_desktop_update_check(state, now, [] {}));
    // The last member says who asked: false for an automatic check, true for one the user started.
    store_desktop_check_result(state, { std::optional<DesktopUpdate> { update }, false });
    step = desktop_update_duty(state, "default", schedule, now);
    ASSERT_TRUE(step.result);
    EXPECT_FALSE(desktop_update_report(*step.result, true, step.previous_version).prompt);
    // A user's check always answers; a downloaded package offers the restart.
    update.path = "/x";
    ASSERT_TRUE(start_desktop_update_check(state, now, [] {}));
    // The version is still the one already announced, but the user asked, so there is a prompt
    // again; the path now set turns it from a download into a restart.
    store_desktop_check_result(state, { std::optional<DesktopUpdate> { update }, true });
    step = desktop_update_duty(state, "default", schedule, now);
    report = desktop_update_report(*step.result, true, step.previous_version);
    ASSERT_TRUE(report.prompt);
    EXPECT_EQ(report.prompt->message, "Ostrel 2.0.0 is ready. Restart to install the update.");
    EXPECT_EQ(report.prompt->first->second, "desktop-restart");
    EXPECT_TRUE(desktop_update_ready(state, "default", {}));
    EXPECT_FALSE(desktop_update_ready(state, "none", {})) << "the restart control hides with updates off";

    // An automatic result that arrives in manual mode is dropped; failures go to standard error.
    ASSERT_TRUE(start_desktop_update_check(state, now, [] {}));
    store_desktop_check_result(state, { base::fail("offline"), false });
    // The same kind of result was handed out in "default" mode above, so it is the mode passed to
    // this call that makes the difference.
    EXPECT_FALSE(desktop_update_duty(state, "manual", schedule, now).result);
    // An automatic failure gives a line for standard error only when the second argument is true.
    // A failure the user asked for is returned in `error` even when it is false.
    EXPECT_EQ(desktop_update_report({ base::fail("offline"), false }, true, std::nullopt).stderr_line, "Ostrel update: offline");
    EXPECT_FALSE(desktop_update_report({ base::fail("offline"), false }, false, std::nullopt).stderr_line);
    EXPECT_EQ(desktop_update_report({ base::fail("offline"), true }, false, std::nullopt).error, "offline");
    EXPECT_EQ(desktop_update_report({ std::optional<DesktopUpdate> {}, true }, true, std::nullopt).prompt->message,
              "Ostrel is up to date.");
}

// Plays the first start after an installation: the version noted in `pending-version` is compared
// with the one now running.
TEST(DesktopUpdateRestart, APendingVersionIsComparedOnceWithTheRunningOne)
{
    base::testing::TempDir dir;
    const fs::path updates = dir / "desktop-updates";
    // Without a noted version there is nothing to compare and so no message; the directory doesn't
    // even exist yet.
    EXPECT_EQ(verify_previous_installation(updates, "1.0.0", "ostrel.app"), std::nullopt);
    dir.write("desktop-updates/pending-version", "1.0.0");
    EXPECT_EQ(verify_previous_installation(updates, "1.0.0", "ostrel.app"), std::nullopt);
    // The note is removed after a match too, so a later start doesn't compare against an old
    // version.
    EXPECT_FALSE(fs::exists(updates / "pending-version"));
    dir.write("desktop-updates/pending-version", "2.0.0");
    EXPECT_EQ(verify_previous_installation(updates, "1.0.0", "ostrel.app"),
              "Ostrel did not restart into the expected version. See " + (updates / "install.log").string()
                  + " or download the installer from ostrel.app.");
    // The call before this one used up the note, so the failure is reported a single time.
    EXPECT_EQ(verify_previous_installation(updates, "1.0.0", "ostrel.app"), std::nullopt) << "once";
}

// Goes from refusals that must change nothing, through the script on its own, to a full
// replacement. The refusals come first because the last step overwrites the target.
TEST(DesktopUpdateInstaller, TheInstallerReplacesTheAppImageWithTheVerifiedPackageAfterTheProgramEnded)
{
    base::testing::TempDir dir;
    const fs::path updates = dir / "desktop-updates";
    const fs::path target = dir / "apps" / "Ostrel.AppImage";
    const std::string old = "#!/bin/sh\necho old\n";
    dir.write("apps/Ostrel.AppImage", old);
    // Running this script creates the `started` file, which is how the test sees that the new
    // program was launched and not just copied.
    const std::string fresh = "#!/bin/sh\necho started >\"" + (dir / "started").string() + "\"\n";
    dir.write("desktop-updates/v2.0.0/Ostrel-Linux-x86_64.AppImage", fresh);
    // Size and digest are taken from the text just written, so they match the package. The path is
    // built with `appimage_name`, which has to agree with the file name written above.
    DesktopUpdate update { "2.0.0", { fresh.size(), base::sha256_hex(fresh) }, updates / "v2.0.0" / appimage_name };

    // The environment passed in has no APPIMAGE, so there is no file to replace. The test's own
    // process id is enough in these refusals, as nothing gets as far as waiting for it.
    EXPECT_EQ(start_desktop_installer(update, updates, ::getpid(), {}).error().message(),
              "Only installed AppImages can update automatically");
    DesktopUpdate missing = update;
    missing.path.reset();
    EXPECT_EQ(start_desktop_installer(missing, updates, ::getpid(), { { "APPIMAGE", target.string() } }).error().message(),
              "Download the update first");
    DesktopUpdate other = update;
    other.package.sha256 = base::sha256_hex("other");
    EXPECT_FALSE(start_desktop_installer(other, updates, ::getpid(), { { "APPIMAGE", target.string() } }))
        << "the package is verified again before anything starts";
    // A note left by a refused attempt would be reported as a failed update at the next start.
    EXPECT_FALSE(fs::exists(updates / "pending-version"));

    // The program to wait for: a child that has ended.
    base::SpawnOptions options;
    options.program = "/bin/true";
    auto ended = base::spawn(options);
    ASSERT_TRUE(ended);
    // The id is read before `wait`, after which the child is gone. The installer waits for this
    // process to end, so giving it the running test instead would hold it up.
    const pid_t pid = ended->pid();
    ended->wait();

    // The script alone, given a digest that is not the package's, leaves the AppImage alone.
    base::SpawnOptions script;
    script.program = "/bin/sh";
    // Running the script directly goes around the check in `start_desktop_installer`, so the
    // refusal below has to come from the script's own digest test.
    script.args = { "-c", std::string(desktop_installer_script) };
    script.env = { { "OSTR_PID", std::to_string(pid) }, { "OSTR_PACKAGE", update.path->string() },
                   { "OSTR_SHA256", base::sha256_hex("other") }, { "OSTR_TARGET", target.string() },
                   { "OSTR_VERSION", "2.0.0" } };
    auto refused = base::spawn(script);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->wait().success());
    // The refused script must leave the old content in place, not a partly written or missing
    // file.
    EXPECT_EQ(*base::read_file(target), old);

    ASSERT_TRUE(start_desktop_installer(update, updates, pid, { { "APPIMAGE", target.string() } }));
    // The version is noted before the installer has finished, so the next start has something to
    // compare with.
    EXPECT_EQ(*base::read_file(updates / "pending-version"), "2.0.0");
    // The installer works in the background, so the test looks for the `started` file up to 500
    // times with 20 ms between, about ten seconds in all, and stops as soon as it appears.
    for (int i = 0; i < 500 && !fs::exists(dir / "started"); ++i)
        ::usleep(20'000);
    const std::string log = *base::read_file(updates / "install.log");
    EXPECT_TRUE(fs::exists(dir / "started")) << "the new AppImage was started: " << log;
    EXPECT_EQ(*base::read_file(target), fresh);
    // Just the start of the path is compared, because the rest of the name isn't fixed here. The
    // old AppImage is kept next to the target.
    EXPECT_NE(log.find("Previous AppImage retained at " + (dir / "apps").string() + "/.ostrel-update."), std::string::npos) << log;
    // The mask singles out the owner's execute bit, without which the AppImage couldn't be started
    // again.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

} // namespace
