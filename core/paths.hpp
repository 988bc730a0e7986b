// Lexical path helpers of the copy and move engines (no file-system access except
// `canonical_or_none`): file names, parents, component-wise containment, absolute paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/fs_error.hpp"

namespace core {

// The last normal component; a trailing "/" and trailing "." components are ignored;
// none for a root, an empty path or a path ending in "..".
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// The path without its last component; none for a root or an empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);

// Whether `inner` equals `outer` or lies below it, comparing whole components
// (repeated "/" and "." components do not matter; ".." is compared as a name).
bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Against the current folder, without resolving links; an empty path fails with
// "cannot make an empty path absolute".
FsResult<std::filesystem::path> make_absolute(const std::filesystem::path& path);

// The fully resolved path, or none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_or_none(const std::filesystem::path& path);

// A file name for messages and progress: invalid UTF-8 replaced.
std::string display_text(const std::filesystem::path& path);

} // namespace core
