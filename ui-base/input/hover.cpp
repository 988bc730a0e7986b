#include "ui-base/input/hover.hpp"

namespace ui_base::input::hover {

std::string hover_text(const Hover& hover)
{
    std::string out;
    for (std::size_t i = 0; i < hover.contents.size(); ++i) {
        if (i > 0)
            out += "\n\n";
        out += hover.contents[i].value;
    }
    return out;
}

} // namespace ui_base::input::hover
