/*
 * Asks the editor's language server for symbols and locations, and turns the answers into caret
 * moves, pick lists or a References tab. A request first syncs the editor's text and then waits in
 * a spawned task. Because the window may have changed by then, each continuation checks picker,
 * editor, overlay or version before it touches anything. The rows behind an open pick live in
 * `ostrel.symbols`, parallel to the options of the modal, so an accepted option index is also a
 * row index. Both kinds of pick share the modal surface and are told apart by their purpose
 * string. The editor's context menu is built here too, and its FindAt entries come back in through
 * find_at.
 */
#include "app/window/editor/symbol_lists.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/archives/bounded.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/dialogs/lists.hpp"
#include "app/language/location_lists.hpp"
#include "app/language/results.hpp"
#include "app/panels/text_case.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/range_rows.hpp"
#include "base/file_uri.hpp"
#include "gui/async_context.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"
#include "text/segmentation.hpp"
#include "ui-base/input/actions.hpp"

namespace app::window {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorState;
using language::Json;
using language::ProtocolLocation;
using language::ProtocolPosition;
using language::SyncedDocument;

namespace {

// The purpose strings are how open_pick recognises its own modals, so the two must differ from
// each other and from the purpose of other option picks.
constexpr std::string_view symbol_pick = "symbols";
constexpr std::string_view location_pick = "locations";
constexpr std::string_view find_symbols_title = "Find Symbols";
constexpr std::string_view go_to_symbol_title = "Go to Symbol";
constexpr auto workspace_search_wait = std::chrono::milliseconds(150);

// The location methods: list title and error title.
struct LocationMethod {
    // The entry point name that fill_symbol_entry_points registers for this method.
    std::string_view command;
    std::string_view method;
    // Used in two forms: as it stands in the pick's title, such as "Declarations (3)", and in
    // lower case in messages, such as "No declarations found".
    std::string_view list_title;
    std::string_view error_title;
};
constexpr LocationMethod location_methods[] = {
    { "references", "textDocument/references", "References", "Find References" },
    { "implementation", "textDocument/implementation", "Implementations", "Go to Implementation" },
    { "declaration", "textDocument/declaration", "Declarations", "Go to Declaration" },
    { "type-definition", "textDocument/typeDefinition", "Type definitions", "Go to Type Definition" },
};

// Null for a method outside the table. run_symbol_command turns such a method away before it
// builds a request, which is why finish_symbol_command can dereference the result unchecked.
const LocationMethod* location_method(std::string_view method)
{
    for (const auto& m : location_methods)
        if (m.method == method)
            return &m;
    return nullptr;
}

// Goes in step with location_methods: a method listed there but not here counts as not announced,
// so run_symbol_command would send nothing and finish with an empty list.
bool announces(const language::EditorProviders& p, std::string_view method)
{
    if (method == "textDocument/references")
        return p.references;
    if (method == "textDocument/implementation")
        return p.implementation;
    if (method == "textDocument/declaration")
        return p.declaration;
    if (method == "textDocument/typeDefinition")
        return p.type_definition;
    return false;
}

// Returns an owning pointer, so a task can hold the document across a wait even if its entry
// leaves the map meanwhile. Null when the editor has no synced document.
std::shared_ptr<SyncedDocument> server_document(const Ostrel& ostrel, std::uint64_t editor)
{
    auto found = server_documents(ostrel).find(editor);
    return found == server_documents(ostrel).end() ? nullptr : found->second;
}

// The pointer reaches into the modal's own state and is good only until that modal is replaced or
// dismissed. Look it up again after a wait instead of keeping it.
dialogs::OptionPickModal* open_pick(Ostrel& ostrel, std::string_view purpose)
{
    auto& state = ostrel.modal.surface.state;
    auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    return pick && pick->purpose == purpose ? pick : nullptr;
}

// Where a server's URI opens: a member of the archive its server serves, or a local file.
std::optional<panels::PanelLocation> location_target(const Ostrel& ostrel, const std::string& uri)
{
    // The archive lookup comes first and a plain file path second. A URI that fits neither gives
    // no target, and the callers choose between skipping it, reporting it and asking the server.
    if (auto member = room_hooks<EditorHooks>().tree_location_of_uri(ostrel, uri))
        return member;
    if (auto path = base::file_uri_to_path(uri))
        return panels::PanelLocation::local(*path);
    return std::nullopt;
}

// Opens a location in `pane` with the caret at the position: an editor of that pane already
// showing the file gets the caret, anything else opens there.
void open_location_in_tab(Ostrel& ostrel, std::size_t pane, const panels::PanelLocation& target, ProtocolPosition at,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    ::text::Position position { ::text::rows(at.line), ::text::utf16(at.character) };
    // Only local files are matched against the open tabs here; an archive member goes straight to
    // open_archive_member_editor below. The character column is counted in UTF-16 units, the
    // protocol's measure, and is kept in that unit in `position`.
    if (auto path = target.local_path()) {
        for (const auto& tab : ostrel.panes.panes[pane].tabs)
            if (auto id = tab.editor_id())
                if (const EditorDocument* document = ostrel.editors.documents.find(*id); document && document->path == *path) {
                    set_editor_cursor(ostrel, *id, at.line, at.character, window, cx);
                    return;
                }
        // The position is left with the hook before the open call, because there is no editor yet
        // whose caret could be set.
        room_hooks<EditorHooks>().reveal_after_open(ostrel, *path, position);
        open_editor_file(ostrel, pane, *path, false, window, cx);
        return;
    }
    room_hooks<EditorHooks>().reveal_after_open(ostrel, fs::path(target.to_display_string()), position);
    open_archive_member_editor(ostrel, pane, target, window, cx);
}

// ---- Symbol picker ----------------------------------------------------------------------

void apply_symbol_rows(Ostrel& ostrel, std::uint64_t picker, const std::string& query,
    base::Result<std::vector<language::SymbolRow>> rows, gui::Context<Ostrel>& cx)
{
    // Late answers end here. The picker number rules out an answer for an earlier picker, and the
    // query one for an earlier filter text. With "foo" in the field, for example, rows fetched for
    // "fo" are dropped. The modal must also still be showing the symbol pick.
    dialogs::OptionPickModal* pick = open_pick(ostrel, symbol_pick);
    SymbolPicker* state = ostrel.symbols.picker ? &*ostrel.symbols.picker : nullptr;
    if (!pick || !state || state->picker != picker || state->query != query)
        return;
    pick->pending = false;
    // On failure the list stays empty, since refresh_symbol_picker cleared it when it asked; only
    // the waiting mark has been taken off.
    if (!rows) {
        ostrel.show_error(std::string(find_symbols_title), rows.error());
        cx.notify();
        return;
    }
    pick->options.clear();
    for (const auto& row : *rows) {
        dialogs::PickOption option;
        option.label = row.name;
        if (row.container && !row.container->empty())
            option.description = *row.container;
        // Only workspace rows carry a path. A URI without a target leaves the detail empty but
        // keeps the row, so options and rows stay the same length.
        if (state->workspace)
            if (auto target = location_target(ostrel, row.uri))
                option.detail = target->to_display_string();
        pick->options.push_back(std::move(option));
    }
    // Moved only after the loop, which still reads the rows. Their order must match the options,
    // since accept_symbol_list_row uses the chosen index on this vector.
    state->rows = std::move(*rows);
    cx.notify();
}

// Opens nothing when there is no active editor, no synced document, no known features, or no
// announced support for the kind of symbols asked for.
void open_symbol_picker(Ostrel& ostrel, bool workspace, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = active_editor(ostrel);
    EditorDocument* editor = id ? ostrel.editors.documents.find(*id) : nullptr;
    auto document = id ? server_document(ostrel, *id) : nullptr;
    if (!editor || !document || !document->features
        || !(workspace ? document->features->workspace_symbols : document->features->document_symbols))
        return;
    // Synced before the first fetch so that the server answers for the text the editor shows now,
    // unsaved edits included.
    document->sync_text(editor->view.read(cx.app()).document());
    SymbolPicker picker;
    // Counted up for each picker, so the first is 1 and no two share a number. apply_symbol_rows
    // relies on this to tell a reopened picker from the one before it.
    picker.picker = ++ostrel.symbols.pickers;
    picker.editor = *id;
    picker.workspace = workspace;
    picker.document = document;
    ostrel.symbols.picker = std::move(picker);
    // At most one of the picker and the location list is kept, matching the single pick the modal
    // can show.
    ostrel.symbols.locations.reset();
    dialogs::OptionPickModal pick;
    pick.title = workspace ? "Go to Symbol in Workspace" : "Go to Symbol in File";
    pick.purpose = std::string(symbol_pick);
    // The workspace list is the server's search; the file list filters by name and container.
    pick.symbol_search = workspace;
    pick.match_on_description = true;
    pick.request_number = static_cast<std::int64_t>(ostrel.symbols.pickers);
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    ostrel.modal.surface.placeholder = "Type a symbol name";
    // Has to come last: it needs both the stored picker and the open modal, and returns without
    // asking if either is absent.
    refresh_symbol_picker(ostrel, cx);
}

// A coroutine that takes its arguments by value: they are used after the first suspension, when
// references to a caller's variables could be dangling.
gui::Task<base::Result<std::vector<language::SymbolRow>>> fetch_symbols(std::shared_ptr<SyncedDocument> document,
    bool workspace, std::string query)
{
    // Each changed text replaces the picker's task, so the wait gathers keystrokes: typing "fo"
    // and then "foo" within 150 ms leaves only "foo" to be sent. The file list is fetched once and
    // needs no wait.
    if (workspace)
        co_await gui::timer(workspace_search_wait);
    Json params = workspace ? Json { { "query", query } } : Json { { "textDocument", { { "uri", document->uri() } } } };
    auto sent = language::send_document_request(*document, workspace ? "ostrel/workspaceSymbols" : "ostrel/documentSymbols",
        std::move(params));
    if (!sent)
        co_return tl::unexpected(sent.error());
    auto reply = co_await await_reply(std::move(*sent));
    if (!reply)
        co_return tl::unexpected(reply.error());
    co_return language::read_symbol_rows(*reply);
}

// The symbol's place opens in the active pane; a lazily found one is asked for first.
void go_to_symbol(Ostrel& ostrel, const SymbolPicker& picker, const language::SymbolRow& row, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    // Three cases: a row with a target and a position opens at once; a row lacking either but
    // carrying a resolve id is looked up at the server; a row with neither way out is reported as
    // an error.
    auto target = location_target(ostrel, row.uri);
    if (target && row.position) {
        open_location_in_tab(ostrel, ostrel.panes.layout.active_pane, *target, *row.position, window, cx);
        return;
    }
    if (!row.resolve) {
        ostrel.show_error(std::string(go_to_symbol_title), base::Error(fmt::format("Unsupported symbol location: {}", row.uri)));
        return;
    }
    auto sent = language::send_document_request(*picker.document, "ostrel/resolveWorkspaceSymbol", Json { { "id", *row.resolve } });
    if (!sent) {
        ostrel.show_error(std::string(go_to_symbol_title), sent.error());
        return;
    }
    // Only the editor's number goes into the task. `picker` and `row` are references to the
    // caller's data, which is gone by the time the answer arrives.
    std::uint64_t editor = picker.editor;
    cx.spawn([reply = std::move(*sent), editor](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto answer = co_await await_reply(std::move(reply));
          (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              // The user has moved on if a dialog is up or another editor is active, so the late
              // answer must not steal the focus or open a tab.
              if (window_overlay(self).has_overlay() || active_editor(self) != editor)
                  return;
              // A failed reply, an unreadable record and a URI without a target all end up as an
              // error in `location`, which leaves one error path and makes `*target` valid on the
              // other.
              base::Result<ProtocolLocation> location = answer ? language::read_record<ProtocolLocation>(*answer)
                                                               : base::Result<ProtocolLocation>(tl::unexpected(answer.error()));
              std::optional<panels::PanelLocation> target;
              if (location) {
                  target = location_target(self, location->uri);
                  if (!target)
                      location = base::fail("Unsupported symbol location");
              }
              if (!location)
                  self.show_error(std::string(go_to_symbol_title), location.error());
              else
                  open_location_in_tab(self, self.panes.layout.active_pane, *target, location->range.start, w, c);
              c.notify();
          });
      }).detach();
}

// ---- Location commands ------------------------------------------------------------------

struct SymbolRequest {
    std::uint64_t editor { 0 };
    ::text::ByteCount offset;
    std::string method;
    // Empty when the offset touches no word; the References tab then gets an empty string for it.
    std::optional<std::string> cursor_word;
    // The text version and connection generation at the time of asking. finish_symbol_command
    // compares them with the current ones to tell whether the answer's positions still apply.
    std::int32_t version { 0 };
    std::uint64_t generation { 0 };
};

// Tries to open the location itself first and hands it to the server only when the URI has no
// target here.
void open_editor_location(Ostrel& ostrel, std::uint64_t editor, const ProtocolLocation& location, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    if (auto target = location_target(ostrel, location.uri)) {
        open_location_in_tab(ostrel, ostrel.panes.layout.active_pane, *target, location.range.start, window, cx);
        return;
    }
    // The server may know how to show what it named (a virtual document of a language host).
    auto document = server_document(ostrel, editor);
    Json params { { "uri", location.uri }, { "range", language::to_json(location.range) } };
    // If the editor closed in the meantime there is no document to ask. That becomes an error
    // result too, so both failures show the same status text.
    auto sent = document ? language::send_document_request(*document, "ostrel/openNavigationTarget", std::move(params))
                         : base::Result<language::PendingReply>(base::fail("Editor is closed"));
    if (!sent) {
        ostrel.notices.set_status_text(fmt::format("Cannot open {}", location.uri));
        return;
    }
    cx.spawn([reply = std::move(*sent), uri = location.uri, editor](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable
                 -> gui::Task<void> {
          // Only a reply of exactly `true` counts as shown by the server. An error or any other
          // value leads to the status text, provided the editor still exists.
          auto answer = co_await await_reply(std::move(reply));
          if (answer && *answer == Json(true))
              co_return;
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
              if (!self.editors.documents.find(editor))
                  return;
              self.notices.set_status_text(fmt::format("Cannot open {}", uri));
              c.notify();
          });
      }).detach();
}

void open_references_view(Ostrel& ostrel, const SymbolRequest& request, const std::vector<ProtocolLocation>& locations,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::vector<language::ReferenceFile> files;
    // Groups the locations by file, in the order files first appear. Locations in a, b, a give
    // index_of a=0 and b=1, with two ranges under a and one under b. Positions are stored instead
    // of pointers because `files` may reallocate as it grows.
    std::map<std::string, std::size_t> index_of;
    for (const auto& location : locations) {
        auto target = location_target(ostrel, location.uri);
        // A location that has no target here is left out of the tab.
        if (!target)
            continue;
        std::string key = target->to_display_string();
        auto [at, added] = index_of.emplace(key, files.size());
        if (added)
            files.push_back({ *target, {}, std::nullopt });
        files[at->second].ranges.push_back(location.range);
    }
    // What an editor shows, saved or not, is what the rows show.
    for (auto& file : files)
        if (auto path = file.location.local_path())
            if (auto editor = open_editor_of(ostrel, *path))
                if (const EditorDocument* document = ostrel.editors.documents.find(*editor))
                    file.snapshot = document->view.read(cx.app()).text();

    room_hooks<EditorHooks>().open_references_tab(ostrel, request.cursor_word.value_or(""), std::move(files), window, cx);
}

void finish_symbol_command(Ostrel& ostrel, const SymbolRequest& request, base::Result<Json> reply, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    // Gives up silently when the answer no longer concerns what the user sees: the editor is
    // closed or inactive, an overlay is up, or the server connection has another generation than
    // the one that was asked.
    EditorDocument* editor = ostrel.editors.documents.find(request.editor);
    auto document = server_document(ostrel, request.editor);
    if (!editor || active_editor(ostrel) != request.editor || window_overlay(ostrel).has_overlay() || !document
        || document->connection().generation() != request.generation)
        return;
    // Must precede the version check. Edits made during the wait reach `version()` only through
    // this sync; a request sent at version 7 then meets version 8 and is refused, instead of
    // jumping to positions that have shifted.
    document->sync_text(editor->view.read(cx.app()).document());
    const LocationMethod& method = *location_method(request.method);
    std::string title(method.error_title);
    if (!reply) {
        ostrel.show_error(title, reply.error());
        return;
    }
    if (document->version() != request.version) {
        ostrel.show_error_card(title, base::Error("Document changed. Run the command again."));
        return;
    }
    auto locations = language::read_location_list(*reply);
    if (!locations) {
        ostrel.show_error(title, locations.error());
        return;
    }
    // References branch off before the sorting and the empty check: they keep the server's order,
    // and an empty answer still opens a tab.
    if (request.method == references_method) {
        open_references_view(ostrel, request, *locations, window, cx);
        return;
    }
    auto sorted = language::sorted_unique_locations(std::move(*locations));
    std::string lower = panels::to_lower_full(method.list_title);
    if (sorted.empty()) {
        ostrel.notices.set_status_text(fmt::format("No {} found", lower));
        return;
    }
    // A single answer needs no choice and opens directly. The count is taken after
    // sorted_unique_locations has run.
    if (sorted.size() == 1) {
        open_editor_location(ostrel, request.editor, sorted.front(), window, cx);
        return;
    }
    dialogs::OptionPickModal pick;
    pick.title = fmt::format("{} ({})", method.list_title, sorted.size());
    pick.purpose = std::string(location_pick);
    pick.match_on_detail = true;
    for (const auto& location : sorted) {
        // A location without a target still gets a row, labelled with its raw URI, because
        // open_editor_location can pass it on to the server when chosen.
        auto target = location_target(ostrel, location.uri);
        std::string detail = target ? target->to_display_string() : location.uri;
        dialogs::PickOption option;
        // The label is built from `detail` before the next line moves that string away.
        option.label = language::location_row_label(detail, location.range.start);
        option.detail = std::move(detail);
        pick.options.push_back(std::move(option));
    }
    ostrel.symbols.picker.reset();
    // Stored in the same order as the options above, so the accepted index finds its location. The
    // editor is kept along with it because the server may have to be asked on its behalf.
    ostrel.symbols.locations = LocationList { request.editor, std::move(sorted) };
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    ostrel.modal.surface.placeholder = fmt::format("Filter {}", lower);
}

void run_location_command(commands::CommandHost& h, std::string_view method)
{
    HostWindow host = host_window(h);
    auto id = active_editor(host.ostrel);
    const EditorDocument* document = id ? host.ostrel.editors.documents.find(*id) : nullptr;
    if (!document)
        return;
    const EditorState& state = document->view.read(host.cx.app());
    // The head of the primary selection.
    run_symbol_command(host.ostrel, *id, state.selections().primary().head(), method, host.window, host.cx);
}

// Opens the editor's context menu at its caret, for the keyboard.
void open_editor_menu(commands::CommandHost& h)
{
    HostWindow host = host_window(h);
    auto id = active_editor(host.ostrel);
    const EditorDocument* document = id ? host.ostrel.editors.documents.find(*id) : nullptr;
    // Without an anchor the menu's offset is the start of the primary selection, whereas the
    // location commands run from the selection's head.
    auto flags = id ? editor_menu_flags(host.ostrel, *id, std::nullopt, host.cx.app()) : std::nullopt;
    if (!document || !flags)
        return;
    const EditorState& state = document->view.read(host.cx.app());
    auto caret = state.cursor_offset();
    auto bounds = state.bounds_for_range(caret, caret);
    // The menu hangs from the caret's lower edge: a caret at y 100 with height 20 puts it at y
    // 120. When the caret has no bounds, the fixed point (40, 40) is used.
    gui::Point<gui::Pixels> at = bounds ? gui::Point<gui::Pixels> { bounds->origin.x, bounds->origin.y + bounds->size.height }
                                        : gui::Point<gui::Pixels> { gui::px(40), gui::px(40) };
    auto menu = with_contributed_editor_items(editor_context_menu(*flags), host.ostrel, host.ostrel.panes.layout.active_pane, *id,
        host.cx.app());
    ui_components::menu::show_context_menu(std::move(menu), host.window, host.cx.app(), at);
}

} // namespace

// ---- Entry points and the pieces the modal calls --------------------------------------------

void refresh_symbol_picker(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    // Called on opening and again when the modal's text changes. If the symbol pick is no longer
    // showing, the stored picker is dropped, and its task with it.
    dialogs::OptionPickModal* pick = open_pick(ostrel, symbol_pick);
    if (!pick || !ostrel.symbols.picker) {
        if (!pick)
            ostrel.symbols.picker.reset();
        return;
    }
    SymbolPicker& picker = *ostrel.symbols.picker;
    // The file list always uses the empty query. It differs from the unset query on the first call
    // and equals it on later ones, so that list is fetched once and then filtered locally.
    std::string query = picker.workspace ? ostrel.modal.surface.input_text : std::string();
    if (picker.query && *picker.query == query)
        return;
    picker.query = query;
    // The old task and rows go before the new request starts, so no outdated row can be accepted
    // while the answer is awaited.
    picker.task.reset();
    picker.rows.clear();
    pick->options.clear();
    pick->request_text = query;
    pick->pending = false;
    ostrel.modal.surface.selection = 0;
    // A blank workspace search asks nothing and shows an empty list that is not marked as waiting.
    if (picker.workspace && ::text::trim_white_space(query).empty())
        return;
    pick->pending = true;
    // The task is held by the picker, so closing or replacing the picker ends the wait. It carries
    // the picker's number and query for the check in apply_symbol_rows.
    picker.task = cx.spawn([document = picker.document, workspace = picker.workspace, query, id = picker.picker](
                               gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        auto rows = co_await fetch_symbols(document, workspace, query);
        (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) { apply_symbol_rows(self, id, query, std::move(rows), c); });
    });
}

bool accept_symbol_list_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const dialogs::OptionPickModal* symbols = open_pick(ostrel, symbol_pick);
    const dialogs::OptionPickModal* locations = open_pick(ostrel, location_pick);
    const dialogs::OptionPickModal* pick = symbols ? symbols : locations;
    if (!pick)
        return false;
    // The choice is read before the dismissal, because the pick, the filter text and the selection
    // all belong to the modal. Afterwards `symbols` and `locations` serve only as flags and must
    // not be dereferenced.
    auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
    // Both are moved out into locals, which clears the window's state before anything opens and
    // keeps the chosen row alive for the call below.
    std::optional<SymbolPicker> picker = std::exchange(ostrel.symbols.picker, std::nullopt);
    std::optional<LocationList> list = std::exchange(ostrel.symbols.locations, std::nullopt);
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
    // The bounds check covers a pick whose rows were not there to match. With nothing chosen the
    // modal still closes, and the call still reports the event as handled.
    if (chosen && symbols && picker && *chosen < picker->rows.size())
        go_to_symbol(ostrel, *picker, picker->rows[*chosen], window, cx);
    else if (chosen && locations && list && *chosen < list->locations.size())
        open_editor_location(ostrel, list->editor, list->locations[*chosen], window, cx);
    cx.notify();
    return true;
}

void run_symbol_command(Ostrel& ostrel, std::uint64_t editor, ::text::ByteCount offset, std::string_view method,
    gui::Window&, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(editor);
    auto synced = server_document(ostrel, editor);
    const LocationMethod* known = location_method(method);
    if (!document || !synced || !known)
        return;
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    // The sync comes before the version is recorded and the position computed, so request, version
    // and `text` all describe the same content.
    synced->sync_text(state.document());
    SymbolRequest request;
    request.editor = editor;
    request.offset = offset;
    request.method = std::string(method);
    if (auto word = ::text::RopeExt::word_at(text, offset); word && word->len().value > 0)
        request.cursor_word = text.to_string(*word);
    request.version = synced->version();
    request.generation = synced->connection().generation();
    std::optional<language::PendingReply> reply;
    // When the server does not announce the method nothing is sent and `reply` stays unset. The
    // task below then finishes with an empty array, so the user gets "No implementations found" or
    // an empty References tab, not an error.
    if (synced->features && announces(*synced->features, method)) {
        Json params = language::text_document_position_params(*synced, text, offset);
        if (method == references_method)
            params["context"] = Json { { "includeDeclaration", true } };
        auto sent = language::send_document_request(*synced, std::string(method), std::move(params));
        if (!sent) {
            ostrel.show_error(std::string(known->error_title), sent.error());
            return;
        }
        reply = std::move(*sent);
    }
    // A newer command of the editor drops this one's wait.
    ostrel.symbols.pending.insert_or_assign(editor,
        cx.spawn([reply = std::move(reply), request](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
            base::Result<Json> gathered = Json::array();
            if (reply) {
                auto answer = co_await await_reply(std::move(*reply));
                // Links become locations at their targets' selections.
                gathered = language::location_list_results({ std::move(answer) });
            }
            (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                finish_symbol_command(self, request, std::move(gathered), w, c);
                c.notify();
            });
        }));
}

void find_at(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, ::text::ByteCount offset, bool declaration,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Checked first because `pane` indexes the panes in the next statement; 0 and 1 are the
    // accepted values.
    if (pane > 1)
        return;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    const EditorDocument* document = ostrel.editors.documents.find(editor);
    if (!tab || tab->editor_id() != editor || !document)
        return;
    const ::text::Rope& text = document->view.read(cx.app()).text();
    // The offset was fixed when the menu was built and the text may have changed since. One past
    // the end, or inside a multi-byte character, is ignored.
    if (offset > text.len() || !text.is_char_boundary(offset))
        return;
    // The pane has to be active before the command runs, since finish_symbol_command discards
    // answers for an editor that is not the active one.
    ostrel.activate_pane(pane, cx);
    run_symbol_command(ostrel, editor, offset, declaration ? "textDocument/declaration" : references_method, window, cx);
}

// The last argument of each action means disabled, so the capability flags go in negated. Masked
// text can be neither cut nor copied, and a read-only editor offers no code actions, cut or paste.
ui_components::menu::NativeMenu editor_context_menu(const EditorMenuFlags& f)
{
    namespace in = ui_base::input;
    ui_components::menu::NativeMenu menu;
    std::move(menu)
        .action("Go to Definition", in::GoToDefinition {}, !f.definition)
        .action("Go to Declaration", commands::FindAt { f.offset.value, true }, !f.declaration)
        .action("Find All References", commands::FindAt { f.offset.value, false }, !f.references)
        .action("Show Code Actions", in::ToggleCodeActions {}, f.read_only || !f.code_actions)
        .separator()
        .action("Cut", in::Cut {}, f.read_only || !f.has_selection || f.masked)
        .action("Copy", in::Copy {}, !f.has_selection || f.masked)
        .action("Paste", in::Paste {}, f.read_only)
        .separator()
        .action("Select All", in::SelectAll {}, false);
    return menu;
}

namespace {

// Adds the entries to `menu` and returns it, calling itself for submenus. An entry with a command
// becomes an action, and one without becomes a submenu of its children.
ui_components::menu::NativeMenu contributed_items(ui_components::menu::NativeMenu menu, std::size_t pane,
    const commands::Target& target, const std::vector<hosts::MenuEntry>& entries, bool separate_first)
{
    const std::string* group = nullptr;
    for (const hosts::MenuEntry& entry : entries) {
        // A separator goes wherever the group changes, and before the first entry only on request.
        // Groups a, a, b get separators before the first and third entries with `separate_first`,
        // and before the third alone without it. Submenus start empty, so they pass false.
        if ((!group && separate_first) || (group && *group != entry.group))
            menu = std::move(menu).separator();
        group = &entry.group;
        if (entry.command)
            menu = std::move(menu).action(entry.label,
                gui::Action(commands::ResourceCommand { static_cast<std::uint32_t>(pane), target, *entry.command }), !entry.enabled);
        else
            menu = std::move(menu).submenu(entry.label, contributed_items({}, pane, target, entry.children, false));
    }
    return menu;
}

} // namespace

ui_components::menu::NativeMenu with_contributed_editor_items(ui_components::menu::NativeMenu menu, Ostrel& ostrel,
    std::size_t pane, std::uint64_t editor, const gui::App& app)
{
    commands::Target target { commands::Target::Editor { editor } };
    return contributed_items(std::move(menu), pane, target, room_hooks<EditorHooks>().resource_menu_entries(ostrel, pane, target, app), true);
}

// Returns nothing for an unknown editor. `anchor` is the offset the menu is meant for; without one
// the start of the primary selection is taken.
std::optional<EditorMenuFlags> editor_menu_flags(const Ostrel& ostrel, std::uint64_t id, std::optional<::text::ByteCount> anchor,
    const gui::App& app)
{
    const EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document)
        return std::nullopt;
    const EditorState& state = document->view.read(app);
    const auto& primary = state.selections().primary();
    auto synced = server_document(ostrel, id);
    EditorMenuFlags flags;
    flags.offset = anchor.value_or(primary.start);
    flags.has_selection = !primary.empty();
    flags.masked = state.masked() || state.secret();
    flags.read_only = document->read_only || state.read_only();
    // Definition and code actions depend on providers attached to the editor itself, while
    // declaration and references below depend on what the synced document's server announced. An
    // editor without a server therefore has the latter two disabled.
    flags.definition = state.mode_data().definition_provider != nullptr;
    flags.code_actions = !state.mode_data().code_action_providers.empty();
    flags.declaration = synced && synced->features && synced->features->declaration;
    flags.references = synced && synced->features && synced->features->references;
    return flags;
}

void open_reference_row(Ostrel& ostrel, std::size_t pane, const panels::FileMatches& file, const panels::TextMatch& row,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    // With two panes the other one is the opposite index: a row in pane 0 opens in pane 1, and a
    // row in pane 1 opens in pane 0.
    std::size_t other = pane == 0 ? 1 : 0;
    ostrel.activate_pane(other, cx);
    open_location_in_tab(ostrel, other, file.location, ProtocolPosition { row.line, row.column }, window, cx);
    // The keys follow: to the pane now, to its editor once it shows.
    focus_active_pane(ostrel, window);
}

void inspect_symbol_lists(Ostrel& ostrel, Json& inspected)
{
    const dialogs::OptionPickModal* pick = open_pick(ostrel, symbol_pick);
    if (!pick)
        pick = open_pick(ostrel, location_pick);
    if (pick) {
        Json rows = Json::array();
        // Lists the labels left after the current filter text, not every option. The "pick" key is
        // absent when neither list is open.
        for (std::size_t i : dialogs::visible_options(*pick, ostrel.modal.surface.input_text))
            rows.push_back(pick->options[i].label);
        inspected["pick"] = Json { { "title", pick->title.value_or("") }, { "rows", std::move(rows) } };
    }
    inspected["references"] = room_hooks<EditorHooks>().inspect_references(ostrel);
    inspected["active_pane"] = ostrel.panes.layout.active_pane;
}

void fill_symbol_entry_points(commands::EntryPoints& entries)
{
    // The handlers capture `workspace` by value because they are stored and run long after the
    // loop variable is gone.
    for (bool workspace : { false, true })
        entries.set(workspace ? "workspace-symbols" : "document-symbols", [workspace](commands::CommandHost& h) {
            HostWindow host = host_window(h);
            open_symbol_picker(host.ostrel, workspace, host.window, host.cx);
        });
    for (const auto& m : location_methods)
        entries.set(m.command, [method = m.method](commands::CommandHost& h) { run_location_command(h, method); });
    entries.set("editor-context-menu", [](commands::CommandHost& h) { open_editor_menu(h); });
}

} // namespace app::window
