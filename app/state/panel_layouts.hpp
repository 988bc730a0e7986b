// Column layouts of listing panels (Processes, Temporary Panel, listings of
// extensions), kept per kind of listing in `panel_layouts`: the key built from the
// listing's description, the stored record, and the checks a stored layout must pass
// before it replaces a listing's defaults. Used by the listing panels and the
// window's frame body.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/log_store.hpp"
#include "app/state/sqlite.hpp"
#include "base/json.hpp"

namespace app::state {

struct PanelLayout {
    bool tree { false };
    std::vector<std::optional<float>> widths; // none: stored as null (not finite)
    std::set<std::uint64_t> hidden;
    std::optional<std::pair<std::uint64_t, bool>> sort; // column, descending
    bool operator==(const PanelLayout&) const = default;
};

// What the key is built from.
struct ListingDescription {
    std::optional<std::string> provider_name; // "Processes", "Temporary Panel"
    std::optional<std::pair<std::string, std::string>> source; // an extension's listing
    std::vector<std::string> column_ids;
};

base::Result<std::string> layout_key(const ListingDescription& listing);

base::Result<void> decode(const base::json::Node& node, PanelLayout& out);
base::Result<PanelLayout> read_panel_layout(std::string_view text);
std::string panel_layout_json(const PanelLayout& layout);

// True when the stored layout fits a listing of `columns` columns: one finite width
// above zero per column, at least one column visible, indices in range.
bool layout_fits(const PanelLayout& layout, std::size_t columns);

base::Result<void> store_panel_layout(Database& db, const ListingDescription& listing, const PanelLayout& layout);
base::Result<std::optional<PanelLayout>> load_panel_layout(Database& db, const ListingDescription& listing);

// The save after a user change: failures become "Panel storage: …" log lines.
void save_panel_layout(
    Database& db, const ListingDescription& listing, const PanelLayout& layout, const LogChannel& log);
// The apply step: the stored layout when there is one that fits the listing; none
// keeps the defaults. Failures are logged as "Panel storage: …".
std::optional<PanelLayout> stored_layout_for(Database& db, const ListingDescription& listing, const LogChannel& log);

} // namespace app::state
