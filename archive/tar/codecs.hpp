// The compressions a TAR archive can come in: decoders that read gzip (every member),
// bzip2 (every stream), xz (concatenated) and Zstandard (window limit 2^27) from an inner
// stream, and encoders that write them (gzip with a fixed header and no name or time).
#pragma once

#include <memory>

#include "archive/api/backend.hpp"

namespace extensions::tar {

enum class Compression { None, Gzip, Bzip2, Xz, Zstd };

// Recognises the compression from the first bytes; the file name plays no part.
Compression detect_compression(std::span<const std::uint8_t> head);

std::unique_ptr<archive_api::Reader> make_decoder(Compression kind, std::unique_ptr<archive_api::Reader> inner);

// A stream writer that must be finished to complete its format.
class FinishingWriter : public archive_api::Writer {
public:
    virtual base::Result<void> finish() = 0;
};

std::unique_ptr<FinishingWriter> make_encoder(Compression kind, archive_api::Writer& out);

} // namespace extensions::tar
