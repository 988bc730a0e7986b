/*
 * Runs the life of the single modal state, from opening through accepting or answering to closing,
 * and derives its title, subtitle, width and focus from its kind. `open` and `open_text_prompt`
 * both finish in `after_open`, while the paths that leave the surface empty after a state finish
 * in `release_focus`. Accepting and answering take the state off the surface before they run the
 * action or send the reply, so what follows finds the surface free. Results for the window are
 * collected in `events` and `notices`.
 */
#include "app/dialogs/modal_state.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/dialogs/quick_input.hpp"
#include "app/panels/destinations.hpp"
#include "app/settings/profile_mutations.hpp"
#include "base/utf8.hpp"

namespace app::dialogs {

using prompts::PromptKind;

namespace {

// Decides by kind alone whether the surface's shared text input has focus after `open`. Text
// prompts and Jump To depend on more than the kind, so `open_text_prompt` and `open_panel_menu`
// set the flag themselves. False makes `after_open` queue FocusNextFrame.
bool input_takes_focus_on_open(ModalKind kind)
{
    switch (kind) {
    case ModalKind::CustomizeToolbar:
    case ModalKind::MarketplacePage:
    case ModalKind::NodeRuntimes:
    case ModalKind::CommandPalette:
    case ModalKind::CreateArchive:
    case ModalKind::OptionPick:
    case ModalKind::FindFiles:
    case ModalKind::AppearancePicker:
        return true;
    default:
        return false;
    }
}

// Kinds without a text here get an empty placeholder, which also wipes the one left by the
// previous state.
std::string placeholder_for(ModalKind kind)
{
    if (kind == ModalKind::CustomizeToolbar)
        return "Search commands to add";
    if (kind == ModalKind::MarketplacePage)
        return "Search extensions";
    return {};
}

} // namespace

core::CopyOptions initial_copy_options()
{
    core::CopyOptions options;
    options.copy_permissions = true;
    options.copy_xattrs = false;
    options.ask_read_only = true;
    options.symlinks = core::SymlinkPolicy::AlwaysCopyLink;
    options.conflict = core::ConflictPolicy::Ask;
    return options;
}

// Builds on the copy defaults and differs only in keeping extended attributes, so a changed copy
// default also changes moves.
core::CopyOptions initial_move_options()
{
    core::CopyOptions options = initial_copy_options();
    options.copy_xattrs = true;
    return options;
}

// The switch names the kinds without a default, which lets compilers that check enum switches
// point out a new kind that has no title. The final return covers a value outside the cases.
std::string modal_title(const ModalState& state)
{
    switch (kind_of(state)) {
    case ModalKind::History: {
        const auto& history = std::get<HistoryModal>(state);
        return std::string(history.workspace ? "Workspace" : "File") + " History · " + history.subject;
    }
    case ModalKind::CustomizeToolbar:
        return "Customize Toolbar";
    case ModalKind::NodeRuntimes:
        return "Node.js Runtimes";
    case ModalKind::WorkspaceTrust:
        return "Workspace Trust";
    case ModalKind::QuickInput: {
        const auto& input = std::get<QuickInputModal>(state).input;
        // A quick input state may hold a null pointer, hence the fixed fallback.
        return input ? input->title_text() : "Enter a value";
    }
    case ModalKind::ExternalChange:
        return "Editor";
    case ModalKind::TextPrompt:
        return std::get<TextPromptModal>(state).title;
    case ModalKind::CommandPalette:
        return "Commands";
    case ModalKind::CreateArchive:
        return "Create Archive";
    case ModalKind::UnlockArchive:
        return "Unlock Archive";
    case ModalKind::OptionPick:
        return std::get<OptionPickModal>(state).title.value_or("Select an option");
    case ModalKind::PanelMenu:
        return std::get<PanelMenuModal>(state).mode == 0 ? "Go To" : "Jump To";
    case ModalKind::RemoteConnections: {
        const auto& remote = std::get<RemoteConnectionsModal>(state);
        if (!remote.editor_open)
            return "Remote Connections";
        return remote.editing_saved ? "Edit Connection" : "New Connection";
    }
    case ModalKind::Extensions:
    case ModalKind::MarketplacePage:
        return "Extensions";
    case ModalKind::ExtensionLogs:
        return "Extension Logs";
    case ModalKind::FindFiles:
        return "Find Files";
    case ModalKind::Conflict:
        return "File already exists";
    case ModalKind::AppearancePicker:
        return std::get<AppearancePickerModal>(state).pick.title.value_or("Appearance");
    }
    return {};
}

std::string modal_subtitle(const ModalState& state, const std::string& find_files_root)
{
    switch (kind_of(state)) {
    case ModalKind::ExternalChange: {
        const auto& change = std::get<ExternalChangeModal>(state);
        // A missing file is tested first, so `location_differs` matters only when the file exists.
        const char* message = !change.exists ? "The file was removed by an external program. Recreate it?"
            : change.location_differs       ? "The destination already exists. Replace it?"
                                            : "The file was changed by an external program. Save?";
        return std::string(message) + "\n" + change.location;
    }
    case ModalKind::TextPrompt:
        return std::get<TextPromptModal>(state).message;
    case ModalKind::CreateArchive:
        return fmt::format("{} selected item(s)", std::get<CreateArchiveModal>(state).selected);
    case ModalKind::UnlockArchive: {
        const auto& unlock = std::get<UnlockArchiveModal>(state);
        return unlock.detail.empty() ? unlock.archive : unlock.archive + "\n" + unlock.detail;
    }
    case ModalKind::OptionPick:
        return std::get<OptionPickModal>(state).hint.value_or("");
    case ModalKind::FindFiles:
        return find_files_root;
    case ModalKind::AppearancePicker:
        return std::get<AppearancePickerModal>(state).message;
    case ModalKind::Conflict: {
        const auto& conflict = std::get<ConflictModal>(state);
        return conflict.source + "\n→ " + conflict.destination;
    }
    default:
        return {};
    }
}

// Takes the smaller of a fixed width and a share of the window. At a window width of 1000, the
// marketplace page gets min(1100, 950) = 950 and a plain dialog min(620, 900) = 620; at 600 the
// plain dialog shrinks to 540.
float modal_width(ModalKind kind, float window_width)
{
    float width = kind == ModalKind::MarketplacePage ? 1100.0f
        : kind == ModalKind::CustomizeToolbar        ? 760.0f
        : kind == ModalKind::WorkspaceTrust          ? 800.0f
                                                     : 620.0f;
    float share = kind == ModalKind::MarketplacePage ? 0.95f : 0.90f;
    return std::min(width, share * window_width);
}

void ModalSurface::open(ModalState next)
{
    // Read before `next` is moved into `state` below.
    ModalKind kind = kind_of(next);
    placeholder = placeholder_for(kind);
    // The old state goes without its closing steps; its reply channels close with it.
    state.reset();
    state = std::move(next);
    // A question whose first answer overwrites a file that exists starts on Cancel, its last
    // button, so an Enter meant for the editor keeps both versions.
    const auto* change = std::get_if<ExternalChangeModal>(&*state);
    // A removed file starts on 0, the "Yes" that recreates it, since nothing can be overwritten.
    selection = change && change->exists ? external_change_cancel : 0;
    // Text meant for the new state must be set after `open`, as `close` does with `return_filter`.
    input_text.clear();
    input_focused = input_takes_focus_on_open(kind);
    after_open();
}

void ModalSurface::after_open()
{
    // `focus_target` reads `state`, so the new state must already be in place. A queued host
    // prompt still wins, even over a dialog that has just opened.
    focus = focus_target();
    if (!input_focused)
        events.push_back(SurfaceEvent::FocusNextFrame);
    events.push_back(SurfaceEvent::Redraw);
}

// Installs the state itself instead of calling `open`, because the placeholder, start text and
// input focus come from the prompt's action and not from the modal kind.
void ModalSurface::open_text_prompt(prompts::PromptAction action, std::string title, std::string message,
                                    std::string initial)
{
    // Each transfer prompt starts with the switches off and conflicts set to Ask. The other copy
    // and move options keep what the user chose earlier.
    if (action.kind == PromptKind::Transfer) {
        multiple_destinations = false;
        file_filter_enabled = false;
        file_filter.clear();
        copy_options.no_write_cache = false;
        copy_options.conflict = core::ConflictPolicy::Ask;
        move_options.conflict = core::ConflictPolicy::Ask;
    } else if (action.kind == PromptKind::NewFolder) {
        process_multiple_names = false;
    }
    // Both lookups need `action.kind`, so they come before `action` is moved into the state.
    bool edits_text = prompts::prompt_has_input(action.kind);
    placeholder = std::string(prompts::prompt_placeholder(action.kind));
    state.reset();
    state = TextPromptModal { std::move(title), std::move(message), std::move(action) };
    selection = 0;
    input_text = std::move(initial);
    input_focused = edits_text;
    after_open();
}

// Keeps the transfer's record beside the state. It lasts until the prompt is accepted without an
// error or `close` drops it; a failed attempt keeps it for the next try.
void ModalSurface::open_transfer_prompt(prompts::TransferPrompt prompt)
{
    transfer = std::move(prompt.state);
    open_text_prompt(std::move(prompt.action), std::move(prompt.title), std::move(prompt.heading),
                     std::move(prompt.initial_text));
}

// Does nothing unless the workspace trust dialog is open.
void ModalSurface::set_trust_parent(bool value)
{
    if (state)
        if (auto* trust = std::get_if<WorkspaceTrustModal>(&*state))
            trust->trust_parent = value;
}

bool ModalSurface::open_panel_menu(std::size_t side, std::uint8_t mode)
{
    if (state) {
        const auto* menu = std::get_if<PanelMenuModal>(&*state);
        if (!menu)
            return false;
        // Asking for the menu on the side that already shows one closes it, also when that one is
        // in jump mode. A request for mode 1 goes on and opens a fresh search instead.
        if (menu->side == side && mode == 0) {
            dismiss();
            return false;
        }
    }
    open(PanelMenuModal { mode, false, 0, side, 0 });
    // `open` leaves `input_focused` false for a panel menu, so Jump To has to switch it on
    // afterwards.
    input_focused = mode == 1;
    focus = focus_target();
    return true;
}

// Without a theme folder the input starts empty.
void ModalSurface::open_load_icon_theme_prompt(const std::optional<std::filesystem::path>& theme_folder)
{
    open_text_prompt(prompts::PromptAction::of(PromptKind::LoadIconTheme), "Load file icon theme",
                     "Enter the extension folder containing package.json and its icon assets.",
                     theme_folder ? base::utf8::lossy(theme_folder->native()) : std::string());
}

void ModalSurface::set_multiple_destinations(bool on)
{
    // The text is converted for the new switch value, so the input and `multiple_destinations`
    // have to change together.
    input_text = panels::destinations_text_after_switch(input_text, on);
    multiple_destinations = on;
    events.push_back(SurfaceEvent::Redraw);
}

void ModalSurface::close()
{
    // A remote connection that is being saved cannot be closed. The check comes first, so a
    // refused close leaves the surface as it was.
    if (state)
        if (auto* remote = std::get_if<RemoteConnectionsModal>(&*state); remote && remote->saving)
            return;
    transfer.reset();
    // Moving out of an optional leaves it engaged, so the reset is needed to make the surface
    // empty. The clean-up then works on the local copy, whose reply channels are released when it
    // goes out of scope.
    std::optional<ModalState> closed = std::move(state);
    state.reset();
    if (closed) {
        switch (kind_of(*closed)) {
        case ModalKind::UnlockArchive:
            std::get<UnlockArchiveModal>(*closed).password.clear();
            break;
        // Closing an open conflict gives up the whole operation: the waiting transfer is told
        // Cancel and the operation's cancel flag is set as well.
        case ModalKind::Conflict: {
            auto& conflict = std::get<ConflictModal>(*closed);
            if (conflict.reply)
                conflict.reply->send(core::ConflictAnswer::cancel());
            if (operation_cancel)
                operation_cancel->set();
            break;
        }
        case ModalKind::NodeRuntimes:
            if (return_kind) {
                ModalKind back = *return_kind;
                // Cleared before the reopening, so closing the extensions surface later does not
                // lead back to itself.
                return_kind.reset();
                // A return kind other than the marketplace page or the logs leads to the
                // Extensions dialog.
                open(back == ModalKind::MarketplacePage ? ModalState(MarketplacePageModal {})
                         : back == ModalKind::ExtensionLogs ? ModalState(ExtensionLogsModal {})
                                                            : ModalState(ExtensionsModal {}));
                // Has to follow `open`, which clears the input text.
                input_text = return_filter;
                events.push_back(SurfaceEvent::ReturnToExtensions);
                // Leaves early because a new state is now open; `release_focus` would hand its
                // focus to the pane.
                return;
            }
            break;
        default:
            break;
        }
    }
    // Runs for each kind that gets this far, and also when no state was open.
    if (file_search_cancel)
        file_search_cancel->set();
    release_focus();
}

// Ends the paths that take a state off without putting another in its place.
void ModalSurface::release_focus()
{
    input_focused = false;
    focus = FocusTarget::Pane;
    events.push_back(SurfaceEvent::ActivatePane);
}

// Removes one layer per call. A host prompt goes first and the state under it stays open; a
// running operation or save is reached only when no state is open.
void ModalSurface::dismiss(std::chrono::steady_clock::time_point now)
{
    if (!prompts.empty()) {
        prompts.pop_front();
        events.push_back(SurfaceEvent::ActivatePane);
        return;
    }
    if (!state) {
        if (operation_cancel) {
            // Only asks the operation to stop. The flag stays stored, so the operation still
            // counts as pending until `operation_cancel` is cleared.
            operation_cancel->set();
            events.push_back(SurfaceEvent::Redraw);
            return;
        }
        if (save) {
            // With the limit of 10 seconds, a call at 9 seconds changes nothing and one at 10
            // seconds abandons the save. Both return before `close`.
            if (now - save->started >= save_wait_limit)
                abandon_save();
            return;
        }
    }
    close();
}

void ModalSurface::abandon_save()
{
    if (!save)
        return;
    // The flag is part of the save record, so it must be set before the record is dropped.
    save->cancel.set();
    save.reset();
    events.push_back(SurfaceEvent::ActivatePane);
    events.push_back(SurfaceEvent::Redraw);
}

void ModalSurface::queue_prompt(HostPrompt prompt)
{
    // Equality covers host, id and message, so the same text from another host is queued on its
    // own.
    if (std::find(prompts.begin(), prompts.end(), prompt) == prompts.end())
        prompts.push_back(std::move(prompt));
}

bool ModalSurface::has_pending_prompt(std::chrono::steady_clock::time_point now) const
{
    if (!prompts.empty())
        return true;
    // An open state takes the keys for itself, so a running operation or save counts as pending
    // only when no state is open.
    if (state)
        return false;
    // A save that hangs past its deadline no longer holds the keys.
    return operation_cancel.has_value() || (save && now - save->started < save_wait_limit);
}

bool ModalSurface::has_overlay(std::chrono::steady_clock::time_point now) const
{
    return state.has_value() || has_pending_prompt(now);
}

// Follows the same priority as the keys: pending prompt, then open state, then pane. Some kinds
// need more than their number, such as the panel menu's mode or whether a text prompt has an
// input.
FocusTarget ModalSurface::focus_target(std::chrono::steady_clock::time_point now) const
{
    if (has_pending_prompt(now))
        return FocusTarget::PromptHandle;
    if (!state)
        return FocusTarget::Pane;
    switch (kind_of(*state)) {
    case ModalKind::QuickInput:
        return FocusTarget::QuickInputField;
    case ModalKind::UnlockArchive:
        return FocusTarget::PasswordField;
    case ModalKind::PanelMenu:
        return std::get<PanelMenuModal>(*state).mode == 1 ? FocusTarget::JumpInput : FocusTarget::ModalHandle;
    case ModalKind::RemoteConnections:
        return std::get<RemoteConnectionsModal>(*state).editor_open ? FocusTarget::ConnectionEditor
                                                                     : FocusTarget::ModalHandle;
    case ModalKind::CustomizeToolbar:
    case ModalKind::NodeRuntimes:
    case ModalKind::CommandPalette:
    case ModalKind::CreateArchive:
    case ModalKind::OptionPick:
    case ModalKind::MarketplacePage:
    case ModalKind::FindFiles:
    case ModalKind::AppearancePicker:
        return FocusTarget::ModalInput;
    case ModalKind::TextPrompt:
        return prompts::prompt_has_input(std::get<TextPromptModal>(*state).action.kind) ? FocusTarget::ModalInput
                                                                                        : FocusTarget::ModalHandle;
    default:
        return FocusTarget::ModalHandle;
    }
}

// External change, archive unlock and conflict wait for an explicit answer, so a stray click must
// not close them. An open connection editor stays too, which protects a half-filled form.
bool ModalSurface::closes_on_outside_click() const
{
    if (!state)
        return false;
    switch (kind_of(*state)) {
    case ModalKind::ExternalChange:
    case ModalKind::UnlockArchive:
    case ModalKind::Conflict:
        return false;
    case ModalKind::TextPrompt:
        return prompts::prompt_closes_on_outside_click(std::get<TextPromptModal>(*state).action.kind);
    case ModalKind::QuickInput: {
        const auto& input = std::get<QuickInputModal>(*state).input;
        // The input itself can ask to stay open; a null input does not hold the dialog.
        return !(input && input->state().ignore_focus_out);
    }
    case ModalKind::RemoteConnections:
        return !std::get<RemoteConnectionsModal>(*state).editor_open;
    default:
        return true;
    }
}

bool ModalSurface::click_outside()
{
    if (!closes_on_outside_click())
        return false;
    // `closes_on_outside_click` was true, so `state` is set here. The panel menu leaves through
    // `dismiss`, which takes a queued host prompt first; the other kinds close directly and leave
    // the prompts queued.
    if (kind_of(*state) == ModalKind::PanelMenu)
        dismiss();
    else
        close();
    return true;
}

void ModalSurface::accept_text_prompt(const PromptRunner& run)
{
    if (!state || kind_of(*state) != ModalKind::TextPrompt)
        return;
    // The prompt comes off before `run`, so the action can open a dialog of its own.
    TextPromptModal prompt = std::move(std::get<TextPromptModal>(*state));
    state.reset();
    // A copy, because the action may change `input_text`, for example by opening another dialog.
    std::string text = input_text;
    auto result = run(prompt.action, text);
    if (!result) {
        // The same prompt again, with what the user typed, so it can be corrected.
        bool edits_text = prompts::prompt_has_input(prompt.action.kind);
        // The prompt goes back whole, replacing a state the action may have opened. `prompt` is
        // empty after this move, which is why its kind was read above.
        state = std::move(prompt);
        input_text = std::move(text);
        input_focused = edits_text;
        focus = focus_target();
        notices.push_back(ErrorNotice { "Error", result.error().message() });
        events.push_back(SurfaceEvent::Redraw);
        return;
    }
    if (prompt.action.kind == PromptKind::Transfer)
        transfer.reset();
    // If the action opened a new dialog, that dialog keeps the focus.
    if (!state)
        release_focus();
}

// Sends the chosen answer to the waiting transfer. Unlike `close`, the Cancel answer here does not
// set `operation_cancel`.
void ModalSurface::answer_conflict(std::size_t index)
{
    if (!state || kind_of(*state) != ModalKind::Conflict)
        return;
    // Taken out with its reply channel, so the surface is already empty when the answer is sent.
    ConflictModal conflict = std::move(std::get<ConflictModal>(*state));
    state.reset();
    core::ConflictAnswer answer = index == 0 ? core::ConflictAnswer::overwrite()
        : index == 1                         ? core::ConflictAnswer::skip()
        : index == 2                         ? core::ConflictAnswer::overwrite_all()
        : index == 3                         ? core::ConflictAnswer::skip_all()
                                             : core::ConflictAnswer::cancel();
    if (conflict.reply)
        conflict.reply->send(answer);
    release_focus();
}

void ModalSurface::unlock_archive()
{
    if (!state || kind_of(*state) != ModalKind::UnlockArchive)
        return;
    UnlockArchiveModal unlock = std::move(std::get<UnlockArchiveModal>(*state));
    state.reset();
    // The reply is built before the local password is cleared; the other way round the worker
    // would receive an empty one.
    if (unlock.reply)
        unlock.reply->send(base::Result<archive_api::SecretText>(unlock.password));
    unlock.password.clear();
    release_focus();
}

// The palette is dismissed whether or not a valid row was selected. With 3 entries, selection 2 is
// returned and 3 gives none; an empty list gives none as well.
std::optional<std::size_t> ModalSurface::accept_palette(std::size_t entries)
{
    if (!state || kind_of(*state) != ModalKind::CommandPalette)
        return std::nullopt;
    // Read before `dismiss`, which changes the surface.
    std::size_t chosen = selection;
    dismiss();
    if (chosen >= entries)
        return std::nullopt;
    return chosen;
}

void ModalSurface::show_quick_input(std::shared_ptr<QuickInput> input)
{
    // Another quick input does not count as a different dialog and is replaced. A running file
    // operation does not block the request either, since only queued prompts and the open state
    // are tested.
    bool other_open = !prompts.empty() || (state && kind_of(*state) != ModalKind::QuickInput);
    if (other_open) {
        input->hide(); // refused at once
        return;
    }
    open(QuickInputModal { std::move(input) });
}

void ModalSurface::update_quick_input(std::uint64_t id, const std::function<void(QuickInput&)>& update)
{
    if (!state)
        return;
    auto* quick = std::get_if<QuickInputModal>(&*state);
    // A later quick input may have replaced the one this request was meant for; the id check drops
    // such late updates.
    if (!quick || !quick->input || quick->input->id() != id)
        return;
    update(*quick->input);
    events.push_back(SurfaceEvent::Redraw);
}

void ModalSurface::hide_quick_input(std::uint64_t id)
{
    if (!state)
        return;
    auto* quick = std::get_if<QuickInputModal>(&*state);
    // Compares ids for the same reason: a late hide must not close a newer quick input.
    if (quick && quick->input && quick->input->id() == id)
        close();
}

void ModalSurface::remove_trusted_folder(settings::ProfileSettings& profile, std::uint64_t now_ms,
                                         const std::filesystem::path& folder)
{
    // The edit runs as a callback inside `mutate_profile_settings`, whose result tells whether it
    // failed. The redraw below follows in both cases.
    auto result = settings::mutate_profile_settings(profile, now_ms,
                                                    [&](settings::Settings& s) { settings::remove_trusted_folder(s, folder); });
    if (!result)
        notices.push_back(ErrorNotice { "Could Not Remove Trusted Folder", result.error().message(), result.error() });
    events.push_back(SurfaceEvent::Redraw);
}

void ModalSurface::set_definition_trust(settings::ProfileSettings& profile, std::uint64_t now_ms,
                                        const std::filesystem::path& root, bool on)
{
    auto result = settings::mutate_profile_settings(profile, now_ms,
                                                    [&](settings::Settings& s) { settings::set_follow_definitions(s, root, on); });
    // The notice carries the error itself as well as its message, so the whole cause chain can be
    // shown.
    if (!result)
        notices.push_back(ErrorNotice { "Workspace Trust", result.error().message(), result.error() });
    events.push_back(SurfaceEvent::Redraw);
}

std::optional<std::string> ModalSurface::use_builtin_icons(settings::ProfileSettings& profile, std::uint64_t now_ms)
{
    // Clears the theme and its id in one mutation, so the two cannot end up disagreeing.
    auto result = settings::mutate_profile_settings(profile, now_ms, [](settings::Settings& s) {
        s.icon_theme.reset();
        s.icon_theme_id.reset();
    });
    if (!result) {
        // On failure the missing status text tells the caller that nothing was switched, and no
        // redraw is queued.
        notices.push_back(ErrorNotice { "Could Not Set File Icons", result.error().message() });
        return std::nullopt;
    }
    events.push_back(SurfaceEvent::Redraw);
    return std::string("Using built-in file icons");
}

void ModalSurface::trust_reviewed_folder(settings::ProfileSettings& profile, std::uint64_t now_ms)
{
    if (!state || kind_of(*state) != ModalKind::WorkspaceTrust)
        return;
    // A reference into the open state, so it must not be used after `close`.
    const auto& trust = std::get<WorkspaceTrustModal>(*state);
    // Called on the spot, so an early return inside, also one made by `TRY`, ends up in `result`
    // instead of leaving the method.
    auto result = [&]() -> base::Result<void> {
        if (!trust.folder)
            return base::fail("This folder changed. Reopen Workspace Trust to review its location.");
        // Works out the folder to grant from the reviewed one and the parent choice before the
        // settings are touched; an error here writes nothing.
        auto folder = TRY(settings::folder_to_trust(*trust.folder, trust.trust_parent));
        return settings::mutate_profile_settings(profile, now_ms,
                                                 [&](settings::Settings& s) { settings::trust_folder(s, folder); });
    }();
    if (!result) {
        notices.push_back(ErrorNotice { "Could Not Trust Folder", result.error().message(), result.error() });
        events.push_back(SurfaceEvent::Redraw);
        // Returning before `close` keeps the dialog and its parent choice for another try.
        return;
    }
    close();
}

} // namespace app::dialogs
