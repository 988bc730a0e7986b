/*
 * Drives the dialog that finds, installs, prefers and removes Node.js runtimes, with its state
 * held in `Ostrel::node_runtimes` and its one text field in the shared modal surface. Opening it
 * starts a discovery and fills the field with the distribution URL; the body and footer closures
 * then draw that state, and their buttons change it. Slow work runs in the background on copied
 * values and comes back through a weak handle to update the state and redraw. The `busy` flag
 * admits one job at a time, while `check_generation` lets a later discovery replace an earlier
 * one. Settings changes are written to the profile first and applied to the window afterwards.
 */
#include "app/window/extensions/node_ui.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/dialogs/modal_state.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/runtimes/node_install.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/window/core/back_in_window.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/extensions_overview.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/keystroke.hpp"
#include "gui/platform.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;
using gui::px;
using ui_components::theme::ColorSlot;

// Stands in for the requirement heading when the dialog was opened for no particular extension,
// and also while a discovery is still running.
constexpr std::string_view general_heading
    = "Ostrel prefers the newest compatible installed version. A preferred executable takes precedence when it matches.";
constexpr std::string_view node_preferred_kept = "Clear the preferred executable first";
constexpr std::string_view offline_hint
    = "For offline installation, place SHASUMS256.txt and SHASUMS256.txt.sig beside the official archive.";

fs::path config_folder(const Ostrel& o) { return o.workspace.borrow()->settings_path().parent_path(); }
fs::path runtimes_folder(const Ostrel& o) { return runtimes::node_runtimes_directory(config_folder(o)); }
// Returns a reference into the live settings. Work that outlives the current call has to take its
// own copy, as `refresh_node_runtimes` does.
const std::optional<fs::path>& preferred_node(const Ostrel& o) { return o.settings.settings.vscode.node; }

// Holds values and a clock but no reference to `Ostrel`, which lets background jobs carry it by
// copy.
runtimes::NodeInstallContext install_context(const Ostrel& o)
{
    // The clock is handed over as a function, so the time is read when the installer asks for it
    // and not when the button is pressed.
    runtimes::NodeInstallContext context;
    context.runtimes_dir = runtimes_folder(o);
    context.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    return context;
}

// Writes the profile's settings.json and applies it in the window.
base::Result<void> write_settings(Ostrel& o, gui::Window& window, const std::function<void(settings::Settings&)>& change)
{
    {
        // The inner scope ends the mutable borrow of the workspace before `apply_settings` runs on
        // the same `Ostrel`. If the write fails, TRY leaves here and the window keeps the settings
        // it had.
        auto ws = o.workspace.borrow_mut();
        TRY(settings::mutate_profile_settings(ws->settings(), settings::unix_now(), change));
    }
    o.apply_settings(window);
    return {};
}

// Status messages show the whole chain of causes, not just the outermost error.
std::string error_text(const base::Error& error) { return error.chain(); }

// Folds two negative outcomes into one: a requirement that cannot be evaluated counts as
// incompatible, just like a version that falls outside it.
bool compatible(const runtimes::NodeExecutable& runtime, const std::vector<std::string>& requirements)
{
    auto result = runtimes::release_is_compatible(runtime.version, requirements);
    return result && *result;
}

// The extension groups of the window: each enabled extension with an entry point, named as the
// runtime cards show it, with the `engines.node` ranges of its dependency group.
std::vector<runtimes::ExtensionGroupRequirements> extension_groups(const Ostrel& o)
{
    // Stays empty until the extension state exists. An empty list therefore does not prove that no
    // extension needs a runtime, which is why `extension_groups_known` is asked separately.
    std::vector<runtimes::ExtensionGroupRequirements> out;
    if (!o.vscode)
        return out;
    for (auto& candidate : hosts::host_candidates(o.vscode->installed, o.settings.settings.vscode.enabled)) {
        // The candidate carries only the identifier here, so the installed record is looked up for
        // its display name and its own engine range. Either may be absent: without a record or a
        // display name, the identifier serves as the name.
        auto found = std::find_if(o.vscode->installed.begin(), o.vscode->installed.end(),
                                  [&](const hosts::HostExtension& e) { return e.identity == candidate.identifier; });
        std::string name = found == o.vscode->installed.end() || found->display_name.empty() ? candidate.identifier
                                                                                             : found->display_name;
        // The extension's own `engines.node` range is a fallback for a candidate that brings no
        // ranges. Where the group already has some, they are left as they are.
        if (candidate.node_requirements.empty() && found != o.vscode->installed.end() && found->node_engine)
            candidate.node_requirements.push_back(*found->node_engine);
        out.push_back({ std::move(name), std::move(candidate.node_requirements) });
    }
    return out;
}

// Whether the groups above are all there is: the installed extensions have been read.
bool extension_groups_known(const Ostrel& o) { return o.vscode && o.vscode->scanned; }

using Run = std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)>;

// A bordered button whose label takes a keyboard mnemonic while the dialog shows.
gui::AnyElement button(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx, gui::ElementId id, std::string label,
                       bool accent, Run run)
{
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    // The click may come after the entity or the window has gone, so the closure keeps a weak
    // handle and a window id and looks both up again when it fires. If either is missing, nothing
    // happens.
    auto weak = cx.weak_entity();
    gui::WindowId window_id = window.id();
    auto fire = [weak, window_id, run](gui::App& app) {
        auto strong = weak.upgrade();
        gui::Window* w = app.window(window_id);
        if (!strong || !w)
            return;
        // The open check is repeated at the time of the click because the button could belong to a
        // frame drawn before the dialog closed. The notify after `run` redraws the dialog, so
        // handlers that only change state need not ask for it.
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            if (!node_runtimes_dialog_open(self))
                return;
            run(self, *w, c);
            c.notify();
        });
    };
    // Click and mnemonic share the same `fire`, which keeps the checks above in force for both
    // ways of pressing the button.
    gui::Div b = gui::div();
    b.id(std::move(id))
        .padding_x(px(10))
        .padding_y(px(4))
        .rounded(px(4))
        .border(px(1))
        .border_color(theme.color(ColorSlot::Border))
        .bg(theme.color(accent ? ColorSlot::PrimaryBackground : ColorSlot::SecondaryBackground))
        .text_color(theme.color(accent ? ColorSlot::PrimaryForeground : ColorSlot::Foreground))
        .cursor_pointer()
        .flex_shrink_0()
        .whitespace_nowrap()
        .child(ui_components::mnemonic_label(&o.commands.mnemonics, label,
                                             [fire](gui::Window&, gui::App& app) { fire(app); }));
    return gui::AnyElement(std::move(b).role(gui::AccessibleRole::Button).aria_label(label).on_click(
        [fire](const gui::MouseUpEvent&, gui::Window&, gui::App& app) { fire(app); }));
}

// Without a colour the element inherits the surrounding text colour.
gui::AnyElement text(std::string_view content, std::optional<gui::Hsla> color = {}, float size = 14,
                     bool semibold = false)
{
    gui::Div d = gui::div();
    d.text_size(px(size)).child(std::string(content));
    if (color)
        d.text_color(*color);
    if (semibold)
        d.font_weight(gui::FontWeight { 600 });
    return gui::AnyElement(std::move(d));
}

// Runs a job in the background; its outcome lands in the status line and, for a chosen
// executable, becomes the preferred one.
void start_job(Ostrel& o, std::string running_status, std::function<base::Result<fs::path>()> job, bool prefer_result,
               gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A second job is dropped, not queued, while one is running. `busy` is shared with
    // `load_compatible_node_versions`, so a version list and an install cannot overlap either.
    NodeRuntimesWindow& n = o.node_runtimes;
    if (n.busy)
        return;
    // Set before the task is spawned, so that another press handled in the meantime already finds
    // the dialog busy.
    n.busy = true;
    n.status = std::move(running_status);
    // The task takes the window's id and not the reference, since the window may close while the
    // job runs.
    cx.app()
        .spawn([weak = cx.weak_entity(), window_id = window.id(), job = std::move(job),
                prefer_result](gui::AsyncApp& async) -> gui::Task<void> {
            // Awaited as a named task: GCC destroys a temporary inside `co_await` twice.
            auto work = async.background_spawn([job] { return job(); });
            base::Result<fs::path> result = co_await work;
            back_in_window_object(async, weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    NodeRuntimesWindow& state = self.node_runtimes;
                    // Cleared ahead of the branches below, so that a failed job also brings the
                    // buttons back.
                    state.busy = false;
                    if (!result) {
                        state.status = error_text(result.error());
                        c.notify();
                        return;
                    }
                    // The window is needed only to apply a new preference. If it has closed, the
                    // preference is not written, but the runtime list and the status are still
                    // updated.
                    gui::Window* window = c.app().window(window_id);
                    if (prefer_result && window) {
                        // Happens when the user picked an executable; downloads and offline
                        // archives pass false for `prefer_result` and leave the preference alone.
                        // A failed save shows its error and skips the refresh and the success
                        // message.
                        auto saved = write_settings(self, *window, [&](settings::Settings& s) { s.vscode.node = *result; });
                        if (!saved) {
                            state.status = error_text(saved.error());
                            c.notify();
                            return;
                        }
                    }
                    // The discovery is started again because the runtime just added is not in the
                    // list yet. It leaves `status` untouched, so the message set next stays
                    // visible while the check runs.
                    refresh_node_runtimes(self, c);
                    state.status = fmt::format("Node.js is available at {}", result->string());
                    c.notify();
            });
        })
        .detach();
}

// Fetches the releases that fit the dialog's requirements from the URL in the field. The result
// goes into `releases`, and a non-empty `releases` is what makes the body draw the drop-down list.
void load_compatible_node_versions(Ostrel& o, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = o.node_runtimes;
    if (n.busy)
        return;
    // The untrimmed text is kept and trimmed only for the request. The later comparison with the
    // field is then between two raw values, so a stray space does not make the answer look
    // outdated.
    std::string url = o.modal.surface.input_text;
    std::vector<std::string> requirements = n.dialog_requirements;
    n.busy = true;
    n.status = "Loading compatible versions…";
    n.releases.clear();
    // The client, URL and requirements are copied so the background work does not read `Ostrel`,
    // which the user can go on changing meanwhile.
    runtimes::NodeDownloadClient client = n.client;
    cx.app()
        .spawn([weak = cx.weak_entity(), client, url, requirements](gui::AsyncApp& async) -> gui::Task<void> {
            auto work = async.background_spawn([client, url, requirements] {
                return runtimes::fetch_node_release_index(client, base::utf8::trim_ascii_space(url), requirements);
            });
            auto result = co_await work;
            back_in_window_object(async, weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    NodeRuntimesWindow& state = self.node_runtimes;
                    // Busy and status are reset even when the list turns out to be for an older
                    // URL, because the request itself has ended.
                    state.busy = false;
                    state.status.clear();
                    if (!result)
                        state.status = error_text(result.error());
                    // A list for another URL or another extension is not this dialog's any more.
                    else if (state.dialog_requirements == requirements && self.modal.surface.input_text == url)
                        state.releases = std::move(*result);
                    c.notify();
            });
        })
        .detach();
}

// An empty `path` removes the preference and returns to automatic selection. The path comes by
// value, so it does not depend on the runtime list while the settings are being applied.
void set_preferred(Ostrel& o, gui::Window& window, std::optional<fs::path> path)
{
    auto written = write_settings(o, window, [&](settings::Settings& s) { s.vscode.node = path; });
    o.node_runtimes.status = written ? "Updated runtime preference." : error_text(written.error());
}

// Second step of a removal, reached from the button labelled "Confirm removal". It checks the
// runtime against the present settings and extensions again, because the card may have been drawn
// before they changed.
void confirm_removal(Ostrel& o, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = o.node_runtimes;
    // Withdrawn before any check, so whatever the outcome, another attempt starts again with
    // "Remove".
    n.pending_removal.reset();
    if (index >= n.runtimes.size())
        return;
    // A copy of the entry, which remains valid if the list is replaced before the message below is
    // built.
    const runtimes::NodeExecutable runtime = n.runtimes[index];
    // The dialog's own check before anything goes: a preferred or assigned runtime stays,
    // and the user learns why.
    if (preferred_node(o) == runtime.path) {
        n.status = std::string(node_preferred_kept);
        return;
    }
    for (const auto& group : extension_groups(o)) {
        // The result has three forms: an error, success without a match, or an index into
        // `n.runtimes`. Only an index can tie a group to this runtime, hence the two tests before
        // the double dereference.
        auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, preferred_node(o), group.requirements);
        if (chosen && *chosen && n.runtimes[**chosen].path == runtime.path)
            return;
    }
    auto removed = runtimes::remove_node_runtime(runtimes_folder(o), runtime);
    if (!removed) {
        n.status = error_text(removed.error());
        return;
    }
    n.status = fmt::format("Removed Node.js {}", runtime.version.text());
    // The removed runtime stays in `n.runtimes` until the new discovery answers. Until then
    // `checking` hides the card buttons, so it cannot be chosen or removed a second time.
    o.apply_settings(window);
    refresh_node_runtimes(o, cx);
}

void start_file_job(Ostrel& o, bool archive, std::string chosen, gui::Window& window, gui::Context<Ostrel>& cx);

// Where the desktop has no file dialog (no portal, no chooser), the field asks for the path.
void ask_typed_path(Ostrel& o, bool archive, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The dialog has a single text field, shared by the URL and the typed path. The URL is set
    // aside before the field is emptied, and `end_choosing` puts it back. `choosing_archive` holds
    // three states: unset for normal use, true for an archive, false for an executable.
    NodeRuntimesWindow& n = o.node_runtimes;
    n.choosing_archive = archive;
    n.url_while_choosing = o.modal.surface.input_text;
    set_modal_input(o, window, cx, {});
    // Moves the keyboard to the field so the path can be typed at once.
    if (o.modal.input)
        window.focus(o.modal.input->read(cx.app()).focus_handle());
}

// "Offline archive…" and "Select executable…": the desktop's open-file dialog asks for the file;
// a cancelled dialog does nothing.
void choose_file(Ostrel&, bool archive, gui::Window& window, gui::Context<Ostrel>& cx)
{
    gui::PathPromptRequest prompt;
    prompt.kind = gui::PathPromptRequest::Kind::OpenFiles;
    prompt.title = archive ? "Select official Node archive" : "Select Node executable";
    using Answer = base::Result<std::optional<std::vector<fs::path>>>;
    // The platform delivers its answer through a callback. The channel turns that into something
    // the coroutine can await, so the rest runs with fresh access to the entity and the window.
    auto [tx, rx] = base::channel<Answer>();
    window.platform_window().prompt_for_paths(prompt, [tx](Answer answer) { tx.send(std::move(answer)); });
    cx.spawn([rx = std::move(rx), archive, window_id = window.id()](gui::WeakEntity<Ostrel> weak,
                                                                      gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto answer = co_await gui::recv(rx);
          back_in_window(async, weak, window_id, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              // The file dialog can stay open for any length of time, and an answer that arrives
              // after this dialog has closed is ignored.
              if (!node_runtimes_dialog_open(self))
                  return;
              // The layers mean different things: no answer or an error leads to the typed path,
              // while a successful answer holding no paths is a cancel and falls through both
              // branches. Of several paths, the first is used.
              if (!answer || !*answer)
                  ask_typed_path(self, archive, w, c);
              else if (**answer && !(**answer)->empty())
                  start_file_job(self, archive, (**answer)->front().string(), w, c);
              c.notify();
          });
      }).detach();
}

// Leaves typed-path mode both for a cancel and for a taken path. The exchange also empties the
// saved URL, so it is not left behind for a later use.
void end_choosing(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = o.node_runtimes;
    n.choosing_archive.reset();
    set_modal_input(o, window, cx, std::exchange(n.url_while_choosing, {}));
}

// Call this only in typed-path mode: `choosing_archive` is dereferenced without a test. The Enter
// key checks it first, and the Select button is drawn only in that mode.
void take_chosen_file(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = o.node_runtimes;
    const bool archive = *n.choosing_archive;
    // The path must be read before `end_choosing`, which overwrites the field with the saved URL.
    std::string chosen(base::utf8::trim_ascii_space(o.modal.surface.input_text));
    end_choosing(o, window, cx);
    if (chosen.empty())
        return; // like a cancelled file dialog
    start_file_job(o, archive, std::move(chosen), window, cx);
}

// Both kinds of file go through the same import, told apart by `archive`. The flag also decides
// the preference: `!archive` makes a selected executable the preferred one, while an imported
// archive is merely installed.
void start_file_job(Ostrel& o, bool archive, std::string chosen, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = o.node_runtimes;
    auto context = install_context(o);
    auto requirements = n.dialog_requirements;
    start_job(o, "Checking Node.js…",
              [context, chosen, requirements, archive]() -> base::Result<fs::path> {
                  auto local = TRY(runtimes::import_node_archive(context, fs::path(chosen), requirements, archive));
                  return local.path;
              },
              !archive, window, cx);
}

std::string requirement_heading(const NodeRuntimesWindow& n)
{
    // The application's own minimum comes first and the extension's ranges are joined to it. For a
    // dialog name of "Demo" with the ranges "^22" and "<24", the heading reads "Demo requires
    // Node.js >=22.15 and ^22 and <24".
    std::string text = ">=22.15";
    for (const auto& requirement : n.dialog_requirements)
        text += " and " + requirement;
    return fmt::format("{} requires Node.js {}", n.dialog_name, text);
}

} // namespace

// Guards the entry points and the callbacks: true only while a modal is showing and that modal is
// this one.
bool node_runtimes_dialog_open(const Ostrel& ostrel)
{
    return ostrel.modal.surface.state && std::holds_alternative<dialogs::NodeRuntimesModal>(*ostrel.modal.surface.state);
}

// Reopens the extension view from which the dialog was reached, once the dialog has closed. It
// returns true only when it has opened something, and does nothing while the dialog is still
// showing.
bool return_from_node_runtimes(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = ostrel.node_runtimes;
    if (!n.return_modal || node_runtimes_dialog_open(ostrel))
        return false;
    // The record is used up before the next check. If another modal has taken the place meanwhile,
    // the return is given up for good and will not surprise the user later.
    NodeReturnModal back = *std::exchange(n.return_modal, std::nullopt);
    if (ostrel.modal.surface.state)
        return false;
    if (!back.page) {
        open_extensions_overview(ostrel, window, cx);
        return true;
    }
    open_extensions_page(ostrel, window, cx);
    // The page opens with its own text in the field, so the earlier search is put back only where
    // it differs.
    if (ostrel.modal.surface.input_text != back.query)
        set_modal_input(ostrel, window, cx, std::move(back.query));
    return true;
}

void refresh_node_runtimes(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = ostrel.node_runtimes;
    // Each call takes a new number, and only the answer bearing the latest one is accepted. With
    // checks 4 and 5 under way, the answer to 4 is dropped even if it arrives last, and `checking`
    // stays true until 5 answers.
    const std::uint64_t generation = ++n.check_generation;
    n.checking = true;
    // Everything the discovery needs is gathered here and captured by value, because the search
    // runs in the background, apart from the live settings and extension list.
    std::optional<fs::path> preferred = preferred_node(ostrel);
    runtimes::DiscoveryPlaces places = runtimes::DiscoveryPlaces::from_process(config_folder(ostrel));
    fs::path folder = runtimes_folder(ostrel);
    std::vector<runtimes::ExtensionGroupRequirements> groups = extension_groups(ostrel);
    const bool groups_known = extension_groups_known(ostrel);
    cx.app()
        .spawn([weak = cx.weak_entity(), generation, preferred, places, folder, groups, groups_known](gui::AsyncApp& async)
                   -> gui::Task<void> {
            auto work = async.background_spawn([places, preferred, folder, groups, groups_known] {
                // Only once every extension group is known may a download count as unneeded.
                return runtimes::assign_node_runtimes(folder, runtimes::discover_node_executables(places, preferred),
                                                      preferred, groups, groups_known);
            });
            auto found = co_await work;
            back_in_window_object(async, weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    NodeRuntimesWindow& state = self.node_runtimes;
                    if (state.check_generation != generation)
                        return; // a newer discovery answers
                    state.checking = false;
                    state.discovered = true;
                    state.runtimes = std::move(found);
                    c.notify();
            });
        })
        .detach();
}

bool node_runtimes_folder_exists(const Ostrel& ostrel)
{
    std::error_code error;
    // Passing an error code picks the overload that does not throw, so a missing or unreadable
    // folder gives false.
    return fs::is_directory(runtimes_folder(ostrel), error);
}

bool refresh_node_runtimes_if_due(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    // Reading the flag also clears it, so one request leads to one discovery however often this is
    // called.
    if (!std::exchange(ostrel.node_runtimes.refresh_due, false))
        return false;
    refresh_node_runtimes(ostrel, cx);
    return true;
}

void open_node_runtimes_dialog(Ostrel& ostrel, std::string name, std::vector<std::string> requirements,
                               gui::Window& window, gui::Context<Ostrel>& cx)
{
    NodeRuntimesWindow& n = ostrel.node_runtimes;
    // The origin has to be recorded before the surface opens the new modal, which replaces the
    // state read here. From the marketplace page with "git" in the search field, it becomes `{
    // true, "git" }`. Opening the dialog again from within itself keeps the earlier origin, and
    // any other starting point clears it.
    const auto& state = ostrel.modal.surface.state;
    if (state && std::holds_alternative<dialogs::MarketplacePageModal>(*state))
        n.return_modal = NodeReturnModal { true, ostrel.modal.surface.input_text };
    else if (state && std::holds_alternative<dialogs::ExtensionsModal>(*state))
        n.return_modal = NodeReturnModal { false, {} };
    else if (!node_runtimes_dialog_open(ostrel))
        n.return_modal.reset();
    // The organisation's policy is read afresh before, during and after every transfer.
    if (!n.client.downloads_allowed)
        n.client.downloads_allowed = [] { return settings::check_node_downloads_allowed().has_value(); };
    refresh_node_runtimes(ostrel, cx);
    // What was chosen for the previous extension is dropped, since releases and versions were
    // filtered by its requirements.
    n.releases.clear();
    n.selected_version.reset();
    n.pending_removal.reset();
    n.choosing_archive.reset();
    n.dialog_name = std::move(name);
    n.dialog_requirements = std::move(requirements);
    // A job may still be running from an earlier opening. Its status line is kept, because it
    // explains why the buttons are missing.
    if (!n.busy)
        n.status.clear();
    ostrel.modal.surface.open(dialogs::NodeRuntimesModal {});
    // The field starts with the saved mirror, or with the official source when none is set.
    const auto& mirror = ostrel.settings.settings.vscode.node_mirror;
    open_modal_input(ostrel, window, cx, mirror ? *mirror : std::string(settings::official_node_distribution));
    cx.notify();
}

std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> node_runtimes_body(Ostrel& ostrel, gui::Window& window,
                                                                                      gui::Context<Ostrel>& cx)
{
    // Gives an empty function when the dialog is not showing, so the caller must test the result
    // before calling it.
    if (!node_runtimes_dialog_open(ostrel))
        return {};
    // The closure holds references to its three arguments and must be called while they are still
    // alive; it is not meant to be stored.
    return [&ostrel, &window, &cx](gui::AnyElement field) {
        Ostrel& o = ostrel;
        const NodeRuntimesWindow& n = o.node_runtimes;
        const auto& theme = ui_components::theme::Theme::global(cx.app());
        const gui::Hsla muted = theme.color(ColorSlot::MutedForeground);
        const std::optional<fs::path>& preferred = preferred_node(o);
        std::vector<gui::AnyElement> out;
        // Typed-path mode replaces the whole body. The field is moved into the output here or
        // further down, never both, as this branch returns.
        if (n.choosing_archive) {
            out.push_back(text(*n.choosing_archive ? "Select official Node archive" : "Select Node executable", {}, 14, true));
            out.push_back(text("Enter the file's path, then press Enter. Escape goes back.", muted, 12));
            out.push_back(std::move(field));
            return out;
        }
        // 1. Heading.
        if (n.dialog_name.empty() || n.checking) {
            out.push_back(text(general_heading));
        } else {
            out.push_back(text(requirement_heading(n)));
            // An error, an index and an empty success each get their own text. An index of 1, for
            // instance, shows the version of `n.runtimes[1]`.
            auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, preferred, n.dialog_requirements);
            if (!chosen)
                out.push_back(text(error_text(chosen.error()), theme.color(ColorSlot::DangerBackground)));
            else if (*chosen)
                out.push_back(text(fmt::format("Selected Node.js {}", n.runtimes[**chosen].version.text())));
            else
                out.push_back(text("No compatible runtime is installed. You can skip setup and keep the extension installed."));
        }
        // 2. Discovery state.
        if (n.checking)
            out.push_back(text("Checking installed versions…"));
        else if (n.runtimes.empty())
            out.push_back(text("No Node.js executables found."));
        // 3. One card per runtime.
        const bool buttons = !n.busy && !n.checking;
        // Cards are still drawn during a check or a job, but without buttons, so nothing can act
        // on a list that is about to be replaced.
        gui::Div cards = gui::div();
        cards.flex_col().gap(px(4));
        for (std::size_t i = 0; i < n.runtimes.size(); ++i) {
            const runtimes::NodeExecutable& runtime = n.runtimes[i];
            const bool is_preferred = preferred && *preferred == runtime.path;
            const bool fits = compatible(runtime, n.dialog_requirements);
            // Being preferred outranks being incompatible, so a card carries at most one mark. An
            // incompatible preferred runtime still gets its button, as that is the way to give the
            // preference up.
            std::string mark = is_preferred ? "   ·   Preferred" : !fits ? "   ·   Incompatible" : "";
            gui::Div line = gui::div();
            line.flex_row().items_center().gap(px(8)).child(text(fmt::format(
                "{}   ·   {}{}", runtime.version.text(), runtime.managed ? "Ostrel" : "System", mark)));
            if (buttons && (fits || is_preferred))
                line.child(button(o, window, cx, gui::ElementId("node-prefer", static_cast<std::int64_t>(i)),
                                  is_preferred ? "Use automatic selection" : "Prefer", false,
                                  [i, is_preferred](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                                      // The handler keeps the position, and the list may have
                                      // become shorter since the card was drawn.
                                      if (i >= self.node_runtimes.runtimes.size())
                                          return;
                                      set_preferred(self, w, is_preferred ? std::nullopt
                                                                          : std::optional(self.node_runtimes.runtimes[i].path));
                                  }));
            // Each group is put through the same choice as in `confirm_removal`, and the groups
            // that land on this runtime are collected. Two groups named A and B give "2 assigned
            // ·  A, B" and no Remove button.
            std::vector<std::string> assigned;
            for (const auto& group : extension_groups(o)) {
                auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, preferred, group.requirements);
                if (chosen && *chosen && n.runtimes[**chosen].path == runtime.path)
                    assigned.push_back(group.id);
            }
            if (buttons && runtime.managed && assigned.empty()) {
                // The pending removal is remembered by path and not by position, so the label
                // stays with the same runtime if a new discovery changes the order.
                const bool confirming = n.pending_removal == runtime.path;
                line.child(button(o, window, cx, gui::ElementId("node-remove", static_cast<std::int64_t>(i)),
                                  confirming ? "Confirm removal" : "Remove", false,
                                  [i, confirming](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                      if (confirming)
                                          confirm_removal(self, i, w, c);
                                      else if (i < self.node_runtimes.runtimes.size())
                                          self.node_runtimes.pending_removal = self.node_runtimes.runtimes[i].path;
                                  }));
            }
            gui::Div card = gui::div();
            card.id(gui::ElementId("node-runtime", static_cast<std::int64_t>(i)))
                .flex_col()
                .gap(px(4))
                .padding(px(10))
                .rounded(px(5))
                .border(px(1))
                .border_color(theme.color(ColorSlot::Border))
                .child(std::move(line))
                .child(text(runtime.path.string(), {}, 12))
                .child(text(assigned.empty() ? std::string("No assigned extensions")
                                             : fmt::format("{} assigned  ·  {}", assigned.size(), fmt::join(assigned, ", ")),
                            muted, 12));
            cards.child(std::move(card));
        }
        out.push_back(gui::AnyElement(std::move(cards)));
        // 4. A preferred executable that is not there any more.
        if (preferred) {
            // "Use automatic selection" exists only on a runtime's card. A preferred path without
            // a card would have no way to be cleared, so it gets this separate button.
            bool listed = false;
            for (const auto& runtime : n.runtimes)
                listed |= runtime.path == *preferred;
            if (!listed)
                out.push_back(button(o, window, cx, "node-clear", "Clear unavailable preferred executable", false,
                                     [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) { set_preferred(self, w, std::nullopt); }));
        }
        // 5.–7. The distribution source.
        out.push_back(text("Install into Ostrel", {}, 14, true));
        out.push_back(text("Distribution URL (official source or HTTPS mirror)"));
        out.push_back(std::move(field));
        gui::Div sources = gui::div();
        sources.flex_row().gap(px(8))
            .child(button(o, window, cx, "node-official", "Use official source", false,
                          [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                              // A version or release list obtained from the previous URL does not
                              // have to exist at the official source, so both are dropped along
                              // with the text.
                              set_modal_input(self, w, c, std::string(settings::official_node_distribution));
                              self.node_runtimes.releases.clear();
                              self.node_runtimes.selected_version.reset();
                          }))
            .child(button(o, window, cx, "node-save", "Save as default", false,
                          [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                              // A URL that is refused ends here with a fixed message, and the
                              // stored settings are not touched.
                              auto mirror = runtimes::node_mirror_setting(self.modal.surface.input_text);
                              if (!mirror) {
                                  self.node_runtimes.status = std::string(runtimes::node_mirror_refusal);
                                  return;
                              }
                              auto written = write_settings(self, w, [&](settings::Settings& s) { s.vscode.node_mirror = *mirror; });
                              self.node_runtimes.status
                                  = written ? "Saved the default distribution source." : error_text(written.error());
                          }));
        out.push_back(gui::AnyElement(std::move(sources)));
        // 8. The version choice.
        if (!n.busy) {
            std::string choice = n.selected_version ? n.selected_version->text()
                                                    : std::string("Automatic (latest compatible LTS preferred)");
            out.push_back(button(o, window, cx, "node-version", fmt::format("Version   {}   ▾", choice), false,
                                 [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                                     // The button works as a toggle: an empty list is fetched, a
                                     // shown one is closed by clearing it. Opening it again
                                     // therefore fetches anew.
                                     if (self.node_runtimes.releases.empty())
                                         load_compatible_node_versions(self, c);
                                     else
                                         self.node_runtimes.releases.clear();
                                 }));
            if (!n.releases.empty()) {
                gui::Div list = gui::div();
                list.id("node-releases").flex_col().gap(px(2)).max_h(px(180)).overflow_y_scroll();
                list.child(button(o, window, cx, "node-auto", "Automatic", false,
                                  [](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                                      self.node_runtimes.selected_version.reset();
                                      self.node_runtimes.releases.clear();
                                  }));
                for (std::size_t i = 0; i < n.releases.size(); ++i) {
                    const auto& release = n.releases[i];
                    list.child(button(o, window, cx, gui::ElementId("node-version-option", static_cast<std::int64_t>(i)),
                                      release.version.text() + (release.lts ? "   LTS" : ""), false,
                                      [version = release.version](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                                          self.node_runtimes.selected_version = version;
                                          self.node_runtimes.releases.clear();
                                      }));
                }
                out.push_back(gui::AnyElement(std::move(list)));
            }
        }
        // 9.–10. The offline hint and the status.
        out.push_back(text(offline_hint, muted, 12));
        if (!n.status.empty())
            out.push_back(gui::AnyElement(gui::div().id("node-status").child(n.status)));
        return out;
    };
}

std::function<std::vector<gui::AnyElement>()> node_runtimes_footer(Ostrel& ostrel, gui::Window& window,
                                                                   gui::Context<Ostrel>& cx)
{
    // As with the body, the result is empty when the dialog is closed, and the closure must not
    // outlive the references it holds.
    if (!node_runtimes_dialog_open(ostrel))
        return {};
    return [&ostrel, &window, &cx] {
        Ostrel& o = ostrel;
        const NodeRuntimesWindow& n = o.node_runtimes;
        std::vector<gui::AnyElement> out;
        if (n.choosing_archive) {
            out.push_back(button(o, window, cx, "node-choose-cancel", "Cancel", false,
                                 [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { end_choosing(self, w, c); }));
            out.push_back(button(o, window, cx, "node-choose", "Select", true,
                                 [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { take_chosen_file(self, w, c); }));
            return out;
        }
        // The buttons that start work vanish while a job runs, but Close below remains, and
        // closing does not stop the job.
        if (!n.busy) {
            out.push_back(button(o, window, cx, "node-download", "Download", true,
                                 [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                     NodeRuntimesWindow& state = self.node_runtimes;
                                     if (state.busy)
                                         return;
                                     // The inputs are copied at the moment of the click, so later
                                     // edits to the URL or version do not affect a download
                                     // already started.
                                     auto client = state.client;
                                     auto context = install_context(self);
                                     std::string url = self.modal.surface.input_text;
                                     auto requirements = state.dialog_requirements;
                                     // An empty version leaves the choice among the compatible
                                     // releases to the installer.
                                     auto version = state.selected_version;
                                     start_job(self, "Checking Node.js…",
                                               [client, context, url, requirements, version] {
                                                   return runtimes::install_latest_node_release(
                                                       client, context, base::utf8::trim_ascii_space(url), requirements, version);
                                               },
                                               false, w, c);
                                     // Must follow `start_job`, which sets its own status on the
                                     // way and would overwrite this text.
                                     state.status = "Downloading Node.js and verifying the release signature…";
                                 }));
            out.push_back(button(o, window, cx, "node-archive", "Offline archive…", false,
                                 [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { choose_file(self, true, w, c); }));
            out.push_back(button(o, window, cx, "node-local", "Select executable…", false,
                                 [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { choose_file(self, false, w, c); }));
        }
        bool skip = false;
        if (!n.dialog_name.empty()) {
            auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, preferred_node(o), n.dialog_requirements);
            // "Skip" appears when the check succeeded but found no match for a named extension. If
            // the requirements could not be evaluated, the button stays "Close".
            skip = chosen && !*chosen;
        }
        out.push_back(button(o, window, cx, "node-close", skip ? "Skip" : "Close", false,
                             [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                                 // `return_modal` is left in place on purpose of the flow:
                                 // `return_from_node_runtimes` reads it after the dialog has gone.
                                 // Until then the focus goes to the active pane.
                                 self.modal.surface.close();
                                 focus_active_pane(self, w);
                             }));
        return out;
    };
}

// Returns true when the key has been dealt with here, and false to let it go on to other handlers.
bool node_runtimes_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                            gui::Context<Ostrel>& cx)
{
    if (!node_runtimes_dialog_open(ostrel))
        return false;
    const gui::Modifiers& m = keystroke.modifiers;
    // Combinations with a modifier are left to others, so Ctrl+Enter, for example, neither submits
    // a path nor is swallowed.
    if (m.control || m.alt || m.shift || m.platform)
        return false;
    NodeRuntimesWindow& n = ostrel.node_runtimes;
    if (keystroke.key == "enter" || keystroke.key == "return") {
        // Enter in the URL field does nothing of itself: the buttons say what to do with it.
        if (n.choosing_archive)
            take_chosen_file(ostrel, window, cx);
        // Enter counts as handled in URL mode too, so it does not travel on and trigger something
        // elsewhere.
        cx.notify();
        return true;
    }
    // Escape is taken only to leave typed-path mode and get the URL back. Otherwise it passes
    // through as unhandled.
    if (keystroke.key == "escape" && n.choosing_archive) {
        end_choosing(ostrel, window, cx);
        cx.notify();
        return true;
    }
    return false;
}

void fill_node_runtime_entry_points(commands::EntryPoints& entries)
{
    // Opened from the command, the dialog has no extension name and no requirements, so it shows
    // the general heading and its close button never reads "Skip".
    entries.set("manage-node-runtimes", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_node_runtimes_dialog(host.ostrel, {}, {}, host.window, host.cx);
    });
}

} // namespace app::window
