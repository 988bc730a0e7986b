/*
 * Answers the document requests of extension hosts: opening, showing, saving, comparing, snippets,
 * encodings, path prompts and workspace folders. answer_host_document picks the handler by the
 * request's action, and each answer goes back through the host's sink under the request's id, at
 * once or from a later callback, background job or upkeep pass. What outlives a request (leases,
 * options, waiting reveals, reload numbers, save-as waits and the one comparison) is kept in
 * ostrel.vscode->documents. upkeep_host_documents has to run repeatedly to close editors nobody
 * holds and to retry what waits. follow_host_comparison likewise moves the diff along step by
 * step, and answer_fresh_comparison answers its requester once the diff is current.
 */
#include "app/window/extensions/host_documents.hpp"
#include "app/window/extensions/host_reloads.hpp"
#include "app/window/editor/host_saves.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/editor/documents.hpp"
#include "app/operations/desktop_opener.hpp"
#include "app/panels/encoding.hpp"
#include "app/settings/model.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/extensions/host_state_push.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "base/random.hpp"
#include "app/window/language/language.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "base/uri_syntax.hpp"
#include "gui/platform.hpp"
#include "text/rope_ext.hpp"
#include "ui-base/input/snippets.hpp"
#include "ui-base/input/state.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;
using EditorState = ui_base::input::state::EditorState;

namespace {

// A comparison's diff may not hold the window longer than this; past it the rest of the
// texts is reported as one coarse change.
constexpr std::chrono::seconds diff_deadline { 2 };

// A missing member and one of another type both give nullopt, so callers treat malformed and
// absent input alike.
std::optional<std::string> string_member(const Value& object, const char* name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
}

// Only a JSON true counts; a missing member, a number or the string "true" reads as false.
bool flag(const Value& object, const char* name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// A null sink drops the answer quietly, which lets callers pass the result of weak_sink.lock()
// without testing it first.
void reply_value(const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, Value value)
{
    if (sink)
        sink->post(Value { { "kind", "documentResponse" }, { "id", id }, { "value", std::move(value) } });
}

// Same envelope as reply_value, with "error" in place of "value"; the id is what ties it to the
// request. A null sink is ignored here too.
void reply_error(const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, std::string error)
{
    if (sink)
        sink->post(Value { { "kind", "documentResponse" }, { "id", id }, { "error", std::move(error) } });
}

// The path part of "untitled:name?query#fragment", percent-decoded.
std::string untitled_name(std::string_view uri)
{
    // Without a colon, find gives npos and adding one wraps to 0, so the whole string is kept.
    std::string_view rest = uri.substr(uri.find(':') + 1);
    // An absent delimiter gives npos, the largest value, so min picks whichever delimiter comes
    // first, or keeps everything if there is none. "untitled:a%20b?x#y" is cut to "a%20b" here and
    // decodes to "a b".
    rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
    return base::utf8::lossy(base::percent_decode(rest));
}


// The host's latest catalog: its workspace root and whether it is trusted.
const hosts::Catalog* catalog_of(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink)
{
    hosts::HostHandle handle = sink;
    // The pointer returned leads into the route entry itself, so use it before the entries can
    // change and don't keep it across an await.
    for (const auto& entry : ostrel.vscode->routes.entries())
        if (hosts::same_host(entry.host, handle))
            return &entry.catalog;
    // A host with no entry gives null; the callers refuse the request then.
    return nullptr;
}

bool has_tab(const Ostrel& ostrel, std::uint64_t editor)
{
    // Background tabs count as well as the active one: an editor in any tab of any pane must not
    // be closed by the upkeep.
    for (const auto& pane : ostrel.panes.panes)
        for (const auto& tab : pane.tabs)
            if (tab.editor_id() == editor)
                return true;
    return false;
}

// The pane index is not checked and must be valid. Nullopt covers both a pane without an active
// tab and an active tab that has no editor.
std::optional<std::uint64_t> active_editor_of(const Ostrel& ostrel, std::size_t pane)
{
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    return tab ? tab->editor_id() : std::nullopt;
}

// A host's file URI as a local path: host empty or "localhost".
std::optional<fs::path> local_file_of(std::string_view uri) { return base::file_uri_to_path(uri); }

// Turns a protocol position (line, and character in UTF-16 units) into a byte offset of the rope.
// The two units differ outside ASCII: on a first line "é1", character 1 is byte 2. The rule
// decides what becomes of a position outside the text: answer_show clamps, while reveals and
// snippets demand an exact one.
std::optional<std::size_t> utf16_offset(const text::Rope& rope, const Value& position, text::PositionRule rule)
{
    // Both members must be unsigned numbers before get is called, so a negative, fractional or
    // missing one ends as nullopt rather than a conversion error.
    if (!position.is_object() || !position.value("line", Value()).is_number_unsigned()
        || !position.value("character", Value()).is_number_unsigned())
        return std::nullopt;
    auto offset = text::RopeExt::position_to_offset(rope,
        text::Position { text::RowCount(position["line"].get<std::uint64_t>()), text::Utf16Count(position["character"].get<std::uint64_t>()) },
        rule);
    return offset ? std::optional<std::size_t>(offset->value) : std::nullopt;
}

hosts::EffectiveEditorOptions options_of(const editor::EditorDocument& document, const gui::App& app)
{
    hosts::EffectiveEditorOptions out;
    // A view that is not in code editor mode keeps the defaults of EffectiveEditorOptions.
    if (const auto* code = std::get_if<ui_base::input::mode::CodeEditorSetting>(&document.view.read(app).mode())) {
        out.tab_size = code->tab_size;
        out.insert_spaces = !code->hard_tabs;
        out.line_numbers = code->line_number;
    }
    return out;
}

// Writes the options into the mode of the main view and, if there is one, of the secondary view,
// so that two views of one document keep the same tabs and line numbers.
void apply_options(editor::EditorDocument& document, const hosts::EffectiveEditorOptions& options, gui::Window& window, gui::App& app)
{
    auto update = [&](gui::Entity<EditorState>& view) {
        view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
            if (const auto* code = std::get_if<ui_base::input::mode::CodeEditorSetting>(&s.mode())) {
                // The mode is copied, changed and set as a whole, which keeps its other settings
                // as they were.
                auto changed = *code;
                changed.tab_size = options.tab_size;
                changed.hard_tabs = !options.insert_spaces;
                changed.line_number = options.line_numbers;
                s.set_mode(changed);
                c.notify();
            }
        });
    };
    update(document.view);
    if (document.secondary)
        update(*document.secondary);
    (void)window;
}

void answer_options(Ostrel& ostrel, editor::EditorDocument& document, const Value& values, gui::Window& window, gui::App& app)
{
    auto& state = ostrel.vscode->documents.options;
    // try_emplace inserts only on the first options request for a document, so "before" holds the
    // options from before any host request touched them. Reading them again on a later request
    // would take a host's own values for the originals. The upkeep drops the entry once the
    // document is closed.
    auto [entry, added] = state.try_emplace(document.id);
    if (added)
        entry->second.before = options_of(document, app);
    // The set lives in the entry, so values from earlier requests are still there when a new
    // request names only some of the options.
    hosts::apply_host_option_values(entry->second.set, values);
    const auto& before = entry->second.before;
    // The earlier options are handed over as JSON values, with line numbers as "on" or "off"
    // rather than a boolean.
    Value tab(before.tab_size), spaces(before.insert_spaces), numbers(before.line_numbers ? "on" : "off");
    apply_options(document, hosts::effective_editor_options(entry->second.set, &tab, &spaces, &numbers), window, app);
}

// Shows the platform's path dialog and answers with an array of paths, or null if nothing was
// chosen. The function returns while the dialog is still open; a coroutine sends the reply later.
void answer_path_prompt(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request,
                        gui::Window& window, gui::Context<Ostrel>& cx)
{
    hosts::HostPathPrompt read = hosts::read_path_prompt(request);
    gui::PathPromptRequest prompt;
    // Whatever is neither a save nor a folder prompt becomes a prompt for opening files.
    prompt.kind = read.kind == hosts::HostPathPrompt::Kind::Save  ? gui::PathPromptRequest::Kind::Save
        : read.kind == hosts::HostPathPrompt::Kind::Folders       ? gui::PathPromptRequest::Kind::OpenFolders
                                                                  : gui::PathPromptRequest::Kind::OpenFiles;
    prompt.multiple = read.multiple;
    prompt.title = read.title;
    prompt.folder = read.folder;
    prompt.suggested_name = read.suggested_name;
    prompt.filters = read.filters;
    // The command's deadline waits while the user chooses.
    ++sink->deferred_answers;
    using Answer = base::Result<std::optional<std::vector<fs::path>>>;
    // The dialog's callback only sends into the channel; the reply and the counter are handled by
    // the coroutine that waits on the other end.
    auto [tx, rx] = base::channel<Answer>();
    window.platform_window().prompt_for_paths(prompt, [tx](Answer answer) { tx.send(std::move(answer)); });
    // Held weakly so that an open dialog does not keep a departed host's sink alive.
    std::weak_ptr<hosts::HostSink> weak_sink = sink;
    cx.spawn([rx = std::move(rx), weak_sink, id](gui::WeakEntity<Ostrel>, gui::AsyncApp&) mutable -> gui::Task<void> {
          auto answer = co_await gui::recv(rx);
          auto sink = weak_sink.lock();
          if (!sink)
              co_return;
          // Pairs with the increment made before the dialog opened. It comes before the branches
          // below so that a cancelled or failed prompt lowers the count as well; left raised, the
          // host would seem to have an answer outstanding for good.
          --sink->deferred_answers;
          // Three layers are peeled here: the channel closed without an answer, the dialog failed,
          // or the user cancelled. All of them answer null.
          if (!answer || !*answer || !**answer)
              co_return reply_value(sink, id, nullptr);
          Value paths = Value::array();
          for (const fs::path& path : ***answer)
              paths.push_back(base::utf8::lossy(path.string()));
          reply_value(sink, id, std::move(paths));
      }).detach();
    (void)ostrel;
}

// Applies a host's text edits to files below its workspace root and answers true or false. All
// files are checked first and only then handed over as one batch, so if the third of three files
// lies outside the root, the first two are not edited either.
void answer_workspace_text(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request,
                           gui::Window& window, gui::Context<Ostrel>& cx)
{
    const hosts::Catalog* catalog = catalog_of(ostrel, sink);
    // The catalog saying the workspace is trusted is not enough: the root must also be in the
    // window's own list of trusted folders.
    if (!catalog || !catalog->trusted || !catalog->root
        || !settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, fs::path(*catalog->root)))
        return reply_value(sink, id, false);
    std::error_code error;
    // The root and each file are made canonical so that symbolic links and ".." are resolved
    // before the two are compared. It fails for a path that does not exist, so a missing root is
    // refused.
    fs::path root = fs::canonical(fs::path(*catalog->root), error);
    if (error)
        return reply_value(sink, id, false);
    std::vector<operations::FileTextEdits> batch;
    const Value& files = request.value("files", Value::array());
    if (!files.is_array())
        return reply_value(sink, id, false);
    for (const Value& file : files) {
        auto uri = file.is_object() ? string_member(file, "uri") : std::nullopt;
        auto path = uri ? local_file_of(*uri) : std::nullopt;
        if (!path)
            return reply_value(sink, id, false);
        // The file must exist for canonical to succeed, so this request cannot name a file yet to
        // be created. A link inside the root that points outside it is judged by its target.
        fs::path canonical = fs::canonical(*path, error);
        if (error || !settings::path_in_folder_list(std::span(&root, 1), canonical))
            return reply_value(sink, id, false);
        // Written out and parsed again because protocol_text_edits takes the language module's
        // JSON type.
        auto edits = protocol_text_edits(language::Json::parse(file.value("edits", Value::array()).dump()));
        if (!edits)
            return reply_value(sink, id, false);
        batch.push_back({ *uri, string_member(file, "digest"), std::move(*edits) });
    }
    reply_value(sink, id, apply_window_text_edits(ostrel, batch, { root }, window, cx).has_value());
}

void answer_folders(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request)
{
    auto root = string_member(request, "root");
    const hosts::Catalog* catalog = catalog_of(ostrel, sink);
    // The root the host names has to be the one in its latest catalog. A request sent before the
    // workspace changed would otherwise alter the folders of a root the host has left.
    if (!root || !catalog || catalog->root != root)
        return reply_error(sink, id, "Workspace changed");
    const auto& trusted = ostrel.settings.settings.trusted_folders;
    // The folders are checked before any state is touched, so a refused list leaves the overrides
    // unchanged.
    auto folders = hosts::check_host_folders(request.value("folders", Value::array()), catalog->trusted, trusted);
    if (!folders)
        return reply_error(sink, id, folders.error().message());
    // An absent "previous" and a null one are the same: no earlier list.
    auto previous = request.contains("previous") && !request["previous"].is_null() ? hosts::read_host_folder_list(request["previous"])
                                                                                    : std::nullopt;
    auto& overrides = ostrel.vscode->documents.folders;
    overrides.apply(*root, previous, std::move(*folders));
    forget_announced_root(ostrel, *root); // the other hosts of that root hear of the change
    Value grants = Value::array();
    for (const fs::path& folder : trusted)
        grants.push_back(folder.string());
    // The folders in the answer are read back from the overrides after the change, not echoed from
    // the request, so the host sees what is now in force.
    reply_value(sink, id, Value { { "kind", "folders" }, { "root", *root }, { "folders", hosts::FolderOverrides::to_json(overrides.find(*root)) },
        { "grants", std::move(grants) } });
}

// Only registers the comparison; the requester is answered later, by answer_fresh_comparison when
// the diff is done, or with an error if the comparison is replaced or closed first.
void answer_compare(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request,
                    gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* original = host_document_of_uri(ostrel, string_member(request, "original"));
    editor::EditorDocument* modified = host_document_of_uri(ostrel, string_member(request, "modified"));
    // Both documents must already be open and writable; nothing is opened here.
    if (!original || !modified || original->read_only || modified->read_only)
        return reply_error(sink, id, "Open both text documents before comparing");
    auto& comparison = ostrel.vscode->documents.comparison;
    // There is one comparison per window. A requester still waiting on the old one is told now,
    // since the assignment below overwrites its sink and request id.
    if (comparison && comparison->requester)
        reply_error(comparison->requester->first.lock(), comparison->requester->second, "Comparison replaced");
    // The key starts empty, which no "version:version" key can equal, so the next
    // follow_host_comparison fills the value and starts a diff. The empty object counts as stale
    // until then. Assigning also drops the receiver of a diff still running for the old
    // comparison, so its result goes nowhere.
    comparison = HostComparison { string_member(request, "title").value_or(""), original->id, modified->id,
        std::pair { hosts::HostHandle(sink), id }, "", Value::object(), std::nullopt };
    cx.notify();
}

// The file read again in another encoding, in place of the editor's text: read on a
// background job, its result goes through the window's channel as an open result.
void reopen_with_encoding(Ostrel& ostrel, const editor::EditorDocument& document, panels::TextEncoding encoding,
                          const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, gui::Context<Ostrel>& cx)
{
    auto& state = ostrel.vscode->documents;
    // Each reload takes a fresh number and the map keeps the latest per document. If editor 7 gets
    // reloads 4 and then 5, the map holds 5, and the result of 4 is answered with an error
    // whichever arrives first.
    std::uint64_t reload = ++state.next_reload;
    state.reloads[document.id] = reload;
    // A copy of the settings, because the job reads them off the UI thread while the window may
    // change its own.
    auto settings = std::make_shared<const app::settings::Settings>(ostrel.settings.settings);
    // Starts out as a failure and is overwritten by the job's result before it is sent.
    HostDocumentReloaded pending { document.id, reload, sink, id, base::fail("not read") };
    cx.spawn([path = document.path, encoding, settings, pending = std::move(pending), sender = ostrel.app_event_sender()](
                 gui::WeakEntity<Ostrel>, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto work = async.background_spawn([path, encoding, settings] { return read_file_for_host(path, *settings, encoding); });
          pending.loaded = co_await work;
          sender.send(AppEvent { AppEventKind::OpenResult, std::move(pending) });
      }).detach();
}

// Answers with a snapshot of the document, opening it first if needed. An open document is looked
// up before the URI is checked, and it is reused rather than loaded again.
void answer_open(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request,
                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto uri = string_member(request, "uri").value_or("");
    if (editor::EditorDocument* open = host_document_of_uri(ostrel, uri)) {
        // Without an "encoding" member the open document is answered as it stands, whatever its
        // encoding.
        if (auto name = string_member(request, "encoding")) {
            // An encoding name that is no encoding means the default one, as for any open.
            auto requested = panels::parse_encoding_name(*name).value_or(panels::TextEncoding {});
            if (requested.id() != open->stamp.encoding.id()) {
                // An untitled document has no file to read again.
                if (untitled_identity(*open))
                    return reply_error(sink, id, "Cannot reopen an untitled document");
                // Reopening replaces the text with the file's, which would lose unsaved edits, and
                // a save in progress is still writing that file. handle_host_document_reloaded
                // tests this again after the read.
                if (open->saving || editor::has_unsaved_changes(*open, cx.app()))
                    return reply_error(sink, id, "Save or discard edits before changing encoding");
                // The answer is sent when the reload's result comes back, not here.
                return reopen_with_encoding(ostrel, *open, requested, sink, id, cx);
            }
        }
        Value snapshot = host_document_snapshot(*open, cx.app());
        // The lease is written into the snapshot, so this has to come before the snapshot is moved
        // into the reply.
        add_host_lease(ostrel, open->id, sink, id, snapshot);
        return reply_value(sink, id, std::move(snapshot));
    }
    if (!base::is_uri(uri))
        return reply_error(sink, id, "Invalid document URI");
    if (uri.starts_with("untitled:"))
        return open_untitled_for_host(ostrel, sink, id, request, window, cx);
    auto path = local_file_of(uri);
    if (!path)
        return reply_error(sink, id, "Expected a local file or untitled URI");
    std::weak_ptr<hosts::HostSink> weak_sink = sink;
    open_editor_for_host(ostrel, *path, [weak_sink, id](Ostrel& self, base::Result<std::pair<std::uint64_t, bool>> opened, gui::Window&, gui::Context<Ostrel>& c) {
        auto host = weak_sink.lock();
        if (!host)
            return; // the host went while the file loaded; nothing holds the new editor
        if (!opened)
            // A host asks for a text document: a file of binary data is none.
            return reply_error(host, id,
                               opened.error().message() == editor::binary_file_message ? "Expected a text file" : opened.error().message());
        auto [editor, created] = *opened;
        // Only an editor this request created gets an entry that lets the upkeep close it. One
        // that was open before belongs to its tab or to an earlier holder, and its standing is
        // left alone.
        if (created)
            self.vscode->documents.leases.add_entry(editor);
        const editor::EditorDocument* document = self.editors.documents.find(editor);
        Value snapshot = host_document_snapshot(*document, c.app());
        add_host_lease(self, editor, host, id, snapshot);
        reply_value(host, id, std::move(snapshot));
    }, cx);
}

void answer_show(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, editor::EditorDocument& document,
                 const Value& request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t active = ostrel.panes.layout.active_pane;
    auto column = request.value("column", Value(0));
    std::int64_t n = column.is_number_integer() ? column.get<std::int64_t>() : 0;
    // Column -2 means the other of the two panes, 1 the first and 2 the second; anything else, a
    // missing column included, means the active one. With pane 1 active, -2 gives 1 - 1 = 0, the
    // first pane.
    std::size_t pane = n == -2 ? 1 - active : n == 1 ? 0 : n == 2 ? 1 : active;
    std::uint64_t editor = document.id;
    // From now on this host sees the editor in full, whatever its trust.
    auto& showers = ostrel.vscode->documents.shown_by[editor];
    // A host that shows the same editor twice is listed once.
    if (std::none_of(showers.begin(), showers.end(), [&](const auto& host) { return host.lock() == sink; }))
        showers.push_back(sink);
    // The selection is set before the tab is shown. Positions past the text are clamped, but if
    // either is malformed the caret stays where it was.
    if (auto selection = request.find("selection"); selection != request.end() && selection->is_object()) {
        document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            auto start = utf16_offset(s.text(), selection->value("start", Value()), text::PositionRule::Clamp);
            auto end = utf16_offset(s.text(), selection->value("end", Value()), text::PositionRule::Clamp);
            if (!start || !end)
                return;
            // The first move places the caret at the start and the second extends from there to
            // the end. An empty or reversed range therefore leaves just a caret at its start.
            s.move_to(text::ByteCount(*start), false, c);
            if (*end > *start)
                s.move_to(text::ByteCount(*end), true, c);
        });
    }
    auto& shown = ostrel.panes.panes[pane];
    std::optional<std::size_t> in_pane;
    for (std::size_t i = 0; i < shown.tabs.size(); ++i)
        if (shown.tabs[i].editor_id() == editor)
            in_pane = i;
    // Focus can only be preserved by switching to a tab this pane already has. If there is none,
    // the request goes the ordinary way below despite the flag.
    if (flag(request, "preserveFocus") && in_pane) {
        shown.active = *in_pane;
        ++shown.revision;
        ostrel.redraw_pane(pane, cx);
    } else {
        show_editor_in_pane(ostrel, pane, editor, window, cx);
    }
    // The tab holds the document from now on.
    ostrel.vscode->documents.leases.drop_entry(editor);
    Value snapshot = host_document_snapshot(document, cx.app());
    // Panes count from 0 here and columns from 1 for the host, matching the values accepted above.
    snapshot["column"] = pane + 1;
    reply_value(sink, id, std::move(snapshot));
}

// One pending reveal in the editor's view: true when done (scrolled, or nothing to do
// because the range is off the text), false while the view has not been laid out yet.
bool run_reveal(EditorState& s, const PendingReveal& reveal, gui::Context<EditorState>& c)
{
    const Value& range = reveal.range;
    auto start = range.is_object() ? utf16_offset(s.text(), range.value("start", Value()), text::PositionRule::Exact) : std::nullopt;
    auto end = range.is_object() ? utf16_offset(s.text(), range.value("end", Value()), text::PositionRule::Exact) : std::nullopt;
    // Done rather than retried: a range that does not fit the text now would keep the reveal
    // waiting without end.
    if (!start || !end)
        return true;
    // Before the first layout the line height is 0 and the rows cannot be turned into pixels, so
    // the reveal stays queued for a later pass.
    float line = s.last_layout() ? s.last_layout()->line_height : 0;
    float height = s.visible_size().height.value;
    if (line <= 0 || height <= 0)
        return false;
    // Display rows, after wrapping and folding.
    std::uint64_t first = s.display_point_for_offset(text::ByteCount(*start)).row;
    // Taking the larger offset keeps the bottom row right even if the range is reversed.
    std::uint64_t last = s.display_point_for_offset(text::ByteCount(std::max(*start, *end))).row;
    // The range as pixels from the top of the text, the last row included: rows 10 to 12 at a line
    // height of 20 span 200 to 260. The editor's scroll offset is negative when scrolled down, so
    // it is negated for the geometry and the target is negated back below.
    hosts::RevealGeometry geometry { double(first) * line, double(last + 1) * line, -s.scroll_y(), height };
    if (auto target = hosts::reveal_scroll_target(geometry, reveal.alignment)) {
        // The horizontal offset is passed through unchanged; a reveal scrolls only up and down.
        // Without a target the view stays where it is.
        s.set_scroll_offset(c, s.scroll_offset().x.value, -*target);
        c.notify();
    }
    return true;
}

// The reveals of the editors the panes show now; the others wait for their tab.
void run_pending_reveals(Ostrel& ostrel, gui::App& app)
{
    auto& reveals = ostrel.vscode->documents.reveals;
    for (std::size_t pane = 0; pane < ostrel.panes.panes.size() && !reveals.empty(); ++pane) {
        auto editor = active_editor_of(ostrel, pane);
        auto found = editor ? reveals.find(*editor) : reveals.end();
        editor::EditorDocument* document = editor ? ostrel.editors.documents.find(*editor) : nullptr;
        if (found == reveals.end() || !document)
            continue;
        bool done = false;
        document->view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) { done = run_reveal(s, found->second, c); });
        // Erased only after the update has returned, since the closure reads the reveal through
        // this iterator.
        if (done)
            reveals.erase(found);
    }
}

void answer_reveal(Ostrel& ostrel, editor::EditorDocument& document, const Value& request, gui::App& app)
{
    auto alignment = request.value("alignment", Value(0));
    // One reveal per document: a newer request replaces one that still waits.
    ostrel.vscode->documents.reveals[document.id]
        = PendingReveal { request.value("range", Value::object()), alignment.is_number_integer() ? alignment.get<std::int64_t>() : 0 };
    // Tried at once for a view already on screen; otherwise upkeep_host_documents tries again. The
    // host gets its true without waiting for the scroll.
    run_pending_reveals(ostrel, app);
}

// Inserts one snippet source at several ranges in a single call. The answer is the new snapshot,
// or null if the request no longer fits the document.
void answer_snippet(const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, editor::EditorDocument& document,
                    const Value& request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The ranges were computed for one revision of the text; on any other they would replace the
    // wrong characters.
    if (document.read_only || string_member(request, "revision") != host_document_revision(document, cx.app()))
        return reply_value(sink, id, nullptr);
    std::string source = string_member(request, "source").value_or("");
    std::vector<ui_base::input::state::SnippetEdit> snippets;
    const text::Rope rope = document.view.read(cx.app()).text();
    const Value& entries = request.value("entries", Value::array());
    for (const Value& entry : entries.is_array() ? entries : Value::array()) {
        const Value& range = entry.value("range", Value::object());
        auto start = range.is_object() ? utf16_offset(rope, range.value("start", Value()), text::PositionRule::Exact) : std::nullopt;
        auto end = range.is_object() ? utf16_offset(rope, range.value("end", Value()), text::PositionRule::Exact) : std::nullopt;
        // One bad range refuses the whole request. Nothing has been inserted yet, as the edits are
        // only collected in this loop.
        if (!start || !end || *end < *start)
            return reply_value(sink, id, nullptr);
        std::map<std::string, std::string> vars;
        if (auto v = entry.find("vars"); v != entry.end() && v->is_object())
            for (const auto& [name, value] : v->items())
                if (value.is_string())
                    vars[name] = value.get<std::string>();
        // Every entry shares the source but brings its own variables, so one snippet can expand
        // differently at each range.
        snippets.push_back({ text::ByteRange { text::ByteCount(*start), text::ByteCount(*end) }, source, std::move(vars) });
    }
    bool inserted = false;
    document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        using ui_base::input::state::UndoGroupEnd;
        using ui_base::input::state::UndoGroupStart;
        // Without "before" the insertion joins the undo group already open, and without "after"
        // its group stays open for the edits that follow. This lets a host make the snippet and
        // its neighbouring edits one undo step.
        inserted = s.insert_snippets(std::move(snippets), {}, flag(request, "before") ? UndoGroupStart::New : UndoGroupStart::Join,
                                     flag(request, "after") ? UndoGroupEnd::Close : UndoGroupEnd::Open, window, c);
    });
    // The snapshot is taken after the update, so it describes the text with the snippet in it.
    reply_value(sink, id, inserted ? host_document_snapshot(document, cx.app()) : Value(nullptr));
}

// The encoding for a transcode request: the one configured for the file, or "utf8" if there is no
// URI, it is not a local file or nothing is configured.
std::string transcode_fallback(const Ostrel& ostrel, const std::optional<std::string>& uri)
{
    auto path = uri ? local_file_of(*uri) : std::nullopt;
    if (!path)
        return "utf8";
    auto configured = editor::configured_file_encoding(*path, ostrel.settings.settings, std::nullopt);
    return configured ? configured->id() : "utf8";
}

} // namespace

// True means the request was taken, even if its answer is an error or comes later; false leaves it
// to the caller, with no reply sent. ostrel.vscode must be set, since it is used without a test.
bool answer_host_document(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& request, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    auto id = request.value("id", std::uint64_t(0));
    auto action = request.value("action", std::string());
    auto& state = ostrel.vscode->documents;
    if (action == "release") {
        auto lease = request.value("lease", Value());
        if (lease.is_number_unsigned())
            state.leases.release(sink, lease.get<std::uint64_t>());
        // Run right away so that an editor whose last lease this was can close now. A release gets
        // no answer.
        upkeep_host_documents(ostrel, window, cx);
        return true;
    }
    if (action == "expandSnippet") {
        std::map<std::string, std::string> vars;
        if (auto v = request.find("vars"); v != request.end() && v->is_object())
            for (const auto& [name, value] : v->items())
                if (value.is_string())
                    vars[name] = value.get<std::string>();
        reply_value(sink, id, ui_base::input::snippets::Snippet::expand(string_member(request, "source").value_or(""), vars).text);
        return true;
    }
    if (action == "transcode") {
        auto uri = string_member(request, "uri");
        auto result = hosts::transcode_for_host(flag(request, "encode"), string_member(request, "content").value_or(""),
                                                string_member(request, "encoding"), transcode_fallback(ostrel, uri));
        if (result)
            reply_value(sink, id, std::move(*result));
        else
            reply_error(sink, id, result.error().message());
        return true;
    }
    if (action == "openExternal") {
        auto value = string_member(request, "value");
        // Only an address that passes this check reaches the system's handler; the rest are
        // answered false.
        if (!value || !operations::is_openable_external_url(*value)) {
            reply_value(sink, id, false);
            return true;
        }
        // The launchers run off the UI thread; the host hears whether one opened the address.
        std::weak_ptr<hosts::HostSink> weak_sink = sink;
        cx.spawn([url = *value, weak_sink, id](gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
              auto work = async.background_spawn([url] { return operations::open_with_system_handler(url); });
              bool opened = co_await work;
              // The host may be gone by now; reply_value ignores the null sink.
              reply_value(weak_sink.lock(), id, opened);
          }).detach();
        return true;
    }
    if (action == "callbackRoute") {
        reply_value(sink, id, state.routes.route_for(sink, string_member(request, "extension").value_or(""), ostrel.window_id,
                                                     [] { return base::random_token_hex(); }));
        return true;
    }
    if (action == "folders") {
        answer_folders(ostrel, sink, id, request);
        return true;
    }
    if (action == "workspaceText") {
        answer_workspace_text(ostrel, sink, id, request, window, cx);
        return true;
    }
    if (action == "pickPaths") {
        answer_path_prompt(ostrel, sink, id, request, window, cx);
        return true;
    }
    if (action == "compare") {
        answer_compare(ostrel, sink, id, request, cx);
        return true;
    }
    if (action == "open") {
        answer_open(ostrel, sink, id, request, window, cx);
        return true;
    }
    if (action == "save") {
        // Save As, and the save of a document no file holds yet; other saves are the mirror's.
        editor::EditorDocument* document = host_document_of_uri(ostrel, string_member(request, "uri"));
        // Returning false hands an ordinary save of a document with a file back to the caller, as
        // it does for a document that is not open.
        if (!document || (!flag(request, "saveAs") && !untitled_identity(*document)))
            return false;
        const auto& pending = ostrel.vscode->saves;
        const auto& waits = ostrel.vscode->documents.save_as;
        // One save at a time per document: a write in progress, a host save still pending or an
        // earlier save-as wait each turn this one down with null.
        if (document->saving || std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.document == document->id; })
            || std::any_of(waits.begin(), waits.end(), [&](const auto& w) { return w.editor == document->id; })) {
            reply_value(sink, id, nullptr);
            return true;
        }
        start_save_as(ostrel, document->id, SaveAsRequester { sink, id }, window, cx);
        return true;
    }
    // Unknown actions leave here, before the document is looked up, so they return false rather
    // than being answered "Document is no longer open". It also means the last branch below can
    // only be "snippet"; a new action has to be added in both places.
    if (action != "options" && action != "reveal" && action != "show" && action != "snippet")
        return false;
    editor::EditorDocument* document = host_document_of_uri(ostrel, string_member(request, "uri"));
    if (!document) {
        reply_error(sink, id, "Document is no longer open");
        return true;
    }
    if (action == "options") {
        answer_options(ostrel, *document, request.value("values", Value::object()), window, cx.app());
        reply_value(sink, id, true);
    } else if (action == "reveal") {
        answer_reveal(ostrel, *document, request, cx.app());
        reply_value(sink, id, true);
    } else if (action == "show") {
        answer_show(ostrel, sink, id, *document, request, window, cx);
    } else {
        answer_snippet(sink, id, *document, request, window, cx);
    }
    return true;
}

void add_host_lease(Ostrel& ostrel, std::uint64_t editor, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t request,
                    Value& snapshot)
{
    // If no lease is granted the snapshot goes out without a "lease" member.
    if (auto lease = ostrel.vscode->documents.leases.grant(editor, sink, request))
        snapshot["lease"] = *lease;
}

Value host_editor_options(const editor::EditorDocument& document, const gui::App& app)
{
    return hosts::editor_options_value(options_of(document, app));
}

const Value* host_comparison_diff(const Ostrel& ostrel, std::uint64_t editor)
{
    if (!ostrel.vscode)
        return nullptr;
    const auto& comparison = ostrel.vscode->documents.comparison;
    // Only the modified side has a diff. Until follow_host_comparison has filled the value there
    // is no "changes" member, hence null; afterwards a stale comparison still returns its value,
    // with the changes empty. The pointer leads into the comparison and ends with it.
    return comparison && comparison->modified == editor && comparison->value.contains("changes") ? &comparison->value : nullptr;
}

bool editor_held_for_hosts(const Ostrel& ostrel, std::uint64_t editor)
{
    return ostrel.vscode && ostrel.vscode->documents.leases.held(editor);
}

void upkeep_host_documents(Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode)
        return;
    auto& state = ostrel.vscode->documents;
    // Leases of hosts that went (whatever their garbage collector did) and released ones: the
    // editors they held close once no tab shows them.
    std::vector<std::uint64_t> leased;
    // The entries are listed before prune, because prune removes them and the difference shows
    // which editors were let go. With entries for 4 and 9, if prune drops 9 and no tab shows it, 9
    // closes and 4 stays. The list also keeps the closing out of a loop over the documents map.
    for (const auto& [editor, document] : ostrel.editors.documents)
        if (state.leases.has_entry(editor))
            leased.push_back(editor);
    if (state.leases.prune())
        for (std::uint64_t editor : leased)
            if (!state.leases.has_entry(editor) && !has_tab(ostrel, editor))
                close_unshown_editor(ostrel, editor);
    // These come after the closing above, so what belonged to an editor closed in this pass goes
    // as well.
    std::erase_if(state.options, [&](const auto& entry) { return !ostrel.editors.documents.find(entry.first); });
    std::erase_if(state.reveals, [&](const auto& entry) { return !ostrel.editors.documents.find(entry.first); });
    run_pending_reveals(ostrel, cx.app());
    answer_finished_save_as(ostrel, cx.app());
}

// One step of the comparison: end it if its documents moved, mark it stale if a text changed,
// collect a finished diff, start a new one. The order lets a single pass discard an outdated
// result and start its replacement.
void follow_host_comparison(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& state = ostrel.vscode->documents;
    if (!state.comparison)
        return;
    HostComparison& comparison = *state.comparison;
    const editor::EditorDocument* original = ostrel.editors.documents.find(comparison.original);
    const editor::EditorDocument* modified = ostrel.editors.documents.find(comparison.modified);
    // The comparison lives only while the original is active in the first pane and the modified
    // document in the second; switching either tab ends it.
    if (!original || !modified || active_editor_of(ostrel, 0) != comparison.original || active_editor_of(ostrel, 1) != comparison.modified) {
        if (comparison.requester)
            reply_error(comparison.requester->first.lock(), comparison.requester->second, "Comparison closed");
        state.comparison.reset();
        cx.notify();
        return;
    }
    // Both text versions make the key, for example "3:5"; an edit on either side changes it.
    std::string key = fmt::format("{}:{}", original->view.read(cx.app()).text_version(), modified->view.read(cx.app()).text_version());
    bool redraw = false;
    if (key != comparison.key) {
        comparison.key = key;
        // The old changes are emptied at once, since their positions belong to the earlier texts.
        comparison.value = Value { { "original", host_document_uri(*original).value_or("") }, { "modified", host_document_uri(*modified).value_or("") },
            { "changes", Value::array() }, { "isStale", true } };
        redraw = true;
    }
    if (comparison.job) {
        if (auto result = comparison.job->try_recv()) {
            comparison.job.reset();
            // The job brings back the key it was started with. If it ran for "3:5" and the texts
            // are now at "4:5", its result is dropped, the value stays stale and the block below
            // starts another diff.
            if (result->second == comparison.key) {
                comparison.value["changes"] = std::move(result->first);
                comparison.value["isStale"] = false;
            }
            redraw = true;
        } else if (comparison.job->disconnected()) {
            // The job ended without a result; clearing it lets a new one start.
            comparison.job.reset();
        }
    }
    // At most one diff runs at a time; edits made meanwhile are picked up when it ends.
    if (comparison.value["isStale"] == true && !comparison.job) {
        auto [tx, rx] = base::channel<std::pair<Value, std::string>>();
        // The result is collected only when this function runs again, so its arrival has to ask
        // for a frame; otherwise it would wait for some other event.
        rx.set_wake(frame_waker(window, ostrel.wake_queued));
        comparison.job.emplace(std::move(rx));
        // The job gets string copies of both texts, taken here, so it does not touch the views
        // from another thread.
        cx.background_spawn([tx = std::move(tx), a = original->view.read(cx.app()).text().to_string(),
                             b = modified->view.read(cx.app()).text().to_string(), key]() {
              tx.send({ hosts::compute_document_diff(a, b, std::chrono::steady_clock::now() + diff_deadline), key });
          }).detach();
        redraw = true;
    }
    if (redraw)
        cx.notify();
}

void answer_fresh_comparison(Ostrel& ostrel)
{
    auto& comparison = ostrel.vscode->documents.comparison;
    // A value without "isStale" counts as stale, so a comparison just registered is not answered
    // before its first diff.
    if (!comparison || !comparison->requester || comparison->value.value("isStale", true))
        return;
    reply_value(comparison->requester->first.lock(), comparison->requester->second, nullptr);
    // Cleared so that the requester is answered once. The comparison itself goes on, and its later
    // closing or replacement sends no error.
    comparison->requester.reset();
}

// Puts the text read by reopen_with_encoding into the editor, after checking again what may have
// changed during the read.
void handle_host_document_reloaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* reloaded = std::any_cast<HostDocumentReloaded>(&payload);
    if (!reloaded)
        return;
    bool latest = false;
    if (ostrel.vscode) {
        auto& reloads = ostrel.vscode->documents.reloads;
        auto found = reloads.find(reloaded->editor);
        // The entry is removed only by the reload it names, so an overtaken result leaves the
        // newer one's number in place. This comes before the host check, so the entry is cleared
        // even if the host has gone.
        latest = found != reloads.end() && found->second == reloaded->reload;
        if (latest)
            reloads.erase(found);
    }
    auto host = reloaded->host.lock();
    // With nobody left to answer, the editor keeps its present text and encoding.
    if (!host)
        return;
    std::uint64_t id = reloaded->request;
    editor::EditorDocument* document = ostrel.editors.documents.find(reloaded->editor);
    if (!document)
        return reply_error(host, id, "Document is no longer open");
    // A later reload decides the text; this one leaves it alone.
    if (!latest)
        return reply_error(host, id, "Document changed while reopening");
    auto& loaded = reloaded->loaded;
    if (!loaded)
        return reply_error(host, id, loaded.error().message() == editor::binary_file_message ? "Cannot decode document" : loaded.error().message());
    // The user may have typed or saved while the file was being read; replacing the text now would
    // lose that.
    if (document->saving || editor::has_unsaved_changes(*document, cx.app()))
        return reply_error(host, id, "Document changed while reopening");
    editor::LoadedFile& file = loaded->second;
    document->stamp = file.stamp;
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& ec) {
        // The caret stays at its byte offset unless the new text is shorter: at 120 in a text of
        // 80 bytes it goes to 80.
        auto caret = std::min(s.selections().primary().head(), text::ByteCount(file.text.size()));
        s.set_value(file.text, window, ec);
        s.move_to(caret, false, ec);
    });
    // Must follow set_value: it records the version the new text has as the saved one, so the
    // reloaded document does not count as edited.
    editor::mark_saved(*document, document->view.read(cx.app()).text_version(), cx.app());
    Value snapshot = host_document_snapshot(*document, cx.app());
    add_host_lease(ostrel, document->id, host, id, snapshot);
    reply_value(host, id, std::move(snapshot));
    cx.notify();
}

void open_untitled_for_host(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, const Value& request,
                            gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::string uri = string_member(request, "uri").value_or("");
    std::string name = untitled_name(uri);
    // A URI with an empty path, such as "untitled:", still needs a name to show.
    if (name.empty())
        name = "Untitled";
    // An encoding name that is no encoding opens in the default one, as every open does.
    auto encoding = panels::parse_encoding_name(string_member(request, "encoding").value_or("utf8"));
    if (!encoding)
        encoding = panels::TextEncoding {};
    std::string content = string_member(request, "content").value_or("");
    std::string language = string_member(request, "language").value_or("plaintext");
    // Each untitled document has a number of its own, so two of one name stay two.
    auto added = add_untitled_editor(ostrel, name, content, *encoding, { uri, language }, window, cx);
    if (!added)
        return reply_error(sink, id, added.error().message());
    std::uint64_t editor = *added;
    if (language != "plaintext")
        editor_set_language(ostrel, editor, language, cx.app());
    // The editor has no tab yet, so the entry is what lets the upkeep close it when no lease holds
    // it any more. answer_show drops the entry once a tab does.
    ostrel.vscode->documents.leases.add_entry(editor);
    const editor::EditorDocument* document = ostrel.editors.documents.find(editor);
    Value snapshot = host_document_snapshot(*document, cx.app());
    add_host_lease(ostrel, editor, sink, id, snapshot);
    reply_value(sink, id, std::move(snapshot));
}

void answer_finished_save_as(Ostrel& ostrel, const gui::App& app)
{
    // The predicate does the answering too: false keeps a wait for the next pass, true answers and
    // removes it.
    std::erase_if(ostrel.vscode->documents.save_as, [&](const SaveAsWait& wait) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(wait.editor);
        // Still under way while the dialog is open or the file is being written. A document closed
        // meanwhile falls through and is answered null.
        if (document && (document->saving || save_dialog_open(ostrel, wait.editor)))
            return false;
        if (auto sink = wait.sink.lock()) {
            // Success is read from the document's state: it now has a file and no unsaved changes.
            // A cancelled dialog or a failed write leaves one of these unmet and gives null.
            bool saved = document && !untitled_identity(*document) && !editor::has_unsaved_changes(*document, app);
            reply_value(sink, wait.request, saved ? host_document_snapshot(*document, app) : Value(nullptr));
            // The wait counted as a deferred answer on the sink, so the count goes down with the
            // reply, as in answer_path_prompt.
            --sink->deferred_answers;
        }
        return true;
    });
}

} // namespace app::window
