#include "app/dialogs/panel_menu.hpp"

#include <algorithm>

#include "app/dialogs/modal_state.hpp"
#include "app/panels/text_case.hpp"

namespace app::dialogs {

std::vector<PanelMenuItem> panel_menu_items(const PanelMenuInputs& inputs)
{
    std::vector<PanelMenuItem> items;
    items.push_back({ inputs.opposite ? JumpTarget(ShowLocation { *inputs.opposite }) : JumpTarget(Unavailable {}),
                      "Same Path as Opposite Panel", std::nullopt });
    items.push_back({ inputs.home ? JumpTarget(ShowLocation { panels::PanelLocation::local(*inputs.home) })
                                  : JumpTarget(Unavailable {}),
                      "Home Folder", std::nullopt });
    items.push_back({ EnterPath {}, "Enter Path…", std::nullopt });
    items.push_back({ ShowProcesses {}, "Processes", std::nullopt });
    items.push_back({ NewTemporaryPanel {}, "New Temporary Panel", std::nullopt });
    bool first = true;
    for (const auto& [name, path] : inputs.bookmarks) {
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        if (std::all_of(path.begin(), path.end(), space))
            continue;
        items.push_back({ OpenBookmark { path }, name, first ? std::optional<std::string_view>("Bookmarks") : std::nullopt });
        first = false;
    }
    first = true;
    for (const auto& drive : inputs.drives) {
        items.push_back({ ShowLocation { panels::PanelLocation::local(drive) }, drive.string(),
                          first ? std::optional<std::string_view>("Mounted Drives") : std::nullopt });
        first = false;
    }
    return items;
}

std::size_t move_highlight(const std::vector<PanelMenuItem>& items, std::size_t highlighted, MenuMove move)
{
    std::vector<std::size_t> available;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].available())
            available.push_back(i);
    if (available.empty())
        return highlighted;
    switch (move) {
    case MenuMove::First:
        return available.front();
    case MenuMove::Last:
        return available.back();
    case MenuMove::Next: {
        auto next = std::upper_bound(available.begin(), available.end(), highlighted);
        return next == available.end() ? available.front() : *next;
    }
    case MenuMove::Previous: {
        auto at = std::lower_bound(available.begin(), available.end(), highlighted);
        return at == available.begin() ? available.back() : *std::prev(at);
    }
    }
    return highlighted;
}

float panel_menu_width(bool jump_mode, float panel_width)
{
    return std::min(jump_mode ? 336.0f : 270.0f, std::max(0.0f, panel_width - 2.0f));
}

float panel_menu_right_offset(std::size_t side, float right_panel_width)
{
    return side == 0 ? right_panel_width + 9.0f + 5.0f : 5.0f;
}

const std::vector<std::size_t>& JumpMatcher::matches(std::uint64_t generation, const std::vector<std::string>& names,
                                                     std::string_view text, bool pattern)
{
    bool new_listing = m_generation != generation || m_lower.size() != names.size();
    if (new_listing) {
        m_generation = generation;
        m_lower.clear();
        m_lower.reserve(names.size());
        m_joined.clear();
        m_starts.clear();
        m_starts.reserve(names.size());
        m_multiline_names.clear();
        for (const auto& name : names) {
            if (name.find('\n') != std::string::npos)
                m_multiline_names.push_back(m_starts.size());
            m_lower.push_back(panels::to_lower_full(name));
            m_starts.push_back(m_joined.size());
            m_joined += name;
            m_joined += '\n';
        }
        ++m_lowered_count;
        m_query.reset();
    }
    auto trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t'))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t'))
        trimmed.remove_suffix(1);
    if (m_query && m_query->first == trimmed && m_query->second == pattern)
        return m_matches;
    m_query = std::pair { std::string(trimmed), pattern };
    m_matches.clear();
    m_regex.reset();
    if (trimmed.empty())
        return m_matches;
    if (pattern) {
        search::RegexOptions options { search::RegexCase::Insensitive, search::RegexText::Bytes, false };
        auto compiled = search::Regex::compile(trimmed, options);
        ++m_compiled_count;
        if (!compiled)
            return m_matches;
        m_regex = std::move(*compiled);
        // Anchors of the whole subject cannot be read line by line: match each name.
        bool subject_anchors = trimmed.find("\\A") != std::string_view::npos || trimmed.find("\\z") != std::string_view::npos
            || trimmed.find("\\Z") != std::string_view::npos || trimmed.find("\\G") != std::string_view::npos;
        options.multiline = true;
        auto scan = subject_anchors ? base::Result<search::Regex>(base::fail("")) : search::Regex::compile(trimmed, options);
        if (!scan) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (m_regex->find(names[i]))
                    m_matches.push_back(i);
            return m_matches;
        }
        // One scan over the joined names (^ and $ at each name's ends); a match that runs
        // past its name's end (a class that takes the separator) is checked on that name.
        std::size_t from = 0;
        while (from < m_joined.size()) {
            auto found = scan->find(m_joined, from);
            if (!found)
                break;
            std::size_t k = static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), found->start)
                                                     - m_starts.begin()) - 1;
            bool odd = std::binary_search(m_multiline_names.begin(), m_multiline_names.end(), k);
            std::size_t end_of_name = m_starts[k] + names[k].size();
            if (!odd && (found->end <= end_of_name || m_regex->find(names[k])))
                m_matches.push_back(k);
            from = k + 1 < m_starts.size() ? m_starts[k + 1] : m_joined.size();
        }
        for (std::size_t k : m_multiline_names)
            if (m_regex->find(names[k]))
                m_matches.insert(std::lower_bound(m_matches.begin(), m_matches.end(), k), k);
        return m_matches;
    }
    std::string needle = panels::to_lower_full(trimmed);
    for (std::size_t i = 0; i < m_lower.size(); ++i)
        if (m_lower[i].find(needle) != std::string::npos)
            m_matches.push_back(i);
    return m_matches;
}

std::optional<std::size_t> step_match(std::size_t current, std::size_t count, int step)
{
    if (count == 0)
        return std::nullopt;
    if (step == 0)
        return 0;
    if (step == 1)
        return (current + 1) % count;
    return (current + count - 1) % count;
}

std::optional<JumpTarget> panel_menu_accept(ModalSurface& surface, const std::vector<PanelMenuItem>& rows, std::size_t row)
{
    if (!surface.state || kind_of(*surface.state) != ModalKind::PanelMenu || row >= rows.size() || !rows[row].available())
        return std::nullopt;
    JumpTarget target = rows[row].target;
    surface.close();
    return target;
}

std::optional<std::size_t> panel_menu_move_match(ModalSurface& surface, const std::vector<std::size_t>& matches, int step)
{
    if (!surface.state)
        return std::nullopt;
    auto* menu = std::get_if<PanelMenuModal>(&*surface.state);
    if (!menu || menu->mode != 1)
        return std::nullopt;
    auto index = step_match(menu->match_index, matches.size(), step);
    if (!index)
        return std::nullopt;
    menu->match_index = *index;
    surface.events.push_back(SurfaceEvent::Redraw);
    return matches[*index];
}

bool panel_menu_jump_open(ModalSurface& surface, const std::vector<std::size_t>& matches, std::size_t cursor_row)
{
    if (!surface.state)
        return false;
    auto* menu = std::get_if<PanelMenuModal>(&*surface.state);
    if (!menu || menu->mode != 1 || std::find(matches.begin(), matches.end(), cursor_row) == matches.end())
        return false;
    surface.dismiss();
    return true;
}

} // namespace app::dialogs
