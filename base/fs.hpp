// File helpers that every layer writing user data shares.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.hpp"

namespace base {

// The error text of an errno value, as "No such file or directory (os error 2)".
std::string os_error(int errnum);

Result<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` whole: writes a unique temporary file beside it with `mode`, fsyncs
// it, renames it over the target and fsyncs the folder. The parent folder must exist.
// On failure the target is untouched and the temporary file is removed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Creates `path` and its missing parents with `mode` (existing folders stay as they are).
Result<void> create_dirs(const std::filesystem::path& path, mode_t mode = 0755);

} // namespace base
