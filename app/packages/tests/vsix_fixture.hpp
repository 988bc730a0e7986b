// VSIX files made at test time with our own ZIP writer, with the central-directory fields
// a test needs to be other than what the writer records (no Unix modes, a declared size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app::packages::tests {

inline constexpr std::uint32_t folder = 040755;

struct FixtureEntry {
    std::string name;
    std::string content;
    std::uint32_t mode { 0100644 }; // full Unix mode with the type bits; a folder when 040000
    bool unix_modes { true }; // false: recorded as made on MS-DOS, without a mode
    std::optional<std::uint64_t> declared_size {}; // the central directory's uncompressed size
};

std::string make_vsix(const std::vector<FixtureEntry>& entries);

} // namespace app::packages::tests
