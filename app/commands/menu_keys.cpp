#include "app/commands/menu_keys.hpp"

#include <algorithm>
#include <numeric>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"
#include "search/regex.hpp"

namespace app::commands {

std::vector<std::size_t> jump_to_matches(std::string_view text, JumpSyntax syntax,
                                         const std::vector<panels::FolderEntry>& entries)
{
    while (!text.empty() && base::utf8::is_ascii_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && base::utf8::is_ascii_space(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return {};
    search::RegexOptions options;
    options.case_mode = search::RegexCase::Insensitive;
    auto regex = syntax == JumpSyntax::Regex ? search::Regex::compile(text, options) : search::Regex::literal(text, options);
    if (!regex)
        return {};
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].parent && base::utf8::is_valid(entries[i].name) && regex->matches(entries[i].name))
            out.push_back(i);
    if (out.size() >= 2) {
        std::vector<std::string> lower(entries.size());
        for (std::size_t i : out)
            lower[i] = panels::to_lower_full(entries[i].name);
        std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
            if (entries[a].directory != entries[b].directory)
                return entries[a].directory;
            if (lower[a] != lower[b])
                return lower[a] < lower[b];
            return a < b;
        });
    }
    return out;
}

std::optional<std::size_t> menu_selection_step(std::size_t selectable, std::optional<std::size_t> current, MenuKey key)
{
    if (selectable == 0)
        return std::nullopt;
    std::size_t at = current && *current < selectable ? *current : 0;
    switch (key) {
    case MenuKey::Up:
    case MenuKey::ShiftTab:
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
