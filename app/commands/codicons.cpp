/*
 * Exposes the embedded icon font and name table as views, and looks icons up in a map parsed from
 * that table on first use.
 */
#include "app/commands/codicons.hpp"

// A const at namespace scope is internal by default; extern makes these refer to definitions
// elsewhere, in the global namespace.
extern const std::string_view codicon_font_data;
extern const std::string_view codicon_table_data;

namespace app::commands {

std::span<const std::byte> codicon_font_bytes()
{
    return { reinterpret_cast<const std::byte*>(codicon_font_data.data()), codicon_font_data.size() };
}

std::string_view codicon_name_table() { return codicon_table_data; }

std::unordered_map<std::string, std::string> parse_codicon_table(std::string_view table)
{
    std::unordered_map<std::string, std::string> out;
    bool header = true;
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        // A last line without a newline empties the view, which ends the loop.
        table = end == std::string_view::npos ? std::string_view {} : table.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (header) {
            header = false;
            continue;
        }
        std::size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(comma + 1);
        std::string_view character = rest.substr(0, rest.find(','));
        out.insert_or_assign(std::string(line.substr(0, comma)), std::string(character));
    }
    return out;
}

std::optional<std::string_view> codicon(std::string_view name)
{
    // Initialised once, even with concurrent callers, and never changed afterwards, so the
    // returned views stay valid.
    static const auto map = parse_codicon_table(codicon_name_table());
    if (auto found = map.find(std::string(name)); found != map.end())
        return std::string_view(found->second);
    return std::nullopt;
}

} // namespace app::commands
