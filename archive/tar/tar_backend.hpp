// The TAR backend: plain, gzip, bzip2, xz and Zstandard archives. Members of a plain
// archive are read in place; members of a compressed one through a forward cursor that is
// reused while the wanted entry ordinals rise, so extracting k members costs one pass.
#pragma once

#include "archive/api/backend.hpp"

namespace extensions::tar {

const archive_api::ArchiveBackend& tar_backend();

} // namespace extensions::tar
