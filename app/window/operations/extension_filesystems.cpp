/*
 * Answers file-system requests from extension hosts and runs the window's own listings, copies,
 * moves, creations, deletions and edits on the schemes those hosts register. A request goes first
 * by its scheme: a registered owner's bridge gets it, and a scheme without an owner falls back to
 * the saved connections and built-in providers. The job builders return closures that do their
 * work later through the shared scheme registry, and they dereference provider locations without
 * checking, so the matching predicates must have accepted the locations first. Editing shares a
 * second process-wide table, which loading a document fills and saving it needs.
 */
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/operations/host_filesystem_requests.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/archives/bounded.hpp"
#include "app/hosts/command_host.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/bounded.hpp"
#include "app/state/log_store.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/operations/providers.hpp"
#include "app/window/operations/remote.hpp"
#include "base/content_hash.hpp"
#include "base/base64.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "core/file_data.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// Viewers and copies read provider files up to this size; editors up to 16 MiB.
constexpr std::size_t copy_limit = 64 * 1024 * 1024;

// What each open extension document was read from (its host and the digest of its bytes),
// by the document's location text; a save goes back only to that host.
struct DocumentOrigins {
    // Guards by_location. Loading and saving hold it only around the map access, not while a host
    // is being asked for bytes.
    std::mutex mutex;
    // Keyed by the path's to_uri() text, so a load and a later save must build the same path to
    // meet at one entry.
    std::map<std::string, hosts::ProviderOrigin> by_location;
};

// The static inside the function is built on first use, and the language makes that first
// construction thread-safe; the entries themselves still need the mutex.
DocumentOrigins& document_origins()
{
    static DocumentOrigins origins;
    return origins;
}

Value error_result(const Value& id, const base::Error& error) { return filesystem_error_reply(id, error); }
Value system_error_result(const Value& id, int errnum, std::string text) { return filesystem_system_error_reply(id, errnum, std::move(text)); }
Value ok_result(const Value& id, Value value) { return filesystem_value_reply(id, std::move(value)); }

// A rename of local files the host asked for (its own provider of "file" has none): an
// existing destination is replaced only with "overwrite" exactly true.
Value local_rename(const Value& id, const Value& params, const std::string& uri)
{
    auto from = base::file_uri_to_path(uri);
    if (!from)
        return error_result(id, base::Error("Invalid local URI"));
    // A missing target becomes a null value here, so one check covers both an absent and a
    // non-text destination.
    const Value& target = params.value("target", Value());
    if (!target.is_string())
        return error_result(id, base::Error("Missing destination"));
    auto to = base::file_uri_to_path(target.get<std::string>());
    if (!to)
        return error_result(id, base::Error("Invalid local destination"));
    // Missing options or a missing overwrite give null, which does not equal true, so the default
    // is the branch that refuses to replace.
    bool overwrite = params.value("options", Value::object()).value("overwrite", Value()) == Value(true);
    if (overwrite) {
        std::error_code error;
        fs::rename(*from, *to, error);
        return error ? system_error_result(id, error.value(), error.message()) : ok_result(id, nullptr);
    }
    // The no-replace rename leaves the existence test to the operation itself. Its errno goes into
    // the reply, so the host can tell an existing destination from other failures.
    auto renamed = core::rename_no_replace(*from, *to);
    return renamed ? ok_result(id, nullptr) : system_error_result(id, renamed.error().os_errno(), renamed.error().text());
}

// A failed read of a saved connection's file. Servers word a missing file each their own way
// (FTP's 550 comes back as a transfer error), and extensions tell FileNotFound apart, so the
// entry is looked up before the read's own error is given.
Value connection_read_error(const Value& id, const locations::ProviderPath& path, const base::Error& error)
{
    // This flag is never set: the lookup runs to its end, since a host's request has no Cancel of
    // its own here.
    core::CancelFlag never;
    // ENOENT is answered only when the stat itself succeeds and reports no entry. If the
    // connection cannot be reached or the stat fails, nothing is known about the file, and the
    // read's own error is returned.
    if (auto place = remote::connections().place_of(path, never))
        if (auto entry = place->backend->stat(place->path, never); entry && !*entry)
            return system_error_result(id, ENOENT, path.to_uri());
    return error_result(id, error);
}

// What the program's own providers (saved connections, the built-in ones) answer a host:
// their reading methods, and writing into a saved connection's entries.
Value native_request(const Value& id, const Value& params, const std::string& scheme, const std::string& rest, bool trusted)
{
    // Parsing has two ways to yield no path: an error, and a success without a value. Both must be
    // ruled out before the double dereference below.
    auto parsed = locations::ProviderPath::parse(scheme + "://" + rest);
    if (!parsed)
        return error_result(id, parsed.error());
    if (!*parsed)
        return error_result(id, base::Error("Invalid filesystem URI"));
    const locations::ProviderPath& path = **parsed;
    // A scheme is accepted when the registry knows it or when the path belongs to a saved
    // connection; the later branches rely on one of the two being true.
    if (!provider_registry()->contains(path.scheme) && !connection_location(path))
        return error_result(id, base::Error(fmt::format("No filesystem provider for {}://", path.scheme)));
    std::string method = params.value("method", "");
    core::CancelFlag never;
    auto list = window_listing_context().list_provider;
    if (method == "stat") {
        // The root has no parent to list and no last component to look for, so it is answered as a
        // folder directly. In these replies type 2 is a folder and type 1 a file.
        if (path.components.empty())
            return ok_result(id, Value { { "type", 2 }, { "size", 0 }, { "ctime", 0 }, { "mtime", 0 } });
        auto parent = path;
        parent.components.pop_back();
        auto listed = list(parent, never);
        if (!listed)
            return error_result(id, listed.error());
        for (const auto& entry : *listed)
            if (entry.name == path.components.back())
                return ok_result(id, Value { { "type", entry.directory ? 2 : 1 }, { "size", entry.size.value_or(0) }, { "ctime", 0 },
                    { "mtime", std::max<std::int64_t>(entry.modified_ms.value_or(0), 0) } });
        return system_error_result(id, ENOENT, path.to_uri());
    }
    if (method == "readDirectory") {
        auto listed = list(path, never);
        if (!listed)
            return error_result(id, listed.error());
        // Each entry is a pair of name and type, for example ["notes", 2] for a folder and
        // ["a.txt", 1] for a file.
        Value entries = Value::array();
        for (const auto& entry : *listed)
            entries.push_back(Value::array({ entry.name, entry.directory ? 2 : 1 }));
        return ok_result(id, std::move(entries));
    }
    if (method == "readFile") {
        // A saved connection's file comes from its server; the built-in providers read here.
        if (connection_location(path)) {
            // The bytes travel as base64 because the reply is JSON, which cannot carry arbitrary
            // bytes in a string. Only this branch needs the extra lookup for a missing file on
            // failure.
            auto bytes = remote::read_remote_bounded(path, hosts::provider_text_limit, never);
            return bytes ? ok_result(id, base::encode_base64(*bytes)) : connection_read_error(id, path, bytes.error());
        }
        auto bytes = archives::read_file_bounded_16mib(panels::PanelLocation::provider(path), window_archive_context());
        return bytes ? ok_result(id, base::encode_base64(*bytes)) : error_result(id, bytes.error());
    }
    // The trusted flag matters to the writing methods alone; the reading methods above answer
    // without looking at it.
    if (is_filesystem_write(method))
        return serve_remote_write(id, params, path, trusted);
    return error_result(id, base::Error(fmt::format("Unsupported filesystem method: {}", method)));
}


} // namespace

// Each path through this function ends in exactly one call of reply, made before it returns. The
// id is taken first so that even a malformed request gets an answer the host can match; a request
// without an id is answered with null.
void serve_host_filesystem_request(const std::function<void(Value)>& reply, Value message, bool trusted)
{
    Value id = message.contains("id") ? message["id"] : Value(nullptr);
    const Value& params = message.value("params", Value::object());
    // Params that are no object, and a uri that is absent or no string, all leave the text empty
    // and end at the next check, so the code after it may treat params as an object.
    auto uri = params.is_object() && params.contains("uri") && params["uri"].is_string() ? params["uri"].get<std::string>() : std::string();
    if (uri.empty())
        return reply(error_result(id, base::Error("Missing filesystem URI")));
    auto colon = uri.find(':');
    if (colon == std::string::npos)
        return reply(error_result(id, base::Error("Invalid filesystem URI")));
    // After this check the method is known to exist and to be a string, which the direct
    // params["method"] lookup below relies on.
    if (!params.value("method", Value()).is_string())
        return reply(error_result(id, base::Error("Missing filesystem method")));
    std::string scheme = uri.substr(0, colon);
    // This comes before the owner lookup, so renames of local files are handled here even if a
    // host had registered the "file" scheme.
    if (scheme == "file" && params["method"] == "rename")
        return reply(local_rename(id, params, uri));
    auto owner = extension_schemes().owner(scheme);
    if (!owner) {
        // "docs:/a" and "docs://a" name one place.
        std::string rest = uri.substr(colon + 1);
        while (rest.starts_with('/'))
            rest.erase(0, 1);
        return reply(native_request(id, params, scheme, rest, trusted));
    }
    // The request goes to the owner as it came, except that the limit is set here, replacing one
    // the asking host may have sent. The copy is needed because params is const.
    Value forwarded = params;
    forwarded["limit"] = hosts::provider_text_limit;
    core::CancelFlag never;
    auto answer = hosts::call_provider(owner->bridge, forwarded, never);
    reply(answer ? ok_result(id, *answer) : error_result(id, answer.error()));
}
void serve_host_filesystem_request(std::shared_ptr<hosts::FilesystemProviderBridge> from, Value message)
{
    // The lambda may hold a reference to the local bridge pointer because the overload above calls
    // reply before it returns. Storing reply for later would leave that reference dangling.
    bool trusted = from->trusted();
    serve_host_filesystem_request([&from](Value answer) { from->send(std::move(answer)); }, std::move(message), trusted);
}

// One registry for the whole process, so a scheme registered through one host's bridge is seen by
// the panels, the jobs and the requests of other hosts.
hosts::SchemeRegistry& extension_schemes()
{
    static hosts::SchemeRegistry registry;
    return registry;
}

bool extension_scheme_served(const locations::ProviderPath& path) { return extension_schemes().owner(path.scheme).has_value(); }

// A scheme nobody owns counts as not writable, the same answer as for an owner that registered it
// read-only.
bool extension_scheme_writable(const locations::ProviderPath& path)
{
    auto owner = extension_schemes().owner(path.scheme);
    return owner && owner->writable;
}

void apply_filesystem_message(Ostrel& ostrel, hosts::CommandHost& host, const Value& message, gui::Context<Ostrel>& cx)
{
    // Without a bridge there is nobody to register for or to answer, so the message is dropped.
    if (!host.bridge)
        return;
    apply_bridge_filesystem_message(ostrel, host.bridge, message, [](std::shared_ptr<hosts::FilesystemProviderBridge> from, Value request) {
        // A slow provider must block neither the window nor the host's reader.
        std::thread([from = std::move(from), request = std::move(request)]() mutable { serve_host_filesystem_request(std::move(from), std::move(request)); })
            .detach();
    }, cx);
}

void apply_bridge_filesystem_message(Ostrel& ostrel, const std::shared_ptr<hosts::FilesystemProviderBridge>& from, const Value& message,
                                     std::function<void(std::shared_ptr<hosts::FilesystemProviderBridge>, Value)> serve, gui::Context<Ostrel>& cx)
{
    // The log and changed handlers capture this call's locals by reference, so they are valid only
    // while the message is handled below and must not be kept.
    hosts::FilesystemMessageHandlers handlers;
    handlers.log = [&](const std::string& line) {
        state::log_channel_line(state::open_log_channel(ostrel.workspace.borrow()->logs(), "ostrel", std::string(hosts::commands_channel)), line);
    };
    handlers.changed = [&](const std::string& scheme) {
        // Every folder tab that shows the scheme lists again.
        for (const auto& pane : ostrel.panes.panes)
            for (const state::PaneTab& tab : pane.tabs)
                if (const panels::LocationList* list = tab.folder_list())
                    if (const auto* provider = panels::location_list_current(*list).location.as_provider(); provider && provider->path.scheme == scheme)
                        ostrel.reload_folder_tab(tab.id, cx);
    };
    handlers.serve = std::move(serve);
    // The operation is read before handling, and the window is notified after it, so the redraw
    // already sees the scheme added or removed.
    bool registering = message.value("op", "") == "register" || message.value("op", "") == "dispose";
    hosts::handle_filesystem_host_message(extension_schemes(), from, message, handlers);
    if (registering)
        cx.notify();
}

// Turns the hosts' entries into the panels' own type, moving the names out of the listing. An
// error or a cancel from the listing is passed on as it is.
base::Result<std::vector<panels::ProviderEntry>> list_extension_folder(const locations::ProviderPath& path, const core::CancelFlag& cancel)
{
    auto listed = TRY(hosts::list_provider_directory(extension_schemes(), path, cancel));
    std::vector<panels::ProviderEntry> out;
    out.reserve(listed.size());
    for (auto& entry : listed)
        out.push_back({ std::move(entry.name), entry.directory, entry.size, static_cast<std::int64_t>(entry.modified_ms) });
    return out;
}

bool transfer_from_extension_scheme(const std::vector<panels::PanelLocation>& sources, const panels::PanelLocation& destination)
{
    // The test for empty sources is needed because all_of is true for an empty range, which would
    // otherwise claim a transfer of nothing.
    return destination.as_local() && !sources.empty() && std::all_of(sources.begin(), sources.end(), [](const panels::PanelLocation& s) {
        return s.as_provider() && extension_scheme_served(s.as_provider()->path);
    });
}

namespace {

base::Result<void> download_entry(const locations::ProviderPath& source, bool directory, const fs::path& target, const core::CancelFlag& cancel)
{
    // Checked at each level of the recursion, so a cancel takes effect between the entries of a
    // large folder too.
    if (cancel.is_set())
        return base::fail("Operation cancelled");
    std::error_code error;
    // symlink_status does not follow links, so a dangling link at the target also counts as taken.
    // Copies never merge into or replace what is there, at the top or further down.
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found)
        return base::fail(fmt::format("{} already exists", target.string()));
    if (!directory) {
        // The whole file is in memory before anything is written, so a failed read or one over the
        // limit leaves no target file behind.
        std::string bytes = TRY(hosts::read_provider_file(extension_schemes(), source, copy_limit, cancel));
        return base::write_file_atomic(target, bytes);
    }
    // The folder must exist before its children. Copying a folder "docs" with "a.txt" to /tmp/docs
    // makes /tmp/docs first and then recurses with /tmp/docs/a.txt as the target. The first
    // failing child ends the recursion, and what was copied before it stays.
    if (!fs::create_directory(target, error))
        return base::fail(fmt::format("Could not create {}: {}", target.string(), error.message()));
    for (const auto& entry : TRY(hosts::list_provider_directory(extension_schemes(), source, cancel))) {
        locations::ProviderPath child = source;
        child.components.push_back(entry.name);
        TRY(download_entry(child, entry.directory, target / entry.name, cancel));
    }
    return {};
}

} // namespace

operations::Job extension_download_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination)
{
    // Runs when the job is built, not when it starts, so the destination must already be local;
    // transfer_from_extension_scheme checks that. The progress and conflict arguments are unused:
    // an existing target ends the job with an error instead of a question.
    fs::path folder = destination.as_local()->path.path();
    auto work = [sources = std::move(sources), folder](const core::CancelFlag& cancel, const core::ProgressSink&,
                                                       const core::ConflictResolver&) -> base::Result<void> {
        for (const panels::PanelLocation& source : sources) {
            const auto& path = source.as_provider()->path;
            // The root has no last component to name the local copy after, so it is refused before
            // back() is used.
            if (path.components.empty())
                return base::fail("Choose files inside the file system");
            // Whether the source is a folder is the listing's knowledge: its parent says.
            bool directory = false;
            // A source missing from its parent's listing keeps directory as false and is read as a
            // file, so the host's read error is what gets reported.
            if (auto parent = path; !parent.components.empty()) {
                parent.components.pop_back();
                for (const auto& entry : TRY(hosts::list_provider_directory(extension_schemes(), parent, cancel)))
                    if (entry.name == path.components.back())
                        directory = entry.directory;
            }
            TRY(download_entry(path, directory, folder / path.components.back(), cancel));
        }
        return {};
    };
    return operations::BoundJob { core::OperationKind::Download, std::move(work) };
}

bool all_in_extension_scheme(const std::vector<panels::PanelLocation>& locations)
{
    if (locations.empty())
        return false;
    const auto* first = locations.front().as_provider();
    // Only the first scheme is looked up in the registry; the others need just the same scheme.
    // Roots are refused as well, since the jobs take the last component of each path. The loop
    // covers the first location again for that reason.
    return first && extension_scheme_served(first->path)
        && std::all_of(locations.begin(), locations.end(), [&](const panels::PanelLocation& location) {
               const auto* provider = location.as_provider();
               return provider && provider->path.scheme == first->path.scheme && !provider->path.components.empty();
           });
}

bool move_from_extension_scheme(const std::vector<panels::PanelLocation>& sources, const panels::PanelLocation& destination)
{
    // Once this holds, the front source exists and is a provider location, so it can be
    // dereferenced below. The destination, unlike the sources, may be the root of the scheme.
    if (!all_in_extension_scheme(sources))
        return false;
    const auto* provider = destination.as_provider();
    return destination.as_local() || (provider && provider->path.scheme == sources.front().as_provider()->path.scheme);
}

namespace {

// Whether the entry is a folder, as the listing of its parent says (not every provider
// answers a stat the same way, but every one lists).
base::Result<bool> listed_as_folder(const locations::ProviderPath& path, const core::CancelFlag& cancel)
{
    // The root appears in no listing, yet it is always a folder.
    if (path.components.empty())
        return true;
    auto parent = path;
    parent.components.pop_back();
    for (const auto& entry : TRY(hosts::list_provider_directory(extension_schemes(), parent, cancel)))
        if (entry.name == path.components.back())
            return entry.directory;
    // A name that is not listed gives false, not an error; the callers then meet the real failure
    // in their next step or already hold one.
    return false;
}

} // namespace

operations::Job extension_move_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination, bool overwrite)
{
    auto work = [sources = std::move(sources), destination = std::move(destination),
                 overwrite](const core::CancelFlag& cancel, const core::ProgressSink&, const core::ConflictResolver&) -> base::Result<void> {
        if (const auto* local = destination.as_local()) {
            // Out of the provider: each entry is copied whole before the host deletes it.
            for (const panels::PanelLocation& source : sources) {
                const auto& path = source.as_provider()->path;
                // The TRY returns before the delete when the copy fails, so that source stays
                // whole in the provider. Sources earlier in the list have already been moved by
                // then. The overwrite flag has no effect here, because download_entry refuses an
                // existing target.
                TRY(download_entry(path, TRY(listed_as_folder(path, cancel)), local->path.path() / path.components.back(), cancel));
                TRY(hosts::delete_provider_entry(extension_schemes(), path, cancel));
            }
            return {};
        }
        const auto& target = destination.as_provider()->path;
        // Into a folder the entries keep their names; a name that is no folder renames the one entry.
        auto folder = TRY(hosts::provider_entry_is_folder(extension_schemes(), target, cancel));
        bool into = target.components.empty() || (folder && *folder);
        // Tested before the first rename, because several entries renamed to one name would
        // collide; at this point nothing has been moved.
        if (!into && sources.size() > 1)
            return base::fail("Choose an existing folder to move several entries into");
        for (const panels::PanelLocation& source : sources) {
            if (cancel.is_set())
                return base::fail("Operation cancelled");
            const auto& path = source.as_provider()->path;
            locations::ProviderPath to = target;
            if (into)
                to.components.push_back(path.components.back());
            TRY(hosts::rename_provider_entry(extension_schemes(), path, to, overwrite, cancel));
        }
        return {};
    };
    return operations::BoundJob { core::OperationKind::Move, std::move(work) };
}

operations::Job extension_create_job(std::vector<panels::PanelLocation> targets, std::optional<panels::PanelLocation> folder,
                                     bool folders)
{
    auto work = [targets = std::move(targets), folder = std::move(folder),
                 folders](const core::CancelFlag& cancel, const core::ProgressSink&, const core::ConflictResolver&) -> base::Result<void> {
        // Points into the folder captured by the closure, so it stays valid while the job runs. It
        // is null when no folder was given or the folder is not in a provider.
        const locations::ProviderPath* base = folder && folder->as_provider() ? &folder->as_provider()->path : nullptr;
        for (const panels::PanelLocation& target : targets) {
            // A cancel between targets ends the job without an error, and the entries made so far
            // remain.
            if (cancel.is_set())
                return {};
            const auto& path = target.as_provider()->path;
            // The folders between the pane's folder and the new entry come first, nearest first;
            // one that is there already is used as it is.
            std::size_t from = base && base->scheme == path.scheme && base->components.size() < path.components.size()
                ? base->components.size()
                : path.components.size() - 1;
            for (std::size_t depth = from + 1; depth < path.components.size(); ++depth) {
                locations::ProviderPath ancestor { path.scheme, { path.components.begin(), path.components.begin() + depth } };
                auto made = hosts::create_provider_directory(extension_schemes(), ancestor, cancel);
                // FileExists is forgiven only when the listing shows a folder. A file of that name
                // would have nothing created below it, so the host's error ends the job through
                // the TRY below.
                if (!made && made.error().message() == "FileExists" && TRY(listed_as_folder(ancestor, cancel)))
                    continue;
                TRY(std::move(made));
            }
            auto made = folders ? hosts::create_provider_directory(extension_schemes(), path, cancel)
                                : hosts::create_provider_file(extension_schemes(), path, cancel);
            // An entry that cannot be made ends the job, and the added context says which of
            // several targets it was.
            if (!made)
                return tl::unexpected(made.error().context(fmt::format("Creating {}", target.to_display_string())));
        }
        return {};
    };
    return operations::BoundJob { folders ? core::OperationKind::CreateFolder : core::OperationKind::CreateFile, std::move(work) };
}

// Every entry must be a provider location, which all_in_extension_scheme establishes. A cancel is
// noticed before the next entry and ends the job without an error; a failed delete stops it at
// once.
operations::Job extension_delete_job(std::vector<panels::PanelLocation> entries)
{
    auto work = [entries = std::move(entries)](const core::CancelFlag& cancel, const core::ProgressSink&,
                                               const core::ConflictResolver&) -> base::Result<void> {
        for (const panels::PanelLocation& entry : entries) {
            if (cancel.is_set())
                return {};
            TRY(hosts::delete_provider_entry(extension_schemes(), entry.as_provider()->path, cancel));
        }
        return {};
    };
    return operations::BoundJob { core::OperationKind::DeletePermanently, std::move(work) };
}

base::Result<editor::LoadedFile> load_extension_document(const locations::ProviderPath& path, const panels::TextEncoding& fallback)
{
    core::CancelFlag never;
    auto [bytes, origin] = TRY(hosts::open_provider_document(extension_schemes(), path, never));
    panels::SniffedEncoding sniffed = panels::sniff_bom(bytes, fallback.encoding);
    // A byte order mark in the file outranks the encoding the caller proposes, which is used only
    // when none is found.
    panels::TextEncoding encoding = sniffed.found ? panels::TextEncoding { sniffed.encoding, true } : fallback;
    std::string text = TRY(panels::decode_text(encoding, bytes));
    // The test runs on the decoded text because raw UTF-16 is full of zero bytes: "A" is 41 00 in
    // little-endian form. Only a NUL character that survives decoding marks the file as binary.
    if (text.find('\0') != std::string::npos)
        return base::fail(std::string(editor::binary_file_message));
    editor::LoadedFile loaded;
    loaded.text = std::move(text);
    // The digest is of the file's bytes, not of the decoded text, matching the digest a save makes
    // of its encoded bytes.
    loaded.stamp.digest = base::content_hash(bytes);
    loaded.stamp.encoding = encoding;
    {
        auto& origins = document_origins();
        std::lock_guard lock(origins.mutex);
        // Recorded only after decoding and the binary check have passed, and replaces the origin
        // of an earlier load of the same location.
        origins.by_location[path.to_uri()] = std::move(origin);
    }
    return loaded;
}

editor::WriteResult save_extension_document(const locations::ProviderPath& path, std::string_view text, const panels::TextEncoding& encoding)
{
    auto fail = [](base::Error error) { return tl::unexpected(editor::WriteError { std::move(error), std::nullopt }); };
    auto bytes = panels::encode_text_for_save(encoding, text);
    if (!bytes)
        return fail(bytes.error());
    auto& origins = document_origins();
    hosts::ProviderOrigin origin;
    {
        std::lock_guard lock(origins.mutex);
        auto found = origins.by_location.find(path.to_uri());
        // Without a recorded origin there is no host known to have served the text, so the save is
        // refused rather than sent to whichever host owns the scheme now.
        if (found == origins.by_location.end())
            return fail(base::Error("The filesystem provider changed. Your edits are still open."));
        // Copied out so that the lock is released before the host is asked; a slow save then does
        // not hold up other documents.
        origin = found->second;
    }
    auto saved = hosts::save_provider_document(extension_schemes(), path, origin, *bytes);
    if (!saved)
        return fail(saved.error());
    {
        std::lock_guard lock(origins.mutex);
        // The next save must start from what this one left in the host, so the returned origin
        // replaces the old one. After a failed save the old origin stays, and a retry uses it
        // again.
        origins.by_location[path.to_uri()] = *saved;
    }
    editor::DiskStamp stamp;
    stamp.digest = base::content_hash(*bytes);
    stamp.encoding = encoding;
    return stamp;
}

} // namespace app::window
