/*
 * Reads remote files for the editor and writes them back over the version that was read. An object
 * store hands out bytes and version in one answer, and the save goes through that version object.
 * With the other protocols a stat gives the version, which the read and later the upload must
 * still find. The functions that take a location look up the saved connection and its place, then
 * call those that take a RemotePlace. A save returns a new handle, and the next save must use that
 * one, since the old handle names a version that has been replaced.
 */
#include "app/remote/documents.hpp"

#include <array>

#include "app/panels/text_file.hpp"
#include "app/remote/bounded.hpp"
#include "app/remote/connections.hpp"
#include "remote/s3/s3_backend.hpp"

namespace app::remote {

namespace {

// Reads until the reader returns 0 bytes and appends whatever each read brings, so short reads are
// fine. A file of exactly the limit passes; one byte more is refused.
base::Result<std::string> read_text_bytes(remote_api::RemoteRead read)
{
    // Checked before the reserve below, so that a huge announced size is refused without
    // allocating memory for it.
    if (read.size > panels::text_limit_bytes)
        return base::fail("File exceeds the 16 MiB text editor limit. Use F3 to preview it.");
    std::string bytes;
    bytes.reserve(read.size);
    std::array<unsigned char, 64 * 1024> buffer {};
    for (;;) {
        std::size_t got = TRY(read.reader->read(buffer));
        if (got == 0)
            break;
        bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
        // A file that grew after its size was announced.
        if (bytes.size() > panels::text_limit_bytes)
            return base::fail("File exceeds the 16 MiB text editor limit. Use F3 to preview it.");
    }
    return bytes;
}

} // namespace

base::Result<RemoteDocument> read_remote_document(const RemotePlace& place, bool object_store,
                                                  const core::CancelFlag& cancel)
{
    const remote_api::RemoteBackend& backend = *place.backend;
    RemoteDocument document;
    if (object_store) {
        auto read = TRY(backend.read_versioned(place.path, cancel));
        // Without a version a later save would have nothing to write through, so the object is
        // refused before its bytes are collected.
        if (!read.version)
            return base::fail("The S3 server did not provide a usable ETag for editing. Use F3 to preview the object.");
        document.handle.object = std::move(read.version);
        document.bytes = TRY(read_text_bytes(std::move(read.read)));
        return document;
    }
    // The version first, then a read that must still find it: what the editor shows is what
    // a save expects to replace.
    auto version = TRY(backend.stat(place.path, cancel));
    if (!version)
        return base::fail("Remote file not found: " + place.path);
    if (version->is_dir)
        return base::fail("Expected a text file");
    document.bytes = TRY(read_text_bytes(TRY(backend.read_for_transfer(place.path, *version, cancel))));
    // Moved only now, because the read above still needs the version.
    document.handle.version = std::move(*version);
    return document;
}

// Follows the same two ways as read_remote_document but collects no bytes: the reader goes into an
// archive source. An object without a version still opens here, with `versioned` false, where
// read_remote_document fails.
base::Result<EditableRemoteFile> open_remote_for_editing(const RemotePlace& place, bool object_store,
                                                         const core::CancelFlag& cancel)
{
    if (place.path.empty())
        return base::fail("Invalid remote file");
    const remote_api::RemoteBackend& backend = *place.backend;
    if (object_store) {
        auto read = TRY(backend.read_versioned(place.path, cancel));
        bool versioned = read.version != nullptr;
        return EditableRemoteFile { remote_archive_source(std::move(read.read)), versioned };
    }
    auto version = TRY(backend.stat(place.path, cancel));
    if (!version)
        return base::fail("Remote file not found: " + place.path);
    if (version->is_dir)
        return base::fail("Expected a regular file");
    return EditableRemoteFile { remote_archive_source(TRY(backend.read_for_transfer(place.path, *version, cancel))), true };
}

base::Result<EditableRemoteFile> open_connection_file_for_editing(const locations::ProviderPath& path,
                                                                  const core::CancelFlag& cancel)
{
    auto connection = connections().find(path);
    if (!connection)
        return base::fail("Expected a remote connection");
    RemotePlace place = TRY(connections().place_of(path, cancel));
    return open_remote_for_editing(place, connection->profile().protocol == settings::remote::Protocol::S3, cancel);
}

// The handle picks the way: one with an object saves through that object and leaves `place`
// unused, one with a version uploads to the place's path. The returned handle fills the same
// member, so the next save goes the same way.
base::Result<RemoteWriteHandle> write_remote_document(const RemotePlace& place, const RemoteWriteHandle& handle,
                                                      std::string bytes, const core::CancelFlag& cancel)
{
    if (handle.object) {
        // The handle holds the general interface, while save() is called on the S3 type; any other
        // implementation ends in the error below.
        const auto* object = dynamic_cast<const remote_s3::S3ObjectVersion*>(handle.object.get());
        if (!object)
            return base::fail("Missing the original S3 ETag");
        auto saved = TRY(object->save(std::move(bytes), cancel));
        return RemoteWriteHandle { std::move(saved), std::nullopt };
    }
    if (!handle.version)
        return base::fail("Missing the original S3 ETag");
    remote_api::BytesSource source(bytes);
    remote_api::UploadRequest request;
    request.reader = &source;
    request.progress = [](std::uint64_t) {};
    request.size = bytes.size();
    request.expected = handle.version;
    if (auto uploaded = place.backend->upload(place.path, std::move(request), cancel); !uploaded) {
        // Each protocol words its refusal its own way; a file that changed on the server since
        // it was read is told as such.
        auto now = place.backend->stat(place.path, cancel);
        // This stat only chooses the message, as the upload has already failed. A file that is
        // gone counts as changed too. When the version still matches, as after a full disk, or
        // when the stat itself fails, the upload's own error goes back as it is.
        if (now && !(*now && **now == *handle.version))
            return base::fail(std::move(uploaded.error()).context("The remote file changed. Your edits are still open."));
        return tl::unexpected(std::move(uploaded.error()));
    }
    // The upload reports no version, so a stat fetches the one that the next save has to expect.
    auto now = TRY(place.backend->stat(place.path, cancel));
    if (!now)
        return base::fail("Remote file not found: " + place.path);
    return RemoteWriteHandle { nullptr, std::move(*now) };
}

base::Result<OpenedRemoteDocument> open_connection_document(const locations::ProviderPath& path,
                                                            const core::CancelFlag& cancel)
{
    RemotePlace place = TRY(connections().place_of(path, cancel));
    auto connection = connections().find(path);
    if (!connection)
        return base::fail("Unknown connection: " + path.components.front());
    auto read = TRY(read_remote_document(place, connection->profile().protocol == settings::remote::Protocol::S3, cancel));
    return OpenedRemoteDocument { std::move(read.bytes), RemoteDocumentOrigin { connection->profile(), std::move(read.handle) } };
}

// The checks run before anything is sent, so a refusal here leaves the server's file as it was.
// `origin` is not changed: after a success the caller must keep the returned one for the next
// save.
base::Result<RemoteDocumentOrigin> save_connection_document(const locations::ProviderPath& path,
                                                            const RemoteDocumentOrigin& origin, std::string bytes,
                                                            const core::CancelFlag& cancel)
{
    if (!origin.handle.object && !origin.handle.version)
        return base::fail("Missing the original S3 ETag");
    if (bytes.size() > panels::text_limit_bytes)
        return base::fail("The file exceeds the 16 MiB text editor limit. Your edits are still open.");
    auto connection = connections().find(path);
    // With another endpoint or root the same path could name a different file, so the profile must
    // equal the one the file was read through.
    if (!connection || !(connection->profile() == origin.profile))
        return base::fail("The remote connection changed. Your edits are still open.");
    RemotePlace place = TRY(connections().place_of(path, cancel));
    auto handle = TRY(write_remote_document(place, origin.handle, std::move(bytes), cancel));
    return RemoteDocumentOrigin { origin.profile, std::move(handle) };
}

} // namespace app::remote
