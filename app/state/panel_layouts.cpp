/*
 * Turns a listing's column layout into compact JSON and back, and keeps one database row per key
 * built from the listing's description. Loading reads the row and decodes it, and layout_fits then
 * decides whether the result may be applied. The store and load functions return their errors,
 * while save_panel_layout and stored_layout_for log them, so their callers simply go on without a
 * stored layout.
 */
#include "app/state/panel_layouts.hpp"

#include <cmath>

#include "app/state/record_reader.hpp"

namespace app::state {

using base::json::Node;
using base::json::Value;

namespace {

// Null clears the sort; anything else must be a pair of column and direction. Both parts go into a
// local first, so a failure in the second leaves `out` as it was.
base::Result<void> decode_sort(const Node& node, std::optional<std::pair<std::uint64_t, bool>>& out)
{
    if (node.is_null()) {
        out.reset();
        return {};
    }
    TRY(expect_tuple(node, 2));
    std::pair<std::uint64_t, bool> sort;
    TRY(base::json::decode(node.items[0], sort.first));
    TRY(base::json::decode(node.items[1], sort.second));
    out = sort;
    return {};
}

} // namespace

// The array has three fixed places, with null for an absent part, so a provider name cannot be
// mistaken for a source. Provider "Processes" with columns a and b gives
// ["Processes",null,["a","b"]]. Changed column ids, or the same ids in another order, give another
// key.
base::Result<std::string> layout_key(const ListingDescription& listing)
{
    Value key = Value::array();
    key.push_back(listing.provider_name ? Value(*listing.provider_name) : Value(nullptr));
    key.push_back(listing.source ? Value::array({ listing.source->first, listing.source->second }) : Value(nullptr));
    Value columns = Value::array();
    for (const std::string& id : listing.column_ids)
        columns.push_back(id);
    key.push_back(std::move(columns));
    return compact_json(key);
}

base::Result<void> decode(const Node& node, PanelLayout& out)
{
    auto record = TRY(RecordReader::open(node, "Layout", 4));
    TRY(record.field(0, "tree", out.tree, Presence::MayBeAbsent));
    TRY(record.field(1, "widths", out.widths));
    // Read as a list, then copied into the set, which drops repeated indices.
    std::vector<std::uint64_t> hidden;
    TRY(record.field(2, "hidden", hidden));
    out.hidden = { hidden.begin(), hidden.end() };
    TRY(record.field_with(
        3, "sort", [&](const Node& sort) { return decode_sort(sort, out.sort); }, Presence::MayBeAbsent));
    return {};
}

base::Result<PanelLayout> read_panel_layout(std::string_view text) { return base::json::read<PanelLayout>(text); }

std::string panel_layout_json(const PanelLayout& layout)
{
    Value out = Value::object();
    out["tree"] = layout.tree;
    out["widths"] = Value::array();
    // JSON has no NaN or infinity, so such a width becomes null, and layout_fits refuses the
    // layout when it is read back.
    for (const auto& width : layout.widths)
        out["widths"].push_back(width && std::isfinite(*width) ? base::json::from_f32(*width) : Value(nullptr));
    out["hidden"] = Value::array();
    for (std::uint64_t index : layout.hidden)
        out["hidden"].push_back(index);
    out["sort"] = layout.sort ? Value::array({ layout.sort->first, layout.sort->second }) : Value(nullptr);
    return *compact_json(out); // numbers and booleans only
}

bool layout_fits(const PanelLayout& layout, std::size_t columns)
{
    if (layout.widths.size() != columns)
        return false;
    for (const auto& width : layout.widths) {
        if (!width || !std::isfinite(*width) || *width <= 0)
            return false;
    }
    // The set holds distinct indices, so together with the range check below this leaves a column
    // visible: of 3 columns, hiding {0,1,2} is refused and {0,1} passes. A listing with zero
    // columns never fits.
    if (layout.hidden.size() >= columns)
        return false;
    for (std::uint64_t index : layout.hidden) {
        if (index >= columns)
            return false;
    }
    return !layout.sort || layout.sort->first < columns;
}

base::Result<void> store_panel_layout(Database& db, const ListingDescription& listing, const PanelLayout& layout)
{
    SqlValue params[] = { TRY(layout_key(listing)), panel_layout_json(layout) };
    TRY(db.execute("INSERT OR REPLACE INTO panel_layouts VALUES (?,?)", params));
    return {};
}

base::Result<std::optional<PanelLayout>> load_panel_layout(Database& db, const ListingDescription& listing)
{
    SqlValue params[] = { TRY(layout_key(listing)) };
    auto text = TRY(db.query_optional_text("SELECT layout FROM panel_layouts WHERE provider=?", params));
    if (!text)
        return std::optional<PanelLayout>();
    return std::optional<PanelLayout>(TRY(read_panel_layout(*text)));
}

void save_panel_layout(
    Database& db, const ListingDescription& listing, const PanelLayout& layout, const LogChannel& log)
{
    if (auto result = store_panel_layout(db, listing, layout); !result)
        log_channel_line(log, "Panel storage: " + result.error().chain());
}

std::optional<PanelLayout> stored_layout_for(Database& db, const ListingDescription& listing, const LogChannel& log)
{
    auto stored = load_panel_layout(db, listing);
    if (!stored) {
        log_channel_line(log, "Panel storage: " + stored.error().chain());
        return std::nullopt;
    }
    // The first star opens the result, the second the optional. A layout that does not fit is
    // passed over without a log line.
    if (!*stored || !layout_fits(**stored, listing.column_ids.size()))
        return std::nullopt;
    return std::move(*stored);
}

} // namespace app::state
