// The window's one modal surface: `ModalState` (18 kinds, numbered as other parts test
// them), the queue of host prompts above it, the modal input's text, the highlighted row
// and the focus target, with open, replace, close and Escape. Replacing a state releases
// it (its reply channels close, which a waiting worker reads as Cancel); closing also runs
// the kind's own clean-up. The views draw from this record; commands call the `open_…`
// entry points. No UI here, so every rule is tested without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/archives/unlock.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/prompts/transfer.hpp"
#include "app/settings/settings_json.hpp"
#include "core/cancel_flag.hpp"
#include "core/copy_options.hpp"
#include "core/operations.hpp"

namespace app::dialogs {

class QuickInput;

enum class ModalKind : std::uint8_t {
    History = 0,
    CustomizeToolbar = 1,
    NodeRuntimes = 2,
    WorkspaceTrust = 3,
    QuickInput = 4,
    ExternalChange = 5,
    TextPrompt = 6,
    CommandPalette = 7,
    CreateArchive = 8,
    UnlockArchive = 9,
    OptionPick = 10,
    PanelMenu = 11,
    RemoteConnections = 12,
    Extensions = 13,
    MarketplacePage = 14,
    ExtensionLogs = 15,
    FindFiles = 16,
    Conflict = 17,
    AppearancePicker = 18,
};
inline constexpr std::size_t modal_kind_count = 19;

struct HistoryModal {
    std::string subject;
    bool workspace { false };
};
struct CustomizeToolbarModal { };
struct NodeRuntimesModal { };
struct WorkspaceTrustModal {
    std::optional<std::string> folder;
    bool trust_parent { false };
    bool extensions_expanded { false };
};
struct QuickInputModal {
    std::shared_ptr<QuickInput> input; // sends "hide" to its extension when released
};
struct ExternalChangeModal {
    std::uint64_t editor { 0 };
    std::string location;
    bool exists { true };
    bool location_differs { false }; // the editor's own location is another one
};
// Its buttons: "Yes" (0), "Save as…" (1), "Cancel" (2).
inline constexpr std::size_t external_change_cancel = 2;
struct TextPromptModal {
    std::string title;
    std::string message;
    prompts::PromptAction action;
};
struct CommandPaletteModal { };

struct ArchiveChoice {
    std::string id;
    std::string label;
};
struct ArchiveOption {
    enum class Kind { Choice, Text } kind { Kind::Choice };
    std::string id;
    std::string label;
    std::vector<ArchiveChoice> values;
    bool secret { false }; // a password: masked, and its text stays in the window's field
};
struct CreateArchiveModal {
    std::size_t selected { 0 };
    std::string backend;
    std::vector<ArchiveOption> options;
    std::vector<std::string> values; // chosen value id, or the text of a text option
};
struct UnlockArchiveModal {
    std::string archive;
    std::string detail;
    bool wrong_password { false };
    // The worker waiting for the password; dropping it counts as dismissal.
    std::optional<base::Sender<base::Result<archive_api::SecretText>>> reply;
    archive_api::SecretText password;
};

struct PickOption {
    std::string label;
    std::optional<std::string> description;
    std::optional<std::string> detail;
    bool separator { false };
};
struct OptionPickModal {
    std::vector<PickOption> options;
    std::optional<std::string> title;
    std::optional<std::string> hint;
    bool symbol_search { false };
    std::int64_t request_number { -1 };
    std::optional<std::string> request_text;
    bool pending { false };
    bool match_on_description { false };
    bool match_on_detail { false };
    std::string purpose;
};
struct PanelMenuModal {
    std::uint8_t mode { 0 }; // 0 menu ("Go To"), 1 jump search ("Jump To")
    bool pattern { false };
    std::size_t match_index { 0 };
    std::size_t side { 0 };
    std::size_t highlighted { 0 };
};
struct RemoteConnectionsModal {
    bool editor_open { false };
    bool editing_saved { false };
    bool saving { false };
    // The form: the saved connection it edits (none for a new one), the chosen protocol
    // (`settings::remote::Protocol` as a number) and the cleartext box. The texts are the
    // window's live fields.
    std::optional<settings::remote::Profile> edited {};
    std::uint8_t protocol { 0 };
    bool allow_cleartext { false };
};
struct ExtensionsModal { };
struct MarketplacePageModal { };
struct ExtensionLogsModal { };
struct FindFilesModal { };
struct ConflictModal {
    std::string source;
    std::string destination;
    // The transfer waiting for the answer; dropping it answers Cancel.
    std::optional<base::Sender<core::ConflictAnswer>> reply;
};
// A colour theme, file icon theme or interface font list whose highlighted row shows at once;
// what the rows stand for is the window's.
struct AppearancePickerModal {
    OptionPickModal pick; // the rows, "Current" as the description of the one in use
    std::string message;  // "Cannot preview theme: …" after a failed preview
};

// Alternatives in kind order: `index()` is the kind number.
using ModalState = std::variant<HistoryModal, CustomizeToolbarModal, NodeRuntimesModal, WorkspaceTrustModal,
                                QuickInputModal, ExternalChangeModal, TextPromptModal, CommandPaletteModal,
                                CreateArchiveModal, UnlockArchiveModal, OptionPickModal, PanelMenuModal,
                                RemoteConnectionsModal, ExtensionsModal, MarketplacePageModal, ExtensionLogsModal,
                                FindFilesModal, ConflictModal, AppearancePickerModal>;
static_assert(std::variant_size_v<ModalState> == modal_kind_count);

inline ModalKind kind_of(const ModalState& state) { return static_cast<ModalKind>(state.index()); }

// The header title of a state ("Commands", the prompt's title, "File History · x", …).
std::string modal_title(const ModalState& state);
// The subtitle under the header; empty where a kind has none.
std::string modal_subtitle(const ModalState& state, const std::string& find_files_root = {});
// The dialog's width in pixels for a window of `window_width`.
float modal_width(ModalKind kind, float window_width);

// A prompt an extension host queued; equal prompts are queued once.
struct HostPrompt {
    std::uint64_t host { 0 };
    std::string id;
    std::string message;
    bool operator==(const HostPrompt&) const = default;
};

enum class FocusTarget : std::uint8_t {
    Pane,             // nothing open: the active pane
    PromptHandle,     // a queued host prompt
    ModalHandle,      // the dialog frame
    ModalInput,       // the surface's text input
    QuickInputField,  // the quick input's own field
    PasswordField,    // Unlock Archive
    JumpInput,        // Jump To
    ConnectionEditor, // a field of the remote connection editor
};

// A save shown as "Saving File"; past its deadline the window takes keys again and can
// close (the edits stay open) and the save's cancel flag is set.
struct SaveProgress {
    std::string file;
    std::chrono::steady_clock::time_point started {};
    core::CancelFlag cancel { core::new_cancel_flag() };
};
inline constexpr std::chrono::seconds save_wait_limit { 10 };

// What the window does next, collected while the surface changes.
enum class SurfaceEvent : std::uint8_t { ActivatePane, Redraw, FocusNextFrame, ReturnToExtensions };

struct ErrorNotice {
    std::string title;
    std::string message;
    // The error itself, when the notice tells its whole cause chain.
    std::optional<base::Error> error {};
};

// The window's copy and move option records with their start values.
core::CopyOptions initial_copy_options();
core::CopyOptions initial_move_options();

class ModalSurface {
public:
    // ---- what the surface shows
    std::optional<ModalState> state;
    std::deque<HostPrompt> prompts;
    std::size_t selection { 0 };
    std::string input_text;
    std::string placeholder;
    bool input_focused { false };
    FocusTarget focus { FocusTarget::Pane };

    // ---- window facts the surface reads
    std::optional<core::CancelFlag> operation_cancel; // set while a file operation runs
    std::optional<SaveProgress> save;
    std::optional<core::CancelFlag> file_search_cancel;
    // Where closing Node.js Runtimes returns to (opened from an extensions surface).
    std::optional<ModalKind> return_kind;
    std::string return_filter;

    // ---- the prompt switches and option records
    bool multiple_destinations { false };
    bool file_filter_enabled { false };
    std::string file_filter;
    bool process_multiple_names { false };
    bool skip_run_confirmation { false };
    core::CopyOptions copy_options { initial_copy_options() };
    core::CopyOptions move_options { initial_move_options() };
    std::optional<prompts::TransferPromptState> transfer;

    // ---- collected for the window
    std::vector<SurfaceEvent> events;
    std::vector<ErrorNotice> notices;

    // Replaces whatever is open; the old state is released without its closing steps.
    void open(ModalState next);
    // Closes with the kind's clean-up, cancels a running file search, activates the pane.
    void close();
    // Escape: the oldest host prompt, else the running operation, else the open state.
    void dismiss(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    void open_text_prompt(prompts::PromptAction action, std::string title, std::string message, std::string initial);
    void open_transfer_prompt(prompts::TransferPrompt prompt);
    void set_trust_parent(bool value);
    // The panel-menu key of a pane: toggles that pane's menu, takes over the other pane's,
    // and does nothing while another dialog is open. True when a menu opened.
    bool open_panel_menu(std::size_t side, std::uint8_t mode);
    // "Load file icon theme", prefilled with the folder of the active theme.
    void open_load_icon_theme_prompt(const std::optional<std::filesystem::path>& theme_folder);
    // Turns the several-destinations switch and rewrites the prompt's text to match.
    void set_multiple_destinations(bool on);

    // Queues a host prompt unless an equal one waits already.
    void queue_prompt(HostPrompt prompt);

    bool has_pending_prompt(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
    bool has_overlay(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;
    // The focus target for the state open now.
    FocusTarget focus_target(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) const;

    // A left press on the backdrop: closes unless the kind stays open. True when closed.
    bool click_outside();
    bool closes_on_outside_click() const;

    // The window gave up on a save that passed its deadline: keys go back to the panes.
    void abandon_save();

    // Accepting a text prompt: the state comes off, `run` carries out the action; on an
    // error the same prompt comes back with the same text and the error is noticed.
    using PromptRunner = std::function<base::Result<void>(const prompts::PromptAction&, std::string_view text)>;
    void accept_text_prompt(const PromptRunner& run);
    // Answers the open conflict with the button at `index` (0 Overwrite, 1 Skip,
    // 2 Overwrite All, 3 Skip All, anything else Cancel) and closes it.
    void answer_conflict(std::size_t index);
    // Hands the typed password to the waiting worker.
    void unlock_archive();
    // Enter or a row click in the palette: dismisses and gives the entry to run (none past the end).
    std::optional<std::size_t> accept_palette(std::size_t entries);

    // A quick input request from a host: "show" opens it (refused with "hide" while another
    // dialog or prompt is open), "update" applies to the same quick input only, "hide" closes it.
    void show_quick_input(std::shared_ptr<QuickInput> input);
    void update_quick_input(std::uint64_t id, const std::function<void(QuickInput&)>& update);
    void hide_quick_input(std::uint64_t id);

    // Trusted-folder list edits: notices "Could Not Remove Trusted Folder" and "Workspace Trust".
    void remove_trusted_folder(settings::ProfileSettings& profile, std::uint64_t now_ms,
                               const std::filesystem::path& folder);
    void set_definition_trust(settings::ProfileSettings& profile, std::uint64_t now_ms,
                              const std::filesystem::path& root, bool on);

    // "Use built-in icons": drops the file icon theme from the settings; the status text on
    // success, else a "Could Not Set File Icons" notice and none.
    std::optional<std::string> use_builtin_icons(settings::ProfileSettings& profile, std::uint64_t now_ms);

    // "Trust Folder" / "Trust Parent Folder": writes the grant and closes, or notices
    // "Could Not Trust Folder" and stays open.
    void trust_reviewed_folder(settings::ProfileSettings& profile, std::uint64_t now_ms);

private:
    void after_open();
    void release_focus();
};

} // namespace app::dialogs
