#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"

namespace extensions::sevenz {

// The decoded bytes of a 7z LZMA coder (`lzma2` false: five property bytes, the stream ends
// at `size` bytes or at an end mark) or LZMA2 coder (one property byte, the stream ends at
// its end chunk) over its packed stream. The window is the dictionary or `size`, whichever
// is smaller; a dictionary over `memory_limit` bytes fails with `memory_error`.
base::Result<std::unique_ptr<archive_api::Reader>> open_lzma_decoder(std::unique_ptr<archive_api::Reader> packed,
                                                                     bool lzma2, std::string_view props,
                                                                     std::uint64_t size, std::uint64_t memory_limit,
                                                                     std::string_view memory_error);

} // namespace extensions::sevenz
