// Test-only: writes a syntax tree as the HTML of the CommonMark reference renderer, so
// the specification's examples check what our parser builds.
#pragma once

#include <string>

#include "text/markdown/mdast.hpp"

namespace text::markdown::testing {

std::string to_html(const Node& root);

// Collapses the whitespace differences the specification's own test runner ignores
// (line breaks next to tags).
std::string normalize_html(const std::string& html);

} // namespace text::markdown::testing
