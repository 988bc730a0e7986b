/*
 * Reads shared settings out of the mode variant, whichever alternative it holds.
 */
#include "ui-base/input/mode.hpp"

namespace ui_base::input::mode {

TabSettings tab_settings(const InputModeSetting& setting)
{
    if (const auto* s = std::get_if<SingleLineSetting>(&setting))
        return { s->tab_size, s->hard_tabs };
    if (const auto* c = std::get_if<CodeEditorSetting>(&setting))
        return { c->tab_size, c->hard_tabs };
    // Auto-grow has no tab fields, so it gets this default.
    return { 2, false };
}

std::uint64_t rows(const InputModeSetting& setting)
{
    // Compiles only while each alternative has a `rows` member.
    return std::visit([](const auto& s) { return s.rows; }, setting);
}

} // namespace ui_base::input::mode
