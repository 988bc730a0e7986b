// The index tables of the WHATWG Encoding Standard (pointer to code point), as the npm
// package text-encoding ships them, embedded at build time and read on first use. Used by
// the legacy decoders and encoders of `encoding`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app::panels::encoding_tables {

// One index: the code point of each pointer, or -1 where the index has none.
struct Index {
    std::vector<std::int32_t> code_points;

    std::optional<char32_t> at(std::size_t pointer) const
    {
        if (pointer >= code_points.size() || code_points[pointer] < 0)
            return std::nullopt;
        return static_cast<char32_t>(code_points[pointer]);
    }
};

// "ibm866" … "x-mac-cyrillic" (the 128 high bytes), "big5", "euc-kr", "gb18030",
// "jis0208", "jis0212". An unknown name gives an empty index.
const Index& index(std::string_view name);

// The index's first pointer for `code_point`, or its last one when `last` is set; pointers
// below `from` and in [skip_from, skip_to] do not count.
std::optional<std::size_t> pointer(std::string_view name, char32_t code_point, bool last = false,
                                   std::size_t from = 0, std::size_t skip_from = 1, std::size_t skip_to = 0);

// The gb18030 ranges' code point for a four-byte pointer, and back.
std::optional<char32_t> gb18030_range_code_point(std::uint32_t pointer);
std::uint32_t gb18030_range_pointer(char32_t code_point);

} // namespace app::panels::encoding_tables
