/*
 * Rows enter through listing_apply_rows, which prunes marks, filters, sorts, builds the optional
 * process tree and places the cursor. A filter change runs through the same path, while sorting by
 * a column and toggling the tree reorder the visible rows in place. The cursor is an index, so
 * those two take its row key before reordering and look it up afterwards; marks are held by key
 * and need no such step. While a filter is active the full row set waits in all_rows, otherwise
 * visible is the full set.
 */
#include "app/panels/listing_state.hpp"

#include <algorithm>
#include <unordered_set>

#include "app/panels/text_case.hpp"

namespace app::panels {

const ListingDescriptor& processes_listing()
{
    // One static object, because is_processes() compares its address; a copy would not be
    // recognised. The widths are relative and sum to 1.75 here, so they mean something only
    // against the sum of the visible columns.
    static const ListingDescriptor descriptor { "Processes",
        { { "Process", 0.33f }, { "PID", 0.11f }, { "CPU", 0.11f }, { "Memory", 0.16f }, { "User", 0.15f },
            { "Status", 0.14f }, { "Parent PID", 0.12f }, { "Uptime", 0.15f }, { "Virtual", 0.16f },
            { "Read", 0.16f }, { "Written", 0.16f } },
        {} };
    return descriptor;
}

const ListingDescriptor& temporary_panel_listing()
{
    static const ListingDescriptor descriptor { "Temporary Panel",
        { { "Name", 0.32f }, { "Kind", 0.16f }, { "Original path", 0.52f } },
        { { "Save As…", "temp-save" }, { "Open…", "temp-open" }, { "Reveal original", "temp-reveal" },
            { "Remove references", "trash" } } };
    return descriptor;
}

std::size_t ListingRowKeyHash::operator()(const ListingRowKey& key) const noexcept
{
    // Starting from the variant's index keeps keys of different kinds apart even when their
    // contents hash alike.
    std::size_t seed = key.index();
    auto mix = [&](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    std::visit(
        [&](const auto& k) {
            using T = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<T, ProcessKey>) {
                mix(std::hash<std::uint64_t> {}(k.value));
                mix(std::hash<std::uint32_t> {}(k.pid));
            } else if constexpr (std::is_same_v<T, LocationKey>) {
                mix(k.location.hash());
            } else {
                mix(std::hash<std::string> {}(k.id));
            }
        },
        key);
    return seed;
}

ListingState ListingState::make(const ListingDescriptor& descriptor, std::string help_line, std::vector<ListingEntry> rows)
{
    ListingState state;
    // The state keeps only a pointer, so the descriptor must outlive it. The rows are taken in the
    // order given, with no filter or sort applied.
    state.descriptor = &descriptor;
    state.title = descriptor.title;
    state.columns = descriptor.columns;
    state.help_line = std::move(help_line);
    state.visible = std::move(rows);
    return state;
}

namespace {

// Expects a filter that is already lower-cased, as listing_set_filter leaves it; only the cell
// text is lowered here.
bool matches(const ListingEntry& row, const std::string& filter)
{
    for (const ListingCell& cell : row.cells)
        if (to_lower_full(cell.text).find(filter) != std::string::npos)
            return true;
    return false;
}

void sort_rows(ListingState& state)
{
    if (!state.sort_column || state.direction == SortDirection::None)
        return;
    std::size_t column = *state.sort_column;
    bool reverse = state.direction == SortDirection::Descending;
    // Rows that compare equal keep their previous order, so sorting by one column and then another
    // leaves ties in the first column's order.
    std::stable_sort(state.visible.begin(), state.visible.end(), [&](const ListingEntry& a, const ListingEntry& b) {
        return compare_listing_rows(a.cells, b.cells, column, reverse);
    });
}

// Rows as a process tree: a row whose parent process is listed (and started no later than
// it, else the parent id was reused) goes under it; the rest are roots. Depth first, in
// the current order; rows a parent loop leaves out follow as further roots.
void order_tree(ListingState& state)
{
    // Cleared before the early return, so a flat list has no leftover depths and listing_row_depth
    // gives 0.
    state.depths.clear();
    if (!state.tree || !state.is_processes())
        return;
    const std::size_t n = state.visible.size();
    auto process = [&](std::size_t i) { return std::get_if<ProcessKey>(&state.visible[i].key); };
    std::unordered_map<std::uint32_t, std::size_t> by_pid;
    // With a duplicate pid, emplace keeps the first row in the current order as the parent
    // candidate.
    for (std::size_t i = 0; i < n; ++i)
        if (const ProcessKey* key = process(i))
            by_pid.emplace(key->pid, i);
    std::vector<std::vector<std::size_t>> children(n);
    std::vector<bool> has_parent(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const ProcessKey* key = process(i);
        auto parent = state.parents.find(state.visible[i].key);
        if (!key || parent == state.parents.end())
            continue;
        auto found = by_pid.find(parent->second);
        // A process naming itself as parent becomes a root. So does a child with value 500 whose
        // listed parent has value 900, since that parent started later. The dereference holds
        // because by_pid contains process rows only.
        if (found == by_pid.end() || found->second == i || process(found->second)->value > key->value)
            continue;
        children[found->second].push_back(i);
        has_parent[i] = true;
    }
    std::vector<std::size_t> order;
    std::vector<std::size_t> depths;
    std::vector<bool> placed(n, false);
    auto walk = [&](std::size_t root) {
        // An explicit stack keeps deep trees off the call stack. Children are pushed in reverse so
        // that they pop in their current order: for children 4 and 7, 7 is pushed first and 4 is
        // placed first.
        std::vector<std::pair<std::size_t, std::size_t>> stack { { root, 0 } };
        while (!stack.empty()) {
            auto [row, depth] = stack.back();
            stack.pop_back();
            // Ends the walk in a parent loop, where a row can be reached again from its own
            // descendants.
            if (placed[row])
                continue;
            placed[row] = true;
            order.push_back(row);
            depths.push_back(depth);
            for (auto child = children[row].rbegin(); child != children[row].rend(); ++child)
                stack.push_back({ *child, depth + 1 });
        }
    };
    for (std::size_t i = 0; i < n; ++i)
        if (!has_parent[i])
            walk(i);
    // Two processes naming each other both have a parent, so the pass above places neither. Here
    // the first becomes a root at depth 0 and the other follows at depth 1.
    for (std::size_t i = 0; i < n; ++i)
        if (!placed[i])
            walk(i);
    std::vector<ListingEntry> rows;
    // The order holds each index exactly once, so each row is moved once and none is lost.
    rows.reserve(n);
    for (std::size_t i : order)
        rows.push_back(std::move(state.visible[i]));
    state.visible = std::move(rows);
    state.depths = std::move(depths);
}

// The sort column's order, then the tree.
void order_rows(ListingState& state)
{
    // The sort must come first: the tree takes the order of roots and siblings from visible, and
    // its depths belong to final row positions.
    sort_rows(state);
    order_tree(state);
}

std::optional<ListingRowKey> cursor_key(const ListingState& state)
{
    if (state.cursor < state.visible.size())
        return state.visible[state.cursor].key;
    return std::nullopt;
}

// Without a key, or when its row is gone, the cursor keeps its index, clamped to the last row; in
// an empty list it becomes 0.
void place_cursor(ListingState& state, const std::optional<ListingRowKey>& key)
{
    if (key)
        for (std::size_t i = 0; i < state.visible.size(); ++i)
            if (state.visible[i].key == *key) {
                state.cursor = i;
                return;
            }
    state.cursor = state.visible.empty() ? 0 : std::min(state.cursor, state.visible.size() - 1);
}

} // namespace

void listing_apply_rows(ListingState& state, std::vector<ListingEntry> rows)
{
    // Read before visible is replaced, while the cursor still indexes the old rows. The pending
    // key is used only if there is no cursor row, as after an empty listing.
    std::optional<ListingRowKey> remembered = cursor_key(state);
    if (!remembered)
        remembered = std::exchange(state.pending_cursor_key, std::nullopt);
    if (!state.marked.empty()) {
        std::unordered_set<ListingRowKey, ListingRowKeyHash> present;
        for (const ListingEntry& row : rows)
            present.insert(row.key);
        // Checked against all new rows rather than the filtered ones, so marks on rows the filter
        // hides survive.
        std::erase_if(state.marked, [&](const ListingRowKey& key) { return !present.contains(key); });
    }
    if (!state.filter.empty()) {
        state.visible.clear();
        // Copied rather than moved, because the complete set goes to all_rows below.
        for (const ListingEntry& row : rows)
            if (matches(row, state.filter))
                state.visible.push_back(row);
        state.all_rows = std::move(rows);
    } else {
        state.visible = std::move(rows);
        // An absent all_rows tells listing_set_filter that visible already is the full set.
        state.all_rows.reset();
    }
    order_rows(state);
    place_cursor(state, remembered);
    // Any visible row settles the cursor and drops the pending key, even if the remembered row was
    // not among them.
    if (!state.visible.empty())
        state.pending_cursor_key.reset();
    else
        state.pending_cursor_key = remembered;
}

void listing_set_filter(ListingState& state, std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    auto last = text.find_last_not_of(" \t\r\n");
    // For " Foo " first is 1 and last is 3, so three characters are kept and the filter becomes
    // "foo". Text of blanks alone clears the filter; the npos case must be caught before substr,
    // which would throw.
    state.filter = first == std::string_view::npos ? std::string() : to_lower_full(text.substr(first, last - first + 1));
    // Filtering restarts from the full set, so shortening the filter brings rows back.
    std::vector<ListingEntry> rows = state.all_rows ? std::move(*state.all_rows) : std::move(state.visible);
    state.all_rows.reset();
    state.visible.clear();
    listing_apply_rows(state, std::move(rows));
}

void listing_select(ListingState& state, std::size_t index, bool toggle, bool extend)
{
    if (index >= state.visible.size())
        return;
    if (!state.is_processes()) {
        if (extend) {
            // The range runs either way and includes both ends: cursor 5 and index 2 mark rows 2
            // to 5. It only adds marks, and the cursor moves afterwards, so the next extension
            // starts from the clicked row.
            std::size_t from = std::min(state.cursor, state.visible.size() - 1);
            for (std::size_t i = std::min(from, index); i <= std::max(from, index); ++i)
                state.marked.insert(state.visible[i].key);
        } else if (toggle) {
            const ListingRowKey& key = state.visible[index].key;
            // erase returns 0 for an unmarked key, which is then inserted.
            if (!state.marked.erase(key))
                state.marked.insert(key);
        }
    }
    state.cursor = index;
}

void listing_step_cursor(ListingState& state, bool backwards)
{
    std::size_t n = state.visible.size();
    if (n == 0)
        return;
    // Adding n before subtracting avoids unsigned wrap-around: from row 0 of 5, going back gives
    // (0 + 4) % 5 = 4.
    state.cursor = backwards ? (state.cursor + n - 1) % n : (state.cursor + 1) % n;
}

std::size_t listing_selection_count(const ListingState& state)
{
    if (state.filter.empty())
        return state.marked.size();
    return static_cast<std::size_t>(std::count_if(state.visible.begin(), state.visible.end(),
        [&](const ListingEntry& row) { return state.marked.contains(row.key); }));
}

bool listing_column_visible(const ListingState& state, std::size_t column)
{
    return column < state.columns.size() && !state.hidden.contains(column);
}

float listing_column_width(const ListingState& state, std::size_t column)
{
    if (column < state.widths.size())
        return state.widths[column];
    return column < state.columns.size() ? state.columns[column].width : 0;
}

// Width is traded only with the next visible column, so the total stays the same and other columns
// do not move. With shares 0.32, 0.16 and 0.52 in a table 1000 wide, dragging the first handle to
// 400 gives 0.4 and 0.08. The last visible column has no neighbour and cannot be resized.
void listing_resize_column(ListingState& state, std::size_t column, float x, float table_width)
{
    if (!listing_column_visible(state, column) || table_width <= 0)
        return;
    std::optional<std::size_t> next;
    for (std::size_t i = column + 1; i < state.columns.size() && !next; ++i)
        if (listing_column_visible(state, i))
            next = i;
    if (!next)
        return;
    // The first drag copies the default of each column, hidden ones included, so widths can be
    // indexed by column number.
    if (state.widths.empty())
        for (const ListingColumn& c : state.columns)
            state.widths.push_back(c.width);
    float all = 0, before = 0;
    for (std::size_t i = 0; i < state.columns.size(); ++i)
        if (listing_column_visible(state, i)) {
            all += state.widths[i];
            if (i < column)
                before += state.widths[i];
        }
    float pair = state.widths[column] + state.widths[*next];
    // 36 pixels expressed as a share. Capping it at half the pair keeps the lower clamp bound from
    // passing the upper one, which std::clamp requires.
    float minimum = std::min(36 * all / table_width, pair / 2);
    float width = std::clamp(x / table_width * all - before, minimum, pair - minimum);
    state.widths[column] = width;
    state.widths[*next] = pair - width;
    state.layout_dirty = true;
}

void listing_sort_by_column(ListingState& state, std::size_t column)
{
    // Repeated clicks alternate between the two directions; no click returns to the unsorted
    // state.
    if (state.sort_column == column && state.direction == SortDirection::Ascending) {
        state.direction = SortDirection::Descending;
    } else {
        state.sort_column = column;
        state.direction = SortDirection::Ascending;
    }
    std::optional<ListingRowKey> key = cursor_key(state);
    order_rows(state);
    place_cursor(state, key);
    state.layout_dirty = true;
}

void listing_toggle_tree(ListingState& state)
{
    if (!state.is_processes())
        return;
    std::optional<ListingRowKey> key = cursor_key(state);
    state.tree = !state.tree;
    // Back to a flat list without a sort column: by name, not in the tree's order.
    if (!state.tree && !state.sort_column && state.visible.size() > 1)
        std::stable_sort(state.visible.begin(), state.visible.end(),
            [](const ListingEntry& a, const ListingEntry& b) { return compare_rows_by_first_text(a.cells, b.cells); });
    // Also clears the depths when the tree is switched off.
    order_rows(state);
    place_cursor(state, key);
    state.layout_dirty = true;
}

std::size_t listing_row_depth(const ListingState& state, std::size_t row)
{
    return row < state.depths.size() ? state.depths[row] : 0;
}

std::string listing_first_cell_text(std::string_view text, std::size_t depth)
{
    if (depth == 0)
        return std::string(text);
    std::string out;
    // Depth 3 gives two steps of indentation before the branch sign, depth 1 none. The cap of 16
    // steps keeps very deep rows from pushing their text out of sight.
    for (std::size_t i = 0; i < std::min<std::size_t>(depth - 1, 16); ++i)
        out += "  ";
    out += "└ ";
    out += text;
    return out;
}

void listing_toggle_column(ListingState& state, std::size_t column)
{
    if (column >= state.columns.size())
        return;
    if (state.hidden.erase(column)) {
        state.layout_dirty = true;
        return;
    }
    std::size_t shown = state.columns.size() - state.hidden.size();
    // At least two columns must be showing before one is hidden, so the last one stays.
    if (shown >= 2) {
        state.hidden.insert(column);
        state.layout_dirty = true;
    }
}

// Column names are part of the key, so a panel whose columns change gets a different layout entry.
// The Temporary Panel gives ["Temporary Panel",null,"Name","Kind","Original path"].
std::string listing_layout_key(const ListingState& state)
{
    base::json::Value key = base::json::Value::array();
    key.push_back(state.descriptor ? base::json::Value(state.descriptor->title) : base::json::Value(nullptr));
    if (state.provider)
        key.push_back(base::json::Value::array({ state.provider->first, state.provider->second }));
    else
        key.push_back(nullptr);
    for (const ListingColumn& column : state.columns)
        key.push_back(column.name);
    return key.dump();
}

base::json::Value listing_event(const ListingState& state, const std::optional<std::string>& action)
{
    // Only rows with a NamedKey have an id to send; process and location rows yield null and are
    // left out of the selection.
    auto named = [](const ListingRowKey& key) -> const std::string* {
        const auto* n = std::get_if<NamedKey>(&key);
        return n ? &n->id : nullptr;
    };
    base::json::Value event = base::json::Value::object();
    event["type"] = action ? "action" : "refresh";
    event["id"] = action ? base::json::Value(*action) : base::json::Value(nullptr);
    const std::string* focused = state.cursor < state.visible.size() ? named(state.visible[state.cursor].key) : nullptr;
    event["focused"] = focused ? base::json::Value(*focused) : base::json::Value(nullptr);
    base::json::Value selected = base::json::Value::array();
    // Marked rows are sent in display order rather than the set's order. Without marks the focused
    // row stands in as the selection.
    if (listing_selection_count(state) > 0) {
        for (const ListingEntry& row : state.visible)
            if (state.marked.contains(row.key))
                if (const std::string* id = named(row.key))
                    selected.push_back(*id);
    } else if (focused) {
        selected.push_back(*focused);
    }
    event["selected"] = std::move(selected);
    return event;
}

bool listing_is_file_like(const ListingState& state)
{
    // Compared by address, so a descriptor with the same title would not match.
    if (state.descriptor == &temporary_panel_listing())
        return true;
    return state.provider && !state.file_references.empty();
}

std::optional<Reference> listing_cursor_file(const ListingState& state)
{
    if (!listing_is_file_like(state) || state.cursor >= state.visible.size())
        return std::nullopt;
    const ListingEntry& row = state.visible[state.cursor];
    if (const auto* location = std::get_if<LocationKey>(&row.key))
        return Reference { location->location, row.folder };
    // An extension row without a file reference yields nothing, even in a panel where other rows
    // have one.
    if (const auto* named = std::get_if<NamedKey>(&row.key))
        if (auto found = state.file_references.find(named->id); found != state.file_references.end())
            return found->second;
    return std::nullopt;
}

} // namespace app::panels
