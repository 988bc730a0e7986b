/*
 * Turns hover content and problem severities into display text; without contents the text is
 * empty.
 */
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

std::string_view severity_label(std::uint8_t severity)
{
    switch (severity) {
    case 2:
        return "Warning";
    case 3:
        return "Information";
    case 4:
        return "Hint";
    // Takes 1, and also 0 (the field's default) and anything above 4.
    default:
        return "Error";
    }
}

} // namespace ui_base::input::hover
