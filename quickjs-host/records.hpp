// The records of the program's own script extensions: the manifest `extension.json`, the
// contributions a script registers, and the reply a callback answers with, each with the
// checks that keep a reply within what the window can show.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "search/glob.hpp"

namespace quickjs_host {

// The longest script source and the longest reply text a callback may give.
inline constexpr std::size_t max_source_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t max_result_bytes = 2 * 1024 * 1024;

struct Manifest {
    std::string id;
    std::string name;
    std::string version;
    std::uint32_t api_version { 0 };
    std::string main;
};

struct ViewerContribution {
    std::string renderer;
    std::vector<std::string> patterns;
    std::int32_t priority { 0 };
};

struct Contribution {
    std::string id;
    std::string title;
    bool panel { false };
    std::optional<ViewerContribution> viewer;
};

// Strict JSON into the five-field manifest.
base::Result<Manifest> parse_manifest(std::string_view text);
// The JSON array that the script's `__list` returns.
base::Result<std::vector<Contribution>> parse_contributions(std::string_view text);

// The file names one viewer contribution matches.
class ViewerMatcher {
public:
    bool matches(std::string_view file_name) const;

private:
    friend base::Result<ViewerMatcher> check_viewer(const ViewerContribution& viewer);
    std::vector<search::Glob> m_globs;
};

// "Invalid native viewer contribution", or the glob compiler's message for a pattern.
base::Result<ViewerMatcher> check_viewer(const ViewerContribution& viewer);

// ---- Replies ------------------------------------------------------------------------

struct PanelNode;

struct PanelColumn {
    std::vector<PanelNode> children;
};
struct PanelRow {
    std::vector<PanelNode> children;
};
struct PanelText {
    std::string text;
    bool muted { false };
};
struct PanelButton {
    std::string id;
    std::string text;
};
struct PanelTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

struct PanelNode {
    std::variant<PanelColumn, PanelRow, PanelText, PanelButton, PanelTable> content;
};

struct ListingColumn {
    std::string label;
    std::uint16_t width { 1 };
};

struct ListingAction {
    std::string id;
    std::string label;
};

struct ListingRow {
    std::string id;
    std::vector<base::json::Value> cells; // each a string or a number
    std::optional<std::string> file_ref;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::vector<ListingAction> actions;
};

struct VirtualPanel {
    std::optional<std::uint64_t> refresh_interval_ms;
    std::string description;
    std::vector<ListingColumn> columns;
    std::vector<ListingRow> rows;
    std::vector<ListingAction> actions;
    std::optional<std::string> default_action;
};

struct ExtensionReply {
    std::optional<std::string> message;
    std::optional<PanelNode> panel;
    std::optional<VirtualPanel> listing;
    std::vector<std::string> refresh;
};

// A label the window shows on one line: 1 to 512 bytes, not only white space, no control
// characters (C0, DEL or C1).
bool is_panel_text(std::string_view text);

// The reply text of a callback: "Extension result is too large" over 2 MiB, else strict JSON
// into the reply records. Unchecked: `check_reply` follows.
base::Result<ExtensionReply> parse_reply(std::string_view text);

base::Result<void> check_panel_tree(const PanelNode& node, std::size_t depth, std::size_t& counter);
base::Result<void> check_reply(const ExtensionReply& reply);

// Both: what a callback's text must pass before it leaves the host.
base::Result<ExtensionReply> read_reply(std::string_view text);

} // namespace quickjs_host
