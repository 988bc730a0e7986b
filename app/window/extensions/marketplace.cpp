/*
 * Draws the extensions page and carries out what its buttons and keys ask for. Its state lives in
 * `Ostrel::marketplace`; a handler typically builds a Context, lets a function of `dialogs` change
 * the page and fill in PageJobs, and has run_jobs start those on workers. A worker's result comes
 * back as an app event that handle_marketplace_result applies to the window, sometimes with
 * follow-up jobs. Installing, uninstalling and the TypeScript switch also raise the workspace's
 * `extensions_revision`. The modal must be open before show_view runs, and the installed map fresh
 * before a view of it is built.
 */
#include "app/window/extensions/extensions.hpp"
#include "app/window/extensions/marketplace.hpp"

#include <algorithm>
#include <atomic>
#include <set>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/commands/dispatcher.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/packages/localisation.hpp"
#include "app/packages/media_client.hpp"
#include "app/packages/readme.hpp"
#include "app/packages/registry_client.hpp"
#include "app/packages/registry_download.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/packages/typescript_package.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/back_in_window.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/core/dialog_controls.hpp"
#include "app/window/extensions/extension_updates.hpp"
#include "app/window/extensions/extensions_overview.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/extensions/readme_view.hpp"
#include "app/window/core/window_records.hpp"
#include "app/panels/display.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "remote/api/http.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/keystroke.hpp"
#include "gui/platform.hpp"
#include "app/dialogs/readme_media.hpp"
#include "app/window/extensions/node_requirement.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-base/text/text_view_state.hpp"
#include "ui-base/theme/theme.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

// Declared ahead because toggle_extension_enabled stands outside the unnamed namespace and before
// the definition. The unnamed blocks of one source file are the same namespace, so this is the
// function defined further down.
base::Result<void> write_settings(Ostrel& o, gui::Window& window, const std::function<void(settings::Settings&)>& change);

} // namespace

// Compares without regard to ASCII case, since the list in the settings may spell an id
// differently: "Foo.Bar" there enables "foo.bar".
bool enabled_in_profile(const Ostrel& o, std::string_view id)
{
    const auto& list = o.settings.settings.vscode.enabled;
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) {
        return base::utf8::to_ascii_lower(e) == base::utf8::to_ascii_lower(id);
    });
}

// Adds or removes `id` (ASCII case ignored) in the enabled list.
bool toggle_extension_enabled(Ostrel& o, const std::string& id, gui::Window& window)
{
    // Read once, before the write, so that the change and the check after it agree on the
    // direction. Switching off removes every spelling of the id, duplicates included.
    const bool present = enabled_in_profile(o, id);
    auto written = write_settings(o, window, [&](settings::Settings& s) {
        auto& list = s.vscode.enabled;
        if (present)
            std::erase_if(list, [&](const std::string& e) { return base::utf8::to_ascii_lower(e) == base::utf8::to_ascii_lower(id); });
        else
            list.push_back(id);
    });
    if (!written) {
        o.show_error("Could Not Update Extension Settings", written.error());
        return false;
    }
    // Only an extension that was just switched on needs a Node.js runtime; switching off asks
    // nothing.
    if (!present)
        ask_node_requirement_check(o, id);
    // True says that the settings were written, not that the extension is now on. start_uninstall
    // therefore looks at the list again.
    return true;
}

namespace {

// Writes settings.json and applies it in the window; the error when it could not be written.
base::Result<void> write_settings(Ostrel& o, gui::Window& window, const std::function<void(settings::Settings&)>& change)
{
    {
        // The inner block ends the mutable borrow before apply_settings runs, which gets the whole
        // window and must be free to borrow the workspace itself. When the write fails, TRY
        // returns and the window keeps the settings it has.
        auto ws = o.workspace.borrow_mut();
        TRY(settings::mutate_profile_settings(ws->settings(), settings::unix_now(), change));
    }
    o.apply_settings(window);
    return {};
}


namespace fs = std::filesystem;
using dialogs::MarketplacePage;
using dialogs::PageJobs;
using gui::AnyElement;
using gui::px;
using state::Entry;
using ui_components::theme::ColorSlot;

// The folder beside the settings file: /p/settings.json gives /p/extensions.
// reload_installed_extensions builds the same path on its own, so the two must stay alike, or
// packages would be installed where no scan looks.
fs::path extensions_folder(const Ostrel& o) { return o.workspace.borrow()->settings_path().parent_path() / "extensions"; }

// The page's view of the window: the installed map, the profile's update record, the field's text.
struct Context {
    // Points into the window's update record and is not owned. Callbacks that run later build a
    // new Context instead of capturing one.
    const packages::ExtensionUpdateState* updates;
    dialogs::PageContext page;
};
// Gathers the state as it is at this moment. Call it after whatever changes the field's text, the
// installed map or the open modal, since these are what the page's functions judge by.
Context context_of(Ostrel& o)
{
    const auto& updates = extension_update_state(o);
    return { &updates, dialogs::PageContext { o.installed_extensions.map, &updates.cache.available, o.modal.surface.input_text,
                                              marketplace_page_open(o) } };
}


// Runs `work` off the UI thread; its result comes back as a MarketplaceResult app event,
// whose handler hands it to `done` in the frame.
template <typename Work, typename Done>
void run_worker(Ostrel& o, gui::Context<Ostrel>& cx, Work work, Done done)
{
    // `work` runs in the background and must own what it reads, so callers capture copies. The
    // window is not captured either: only the event sender goes along, and `done` is given the
    // window again when the event is handled.
    cx.app()
        .spawn([sender = o.app_event_sender(), work = std::move(work), done = std::move(done)](gui::AsyncApp& async) -> gui::Task<void> {
            // Awaited as a named task: GCC destroys a temporary inside `co_await` twice.
            auto task = async.background_spawn(work);
            auto value = co_await task;
            // Shared: the handler is a copyable function, the result may not be.
            auto result = std::make_shared<decltype(value)>(std::move(value));
            // The result is moved out when the handler runs, so a handler can deliver it only
            // once; a second call would see a moved-from value.
            sender.send(AppEvent { AppEventKind::MarketplaceResult,
                MarketplaceResult { [done, result](Ostrel& self, gui::Context<Ostrel>& c) { done(self, std::move(*result), c); } } });
        })
        .detach();
}

void run_jobs(Ostrel& o, PageJobs jobs, gui::Context<Ostrel>& cx);

// The details worker: the newest usable release and its README (a README that does not load
// leaves the details without one); its pictures load as the README view asks for them.
base::Result<dialogs::ExtensionDetails> load_readme(const Entry& selected)
{
    auto release = TRY(packages::registry_extension_request(selected.namespace_, selected.name));
    // The registry answered but has no release to offer. That is an error for the details pane,
    // unlike a missing README.
    if (!release)
        return base::fail("No registry release is available");
    dialogs::ExtensionDetails details { std::move(*release), nullptr };
    if (!details.entry.files.readme)
        return details;
    const std::string& address = *details.entry.files.readme;
    auto body = packages::block_on_registry_request(address, packages::readme_limit);
    // The README is attached only if it loaded, is valid UTF-8 and has an address that parses as
    // an HTTP URL. In the other cases the details are returned without it, so the extension can
    // still be installed.
    if (!body || !base::utf8::is_valid(*body) || !remote_api::parse_http_url(address))
        return details;
    auto document = std::make_shared<dialogs::ReadmeDocument>();
    document->address = address;
    document->raw_base = packages::repository_raw_base(details.entry.repository);
    // The images are normalised first because the videos are looked for in the text that will be
    // shown, not in the text as downloaded.
    document->text = packages::normalize_readme_images(*body);
    document->videos = packages::readme_videos(document->text, address, document->raw_base);
    details.readme = std::move(document);
    return details;
}

// Starts what the page's functions asked for. Several jobs may be set at once, and each runs on
// its own worker. The callbacks come back here with the follow-up jobs that their results produce,
// so a handler only has to pass its PageJobs on once.
void run_jobs(Ostrel& o, PageJobs jobs, gui::Context<Ostrel>& cx)
{
    if (jobs.release_readme)
        release_readme_media(o);
    if (jobs.search) {
        // Copied out, since `jobs` is gone by the time the worker runs.
        dialogs::SearchJob job = *jobs.search;
        run_worker(o, cx, [job] { return packages::search_registry(job.query, job.offset, job.source); },
                   [job](Ostrel& self, base::Result<packages::SearchPage> result, gui::Context<Ostrel>& c) {
                       auto ctx = context_of(self);
                       PageJobs next;
                       // The query and token the search began with travel with its result, so that
                       // the page can tell the answer to its current search from that of an
                       // earlier one.
                       dialogs::apply_search_finished(self.marketplace.page,
                                                      packages::SearchFinished { std::move(result), job.query, job.token },
                                                      ctx.page, next);
                       if (self.marketplace.page.scroll_results_to_top)
                           self.marketplace.results_scroll.scroll_to_top();
                       run_jobs(self, std::move(next), c);
                   });
    }
    if (jobs.details) {
        dialogs::DetailsJob job = *jobs.details;
        run_worker(o, cx, [entry = job.entry] { return load_readme(entry); },
                   [token = job.token](Ostrel& self, base::Result<dialogs::ExtensionDetails> result, gui::Context<Ostrel>& c) {
                       auto ctx = context_of(self);
                       PageJobs next;
                       // As with a search, the token says which selection these details belong to;
                       // another extension may have been chosen while they loaded.
                       dialogs::apply_details_finished(self.marketplace.page, { std::move(result), token }, ctx.page, next);
                       run_jobs(self, std::move(next), c);
                   });
    }
    if (jobs.features) {
        dialogs::FeaturesJob job = *jobs.features;
        // Read here on the UI thread and handed over as a copy, so the worker does not reach into
        // the window's settings.
        const std::string locale = packages::display_locale(o.settings.settings.vscode.locale);
        run_worker(o, cx, [job, locale] { return packages::scan_release_features(job.entry, job.folder, locale); },
                   [token = job.token](Ostrel& self, base::Result<packages::ReleaseFeatures> result, gui::Context<Ostrel>&) {
                       dialogs::apply_features_finished(self.marketplace.page, { std::move(result), token });
                   });
    }
    // The scroll requests are taken back as they are carried out. Left set, they would throw the
    // user back to the top with each later job.
    if (o.marketplace.page.scroll_details_to_top) {
        o.marketplace.page.scroll_details_to_top = false;
        o.marketplace.details_scroll.scroll_to_top();
    }
    if (o.marketplace.page.scroll_results_to_top) {
        o.marketplace.page.scroll_results_to_top = false;
        o.marketplace.results_scroll.scroll_to_top();
    }
}

// The page as it shows after opening or a switch of view: the field shows the view's text.
// Another organization marketplace, or other allowed marketplaces: the page starts anew,
// keeping only the install that runs.
void follow_marketplace_policy(Ostrel& o)
{
    MarketplaceWindow& m = o.marketplace;
    const auto& d = settings::current_extension_policy()->distribution;
    // Both values are compared, so a changed list of allowed marketplaces restarts the page even
    // when the organization's own marketplace stays the same.
    auto now = std::pair { d.marketplace, d.allowed_marketplaces };
    if (m.marketplaces == now)
        return;
    // The first call only records what is in force; there is no earlier marketplace whose results
    // would have to go.
    const bool first = !m.marketplaces;
    m.marketplaces = std::move(now);
    if (first)
        return;
    release_page_resources(o);
    // Drops a typed search that is still waiting, as its text was meant for the old marketplace.
    m.debounce.reset();
    // Taken out before the page is replaced and put back after. Without the activity, Install
    // would be offered again while the worker is still busy; and because the counter goes on,
    // numbers given out before the reset do not come round again.
    auto activity = std::move(m.page.activity);
    const std::uint64_t counter = m.page.job_counter;
    m.page = {};
    m.page.activity = std::move(activity);
    m.page.job_counter = counter;
}

// Makes the modal match the page's current view: field text, placeholder and contents. The text is
// set before the Context is built, because the filter of the installed view is read from that
// field and would otherwise still be the text of the previous view.
void show_view(Ostrel& o, gui::Window& window, gui::Context<Ostrel>& cx)
{
    MarketplacePage& page = o.marketplace.page;
    set_modal_input(o, window, cx, dialogs::field_text_for_view(page));
    o.modal.surface.placeholder = page.installed_view ? "Filter installed extensions" : "Search extensions";
    auto ctx = context_of(o);
    PageJobs jobs;
    dialogs::show_current_view(page, ctx.page, jobs);
    run_jobs(o, std::move(jobs), cx);
}

void set_view(Ostrel& o, bool installed, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::set_installed_view(o.marketplace.page, installed);
    // The installed view reads the map directly, so it is rescanned before show_view builds the
    // list.
    if (installed)
        reload_installed_extensions(o);
    show_view(o, window, cx);
}

// Brings an open page up to date after the installed extensions or updates changed, and does
// nothing when the page is closed. `scan_features` also asks for the feature list again, as after
// an uninstall.
void refresh_page(Ostrel& o, gui::Context<Ostrel>& cx, bool scan_features)
{
    if (!marketplace_page_open(o))
        return;
    auto ctx = context_of(o);
    PageJobs jobs;
    dialogs::refresh_visible_extensions(o.marketplace.page, ctx.page, jobs);
    if (scan_features)
        dialogs::start_feature_scan(o.marketplace.page, ctx.page, jobs);
    run_jobs(o, std::move(jobs), cx);
}

// Searches the registry at once. `query` is taken by value because Retry and the pager pass the
// page's own query, which starting the search may change.
void search(Ostrel& o, std::string query, std::uint64_t offset, gui::Context<Ostrel>& cx)
{
    // A typed search still waiting for its timer would run after this one and replace its results.
    o.marketplace.debounce.reset();
    auto ctx = context_of(o);
    PageJobs jobs;
    dialogs::start_registry_search(o.marketplace.page, query, offset, ctx.page, jobs);
    run_jobs(o, std::move(jobs), cx);
}

void select(Ostrel& o, const Entry& entry, gui::Context<Ostrel>& cx)
{
    auto ctx = context_of(o);
    PageJobs jobs;
    dialogs::select_extension(o.marketplace.page, entry, ctx.page, jobs);
    run_jobs(o, std::move(jobs), cx);
}



// The common end of registry and VSIX installs. `request` says which of the two it was, since the
// page's activity is cleared first so that the buttons come back on success and on failure alike.
void install_finished(Ostrel& o, packages::InstallActivity request, base::Result<packages::InstalledExtension> result,
                      gui::Context<Ostrel>& cx)
{
    MarketplacePage& page = o.marketplace.page;
    page.activity.reset();
    if (!result) {
        const std::string text = result.error().chain();
        // A registry failure is kept with the extension's id, and the details pane shows it only
        // for that extension. A file has no id yet, so its failure becomes a notice of the page.
        if (const auto* installing = std::get_if<packages::Installing>(&request)) {
            page.last_install_failure = dialogs::InstallFailure { installing->id, text };
            o.show_error_string(fmt::format("Extension install: {}", text));
        } else {
            page.install_notice = dialogs::InstallNotice { false, text };
            o.show_error_string(fmt::format("VSIX install: {}", text));
        }
        // Nothing was installed, so neither this window nor the others scan again.
        return;
    }
    // Before the status line is made, so that it names the extension in the display language.
    packages::localize_manifest_strings(*result, packages::display_locale(o.settings.settings.vscode.locale));
    const std::string status = fmt::format("Installed {} {}", dialogs::entry_display_name(result->entry), result->entry.version);
    o.notices.set_status_text(status);
    if (std::holds_alternative<packages::InstallingFile>(request))
        page.install_notice = dialogs::InstallNotice { true, status };
    // Every window scans the extensions again, so the new commands reach the palette.
    ++o.workspace.borrow_mut()->extensions_revision;
    // This window scans at once, because refresh_page reads the map right after; the raised
    // revision is for the others.
    reload_installed_extensions(o);
    refresh_page(o, cx, false);
}

} // namespace

void install_local_vsix(Ostrel& o, std::filesystem::path file, gui::Context<Ostrel>& cx)
{
    // Replaces whatever activity is recorded, so the caller has to make sure that no other install
    // is running; extension_install_running tells.
    o.marketplace.page.activity = packages::InstallingFile {};
    o.marketplace.page.install_notice.reset();
    fs::path folder = extensions_folder(o);
    run_worker(o, cx,
               [file, folder] {
                   // The worker of the packages side checks the path and sends exactly one answer.
                   auto [sender, receiver] = base::channel<packages::InstallFinished>();
                   packages::choose_local_vsix(file, folder, sender, packages::InstallingFile {});
                   // try_recv does not wait. The answer has to be in the channel when
                   // choose_local_vsix returns, and an empty channel is reported as a failed
                   // install.
                   auto finished = receiver.try_recv();
                   return finished ? std::move(finished->result)
                                   : base::Result<packages::InstalledExtension>(base::fail("The VSIX install did not answer"));
               },
               [](Ostrel& self, base::Result<packages::InstalledExtension> result, gui::Context<Ostrel>& c) {
                   install_finished(self, packages::InstallingFile {}, std::move(result), c);
               });
}

namespace {

void start_install(Ostrel& o, gui::Context<Ostrel>& cx)
{
    auto ctx = context_of(o);
    // The page decides what the button means for the selected extension: an update, which takes
    // the path of the extension updates, a new install, or neither, in which case nothing starts.
    auto start = dialogs::install_selected_extension(o.marketplace.page, ctx.page);
    if (start.update) {
        update_extension_from_page(o, *start.update, cx);
        return;
    }
    if (!start.install)
        return;
    Entry entry = *start.install;
    // Captured by the callback, so that a failure is filed under the extension that was being
    // installed even if another one is selected by then.
    packages::InstallActivity request = packages::Installing { dialogs::entry_qualified_id(entry) };
    fs::path folder = extensions_folder(o);
    run_worker(o, cx, [entry, folder] { return packages::download_vsix_from_registry(entry, folder); },
               [request](Ostrel& self, base::Result<packages::InstalledExtension> result, gui::Context<Ostrel>& c) {
                   install_finished(self, request, std::move(result), c);
               });
}

// Switches the extension off, removes its folders on a worker and then tidies up whatever the
// window still used from them. If the removal fails, the enabled state is restored as far as that
// is possible.
void start_uninstall(Ostrel& o, const std::string& id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    MarketplacePage& page = o.marketplace.page;
    // One install or uninstall at a time, as the page has room for a single activity.
    if (page.activity)
        return;
    const bool was_enabled = enabled_in_profile(o, id);
    // The extension leaves the enabled list before its folder goes.
    if (was_enabled && (!toggle_extension_enabled(o, id, window) || enabled_in_profile(o, id)))
        return;
    page.activity = dialogs::Uninstalling { id, was_enabled };
    fs::path folder = extensions_folder(o);
    // The id is kept instead of the reference, because the window may be closed before the worker
    // is done. Looking it up then gives null, which the uses below check for.
    gui::WindowId window_id = window.id();
    run_worker(o, cx, [folder, id] { return packages::uninstall_extension(folder, id); },
               [id, was_enabled, window_id](Ostrel& self, base::Result<std::vector<fs::path>> removed, gui::Context<Ostrel>& c) {
                   self.marketplace.page.activity.reset();
                   gui::Window* w = c.app().window(window_id);
                   // Raised on failure too: a removal may have taken some folders before it
                   // stopped, so a new scan has to show what is left.
                   ++self.workspace.borrow_mut()->extensions_revision;
                   reload_installed_extensions(self);
                   if (!removed) {
                       // toggle_extension_enabled flips the state, so the list is checked once
                       // more: if the user has enabled the extension again in the meantime, a
                       // toggle would switch it off. The rescan above says whether it is still
                       // there to be enabled.
                       if (was_enabled && w && self.installed_extensions.map.contains(id) && !enabled_in_profile(self, id))
                           toggle_extension_enabled(self, id, *w);
                       self.show_error("Could Not Uninstall Extension", removed.error());
                   } else {
                       forget_uninstalled_extension(self, id);
                       // Themes of the removed folders are not the window's any more.
                       auto inside_removed = [&](const fs::path& path) {
                           return std::any_of(removed->begin(), removed->end(), [&](const fs::path& folder) {
                               // Compares path elements: with /e/a-1 removed, a theme in
                               // /e/a-1/themes counts as inside, one in /e/a-10 does not.
                               auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
                               return end == folder.end();
                           });
                       };
                       const auto& s = self.settings.settings;
                       if (s.icon_theme && inside_removed(*s.icon_theme))
                           use_builtin_file_icons(self, c);
                       // Clearing the colour theme writes the settings, which needs the window;
                       // the icon theme above can be reset without it.
                       if (s.color_theme && inside_removed(s.color_theme->path) && w)
                           if (auto cleared = write_settings(self, *w, [](settings::Settings& edit) { edit.color_theme.reset(); }); !cleared)
                               self.show_error("Error", cleared.error());
                       self.notices.set_status_text(fmt::format("Uninstalled {}", id));
                   }
                   refresh_page(self, c, true);
               });
}

// The listing lives in the profile's update record, so every window shows the same one; the
// record's status line says "Loading versions…" until it arrives.
void toggle_versions(Ostrel& o, const Entry& entry)
{
    // The last argument says how the listing's work is run: on a detached thread. Nothing joins
    // it, so the work has to own what it uses.
    packages::toggle_extension_versions(extension_update_state(o), entry,
                                        [](std::function<void()> work) { std::thread(std::move(work)).detach(); });
}

// ---- rendering

using Painter = DialogControls;
using Run = DialogRun;

// The icon, rounded; a tile with the name's first letter without one, or while it loads or
// when it failed.
AnyElement entry_icon(const Painter& p, const Entry& entry, float size)
{
    // No source, or a picture that is not ready or failed, falls through to the letter tile, so
    // the row keeps its size while icons load.
    if (auto source = packages::extension_icon_source(entry, p.o.installed_extensions.map))
        if (auto image = page_icon(p.o, *source, p.cx))
            return AnyElement(gui::div().w(px(size)).h(px(size)).flex_shrink_0().rounded(px(5)).overflow_hidden()
                                  .child(gui::img(image).id("extension-icon").size(px(size))));
    std::string name = dialogs::entry_display_name(entry);
    std::string letter = name.empty() ? std::string("?") : name.substr(0, 1);
    // Works on the first byte only. "python" gives "P"; a name that starts with "É" gives "?",
    // because its first byte is just part of a UTF-8 character and would not be valid text alone.
    if (letter[0] >= 'a' && letter[0] <= 'z')
        letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
    else if (static_cast<unsigned char>(letter[0]) >= 0x80)
        letter = "?";
    return AnyElement(gui::div()
                          .w(px(size))
                          .h(px(size))
                          .flex_shrink_0()
                          .rounded(px(5))
                          .bg(p.color(ColorSlot::SecondaryBackground))
                          .flex()
                          .items_center()
                          .justify_center()
                          .text_size(px(size / 2))
                          .font_weight(gui::FontWeight { 600 })
                          .child(letter));
}

// Builds the left column from top to bottom: search field, tabs, updates, status, heading, result
// rows and pager. It is made anew for each frame from the page's state, so the handlers only
// change that state and never the elements.
AnyElement results_column(const Painter& p, AnyElement field, const Context& ctx, bool organization)
{
    const MarketplacePage& page = p.o.marketplace.page;
    const gui::Hsla muted = p.color(ColorSlot::MutedForeground);
    gui::Div column = gui::v_flex();
    column.id("open-vsx-column").w(gui::relative(0.34f)).max_w(px(330)).flex_shrink_0().gap(px(8)).min_h(px(0));
    column.child(std::move(field));

    gui::Div tabs = gui::h_flex();
    tabs.gap(px(6));
    auto tab = [&](std::string label, bool installed, dialogs::RegistrySource source) {
        // No tab is marked while only updates are listed, although that list is part of the
        // installed view. With an organization marketplace there is one registry tab, so the
        // page's source no longer matters for marking it.
        bool current = !page.updates_only
            && (installed ? page.installed_view : !page.installed_view && (organization || source == page.source));
        AnyElement b = p.button(gui::ElementId(label), label,
                                [installed, source](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                    dialogs::select_tab(self.marketplace.page, installed, source);
                                    // The rescan has to come before show_view, which lists what
                                    // the map holds.
                                    if (installed)
                                        reload_installed_extensions(self);
                                    show_view(self, w, c);
                                },
                                current, true);
        tabs.child(std::move(b));
    };
    tab(organization ? "Organization" : "Open VSX", false, dialogs::RegistrySource::Public);
    if (!organization)
        tab("Ostrel", false, dialogs::RegistrySource::Maker);
    tab("Installed", true, dialogs::RegistrySource::Public);
    column.child(std::move(tabs));

    // No update record to look at counts as none, so the button then reads "Updates Available
    // (0)".
    const std::size_t updates = ctx.page.available ? ctx.page.available->size() : 0;
    column.child(p.button("updates-only", fmt::format("Updates Available ({})", updates),
                          [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { show_available_updates(self, w, c); },
                          page.updates_only, true));
    // Offered only where its absence shows: in the installed view, when the bundled package is not
    // in the map. The `true` passed on is what differs from the start of the program, which leaves
    // an uninstalled package alone.
    if (page.installed_view && !ctx.page.installed.contains("ostrelfm.typescript"))
        column.child(p.button("restore-typescript", "Restore bundled TypeScript",
                              [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                                  if (auto made = packages::ensure_builtin_typescript(extensions_folder(self), true); !made) {
                                      self.show_error_string(made.error().chain());
                                      return;
                                  }
                                  reload_installed_extensions(self);
                                  refresh_page(self, c, false);
                              }));

    if (page.updates_only) {
        gui::Div checks = gui::h_flex();
        checks.gap(px(6));
        // False makes "Check Now", true makes "Update All"; the same flag goes to
        // check_extension_updates.
        for (bool all : { false, true })
            checks.child(p.button(all ? "update-all" : "check-now", all ? "Update All" : "Check Now",
                                  [all](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                      check_extension_updates(self, all, w, c);
                                  }, false, true));
        column.child(std::move(checks));
    }
    const auto overview = packages::update_overview(*ctx.updates);
    if (!overview.status.empty() || overview.ready_to_apply) {
        gui::Div line = gui::h_flex();
        line.id("update-status").gap(px(6)).items_center().flex_wrap();
        if (!overview.status.empty())
            line.child(p.text(overview.status, {}, 11));
        if (overview.ready_to_apply)
            line.child(p.button("apply-updates", "Apply and Restart Extensions",
                                [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) { apply_extension_updates_now(self, c); },
                                false, true));
        column.child(std::move(line));
    }

    column.child(p.text(dialogs::results_heading(page, ctx.page.installed.size(), organization), muted, 11));
    auto visible = dialogs::visible_extensions(page, ctx.page);
    {
        // Icons stay for the rows shown and the details; the others go.
        std::set<std::string> icons;
        // Both are kept, since the selection is shown before its details have loaded and the
        // details afterwards. Either one may have scrolled out of the list or be missing from the
        // current results.
        for (const Entry* e : { page.details ? &page.details->entry : nullptr, page.selection ? &*page.selection : nullptr })
            if (e)
                if (auto source = packages::extension_icon_source(*e, ctx.page.installed))
                    icons.insert(icon_key(*source));
        for (const auto& e : visible)
            if (auto source = packages::extension_icon_source(e, ctx.page.installed))
                icons.insert(icon_key(*source));
        keep_page_icons(p.o, icons);
    }
    // The error comes before the empty list: after a failed search, "No extensions found" would be
    // a wrong answer. It is also held back while a search is still running.
    if (!page.installed_view && page.search_error) {
        column.child(gui::div().id("open-vsx-error").text_size(px(12)).text_color(p.color(ColorSlot::DangerBackground))
                         .child(panels::safe_display_name(*page.search_error).view()));
        column.child(p.button("open-vsx-retry", "Retry", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            auto& pg = self.marketplace.page;
            // Repeats the same query at the stored offset, so a failure on a later page does not
            // lead back to the first.
            search(self, pg.query, pg.stored.offset, c);
        }));
    } else if (visible.empty() && !page.searching) {
        column.child(p.text("No extensions found", muted, 12));
    }

    gui::Div list = gui::v_flex();
    // The minimum height of 0 lets the list shrink below its contents; without it a flex item
    // keeps their height and would not scroll.
    list.id("open-vsx-results").flex_1().min_h(px(0)).overflow_y_scroll().track_scroll(p.o.marketplace.results_scroll).gap(px(2));
    const std::string selected = page.selection ? dialogs::entry_qualified_id(*page.selection) : std::string();
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const Entry& entry = visible[i];
        const std::string id = dialogs::entry_qualified_id(entry);
        std::string badge = dialogs::result_badge(page, entry, ctx.page);
        gui::Div row = gui::h_flex();
        row.id(gui::ElementId("open-vsx-result", static_cast<std::int64_t>(i)))
            .gap(px(8))
            .padding(px(6))
            .rounded(px(4))
            .cursor_pointer()
            .child(entry_icon(p, entry, 32))
            .child(gui::v_flex()
                       .min_w(px(0))
                       .flex_1()
                       .child(gui::div().font_weight(gui::FontWeight { 600 }).truncate()
                                  .child(panels::safe_display_name(dialogs::entry_display_name(entry)).view()))
                       .child(gui::div().text_size(px(12)).text_color(muted).truncate()
                                  .child(panels::safe_display_name(entry.description.value_or("")).view()))
                       .child(gui::div().text_size(px(11)).text_color(muted).truncate()
                                  .child(panels::safe_display_name(badge.empty() ? entry.namespace_
                                                                                 : entry.namespace_ + "  ·  " + badge).view())));
        if (id == selected)
            row.bg(p.highlight());
        // The entry is captured as a copy, because `visible` lives only as long as this call while
        // the click comes later.
        auto click = p.fire([entry](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) { select(self, entry, c); });
        list.child(std::move(row).on_click([click](const gui::MouseUpEvent&, gui::Window&, gui::App& app) { click(app); }));
    }
    column.child(std::move(list));

    // Pages exist only for registry results, and while a search runs or has failed the stored
    // offset and total do not describe what is shown.
    if (!page.installed_view && !page.searching && !page.search_error) {
        auto pager = dialogs::pager_offsets(page.stored.offset, page.stored.total);
        gui::Div row = gui::h_flex();
        row.gap(px(8));
        if (pager.previous)
            row.child(p.button("Previous", "Previous", [o = *pager.previous](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                search(self, self.marketplace.page.query, o, c);
            }));
        if (pager.next)
            row.child(p.button("Next", "Next", [o = *pager.next](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                search(self, self.marketplace.page.query, o, c);
            }));
        if (pager.previous || pager.next)
            column.child(std::move(row));
    }
    return AnyElement(std::move(column));
}

// The result points into the window's list and holds only until that list changes, so it is used
// within the frame and not captured. Unlike enabled_in_profile, the id must match in its exact
// spelling.
const hosts::HostExtension* host_extension(const Ostrel& o, const std::string& id)
{
    if (!o.vscode)
        return nullptr;
    auto found = std::find_if(o.vscode->installed.begin(), o.vscode->installed.end(),
                              [&](const hosts::HostExtension& e) { return e.identity == id; });
    return found == o.vscode->installed.end() ? nullptr : &*found;
}

// Whether the program runs the extension's own code (in a host, or as a provider of virtual
// documents); a package of themes or icons only is not switched on or off.
bool program_runs(const Ostrel& o, const std::string& id)
{
    return host_extension(o, id) || (o.vscode && o.vscode->facts.runs_code.contains(id));
}

// Why the last scan left the installed extension out, if it did.
const std::string* scan_problem(const Ostrel& o, const std::string& id)
{
    if (!o.vscode)
        return nullptr;
    // The problems are stored under lower-case ids, so the id is lowered first: "Foo.Bar" is
    // looked up as "foo.bar".
    auto found = o.vscode->facts.problems.find(base::utf8::to_ascii_lower(id));
    return found == o.vscode->facts.problems.end() ? nullptr : &found->second;
}

// Whether the extension hosts run for a trusted folder (nothing is held back before they know).
bool workspace_trusted(const Ostrel& o)
{
    return !o.vscode || !o.vscode->registry || o.vscode->registry->trusted();
}

// A dependency's button: the installed view with it chosen, else the registry's search for it.
void show_dependency(Ostrel& o, const std::string& id, bool installed, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The order matters: the page is told what to show, the map is rescanned, the view is built,
    // and only then is the extension selected from the fresh map. If it is not there after all,
    // the view stays without that selection.
    dialogs::show_extension(o.marketplace.page, id, installed);
    if (installed)
        reload_installed_extensions(o);
    show_view(o, window, cx);
    if (!installed)
        return;
    if (auto found = o.installed_extensions.map.find(id); found != o.installed_extensions.map.end())
        select(o, found->second.entry, cx);
}

// "Node.js {requirement}  ·  {status}" for an extension the program runs, and the way to its runtimes.
void node_line(const Painter& p, gui::Div& column, const std::string& id)
{
    // Without known needs the details get no Node.js line at all.
    auto needs = extension_node_needs(p.o, id);
    if (!needs)
        return;
    const NodeRuntimesWindow& n = p.o.node_runtimes;
    // Several requirements are joined, so ">=18" and "<23" read ">=18 and <23". An extension that
    // states none is shown with the default ">=22.15".
    std::string requirement = needs->requirements.empty() ? std::string(">=22.15") : fmt::format("{}", fmt::join(needs->requirements, " and "));
    std::string status;
    gui::Hsla colour = p.color(ColorSlot::MutedForeground);
    // Checked first, because until the search for runtimes has finished the list may be empty and
    // the choice below would wrongly report that nothing fits.
    if (n.checking || !n.discovered) {
        status = "Checking installed versions…";
    } else if (auto chosen = runtimes::node_requirement_for_extensions(n.runtimes, p.o.settings.settings.vscode.node,
                                                                         needs->requirements);
               !chosen) {
        status = chosen.error().chain();
        colour = p.color(ColorSlot::DangerBackground);
    } else if (*chosen) {
        // `chosen` is a result around an optional index: the first star takes the optional, the
        // second the index into `runtimes`. An error and an empty optional are handled by the
        // branches beside this one.
        const auto& runtime = n.runtimes[**chosen];
        status = fmt::format("{} · {}", runtime.version.text(), runtime.managed ? "Ostrel" : "System");
    } else {
        status = "No compatible runtime installed";
        colour = p.color(ColorSlot::DangerBackground);
    }
    gui::Div line = gui::h_flex();
    line.id("node-line").gap(px(8)).items_center()
        .child(p.text(fmt::format("Node.js {}  ·  {}", requirement, status), colour, 12))
        .child(p.button("node-details", "Manage Node.js…",
                        [name = needs->name, requirements = needs->requirements](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                            open_node_runtimes_dialog(self, name, requirements, w, c);
                        }));
    column.child(std::move(line));
}

// Fills the header with what can be done with the extension shown: its dependencies, at most one
// line on why it does not run, the buttons and the list of other versions. While this extension is
// being installed, the buttons and that list are left out.
void action_row(const Painter& p, gui::Div& header, const Entry& shown, const Context& ctx)
{
    const MarketplacePage& page = p.o.marketplace.page;
    const std::string id = dialogs::entry_qualified_id(shown);
    auto it = ctx.page.installed.find(id);
    const packages::InstalledExtension* installed = it == ctx.page.installed.end() ? nullptr : &it->second;
    const gui::Hsla muted = p.color(ColorSlot::MutedForeground);
    auto policy = settings::current_extension_policy();

    // The extensions it declares it needs: installed ones to look at, the others to find.
    if (installed && !installed->dependencies.empty()) {
        gui::Div needs = gui::h_flex();
        needs.gap(px(8)).flex_wrap();
        for (const auto& [dependency, requirement] : installed->dependencies) {
            // Decides the label and also what the button does: an installed dependency is opened
            // in the installed view, another is searched for in the registry.
            const bool have = ctx.page.installed.contains(dependency);
            std::string label = fmt::format("{} {} {}", have ? "Manage" : "Find", dependency, requirement);
            // An empty requirement leaves the format's last space at the end: "Find foo.bar "
            // becomes "Find foo.bar".
            if (requirement.empty())
                label.pop_back();
            needs.child(p.rows().button(gui::ElementId("dependency-" + dependency), std::move(label),
                                        [dependency, have](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                            show_dependency(self, dependency, have, w, c);
                                        }));
        }
        header.child(std::move(needs));
    }
    if (installed) {
        const auto& e = installed->entry;
        auto refused = settings::check_extension(*policy, { e.namespace_, e.name, e.version, e.target_platform, e.pre_release });
        const hosts::HostExtension* runs = host_extension(p.o, id);
        // The first reason that applies is the only one shown, from the hardest to the softest:
        // policy, scan problem, failed verification, disabled, trust. An extension that is both
        // refused by policy and disabled shows the policy, since enabling it would not help.
        if (!refused)
            header.child(p.text("Installed extension blocked. " + refused.error().chain(), p.color(ColorSlot::DangerBackground), 12));
        else if (const std::string* problem = scan_problem(p.o, id))
            header.child(gui::div().id("extension-problem").child(
                p.text(panels::safe_display_name(*problem).str(), p.color(ColorSlot::DangerBackground), 12)));
        else if (installed->blocked)
            header.child(p.text("Package verification failed. Check the approved version and SHA-256, then uninstall and reinstall the approved package.",
                                p.color(ColorSlot::WarningBackground), 12));
        else if (!enabled_in_profile(p.o, id) && id != "ostrelfm.typescript" && program_runs(p.o, id))
            header.child(p.text("Disabled in this profile. Choose Enable to activate it.", p.color(ColorSlot::WarningBackground), 12));
        else if (runs && !runs->untrusted_supported && !workspace_trusted(p.o))
            header.child(p.text("Disabled by Workspace Trust. Review this folder in Manage Workspace Trust.",
                                p.color(ColorSlot::WarningBackground), 12));
    }
    gui::Div row = gui::h_flex();
    row.id("open-vsx-actions").gap(px(8)).flex_wrap().items_center();
    const auto* installing = page.activity ? std::get_if<packages::Installing>(&*page.activity) : nullptr;
    if (installing && installing->id == id) {
        row.child(p.text("Installing…", muted, 13));
        header.child(std::move(row));
        // Returns early so that nothing can be started on an extension whose install is still
        // running.
        return;
    }
    if (installed) {
        const auto prefs = settings::updates::extension_update_policy(p.o.settings.settings.vscode.updates, id);
        // An explicit choice wins. Without one, an extension from the registry updates itself and
        // one installed from a local VSIX does not.
        const bool automatic = prefs.automatic.value_or(!installed->local_vsix);
        row.child(p.button("extension-auto-update", std::string(automatic ? "☑ " : "☐ ") + "Auto Update",
                           [id, automatic](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                               auto written = write_settings(self, w, [&](settings::Settings& s) {
                                   // Stores the opposite of what the button showed. From then on
                                   // the choice is explicit, and the default above no longer
                                   // counts for this extension.
                                   s.vscode.updates.extensions[id].automatic = !automatic;
                               });
                               if (!written)
                                   self.show_error("Error", written.error());
                               else // staged updates that no longer apply go
                                   packages::settle_after_remembered_choice(extension_update_state(self),
                                                                            self.settings.settings.vscode.updates);
                           }));
        // The update found by the last check comes first. If there is none, the release loaded for
        // the details may still be newer than the installed one, and it is offered without waiting
        // for a check.
        std::optional<Entry> candidate;
        if (ctx.page.available)
            if (auto a = ctx.page.available->find(id); a != ctx.page.available->end())
                candidate = a->second;
        if (!candidate && page.details && dialogs::offers_update(*installed, page.details->entry))
            candidate = page.details->entry;
        if (candidate)
            row.child(p.button("update-one", fmt::format("Update to {}", candidate->version),
                               [c = *candidate](Ostrel& self, gui::Window&, gui::Context<Ostrel>& cx) {
                                   update_extension_from_page(self, c, cx);
                               }, false, false, std::nullopt, "Update"));
        // Shown only while nothing is staged for this extension. Once an update is ready or waits
        // for approval, this remark would be out of date.
        if (ctx.updates->cache.needs_node.contains(id)
            && std::none_of(ctx.updates->ready.begin(), ctx.updates->ready.end(), [&](const packages::StagedUpdate& s) { return s.id() == id; })
            && std::none_of(ctx.updates->node_approval.begin(), ctx.updates->node_approval.end(),
                            [&](const packages::StagedUpdate& s) { return s.id() == id; }))
            row.child(p.text("Requires Node.js update", p.color(ColorSlot::WarningBackground), 13));
        // A remembered answer to "the update needs another Node.js" can be asked again.
        if (prefs.runtime != settings::updates::Decision::Ask)
            row.child(p.button("reset-node-choice",
                               prefs.runtime == settings::updates::Decision::Allow ? "Automatic Node downloads · Reset"
                                                                                    : "Keep on Node change · Reset",
                               [id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                                   auto written = write_settings(self, w, [&](settings::Settings& s) {
                                       s.vscode.updates.extensions[id].runtime = settings::updates::Decision::Ask;
                                   });
                                   if (!written)
                                       self.show_error("Error", written.error());
                                   else
                                       packages::settle_after_remembered_choice(extension_update_state(self),
                                                                                self.settings.settings.vscode.updates);
                               }));
        row.child(p.button("other-version", "Install Another Version…",
                           [shown](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) { toggle_versions(self, shown); }));
    } else if (page.details) {
        const Entry& e = page.details->entry;
        if (auto refused = settings::check_extension(*policy, { e.namespace_, e.name, e.version, e.target_platform, e.pre_release });
            !refused)
            row.child(p.text(refused.error().chain(), p.color(ColorSlot::DangerBackground), 13));
        else if (!packages::is_installable(page.details->entry))
            row.child(p.text("Unavailable for this platform", muted, 13));
        else if (!page.activity)
            row.child(p.button("open-vsx-install", "Install", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                start_install(self, c);
            }, true));
    }
    // Uninstall goes away during every activity, but the "Uninstalling…" text appears only for the
    // extension concerned.
    const auto* uninstalling = page.activity ? std::get_if<dialogs::Uninstalling>(&*page.activity) : nullptr;
    if (uninstalling && uninstalling->id == id)
        row.child(p.text("Uninstalling…", muted, 13));
    else if (!page.activity && installed)
        row.child(p.button("open-vsx-uninstall", "Uninstall",
                           [id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { start_uninstall(self, id, w, c); }));
    // The bundled TypeScript is switched by a marker file and not by the enabled list, so it has a
    // button of its own and is left out of the general one below.
    if (id == "ostrelfm.typescript") {
        const bool disabled = builtin_typescript_disabled(p.o);
        row.child(p.button("toggle-native", disabled ? "Enable" : "Disable",
                           [disabled](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                               // The state shown is passed as the wish: if it was disabled, `true`
                               // enables it, and the other way round.
                               set_builtin_typescript_enabled(self, disabled);
                           }));
    }
    if (installed)
        row.child(p.text(fmt::format("Installed {}", installed->entry.version), muted, 13));
    if (installed && id != "ostrelfm.typescript" && program_runs(p.o, id))
        row.child(p.button("open-vsx-enable", enabled_in_profile(p.o, id) ? "Disable" : "Enable",
                           [id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) { toggle_extension_enabled(self, id, w); }));
    header.child(std::move(row));

    const auto& versions = ctx.updates->versions;
    // The listing is kept for one extension at a time, so it is shown only if it belongs to this
    // one. The installed version is passed over in the loop.
    if (installed && versions && versions->first == id) {
        gui::Div list = gui::v_flex();
        list.id("available-versions").max_h(px(160)).overflow_y_scroll().gap(px(2));
        for (const auto& release : versions->second) {
            if (release.version == installed->entry.version)
                continue;
            list.child(p.rows().button(gui::ElementId("version-" + release.version),
                                release.version + (release.pre_release ? " (pre-release)" : ""),
                                [release](Ostrel& self, gui::Window&, gui::Context<Ostrel>& cx) {
                                    update_extension_from_page(self, release, cx);
                                }));
        }
        header.child(std::move(list));
    }
}

// Shows the features by their state: a failed scan, failed details, a loaded list or, for whatever
// remains, the loading text. A loaded list is shown even when the details failed, since it does
// not need them.
AnyElement features_tab(const Painter& p)
{
    const MarketplacePage& page = p.o.marketplace.page;
    const gui::Hsla muted = p.color(ColorSlot::MutedForeground);
    gui::Div body = gui::v_flex();
    body.id("open-vsx-features").flex_1().min_h(px(0)).overflow_y_scroll().padding(px(12)).gap(px(6));
    // Used by both error branches. It is called while `body` is being built, so the capture by
    // reference ends with this call; the button's own handler captures nothing.
    auto retry = [&] {
        body.child(p.button("features-retry", "Retry", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            auto& pg = self.marketplace.page;
            pg.features = dialogs::FeaturesNotRequested {};
            auto ctx = context_of(self);
            PageJobs jobs;
            // Without details there is no release to scan, so the extension is selected again to
            // load them. The entry is copied before the reset destroys the original, and the empty
            // selection makes this count as a new choice.
            if (!pg.details && pg.selection) {
                Entry again = *pg.selection;
                pg.selection.reset();
                dialogs::select_extension(pg, again, ctx.page, jobs);
            }
            dialogs::start_feature_scan(pg, ctx.page, jobs);
            run_jobs(self, std::move(jobs), c);
        }));
    };
    if (const auto* failed = std::get_if<dialogs::FeaturesFailed>(&page.features)) {
        body.child(p.text(failed->message, p.color(ColorSlot::DangerBackground), 13));
        retry();
    } else if (page.details_error && !std::holds_alternative<dialogs::FeaturesLoaded>(page.features)) {
        body.child(p.text(*page.details_error, p.color(ColorSlot::DangerBackground), 13));
        retry();
    } else if (const auto* loaded = std::get_if<dialogs::FeaturesLoaded>(&page.features)) {
        const auto& groups = loaded->features.groups;
        if (groups.empty()) {
            body.child(gui::div().padding(px(16)).child(std::string_view("This extension declares no features.")));
            return AnyElement(std::move(body));
        }
        // A remembered index may exceed a shorter list: 5 with three groups becomes 2. The empty
        // list has returned above; otherwise size() - 1 would wrap round to a huge number.
        const std::size_t selected = std::min(loaded->selected_group, groups.size() - 1);
        gui::Div columns = gui::h_flex();
        columns.gap(px(12)).items_start();
        gui::Div names = gui::v_flex();
        names.id("feature-groups").w(gui::relative(0.32f)).max_w(px(195)).flex_shrink_0().gap(px(2));
        std::size_t index = 0;
        const std::vector<packages::FeatureRow>* rows = nullptr;
        std::string selected_name;
        for (const auto& [name, group_rows] : groups) {
            bool all_unsupported = std::all_of(group_rows.begin(), group_rows.end(), [](const packages::FeatureRow& r) {
                return r.support == packages::FeatureSupport::Unsupported;
            });
            // Because `selected` is below the number of groups, this is met exactly once, and
            // `rows` is set when it is dereferenced after the loop.
            if (index == selected) {
                rows = &group_rows;
                selected_name = name;
            }
            // Buttons, so that a group is chosen by its letter too; the chosen one stands out.
            names.child(p.rows().button(gui::ElementId("feature-group", static_cast<std::int64_t>(index)),
                                 name,
                                 [index](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                                     // The state may have changed between drawing and click, for
                                     // example to a new scan; then there is no list to choose from
                                     // and nothing happens.
                                     if (auto* l = std::get_if<dialogs::FeaturesLoaded>(&self.marketplace.page.features))
                                         l->selected_group = index;
                                 },
                                 index == selected, true, all_unsupported && index != selected ? std::optional(muted) : std::nullopt));
            ++index;
        }
        gui::Div detail = gui::v_flex();
        detail.id(gui::ElementId("feature-body", static_cast<std::int64_t>(selected))).flex_1().min_w(px(0)).gap(px(4));
        detail.child(p.text(selected_name, {}, 19, true));
        std::optional<std::string> previous;
        std::size_t row_index = 0;
        for (const auto& row : *rows) {
            // A heading appears where the subgroup changes from the row before: rows of A, A, B
            // get one for A and one for B. Rows of a subgroup must therefore stand together, or
            // its heading is repeated.
            if (previous != row.subgroup && !row.subgroup.empty())
                detail.child(p.text(row.subgroup, {}, 14, true));
            previous = row.subgroup;
            gui::Div line = gui::h_flex();
            line.id(gui::ElementId(fmt::format("feature-{}-{}", selected, row_index++), 0)).gap(px(8)).items_center()
                .child(gui::div().child(panels::safe_display_name(row.label).view()));
            if (row.support != packages::FeatureSupport::Supported)
                line.child(p.text(row.support == packages::FeatureSupport::Partial ? "Partial support" : "Unsupported", muted, 11));
            detail.child(std::move(line));
            if (!row.detail.empty() && row.markdown) {
                ui_base::text::TextView description(
                    gui::ElementId("feature-setting-description", static_cast<std::int64_t>(row_index)), row.detail);
                if (p.theme.rich_text_style)
                    description.rich_text_style() = *p.theme.rich_text_style;
                detail.child(AnyElement(std::move(description)));
            } else if (!row.detail.empty()) {
                detail.child(p.text(row.detail, muted, 12));
            }
        }
        columns.child(std::move(names)).child(std::move(detail));
        body.child(std::move(columns));
    } else {
        body.child(p.text("Loading features…", muted, 13));
    }
    return AnyElement(std::move(body));
}

AnyElement details_pane(const Painter& p, const Context& ctx, float height)
{
    const MarketplacePage& page = p.o.marketplace.page;
    const gui::Hsla muted = p.color(ColorSlot::MutedForeground);
    gui::Div pane = gui::v_flex();
    // Takes 79 % of the window's height less 85 px, but at least 100: a height of 1000 gives 705,
    // and 200 gives 100 instead of 73. marketplace_body sets the same height on the whole page, so
    // the two must be changed together.
    pane.id("open-vsx-details-pane").flex_1().min_w(px(0)).h(px(std::max(0.79f * height - 85.0f, 100.0f))).rounded(px(5))
        .border(px(1)).border_color(p.color(ColorSlot::Border)).overflow_hidden();
    if (!page.selection) {
        pane.child(gui::div().padding(px(18)).child(std::string_view("Select an extension to see its details.")));
        return AnyElement(std::move(pane));
    }
    // The selection is shown at once, and the full release takes its place when the details have
    // loaded. Everything below therefore has to do with either.
    const Entry& shown = page.details ? page.details->entry : *page.selection;
    const std::string id = dialogs::entry_qualified_id(shown);
    auto it = ctx.page.installed.find(id);
    const packages::InstalledExtension* installed = it == ctx.page.installed.end() ? nullptr : &it->second;
    const bool builtin = installed && dialogs::is_builtin_typescript_copy(*installed);

    gui::Div column = gui::v_flex();
    column.min_w(px(0)).flex_1().gap(px(4));
    column.child(gui::div().id("open-vsx-name").text_size(px(24)).font_weight(gui::FontWeight { 600 }).truncate()
                     .child(panels::safe_display_name(dialogs::entry_display_name(shown)).view()));
    column.child(p.text(dialogs::facts_line(shown, builtin), muted, 12));
    if (shown.description)
        column.child(p.text(*shown.description));
    if (page.last_install_failure && page.last_install_failure->id == id)
        column.child(p.text(page.last_install_failure->text, p.color(ColorSlot::DangerBackground), 12));
    action_row(p, column, shown, ctx);
    gui::Div links = gui::h_flex();
    links.gap(px(8));
    // A bundled copy and a package installed from a local file did not come from the registry, so
    // no registry page is offered for them.
    if (!installed || !(builtin || installed->local_vsix))
        links.child(p.button("open-vsx-page", "Registry page ↗", [shown](Ostrel&, gui::Window&, gui::Context<Ostrel>& c) {
            c.app().platform().open_url(dialogs::registry_page_url(shown));
        }));
    if (installed && installed->colour_themes)
        links.child(p.button("open-vsx-color-theme", "Use Color Theme…",
                             [folder = installed->folder](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                 auto themes = color_themes_at(self, folder);
                                 if (!themes)
                                     self.show_error("Error", themes.error());
                                 else
                                     offer_color_themes(self, std::move(*themes), w, c);
                             }));
    if (installed && installed->icon_themes)
        links.child(p.button("open-vsx-icon-theme", "Use File Icons",
                             [folder = installed->folder](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                 auto rows = icon_themes_at(self, folder);
                                 if (!rows)
                                     self.show_error("Could Not Load File Icon Theme", rows.error());
                                 else
                                     offer_icon_themes(self, std::move(*rows), w, c);
                             }));
    column.child(std::move(links));
    node_line(p, column, id);

    gui::Div header = gui::h_flex();
    header.gap(px(15)).padding(px(16)).border_bottom(px(1)).border_color(p.color(ColorSlot::Border)).flex_shrink_0()
        .child(entry_icon(p, shown, 62)).child(std::move(column));
    pane.child(std::move(header));

    gui::Div tabs = gui::h_flex();
    tabs.gap(px(6)).padding_x(px(12)).padding_y(px(6)).flex_shrink_0();
    for (std::uint8_t t = 0; t < 2; ++t) {
        std::string label = t == 0 ? "Details" : "Features";
        tabs.child(p.button(gui::ElementId(label), label,
                            [t](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                                auto ctx2 = context_of(self);
                                PageJobs jobs;
                                dialogs::select_details_tab(self.marketplace.page, t, ctx2.page, jobs);
                                run_jobs(self, std::move(jobs), c);
                            },
                            page.details_tab == t, true));
    }
    pane.child(std::move(tabs));

    // The features have a scroll area of their own, so the details' body is not built on this tab.
    if (page.details_tab == 1) {
        pane.child(features_tab(p));
        return AnyElement(std::move(pane));
    }
    gui::Div body = gui::v_flex();
    body.id("open-vsx-details").flex_1().min_h(px(0)).overflow_y_scroll().track_scroll(p.o.marketplace.details_scroll)
        .padding(px(12)).gap(px(6));
    body.child(gui::h_flex().gap(px(8)).items_center().child(p.text("Details", {}, 14, true)).child(p.text(id, muted, 12)));
    if (shown.target_platform && *shown.target_platform != "universal")
        body.child(p.text(fmt::format("Platform  {}", *shown.target_platform), muted, 12));
    if (installed)
        body.child(p.text(fmt::format("Installed version  {}", installed->entry.version), muted, 12));
    // Loading comes before an older error, so that a retry does not show the failure it is about
    // to replace. With details loaded but no README, the body ends after the facts.
    if (page.details_loading) {
        body.child(p.text("Loading details…", muted, 13));
    } else if (page.details_error) {
        body.child(p.text(*page.details_error, p.color(ColorSlot::DangerBackground), 13));
        body.child(p.button("open-vsx-retry-details", "Retry details", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            auto& pg = self.marketplace.page;
            if (pg.selection)
                select(self, *pg.selection, c);
        }));
    } else if (page.details && page.details->readme) {
        body.child(readme_view(page.details->readme, p));
        // The keys for the videos are bound only in frames that show the README, the only place
        // where those videos are.
        bind_readme_video_keys(p);
    }
    pane.child(std::move(body));
    return AnyElement(std::move(pane));
}

// A run may name its own registry (an end-to-end run's on loopback) as the public one.
void use_test_registry()
{
    static bool read = false;
    // exchange returns the old value, so the first call goes on and later ones return. The
    // variable is read once for the whole process, however many windows open the page.
    if (std::exchange(read, true))
        return;
    if (const char* origin = std::getenv("OSTREL_TEST_REGISTRY"); origin && *origin) {
        auto origins = packages::builtin_registry_origins();
        origins.public_registry = origin;
        packages::set_builtin_registry_origins(std::move(origins));
    }
}

} // namespace

bool builtin_typescript_disabled(const Ostrel& o) { return packages::typescript_disabled(extensions_folder(o)); }

// The marker file means "disabled": enabling removes it, disabling creates it. Both can be
// repeated, as removing a missing file and creating an existing folder are no errors here.
void set_builtin_typescript_enabled(Ostrel& o, bool enable)
{
    const fs::path marker = extensions_folder(o) / packages::typescript_disabled_marker;
    std::error_code error;
    if (enable) {
        fs::remove(marker, error);
    } else {
        fs::create_directories(marker.parent_path(), error);
        if (!error) {
            auto made = base::write_file_atomic(marker, "");
            if (!made) {
                o.show_error("Error", made.error());
                return;
            }
        }
    }
    if (error) {
        o.show_error_string(error.message());
        return;
    }
    // Reached only when the marker was changed without an error, so the windows do not scan again
    // for a switch that failed.
    ++o.workspace.borrow_mut()->extensions_revision;
}

bool extension_install_running(const Ostrel& ostrel)
{
    const auto& activity = ostrel.marketplace.page.activity;
    // An uninstall is an activity too, but not an install, so it does not count here.
    return activity && !std::holds_alternative<dialogs::Uninstalling>(*activity);
}

bool marketplace_page_open(const Ostrel& ostrel)
{
    return ostrel.modal.surface.state && std::holds_alternative<dialogs::MarketplacePageModal>(*ostrel.modal.surface.state);
}

// Prepares everything the first drawing reads before the modal opens: registry addresses, policy,
// installed map and runtimes. The registry settings come first so that no search goes to an
// address that is about to change.
void open_extensions_page(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    use_test_registry();
    follow_registry_settings(ostrel.settings.settings);
    follow_marketplace_policy(ostrel);
    reload_installed_extensions(ostrel);
    // The details' Node.js line reads the runtimes found now.
    refresh_node_runtimes(ostrel, cx);
    // Must come before show_view, whose Context records whether the page is open.
    ostrel.modal.surface.open(dialogs::MarketplacePageModal {});
    open_modal_input(ostrel, window, cx, dialogs::field_text_for_view(ostrel.marketplace.page));
    show_view(ostrel, window, cx);
    cx.notify();
}

// Opens the page on the maker's registry without a trace of the last visit. Query, results,
// selection and details are cleared beforehand, so the field starts empty and no old extension is
// shown beside the new list.
void open_maker_extensions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    MarketplacePage& page = ostrel.marketplace.page;
    page.installed_view = false;
    page.source = dialogs::RegistrySource::Maker;
    page.updates_only = false;
    page.query.clear();
    page.stored = {};
    page.selection.reset();
    page.details.reset();
    page.details_loading = false;
    open_extensions_page(ostrel, window, cx);
}

void refresh_extensions_page(Ostrel& ostrel, gui::Context<Ostrel>& cx) { refresh_page(ostrel, cx, false); }

void show_available_updates(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Set before set_view, so that the view is built with the filter in place.
    ostrel.marketplace.page.updates_only = true;
    set_view(ostrel, true, window, cx);
    cx.notify();
}

void marketplace_query_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (!marketplace_page_open(ostrel))
        return;
    MarketplaceWindow& m = ostrel.marketplace;
    // Each change of the text starts the wait anew, so fast typing leads to one search and not to
    // one for each letter.
    m.debounce.reset();
    auto ctx = context_of(ostrel);
    PageJobs jobs;
    const bool wait = dialogs::query_changed(m.page, ctx.page, jobs);
    run_jobs(ostrel, std::move(jobs), cx);
    // The page has already dealt with the text, as when it filters the installed extensions, so no
    // registry search is due.
    if (!wait)
        return;
    // Copied at the time of typing. That is still the latest text when the timer ends, because a
    // newer one would have replaced this task.
    const std::string text(base::utf8::trim_ascii_space(ostrel.modal.surface.input_text));
    m.debounce = cx.spawn([text](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        co_await async.timer(marketplace_debounce);
        back_in_window_object(async, weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            // The page may have been closed or switched to the installed view during the wait; the
            // search would then change results nobody asked for.
            if (!marketplace_page_open(self) || self.marketplace.page.installed_view)
                return;
            search(self, text, 0, c);
            c.notify();
        });
    });
}

bool marketplace_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (!marketplace_page_open(ostrel))
        return false;
    const auto& m = keystroke.modifiers;
    // Combinations with these modifiers are left to other handlers; shift is judged separately for
    // the keys below.
    if (m.control || m.alt || m.platform || m.function)
        return false;
    if (keystroke.key == "enter" && !m.shift) {
        // Enter does not wait for the timer, and it starts again at the first result.
        search(ostrel, ostrel.modal.surface.input_text, 0, cx);
        cx.notify();
        return true;
    }
    if ((keystroke.key == "up" || keystroke.key == "down") && !m.shift) {
        auto ctx = context_of(ostrel);
        auto visible = dialogs::visible_extensions(ostrel.marketplace.page, ctx.page);
        // The key counts as handled even with nothing to select, so it does not go on to another
        // handler.
        if (visible.empty())
            return true;
        std::size_t at = 0;
        bool found = false;
        if (const auto& sel = ostrel.marketplace.page.selection)
            for (std::size_t i = 0; i < visible.size(); ++i)
                if (dialogs::entry_qualified_id(visible[i]) == dialogs::entry_qualified_id(*sel)) {
                    at = i;
                    found = true;
                }
        // Stays inside the list without wrapping: in five rows, down from index 4 gives min(5, 4)
        // = 4 and up from 0 stays 0, where subtracting would wrap the unsigned index. With no
        // selection among the rows, either key takes the first one.
        if (found)
            at = keystroke.key == "up" ? (at == 0 ? 0 : at - 1) : std::min(at + 1, visible.size() - 1);
        select(ostrel, visible[at], cx);
        cx.notify();
        return true;
    }
    return false;
}

// Returns the function that builds the page around the search field, or an empty one when the page
// is closed. It holds references to the window and context of this frame, so it must be called
// within the frame and not stored.
std::function<std::vector<AnyElement>(AnyElement field)> marketplace_body(Ostrel& ostrel, gui::Window& window,
                                                                          gui::Context<Ostrel>& cx)
{
    if (!marketplace_page_open(ostrel))
        return {};
    // Checked in each frame, so a policy that changes while the page is open clears the old
    // marketplace's results before they are drawn again.
    follow_marketplace_policy(ostrel);
    return [&ostrel, &window, &cx](AnyElement field) {
        // The page's buttons that come and go with the selection hold their letters in every
        // frame, so that the tabs and links beside them never take over a key ("Details" moved
        // between d and e as Enable and Disable took turns).
        for (std::string_view label : { "Retry", "Previous", "Next", "Registry page ↗", "Use Color Theme…", "Use File Icons",
                                        "Retry details", "Update", "Install", "Enable", "Disable" })
            (void)ostrel.commands.mnemonics.register_label(label);
        Painter p { ostrel, window, cx, ui_components::theme::Theme::global(cx.app()), marketplace_page_open };
        auto ctx = context_of(ostrel);
        const bool organization = settings::current_extension_policy()->distribution.marketplace.has_value();
        const float height = window.viewport_size().height.value;
        gui::Div page = gui::h_flex();
        page.id("open-vsx-page").gap(px(16)).items_start().flex_1().min_h(px(0))
            .h(px(std::max(0.79f * height - 85.0f, 100.0f)))
            .child(results_column(p, std::move(field), ctx, organization))
            .child(details_pane(p, ctx, height));
        std::vector<AnyElement> out;
        out.push_back(AnyElement(std::move(page)));
        return out;
    };
}

void release_page_resources(Ostrel& ostrel) { release_page_media(ostrel); }

void fill_marketplace_entry_points(commands::EntryPoints& entries)
{
    entries.set("extensions", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        // The command leads to the overview of extensions; this page is opened through
        // open_extensions_page.
        open_extensions_overview(host.ostrel, host.window, host.cx);
    });
}

void handle_marketplace_result(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    // The pointer form of any_cast gives null for a payload of another type instead of throwing,
    // and such an event is ignored.
    auto* result = std::any_cast<MarketplaceResult>(&payload);
    if (!result || !result->apply)
        return;
    result->apply(ostrel, cx);
    // The callbacks change the page's state but mostly do not ask for a redraw themselves, so it
    // is done here for all of them.
    cx.notify();
}

} // namespace app::window
