// Files of saved connections opened in the editor: the bytes read together with what a later
// save needs to write over exactly the version that was read, and that save. An object store
// writes through the object version it read; the other protocols upload over the entry with
// the version it had, so a file changed on the server meanwhile is refused, never overwritten.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/locations/provider_path.hpp"
#include "app/remote/transfer.hpp"
#include "app/settings/model.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"

namespace app::remote {

// What an opened remote file was when it was read.
struct RemoteWriteHandle {
    // The exact object version (object storage).
    std::shared_ptr<const remote_api::ObjectVersion> object;
    // The entry's version (every other protocol).
    std::optional<remote_api::RemoteVersion> version;
};

struct RemoteDocument {
    std::string bytes;
    RemoteWriteHandle handle;
};

// The file's bytes (16 MiB at most) and its handle. `object_store` reads the object version,
// and an object without a usable tag cannot be edited.
base::Result<RemoteDocument> read_remote_document(const RemotePlace& place, bool object_store,
                                                  const core::CancelFlag& cancel);

// A file opened so that the editor can decide how it shows it: its bytes, read where they are
// asked for (samples of a large file, never all of it), and whether a save would have the
// version it was read at (an object store names it by a tag that its server may not give).
struct EditableRemoteFile {
    archive_api::VirtualFile source;
    bool versioned { false };
};
base::Result<EditableRemoteFile> open_remote_for_editing(const RemotePlace& place, bool object_store,
                                                         const core::CancelFlag& cancel);
// The same for a location of the process's saved connections.
base::Result<EditableRemoteFile> open_connection_file_for_editing(const locations::ProviderPath& path,
                                                                  const core::CancelFlag& cancel);

// Writes `bytes` over the version the handle names; the handle of what is there now.
base::Result<RemoteWriteHandle> write_remote_document(const RemotePlace& place, const RemoteWriteHandle& handle,
                                                      std::string bytes, const core::CancelFlag& cancel);

// A document of a saved connection: the profile it was read through and its handle.
struct RemoteDocumentOrigin {
    settings::remote::Profile profile;
    RemoteWriteHandle handle;
};

struct OpenedRemoteDocument {
    std::string bytes;
    RemoteDocumentOrigin origin;
};

// The same for a location of the process's saved connections.
base::Result<OpenedRemoteDocument> open_connection_document(const locations::ProviderPath& path,
                                                            const core::CancelFlag& cancel);
// Refuses when the connection is gone or its profile changed since the file was read.
base::Result<RemoteDocumentOrigin> save_connection_document(const locations::ProviderPath& path,
                                                            const RemoteDocumentOrigin& origin, std::string bytes,
                                                            const core::CancelFlag& cancel);

} // namespace app::remote
