/*
 * Opens the window's prompts and turns accepted answers into jobs, navigation or a close. An
 * answer goes from `accept_window_prompt` through the modal surface to `run_text_prompt`, which
 * has the prompt layer check it and then either starts a transfer job or passes an outcome to
 * `carry_out`. Which job starts depends on where the entries live: in an archive, on a connection,
 * in an extension's file system or on the local disk. The workspace is borrowed for the checks and
 * given back before a job starts or a prompt opens. Refusals travel back as failed results, and a
 * text prompt still on the surface gets its input again.
 */
#include "app/window/operations/prompts.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/operations/hooks.hpp"

#include "app/commands/close_guard.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/prompts/path_input.hpp"
#include "app/settings/model.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/operations/suggestions.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/operations/operation_commands.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/operations/providers.hpp"
#include "base/utf8.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace fs = std::filesystem;
using prompts::PromptAction;
using prompts::PromptKind;

namespace {

constexpr std::string_view not_local_yet
    = "Copying and moving with remote folders is not available yet.";

// Moves what the surface gathered into the window's own notices. Without the `clear` the next
// accepted prompt would push the same notices again.
void hand_on_notices(Ostrel& ostrel)
{
    for (auto& notice : ostrel.modal.surface.notices)
        ostrel.push_notice(notices::Notice { notice.title, notice.message }, notice.message);
    ostrel.modal.surface.notices.clear();
}

// All or nothing: the first location that is not local fails the whole list, so a job never starts
// with a part of the chosen entries. The order is kept, and an empty list succeeds with an empty
// result.
base::Result<std::vector<fs::path>> local_paths(const std::vector<panels::PanelLocation>& locations)
{
    std::vector<fs::path> paths;
    paths.reserve(locations.size());
    for (const auto& location : locations) {
        const auto* local = location.as_local();
        if (!local)
            return base::fail(std::string(not_local_yet));
        paths.push_back(local->path);
    }
    return paths;
}

// A pane without a folder view, or one that shows something other than a local folder, answers the
// default home folder, so callers need no empty case.
fs::path active_local_folder(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    const auto* local = view ? view->location.as_local() : nullptr;
    return local ? local->path : settings::default_home_folder();
}

// The folder a relative typed path starts from: the pane's local folder, or the one that
// holds the archive it shows.
fs::path pane_folder_path(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    // For an archive whose root is /data/pack.zip the result is /data, however deep inside the
    // archive the pane stands.
    if (view && view->location.as_archive())
        if (auto root = view->location.root_local_path())
            return root->parent_path();
    return active_local_folder(ostrel);
}

} // namespace

// Tries three readings in a fixed order: text with "://" is an address, then a relative path in a
// provider pane joins that pane's path, and the rest is a path on the local disk. Local paths are
// checked on the disk here, while an address passes on its scheme.
base::Result<panels::PanelLocation> resolve_typed_location(Ostrel& ostrel, std::string_view text,
                                                           const std::optional<fs::path>& home, TypedArchives archives)
{
    // Extensions' schemes and saved connections; the listing says when a connection is unknown.
    auto served = [](locations::ProviderPath uri) -> base::Result<panels::PanelLocation> {
        // The schemes in `remote_schemes` pass without a lookup; any other needs the provider
        // registry or an extension that serves it.
        const bool remote = std::find(std::begin(remote_schemes), std::end(remote_schemes), uri.scheme)
            != std::end(remote_schemes);
        if (!remote && !provider_registry()->contains(uri.scheme) && !extension_scheme_served(uri))
            return base::fail(fmt::format("No file system serves {}://", uri.scheme));
        return panels::PanelLocation::provider(std::move(uri));
    };
    if (text.find("://") != std::string_view::npos) {
        // Two ways to fail: `TRY` hands back a parse error with its own message, and an empty
        // value means the text gave no provider address, which gets the general message below.
        auto uri = TRY(locations::ProviderPath::parse(text));
        if (!uri)
            return base::fail("Folder or supported archive does not exist");
        return served(std::move(*uri));
    }
    // A relative path in a remote or extension pane stays on that file system.
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    // In such a pane "docs" is joined to the shown folder, while "~", "~/docs" and "/tmp" leave
    // the file system and mean local paths.
    if (const auto* provider = view ? view->location.as_provider() : nullptr)
        if (text != "~" && !text.starts_with("~/") && !text.starts_with("/"))
            return served(TRY(provider->path.join_relative(text)));
    // The normalizing works on the text alone: /a/b/../c becomes /a/c without asking whether /a/b
    // is a symbolic link.
    fs::path path = TRY(prompts::expand_user_path(text, pane_folder_path(ostrel), home)).lexically_normal();
    // With the error code, a path that cannot be examined counts as no folder and no file, so it
    // ends in one of the messages below rather than in an exception.
    std::error_code ec;
    if (fs::is_directory(path, ec))
        return panels::PanelLocation::local(path);
    if (archives == TypedArchives::Open) {
        if (fs::is_regular_file(path, ec))
            if (auto archive = archive_root_for(path))
                return *archive;
        return base::fail("Folder or supported archive does not exist");
    }
    return base::fail("Folder does not exist");
}

void open_go_to_folder(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    // A provider pane offers its full address, because its path alone would be read as a local one
    // when accepted. An archive pane offers the folder that holds the archive, and a local pane
    // its own path.
    std::string initial = view && view->location.as_provider() ? view->location.to_display_string()
                                                               : pane_folder_path(ostrel).string();
    if (view && view->location.as_local())
        initial = view->location.as_local()->path.string();
    open_window_prompt(ostrel, prompts::PromptAction::of(prompts::PromptKind::GoToFolder), "Go to Folder",
                       "Enter a folder, archive, or filesystem URI.", std::move(initial), window, cx);
    // The shown path is selected, so a typed one replaces it rather than being appended.
    if (ostrel.modal.input)
        ostrel.modal.input->update(cx.app(), [&](ui_base::input::state::TextInputState& s, auto& c) { s.select_all(window, c); });
}

namespace {

// The state database (for the destination history) and the log of the workspace, which the
// caller keeps borrowed while the checks run.
prompts::TransferEnvironment transfer_environment(state::ProfileWorkspace& workspace)
{
    prompts::TransferEnvironment environment;
    environment.db = &workspace.state_db().db();
    environment.log = workspace.log_channel();
    environment.remote = window_remote_connections();
    return environment;
}

// What only the window can do once an action passed its checks.
base::Result<void> carry_out(
    Ostrel& ostrel, prompts::PromptOutcome outcome, gui::Window& window, gui::Context<Ostrel>& cx)
{
    using namespace prompts;
    // The editors get the first look. When they take the outcome, their result ends the call, a
    // failure included.
    if (auto editors = room_hooks<OperationsHooks>().carry_out_editor_outcome(ostrel, outcome, cx))
        return *editors;
    if (auto* create = std::get_if<CreateEntries>(&outcome)) {
        bool folders = create->kind == core::OperationKind::CreateFolder;
        // The first target decides for the whole list. The test for an empty list has to stay in
        // front, since `front` on an empty vector is undefined.
        if (!create->targets.empty() && create->targets.front().as_archive()) {
            const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
            if (!view)
                return base::fail("Expected an archive folder");
            return start_window_job(ostrel, window, archive_create_job(create->targets, view->location, folders));
        }
        if (all_in_connections(create->targets))
            return start_window_job(ostrel, window, remote_create_job(create->targets, folders));
        if (all_in_extension_scheme(create->targets))
            return start_window_job(ostrel, window, extension_create_job(create->targets, create->folder, folders));
        auto what = create->kind == core::OperationKind::CreateFolder ? operations::CreateJob::What::Folders
                                                                      : operations::CreateJob::What::Files;
        // Stays empty when the outcome names no folder or one that is not local.
        std::optional<fs::path> shown;
        if (create->folder && create->folder->as_local())
            shown = fs::path(create->folder->as_local()->path);
        return start_window_job(ostrel, window, operations::CreateJob { what, TRY(local_paths(create->targets)), shown });
    }
    if (auto* rename = std::get_if<RenameEntry>(&outcome))
        return start_window_job(
            ostrel, window, operations::RenameJob { rename->request.source, rename->request.new_name });
    if (auto* remove = std::get_if<RemoveEntries>(&outcome)) {
        // This case is told by its kind, the next two by where the entries live. They must all
        // come before `local_paths`, which would refuse such entries.
        if (remove->kind == core::OperationKind::DeleteArchiveEntries)
            return start_window_job(ostrel, window, archive_delete_job(std::move(remove->entries)));
        // A connection keeps no trash: its entries go for good, after the same question.
        if (all_in_connections(remove->entries))
            return start_window_job(ostrel, window, remote_delete_job(std::move(remove->entries)));
        // An extension's file system keeps no trash either.
        if (all_in_extension_scheme(remove->entries))
            return start_window_job(ostrel, window, extension_delete_job(std::move(remove->entries)));
        auto paths = TRY(local_paths(remove->entries));
        if (remove->kind == core::OperationKind::DeletePermanently)
            return start_window_job(ostrel, window, operations::DeleteJob { std::move(paths) });
        if (remove->kind == core::OperationKind::MoveToTrash)
            return start_window_job(ostrel, window, operations::TrashJob { std::move(paths) });
        return base::fail("Deleting inside remote folders is not available yet.");
    }
    if (auto* open = std::get_if<OpenOnDesktop>(&outcome)) {
        open_on_desktop(ostrel, open->path);
        return {};
    }
    if (auto* navigate = std::get_if<NavigateActivePane>(&outcome)) {
        ostrel.navigate_folder(ostrel.panes.layout.active_pane, navigate->location, cx);
        return {};
    }
    if (std::holds_alternative<QuitDiscarding>(outcome)) {
        ostrel.quit(window, cx, true);
        return {};
    }
    // Without `cancel_running_first` the window closes at once even if an operation runs. With it
    // and nothing running it also closes at once, as there would be no end of an operation to wait
    // for.
    if (auto* close = std::get_if<CloseWindowNow>(&outcome)) {
        if (close->cancel_running_first && ostrel.operation) {
            // The window closes once the operation reports its end.
            ostrel.operation->cancel.set();
            ostrel.session.close_after_operation = true;
            ostrel.notices.set_status_text(std::string(cancelling_before_close));
        } else {
            ostrel.close_window_session(window, cx);
        }
        return {};
    }
    if (std::holds_alternative<RefreshProcesses>(outcome)) {
        room_hooks<OperationsHooks>().mark_processes_due(ostrel);
        return {};
    }
    // Nothing is left for the window to do after these two.
    if (std::holds_alternative<Done>(outcome) || std::holds_alternative<SettingsChanged>(outcome))
        return {};
    // An outcome without a branch above fails visibly instead of passing for a success.
    return base::fail("This is not available yet.");
}

// Runs inside the surface's accept call, so the result returned here is what the surface gets for
// the answer. A collection prompt ends at the hook; a transfer is checked by `accept_transfer` and
// starts its job here; everything else goes through `run_prompt_action` to `carry_out`.
base::Result<void> run_text_prompt(
    Ostrel& ostrel, const PromptAction& action, std::string_view text, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::ModalSurface& surface = ostrel.modal.surface;
    auto home = settings::default_home_folder();
    if (auto collection = room_hooks<OperationsHooks>().accept_collection_prompt(ostrel, action, text, cx))
        return *collection;
    if (action.kind == PromptKind::Transfer) {
        prompts::TransferSettings chosen { surface.multiple_destinations, surface.file_filter_enabled,
            surface.file_filter, surface.copy_options, surface.move_options };
        bool renaming = surface.transfer && surface.transfer->rename_mode;
        std::optional<prompts::TransferJob> job;
        {
            // The scope ends the mutable borrow before a job starts, so code reached from there
            // can borrow the workspace itself. `job` is declared outside to outlive it.
            auto workspace = ostrel.workspace.borrow_mut();
            job = TRY(prompts::accept_transfer(action, text, surface.transfer, chosen, ostrel.operation.has_value(),
                transfer_environment(*workspace), home));
        }
        // No job is no error: the answer was accepted and there is nothing to start.
        if (!job)
            return {};
        bool moving = job->kind == core::OperationKind::Move;
        // A copy out of an archive is titled "Extract Archive", one to or from a connection
        // "Upload" or "Download"; each is a copy all the same.
        bool copying = job->kind == core::OperationKind::Copy || job->kind == core::OperationKind::ExtractArchive
            || job->kind == core::OperationKind::Upload || job->kind == core::OperationKind::Download;
        // Past this test there is at least one destination and the kind is a copy or a move; each
        // `front` below relies on it.
        if (job->destinations.empty() || (!copying && !moving))
            return base::fail(std::string(not_local_yet));
        if (job->destinations.size() > 1) {
            // One copy of every source into every listed folder (the accept allows local ones only).
            auto sources = TRY(local_paths(job->sources));
            auto folders = TRY(local_paths(job->destinations));
            // Copied out before the erase, which shifts the remaining folders down. With /a, /b
            // and /c listed, `first` is /a and `folders` keeps /b and /c as the further
            // destinations.
            fs::path first = folders.front();
            folders.erase(folders.begin());
            return start_window_job(ostrel, window,
                operations::CopyJob { std::move(sources), std::move(first), job->options, std::move(folders) });
        }
        // From here on there is exactly one destination, so testing the front one is enough.
        // Archives are asked about first, then extension schemes, then connections; what none of
        // them claims has to be local.
        if (transfer_involves_archive(job->sources, job->destinations.front()))
            return start_window_job(ostrel, window,
                archive_transfer_job(job->sources, job->destinations.front(), moving, job->options));
        // Of the options the extension's move gets the conflict choice alone, as a yes or no:
        // `Overwrite` gives true, every other policy false.
        if (moving && move_from_extension_scheme(job->sources, job->destinations.front()))
            return start_window_job(ostrel, window,
                extension_move_job(job->sources, job->destinations.front(), job->options.conflict == core::ConflictPolicy::Overwrite));
        if (!moving && transfer_from_extension_scheme(job->sources, job->destinations.front()))
            return start_window_job(ostrel, window, extension_download_job(job->sources, job->destinations.front()));
        if (transfer_involves_remote(job->sources, job->destinations.front()))
            return start_window_job(ostrel, window,
                remote_transfer_job(job->sources, job->destinations.front(), moving, job->options));
        const auto* destination = job->destinations.front().as_local();
        if (!destination)
            return base::fail(std::string(not_local_yet));
        auto sources = TRY(local_paths(job->sources));
        // One typed name can fit only one entry; with several sources the text is taken as a
        // destination folder by the ordinary job below.
        if (renaming && moving && sources.size() == 1) {
            // Shift+F6: a name that is no folder renames the entry, in its own folder or
            // while moving it into another one.
            std::error_code ec;
            if (!fs::is_directory(destination->path, ec)) {
                fs::path target = destination->path.path();
                std::string name = target.filename().string();
                if (target.parent_path() == sources.front().parent_path())
                    return start_window_job(ostrel, window, operations::RenameJob { sources.front(), name });
                return start_window_job(ostrel, window,
                    operations::MoveJob { std::move(sources), target.parent_path(), job->options, std::move(name) });
            }
        }
        // Just one branch of the conditional runs, so `sources` is moved once. Both branches are
        // wrapped in `Job` because the two job types have no common type of their own.
        operations::Job work = job->kind == core::OperationKind::Move
            ? operations::Job(operations::MoveJob { std::move(sources), destination->path, job->options })
            : operations::Job(operations::CopyJob { std::move(sources), destination->path, job->options });
        return start_window_job(ostrel, window, std::move(work));
    }
    // These three outlive the block below: the checks fill them while the workspace is borrowed,
    // and the window acts on them after it has been given back.
    std::optional<prompts::PromptOutcome> outcome;
    std::optional<std::vector<themes::ThemeSource>> color_themes;
    std::optional<std::vector<themes::IconThemeRow>> icon_themes;
    {
        // `context` holds pointers into the borrowed workspace (`db`, `profile`), so it is built,
        // used and dropped within the borrow.
        auto workspace = ostrel.workspace.borrow_mut();
        prompts::PromptContext context;
        context.operation_running = ostrel.operation.has_value();
        context.db = &workspace->state_db().db();
        context.profile = &workspace->settings();
        context.now_ms = settings::unix_now();
        context.home = home;
        context.pane_folder = active_local_folder(ostrel);
        // This callback and the ones after it run during `run_prompt_action`, while the workspace
        // is still mutably borrowed; code added to them must not depend on borrowing it again.
        context.resolve_typed_location = [&](std::string_view typed) {
            return resolve_typed_location(ostrel, typed, prompts::home_folder(), TypedArchives::Open);
        };
        context.editors = room_hooks<OperationsHooks>().prompt_editors(ostrel);
        context.sync_document = [&](std::uint64_t editor) { return room_hooks<OperationsHooks>().sync_editor_document(ostrel, editor, cx.app()); };
        context.process_multiple_names = surface.process_multiple_names;
        context.skip_run_confirmation = surface.skip_run_confirmation;
        // The callback only loads the themes and sets them aside. Offering them opens window UI,
        // which waits until the borrow is over. A failed load leaves `color_themes` empty and is
        // returned to the prompt action.
        context.load_color_theme = [&](const std::filesystem::path& path) -> base::Result<void> {
            color_themes = TRY(color_themes_at(ostrel, path));
            return {};
        };
        context.apply_icon_theme = [&](const std::filesystem::path& path) -> base::Result<void> {
            icon_themes = TRY(icon_themes_at(ostrel, path));
            return {};
        };
        outcome = TRY(prompts::run_prompt_action(action, text, context));
    }
    // Loaded themes take the place of the outcome: when either list is set, the offer is shown and
    // `carry_out` is not reached.
    if (icon_themes) {
        offer_icon_themes(ostrel, std::move(*icon_themes), window, cx);
        return {};
    }
    if (color_themes) {
        offer_color_themes(ostrel, std::move(*color_themes), window, cx);
        return {};
    }
    return carry_out(ostrel, std::move(*outcome), window, cx);
}

void show_transfer_prompt(Ostrel& ostrel, prompts::TransferPrompt prompt, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Copied first, because the next statement moves the prompt into the surface while the input
    // still needs the text.
    std::string initial = prompt.initial_text;
    ostrel.modal.surface.open_transfer_prompt(std::move(prompt));
    open_modal_input(ostrel, window, cx, initial);
    start_path_suggestions(ostrel, window);
    cx.notify();
}

} // namespace

void open_window_prompt(Ostrel& ostrel, PromptAction action, std::string title, std::string message,
    std::string initial, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::ModalSurface& surface = ostrel.modal.surface;
    // Asked before `action` is moved into the surface below; after that its kind must not be read
    // here.
    bool edits_text = prompts::prompt_has_input(action.kind);
    // The surface outlives its prompts, so a choice made in an earlier run question would
    // otherwise carry over into this one.
    if (action.kind == PromptKind::RunOrOpen)
        surface.skip_run_confirmation = false;
    surface.open_text_prompt(std::move(action), std::move(title), std::move(message), initial);
    if (edits_text) {
        open_modal_input(ostrel, window, cx, initial);
        start_path_suggestions(ostrel, window);
    } else if (ostrel.commands.root_focus)
        window.focus(*ostrel.commands.root_focus);
    cx.notify();
}

// The callback does the work, and what the surface holds afterwards tells how it went. An empty
// state means the prompt is gone and the pane gets the focus back; a text prompt there gets a
// fresh input. Other modals are left as they stand.
void accept_window_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::ModalSurface& surface = ostrel.modal.surface;
    surface.accept_text_prompt([&](const PromptAction& action, std::string_view text) {
        return run_text_prompt(ostrel, action, text, window, cx);
    });
    // Done before the check for a closed session, so notices leave the surface on every path.
    hand_on_notices(ostrel);
    // The outcome is read from `surface.state` below, so the events gathered on the way are not
    // kept for the next prompt.
    surface.events.clear();
    // The accepted answer may have closed the window through `carry_out`; there is then no pane to
    // focus and no input to open.
    if (ostrel.session.closed)
        return;
    if (!surface.state) {
        focus_active_pane(ostrel, window);
    } else if (const auto* prompt = std::get_if<dialogs::TextPromptModal>(&*surface.state);
               prompt && prompts::prompt_has_input(prompt->action.kind)) {
        // Refused: the same prompt with the same text, to be corrected.
        open_modal_input(ostrel, window, cx, surface.input_text);
    }
    cx.notify();
}

// The surface holds the reply that `show_operation_question` moved into the modal, so the choice
// goes there by its index. The pane gets the focus back only if no modal is left.
void answer_window_conflict(Ostrel& ostrel, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ostrel.modal.surface.answer_conflict(index);
    if (!ostrel.modal.surface.state)
        focus_active_pane(ostrel, window);
    cx.notify();
}

// Takes a waiting question from the operation and puts it on the surface; without an operation or
// a question it changes nothing.
void show_operation_question(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.operation || !ostrel.operation->question)
        return;
    // Moved out and then reset, so a second call finds no question and cannot open the same one
    // twice. From here on the modal owns the reply.
    core::ConflictQuery query = std::move(*ostrel.operation->question);
    ostrel.operation->question.reset();
    ostrel.operation->question_shown = false;
    // File names may hold bytes that are not valid UTF-8. The modal gets a lossy text of both
    // paths, good for showing but not for finding the files again.
    ostrel.modal.surface.open(dialogs::ConflictModal { base::utf8::lossy(query.source.native()),
        base::utf8::lossy(query.destination.native()), std::move(query.reply) });
    if (ostrel.commands.root_focus)
        window.focus(*ostrel.commands.root_focus);
    cx.notify();
}

// Either a waiting notice or an open modal is enough. That includes the conflict question itself,
// since showing it fills `surface.state`.
bool operation_events_blocked(const Ostrel& ostrel)
{
    return !ostrel.notices.empty() || ostrel.modal.surface.state.has_value();
}

void open_window_rename_move(
    Ostrel& ostrel, prompts::TransferRequest request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::optional<prompts::TransferPrompt> prompt;
    {
        auto workspace = ostrel.workspace.borrow_mut();
        // Unlike `begin_window_transfer`, this way has no refusal and no silent drop to handle:
        // the prompt is built and shown.
        prompt = prompts::open_transfer_prompt(request, true, transfer_environment(*workspace));
    }
    show_transfer_prompt(ostrel, std::move(*prompt), window, cx);
}

void begin_window_transfer(
    Ostrel& ostrel, prompts::TransferRequest request, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::optional<prompts::TransferPrompt> prompt;
    {
        auto workspace = ostrel.workspace.borrow_mut();
        // Three results: an error becomes a notice, an empty value ends silently after the block,
        // and a prompt is kept in the outer variable so it can be shown once the borrow is over.
        auto begun = prompts::begin_transfer(request, transfer_environment(*workspace));
        if (!begun) {
            ostrel.show_error("Could Not Transfer Files", begun.error());
            cx.notify();
            return;
        }
        prompt = std::move(*begun);
    }
    if (!prompt)
        return; // dropped without a word (same folder, nothing chosen)
    show_transfer_prompt(ostrel, std::move(*prompt), window, cx);
}

// Collects the facts, lets `decide_close` judge them and carries out the verdict. Of the four
// verdicts just `Close` ends the session here; after `Ask` the answer comes back later through
// `accept_window_prompt`.
void guard_window_close(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    commands::CloseFacts facts;
    // A notice waiting for its OK stays in front of the close, and is read before it.
    facts.prompt_queued = window_overlay(ostrel).prompt_queued;
    // The hook may be unset; the fact then keeps its default.
    if (auto running = room_hooks<OperationsHooks>().extension_install_running)
        facts.extension_install_running = running(ostrel);
    // Of all modals, the conflict question and the archive unlock alone count as blocking; any
    // other leaves the fact at its default.
    if (const auto& state = ostrel.modal.surface.state) {
        auto kind = dialogs::kind_of(*state);
        facts.blocking_modal = kind == dialogs::ModalKind::Conflict || kind == dialogs::ModalKind::UnlockArchive;
    }
    facts.operation_running = ostrel.operation.has_value();
    const auto& configuration = ostrel.settings.settings.vscode.configuration;
    // A missing entry or one that is not a string keeps the default. The type is tested first
    // because `get_ref` throws on a mismatch.
    if (auto it = configuration.find("files.hotExit"); it != configuration.end() && it->is_string())
        facts.hot_exit = it->get_ref<const std::string&>();
    // The count includes this window: 1 means it is the last one, 2 means another stays open.
    facts.other_windows_open = ostrel.workspace.borrow()->open_windows().size() > 1;
    // The editors add their part to the same facts, so this has to come before the decision.
    room_parts().describe_editors_for_close(ostrel, facts, cx.app());
    auto decision = commands::decide_close(facts);
    switch (decision.kind) {
    case commands::CloseDecision::Kind::Nothing:
        return;
    case commands::CloseDecision::Kind::Refuse:
        ostrel.show_error_string(decision.text);
        cx.notify();
        return;
    case commands::CloseDecision::Kind::Ask:
        open_window_prompt(ostrel, PromptAction::of(PromptKind::CloseWindow), std::string(commands::close_window_title),
            decision.text, {}, window, cx);
        return;
    case commands::CloseDecision::Kind::Close:
        ostrel.close_window_session(window, cx);
        return;
    }
}

} // namespace app::window
