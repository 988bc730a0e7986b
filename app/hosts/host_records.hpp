// Records both extension hosts send inside their messages, read by one set of readers: the
// file operations of a workspace change, a quick input's validation and rows, timeline
// entries and events, the route event and the end of a progress. Every record is read from an
// object or from the array of its members in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/hosts/host_events.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

enum class ResourceEditKind : std::uint8_t { Create, Rename, Delete };

// A file operation inside a workspace change; `new_uri` only for a rename, `contents` only
// for a create.
struct ResourceEdit {
    ResourceEditKind kind { ResourceEditKind::Create };
    std::string uri;
    std::optional<std::string> new_uri;
    ResourceEditOptions options;
    std::optional<std::string> contents;
};

struct Validation {
    std::uint8_t severity { 0 };
    std::string message;
};

struct QuickPickRow {
    std::optional<std::string> resource;
    std::uint64_t id { 0 };
    std::string label;
    std::optional<ButtonIcon> icon;
    std::optional<std::string> description;
    std::optional<std::string> detail;
    bool always_show { false };
    bool separator { false };
    std::vector<QuickInputButton> buttons;
    // A tree row's context value.
    std::optional<std::string> context;
};

enum class PromptOp : std::uint8_t { Show, Update, Hide };

// The whole state of a host's quick pick ("pick") or input box ("input").
struct QuickInputState {
    std::string kind;
    std::optional<std::string> title;
    std::optional<std::string> prompt;
    std::optional<std::string> placeholder;
    std::optional<std::uint32_t> step;
    std::optional<std::uint32_t> total_steps;
    std::string value;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> value_selection;
    bool enabled { false };
    bool busy { false };
    bool ignore_focus_out { false };
    bool password { false };
    bool can_select_many { false };
    bool match_on_detail { false };
    bool match_on_description { false };
    bool keep_scroll_position { false };
    std::vector<std::uint64_t> active;
    std::vector<std::uint64_t> selected;
    std::vector<QuickInputButton> buttons;
    std::optional<Validation> validation;
    // Sent with "show" and whenever the entries changed.
    std::optional<std::vector<QuickPickRow>> rows;
    // The extension view a tree view's pick shows.
    std::optional<std::string> view;
};

// One message about a host's quick input: "show" opens it, "update" changes it, "hide"
// closes it (and carries no state).
struct QuickInputRequest {
    std::uint64_t id { 0 };
    PromptOp op { PromptOp::Show };
    std::optional<std::uint64_t> command;
    bool activating { false };
    // The host's names of the settings that changed ("items" for `rows`, …).
    std::vector<std::string> fields;
    std::optional<QuickInputState> state;
};

struct TimelineItem {
    std::uint64_t key { 0 };
    std::string label;
    std::optional<std::int64_t> timestamp;
    std::optional<std::string> description;
    std::optional<std::string> tooltip;
    std::optional<ButtonIcon> icon;
    std::optional<std::string> context;
    bool action { false };
};

// A window event of kind "timeline": every member may be left out.
struct TimelineEvent {
    std::uint64_t view { 0 };
    std::uint64_t handle { 0 };
    bool remove { false };
    std::string label;
    std::string source;
    bool busy { false };
    bool more { false };
    std::optional<std::string> error;
    std::vector<TimelineItem> items;
};

// A window event of kind "route": a command an extension asks the program to run.
struct RouteEvent {
    std::uint64_t id { 0 };
    std::string command;
    base::json::Value args; // null is a value
    std::optional<std::string> uri;
    std::optional<std::filesystem::path> path;
};

struct ProgressEnd {
    std::uint64_t id { 0 };
};

base::Result<void> decode(const base::json::Node& node, ResourceEdit& out);
base::Result<void> decode(const base::json::Node& node, Validation& out);
base::Result<void> decode(const base::json::Node& node, QuickPickRow& out);
base::Result<void> decode(const base::json::Node& node, PromptOp& out);
base::Result<void> decode(const base::json::Node& node, QuickInputState& out);
base::Result<void> decode(const base::json::Node& node, QuickInputRequest& out);
base::Result<void> decode(const base::json::Node& node, TimelineItem& out);
base::Result<void> decode(const base::json::Node& node, TimelineEvent& out);
base::Result<void> decode(const base::json::Node& node, RouteEvent& out);
base::Result<void> decode(const base::json::Node& node, ProgressEnd& out);

} // namespace app::hosts
