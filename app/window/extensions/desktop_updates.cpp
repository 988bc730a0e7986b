/*
 * Runs the program's own update from a window: a frame duty, four commands, a prompt and a restart
 * button all meet in the process-wide state that `packages::desktop_update_state()` returns. A
 * check runs on a detached thread, stores its outcome there and wakes a frame; the schedule then
 * turns that outcome into an error, a line on stderr or a prompt. The prompt's answers are command
 * ids, so a chosen answer goes through `desktop_update_action` just as a command or a click on the
 * button does. The installer starts from a callback handed to `quit_to_update`.
 */
#include "app/window/extensions/desktop_updates.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app/chrome/bottom_bar.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/dialogs/lists.hpp"
#include "app/packages/desktop_update_state.hpp"
#include "app/settings/policy_store.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/operations/operation_commands.hpp"
#include "app/window/core/window_records.hpp"
#include "base/fs.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

extern char** environ;

namespace app::window {

namespace fs = std::filesystem;
using gui::px;

namespace {

// Stored as the prompt's `purpose`, by which `accept_desktop_update_answer` tells its own pick
// modal from others of the same type.
constexpr std::string_view desktop_update_pick = "desktop-update";

// The check, the verification of the previous installation and the installer must all use the same
// folder, so each takes it from here.
fs::path updates_folder(const Ostrel& o)
{
    return packages::desktop_updates_directory(o.workspace.borrow()->settings_path().parent_path());
}

std::string update_mode(const Ostrel& o)
{
    return packages::desktop_update_mode(*settings::current_extension_policy(), o.settings.settings.vscode.configuration);
}

// The feed's address and the key its payload is signed with. A run may name both (the key as
// a PEM file), so that an end-to-end run serves its own signed release.
packages::DesktopUpdateConfig update_config()
{
    auto config = packages::desktop_update_config();
    if (const char* key = std::getenv("OSTREL_TEST_UPDATE_KEY"); key && *key)
        if (auto pem = base::read_file(key))
            config.signing_key_pem = *pem;
    if (const char* server = std::getenv("OSTREL_TEST_UPDATE_SERVER"); server && *server)
        config.update_server = server;
    return config;
}

// Copies the environment for the installer. Each entry is split at its first '=', so "A=b=c" gives
// "A" with the value "b=c"; an entry without '=' is skipped, and of duplicate names the first
// stays because `emplace` doesn't overwrite.
std::map<std::string, std::string> process_environment()
{
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        if (auto eq = text.find('='); eq != std::string_view::npos)
            out.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return out;
}

// Starts a check unless one runs; the worker's result waits in the state for a frame.
void check_for_desktop_update(Ostrel& o, bool user_initiated, bool download, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& state = packages::desktop_update_state();
    auto wake = frame_waker(window, o.wake_queued);
    const fs::path folder = updates_folder(o);
    bool started = packages::start_desktop_update_check(state, window.app().now(), [&] {
        // The thread is detached and can outlive this call, so it holds copies and no reference to
        // the window's object. `update_config()` is evaluated in the capture, that is, before the
        // thread starts.
        std::thread([config = update_config(), folder, download, user_initiated, wake] {
            auto outcome = packages::check_desktop_update(config, download, folder, user_initiated);
            // The result must be stored before `wake()`, or the woken frame could look for it too
            // early.
            packages::store_desktop_check_result(packages::desktop_update_state(), { std::move(outcome), user_initiated });
            wake();
        }).detach();
    });
    // Only a user who asked for the check hears that one is already running; a scheduled check
    // gives way silently.
    if (!started && user_initiated)
        o.show_error_string(std::string(packages::check_running_message));
    cx.notify();
}

void open_update_prompt(Ostrel& o, const packages::DesktopPrompt& prompt, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::OptionPickModal pick;
    pick.title = std::string(packages::update_prompt_title);
    pick.hint = prompt.message;
    pick.purpose = std::string(desktop_update_pick);
    // `answers` runs parallel to the modal's options: `add` appends to both, and the accepted
    // option's index picks the command. Answers of an earlier prompt must go first or the indexes
    // would shift.
    o.desktop_updates.answers.clear();
    auto add = [&](std::string label, std::string command) {
        pick.options.push_back({ std::move(label), std::nullopt, std::nullopt, false });
        o.desktop_updates.answers.push_back(std::move(command));
    };
    if (prompt.first)
        add(prompt.first->first, prompt.first->second);
    add("Release Notes", "desktop-notes");
    // The empty command means that the answer only closes the prompt.
    add("Later", "");
    open_modal_with_input(o, std::move(pick), window, cx);
}

} // namespace

// Returns true when it has an error or a prompt to report, false when the frame has nothing to
// tell the user.
bool run_desktop_update_schedule(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // An inactive window leaves before it asks for the duty, so it takes no step and consumes no
    // result.
    if (!window.is_active())
        return false;
    const std::string mode = update_mode(ostrel);
    const auto schedule = packages::read_desktop_schedule(ostrel.settings.settings.vscode.configuration);
    auto step = packages::desktop_update_duty(packages::desktop_update_state(), mode, schedule, window.app().now());
    // The first frame is spent on verifying the previous installation; no check starts in it,
    // whatever the verification finds.
    if (step.first_frame) {
        if (auto message = packages::verify_previous_installation(updates_folder(ostrel), archive_api::program_version(),
                                                                   packages::product_site())) {
            ostrel.show_error_string(*message);
            return true;
        }
        return false;
    }
    if (step.start_automatic_check) {
        check_for_desktop_update(ostrel, false, true, window, cx);
        return false;
    }
    if (!step.result)
        return false;
    auto report = packages::desktop_update_report(*step.result, schedule.notifications, step.previous_version);
    if (report.error)
        ostrel.show_error(std::string(packages::check_failed_title), base::Error(*report.error));
    if (report.stderr_line)
        std::fprintf(stderr, "%s\n", report.stderr_line->c_str());
    // A modal that is already open is not replaced by the prompt.
    if (report.prompt && !ostrel.modal.surface.state)
        open_update_prompt(ostrel, *report.prompt, window, cx);
    return report.error || report.prompt;
}

void desktop_update_action(Ostrel& ostrel, std::string_view command, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& state = packages::desktop_update_state();
    // Handled before the mode is looked at, so the release notes open even when updates are off.
    if (command == "desktop-notes") {
        std::string version;
        {
            // A worker may be storing its result, hence the lock; the block ends it before the
            // desktop is asked to open the page. With an available version 1.4.0 the address ends
            // in "/tag/v1.4.0", without one it names the running version.
            std::lock_guard lock(state.mutex);
            version = state.available ? state.available->version : std::string(archive_api::program_version());
        }
        open_on_desktop(ostrel, fmt::format("{}/tag/v{}", update_config().release_page, version));
        return;
    }
    const std::string mode = update_mode(ostrel);
    if (mode == "none") {
        ostrel.show_error_string(std::string(packages::updates_off_message));
        cx.notify();
        return;
    }
    if (command == "desktop-restart") {
        if (!packages::desktop_update_ready(state, mode, *settings::current_extension_policy())) {
            ostrel.show_error_string(std::string(packages::no_downloaded_update_message));
            cx.notify();
            return;
        }
        // The callback captures the folder by value and reads the update from the process-wide
        // state, so it doesn't depend on `ostrel` when it runs. The update is copied under the
        // lock and the installer starts after the lock is released.
        quit_to_update(ostrel, cx, [folder = updates_folder(ostrel)]() -> base::Result<void> {
            std::optional<packages::DesktopUpdate> update;
            {
                auto& s = packages::desktop_update_state();
                std::lock_guard lock(s.mutex);
                update = s.available;
            }
            // The state is read anew here, so the readiness test above doesn't guarantee that an
            // update is still present.
            if (!update)
                return base::fail("No pending update");
            return packages::start_desktop_installer(*update, folder, ::getpid(), process_environment());
        });
        return;
    }
    // Every other command ends in a check the user asked for; only "desktop-download" also
    // downloads.
    check_for_desktop_update(ostrel, true, command == "desktop-download", window, cx);
}

void fill_desktop_update_entry_points(commands::EntryPoints& entries)
{
    // The handler copies the pointer `id`, not the loop variable; it stays valid because it points
    // to a string literal.
    for (const char* id : { "desktop-check", "desktop-download", "desktop-restart", "desktop-notes" })
        entries.set(id, [id](commands::CommandHost& h) {
            HostWindow host = host_window(h);
            desktop_update_action(host.ostrel, id, host.window, host.cx);
        });
}

// True means that the modal was this prompt and the input is dealt with; false leaves it to other
// handlers.
bool accept_desktop_update_answer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    if (!pick || pick->purpose != desktop_update_pick)
        return false;
    auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
    // Nothing was chosen: the prompt stays open, yet the input counts as handled.
    if (!chosen)
        return true;
    // The command is copied out before `dismiss()`, and `pick`, which points into the modal's
    // state, isn't used after it. With a first action, index 0 is that action, 1 "desktop-notes"
    // and 2 the empty "Later"; without one, the notes are index 0. An index past the end also
    // yields the empty command.
    std::string command = *chosen < ostrel.desktop_updates.answers.size() ? ostrel.desktop_updates.answers[*chosen] : "";
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
    if (!command.empty())
        desktop_update_action(ostrel, command, window, cx);
    cx.notify();
    return true;
}

// The button exists only while an update is ready under the current mode and policy. A click goes
// through `desktop_update_action`, which tests both again, since they may have changed after this
// frame was drawn.
std::optional<gui::AnyElement> render_desktop_update_button(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!packages::desktop_update_ready(packages::desktop_update_state(), update_mode(ostrel),
                                        *settings::current_extension_policy()))
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    // The click handler holds a weak handle, so the button doesn't keep the entity alive; a click
    // after it is gone does nothing.
    auto weak = cx.weak_entity();
    auto badge = gui::div()
                     .w(px(21))
                     .h(px(21))
                     .flex()
                     .items_center()
                     .justify_center()
                     .rounded(px(4))
                     .bg(gui::rgb(0x45C77A))
                     .text_color(gui::rgb(0x082718))
                     .child("↑");
    auto button = gui::div()
                      .id("desktop-update")
                      .w(px(36))
                      .h_full()
                      .flex_shrink_0()
                      .flex()
                      .items_center()
                      .justify_center()
                      .cursor_pointer()
                      .hover(gui::refinement().bg(gui::Fill(theme.color(ui_components::theme::ColorSlot::ListActiveBackground))))
                      .on_click([weak](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                          if (auto strong = weak.upgrade())
                              strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                                  desktop_update_action(self, "desktop-restart", w, c);
                              });
                      })
                      .tooltip([](gui::Window&, gui::App& a) {
                          return ui_components::tooltip::Tooltip(std::string(packages::restart_control_tooltip)).build_view(a);
                      })
                      .child(std::move(badge));
    (void)window;
    return gui::AnyElement(std::move(button));
}

} // namespace app::window
