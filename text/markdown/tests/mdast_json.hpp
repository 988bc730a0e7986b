// Test-only: our syntax tree as the JSON that mdast-util-from-markdown produces, so the
// two compare field by field.
#pragma once

#include <nlohmann/json.hpp>

#include "text/markdown/mdast.hpp"

namespace text::markdown::testing {

nlohmann::ordered_json to_json(const Node& node);

// The path of the first difference between two trees ("" when they are equal), with
// both values.
std::string first_difference(const nlohmann::json& ours, const nlohmann::json& theirs, const std::string& path = "");

} // namespace text::markdown::testing
