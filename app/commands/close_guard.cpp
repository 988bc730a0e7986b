/*
 * Turns plain facts about a window into one decision for closing it and one for Escape, and builds
 * the About text. Both decisions are chains of early returns, so the order of the tests is the
 * priority: the first fact that applies hides those after it.
 */
#include "app/commands/close_guard.hpp"

#include <cctype>
#include <sys/utsname.h>

#include <fmt/format.h>

namespace app::commands {

bool drafts_restorable(const std::optional<std::string>& hot_exit, bool other_windows_open)
{
    const std::string value = hot_exit.value_or("onExit");
    if (value == "off")
        return false;
    if (value == "onExitAndWindowClose")
        return true;
    // Unset and unknown values land here with "onExit": drafts come back only if this is the last
    // window.
    return !other_windows_open;
}

CloseDecision decide_close(const CloseFacts& f)
{
    using Kind = CloseDecision::Kind;
    // Comes before the refusals, so a queued prompt gives no notice at all.
    if (f.prompt_queued)
        return { Kind::Nothing };
    if (f.blocking_modal)
        return { Kind::Refuse, std::string(pending_prompt_refusal) };
    if (f.extension_install_running)
        return { Kind::Refuse, std::string(extension_install_refusal) };
    if (f.save_in_flight)
        return { Kind::Refuse, std::string(pending_save_refusal) };
    const bool restorable = drafts_restorable(f.hot_exit, f.other_windows_open);
    // With hot_exit unset and no other window, dirty drafts alone close without a question; with
    // another window open they count as lost and the user is asked.
    const bool lost = f.other_unsaved_changes || (!restorable && f.dirty_text_drafts);
    if (lost || f.operation_running)
        return { Kind::Ask, std::string(restorable ? close_question_with_drafts : close_question) };
    return { Kind::Close };
}

EscapeStep escape_step(const EscapeFacts& f)
{
    // An overlay hides both language popup steps, so one Escape dismisses the overlay and a later
    // one can reach the popups.
    if (f.path_completion_open)
        return EscapeStep::ResetPathCompletion;
    if (!f.overlay_showing && f.language_popups_pending)
        return EscapeStep::ClearLanguagePopups;
    if (!f.overlay_showing && f.hover_popup_shown)
        return EscapeStep::CloseHoverPopup;
    if (f.overlay_showing)
        return EscapeStep::DismissOverlay;
    if (f.current_entry_is_sizing_folder)
        return EscapeStep::CancelFolderSize;
    if (f.active_tab_has_opener)
        return EscapeStep::CloseOpenedTab;
    if (f.opposite_preview_opened_from_active)
        return EscapeStep::CloseOppositePreview;
    if (f.active_tab_is_editor_or_hex || f.active_tab_is_plain_text_document)
        return EscapeStep::CloseTab;
    return EscapeStep::ClearSelection;
}

std::string about_message(std::string_view version) { return fmt::format("Ostrel {}", version); }

namespace {

constexpr std::string_view build_kind()
{
#ifdef NDEBUG
    return "Release build";
#else
    return "Debug build";
#endif
}

constexpr std::string_view processor()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv)
    return "riscv64";
#else
    return "unknown";
#endif
}

std::string operating_system()
{
    struct utsname name {};
    // On failure the struct holds no usable name, so a fixed one is returned.
    if (::uname(&name) != 0)
        return "linux";
    std::string out = name.sysname;
    // The cast matters: std::tolower is undefined for negative char values.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::string about_detail() { return fmt::format("{} · {} · {}", build_kind(), operating_system(), processor()); }

} // namespace app::commands
