// The persisted picture of one window (`WindowSession`): two panes of saved tabs,
// the active pane, panel presentations, layout values and the window placement,
// stored as compact JSON in the `windows` table. Draft tabs carry everything needed
// to rebuild an editor with unsaved text; the text itself lives in `text_drafts`.
// Written by the session save, read when the state database opens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/settings/model.hpp"
#include "app/state/cursor_position.hpp"
#include "app/state/saved_location.hpp"
#include "app/state/session_store.hpp"
#include "base/content_hash.hpp"
#include "base/json.hpp"

namespace app::state {

// How a panel presents its entries; written "brief", "icons", "details", "columns".
// How a panel presents its entries: the settings record's own enumeration.
using Presentation = settings::Presentation;
enum class ColumnSort { Name, Size, Modified, Extension };
enum class ByteMode { Hex, Dump };

struct WindowPlacement {
    float x { 0 };
    float y { 0 };
    float width { 0 };
    float height { 0 };
    bool maximized { false };
    bool operator==(const WindowPlacement&) const = default;
};

struct SavedColumn {
    SavedLocation path;
    std::optional<std::string> cursor;
    std::optional<std::string> first;
    ColumnSort sort { ColumnSort::Name };
    bool operator==(const SavedColumn&) const = default;
};

// Of the text as last saved, stored with a draft as {"len": n, "digest": [32 bytes]}.
using base::ContentHash;

struct DraftCodec {
    std::string encoding { "UTF-8" }; // canonical name of the WHATWG Encoding Standard
    bool bom { false };
    bool operator==(const DraftCodec&) const = default;
};

struct LocalTarget {
    std::string path;
    bool operator==(const LocalTarget&) const = default;
};

struct UntitledTarget {
    std::string path; // provider path text: scheme "://" path
    std::string uri;
    std::string language;
    bool operator==(const UntitledTarget&) const = default;
};

using DraftTarget = std::variant<LocalTarget, UntitledTarget>;

// A text editor with unsaved text kept by hot exit.
struct TextDraft {
    std::uint64_t id { 0 }; // the editor's id; with the window id it keys `text_drafts`
    DraftTarget target;
    DraftCodec codec;
    ContentHash saved;
    std::optional<std::string> settings_root;
    std::optional<std::string> language;
    bool forced_text { false };
    CursorPosition cursor;
    SharedText text; // not in the JSON; filled from `text_drafts`
    // Field-wise, with the texts compared by content.
    bool operator==(const TextDraft& other) const;
};

struct WebviewTab {
    SavedLocation path;
    std::string owner;
    std::string title;
    std::string view_type;
    base::json::Value state;
    bool operator==(const WebviewTab& other) const;
};

struct ProcessesTab {
    bool operator==(const ProcessesTab&) const = default;
};

struct NamedCollectionTab {
    std::int64_t id { 0 };
    bool operator==(const NamedCollectionTab&) const = default;
};

struct TemporaryTab {
    std::vector<std::pair<SavedLocation, bool>> entries;
    bool operator==(const TemporaryTab&) const = default;
};

struct DirectoryTab {
    SavedLocation path;
    std::vector<SavedColumn> columns;
    float scroll_x { 0 };
    bool operator==(const DirectoryTab&) const = default;
};

struct FileTab {
    SavedLocation path;
    bool readonly { false };
    std::optional<ByteMode> byte_mode;
    bool operator==(const FileTab&) const = default;
};

// In the fixed order of the kinds: "draft", "webview", "processes",
// "namedCollection", "temporary", "directory", "file".
using SavedTab
    = std::variant<TextDraft, WebviewTab, ProcessesTab, NamedCollectionTab, TemporaryTab, DirectoryTab, FileTab>;

struct SavedPane {
    std::vector<SavedTab> tabs;
    std::uint64_t active { 0 };
    bool operator==(const SavedPane&) const = default;
};

// The layout values of a window: the active pane, each pane's presentation, the split, hidden
// files, the font size and the terminal and panels areas. A saved session holds them as read;
// a running window holds them clamped (`clamp_layout`). The session's JSON keeps them flat.
struct PaneLayout {
    std::size_t active_pane { 0 };
    std::array<Presentation, 2> presentations { Presentation::Brief, Presentation::Brief };
    float split { 0.5f };
    bool show_hidden { false };
    float font_size { 13.0f };
    float terminal_height { 240.0f };
    bool terminal_visible { false };
    bool panels_visible { true };
    bool operator==(const PaneLayout&) const = default;
};

// The values as a window takes them: the active pane 0 or 1, the split, font size and terminal
// height within their ranges (NaN takes the default).
PaneLayout clamp_layout(const PaneLayout& layout);

struct WindowSession {
    std::uint64_t id { 0 };
    std::array<SavedPane, 2> panes;
    PaneLayout layout;
    std::optional<WindowPlacement> placement;
    bool operator==(const WindowSession&) const = default;
};

base::Result<void> decode(const base::json::Node& node, WindowSession& out);
base::Result<void> decode(const base::json::Node& node, SavedTab& out);
base::Result<void> decode(const base::json::Node& node, SavedPane& out);
base::Result<void> decode(const base::json::Node& node, WindowPlacement& out);
base::Result<void> decode(const base::json::Node& node, SavedColumn& out);
base::Result<void> decode(const base::json::Node& node, ContentHash& out);
base::Result<void> decode(const base::json::Node& node, ColumnSort& out);
base::Result<void> decode(const base::json::Node& node, ByteMode& out);

// Compact JSON; fails only with "path contains invalid UTF-8 characters".
base::Result<std::string> window_session_json(const WindowSession& session);
// One record and nothing but white space after it.
base::Result<WindowSession> read_window_session(std::string_view text);

bool session_has_drafts(const WindowSession& session);
// Every draft tab, pane 0 before pane 1, in tab order.
std::vector<const TextDraft*> session_drafts(const WindowSession& session);
std::vector<TextDraft*> session_drafts(WindowSession& session);
std::vector<DraftRow> session_draft_rows(const WindowSession& session);

// The canonical WHATWG name for an encoding label (white space at both ends
// ignored, letters without case); none for a label that names no encoding.
std::optional<std::string> canonical_encoding_name(std::string_view label);

} // namespace app::state
