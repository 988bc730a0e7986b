#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"

namespace extensions::sevenz {

// The decoded bytes of a 7z PPMd coder (variant H model, 7-Zip's range coder) over its packed
// stream. `props` are the coder's five property bytes (model order, memory size); a model
// that needs more than `memory_limit` bytes fails with `memory_error`.
base::Result<std::unique_ptr<archive_api::Reader>> open_ppmd_decoder(std::unique_ptr<archive_api::Reader> packed,
                                                                     std::string_view props, std::uint64_t size,
                                                                     std::uint64_t memory_limit,
                                                                     std::string_view memory_error);

} // namespace extensions::sevenz
