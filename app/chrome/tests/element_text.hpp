// The text a test window painted inside the elements whose global id contains `id`.
#pragma once

#include <string>
#include <string_view>

#include "gui/platform/test/test_app_context.hpp"

namespace app::chrome::testing {

inline std::string text_under(const gui::TestWindow& window, std::string_view id)
{
    std::string out;
    for (const auto& e : window.elements())
        if (e.kind == "text" && e.global_id.find(std::string(id)) != std::string::npos)
            out += e.text;
    return out;
}

} // namespace app::chrome::testing
