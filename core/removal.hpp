// Permanent deletion and the freedesktop trash, for the removal worker, the move engine
// (sources after a cross-device copy, replaced destinations) and temporary folders.
//
// Recursive deletion walks with descriptors (openat, unlinkat, O_NOFOLLOW), never by
// path, so a link swapped in during the walk cannot redirect it outside the tree.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "core/fs_error.hpp"

namespace core {

// Removes `name` inside the open folder `dirfd`: a folder (not a link to one) with all
// its contents, anything else by a single unlink.
FsResult<void> remove_at(int dirfd, const std::string& name);

// The same for a path: the folder that holds it is opened once, everything below is
// reached through descriptors.
FsResult<void> remove_entry(const std::filesystem::path& path);

// Puts the entry into the user's trash through GIO; the error text is GIO's.
base::Result<void> trash_entry(const std::filesystem::path& path);

} // namespace core
