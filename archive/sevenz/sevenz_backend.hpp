// The 7z backend: our own container reader (headers plain or encoded, solid and
// non-solid blocks, LZMA, LZMA2, BCJ, Delta and copy coders through liblzma's raw
// decoders, 7zAES through OpenSSL) with a block cursor reused while members are read in
// order, and a writer of non-solid archives (LZMA2 or copy, optional AES-256 with an
// encrypted header).
#pragma once

#include "archive/api/backend.hpp"

namespace extensions::sevenz {

const archive_api::ArchiveBackend& sevenz_backend();

} // namespace extensions::sevenz
