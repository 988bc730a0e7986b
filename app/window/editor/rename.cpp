#include "app/window/editor/rename.hpp"

#include <algorithm>
#include <set>

#include "app/language/root_markers.hpp"
#include "app/operations/opening.hpp"
#include "app/operations/workspace_edits.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/viewers/viewers.hpp"
#include "app/window/core/window_records.hpp"
#include "base/file_uri.hpp"
#include "text/rope_ext.hpp"

namespace app::window {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorState;

namespace {

constexpr std::string_view rename_title = "Rename Symbol";

gui::Task<base::Result<language::Json>> wait_for(language::RequestGate gate)
{
    for (;;) {
        if (auto outcome = gate.poll())
            co_return std::move(*outcome);
        co_await gui::timer(std::chrono::milliseconds(10));
    }
}

std::optional<fs::path> canonical_of(const fs::path& path)
{
    std::error_code ec;
    auto c = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return c;
}

// Whether a workspace edit changes this editor in place when it names `canonical_path`: not a
// read-only editor, nor an archive member's (saved through its archive).
bool edits_in_place(const EditorDocument& document, const fs::path& canonical_path)
{
    if (document.member || document.read_only)
        return false;
    auto c = canonical_of(document.path);
    return c && *c == canonical_path;
}

// This window's object and every other window's, this one first, each with its holder key
// (its entity's id) for the changes it gets.
template <typename F>
void each_window(const Ostrel& ostrel, gui::Context<Ostrel>& cx, F fn)
{
    auto self = cx.weak_entity().id();
    fn(ostrel, self.as_u64());
    for (OstrelWindow& other : ostrel_windows(cx.app()))
        if (other.ostrel.id() != self)
            fn(other.ostrel.read(cx.app()), other.ostrel.id().as_u64());
}

// A saving editor, or one running its save participants, or a hex tab saving or holding byte
// edits of the file: the edit would race it.
bool window_file_busy(const Ostrel& ostrel, const fs::path& canonical_path, const gui::App& app)
{
    for (const auto& [id, document] : ostrel.editors.documents)
        if (auto c = canonical_of(document.path); c && *c == canonical_path)
            if (document.saving || ostrel.editors.participants_running.count(id) > 0)
                return true;
    return hex_edits_pending(ostrel, canonical_path, app);
}

void apply_replacements_to(EditorDocument& document, const operations::EditorChange& change, gui::Window& window,
    gui::App& app)
{
    document.view.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
        ::text::Rope now = s.text();
        // The editor takes the change only while it still holds what the edit replaces.
        for (const auto& r : change.replacements)
            if (r.range.end > now.len() || now.to_string(r.range) != r.expected)
                return;
        std::vector<ui_base::input::state::Edit> edits;
        for (const auto& r : change.replacements)
            edits.push_back({ r.range, r.text });
        s.apply_edits(std::move(edits), window, c);
    });
}

} // namespace

// The text edits of one `TextEdit[]`.
base::Result<std::vector<operations::ProtocolTextEdit>> protocol_text_edits(const language::Json& list)
{
    std::vector<operations::ProtocolTextEdit> out;
    if (!list.is_array())
        return base::fail("Language server returned invalid or overlapping text ranges");
    for (const auto& edit : list) {
        const auto* range = edit.is_object() && edit.contains("range") ? &edit["range"] : nullptr;
        if (!range || !edit.contains("newText") || !edit["newText"].is_string())
            return base::fail("Language server returned invalid or overlapping text ranges");
        auto position = [](const language::Json& p) -> std::optional<::text::Position> {
            if (!p.is_object() || !p.contains("line") || !p.contains("character") || !p["line"].is_number_unsigned()
                || !p["character"].is_number_unsigned())
                return std::nullopt;
            return ::text::Position { ::text::RowCount(p["line"].get<std::uint64_t>()),
                ::text::Utf16Count(p["character"].get<std::uint64_t>()) };
        };
        auto start = range->contains("start") ? position((*range)["start"]) : std::nullopt;
        auto end = range->contains("end") ? position((*range)["end"]) : std::nullopt;
        if (!start || !end)
            return base::fail("Language server returned invalid or overlapping text ranges");
        out.push_back({ *start, *end, edit["newText"].get<std::string>() });
    }
    return out;
}

namespace {

// The changes of a `WorkspaceEdit`: "documentChanges" (text edits and file operations in
// their order), else "changes".
base::Result<WorkspaceChanges> workspace_changes_of(const language::Json& edit)
{
    WorkspaceChanges out;
    if (!edit.is_object())
        return out;
    if (auto changes = edit.find("documentChanges"); changes != edit.end() && changes->is_array()) {
        for (const auto& change : *changes) {
            if (change.is_object() && change.contains("kind")) {
                out.file_operations.push_back(TRY(workspace_file_operation(change)));
                continue;
            }
            auto document = change.is_object() ? change.find("textDocument") : change.end();
            if (!change.is_object() || document == change.end() || !document->is_object() || !document->contains("uri")
                || !(*document)["uri"].is_string())
                return base::fail("Workspace edits require local files");
            operations::FileTextEdits entry { (*document)["uri"].get<std::string>(), std::nullopt,
                TRY(protocol_text_edits(change.contains("edits") ? change["edits"] : language::Json())) };
            out.texts.emplace_back(std::move(entry), out.file_operations.size());
        }
        return out;
    }
    if (auto changes = edit.find("changes"); changes != edit.end() && changes->is_object())
        for (auto it = changes->begin(); it != changes->end(); ++it)
            out.texts.emplace_back(operations::FileTextEdits { it.key(), std::nullopt, TRY(protocol_text_edits(it.value())) }, 0);
    return out;
}

// A language host answers with its files, each with the digest of the text its edits were made
// for: open editors take them, other files wherever they are while the host works in a
// trusted folder (file operations only inside it), none but the open editors' otherwise.
base::Result<std::size_t> apply_host_rename(Ostrel& ostrel, const language::Json& files, std::uint64_t generation, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    std::vector<fs::path> folders;
    if (auto folder = room_hooks<EditorHooks>().trusted_host_folder(ostrel, generation))
        folders.push_back(*folder);
    bool anywhere = !folders.empty();
    TRY(apply_workspace_changes(ostrel, std::move(folders), files, window, cx, anywhere));
    // Each file's text edits count once, and so does each file operation.
    return static_cast<std::size_t>(std::count_if(files.begin(), files.end(), [](const language::Json& file) {
        auto edits = file.is_object() ? file.find("edits") : file.end();
        return (file.is_object() && file.contains("kind")) || (edits != file.end() && edits->is_array() && !edits->empty());
    }));
}

// What prepareRename was asked at: the editor, its cursor, the server's copy of the text then.
struct PreparedRename {
    std::uint64_t editor { 0 };
    ::text::ByteCount offset;
    std::int32_t version { 0 };
    std::uint64_t generation { 0 };
    std::optional<std::string> word;
};

// The server's answer to prepareRename opens the prompt: its text (the range it may replace,
// or its placeholder), else the word at the cursor. An answer for an editor that is no longer
// the active tab, behind a dialog or from a server that left is dropped.
void finish_prepare_rename(Ostrel& ostrel, const PreparedRename& asked, base::Result<language::Json> reply, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(asked.editor);
    auto found = server_documents(ostrel).find(asked.editor);
    if (!document || active_editor(ostrel) != asked.editor || window_overlay(ostrel).has_overlay()
        || found == server_documents(ostrel).end() || found->second->connection().generation() != asked.generation)
        return;
    auto synced = found->second;
    synced->sync_text(document->view.read(cx.app()).document());
    std::string title(rename_title);
    if (!reply) {
        ostrel.show_error(title, reply.error());
        return;
    }
    if (synced->version() != asked.version) {
        ostrel.show_error_card(title, base::Error("Document changed. Run the command again."));
        return;
    }
    if (!reply->is_string() && !reply->is_null()) {
        ostrel.show_error(title, base::Error("The language server answered prepareRename with neither a text nor null"));
        return;
    }
    std::string initial = reply->is_string() ? reply->get<std::string>() : asked.word.value_or("");
    ::text::Rope text = document->view.read(cx.app()).text();
    auto position = ::text::RopeExt::offset_to_position(text, asked.offset);
    prompts::SymbolRef symbol { asked.editor, synced->uri(), asked.version, static_cast<std::uint32_t>(position.row.value),
        static_cast<std::uint32_t>(position.column.value) };
    open_window_prompt(ostrel, prompts::PromptAction::of(prompts::PromptKind::RenameSymbol, symbol), title,
        "Enter the new name for this symbol across the project.", std::move(initial), window, cx);
    // Typing replaces the offered text.
    if (ostrel.modal.input)
        ostrel.modal.input->update(cx.app(), [&](ui_base::input::state::TextInputState& s, auto& c) { s.select_all(window, c); });
}

// Rename Symbol asks the first server that renames which text the rename may replace; without
// one it does nothing.
void start_rename(Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto id = active_editor(ostrel);
    EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    auto found = id ? server_documents(ostrel).find(*id) : server_documents(ostrel).end();
    if (!document || document->read_only || found == server_documents(ostrel).end() || !found->second->features
        || !found->second->features->rename)
        return;
    auto synced = found->second;
    const EditorState& state = document->view.read(cx.app());
    ::text::Rope text = state.text();
    PreparedRename asked;
    asked.editor = *id;
    asked.offset = state.selections().primary().head();
    if (auto word = ::text::RopeExt::word_at(text, asked.offset); word && word->len().value > 0)
        asked.word = text.to_string(*word);
    synced->sync_text(state.document());
    asked.version = synced->version();
    asked.generation = synced->connection().generation();
    auto sent = language::send_document_request(*synced, "textDocument/prepareRename",
        language::text_document_position_params(*synced, text, asked.offset));
    if (!sent) {
        ostrel.show_error(std::string(rename_title), sent.error());
        return;
    }
    // A newer symbol command of the editor drops this wait.
    ostrel.symbols.pending.insert_or_assign(*id,
        cx.spawn([reply = std::move(*sent), asked](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
            auto answer = co_await await_reply(std::move(reply));
            (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                finish_prepare_rename(self, asked, std::move(answer), w, c);
                c.notify();
            });
        }));
}

} // namespace

std::pair<std::string, std::int32_t> sync_editor_document(Ostrel& ostrel, std::uint64_t editor, gui::App& app)
{
    auto found = server_documents(ostrel).find(editor);
    EditorDocument* document = ostrel.editors.documents.find(editor);
    if (found == server_documents(ostrel).end() || !document)
        return { std::string(), 0 };
    found->second->sync_text(document->view.read(app).document());
    return { found->second->uri(), found->second->version() };
}

std::optional<std::string_view> stale_rename(const Ostrel& ostrel, const RenameOrigin& origin, const gui::App& app)
{
    const EditorDocument* document = ostrel.editors.documents.find(origin.editor);
    if (!document)
        return "Editor closed";
    if (!document->view.read(app).text().is_same_snapshot(origin.text))
        return "Document changed. Start Rename Symbol again.";
    auto served = server_documents(ostrel).find(origin.editor);
    if (served == server_documents(ostrel).end() || served->second->connection().generation() != origin.generation)
        return "Language server changed";
    return std::nullopt;
}

void fill_rename_entry_points(commands::EntryPoints& entries)
{
    entries.set("rename-symbol", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        start_rename(host.ostrel, host.window, host.cx);
    });
}

void send_symbol_rename(Ostrel& ostrel, const prompts::SendSymbolRename& rename, gui::Context<Ostrel>& cx)
{
    auto found = server_documents(ostrel).find(rename.symbol.editor);
    EditorDocument* document = ostrel.editors.documents.find(rename.symbol.editor);
    if (found == server_documents(ostrel).end() || !document) {
        ostrel.show_error_string("Language server disconnected");
        return;
    }
    ::text::Rope text = document->view.read(cx.app()).text();
    language::Json params { { "textDocument", { { "uri", rename.symbol.document } } },
        { "position", { { "line", rename.symbol.line }, { "character", rename.symbol.character } } },
        { "newName", rename.new_name } };
    auto gate = language::document_request(found->second, text, "ostrel/renameSymbol", std::move(params));
    if (!gate) {
        ostrel.show_error_string(gate.error().message());
        return;
    }
    std::optional<fs::path> origin = document->path;
    RenameOrigin asked { rename.symbol.editor, text, found->second->connection().generation() };
    cx.spawn([gate = std::move(*gate), origin, asked](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = wait_for(std::move(gate));
        auto reply = co_await waiting;
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            // Edits for an editor that closed, is no longer the active tab, sits behind a
            // dialog or lost its server are dropped; for changed text they are refused.
            auto served = server_documents(self).find(asked.editor);
            if (!self.editors.documents.find(asked.editor) || active_editor(self) != asked.editor || window_overlay(self).has_overlay()
                || served == server_documents(self).end() || served->second->connection().generation() != asked.generation)
                return;
            std::string title(rename_title);
            // Typing since the request outranks the reply's own error, which then only says
            // the answer is for an older revision.
            if (stale_rename(self, asked, c.app())) {
                self.show_error_card(title, base::Error("Document changed. Run the command again."));
                c.notify();
                return;
            }
            if (!reply) {
                self.show_error(title, reply.error());
                c.notify();
                return;
            }
            base::Result<std::size_t> applied = reply->is_array() ? apply_host_rename(self, *reply, asked.generation, window, c)
                                                                  : apply_window_workspace_edit(self, *reply, origin, window, c);
            if (applied && *applied == 0)
                applied = base::fail("The language server returned no edits");
            if (!applied)
                self.show_error_card(title, applied.error());
            else
                self.notices.set_status_text(fmt::format("Renamed symbol in {} file(s)", *applied));
            c.notify();
        });
    }).detach();
}

base::Result<std::size_t> apply_window_workspace_edit(Ostrel& ostrel, const language::Json& edit,
    const std::optional<fs::path>& origin, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto changes = TRY(workspace_changes_of(edit));
    std::size_t items = changes.file_operations.size() + changes.texts.size();
    // The user asked for the edit: its text edits go to the files the server names, wherever
    // they are (an include/ beside src/ has no root marker of its own).
    changes.texts_anywhere = true;
    // The folder file operations may reach: the asking file's project (its root markers), else
    // its folder.
    std::vector<fs::path> folders;
    if (origin) {
        fs::path folder = origin->parent_path();
        auto language_id = std::string(operations::editor_language_for_path(*origin));
        if (auto root = language::find_workspace_root(room_hooks<EditorHooks>().root_markers(ostrel), language_id, folder))
            folders.push_back(*root);
        else
            folders.push_back(folder);
    }
    TRY(apply_file_changes(ostrel, std::move(folders), std::move(changes), window, cx));
    return items;
}

operations::WorkspaceEditContext window_edit_context(Ostrel& ostrel, std::vector<fs::path> folders, gui::Context<Ostrel>& cx)
{
    operations::WorkspaceEditContext context;
    context.workspace_folders = std::move(folders);
    // Every window's editors are the index: a file open anywhere changes in its editors.
    context.editor_texts = [&ostrel, &cx](const fs::path& path) {
        std::vector<operations::OpenEditorText> open;
        each_window(ostrel, cx, [&](const Ostrel& o, std::uint64_t holder) {
            for (const auto& [id, document] : o.editors.documents)
                if (edits_in_place(document, path))
                    open.push_back({ holder, id, document.view.read(cx.app()).text() });
        });
        return open;
    };
    context.busy = [&ostrel, &cx](const fs::path& path) {
        bool busy = false;
        each_window(ostrel, cx, [&](const Ostrel& o, std::uint64_t) { busy = busy || window_file_busy(o, path, cx.app()); });
        return busy;
    };
    return context;
}

void apply_editor_changes(Ostrel& ostrel, const std::vector<operations::EditorChange>& changes, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    auto self = cx.weak_entity().id().as_u64();
    std::vector<OstrelWindow> others;
    for (const auto& change : changes) {
        if (change.holder == self) {
            if (EditorDocument* document = ostrel.editors.documents.find(change.editor))
                apply_replacements_to(*document, change, window, cx.app());
            continue;
        }
        // Another window's editor changes through that window.
        if (others.empty())
            others = ostrel_windows(cx.app());
        for (OstrelWindow& other : others)
            if (other.ostrel.id().as_u64() == change.holder)
                (void)other.handle.update(cx.app(), [&](gui::Window& w, gui::App& app) {
                    other.ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& oc) {
                        if (EditorDocument* document = o.editors.documents.find(change.editor))
                            apply_replacements_to(*document, change, w, app);
                        oc.notify();
                    });
                });
    }
}

std::size_t changed_open_files(const operations::WorkspaceEditOutcome& outcome)
{
    std::set<fs::path> files;
    for (const auto& change : outcome.editor_changes)
        files.insert(change.path);
    return files.size();
}

base::Result<std::size_t> apply_window_text_edits(Ostrel& ostrel, const std::vector<operations::FileTextEdits>& batch,
    std::vector<fs::path> folders, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto context = window_edit_context(ostrel, std::move(folders), cx);
    auto outcome = TRY(operations::apply_workspace_text_edits(batch, context));
    apply_editor_changes(ostrel, outcome.editor_changes, window, cx);
    return outcome.files_written + changed_open_files(outcome);
}

} // namespace app::window
