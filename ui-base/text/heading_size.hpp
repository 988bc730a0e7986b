// The text size of a rich text heading by level: a factor of the element's base size (2,
// 1.5, 1.25, 1.125 for levels 1 to 4), or the owner's own size function. With neither a
// function nor a base size other than the default 14 px, headings get no size of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui-base/text/text_view.hpp"

namespace ui_base::text {

using HeadingSizeFunction = std::function<float(std::uint8_t level, float base_size)>;

inline constexpr float default_rich_text_size = 14;

std::shared_ptr<const HeadingRule> heading_size_rule(HeadingSizeFunction custom, float base_size);

} // namespace ui_base::text
