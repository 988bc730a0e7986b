// A line diff of two texts: Myers' O(ND) algorithm in linear space, on interned lines, with a
// deadline after which what is left of the comparison is reported as one coarse replacement
// (so the result still covers every line). Document comparisons for extensions use it off
// the UI thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>
#include <vector>

namespace text {

enum class LineDiffKind { Equal, Delete, Insert, Replace };

// Lines [old_start, old_end) of the old text and [new_start, new_end) of the new, zero-based.
struct LineDiffOp {
    LineDiffKind kind { LineDiffKind::Equal };
    std::size_t old_start { 0 };
    std::size_t old_end { 0 };
    std::size_t new_start { 0 };
    std::size_t new_end { 0 };
    bool operator==(const LineDiffOp&) const = default;
};

// The text split at "\n": a text ending in "\n" ends with an empty line, the empty text is one
// empty line.
std::vector<std::string_view> split_diff_lines(std::string_view text);

// The operations in text order; adjacent deletions and insertions become one replacement.
std::vector<LineDiffOp> diff_lines(const std::vector<std::string_view>& old_lines, const std::vector<std::string_view>& new_lines,
                                   std::chrono::steady_clock::time_point deadline);

} // namespace text
