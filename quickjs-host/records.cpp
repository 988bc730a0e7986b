/*
 * Turns JSON text from script extensions into the record types and enforces the limits a reply
 * must meet. Each `decode` overload opens one JSON object and fills one record, and nested records
 * and vectors lead back into these overloads. Decoding settles shape and field types, while the
 * `check_*` functions judge sizes, duplicates and cross-references afterwards. For a reply,
 * `read_reply` chains the two: size limit, decoding, then `check_reply`, and the first failure
 * ends the chain. Viewer contributions take a separate path, in which `check_viewer` turns
 * validated patterns into a `ViewerMatcher`.
 */
#include "quickjs-host/records.hpp"

#include <array>
#include <set>

#include "base/utf8.hpp"

namespace quickjs_host {

using base::json::Node;
using base::json::ObjectReader;

// ---- Decoding -------------------------------------------------------------------------

base::Result<void> decode(const Node& node, Manifest& out)
{
    auto record = TRY(ObjectReader::open(node, "Manifest"));
    TRY(record.required("id", out.id));
    TRY(record.required("name", out.name));
    TRY(record.required("version", out.version));
    TRY(record.required("api_version", out.api_version));
    TRY(record.required("main", out.main));
    return {};
}

base::Result<void> decode(const Node& node, ViewerContribution& out)
{
    auto record = TRY(ObjectReader::open(node, "ViewerContribution"));
    TRY(record.required("renderer", out.renderer));
    TRY(record.required("patterns", out.patterns));
    TRY(record.field("priority", out.priority));
    return {};
}

base::Result<void> decode(const Node& node, Contribution& out)
{
    auto record = TRY(ObjectReader::open(node, "Contribution"));
    TRY(record.required("id", out.id));
    TRY(record.required("title", out.title));
    TRY(record.field("panel", out.panel));
    TRY(record.field("viewer", out.viewer));
    return {};
}

base::Result<void> decode(const Node& node, PanelNode& out);

base::Result<void> decode(const Node& node, ListingColumn& out)
{
    auto record = TRY(ObjectReader::open(node, "ListingColumn"));
    TRY(record.required("label", out.label));
    // Looked up by hand because the value is decoded as 32 bits and then narrowed. Without a
    // `width` the record keeps its default of 1.
    if (const Node* width = TRY(record.find("width"))) {
        std::uint32_t value = 0;
        TRY(decode(*width, value));
        // The range test has to come before the cast: 70000 would otherwise wrap to 4464 and be
        // accepted. A width of 0 gets through here and is refused later by `check_listing`.
        if (value > 0xFFFF)
            return base::fail(base::json::error_at(width->at, fmt::format("invalid value: integer `{}`, expected u16", value)));
        out.width = static_cast<std::uint16_t>(value);
    }
    return {};
}

base::Result<void> decode(const Node& node, ListingAction& out)
{
    auto record = TRY(ObjectReader::open(node, "ListingAction"));
    TRY(record.required("id", out.id));
    TRY(record.required("label", out.label));
    return {};
}

base::Result<void> decode(const Node& node, ListingRow& out)
{
    auto record = TRY(ObjectReader::open(node, "ListingRow"));
    TRY(record.required("id", out.id));
    TRY(record.required("cells", out.cells));
    TRY(record.field("fileRef", out.file_ref));
    TRY(record.field("icon", out.icon));
    TRY(record.field("color", out.color));
    TRY(record.field("actions", out.actions));
    return {};
}

base::Result<void> decode(const Node& node, VirtualPanel& out)
{
    auto record = TRY(ObjectReader::open(node, "VirtualPanel"));
    TRY(record.field("refreshIntervalMs", out.refresh_interval_ms));
    TRY(record.field("description", out.description));
    TRY(record.required("columns", out.columns));
    TRY(record.required("rows", out.rows));
    TRY(record.field("actions", out.actions));
    TRY(record.field("defaultAction", out.default_action));
    return {};
}

base::Result<void> decode(const Node& node, PanelNode& out)
{
    // The position of each name is the case number in the switch below, so "button" selects case
    // 3. Reordering this list without the cases would decode nodes as the wrong kind.
    static constexpr std::array<std::string_view, 5> kinds { "column", "row", "text", "button", "table" };
    auto record = TRY(ObjectReader::open(node, "PanelNode"));
    // The type is read first because it decides which other fields the node must have.
    const Node* type = TRY(record.find("type"));
    if (!type)
        return base::fail(base::json::error_at(node.at, "missing field `type`"));
    switch (TRY(base::json::decode_variant(*type, kinds))) {
    case 0: {
        PanelColumn column;
        // Children are `PanelNode`s themselves, so this call comes back into the same overload for
        // each level of nesting. Depth is not limited here but in `check_panel_tree`, once the
        // tree exists.
        TRY(record.required("children", column.children));
        out.content = std::move(column);
        break;
    }
    case 1: {
        PanelRow row;
        TRY(record.required("children", row.children));
        out.content = std::move(row);
        break;
    }
    case 2: {
        PanelText text;
        TRY(record.required("text", text.text));
        TRY(record.field("muted", text.muted));
        out.content = std::move(text);
        break;
    }
    case 3: {
        PanelButton button;
        TRY(record.required("id", button.id));
        TRY(record.required("text", button.text));
        out.content = std::move(button);
        break;
    }
    // Index 4, "table". A sixth kind needs its own case above this one, or it would be decoded as
    // a table.
    default: {
        PanelTable table;
        TRY(record.required("columns", table.columns));
        TRY(record.required("rows", table.rows));
        out.content = std::move(table);
        break;
    }
    }
    return {};
}

base::Result<void> decode(const Node& node, ExtensionReply& out)
{
    auto record = TRY(ObjectReader::open(node, "ExtensionReply"));
    TRY(record.field("message", out.message));
    // A reply holding both `panel` and `listing` decodes without error; `check_reply` is what
    // refuses the pair.
    TRY(record.field("panel", out.panel));
    TRY(record.field("listing", out.listing));
    TRY(record.field("refresh", out.refresh));
    return {};
}

base::Result<Manifest> parse_manifest(std::string_view text)
{
    return base::json::read<Manifest>(text);
}

base::Result<std::vector<Contribution>> parse_contributions(std::string_view text)
{
    return base::json::read<std::vector<Contribution>>(text);
}

// ---- Viewers --------------------------------------------------------------------------

bool ViewerMatcher::matches(std::string_view file_name) const
{
    // One matching glob is enough. A matcher without globs matches nothing.
    for (const auto& glob : m_globs) {
        if (glob.matches(file_name))
            return true;
    }
    return false;
}

base::Result<ViewerMatcher> check_viewer(const ViewerContribution& viewer)
{
    const auto invalid = [] { return base::fail("Invalid native viewer contribution"); };
    if (viewer.renderer != "media" || viewer.patterns.empty() || viewer.patterns.size() > 128)
        return invalid();
    // All patterns are checked before the first is compiled, so the general message wins over a
    // compiler message: with `*.{png` followed by `a/b`, the caller hears about the invalid
    // contribution. Separators are refused because the globs are matched against file names, not
    // paths.
    for (const auto& pattern : viewer.patterns) {
        if (pattern.empty() || pattern.size() > 256 || pattern.find_first_of("/\\") != std::string::npos)
            return invalid();
    }
    ViewerMatcher matcher;
    // A pattern that does not compile returns the compiler's own error, and the half-filled
    // matcher is discarded with it.
    for (const auto& pattern : viewer.patterns)
        matcher.m_globs.push_back(TRY(search::Glob::compile(pattern)));
    return matcher;
}

// ---- Replies --------------------------------------------------------------------------

namespace {

// Unicode's White_Space outside the control characters, which panel texts refuse anyway.
bool is_white_space(char32_t c)
{
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

bool is_panel_text(std::string_view text)
{
    // The limit counts bytes, not characters: 256 two-byte letters fill it exactly.
    if (text.empty() || text.size() > 512)
        return false;
    bool blank = true;
    // Walks code point by code point, advancing by the encoded length, so a two-byte letter at 0
    // is followed by a decode at 2. Malformed UTF-8 makes the whole text invalid.
    for (std::size_t at = 0; at < text.size();) {
        auto decoded = base::utf8::decode(text, at);
        if (!decoded || base::utf8::is_control(decoded->code_point))
            return false;
        if (!is_white_space(decoded->code_point))
            blank = false;
        at += decoded->length;
    }
    return !blank;
}

base::Result<ExtensionReply> parse_reply(std::string_view text)
{
    // Tested before parsing, so an oversized text costs no parse. Exactly `max_result_bytes` is
    // still accepted.
    if (text.size() > max_result_bytes)
        return base::fail("Extension result is too large");
    return base::json::read<ExtensionReply>(text);
}

// Walks the tree depth first. `depth` is passed by value and describes one branch, while `counter`
// is shared by reference and totals the nodes of the whole tree, so the first caller must start it
// at 0.
base::Result<void> check_panel_tree(const PanelNode& node, std::size_t depth, std::size_t& counter)
{
    ++counter;
    // With the root at depth 0, 25 levels are allowed. The 4000th node passes and the 4001st
    // fails, wherever in the tree it sits.
    if (depth > 24 || counter > 4000)
        return base::fail("Panel exceeds UI limits");
    const auto children = [&](const std::vector<PanelNode>& nodes) -> base::Result<void> {
        for (const auto& child : nodes)
            TRY(check_panel_tree(child, depth + 1, counter));
        return {};
    };
    if (const auto* column = std::get_if<PanelColumn>(&node.content))
        return children(column->children);
    if (const auto* row = std::get_if<PanelRow>(&node.content))
        return children(row->children);
    // Table cells are not nodes and do not add to `counter`, so tables have bounds of their own.
    // Each row must have as many cells as there are columns.
    if (const auto* table = std::get_if<PanelTable>(&node.content)) {
        if (table->columns.size() > 32 || table->rows.size() > 2000)
            return base::fail("Invalid panel table dimensions");
        for (const auto& row : table->rows) {
            if (row.size() != table->columns.size())
                return base::fail("Invalid panel table dimensions");
        }
    }
    return {};
}

namespace {

base::Result<void> check_listing(const VirtualPanel& listing)
{
    // No interval at all is valid. The upper bound is 24 hours in milliseconds.
    if (listing.refresh_interval_ms
        && (*listing.refresh_interval_ms < 250 || *listing.refresh_interval_ms > 86'400'000))
        return base::fail("refreshIntervalMs must be between 250 and 86400000");

    const auto dimensions = [] { return base::fail("Invalid virtual panel dimensions or column"); };
    if (listing.columns.empty() || listing.columns.size() > 32)
        return dimensions();
    for (const auto& column : listing.columns) {
        if (!is_panel_text(column.label) || column.width == 0)
            return dimensions();
    }
    if (listing.rows.size() > 10'000 || listing.actions.size() > 16)
        return dimensions();

    // The sets in this function hold views into strings owned by `listing`, which stays unchanged
    // for the whole call.
    std::set<std::string_view> row_ids;
    for (const auto& row : listing.rows) {
        const auto presentation
            = [] { return base::fail("Invalid virtual panel row presentation or duplicate row action"); };
        if ((row.icon && !is_panel_text(*row.icon)) || (row.color && !is_panel_text(*row.color))
            || row.actions.size() > 16)
            return presentation();
        // A fresh set for each row: two rows may both offer an action "open", but one row may not
        // offer it twice. `insert` reports a repeat through `second`.
        std::set<std::string_view> action_ids;
        for (const auto& action : row.actions) {
            if (!is_panel_text(action.id) || !is_panel_text(action.label) || !action_ids.insert(action.id).second)
                return presentation();
        }
        const auto invalid_row = [] { return base::fail("Invalid or duplicate virtual panel row"); };
        if (!is_panel_text(row.id) || !row_ids.insert(row.id).second || row.cells.size() != listing.columns.size())
            return invalid_row();
        // Null, booleans, arrays and objects are refused as cells.
        for (const auto& cell : row.cells) {
            if (!cell.is_string() && !cell.is_number())
                return invalid_row();
        }
    }

    // Separate from the sets of the rows, so a listing action may share its id with a row action.
    std::set<std::string_view> action_ids;
    for (const auto& action : listing.actions) {
        if (!is_panel_text(action.id) || !is_panel_text(action.label) || !action_ids.insert(action.id).second)
            return base::fail("Invalid or duplicate virtual panel action");
    }
    // The default must name one of the listing's own actions; an id that occurs only among row
    // actions does not count.
    if (listing.default_action && !action_ids.contains(*listing.default_action))
        return base::fail("Unknown default virtual panel action");
    return {};
}

} // namespace

base::Result<void> check_reply(const ExtensionReply& reply)
{
    // The panel is checked before the pair is refused, so a reply with an oversized panel and a
    // listing reports the panel. A reply with neither passes.
    if (reply.panel) {
        std::size_t counter = 0;
        TRY(check_panel_tree(*reply.panel, 0, counter));
    }
    if (reply.panel && reply.listing)
        return base::fail("Return either a panel or a listing");
    if (reply.listing)
        TRY(check_listing(*reply.listing));
    return {};
}

base::Result<ExtensionReply> read_reply(std::string_view text)
{
    auto reply = TRY(parse_reply(text));
    TRY(check_reply(reply));
    return reply;
}

} // namespace quickjs_host
