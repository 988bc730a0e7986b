// Test-only: writes a syntax tree as the HTML of the CommonMark reference renderer, so
// the CommonMark example files check what our parser builds.
#pragma once

#include <string>

#include "text/markdown/mdast.hpp"

namespace text::markdown::testing {

std::string to_html(const Node& root);

// Collapses the whitespace differences CommonMark's own example runner ignores
// (line breaks next to tags).
std::string normalize_html(const std::string& html);

} // namespace text::markdown::testing
