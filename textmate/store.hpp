// The grammars and themes the program carries: files compressed with raw DEFLATE, found by
// their exact name ("grammars/cpp.json", "themes/nord.json") in a name-sorted table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace textmate {

struct StoreEntry {
    const char* name;
    std::uint32_t offset;
    std::uint32_t packed_size;
    std::uint32_t size;
};

namespace store_data {
extern const StoreEntry entries[];
extern const std::size_t entry_count;
const unsigned char* blob();
} // namespace store_data

// The file's bytes; "<folder>/<name> not found" when the store has no such file.
base::Result<std::string> read_store_file(std::string_view folder, std::string_view name);
// The names of a folder's files, sorted.
std::vector<std::string> store_file_names(std::string_view folder);

} // namespace textmate
