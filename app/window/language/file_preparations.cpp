#include "app/window/editor/editor.hpp"
#include "app/window/language/file_preparations.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/operations/import_updates.hpp"
#include "app/projection/native_edits.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/editor/rename.hpp"
#include "base/file_uri.hpp"
#include "base/json_members.hpp"
#include "base/fs.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

namespace fs = std::filesystem;
using language::Json;

namespace {

enum class Change { Rename, Create, Delete };

// The nearest existing ancestor made canonical, the rest as it stands: the entry itself may
// not be there (yet, or any more).
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    return ec ? path : out;
}

bool prepares(const language::LanguageConnection& connection, Change change)
{
    if (!connection.running())
        return false;
    if (connection.host_state) {
        std::lock_guard lock(connection.host_state->mutex);
        return change == Change::Create ? connection.host_state->create_listeners
            : change == Change::Delete  ? connection.host_state->delete_listeners
                                        : connection.host_state->rename_listeners;
    }
    // A server proposes edits only before a rename, and only when it asked to be asked.
    if (change != Change::Rename || !connection.file_operations)
        return false;
    std::lock_guard lock(connection.file_operations->mutex);
    return connection.file_operations->will_rename;
}

// The connections that prepare for the change and serve a folder holding one of the paths,
// one per server and root.
std::vector<std::shared_ptr<language::LanguageConnection>> preparing_connections(const Ostrel& ostrel, Change change,
    const fs::path& from, const fs::path& to)
{
    std::vector<std::shared_ptr<language::LanguageConnection>> out;
    if (!ostrel.language.registry)
        return out;
    std::set<std::pair<std::string, fs::path>> seen;
    for (const auto& [key, connection] : ostrel.language.registry->servers()) {
        if (!prepares(*connection, change))
            continue;
        if (!base::path_lies_within(from, connection->root()) && !base::path_lies_within(to, connection->root()))
            continue;
        if (seen.insert({ connection->server_id(), connection->root() }).second)
            out.push_back(connection);
    }
    return out;
}

std::optional<Change> change_of(const operations::Job& job)
{
    if (std::holds_alternative<operations::MoveJob>(job) || std::holds_alternative<operations::RenameJob>(job))
        return Change::Rename;
    if (std::holds_alternative<operations::TrashJob>(job) || std::holds_alternative<operations::DeleteJob>(job))
        return Change::Delete;
    if (std::holds_alternative<operations::CreateJob>(job))
        return Change::Create;
    return std::nullopt;
}

// The open editors' texts now, which the digests of a server's answer must describe: the
// edit path compares an open file with its editor, any other with the disk.
projection::DocumentSnapshot open_documents_now(Ostrel& ostrel, const fs::path& root, gui::App& app)
{
    struct Held {
        std::string uri;
        std::int32_t version;
        std::string text;
    };
    std::vector<Held> held;
    for (auto& [id, document] : ostrel.editors.documents) {
        if (document.path.empty())
            continue;
        auto uri = base::path_to_file_uri(document.path);
        if (!uri)
            continue;
        std::int32_t version = 0;
        if (auto served = ostrel.language.documents.find(id); served != ostrel.language.documents.end()) {
            // The server hears the text it is asked about before the question.
            served->second->sync_text(document.view.read(app).document());
            version = served->second->version();
        }
        held.push_back({ *uri, version, document.view.read(app).text().to_string() });
    }
    std::vector<projection::OpenDocumentView> views;
    for (const Held& h : held)
        views.push_back({ h.uri, h.version, h.text });
    fs::path folders[] = { root };
    return projection::snapshot_open_documents(views, folders);
}

void ask_connections(Ostrel& ostrel, Change change, const fs::path& from, const fs::path& to,
    const base::Sender<core::ReplyItem>& reply, gui::App& app)
{
    fs::path old_path = resolved(from);
    fs::path new_path = resolved(to);
    auto old_uri = base::path_to_file_uri(old_path);
    auto new_uri = base::path_to_file_uri(new_path);
    // Only local files have URIs a server or host can name.
    if (!old_uri || !new_uri)
        return;
    Json files = change == Change::Rename ? Json::array({ Json { { "oldUri", *old_uri }, { "newUri", *new_uri } } })
                                          : Json::array({ *old_uri });
    const char* method = change == Change::Rename ? "ostrel/prepareRename"
        : change == Change::Create                ? "ostrel/prepareCreate"
                                                  : "ostrel/prepareDelete";
    auto connections = preparing_connections(ostrel, change, old_path, new_path);
    // Asked once, the worker would take the silence of the next entries of the same two folders
    // for the same answer; each entry has imports of its own.
    if (!connections.empty())
        reply.send(core::ReplyItem(core::ForgetFolderPair {}));
    for (const auto& connection : connections) {
        language::message::PrepareFileOperation prepare;
        prepare.method = method;
        prepare.files = files;
        std::optional<std::uint64_t> session;
        if (connection->host_state)
            session = connection->generation();
        prepare.deliver = [reply, root = connection->root(), session](Json items) {
            reply.send(core::ReplyItem(PreparedFileEdits { root, std::move(items), session }));
        };
        if (!connection->host_state)
            prepare.check = [snapshot = open_documents_now(ostrel, connection->root(), app)](const Json& edit) {
                return projection::check_text_only_workspace_edit(snapshot, edit);
            };
        // A connection that went away took its copy of the reply with it: the worker does not
        // wait for it.
        (void)connection->send(std::move(prepare));
    }
}

// What a server answers before a move is text edits of local files; a file operation or
// another scheme among them refuses the whole answer in the words of import updates.
base::Result<std::vector<operations::FileTextEdits>> import_file_edits(const Json& items)
{
    if (items.is_array())
        for (const auto& file : items) {
            if (!file.is_object())
                continue;
            if (file.contains("kind"))
                return base::fail("Import updates require text edits");
            if (auto uri = base::json::string_member(file, "uri"); uri && !base::file_uri_to_path(*uri))
                return base::fail("Import updates require local files");
        }
    return host_file_edits(items);
}

// Whether the language host's connection of that generation still runs for the folder.
bool session_runs(const Ostrel& ostrel, const fs::path& root, std::uint64_t generation)
{
    if (!ostrel.language.registry)
        return false;
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (connection && connection->host_state && connection->root() == root && connection->generation() == generation)
            return connection->running();
    return false;
}

} // namespace

bool window_prepares_for(const Ostrel& ostrel, const operations::Job& job)
{
    auto change = change_of(job);
    if (!change || !ostrel.language.registry)
        return false;
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (prepares(*connection, *change))
            return true;
    return false;
}

operations::QuestionHandlers file_preparation_handlers(Ostrel& ostrel, gui::App& app)
{
    operations::QuestionHandlers handlers;
    handlers.relocation = [&ostrel, &app](core::RelocationQuery query) {
        ask_connections(ostrel, Change::Rename, query.from, query.to, query.reply, app);
    };
    handlers.removal = [&ostrel, &app](core::RemovalQuery query) {
        ask_connections(ostrel, query.removing ? Change::Delete : Change::Create, query.path, query.path, query.reply, app);
    };
    return handlers;
}

bool apply_prepared_file_edits(Ostrel& ostrel, const std::vector<PreparedEntry>& entries, const char* title,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Where a path of the files as they were is after the entries from `first` on.
    auto carried = [&](fs::path path, std::size_t first) {
        for (std::size_t i = first; i < entries.size(); ++i) {
            fs::path from = resolved(entries[i].from);
            if (entries[i].from == entries[i].to || !base::path_lies_within(path, from))
                continue;
            fs::path rest = path.lexically_relative(from);
            path = resolved(entries[i].to);
            if (!rest.empty() && rest != ".")
                path /= rest;
        }
        return path;
    };
    std::vector<operations::ImportUpdateSet> sets;
    std::vector<fs::path> roots;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const core::ReplyItem& item : entries[i].items) {
            const auto* prepared = std::any_cast<PreparedFileEdits>(&item);
            if (!prepared)
                continue;
            // An extension session that ended since it answered knew files that may have
            // changed under it: none of the batch is applied.
            if (prepared->session && !session_runs(ostrel, prepared->root, *prepared->session)) {
                ostrel.show_error(title, base::Error("The originating extension session has closed"));
                return false;
            }
            auto edits = import_file_edits(prepared->items);
            if (!edits) {
                ostrel.show_error(title, edits.error());
                return false;
            }
            for (auto& file : *edits)
                if (auto path = base::file_uri_to_path(file.uri))
                    if (auto uri = base::path_to_file_uri(carried(*path, i)))
                        file.uri = *uri;
            sets.push_back({ prepared->root, std::move(*edits) });
            roots.push_back(prepared->root);
        }
    }
    if (sets.empty())
        return false;
    auto context = window_edit_context(ostrel, std::move(roots), cx);
    // The paths are where the files are now: the batch moves nothing more.
    auto outcome = operations::update_imports_on_move(sets, "/", "/", context);
    if (!outcome) {
        ostrel.show_error(title, outcome.error());
        return false;
    }
    apply_editor_changes(ostrel, outcome->editor_changes, window, cx);
    return outcome->files_written + changed_open_files(*outcome) > 0;
}

namespace {

struct Held {
    std::vector<PreparedEntry> entries;
    const char* title { could_not_update_imports };
};

// By window id, on the UI thread only; a window runs one operation at a time.
std::map<std::uint64_t, Held>& held_by_window()
{
    static std::map<std::uint64_t, Held> held;
    return held;
}

} // namespace

void hold_prepared_file_edits(const Ostrel& ostrel, PreparedEntry entry, const char* title)
{
    bool prepared = std::ranges::any_of(entry.items, [](const core::ReplyItem& item) { return item.type() == typeid(PreparedFileEdits); });
    // An entry without answers still moves the files the earlier answers name.
    auto found = held_by_window().find(ostrel.window_id);
    if (!prepared && found == held_by_window().end())
        return;
    Held& held = held_by_window()[ostrel.window_id];
    held.title = title;
    held.entries.push_back(std::move(entry));
}

bool apply_held_file_edits(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto node = held_by_window().extract(ostrel.window_id);
    if (node.empty())
        return false;
    return apply_prepared_file_edits(ostrel, node.mapped().entries, node.mapped().title, window, cx);
}

} // namespace app::window
