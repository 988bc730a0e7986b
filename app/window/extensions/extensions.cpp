/*
 * Finds the profile's extensions, loads the script ones into one worker host, and turns their
 * answers into panel tabs, messages and refreshes. The frame's poll starts the scan and repeats it
 * after a policy or catalogue change. Load and call results come back later as application events
 * and are matched against the pending loads and calls, so a result whose record is gone is
 * dropped. Command runs, panel events and refreshes share one request path, which sends the
 * selection with its file tokens and remembers the target tab. Rows and tokens live in the panel's
 * tab, while a panel drawn as a tree is kept beside it under the tab's id.
 */
#include "app/window/extensions/extensions.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/commands/file_commands.hpp"
#include "app/state/log_store.hpp"
#include "app/window/core/app_event_relay.hpp"
#include "app/window/core/back_in_window.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/language/language.hpp"
#include "app/window/operations/providers.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/extensions/hooks.hpp"
#include "app/window/core/shared_commands.hpp"
#include "app/window/editor/text_documents.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;

// The host keeps its compiled modules in "quickjs" in the program's cache folder; without
// one it keeps none.
fs::path quickjs_cache_folder()
{
    auto cache = base::program_cache_folder();
    return cache ? *cache / "quickjs" : fs::path();
}

} // namespace

// The line goes to the log channel and also to the window's list of problems, which
// poll_native_extensions empties before a rescan.
void log_extension_message(Ostrel& ostrel, std::string_view line)
{
    state::log_channel_line(state::open_log_channel(ostrel.workspace.borrow()->logs(), "ostrel", "Ostrel extensions"), line);
    ostrel.extensions.problems.emplace_back(line);
}

// Starts from the built-in markers and lets each declarative extension add its own. A manifest
// that cannot be read or parsed is passed over in silence; one whose markers are refused is
// reported in `problems`, and the loop goes on with the next folder.
language::WorkspaceRootMarkers declarative_root_markers(const fs::path& folder, std::vector<std::string>& problems)
{
    language::WorkspaceRootMarkers markers = language::builtin_workspace_manifest();
    std::error_code error;
    std::vector<fs::path> entries;
    // The iterator works with an error code, so a missing folder gives an empty list instead of an
    // exception, and an error midway ends the walk with the entries gathered so far.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    // Directory iteration has no defined order; sorting fixes the order in which markers are
    // merged and problems reported.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
        if (!fs::is_regular_file(entry / "extension.json", error))
            continue;
        auto text = base::read_file(entry / "extension.json");
        if (!text)
            continue;
        // The last argument turns parse exceptions off: text that is not JSON comes back as a
        // discarded value, which the next line tests first.
        auto manifest = language::Json::parse(*text, nullptr, false);
        if (manifest.is_discarded() || !manifest.is_object() || manifest.value("runtime", std::string()) != "declarative")
            continue;
        if (auto added = language::parse_workspace_manifest(markers, manifest); !added)
            problems.push_back(fmt::format("{}: {}", entry.string(), added.error().chain()));
    }
    return markers;
}

namespace {

// "declarative" and "node" extensions belong to the language client and the file-system
// providers; any other runtime, none, or a file that does not parse is the QuickJS host's.
bool runs_on_quickjs(const fs::path& manifest)
{
    auto text = base::read_file(manifest);
    // An unreadable manifest is left out, unlike one that reads but does not parse: that one still
    // goes to the host, and an error in the host's reply is logged for its folder.
    if (!text)
        return false;
    auto value = base::json::parse(*text);
    if (!value || !value->is_object())
        return true;
    auto runtime = value->find("runtime");
    if (runtime == value->end() || !runtime->is_string())
        return true;
    const auto& name = runtime->get_ref<const std::string&>();
    return name != "declarative" && name != "node";
}

// Runs one scan: notes what it is based on, replaces the file-system providers and root markers,
// then sends the script extensions to the worker. The loads finish later in
// handle_native_extension_started. The lists of the scan before must already be empty, since this
// function only appends to `loads`.
void discover(Ostrel& ostrel)
{
    auto& extensions = ostrel.extensions;
    extensions.discovered = true;
    // Noted before the folder is read: if the revision moves afterwards, the next poll sees the
    // difference and scans again.
    extensions.scanned_extensions_revision = ostrel.workspace.borrow()->extensions_revision;
    const fs::path folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
    std::error_code error;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (fs::is_regular_file(it->path() / "extension.json") && runs_on_quickjs(it->path() / "extension.json"))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    // The file-system providers of "node" extensions replace those of the last scan.
    extensions.scanned_policy = settings::current_extension_policy();
    if (settings::restricts_packages(*extensions.scanned_policy)) {
        // A policy that restricts packages loads none of the program's own extensions: only
        // the built-in schemes and markers stay, and nothing is reported. The worker goes too.
        extensions.host.reset();
        // The registry of this empty scan is still installed, because it has to take the place of
        // the providers from the scan before.
        install_provider_registry(scan_node_extensions({}, std::nullopt, folder.parent_path(), ostrel.workspace.borrow()->logs()).registry);
        ostrel.language.root_markers = language::builtin_workspace_manifest();
        return;
    }
    ProviderScan providers
        = scan_node_extensions(folder, ostrel.settings.settings.vscode.node, folder.parent_path(), ostrel.workspace.borrow()->logs());
    for (const std::string& problem : providers.problems)
        log_extension_message(ostrel, problem);
    install_provider_registry(std::move(providers.registry));
    std::vector<std::string> marker_problems;
    ostrel.language.root_markers = declarative_root_markers(folder, marker_problems);
    for (const std::string& problem : marker_problems)
        log_extension_message(ostrel, problem);
    // With nothing for QuickJS to run, no worker is started; one left from an earlier scan stays
    // for later use.
    if (found.empty())
        return;
    // One worker serves every scan of the window: a rescan sends it new loads, which replace
    // the extensions it holds under the same ids.
    if (!extensions.host)
        extensions.host.emplace(quickjs_host::QuickJsHost::start(quickjs_cache_folder()));
    // Stamps each load of this scan. An answer still on its way from scan 3 carries a 3, so once
    // the counter is 4 it is ignored, even when both scans load the same folder.
    std::uint64_t scan = ++extensions.scan;
    for (const auto& path : found) {
        std::string folder = path.string();
        extensions.loads.push_back(folder);
        // Both outcomes become the same kind of event: a reply holding a value or an error, or an
        // empty reply when the channel ends without one. Either way the folder can leave `loads`.
        auto started = [scan, folder](std::optional<quickjs_host::LoadReply> reply) {
            return AppEvent { AppEventKind::NativeExtensionStarted, NativeExtensionStarted { scan, folder, std::move(reply) } };
        };
        relay_app_events(
            extensions.host->request_load(path), ostrel.app_event_sender(),
            [started](quickjs_host::LoadReply reply) { return started(std::move(reply)); },
            [started] { return std::optional<AppEvent>(started(std::nullopt)); });
    }
}

// File references are unique in the process: two requests for one entry get two tokens.
std::string next_file_reference()
{
    // The increment comes before the use, so the tokens run "1", "2", "3"; the counter is atomic,
    // so concurrent calls cannot get the same one.
    static std::atomic<std::uint64_t> counter { 0 };
    return std::to_string(++counter);
}

// Gives an empty string when the pane has no folder tab at all. `pane` must be 0 or 1, as it
// indexes the panes unchecked.
std::string pane_location_text(Ostrel& ostrel, std::size_t pane)
{
    if (const panels::FolderView* view = ostrel.pane_folder_view(pane))
        return view->location.to_display_string();
    // A pane that shows no folder now names the folder of its first folder tab.
    for (const state::PaneTab& tab : ostrel.panes.panes[pane].tabs)
        if (const panels::LocationList* list = tab.folder_list())
            return panels::location_list_current(*list).location.to_display_string();
    return {};
}

// Extension and command are compared together: the same command id in another extension is a
// different panel. A tab without listing rows or without a provider does not match.
bool shows_panel(const state::PaneTab& tab, std::string_view extension, std::string_view command)
{
    const panels::ListingState* listing = tab.listing_rows();
    return listing && listing->provider && listing->provider->first == extension && listing->provider->second == command;
}

// Searches pane 0 before pane 1, each in tab order, and returns the pane and tab index. The
// indexes hold only until the tabs change, so a call that waits for its answer keeps the tab's id
// instead.
std::optional<std::pair<std::size_t, std::size_t>> find_panel_tab(const Ostrel& ostrel, std::string_view extension,
                                                                  std::string_view command)
{
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t i = 0; i < ostrel.panes.panes[p].tabs.size(); ++i)
            if (shows_panel(ostrel.panes.panes[p].tabs[i], extension, command))
                return std::pair { p, i };
    return std::nullopt;
}

// The pointer goes into the pane's tab list and must not be kept across a change of that list.
state::PaneTab* tab_by_id(Ostrel& ostrel, std::uint64_t id)
{
    auto found = ostrel.panes.find_tab(id);
    return found ? &ostrel.panes.panes[found->first].tabs[found->second] : nullptr;
}

// A call stays listed from queue_request until its reply is handled or a rescan clears the list,
// so a match means the tab still awaits an answer.
bool call_in_flight(const Ostrel& ostrel, std::uint64_t tab)
{
    for (const PendingExtensionCall& call : ostrel.extensions.calls)
        if (call.tab == tab)
            return true;
    return false;
}

// Queues a request: the target tab is the known one, else the first panel tab of this
// command; the tab's file references travel with the request so that its answer may name
// them again.
void queue_request(Ostrel& ostrel, std::string extension, std::string command, std::string title,
                   base::json::Value payload, std::optional<std::uint64_t> known_tab)
{
    auto& extensions = ostrel.extensions;
    // Without a worker, for instance under a policy that restricts packages, the request is
    // dropped silently.
    if (!extensions.host)
        return;
    std::optional<std::uint64_t> tab = known_tab;
    if (!tab)
        if (auto found = find_panel_tab(ostrel, extension, command))
            tab = ostrel.panes.panes[found->first].tabs[found->second].id;
    // The known tab may show something else by now; its tokens are handed on only while it still
    // shows this very panel.
    std::unordered_map<std::string, panels::Reference> references;
    if (tab)
        if (state::PaneTab* shown = tab_by_id(ostrel, *tab); shown && shows_panel(*shown, extension, command))
            references = shown->listing_rows()->handed_references;
    // Adds a fresh token for each selected entry to `references`, so it must run before the map
    // moves into the pending call. A tab holding tokens 4 and 5, with one file selected as 9,
    // leads to a call that accepts 4, 5 and 9.
    base::json::Value context = extension_call_context(ostrel, references);
    std::uint64_t id = ++extensions.next_call;
    auto replied = [id](quickjs_host::CallReply reply) {
        return AppEvent { AppEventKind::NativeExtensionReply, NativeExtensionReply { id, std::move(reply) } };
    };
    // A channel that ends without a reply is turned into an error reply, so that the call still
    // leaves the pending list; left there, it would hold back the tab's timed refreshes.
    relay_app_events(
        extensions.host->request_call(extension, command, std::move(context), std::move(payload)), ostrel.app_event_sender(),
        replied, [replied] { return std::optional<AppEvent>(replied(base::fail("The extension host ended before it answered"))); });
    // The strings are moved only here, after the request above has used them. The id, not the
    // position in the list, ties the reply to this record, since other calls may be removed first.
    PendingExtensionCall call { std::move(extension), std::move(command), std::move(title), tab, std::move(references), id };
    extensions.calls.push_back(std::move(call));
}

// Puts the answer's panel state into the tab that shows this panel (its columns' layout
// starts afresh when they changed), or into a new tab of the pane that is not active; that
// tab comes forward and its pane becomes active.
void show_panel(Ostrel& ostrel, const PendingExtensionCall& call, panels::ListingState next, gui::Context<Ostrel>& cx)
{
    std::optional<std::pair<std::size_t, std::size_t>> at;
    if (call.tab)
        at = ostrel.panes.find_tab(*call.tab);
    if (at && !shows_panel(ostrel.panes.panes[at->first].tabs[at->second], call.extension_id, call.command_id))
        at.reset();
    // Also covers a command run twice before its panel exists: both calls have no tab, the first
    // answer opens one, and the second finds it here and fills it instead of opening another.
    if (!at)
        at = find_panel_tab(ostrel, call.extension_id, call.command_id);
    if (at) {
        panels::ListingState& current = *ostrel.panes.panes[at->first].tabs[at->second].listing_rows();
        // Widths, hidden columns and sorting survive a refresh with equal columns. With other
        // columns they would refer to the old set: going from Name and Size to Name alone would
        // leave a sort by Size without its column.
        if (current.columns != next.columns) {
            current.columns = std::move(next.columns);
            current.widths.clear();
            current.hidden.clear();
            current.sort_column.reset();
            current.direction = panels::SortDirection::None;
            current.columns_strip_open = false;
            current.layout_dirty = false;
            current.layout_loaded = false;
        }
        // `provider` is not copied, because the tab was chosen for already having this pair.
        current.title = std::move(next.title);
        current.help_line = std::move(next.help_line);
        current.command_title = std::move(next.command_title);
        current.panel_actions = std::move(next.panel_actions);
        current.default_action = std::move(next.default_action);
        current.row_extras = std::move(next.row_extras);
        current.file_references = std::move(next.file_references);
        current.handed_references = std::move(next.handed_references);
        current.refresh_deadline = next.refresh_deadline;
        // The rows go in last, through listing_apply_rows and not by plain assignment, when the
        // columns and references are already those of the new answer.
        panels::listing_apply_rows(current, std::move(next.visible));
        ostrel.select_tab(at->first, at->second, cx);
        return;
    }
    // With two panes, 1 minus the active index is the other one: active 0 gives 1, active 1 gives
    // 0.
    std::size_t side = 1 - ostrel.panes.layout.active_pane;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::ListingContent { std::move(next) };
    state::Pane& pane = ostrel.panes.panes[side];
    pane.tabs.push_back(std::move(tab));
    ++pane.revision;
    ostrel.select_tab(side, pane.tabs.size() - 1, cx);
}

void report_failure(Ostrel& ostrel, const PendingExtensionCall& call, const base::Error& error)
{
    std::string text = error.chain();
    ostrel.notices.log_line(fmt::format("{}: {}", call.extension_id, text));
    ostrel.show_error_string("Extension: " + text);
}

// Works in order: the message, the panel's content, then refreshes of other panels. An error reply
// ends it at once, and a listing that names an unknown file ends it after the message, so neither
// changes a panel or starts a refresh.
void apply_reply(Ostrel& ostrel, PendingExtensionCall& call, quickjs_host::CallReply reply, gui::Context<Ostrel>& cx)
{
    // An answer for a panel tab that was closed meanwhile has nowhere to go.
    if (call.tab && !ostrel.panes.find_tab(*call.tab))
        return;
    if (!reply) {
        report_failure(ostrel, call, reply.error());
        return;
    }
    quickjs_host::ExtensionReply& answer = *reply;
    if (answer.message) {
        ostrel.notices.log_line(fmt::format("{}: {}", call.extension_id, *answer.message));
        ostrel.notices.set_status_text(*answer.message);
    }
    // The tab this answer updates. It starts as the call's own tab and is looked up again after
    // show_panel, which may have used another tab or opened a new one.
    std::optional<std::uint64_t> answered = call.tab;
    if (answer.listing) {
        // The whole listing is converted before show_panel touches a tab, so a rejected one leaves
        // the panel as it was.
        auto next = extension_panel_state(*answer.listing, call.references);
        if (!next) {
            report_failure(ostrel, call, next.error());
            return;
        }
        next->provider = std::pair { call.extension_id, call.command_id };
        next->title = call.title;
        next->command_title = call.title;
        // Counted from the handling of the answer, not from the request: an interval of 5000 makes
        // the refresh due five seconds from now. Without an interval the panel has no deadline and
        // time alone does not refresh it.
        if (answer.listing->refresh_interval_ms)
            next->refresh_deadline
                = cx.app().now() + std::chrono::milliseconds(*answer.listing->refresh_interval_ms);
        show_panel(ostrel, call, std::move(*next), cx);
        if (auto found = find_panel_tab(ostrel, call.extension_id, call.command_id))
            answered = ostrel.panes.panes[found->first].tabs[found->second].id;
    } else if (answer.panel) {
        // A tree of boxes, texts, tables and buttons: the panel tab keeps the listing's
        // bookkeeping (its extension, command and references) and shows the tree instead.
        panels::ListingState next;
        next.provider = std::pair { call.extension_id, call.command_id };
        next.title = call.title;
        next.command_title = call.title;
        // The tokens are carried over so that the next event from the tree's tab sends them along
        // and its answer may still name those files.
        next.handed_references = call.references;
        show_panel(ostrel, call, std::move(next), cx);
        if (auto found = find_panel_tab(ostrel, call.extension_id, call.command_id)) {
            answered = ostrel.panes.panes[found->first].tabs[found->second].id;
            // Stored under the tab's id, which for a new panel exists only after show_panel.
            // poll_native_extensions drops the trees of closed tabs.
            ostrel.extensions.panel_trees.insert_or_assign(*answered, std::move(*answer.panel));
        }
    }
    // A listing answer replaces a tree the tab showed.
    if (answer.listing && answered)
        ostrel.extensions.panel_trees.erase(*answered);
    // The panels the extension asked to refresh, but not the one this answer already updated.
    std::vector<std::uint64_t> refresh;
    for (const state::Pane& pane : ostrel.panes.panes)
        for (const state::PaneTab& tab : pane.tabs) {
            const panels::ListingState* listing = tab.listing_rows();
            // Without the last test, an extension that names its own panel in `refresh` would be
            // called again after each of its answers. When no tab was answered, the comparison
            // with the empty optional is false and excludes nothing.
            if (!listing || !listing->provider || listing->provider->first != call.extension_id || tab.id == answered)
                continue;
            if (std::find(answer.refresh.begin(), answer.refresh.end(), listing->provider->second) != answer.refresh.end())
                refresh.push_back(tab.id);
        }
    for (std::uint64_t id : refresh)
        send_virtual_panel_event(ostrel, id, std::nullopt);
}

// What F3 shows of a provider's file at most.
constexpr std::uint64_t provider_view_limit = 64 * 1024 * 1024;

// The read runs as a background task and the document opens when control is back in the window.
// The task holds its own share of the provider, so a rescan that installs another registry
// meanwhile does not destroy the one being read.
void read_provider_file(Ostrel& ostrel, std::size_t side, std::shared_ptr<const FileSystemProvider> provider,
                        locations::ProviderPath path, std::string name, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ostrel.notices.set_status_text(fmt::format("Opening {}…", path.to_uri()));
    cx.app()
        .spawn([weak = cx.weak_entity(), window_id = window.id(), side, provider, path,
                name](gui::AsyncApp& async) -> gui::Task<void> {
            // Awaited as a named task: GCC destroys a temporary inside `co_await` twice.
            auto work = async.background_spawn([provider, path] { return provider->read_file(path, provider_view_limit); });
            base::Result<std::string> bytes = co_await work;
            back_in_window(async, weak, window_id, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
                // Takes the "Opening" text away after success and failure alike.
                self.notices.set_status_text({});
                if (!bytes) {
                    self.show_error("Could Not Open File", bytes.error());
                } else {
                    state::TextDocumentContent document { name, name, path.to_uri() };
                    open_text_document(self, side, std::move(document), base::utf8::lossy(*bytes), window, c);
                }
                c.notify();
            });
        })
        .detach();
}

// Refreshes that fell due: the active tab of each pane when it is an extension panel whose
// deadline passed and whose last event was answered.
void send_due_refreshes(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    const base::Instant now = cx.app().now();
    for (std::size_t side = 0; side < 2; ++side) {
        panels::ListingState* listing = active_extension_panel(ostrel, side);
        if (!listing || !listing->refresh_deadline || *listing->refresh_deadline > now)
            continue;
        std::uint64_t id = ostrel.panes.panes[side].active_tab()->id;
        // The deadline is left set while a call is pending, so the refresh is tried again on a
        // later pass.
        if (call_in_flight(ostrel, id))
            continue;
        // Cleared before the request, so one deadline sends one refresh; the answer sets the next
        // one if it carries an interval.
        listing->refresh_deadline.reset();
        send_virtual_panel_event(ostrel, id, std::nullopt);
    }
}

} // namespace

// Tells the extension what the panes show and adds a token to `references` for each selected
// entry. A row in its answer can point to a file only by such a token, which extension_panel_state
// looks up in the same map.
base::json::Value extension_call_context(Ostrel& ostrel, std::unordered_map<std::string, panels::Reference>& references)
{
    const std::size_t active = ostrel.panes.layout.active_pane;
    base::json::Value selected = base::json::Value::array();
    const panels::FolderView* view = ostrel.pane_folder_view(active);
    // When the active pane shows no folder, the selection comes from the other pane. If neither
    // shows one, `selected` is sent as an empty array.
    if (!view)
        view = ostrel.pane_folder_view(1 - active);
    if (view)
        for (const panels::FolderEntry& entry : commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent)) {
            std::string token = next_file_reference();
            base::json::Value item = base::json::Value::object();
            item["name"] = entry.name;
            item["path"] = entry.location.to_display_string();
            item["size"] = entry.size;
            item["directory"] = entry.directory;
            item["fileRef"] = token;
            selected.push_back(std::move(item));
            references.insert_or_assign(token, panels::Reference { entry.location, entry.directory });
        }
    base::json::Value context = base::json::Value::object();
    // The paths follow the active pane even when the selection came from the other: with pane 1
    // active, `path` is pane 1's and `oppositePath` is pane 0's.
    context["path"] = pane_location_text(ostrel, active);
    context["oppositePath"] = pane_location_text(ostrel, 1 - active);
    context["selected"] = std::move(selected);
    return context;
}

// Converts a listing as a whole or fails as a whole: one row with an unknown token rejects it. The
// provider, titles and refresh deadline are left for the caller to fill in.
base::Result<panels::ListingState> extension_panel_state(const quickjs_host::VirtualPanel& listing,
                                                        const std::unordered_map<std::string, panels::Reference>& references)
{
    panels::ListingState state;
    for (const quickjs_host::ListingColumn& column : listing.columns)
        state.columns.push_back({ column.label, static_cast<float>(column.width) });
    state.help_line = listing.description;
    for (const quickjs_host::ListingAction& action : listing.actions)
        state.panel_actions.emplace_back(action.id, action.label);
    state.default_action = listing.default_action;
    state.handed_references = references;
    std::vector<panels::ListingEntry> rows;
    rows.reserve(listing.rows.size());
    for (const quickjs_host::ListingRow& row : listing.rows) {
        panels::ListingEntry entry;
        entry.key = panels::NamedKey { row.id };
        // A number keeps both its value and its printed form: 42 gives the number 42 and the text
        // "42". A boolean, null or nested value gives an empty cell, so the cells after it stay
        // under their own columns.
        for (const base::json::Value& cell : row.cells) {
            panels::ListingCell out;
            if (cell.is_string()) {
                out.text = cell.get_ref<const std::string&>();
            } else if (cell.is_number_unsigned()) {
                // Tested before the signed case, because is_number_integer is also true for
                // unsigned values, and 18446744073709551615 would not fit the signed type.
                out.number = cell.get<std::uint64_t>();
                out.text = cell.dump();
            } else if (cell.is_number_integer()) {
                out.number = cell.get<std::int64_t>();
                out.text = cell.dump();
            } else if (cell.is_number()) {
                out.number = cell.get<double>();
                out.text = cell.dump();
            }
            entry.cells.push_back(std::move(out));
        }
        if (row.file_ref) {
            auto found = references.find(*row.file_ref);
            if (found == references.end())
                return base::fail(std::string(unknown_file_reference));
            entry.folder = found->second.folder;
            // Keyed by the row's id, so of two rows with one id the later reference stays.
            state.file_references.insert_or_assign(row.id, found->second);
        }
        panels::ListingRowExtras extras;
        for (const quickjs_host::ListingAction& action : row.actions)
            extras.actions.emplace_back(action.id, action.label);
        extras.icon = row.icon;
        extras.color = row.color;
        // Only a row with an action, an icon or a colour gets a record; a plain row has none.
        if (!extras.actions.empty() || extras.icon || extras.color)
            state.row_extras[row.id] = std::move(extras);
        rows.push_back(std::move(entry));
    }
    state.visible = std::move(rows);
    return state;
}

// True means that loaded state was thrown away for a rescan; the window's first scan returns
// false. The lists must be emptied before discover, which appends new loads and problems to them.
bool poll_native_extensions(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto& extensions = ostrel.extensions;
    bool changed = false;
    // The policy changed since the scan (the watcher read the machine file again, or the
    // user's approval list changed): what was loaded goes and the folder is scanned again.
    // Unchanged policies are the same snapshot: the values are compared only when it changed.
    // Extensions installed, removed or reloaded (the profile's extensions revision moved) scan
    // the folder again too, on the worker the window has.
    auto policy = settings::current_extension_policy();
    // `discovered` is tested first because discover is what stores scanned_policy; before the
    // first scan there is nothing to dereference.
    const bool policy_changed
        = extensions.discovered && policy != extensions.scanned_policy && *policy != *extensions.scanned_policy;
    const bool catalogue_changed
        = extensions.discovered && extensions.scanned_extensions_revision != ostrel.workspace.borrow()->extensions_revision;
    if (policy_changed || catalogue_changed) {
        // Only a policy change ends the worker and drops the trees. After a catalogue change both
        // stay, so open tree panels keep their content while the extensions load again.
        if (policy_changed) {
            extensions.host.reset();
            extensions.panel_trees.clear();
        }
        extensions.loads.clear();
        extensions.commands.clear();
        // Replies to these calls may still arrive; they find no record and do nothing.
        extensions.calls.clear();
        extensions.problems.clear();
        ++extensions.revision;
        extensions.discovered = false;
        changed = true;
    }
    if (!extensions.discovered)
        discover(ostrel);
    std::erase_if(extensions.panel_trees, [&](const auto& tree) { return !ostrel.panes.find_tab(tree.first); });
    send_due_refreshes(ostrel, cx);
    return changed;
}

void handle_native_extension_started(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto& extensions = ostrel.extensions;
    auto* started = std::any_cast<NativeExtensionStarted>(&payload);
    // Events of an older scan stop here, and the search below drops those whose folder is no
    // longer awaited.
    if (!started || started->scan != extensions.scan)
        return;
    auto pending = std::find(extensions.loads.begin(), extensions.loads.end(), started->folder);
    if (pending == extensions.loads.end())
        return;
    extensions.loads.erase(pending);
    // The outer optional tells whether the host replied, the inner result whether the load worked.
    // An empty reply matches neither branch: the folder just stops being pending and nothing is
    // logged.
    if (started->reply && !*started->reply) {
        log_extension_message(ostrel, fmt::format("{}: {}", started->folder, started->reply->error().chain()));
    } else if (started->reply) {
        for (auto& contribution : (**started->reply).contributions) {
            // Viewer contributions are kept out of the commands, and so out of the palette. The
            // manifest's id is stored with each command because a request needs both ids.
            if (!contribution.viewer)
                extensions.commands.push_back({ (**started->reply).manifest.id, std::move(contribution) });
        }
        ++extensions.revision;
    }
    send_due_refreshes(ostrel, cx);
    cx.notify();
}

void handle_native_extension_reply(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto& extensions = ostrel.extensions;
    auto* replied = std::any_cast<NativeExtensionReply>(&payload);
    if (!replied)
        return;
    auto found = std::find_if(extensions.calls.begin(), extensions.calls.end(),
                              [&](const PendingExtensionCall& call) { return call.id == replied->call; });
    if (found == extensions.calls.end())
        return;
    // Taken off the list before it is applied: apply_reply may queue calls, which can reallocate
    // the list, and call_in_flight must no longer count this one.
    PendingExtensionCall call = std::move(*found);
    extensions.calls.erase(found);
    // Applying one may queue more (refreshes).
    apply_reply(ostrel, call, std::move(replied->reply), cx);
    // A refresh that fell due while this call was pending can go out now.
    send_due_refreshes(ostrel, cx);
    cx.notify();
}

std::vector<commands::PaletteEntry> extension_palette_entries(const Ostrel& ostrel)
{
    std::vector<commands::PaletteEntry> entries;
    for (const auto& command : ostrel.extensions.commands)
        entries.push_back({ command.contribution.id, command.contribution.title, "Extension" });
    return entries;
}

// When two extensions use the same command id, the one whose load was answered first runs. False
// means that no command has this id or that there is no worker.
bool run_extension_command(Ostrel& ostrel, std::string_view id)
{
    for (const auto& command : ostrel.extensions.commands) {
        if (command.contribution.id != id || !ostrel.extensions.host)
            continue;
        // A plain run sends JSON null as its payload. With no known tab, queue_request looks for
        // an open panel of the command itself.
        queue_request(ostrel, command.extension_id, command.contribution.id, command.contribution.title, nullptr,
                      std::nullopt);
        return true;
    }
    return false;
}

// Without an action this is the refresh request, used by deadlines, by the refresh command and by
// answers that name other panels. listing_event builds the event from the panel's present state. A
// closed tab, or one without a provider, is ignored.
void send_virtual_panel_event(Ostrel& ostrel, std::uint64_t tab_id, const std::optional<std::string>& action)
{
    state::PaneTab* tab = tab_by_id(ostrel, tab_id);
    const panels::ListingState* listing = tab ? tab->listing_rows() : nullptr;
    if (!listing || !listing->provider)
        return;
    base::json::Value event = panels::listing_event(*listing, action);
    queue_request(ostrel, listing->provider->first, listing->provider->second, listing->command_title, std::move(event),
                  tab_id);
}

// The event carries only the button's id: "save" is sent as {"id":"save"}.
void send_panel_button_event(Ostrel& ostrel, std::uint64_t tab_id, const std::string& button)
{
    base::json::Value event = base::json::Value::object();
    event["id"] = button;
    send_virtual_panel_row_event(ostrel, tab_id, std::move(event));
}

// Here the caller supplies the finished event; the tab only gives the extension, the command and
// the title.
void send_virtual_panel_row_event(Ostrel& ostrel, std::uint64_t tab_id, base::json::Value event)
{
    state::PaneTab* tab = tab_by_id(ostrel, tab_id);
    const panels::ListingState* listing = tab ? tab->listing_rows() : nullptr;
    if (!listing || !listing->provider)
        return;
    queue_request(ostrel, listing->provider->first, listing->provider->second, listing->command_title, std::move(event),
                  tab_id);
}

// Each handler returns false when the active pane is not its case and true once it has dealt with
// the command. "view" is chained twice: for the file of a panel's row and for a file in an
// extension's file system.
void fill_extension_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    // The ids are views of string literals, which last as long as the program, so the handlers may
    // keep them by value.
    for (std::string_view id : { "open", "view", "edit" })
        entries.set(id, chain_command(entries, id, [id](H& h) {
            HostWindow host = host_window(h);
            const std::size_t side = host.ostrel.panes.layout.active_pane;
            panels::ListingState* panel = active_extension_panel(host.ostrel, side);
            if (!panel)
                return false;
            // "open" with a default action goes to the extension. "view", "edit" and an "open"
            // without that action use the file of the cursor's row; if the row has none, nothing
            // opens, yet the command counts as handled.
            if (id == "open" && panel->default_action) {
                send_virtual_panel_event(host.ostrel, host.ostrel.panes.panes[side].active_tab()->id, panel->default_action);
                h.redraw();
            } else if (auto file = panels::listing_cursor_file(*panel)) {
                room_hooks<ExtensionsHooks>().open_listing_reference(h, *file, id);
            }
            return true;
        }));
    // F3 on a file of an extension's file system: its bytes, read by the extension, shown
    // read-only (the providers have no way to write).
    entries.set("view", chain_command(entries, "view", [](H& h) {
        HostWindow host = host_window(h);
        const std::size_t side = host.ostrel.panes.layout.active_pane;
        const panels::FolderView* view = host.ostrel.pane_folder_view(side);
        // The bound also covers an empty folder, where cursor 0 is not below size 0.
        if (!view || view->cursor >= view->entries->size())
            return false;
        const panels::FolderEntry& entry = (*view->entries)[view->cursor];
        if (entry.directory || entry.parent)
            return false;
        return view_extension_file(host.ostrel, side, entry.location, host.window, host.cx);
    }));
    entries.set("refresh", chain_command(entries, "refresh", [](H& h) {
        HostWindow host = host_window(h);
        const std::size_t side = host.ostrel.panes.layout.active_pane;
        if (!active_extension_panel(host.ostrel, side))
            return false;
        send_virtual_panel_event(host.ostrel, host.ostrel.panes.panes[side].active_tab()->id, std::nullopt);
        return true;
    }));
}

// True means that a provider serves the location's scheme and the read has begun, not that the
// file opened: a read error is shown later by read_provider_file. False means the location is not
// a provider's or its scheme is not registered.
bool view_extension_file(Ostrel& ostrel, std::size_t side, const panels::PanelLocation& location, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    const auto* provider = location.as_provider();
    if (!provider)
        return false;
    auto registry = provider_registry();
    auto found = registry->find(provider->path.scheme);
    if (found == registry->end())
        return false;
    read_provider_file(ostrel, side, found->second, provider->path, location.display_name(), window, cx);
    return true;
}

// Null for a side other than 0 or 1, for a tab without listing rows, and for a listing that has no
// provider. Otherwise the pointer is to the tab's live state, so changes made through it, such as
// clearing the deadline, take effect in the tab.
panels::ListingState* active_extension_panel(Ostrel& ostrel, std::size_t side)
{
    if (side > 1)
        return nullptr;
    state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
    panels::ListingState* listing = tab ? tab->listing_rows() : nullptr;
    return listing && listing->provider ? listing : nullptr;
}

} // namespace app::window
