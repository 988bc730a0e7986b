// The built-in command table: every command of a window with its id, title, default key,
// key context and enablement condition, and the ids only the toolbar offers. Constant
// data read by the default key bindings, the availability check, title lookups, the
// palette and the toolbar customisation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace app::commands {

// The enablement condition of a command row: a predicate over the window state
// (`availability.hpp` evaluates it). 53 values, 0 to 52.
using CommandCondition = std::uint8_t;

struct CommandSpec {
    std::string_view id;
    std::string_view title;
    std::string_view default_key; // empty: no default binding
    std::string_view key_context; // empty: unrestricted
    CommandCondition condition { 0 };
};

struct ToolbarCommandSpec {
    std::string_view id;
    std::string_view title;
};

inline constexpr std::size_t command_count = 152;
inline constexpr std::size_t toolbar_command_count = 24;

// In table order; the palette lists built-in commands in this order.
std::span<const CommandSpec, command_count> command_table();
std::span<const ToolbarCommandSpec, toolbar_command_count> toolbar_command_table();

// The first row whose id equals `id` byte for byte.
const CommandSpec* find_command(std::string_view id);
const ToolbarCommandSpec* find_toolbar_command(std::string_view id);

// The table title of a command row, else of a toolbar-only row; none for other ids.
// Contextual titles that depend on the window state are `palette.hpp`'s.
std::optional<std::string_view> table_title(std::string_view id);

} // namespace app::commands
