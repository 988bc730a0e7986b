// The move engine: moves local files and folders (F6, moves inside a panel) into one
// destination folder. Within a file system an entry moves by one rename; across devices
// it is copied through a private temporary folder with the copy engine's data routines,
// flushed, published, and only then are the copied source entries removed (each one
// compared with its planned state first). Driven by the file-operation worker and the
// cross-tree transfer executor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cancel_flag.hpp"
#include "core/copy_options.hpp"
#include "core/fs_error.hpp"

namespace core {

// Ok with the first destination that received an entry (none when every entry was
// skipped), or the first error. Cancellation ends the loop and is not an error.
FsResult<std::optional<std::filesystem::path>> move_entries(const std::vector<std::filesystem::path>& sources,
                                                            const std::filesystem::path& destination,
                                                            const std::optional<std::string>& target_name,
                                                            const CopyOptions& options, const CancelFlag& cancel,
                                                            const ProgressSink& progress,
                                                            const ConflictResolver& resolver);

} // namespace core
