/*
 * Connects the package layer's extension updater to a window: it supplies settings, folders and
 * callbacks, polls for progress, and draws the prompt for an update that needs a decision about
 * Node.js. run_extension_updates does the polling; commands, page buttons and prompt answers
 * change the same process-wide state, reached through extension_update_state. Polling, checking
 * and updating from the page first apply the configured registry origins. Changes to the profile
 * go through write_settings, which saves them before the window takes them over.
 */
#include "app/window/extensions/extension_updates.hpp"

#include <ctime>
#include <thread>

#include "app/chrome/bottom_bar.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/settings_json.hpp"
#include "app/state/update_records.hpp"
#include "app/themes/icon_theme.hpp"
#include "app/themes/vscode_theme.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

namespace fs = std::filesystem;
using gui::px;
using ui_components::theme::ColorSlot;

namespace {

fs::path extensions_folder(const Ostrel& o) { return o.workspace.borrow()->settings_path().parent_path() / "extensions"; }

// Compares whole path components, so /e/ab is not inside /e/a although the text begins the same.
// The folder itself counts as inside. A folder written with a trailing slash ends in an empty
// component, which the second condition allows to stay unmatched.
bool inside(const fs::path& path, const fs::path& folder)
{
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end() || (std::next(end) == f.end() && end->empty());
}

base::Result<void> write_settings(Ostrel& o, gui::Window& window, const std::function<void(settings::Settings&)>& change)
{
    {
        // The block ends the mutable borrow before apply_settings runs, which could otherwise meet
        // a workspace that is still borrowed. If saving fails, TRY returns first and the window
        // keeps its settings.
        auto ws = o.workspace.borrow_mut();
        TRY(settings::mutate_profile_settings(ws->settings(), settings::unix_now(), change));
    }
    o.apply_settings(window);
    return {};
}

// The themes the user picked from the updated extension, loaded from the new release, and the
// settings that follow (automatic updates off after installing an older release).
base::Result<void> finish_install(Ostrel& o, gui::Window& window, const std::string& id, const fs::path& installed_folder,
                                  const fs::path& new_folder, bool downgrade)
{
    const settings::Settings& current = o.settings.settings;
    std::optional<themes::FileIconTheme> icon;
    // Only a theme that lives in the folder being replaced has to follow the update. An icon theme
    // that does not load leaves `icon` empty and its settings as they are, while a colour theme
    // that is missing or does not convert fails the whole call.
    if (current.icon_theme && inside(*current.icon_theme, installed_folder)) {
        auto loaded = themes::load_file_icon_theme(new_folder, current.icon_theme_id);
        if (loaded)
            icon = std::move(*loaded);
    }
    std::optional<settings::vscode_theme::ThemeSource> colour;
    if (current.color_theme && inside(current.color_theme->path, installed_folder)) {
        auto offered = TRY(themes::read_theme_contributions(new_folder, current.vscode.locale));
        // The label is what ties the saved choice to the new release, as the path changes with the
        // folder. Labels are read for the user's locale and compared as text.
        for (auto& source : offered)
            if (source.label == current.color_theme->label) {
                colour = std::move(source);
                break;
            }
        if (!colour)
            return base::fail("Selected color theme is missing from the update");
        // The converted theme is not kept: this is a trial, so that a theme that cannot be
        // converted stops the call before any setting is written.
        TRY(themes::convert_vscode_theme(*colour));
    }
    // Nothing follows from this install, so the profile is not written and the window does not
    // apply its settings again.
    if (!icon && !colour && !downgrade)
        return {};
    // One write for all the changes, so the themes and the update policy are saved together or not
    // at all.
    return write_settings(o, window, [&](settings::Settings& s) {
        if (downgrade)
            settings::extension_update_policy(s, id).automatic = false;
        if (icon) {
            s.icon_theme = icon->root;
            s.icon_theme_id = icon->id;
        }
        if (colour)
            s.color_theme = *colour;
    });
}

// Gathers what the updater needs from this window. The callbacks hold references to the window and
// its context, so a driver context is good for one call only; each caller builds a new one and
// does not store it.
packages::UpdateDriverContext driver_context(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx)
{
    packages::UpdateDriverContext c;
    c.extensions_folder = extensions_folder(o);
    c.settings = o.settings.settings.vscode;
    c.now = window.app().now();
    c.unix_now = std::uint64_t(std::time(nullptr));
    // The update state is shared by the process, but this counter belongs to the one Ostrel, so
    // each can tell for itself whether it has shown the latest revision.
    c.shown_revision = &o.extension_updates.shown_revision;
    c.extensions_busy = [&o] { return o.vscode && o.vscode->registry && o.vscode->registry->running_command(); };
    c.language_documents_open = [&o] { return !o.language.documents.empty(); };
    // Borrows the workspace mutably when called, so no other borrow of it may be held while the
    // updater runs.
    c.save_cache = [&o](const state::Cache& cache) {
        return state::save_extension_update_cache(o.workspace.borrow_mut()->state_db().db(), cache);
    };
    c.log = [&o](const std::string& line) { o.notices.log_line(line); };
    // The work runs on a detached thread that nobody joins, so it must own everything it uses.
    c.spawn = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    c.finish_install = [&o, &window](const fs::path& installed, const fs::path& fresh, bool downgrade) {
        auto identity = packages::package_identity_of_folder(fresh);
        std::string id = identity ? packages::extension_qualified_id(identity->entry.namespace_, identity->entry.name) : "";
        return finish_install(o, window, id, installed, fresh, downgrade);
    };
    c.installed = [&o, &window, &cx] {
        // run_extension_updates compares this number before and after its poll; raising it is what
        // makes the window redraw with the new extensions.
        o.workspace.borrow_mut()->extensions_revision += 1;
        reload_installed_extensions(o);
        scan_vscode_extensions(o, cx.app());
        (void)window;
    };
    return c;
}

} // namespace

// The registry endpoints are settings of the download layer: the user configuration may name
// other HTTPS origins (a mirror, or a registry on the user's own network); anything that is not
// an HTTPS origin keeps the build's value.
void follow_registry_settings(const settings::Settings& s)
{
    // Read once, on the first call and so before the set call below can replace the origins. It
    // keeps the build's values at hand for when a setting is removed again.
    static const packages::RegistryOrigins built = packages::builtin_registry_origins();
    static std::optional<packages::RegistryOrigins> applied;
    // Each key is judged by itself: one that is absent, not a string or not accepted as an origin
    // falls back to the build's value, and the other key still counts.
    auto origin = [&](const char* key, const std::string& fallback) {
        const auto& configuration = s.vscode.configuration;
        if (configuration.is_object())
            if (auto found = configuration.find(key); found != configuration.end() && found->is_string())
                if (auto normalized = packages::normalize_marketplace_origin(found->get<std::string>()))
                    return *normalized;
        return fallback;
    };
    packages::RegistryOrigins wanted { origin(public_registry_key, built.public_registry), origin(maker_marketplace_key, built.maker) };
    // Each poll comes through here, so the download layer is touched only when an origin has
    // changed since the last call.
    if (applied && applied->public_registry == wanted.public_registry && applied->maker == wanted.maker)
        return;
    packages::set_builtin_registry_origins(wanted);
    applied = std::move(wanted);
}

namespace {

std::unique_ptr<packages::ExtensionUpdateState>& state_slot()
{
    static std::unique_ptr<packages::ExtensionUpdateState> state;
    return state;
}

} // namespace

packages::ExtensionUpdateState& extension_update_state(Ostrel& ostrel)
{
    // The first caller creates the state and every later one gets the same object, whichever
    // window it comes from. The stored cache is therefore read once, and a marketplace policy that
    // is set afterwards does not empty it.
    auto& slot = state_slot();
    if (!slot) {
        // An organisation's own marketplace starts from nothing: the stored result came from
        // registries it may not allow.
        const auto& d = settings::current_extension_policy()->distribution;
        state::Cache cache;
        if (!d.marketplace && !d.allowed_marketplaces)
            cache = *ostrel.workspace.borrow()->update_state();
        slot = packages::new_extension_update_state(std::move(cache), base::Instant {});
    }
    return *slot;
}

bool run_extension_updates(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    follow_registry_settings(ostrel.settings.settings);
    auto& state = extension_update_state(ostrel);
    // Whichever window polls last is woken by the workers' messages.
    state.receiver.set_wake(frame_waker(window, ostrel.wake_queued));
    // Copies the id and version, because the poll may change or drop the staged update that the
    // pointer refers to. Comparing the copies before and after shows whether the prompt has
    // appeared, gone or moved on to another update.
    auto subject = [&]() -> std::optional<std::pair<std::string, std::string>> {
        if (const auto* s = packages::node_prompt_subject(state))
            return std::make_pair(s->id(), s->job.candidate.version);
        return std::nullopt;
    };
    auto shown = subject();
    // Read before the poll, which may finish an install and raise it; read afterwards, the
    // comparison at the end would never differ. The function returns true when the window has to
    // draw again.
    const std::uint64_t installed_before = ostrel.workspace.borrow()->extensions_revision;
    auto context = driver_context(ostrel, window, cx);
    const auto polled = packages::run_extension_updates(state, context);
    // The page lists what the record holds now (an update found selects its extension).
    if (polled == packages::PollResult::Publish)
        refresh_extensions_page(ostrel, cx);
    // The window shows the Node.js prompt and the extensions; the status line is the
    // Extensions page's.
    return (polled != packages::PollResult::Nothing && marketplace_page_open(ostrel)) || subject() != shown
        || ostrel.workspace.borrow()->extensions_revision != installed_before;
}

void check_extension_updates(Ostrel& ostrel, bool update_all, gui::Window& window, gui::Context<Ostrel>& cx)
{
    follow_registry_settings(ostrel.settings.settings);
    auto& state = extension_update_state(ostrel);
    auto context = driver_context(ostrel, window, cx);
    // The result is the reason for a refusal and is empty when the check was accepted, so only a
    // refusal opens an error.
    if (auto refused = packages::check_extension_updates(state, context, update_all)) {
        ostrel.show_error("Extension Updates", base::Error(*refused));
        cx.notify();
        return;
    }
    cx.notify();
}

void apply_extension_updates_now(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto& state = extension_update_state(ostrel);
    // Installs nothing itself: it leaves the wish in the shared state and raises the revision so
    // that the change is noticed.
    state.apply_now = true;
    state.revision += 1;
    cx.notify();
}

void update_extension_from_page(Ostrel& ostrel, const state::Entry& entry, gui::Context<Ostrel>& cx)
{
    // Comes before the update call so that its download uses the origins now in the settings.
    follow_registry_settings(ostrel.settings.settings);
    auto& state = extension_update_state(ostrel);
    if (auto refused = packages::update_extension(state, entry)) {
        ostrel.show_error("Extension Updates", base::Error(*refused));
        cx.notify();
        return;
    }
    // The update record dropped the versions listing: its choice is made.
    cx.notify();
}

void forget_uninstalled_extension(Ostrel& ostrel, const std::string& id)
{
    auto& state = extension_update_state(ostrel);
    packages::forget_extension(state, id);
    // Saved at once, or the stored cache would bring the forgotten extension back at the next
    // start. If saving fails the error is logged and the entry stays forgotten for this run.
    if (auto saved = state::save_extension_update_cache(ostrel.workspace.borrow_mut()->state_db().db(), state.cache); !saved)
        ostrel.notices.log_line(saved.error().chain());
}

// Carries out one press on the Node.js prompt: the updater takes the decision and returns effects,
// which are then written to the settings. The update may have gone between drawing and pressing,
// in which case nothing happens.
void answer_node_update_prompt(Ostrel& ostrel, packages::NodeDecision decision, bool disable, gui::Window& window,
                               gui::Context<Ostrel>& cx)
{
    auto& state = extension_update_state(ostrel);
    const packages::StagedUpdate* subject = packages::node_prompt_subject(state);
    if (!subject)
        return;
    // Copies the id and version, since answer_node_prompt may change the state that `subject`
    // points into; the settings changes below still need the id.
    packages::NodePromptAnswer answer { subject->id(), subject->job.candidate.version, disable, decision };
    auto context = driver_context(ostrel, window, cx);
    auto effects = packages::answer_node_prompt(state, context, answer);
    // The remembered choice becomes the extension's runtime policy. Only when it is saved are the
    // waiting updates settled by the new preferences; after a failed write they would follow a
    // choice the profile does not hold.
    if (effects.remember) {
        auto written = write_settings(ostrel, window, [&](settings::Settings& s) {
            settings::extension_update_policy(s, answer.id).runtime = *effects.remember;
        });
        if (!written)
            ostrel.show_error("Could Not Save Settings", written.error());
        else
            packages::settle_after_remembered_choice(state, ostrel.settings.settings.vscode.updates);
    }
    // The enabled list holds patterns, so the id is matched against them instead of being looked
    // up. Inside the write each entry is tested alone, as a span of one, to find which ones cover
    // this extension.
    if (effects.disable && settings::any_pattern_matches(ostrel.settings.settings.vscode.enabled, answer.id)) {
        auto written = write_settings(ostrel, window, [&](settings::Settings& s) {
            std::erase_if(s.vscode.enabled, [&](const std::string& e) {
                return settings::any_pattern_matches(std::span(&e, 1), answer.id);
            });
        });
        if (!written)
            ostrel.show_error("Could Not Save Settings", written.error());
    }
    // Read last, because settling the remembered choice may have changed the status.
    ostrel.notices.set_status_text(state.status);
    cx.notify();
}

// `before` must be a copy made ahead of the settings change; a reference to the live settings
// would always compare equal and the staged updates would not follow.
void follow_update_preferences(Ostrel& ostrel, const settings::updates::Preferences& before)
{
    const settings::updates::Preferences& now = ostrel.settings.settings.vscode.updates;
    if (before != now)
        packages::settle_after_remembered_choice(extension_update_state(ostrel), now);
}

void fill_extension_update_entry_points(commands::EntryPoints& entries)
{
    // Registers two commands that differ only in the flag. It is captured by value because the
    // loop variable is gone by the time a command runs. The page opens before the check starts, so
    // the user sees the progress there.
    for (bool update_all : { false, true })
        entries.set(update_all ? "update-all-extensions" : "check-extension-updates", [update_all](commands::CommandHost& h) {
            HostWindow host = host_window(h);
            open_extensions_page(host.ostrel, host.window, host.cx);
            show_available_updates(host.ostrel, host.window, host.cx);
            check_extension_updates(host.ostrel, update_all, host.window, host.cx);
        });
}

bool node_update_prompt_showing(Ostrel& ostrel)
{
    if (!packages::node_prompt_subject(extension_update_state(ostrel)))
        return false;
    // The Extensions page leaves room for it; any other dialog hides it.
    auto overlay = window_overlay(ostrel);
    // The Extensions page counts as a dialog itself, so its flag is cleared, but only in this copy
    // of the overlay state. With the URL prompt open the flag stays, and the update prompt remains
    // hidden.
    if (marketplace_page_open(ostrel) && !ostrel.url_prompt_open)
        overlay.modal_open = false;
    return !overlay.has_overlay();
}

// Builds the prompt for the update that waits for a decision, or nothing while it is hidden. Each
// press runs later than the drawing, so the buttons keep a weak reference to the window's Ostrel
// and do nothing once it has gone.
std::optional<gui::AnyElement> render_node_update_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!node_update_prompt_showing(ostrel))
        return std::nullopt;
    auto& state = extension_update_state(ostrel);
    const packages::StagedUpdate* subject = packages::node_prompt_subject(state);
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto weak = cx.weak_entity();
    auto* mnemonics = &ostrel.commands.mnemonics;
    auto answer = [weak](packages::NodeDecision decision, bool disable) {
        return [weak, decision, disable](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    answer_node_update_prompt(self, decision, disable, w, c);
                });
        };
    };
    auto button = [&](std::string id, std::string label, bool primary, std::function<void(gui::Window&, gui::App&)> press) {
        chrome::ChromeButton b;
        b.id = std::move(id);
        b.label = std::move(label);
        b.primary = primary;
        b.on_click = std::move(press);
        return chrome::render_chrome_button(std::move(b), mnemonics, window, cx.app());
    };
    // Copied because the toggle below outlives this call, while `subject` points into state that
    // the next poll may change.
    const std::string id = subject->id();
    const std::string version = subject->job.candidate.version;

    auto header = gui::h_flex().items_center().justify_between();
    header.child(std::string(packages::node_prompt_title));
    // Closes the prompt with no decision, which differs from "Keep Current Version": None is sent
    // instead of Keep.
    header.child(button("later-update", "×", false, answer(packages::NodeDecision::None, false)));
    auto buttons = gui::h_flex().flex_wrap().gap(px(8));
    buttons.child(button("allow-update", "Download and Update", true, answer(packages::NodeDecision::Allow, false)));
    buttons.child(button("keep-update", "Keep Current Version", false, answer(packages::NodeDecision::Keep, false)));
    // Offered under the same test that answer_node_update_prompt applies, so the button does not
    // appear when there is no entry to remove. It sends Keep together with the disable flag.
    if (settings::any_pattern_matches(ostrel.settings.settings.vscode.enabled, id))
        buttons.child(button("disable-update", "Disable Extension", false, answer(packages::NodeDecision::Keep, true)));
    const bool checked = state.remember_choice;
    // Sets the opposite of the state that was drawn, so two presses on the same drawing do not
    // cancel each other. The id and version tell the updater which prompt was meant, and the
    // window redraws only if it accepts the change.
    auto toggle = [weak, id, version, checked](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                if (packages::set_remember_node_choice(extension_update_state(self), id, version, !checked))
                    c.notify();
            });
    };
    auto remember = button("remember-runtime", std::string(checked ? "☑ " : "☐ ") + std::string(packages::remember_choice_label),
                           false, toggle);

    auto panel = gui::div()
                     .id("node-update-prompt")
                     .absolute()
                     .bottom(px(60))
                     .right(px(16))
                     .w(px(420))
                     .padding(px(16))
                     .border()
                     .border_color(theme.color(ColorSlot::Border))
                     .bg(theme.color(ColorSlot::Background))
                     .text_color(theme.color(ColorSlot::Foreground))
                     .rounded(px(8))
                     .flex()
                     .flex_col()
                     .gap(px(8))
                     .occlude();
    panel.child(std::move(header));
    panel.child(packages::node_prompt_message(*subject));
    panel.child(std::move(buttons));
    panel.child(std::move(remember));
    return gui::AnyElement(std::move(panel));
}

} // namespace app::window
