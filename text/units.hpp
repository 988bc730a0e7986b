// Strong unit types for positions in text: UTF-8 bytes, characters (Unicode scalar
// values), UTF-16 code units and rows. The rope and every layer that addresses text
// use them so that moving between units is always an explicit conversion.
#pragma once

#include <compare>
#include <cstdint>

namespace text {

// A count of one unit, used both as an offset from the text's start and as a length.
template <typename Tag>
struct Count {
    std::uint64_t value { 0 };

    constexpr Count() = default;
    constexpr explicit Count(std::uint64_t v)
        : value(v)
    {
    }

    constexpr auto operator<=>(const Count&) const = default;
    constexpr Count operator+(Count o) const { return Count(value + o.value); }
    constexpr Count operator-(Count o) const { return Count(value - o.value); }
    constexpr Count& operator+=(Count o) { return value += o.value, *this; }
    constexpr Count& operator-=(Count o) { return value -= o.value, *this; }
    constexpr Count& operator++() { return ++value, *this; }
    constexpr Count& operator--() { return --value, *this; }
};

struct ByteTag;
struct CharTag;
struct Utf16Tag;
struct RowTag;

using ByteCount = Count<ByteTag>; // UTF-8 bytes
using CharCount = Count<CharTag>; // Unicode scalar values
using Utf16Count = Count<Utf16Tag>; // UTF-16 code units
using RowCount = Count<RowTag>; // rows, separated by LF

constexpr ByteCount bytes(std::uint64_t v) { return ByteCount(v); }
constexpr CharCount chars(std::uint64_t v) { return CharCount(v); }
constexpr Utf16Count utf16(std::uint64_t v) { return Utf16Count(v); }
constexpr RowCount rows(std::uint64_t v) { return RowCount(v); }

template <typename Tag>
constexpr Count<Tag> min(Count<Tag> a, Count<Tag> b)
{
    return a < b ? a : b;
}

template <typename Tag>
constexpr Count<Tag> max(Count<Tag> a, Count<Tag> b)
{
    return a < b ? b : a;
}

// A way through the text: towards its end or its start.
enum class Direction { Forward, Backward };

// A half-open byte range [start, end).
struct ByteRange {
    ByteCount start;
    ByteCount end;

    constexpr bool operator==(const ByteRange&) const = default;
    constexpr ByteCount len() const { return end - start; }
    constexpr bool empty() const { return start == end; }
};

// Row and column, the column counted in bytes from the row's start.
struct Point {
    RowCount row;
    ByteCount column;
    constexpr auto operator<=>(const Point&) const = default;
};

// Row and column, the column counted in characters from the row's start.
struct CharPoint {
    RowCount row;
    CharCount column;
    constexpr auto operator<=>(const CharPoint&) const = default;
};

// Row and column, the column counted in UTF-16 code units: the form language servers use.
struct Position {
    RowCount row;
    Utf16Count column;
    constexpr auto operator<=>(const Position&) const = default;
};

} // namespace text
