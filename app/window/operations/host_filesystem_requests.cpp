/*
 * Carries out an extension host's write on a saved remote connection and builds the reply for it.
 * serve_remote_write first checks the place, then the workspace's trust, and only then resolves
 * the path to a backend and picks the operation by method name. Rename and copy go on to a helper
 * that puts the destination through its own checks before one server-side call. Failures return at
 * once as an error reply, so the caller gets a single reply value from whichever branch ends the
 * request.
 */
#include "app/window/operations/host_filesystem_requests.hpp"

#include <cerrno>
#include <map>

#include <fmt/format.h>

#include "app/locations/provider_path.hpp"
#include "app/remote/connections.hpp"
#include "base/base64.hpp"
#include "core/cancel_flag.hpp"

namespace app::window {

using base::json::Value;

Value filesystem_value_reply(const Value& id, Value value) { return Value { { "op", "result" }, { "id", id }, { "value", std::move(value) } }; }

// Only an exact match of the top-level text gives a code: Error("FileIsADirectory") keeps its own,
// while "Missing destination" is sent as "Unavailable". The error text is the whole chain in both
// cases.
Value filesystem_error_reply(const Value& id, const base::Error& error)
{
    std::string top = error.message();
    static const char* codes[] = { "FileNotFound", "FileExists", "NoPermissions", "FileNotADirectory", "FileIsADirectory" };
    std::string code = "Unavailable";
    for (const char* known : codes)
        if (top == known)
            code = known;
    return Value { { "op", "result" }, { "id", id }, { "error", error.chain() }, { "code", code } };
}

// The number selects only the code, and the text is the caller's. EACCES and EPERM share
// "NoPermissions"; a number outside the table, such as EIO, gives "Unavailable".
Value filesystem_system_error_reply(const Value& id, int errnum, std::string text)
{
    static const std::map<int, const char*> codes { { ENOENT, "FileNotFound" }, { EACCES, "NoPermissions" }, { EPERM, "NoPermissions" },
        { EEXIST, "FileExists" }, { ENOTDIR, "FileNotADirectory" }, { EISDIR, "FileIsADirectory" } };
    auto code = codes.find(errnum);
    return Value { { "op", "result" }, { "id", id }, { "error", std::move(text) }, { "code", code == codes.end() ? "Unavailable" : code->second } };
}

// These are the five methods serve_remote_write carries out; a method added to one list has to be
// added to the other.
bool is_filesystem_write(std::string_view method)
{
    return method == "createDirectory" || method == "writeFile" || method == "delete" || method == "rename" || method == "copy";
}

namespace {

// A place below a saved connection's root: the connection it lies in and the connected place.
struct WritablePlace {
    // Kept so that a transfer can compare it with the destination's connection.
    std::shared_ptr<remote::SavedConnection> connection;
    remote::RemotePlace place;
};

// "scheme:/rest" and "scheme://rest" name one place, as for "uri".
std::optional<locations::ProviderPath> destination_path(const Value& target)
{
    if (!target.is_string())
        return std::nullopt;
    const std::string& text = target.get_ref<const std::string&>();
    auto colon = text.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::string rest = text.substr(colon + 1);
    while (rest.starts_with('/'))
        rest.erase(0, 1);
    auto parsed = locations::ProviderPath::parse(text.substr(0, colon) + "://" + rest);
    // Both a parse error and a parse that yields no path end as "no destination".
    if (!parsed || !*parsed)
        return std::nullopt;
    return **parsed;
}

// The added slash keeps siblings apart: "/a/b/c" is inside "/a/b", but "/a/bc" is not, and neither
// is "/a/b" itself.
bool inside(const std::string& path, const std::string& folder) { return path.size() > folder.size() && path.starts_with(folder + "/"); }

// Expects a source that serve_remote_write has already checked and resolved. All checks of the
// destination come before copy_or_move, so a refused request changes nothing on the server.
Value transfer(const Value& id, const Value& params, const std::string& method, const WritablePlace& source,
               const locations::ProviderPath& source_path, const core::CancelFlag& cancel)
{
    if (!params.contains("target") || !params["target"].is_string())
        return filesystem_error_reply(id, base::Error("Missing destination"));
    auto target_path = destination_path(params["target"]);
    if (!target_path)
        return filesystem_error_reply(id, base::Error("Invalid destination URI"));
    auto target_connection = remote::connections().find(*target_path);
    // Compares the connection objects themselves, because the source's backend alone handles both
    // paths. The source's connection is not null, so a destination without one is refused here
    // too.
    if (target_connection != source.connection)
        return filesystem_error_reply(id, base::Error("Transfer requires the same connection"));
    if (target_path->components.size() < 2)
        return filesystem_system_error_reply(id, EACCES, fmt::format("{} is read-only for extensions", target_path->to_uri()));
    auto target = remote::connections().place_of(*target_path, cancel);
    if (!target)
        return filesystem_error_reply(id, target.error());
    const auto& backend = *source.place.backend;
    // Renaming a place to itself succeeds without asking the server. Copying it onto itself
    // reports that the file exists, even with `overwrite`, which is read only further down.
    if (target->path == source.place.path) {
        if (method == "rename")
            return filesystem_value_reply(id, nullptr);
        return filesystem_system_error_reply(id, EEXIST, target_path->to_uri());
    }
    if (inside(target->path, source.place.path))
        return filesystem_error_reply(id, base::Error("The destination is inside the source"));
    auto from = backend.stat(source.place.path, cancel);
    if (!from)
        return filesystem_error_reply(id, from.error());
    // stat has three outcomes: an error, a success without an entry when nothing is there, and the
    // entry.
    if (!*from)
        return filesystem_system_error_reply(id, ENOENT, source_path.to_uri());
    auto existing = backend.stat(target->path, cancel);
    if (!existing)
        return filesystem_error_reply(id, existing.error());
    // Absent options or an absent flag count as false, and so does a string "true"; only the JSON
    // value true overwrites.
    bool overwrite = params.value("options", Value::object()).value("overwrite", Value()) == Value(true);
    if (*existing && !overwrite)
        return filesystem_system_error_reply(id, EEXIST, target_path->to_uri());
    remote_api::CopyMoveRequest request;
    request.source = **from;
    // Stays empty when nothing is at the destination; otherwise it is the entry the host agreed to
    // overwrite.
    request.destination = *existing;
    request.move = method == "rename";
    auto done = backend.copy_or_move(source.place.path, target->path, request, cancel);
    if (!done)
        return filesystem_error_reply(id, done.error());
    // The call can succeed and still say that no transfer was made. There is no fallback to a
    // download and upload, so the host is told.
    if (!*done)
        return filesystem_error_reply(id, base::Error("Native transfer is unavailable"));
    return filesystem_value_reply(id, nullptr);
}

} // namespace

Value serve_remote_write(const Value& id, const Value& params, const locations::ProviderPath& path, bool trusted)
{
    std::string method = params.value("method", "");
    // Checked before any connection is used: a path of fewer than two components is the
    // connection's root itself, and an unknown connection has nothing to write to.
    auto connection = remote::connections().find(path);
    // The connection roots and the built-in providers stay as they are.
    if (!connection || path.components.size() < 2)
        return filesystem_system_error_reply(id, EACCES, fmt::format("{} is read-only for extensions", path.to_uri()));
    // A saved connection writes with the user's credential: an untrusted workspace's
    // extensions may read through it, not change what it holds.
    if (!trusted)
        return filesystem_system_error_reply(id, EACCES, "Trust this workspace before changing remote files");
    // Nothing cancels a host's request: it ends by its answer or the connection's own time-outs.
    core::CancelFlag never;
    auto place = remote::connections().place_of(path, never);
    if (!place)
        return filesystem_error_reply(id, place.error());
    WritablePlace here { connection, *place };
    const auto& backend = *place->backend;
    if (method == "createDirectory") {
        auto made = backend.create_folder(place->path, never);
        return made ? filesystem_value_reply(id, nullptr) : filesystem_error_reply(id, made.error());
    }
    if (method == "writeFile") {
        const Value& data = params.value("data", Value());
        if (!data.is_string())
            return filesystem_error_reply(id, base::Error("Missing file contents"));
        auto bytes = base::decode_base64(data.get_ref<const std::string&>());
        if (!bytes)
            return filesystem_error_reply(id, bytes.error());
        auto existing = backend.stat(place->path, never);
        if (!existing)
            return filesystem_error_reply(id, existing.error());
        // Sent as a plain error whose text is one of the known codes, so the reply builder turns
        // it into that code.
        if (*existing && (*existing)->is_dir)
            return filesystem_error_reply(id, base::Error("FileIsADirectory"));
        remote_api::BytesSource source(*bytes);
        remote_api::UploadRequest request;
        // The request holds a bare pointer, so `source` has to live until upload returns.
        request.reader = &source;
        request.size = bytes->size();
        request.expected = *existing;
        request.progress = [](std::uint64_t) {};
        auto sent = backend.upload(place->path, std::move(request), never);
        return sent ? filesystem_value_reply(id, nullptr) : filesystem_error_reply(id, sent.error());
    }
    if (method == "delete") {
        auto existing = backend.stat(place->path, never);
        if (!existing)
            return filesystem_error_reply(id, existing.error());
        if (!*existing)
            return filesystem_system_error_reply(id, ENOENT, path.to_uri());
        if ((*existing)->is_dir) {
            auto listed = backend.list(place->path, never);
            if (!listed)
                return filesystem_error_reply(id, listed.error());
            // One listed entry is enough to refuse, before remove is reached; a folder goes only
            // when its listing is empty.
            if (!listed->empty())
                return filesystem_error_reply(id, base::Error("Removal of non-empty remote folders through workspace.fs is unsupported"));
        }
        auto removed = backend.remove(place->path, **existing, never);
        return removed ? filesystem_value_reply(id, nullptr) : filesystem_error_reply(id, removed.error());
    }
    // The method name goes along because the helper tells a move from a copy by it.
    if (method == "rename" || method == "copy")
        return transfer(id, params, method, here, path, never);
    return filesystem_error_reply(id, base::Error(fmt::format("Unsupported filesystem method: {}", method)));
}

} // namespace app::window
