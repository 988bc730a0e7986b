/*
 * Builds the panel menu's rows, moves a highlight over them, and finds the listing rows that match
 * typed text. Rows from panel_menu_items feed move_highlight and panel_menu_accept; row indices
 * from JumpMatcher feed panel_menu_move_match and panel_menu_jump_open. JumpMatcher works in
 * layers: refresh rebuilds the name tables when the list changes, find searches them when the
 * query changes, and an unchanged query returns the stored result. The functions that take a
 * ModalSurface check its state first and leave it alone when they refuse.
 */
#include "app/dialogs/panel_menu.hpp"

#include <algorithm>

#include "app/dialogs/modal_state.hpp"
#include "app/panels/text_case.hpp"

namespace app::dialogs {

// The first five rows are pushed whatever the inputs hold, so their positions stay fixed: a
// missing opposite panel or home folder gives an Unavailable target instead of dropping the row.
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
        // all_of is true for an empty range, so an empty path is skipped like a blank one.
        if (std::all_of(path.begin(), path.end(), space))
            continue;
        items.push_back({ OpenBookmark { path }, name, first ? std::optional<std::string_view>("Bookmarks") : std::nullopt });
        // Cleared only after a push, so a skipped bookmark does not use up the section heading.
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

std::vector<std::filesystem::path> mounted_drives(std::string_view mount_table)
{
    // A field with "\ooo" escapes for space, tab, newline and backslash.
    auto decode = [](std::string_view field) {
        std::string out;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size()
                && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7'
                && field[i + 3] >= '0' && field[i + 3] <= '7') {
                // The first digit is at most 3, so the largest value is 3*64 + 7*8 + 7 = 255 and
                // fits a byte; "\040" gives 32, a space. A backslash without three such digits is
                // copied as it stands.
                out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                i += 3;
            } else {
                out += field[i];
            }
        }
        return out;
    };
    std::vector<std::filesystem::path> drives;
    std::size_t at = 0;
    while (at < mount_table.size()) {
        std::size_t end = mount_table.find('\n', at);
        std::string_view line = mount_table.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Moved on before the line is examined, so the continue below cannot loop on the same
        // line.
        at = end == std::string_view::npos ? mount_table.size() : end + 1;
        // Device, then the mount point.
        std::size_t first = line.find(' ');
        if (first == std::string_view::npos)
            continue;
        std::size_t second = line.find(' ', first + 1);
        // Decoded after the split, since an escaped space decoded earlier would cut the mount
        // point short.
        std::string point = decode(line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                             : second - first - 1));
        // The roots end in a slash and the point must be longer, so "/mnt" and "/mnt2/x" are
        // rejected while "/mnt/x" is kept.
        for (std::string_view root : { "/mnt/", "/media/", "/run/media/" })
            if (point.size() > root.size() && point.starts_with(root)) {
                drives.emplace_back(point);
                break;
            }
    }
    std::sort(drives.begin(), drives.end());
    drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
    return drives;
}

namespace {

// The folders directly inside `base`, following links; unreadable entries are skipped.
std::vector<std::filesystem::path> folders_in(const std::filesystem::path& base)
{
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // With an error_code, a missing or unreadable folder skips the loop instead of throwing, and a
    // failed increment ends the walk with the folders found so far.
    std::filesystem::directory_iterator it(base, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        // Kept apart from the walk's own error, so one entry whose kind cannot be read does not
        // stop the loop.
        std::error_code kind_error;
        if (std::filesystem::is_directory(it->path(), kind_error))
            folders.push_back(it->path());
    }
    return folders;
}

} // namespace

std::vector<std::filesystem::path> list_mount_points(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> points { root };
    for (const char* base : { "mnt", "media", "run/media" }) {
        auto found = folders_in(root / base);
        points.insert(points.end(), found.begin(), found.end());
    }
    for (const auto& user : folders_in(root / "run/media")) {
        auto found = folders_in(user);
        points.insert(points.end(), found.begin(), found.end());
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// Searches the ascending indices of available rows, so the highlighted row may itself be
// unavailable. With rows 0, 2 and 3 available and 1 highlighted, Next gives 2 and Previous gives
// 0; from 3, Next wraps to 0. With no row available the highlight stays.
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

// The inner max keeps a very narrow panel from giving a negative width. In menu mode a panel of
// 200 gives 198 and one of 600 gives 270.
float panel_menu_width(bool jump_mode, float panel_width)
{
    return std::min(jump_mode ? 336.0f : 270.0f, std::max(0.0f, panel_width - 2.0f));
}

float panel_menu_right_offset(std::size_t side, float right_panel_width)
{
    return side == 0 ? right_panel_width + 9.0f + 5.0f : 5.0f;
}

namespace {

// The result is a view into the caller's text, so the matcher copies it into a string before
// keeping it in m_query.
std::string_view trim_blank(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Rebuilds what is derived from the names. Entry i of m_lower and m_starts belongs to name i, and
// the starts rise strictly because each name adds at least its separator; the binary search in
// find relies on that. For "ab", "cde" and "f" the starts are 0, 3 and 7.
template <typename NameAt>
void JumpMatcher::refresh(std::size_t count, const NameAt& name_at)
{
    m_lower.clear();
    m_lower.reserve(count);
    m_joined.clear();
    m_starts.clear();
    m_starts.reserve(count);
    m_multiline_names.clear();
    // An empty order makes put_in_jump_order build it again for the new names.
    m_order.clear();
    m_rank.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = name_at(i);
        if (name.find('\n') != std::string::npos)
            m_multiline_names.push_back(i);
        m_lower.push_back(panels::to_lower_full(name));
        m_starts.push_back(m_joined.size());
        m_joined += name;
        m_joined += '\n';
    }
    ++m_lowered_count;
    // Without this, the same text typed over a new list would return the old list's matches.
    m_query.reset();
}

// Expects refresh to have run for the same names, and leaves m_matches in ascending row order
// whichever way it searches.
template <typename NameAt>
void JumpMatcher::find(std::size_t count, const NameAt& name_at, std::string_view text, bool pattern)
{
    m_matches.clear();
    m_regex.reset();
    if (text.empty())
        return;
    if (!pattern) {
        std::string needle = panels::to_lower_full(text);
        for (std::size_t i = 0; i < m_lower.size(); ++i)
            if (m_lower[i].find(needle) != std::string::npos)
                m_matches.push_back(i);
        return;
    }
    search::RegexOptions options { search::RegexCase::Insensitive, search::RegexText::Bytes, false };
    auto compiled = search::Regex::compile(text, options);
    ++m_compiled_count;
    if (!compiled)
        return;
    m_regex = std::move(*compiled);
    // Anchors of the whole subject cannot be read line by line: match each name.
    bool subject_anchors = text.find("\\A") != std::string_view::npos || text.find("\\z") != std::string_view::npos
        || text.find("\\Z") != std::string_view::npos || text.find("\\G") != std::string_view::npos;
    options.multiline = true;
    auto scan = subject_anchors ? base::Result<search::Regex>(base::fail("")) : search::Regex::compile(text, options);
    if (!scan) {
        for (std::size_t i = 0; i < count; ++i)
            if (m_regex->find(name_at(i)))
                m_matches.push_back(i);
        return;
    }
    // One scan over the joined names (^ and $ at each name's ends); a match that runs
    // past its name's end (a class that takes the separator) is checked on that name.
    std::size_t from = 0;
    while (from < m_joined.size()) {
        auto found = scan->find(m_joined, from);
        if (!found)
            break;
        // The last start not beyond the match picks the name: with starts 0, 3 and 7, a match at 4
        // gives upper_bound index 2, so k is 1.
        std::size_t k = static_cast<std::size_t>(std::upper_bound(m_starts.begin(), m_starts.end(), found->start)
                                                 - m_starts.begin()) - 1;
        // A name holding a newline looks like several lines in the joined text, so hits in it are
        // ignored here and the loop after the scan decides.
        bool odd = std::binary_search(m_multiline_names.begin(), m_multiline_names.end(), k);
        std::size_t end_of_name = m_starts[k] + name_at(k).size();
        if (!odd && (found->end <= end_of_name || m_regex->find(name_at(k))))
            m_matches.push_back(k);
        // Resuming at the next name's start records a name at most once, and still tries a name
        // that the last match ran into.
        from = k + 1 < m_starts.size() ? m_starts[k + 1] : m_joined.size();
    }
    for (std::size_t k : m_multiline_names)
        if (m_regex->find(name_at(k)))
            m_matches.insert(std::lower_bound(m_matches.begin(), m_matches.end(), k), k);
}

// The generation and the listing are alternative keys: setting one clears the other, so switching
// overloads forces a rebuild. The returned reference is to m_matches, which a later call may
// overwrite.
const std::vector<std::size_t>& JumpMatcher::matches(std::uint64_t generation, const std::vector<std::string>& names,
                                                     std::string_view text, bool pattern)
{
    auto name_at = [&](std::size_t i) -> const std::string& { return names[i]; };
    if (m_listing || m_generation != generation || m_lower.size() != names.size()) {
        m_listing.reset();
        m_generation = generation;
        refresh(names.size(), name_at);
    }
    auto trimmed = trim_blank(text);
    if (m_query && m_query->first == trimmed && m_query->second == pattern)
        return m_matches;
    m_query = std::pair { std::string(trimmed), pattern };
    find(names.size(), name_at, trimmed, pattern);
    return m_matches;
}

// A null listing counts as an empty one.
const std::vector<std::size_t>& JumpMatcher::matches(const panels::SharedListing& listing, std::string_view text,
                                                     bool pattern)
{
    static const std::vector<panels::FolderEntry> none;
    const auto& entries = listing ? *listing : none;
    auto name_at = [&](std::size_t i) -> const std::string& { return entries[i].name; };
    if (!m_listing || m_listing != listing) {
        m_listing = listing;
        m_generation.reset();
        refresh(entries.size(), name_at);
    }
    auto trimmed = trim_blank(text);
    // The stored matches already lack the parent entry and are in jump order, so they can be
    // returned as they are.
    if (m_query && m_query->first == trimmed && m_query->second == pattern)
        return m_matches;
    m_query = std::pair { std::string(trimmed), pattern };
    find(entries.size(), name_at, trimmed, pattern);
    std::erase_if(m_matches, [&](std::size_t i) { return entries[i].parent; });
    put_in_jump_order(entries);
    return m_matches;
}

void JumpMatcher::put_in_jump_order(const std::vector<panels::FolderEntry>& entries)
{
    if (m_matches.size() < 2)
        return;
    // refresh empties m_order, so a matching size means the order was built for these entries.
    if (m_order.size() != entries.size()) {
        // Once per listing: folders first, then the lower-cased name, then the position.
        m_order.resize(entries.size());
        for (std::size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = i;
        std::stable_sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
            if (entries[a].directory != entries[b].directory)
                return entries[a].directory;
            return m_lower[a] < m_lower[b];
        });
        m_rank.resize(entries.size());
        // The inverse of m_order: an order of 2, 0, 1 gives row 2 rank 0, row 0 rank 1 and row 1
        // rank 2.
        for (std::size_t r = 0; r < m_order.size(); ++r)
            m_rank[m_order[r]] = static_cast<std::uint32_t>(r);
    }
    // Few matches sort by rank; many are read off the order in one pass.
    if (m_matches.size() * 16 < entries.size()) {
        // With 1000 entries, 62 matches (992) are sorted here, while 63 (1008) take the pass
        // below.
        std::sort(m_matches.begin(), m_matches.end(), [&](std::size_t a, std::size_t b) { return m_rank[a] < m_rank[b]; });
        return;
    }
    m_hit.assign(entries.size(), 0);
    for (std::size_t i : m_matches)
        m_hit[i] = 1;
    m_matches.clear();
    for (std::size_t i : m_order)
        if (m_hit[i])
            m_matches.push_back(i);
}

// Any step other than 0 or 1 goes back. The values are unsigned, so count is added before
// subtracting: from 0 of 3, (0 + 3 - 1) % 3 = 2.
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

// A refused row leaves the menu open.
std::optional<JumpTarget> panel_menu_accept(ModalSurface& surface, const std::vector<PanelMenuItem>& rows, std::size_t row)
{
    if (!surface.state || kind_of(*surface.state) != ModalKind::PanelMenu || row >= rows.size() || !rows[row].available())
        return std::nullopt;
    JumpTarget target = rows[row].target;
    surface.close();
    return target;
}

// match_index is a position in matches, while the result is the listing row stored there: with
// matches 7, 2, 5 and index 2, step 1 stores 0 and returns 7.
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

// The cursor's row decides, not match_index, so a cursor standing on a different match is accepted
// too. The search is linear because jump order does not keep the row indices sorted.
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
