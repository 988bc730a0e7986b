// What closing a window, Escape and About decide, over plain facts that the window reads
// from itself: the close guard's refusals and question, the order in which Escape closes
// the top-most thing, and the About text taken from the build. The window carries the
// decisions out (`app/window`).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::commands {

inline constexpr std::string_view pending_prompt_refusal
    = "Respond to or cancel the pending file prompt before closing this window.";
inline constexpr std::string_view extension_install_refusal
    = "Wait for the extension installation to finish before closing this window.";
inline constexpr std::string_view pending_save_refusal = "Wait for pending saves before closing";
inline constexpr std::string_view close_window_title = "Close Window";
inline constexpr std::string_view close_question_with_drafts
    = "Local text drafts will be restored. Discard other unsaved changes and cancel active operations?";
inline constexpr std::string_view close_question = "Discard unsaved buffers and cancel any active operation in this window?";

struct CloseFacts {
    bool prompt_queued { false };
    // Unlock Archive, Conflict, or Remote Connections while it saves a connection.
    bool blocking_modal { false };
    bool extension_install_running { false };
    bool save_in_flight { false };
    std::optional<std::string> hot_exit {}; // `files.hotExit`; unset reads "onExit"
    bool other_windows_open { false };
    bool dirty_text_drafts { false };    // changes that drafts keep
    bool other_unsaved_changes { false }; // changes drafts cannot keep
    bool operation_running { false };
};

bool drafts_restorable(const std::optional<std::string>& hot_exit, bool other_windows_open);

struct CloseDecision {
    enum class Kind { Nothing, Refuse, Ask, Close };
    Kind kind { Kind::Nothing };
    std::string text {}; // the refusal's notice text or the question
};

CloseDecision decide_close(const CloseFacts& facts);

struct EscapeFacts {
    bool path_completion_open { false };
    bool overlay_showing { false };
    bool language_popups_pending { false };
    bool hover_popup_shown { false };
    bool current_entry_is_sizing_folder { false };
    bool active_tab_has_opener { false };
    bool opposite_preview_opened_from_active { false };
    bool active_tab_is_editor_or_hex { false };
    bool active_tab_is_plain_text_document { false };
};

enum class EscapeStep {
    ResetPathCompletion,
    ClearLanguagePopups,
    CloseHoverPopup,
    DismissOverlay,
    CancelFolderSize,
    CloseOpenedTab,
    CloseOppositePreview,
    CloseTab,
    ClearSelection,
};

EscapeStep escape_step(const EscapeFacts& facts);

inline constexpr std::string_view product_version = "0.1.0";

// "{version}" after the product name, and "{build kind} · {system} · {processor}" from
// the build and the running system.
std::string about_message(std::string_view version);
std::string about_detail();

} // namespace app::commands
