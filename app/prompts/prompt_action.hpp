// The pending action of a text prompt or confirmation (`PromptAction`, 21 kinds) and the
// accept that checks the typed text in a fixed order with fixed messages before the action
// runs. The checks and the settings, collection and process work happen here; what only
// the window can do (start a job in its operation slot, navigate, close tabs) comes back
// as a `PromptOutcome` for the window to carry out. A refusal is an error value; the
// caller puts the same prompt back with the same text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/panels/model.hpp"
#include "app/settings/settings_json.hpp"
#include "app/state/sqlite.hpp"
#include "base/result.hpp"
#include "core/operations.hpp"

namespace app::prompts {

enum class PromptKind : std::uint8_t {
    SaveCollection = 0,
    ForgetCollection = 1,
    StopProcess = 2,
    SaveAs = 3,
    RenameSymbol = 4,
    LoadIconTheme = 5,
    LoadColorTheme = 6,
    ArchivePasswordCache = 7,
    GoToFolder = 8,
    NewFolder = 9,
    RenameListEntry = 10,
    OpenOrCreateFile = 11,
    Transfer = 12,
    Delete = 13,
    DeleteArchiveEntries = 14,
    DeleteRemoteEntries = 15,
    DiscardTab = 16,
    DiscardOtherTabs = 17,
    Quit = 18,
    CloseWindow = 19,
    RunOrOpen = 20,
};
inline constexpr std::size_t prompt_kind_count = 21;

struct CollectionRef {
    std::int64_t id { 0 };
    std::string name;
};
struct ProcessRef {
    std::uint64_t start_time { 0 }; // clock ticks after boot, as the process table gives it
    std::uint32_t pid { 0 };
};
struct EditorRef {
    std::uint64_t editor { 0 };
};
struct SymbolRef {
    std::uint64_t editor { 0 };
    std::string document; // the document's identity (its URI)
    std::int32_t version { 0 };
    std::uint32_t line { 0 };
    std::uint32_t character { 0 };
};
struct LocationRef {
    panels::PanelLocation location { panels::PanelLocation::local("/") };
};
struct PathRef {
    std::filesystem::path path;
};
struct LocationList {
    std::vector<panels::PanelLocation> locations;
};
struct TabRef {
    std::size_t pane { 0 };
    std::uint64_t tab { 0 };
};
struct OtherTabs {
    std::size_t pane { 0 };
    std::uint64_t kept { 0 };
    std::vector<std::uint64_t> tabs;
};

using PromptPayload
    = std::variant<std::monostate, CollectionRef, ProcessRef, EditorRef, SymbolRef, LocationRef, PathRef, LocationList,
                   TabRef, OtherTabs>;

// Flag byte by kind: force (StopProcess), permanent (Delete), the offered checkbox
// (RunOrOpen), the `OperationKind` (Transfer).
struct PromptAction {
    PromptKind kind { PromptKind::SaveCollection };
    std::uint8_t flag { 0 };
    std::uint32_t number { 0 };
    PromptPayload payload;

    static PromptAction of(PromptKind kind, PromptPayload payload = {}, std::uint8_t flag = 0)
    {
        return PromptAction { kind, flag, 0, std::move(payload) };
    }
};

// Kinds 0, 1 and 3 to 12 take text; 2 and 13 to 20 are confirmations.
bool prompt_has_input(PromptKind kind);
// A click beside the prompt closes it: text prompts other than ForgetCollection.
bool prompt_closes_on_outside_click(PromptKind kind);
// The input's placeholder; empty for confirmations and the transfer prompt.
std::string_view prompt_placeholder(PromptKind kind);
// "OK", "Terminate", "Move to Trash", … (the transfer label needs the rename flag).
std::string prompt_confirm_label(const PromptAction& action, bool rename_mode = false);
// True when the confirm button throws work away for good (unsaved edits, a permanent delete):
// Enter then answers the button that keeps it, and the confirm needs its mnemonic or a move to it.
bool prompt_confirm_discards_work(const PromptAction& action);

inline constexpr std::string_view wait_for_operation = "Wait for the current operation to finish";

// ---- What the window gives the accept

struct OpenEditor {
    std::uint64_t id { 0 };
    std::optional<std::filesystem::path> local_path; // the document's file, or the archive holding it
    bool language_connected { false };
};

struct PromptContext {
    bool operation_running { false };
    state::Database* db { nullptr };
    settings::ProfileSettings* profile { nullptr };
    std::uint64_t now_ms { 0 };
    std::optional<std::filesystem::path> home;
    std::filesystem::path pane_folder { "/" };
    std::vector<OpenEditor> editors;
    // The active temporary panel's entries as collection JSON; empty when the active tab
    // is no temporary panel.
    std::function<base::Result<std::string>()> temporary_entries_json;
    // Brings the editor's text to its language server; the document identity and version
    // it then has.
    std::function<std::pair<std::string, std::int32_t>(std::uint64_t editor)> sync_document;
    std::function<base::Result<void>(const std::filesystem::path&)> apply_icon_theme;
    std::function<base::Result<void>(const std::filesystem::path&)> load_color_theme;
    std::function<base::Result<panels::PanelLocation>(std::string_view)> resolve_typed_location;
    bool process_multiple_names { false };
    bool skip_run_confirmation { false };
    std::uint32_t own_pid { 0 }; // 0: this process
};

// ---- What the window carries out after a successful accept

struct Done { };
struct BindTemporaryPanel {
    std::int64_t id { 0 };
    std::string name;
};
struct UnbindCollection {
    std::int64_t id { 0 };
};
struct RefreshProcesses { };
struct SaveEditorTo {
    std::uint64_t editor { 0 };
    std::filesystem::path path;
};
struct SendSymbolRename {
    SymbolRef symbol;
    std::string new_name; // as typed
};
struct SettingsChanged { };
struct NavigateActivePane {
    panels::PanelLocation location { panels::PanelLocation::local("/") };
};
struct CreateEntries {
    core::OperationKind kind { core::OperationKind::CreateFolder }; // or CreateFile
    std::vector<panels::PanelLocation> targets;
    // The folder the names were typed in.
    std::optional<panels::PanelLocation> folder {};
};
struct RenameEntry {
    core::RenameRequest request;
};
struct RemoveEntries {
    core::OperationKind kind { core::OperationKind::MoveToTrash };
    std::vector<panels::PanelLocation> entries;
};
struct CloseTab {
    TabRef tab;
};
struct CloseTabs {
    OtherTabs tabs;
};
struct QuitDiscarding { };
struct CloseWindowNow {
    bool cancel_running_first { false };
};
struct OpenOnDesktop {
    std::filesystem::path path;
    bool settings_changed { false };
};

using PromptOutcome = std::variant<Done, BindTemporaryPanel, UnbindCollection, RefreshProcesses, SaveEditorTo,
                                   SendSymbolRename, SettingsChanged, NavigateActivePane, CreateEntries, RenameEntry,
                                   RemoveEntries, CloseTab, CloseTabs, QuitDiscarding, CloseWindowNow, OpenOnDesktop>;

// Runs the accepted action with the prompt's text. Transfer is the transfer accept's;
// this refuses it ("Missing destination input").
base::Result<PromptOutcome> run_prompt_action(const PromptAction& action, std::string_view text,
                                              PromptContext& context);

} // namespace app::prompts
