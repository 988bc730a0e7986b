// A VSIX file as the program accepts it: its size and SHA-256, its `extension.vsixmanifest`
// text, and its `extension/` tree unpacked into a folder. Blocking; run on workers only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "archive/api/virtual_file.hpp"
#include "archive/zip/zip_format.hpp"
#include "base/result.hpp"

namespace app::packages {

inline constexpr std::uint64_t max_vsix_size = 536'870'912;
inline constexpr std::uint64_t max_vsix_manifest_size = 1'048'576;
inline constexpr std::uint64_t max_unpacked_size = 1'073'741'824;

// The SHA-256 of the open file as 64 lower-case hexadecimal digits, once its size passed the
// cap ("VSIX exceeds size limit"); the file is left at its start.
base::Result<std::string> check_vsix_size(int fd);

// An opened VSIX: its bytes and every central-directory record in archive order (records
// of one name twice stay apart, so that unpacking sees both).
struct VsixArchive {
    archive_api::VirtualFile source;
    extensions::zip::CentralDirectory directory;
};

base::Result<VsixArchive> open_vsix_archive(archive_api::VirtualFile source);

// The UTF-8 text of the root entry `extension.vsixmanifest`, at most 1 MiB.
base::Result<std::string> read_vsix_manifest(const VsixArchive& archive);

// Unpacks every entry under "extension/" into `destination` (an existing empty folder) with
// that component stripped. Every entry's name, file type and declared size is checked before
// the first one is written; a later failure (data that does not match its record) leaves
// what was written, so callers unpack into a staging folder they drop on failure.
base::Result<void> extract_vsix_tree(const VsixArchive& archive, const std::filesystem::path& destination);

} // namespace app::packages
