// The ZIP backend: lists members as the central directory records them, reads and
// slices them, creates archives (Deflate levels, WinZip AES-256) and edits existing ones
// (removals by component, replacements keeping method, mode, time and encryption).
#pragma once

#include "archive/api/backend.hpp"

namespace extensions::zip {

const archive_api::ArchiveBackend& zip_backend();

} // namespace extensions::zip
