// The forgiving JSON that VS Code theme files, icon themes and extension manifests are written
// in: line and block comments, trailing and missing commas, unquoted property names,
// single-quoted strings, hexadecimal numbers, a unary plus, leading or trailing decimal points,
// Infinity and NaN. The tree is the strict reader's `json::Node`, so repeated keys stay visible
// to the records that refuse them. A number that is not finite fails ("Number is out of
// range"), since no record can hold one; nesting stops at 512 levels.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace base::json {

inline constexpr int relaxed_max_depth = 512;

// `text` without its leading byte-order marks; exactly one value. An empty (or all-comment)
// text fails with "unexpected end of input" unless `empty_is_null`.
Result<Node> parse_relaxed(std::string_view text, bool empty_is_null = false);

} // namespace base::json
