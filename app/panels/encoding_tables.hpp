// The index tables of the WHATWG Encoding Standard (pointer to code point), as the npm
// package text-encoding ships them, embedded at build time and read on first use, with the
// rows the Standard changed since the package was made put right here. Used by the legacy
// decoders and encoders of `encoding`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
// "jis0208", "jis0212", "iso-2022-jp-katakana". An unknown name gives an empty index.
const Index& index(std::string_view name);

// The index's first pointer for `code_point`, or its last one when `last` is set; pointers
// below `from` and in [skip_from, skip_to] do not count.
std::optional<std::size_t> pointer(std::string_view name, char32_t code_point, bool last = false,
                                   std::size_t from = 0, std::size_t skip_from = 1, std::size_t skip_to = 0);

// One two-byte code that GB18030-2022 moved out of the Private Use Area: its pointer in
// index gb18030, the code point it now decodes to, and the Private Use code point it
// decoded to before, which the encoders still write as the same two bytes.
struct Gb18030Change {
    std::uint16_t pointer;
    char32_t code_point;
    char32_t former;
};
std::span<const Gb18030Change> gb18030_2022_changes();

// The two bytes the gb18030 and GBK encoders write for a former Private Use code point of
// `gb18030_2022_changes`, as a pointer into index gb18030.
std::optional<std::size_t> gb18030_former_pointer(char32_t code_point);

// The gb18030 ranges' code point for a four-byte pointer, and back.
std::optional<char32_t> gb18030_range_code_point(std::uint32_t pointer);
std::uint32_t gb18030_range_pointer(char32_t code_point);

} // namespace app::panels::encoding_tables
