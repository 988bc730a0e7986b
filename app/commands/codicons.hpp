// Codicons: the icon font of the command surfaces and its name table, both carried in the
// executable and read once, on first use. The toolbar and other command surfaces look an
// icon up by name and draw its character with the font.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace app::commands {

inline constexpr std::string_view codicon_font_family = "codicon";

// The embedded TrueType font bytes, for the text system's font registry.
std::span<const std::byte> codicon_font_bytes();
// The embedded name table ("short_name,character,unicode" and one line per icon).
std::string_view codicon_name_table();

// Header skipped; each line's first field the name, the second the character; a line
// without a second field adds nothing; a later line replaces an earlier one.
std::unordered_map<std::string, std::string> parse_codicon_table(std::string_view table);

// The character (UTF-8) of an icon; none for a name not in the table. Thread-safe.
std::optional<std::string_view> codicon(std::string_view name);

} // namespace app::commands
