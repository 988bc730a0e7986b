/*
 * Computes the next menu position from a count and a key, holding no state of its own.
 */
#include "app/commands/menu_keys.hpp"


namespace app::commands {

std::optional<std::size_t> menu_selection_step(std::size_t selectable, std::optional<std::size_t> current, MenuKey key)
{
    if (selectable == 0)
        return std::nullopt;
    // A missing position, or one beyond a list that has shrunk, counts as the first row, so Down
    // then gives row 1.
    std::size_t at = current && *current < selectable ? *current : 0;
    switch (key) {
    case MenuKey::Up:
    case MenuKey::ShiftTab:
        // Zero is tested first because subtracting from an unsigned 0 would not give -1.
        return at == 0 ? selectable - 1 : at - 1;
    case MenuKey::Down:
    case MenuKey::Tab:
        return (at + 1) % selectable;
    case MenuKey::Home:
    case MenuKey::PageUp:
        return 0;
    case MenuKey::End:
    case MenuKey::PageDown:
        return selectable - 1;
    }
    return at;
}

} // namespace app::commands
