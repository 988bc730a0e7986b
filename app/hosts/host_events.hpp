// The payload records the extension hosts send inside their window events and requests, read
// field by field: unknown keys skipped, a key given twice or a missing required key fails the
// message, "set of strings" arrays held sorted and without repeats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

struct TransferRegistration {
    std::string uri;
    std::vector<std::string> modes; // "paste", "drop"
};

struct TransferOffer {
    std::string title;
    std::optional<std::string> kind;
    std::vector<std::string> yields;
};

struct TransferOffers {
    std::string id;
    std::vector<TransferOffer> offers;
};

struct CommentRule {
    std::uint64_t handle { 0 };
    std::string language;
    std::optional<base::json::Value> comments; // none: the configuration is withdrawn
};

struct FileDecorations {
    std::uint64_t handle { 0 };
    std::uint64_t generation { 0 };
    std::string action; // "register", "update" or "remove"
    std::vector<std::filesystem::path> roots;
    std::vector<base::json::Value> items; // the decorations as the host wrote them
};

struct Folds {
    std::string uri;
    std::optional<std::string> revision;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // [start line, end line]
};

struct Catalog {
    std::set<std::string> extensions;
    std::set<std::string> commands;
    std::set<std::string> documents;
    std::optional<std::string> root;
    bool language { false };
    bool trusted { false };
};

enum class MessageSeverity { Info, Warning, Error };

struct MessageRequest {
    std::uint64_t id { 0 };
    std::optional<std::uint64_t> command;
    bool activating { false };
    MessageSeverity severity { MessageSeverity::Info };
    std::string extension;
    std::string message;
    std::optional<std::string> detail;
    std::vector<std::string> actions;
};

struct ProgressBegin {
    std::uint64_t id { 0 };
    std::string title;
    bool notification { false };
    bool cancellable { false };
    std::optional<std::uint64_t> command;
    bool activating { false };
};

// The "update" of a configuration-update reply: one setting an extension changes.
struct SettingUpdate {
    std::string key;
    std::optional<std::string> language;
    bool remove { false };
    base::json::Value value; // null unless given
};

struct ButtonIcon {
    std::optional<std::string> name;
    std::optional<std::string> light;
    std::optional<std::string> dark;
};

struct QuickInputButton {
    std::uint64_t id { 0 };
    std::string label;
    bool back { false };
    std::optional<ButtonIcon> icon;
    std::optional<bool> toggled;
    std::optional<std::uint8_t> location;
};

struct ResourceEditOptions {
    bool overwrite { false };
    bool ignore_if_exists { false };
    bool ignore_if_not_exists { false };
    bool recursive { false };
};

base::Result<void> decode(const base::json::Node& node, TransferRegistration& out);
base::Result<void> decode(const base::json::Node& node, TransferOffer& out);
base::Result<void> decode(const base::json::Node& node, TransferOffers& out);
base::Result<void> decode(const base::json::Node& node, CommentRule& out);
base::Result<void> decode(const base::json::Node& node, FileDecorations& out);
base::Result<void> decode(const base::json::Node& node, Folds& out);
base::Result<void> decode(const base::json::Node& node, Catalog& out);
base::Result<void> decode(const base::json::Node& node, MessageRequest& out);
base::Result<void> decode(const base::json::Node& node, ProgressBegin& out);
base::Result<void> decode(const base::json::Node& node, SettingUpdate& out);
base::Result<void> decode(const base::json::Node& node, ButtonIcon& out);
base::Result<void> decode(const base::json::Node& node, QuickInputButton& out);
base::Result<void> decode(const base::json::Node& node, ResourceEditOptions& out);

// The kind of a window event ("transferProviders" … "status"), by its position among the 21.
base::Result<std::size_t> read_window_event_kind(const base::json::Value& event);

// A payload the dispatcher buffered as a generic value, read into its record.
template <typename T>
base::Result<T> read_host_record(const base::json::Value& value)
{
    T out {};
    TRY(decode(base::json::to_node(value), out));
    return out;
}

} // namespace app::hosts
