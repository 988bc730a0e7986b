/*
 * Loads and saves files of saved connections, remembering for each URI the origin its last editing
 * read or save returned. A load for editing records that origin, a save hands it back to the
 * remote layer and replaces it with the new one, so a save needs an earlier load for editing. The
 * map is shared by the whole process and touched only under its mutex.
 */
#include "app/window/editor/remote_documents.hpp"

#include <map>
#include <mutex>

#include "app/remote/connections.hpp"
#include "app/remote/documents.hpp"
#include "base/content_hash.hpp"

namespace app::window {

namespace {

// What each open remote file was when it was read or last saved, by its URI; the save job
// runs on a worker, so the map has its lock.
struct RemoteOrigins {
    std::mutex mutex;
    std::map<std::string, remote::RemoteDocumentOrigin> by_location;
};

RemoteOrigins& remote_origins()
{
    static RemoteOrigins origins;
    return origins;
}

} // namespace

bool connection_file(const locations::ProviderPath& path)
{
    // A single component names the connection's root itself, which is no file.
    return path.components.size() > 1 && remote::connections().find(path) != nullptr;
}

bool saves_to_connection(const locations::ProviderPath& path)
{
    if (connection_file(path))
        return true;
    auto& origins = remote_origins();
    std::lock_guard lock(origins.mutex);
    return origins.by_location.contains(path.to_uri());
}

base::Result<editor::LoadedFile> load_connection_document(const locations::ProviderPath& path,
                                                          const panels::TextEncoding& fallback, ConnectionRead read)
{
    core::CancelFlag cancel = core::new_cancel_flag();
    auto opened = TRY(remote::open_connection_document(path, cancel));
    auto loaded = TRY(editor::loaded_from_bytes(opened.bytes, fallback));
    // Recorded only once the bytes have decoded, so a failed load leaves an earlier origin in
    // place.
    if (read == ConnectionRead::ForEditing) {
        auto& origins = remote_origins();
        std::lock_guard lock(origins.mutex);
        origins.by_location.insert_or_assign(path.to_uri(), std::move(opened.origin));
    }
    return loaded;
}

editor::WriteResult save_connection_document(const locations::ProviderPath& path, std::string_view text,
                                             const panels::TextEncoding& encoding)
{
    auto fail = [](base::Error error) { return tl::unexpected(editor::WriteError { std::move(error), std::nullopt }); };
    auto bytes = panels::encode_text_for_save(encoding, text);
    if (!bytes)
        return fail(bytes.error());
    // Copied out under the lock, which is released before the transfer so that a slow server
    // doesn't block other loads and saves.
    remote::RemoteDocumentOrigin origin;
    {
        auto& origins = remote_origins();
        std::lock_guard lock(origins.mutex);
        auto found = origins.by_location.find(path.to_uri());
        if (found == origins.by_location.end())
            return fail(base::Error("The remote connection changed. Your edits are still open."));
        origin = found->second;
    }
    // Taken before the bytes are moved into the save, and over the encoded bytes rather than the
    // editor's text.
    base::ContentHash digest = base::content_hash(*bytes);
    core::CancelFlag cancel = core::new_cancel_flag();
    auto saved = remote::save_connection_document(path, origin, std::move(*bytes), cancel);
    // A failed save keeps the old origin, so a retry is held to the same version.
    if (!saved)
        return fail(saved.error());
    {
        auto& origins = remote_origins();
        std::lock_guard lock(origins.mutex);
        // Without this the next save would be checked against the version this one has just
        // replaced.
        origins.by_location.insert_or_assign(path.to_uri(), std::move(*saved));
    }
    editor::DiskStamp stamp;
    stamp.digest = digest;
    stamp.encoding = encoding;
    return stamp;
}

} // namespace app::window
