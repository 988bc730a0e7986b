// Whole-file reads of a saved connection's files, for the viewers, the TypeScript bridge and
// archives on a server: the bytes under a limit, checked against the size the server gave,
// and a seekable archive source that reads the file where the archive reader asks.
#pragma once

#include <cstdint>
#include <string>

#include "app/locations/provider_path.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"

namespace app::remote {

// The whole file of `read`: "Remote file exceeds the preview limit" when its size is above
// `limit`, "Remote file changed during the read" when the stream gives fewer or more bytes
// than that size.
base::Result<std::string> read_remote_bounded(remote_api::RemoteRead read, std::uint64_t limit,
                                              const core::CancelFlag& cancel);
// The same for a file of the process's saved connections.
base::Result<std::string> read_remote_bounded(const locations::ProviderPath& file, std::uint64_t limit,
                                              const core::CancelFlag& cancel);

// A remote file as an archive source of its announced size, read where the archive reader
// asks; and the same for a file of the process's saved connections.
archive_api::VirtualFile remote_archive_source(remote_api::RemoteRead read);
base::Result<archive_api::VirtualFile> remote_archive_source(const locations::ProviderPath& file,
                                                             const core::CancelFlag& cancel);

} // namespace app::remote
