// The ISO 9660 backend: reads the volume descriptors (a Joliet volume preferred), walks the
// directory hierarchy with guards against cycles, depth, size and hostile records, takes
// Rock Ridge NM names and leaves out SL links, and serves every file as a slice of the
// image. Read-only; it cannot create images.
#pragma once

#include "archive/api/backend.hpp"

namespace extensions::iso {

const archive_api::ArchiveBackend& iso_backend();

} // namespace extensions::iso
