/*
 * Turns an accepted prompt into either an error or a `PromptOutcome`. `run_prompt_action` switches
 * on the action's kind; the longer cases go to a helper that checks the typed text, the payload
 * and the context before it acts. Nothing is remembered between prompts: open editors, database,
 * settings and callbacks come in through the context, where pointers and callbacks may be empty
 * and are tested before use. `TRY` hands an error straight back, so a failed step stops those
 * after it, and writes therefore come after the checks. The `prompt_*` functions need no context
 * and only describe how a kind looks and behaves.
 */
#include "app/prompts/prompt_action.hpp"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

#include "app/panels/destinations.hpp"
#include "app/prompts/path_input.hpp"
#include "app/prompts/process_stop.hpp"
#include "app/state/collection_store.hpp"
#include "base/utf8.hpp"

namespace app::prompts {

namespace fs = std::filesystem;

namespace {

// Falls back to one default-built T, shared by later calls, when the variant holds another type.
// Either way the result is a reference, into the action or to the static, so the action must
// outlive its use. A mismatched payload therefore reads as default values, such as editor 0 or the
// location "/".
template <typename T>
const T& payload(const PromptAction& action)
{
    static const T empty {};
    const T* value = std::get_if<T>(&action.payload);
    return value ? *value : empty;
}

// The pointer refers into `context.editors` and goes stale once that vector changes. Null means
// that no open editor has the id, which the callers report as a closed editor.
const OpenEditor* find_editor(const PromptContext& context, std::uint64_t id)
{
    for (const auto& editor : context.editors)
        if (editor.id == id)
            return &editor;
    return nullptr;
}

// The name is checked before the entries are collected and the insert comes last, so a refusal on
// the way leaves the database untouched.
base::Result<PromptOutcome> save_collection(std::string_view text, PromptContext& context)
{
    if (!context.temporary_entries_json)
        return base::fail("Open a temporary panel first");
    auto name = TRY(state::collection_name_from_input(text));
    auto entries = TRY(context.temporary_entries_json());
    if (!context.db)
        return base::fail("The state database is not available");
    auto id = TRY(state::insert_collection(*context.db, name, entries));
    // The name is moved only here, after the insert has used it.
    return BindTemporaryPanel { id, std::move(name) };
}

base::Result<PromptOutcome> forget(const PromptAction& action, std::string_view text, PromptContext& context)
{
    const auto& collection = payload<CollectionRef>(action);
    // Outer spaces are ignored, but the rest must match to the letter: " Photos " confirms
    // "Photos", while "photos" does not.
    if (trim_space(text) != collection.name)
        return base::fail("Enter the collection name to confirm");
    if (!context.db)
        return base::fail("The state database is not available");
    TRY(state::forget_collection(*context.db, collection.id, collection.name, text));
    return UnbindCollection { collection.id };
}

base::Result<PromptOutcome> stop_process(const PromptAction& action, const PromptContext& context)
{
    const auto& process = payload<ProcessRef>(action);
    // `ProcessRef` holds the start time first and `ListedProcess` the pid first, so the two values
    // change places here. The start time goes along because a pid alone may by now belong to
    // another process.
    TRY(stop_listed_process({ process.pid, process.start_time }, action.flag == 1, context.own_pid));
    return RefreshProcesses {};
}

// Gives the absolute, symlink-free form of a destination that may not exist yet. An existing path
// is resolved whole; otherwise only its parent is resolved and the new filename is appended,
// because `fs::canonical` fails on a missing path. The parent folder must exist, as nothing is
// created here.
base::Result<fs::path> canonical_destination(const fs::path& joined)
{
    std::error_code ec;
    // With an error code `exists` answers false on failure too, so a path that can't be examined
    // takes the parent branch below, and the call there supplies the message.
    if (fs::exists(joined, ec)) {
        auto canonical = fs::canonical(joined, ec);
        if (ec)
            return base::fail(ec.message());
        return canonical;
    }
    // The root is its own parent, so the comparison catches it as well as a name without a parent.
    if (!joined.has_parent_path() || joined.parent_path() == joined)
        return base::fail("Missing destination folder");
    auto parent = fs::canonical(joined.parent_path(), ec);
    if (ec)
        return base::fail(ec.message());
    if (!joined.has_filename())
        return base::fail("Enter a filename");
    return parent / joined.filename();
}

// Only picks and checks the destination; the writing is left to the window through `SaveEditorTo`.
base::Result<PromptOutcome> save_as(const PromptAction& action, std::string_view text, const PromptContext& context)
{
    std::string_view typed = trim_space(text);
    if (typed.empty())
        return base::fail("Enter a destination filename");
    std::uint64_t id = payload<EditorRef>(action).editor;
    const OpenEditor* editor = find_editor(context, id);
    if (!editor)
        return base::fail("The editor was closed");
    // Relative names start beside the document, or in the pane's folder for a document without a
    // local path.
    fs::path base = editor->local_path ? editor->local_path->parent_path() : context.pane_folder;
    // An absolute right side replaces the base: with /w/docs, "b.txt" becomes /w/docs/b.txt but
    // "/tmp/b.txt" stays as typed.
    fs::path joined = base / fs::path(std::string(typed));
    auto destination = TRY(canonical_destination(joined));
    // The editor being saved is skipped, so saving onto its own path is allowed. Another editor on
    // the same path is a refusal, since two tabs would then write one file.
    for (const auto& other : context.editors)
        if (other.id != id && other.local_path && *other.local_path == destination)
            return base::fail("The destination is already open in this window");
    return SaveEditorTo { id, std::move(destination) };
}

// A rename is tied to the document version in which the symbol was picked, because its line and
// character mean something only in that text.
base::Result<PromptOutcome> rename_symbol(const PromptAction& action, std::string_view text, PromptContext& context)
{
    std::string_view name = trim_space(text);
    if (name.empty())
        return base::fail("Enter a symbol name");
    const auto& symbol = payload<SymbolRef>(action);
    const OpenEditor* editor = find_editor(context, symbol.editor);
    if (!editor)
        return base::fail("Editor closed");
    if (!editor->language_connected || !context.sync_document)
        return base::fail("Language server disconnected");
    // Syncing first matters: edits made while the prompt was open reach the server and show in the
    // version. A symbol picked at version 7 is refused once the sync reports 8.
    auto [document, version] = context.sync_document(symbol.editor);
    if (document != symbol.document || version != symbol.version)
        return base::fail("Document changed. Start Rename Symbol again.");
    return SendSymbolRename { symbol, std::string(name) };
}

base::Result<PromptOutcome> load_theme(PromptKind kind, std::string_view text, PromptContext& context)
{
    std::string_view typed = trim_space(text);
    // Only the color theme refuses empty text here; for an icon theme it goes on to the path
    // expansion.
    if (kind == PromptKind::LoadColorTheme && typed.empty())
        return base::fail("Enter a theme file or extension folder");
    auto path = TRY(expand_user_path(typed, context.pane_folder, context.home));
    // A reference, so the callback isn't copied. The emptiness test below is needed because
    // calling an empty `std::function` throws.
    auto& load = kind == PromptKind::LoadIconTheme ? context.apply_icon_theme : context.load_color_theme;
    if (!load)
        return base::fail("Themes cannot be loaded in this window");
    TRY(load(path));
    return SettingsChanged {};
}

base::Result<PromptOutcome> password_cache(std::string_view text, PromptContext& context)
{
    std::string_view typed = trim_space(text);
    std::uint64_t minutes = 0;
    // `all_of` is true for an empty range, hence the separate test for empty text. Signs, inner
    // spaces and decimal points fail the digit test.
    bool digits = !typed.empty() && std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
        for (char c : typed) {
            std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so the sum can't wrap. After 1844674407370955161 a final 5
            // gives exactly `UINT64_MAX` and passes; a final 6 lowers the limit to
            // 1844674407370955160 and is refused.
            if (minutes > (UINT64_MAX - digit) / 10) {
                digits = false;
                break;
            }
            minutes = minutes * 10 + digit;
        }
    }
    if (!digits)
        return base::fail("Enter a whole number of minutes, or 0");
    if (!context.profile)
        return base::fail("Settings are not available");
    TRY(settings::mutate_profile_settings(*context.profile, context.now_ms,
                                          [&](settings::Settings& s) { s.archive_password_cache_minutes = minutes; }));
    return SettingsChanged {};
}

// The targets of New Folder and Open / Create File, each once, in typed order.
base::Result<std::vector<panels::PanelLocation>> creation_targets(const PromptAction& action, std::string_view text,
                                                                 const PromptContext& context)
{
    std::string_view typed = trim_space(text);
    if (typed.empty())
        return base::fail("Enter a file or folder path");
    std::vector<std::string> names;
    // Only New Folder splits its text, and only with the setting on. Otherwise commas and
    // semicolons stay part of the one name.
    if (action.kind == PromptKind::NewFolder && context.process_multiple_names)
        names = TRY(panels::parse_destination_list(typed));
    else
        names.emplace_back(typed);

    const panels::PanelLocation& where = payload<LocationRef>(action).location;
    std::vector<panels::PanelLocation> targets;
    for (const auto& raw : names) {
        // Expansion follows the splitting, so a separator inside a variable's value doesn't cut a
        // name in two. The emptiness test is repeated on the expanded text, which is what becomes
        // the path.
        auto expanded = expand_path_input(raw);
        std::string name(expanded.text());
        if (name.empty())
            return base::fail("Enter a file or folder path");
        std::optional<panels::PanelLocation> target;
        // The rules depend on where the prompt was opened. Local folders accept absolute and home
        // paths, while archives and other locations accept only paths that stay below the folder.
        if (const auto* local = where.as_local()) {
            target = panels::PanelLocation::local(TRY(expand_user_path(name, local->path, context.home)));
        } else if (where.as_archive()) {
            if (name.starts_with('/') || !panels::validate_member_path(name) || !is_typed_member_path(name))
                return base::fail("Invalid archive path: " + name);
            target = TRY(panels::join_location(where, name));
        } else {
            if (name.starts_with('/'))
                return base::fail("Enter a relative path inside this folder");
            // Walks the name piece by piece. "a//b/" yields "a", an empty piece and "b", then
            // stops as nothing follows the last slash; empty pieces pass, while "." and ".." are
            // refused.
            std::string_view rest = name;
            while (!rest.empty()) {
                auto slash = rest.find('/');
                std::string_view piece = rest.substr(0, slash);
                if (piece == ".." || piece == ".")
                    return base::fail("Enter a relative path inside this folder");
                if (!piece.empty() && !base::utf8::is_valid(piece))
                    return base::fail("Invalid path component");
                rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
            }
            auto joined = panels::join_location(where, name);
            if (!joined)
                return base::fail("Invalid path component");
            target = std::move(*joined);
        }
        // Compares finished locations, not typed names, so two spellings that resolve to equal
        // locations count once. The linear search keeps the typed order.
        if (std::find(targets.begin(), targets.end(), *target) == targets.end())
            targets.push_back(std::move(*target));
    }
    return targets;
}

base::Result<PromptOutcome> run_or_open(const PromptAction& action, PromptContext& context)
{
    bool changed = false;
    // Both must hold: the prompt offered the checkbox (flag 1) and the context says to skip the
    // question from now on.
    if (action.flag == 1 && context.skip_run_confirmation) {
        if (!context.profile)
            return base::fail("Settings are not available");
        // If this write fails, the error returns from here and the program isn't opened either.
        TRY(settings::mutate_profile_settings(*context.profile, context.now_ms,
                                              [](settings::Settings& s) { s.confirm_run_programs = false; }));
        changed = true;
    }
    return OpenOnDesktop { payload<PathRef>(action).path, changed };
}

} // namespace

// Relies on the numeric values of `PromptKind`: 0 to 12 take text except 2, `StopProcess`. A new
// or renumbered kind has to respect that range or change this test.
bool prompt_has_input(PromptKind kind)
{
    auto k = static_cast<std::uint8_t>(kind);
    return k <= 12 && k != 2;
}

bool prompt_closes_on_outside_click(PromptKind kind)
{
    return prompt_has_input(kind) && kind != PromptKind::ForgetCollection;
}

std::string_view prompt_placeholder(PromptKind kind)
{
    switch (kind) {
    case PromptKind::SaveCollection:
    case PromptKind::ForgetCollection:
        return "Collection name";
    case PromptKind::SaveAs:
    case PromptKind::OpenOrCreateFile:
        return "Filename";
    case PromptKind::RenameSymbol:
    case PromptKind::RenameListEntry:
        return "New name";
    case PromptKind::LoadIconTheme:
    case PromptKind::LoadColorTheme:
        return "Theme path";
    case PromptKind::ArchivePasswordCache:
        return "Minutes";
    case PromptKind::GoToFolder:
        return "Location";
    case PromptKind::NewFolder:
        return "Folder name";
    default:
        return "";
    }
}

std::string prompt_confirm_label(const PromptAction& action, bool rename_mode)
{
    switch (action.kind) {
    case PromptKind::StopProcess:
        return action.flag == 1 ? "Force Terminate" : "Terminate";
    case PromptKind::Transfer:
        // Only for Transfer is the flag an operation kind; for other kinds it is a yes or no, so
        // this cast must stay in this case.
        return rename_mode ? "Rename/Move" : core::operation_kind_title(static_cast<core::OperationKind>(action.flag));
    case PromptKind::Delete:
        return action.flag == 1 ? "Delete Permanently" : "Move to Trash";
    case PromptKind::DeleteArchiveEntries:
    case PromptKind::DeleteRemoteEntries:
        return "Delete Entries";
    case PromptKind::DiscardTab:
    case PromptKind::DiscardOtherTabs:
        return "Discard Changes";
    case PromptKind::Quit:
        return "Quit Ostrel";
    case PromptKind::CloseWindow:
        return "Close Without Saving";
    case PromptKind::RunOrOpen:
        return "Open Anyway";
    default:
        return "OK";
    }
}

// Moving to the trash (Delete with flag 0) isn't counted, since the entries can still be brought
// back. `StopProcess` and `RunOrOpen` also fall to false.
bool prompt_confirm_discards_work(const PromptAction& action)
{
    switch (action.kind) {
    case PromptKind::Delete:
        return action.flag == 1;
    case PromptKind::DeleteArchiveEntries:
    case PromptKind::DeleteRemoteEntries:
    case PromptKind::DiscardTab:
    case PromptKind::DiscardOtherTabs:
    case PromptKind::Quit:
    case PromptKind::CloseWindow:
        return true;
    default:
        return false;
    }
}

// The text is passed on untrimmed and each case decides about spaces. Confirmation kinds ignore
// it.
base::Result<PromptOutcome> run_prompt_action(const PromptAction& action, std::string_view text,
                                              PromptContext& context)
{
    switch (action.kind) {
    case PromptKind::SaveCollection:
        return save_collection(text, context);
    case PromptKind::ForgetCollection:
        return forget(action, text, context);
    case PromptKind::StopProcess:
        return stop_process(action, context);
    case PromptKind::SaveAs:
        return save_as(action, text, context);
    case PromptKind::RenameSymbol:
        return rename_symbol(action, text, context);
    case PromptKind::LoadIconTheme:
    case PromptKind::LoadColorTheme:
        return load_theme(action.kind, text, context);
    case PromptKind::ArchivePasswordCache:
        return password_cache(text, context);
    case PromptKind::GoToFolder: {
        if (!context.resolve_typed_location)
            return base::fail("Folder or supported archive does not exist");
        return NavigateActivePane { TRY(context.resolve_typed_location(text)) };
    }
    case PromptKind::NewFolder:
    case PromptKind::OpenOrCreateFile: {
        // A window runs one background operation; starting another would orphan it.
        if (context.operation_running)
            return base::fail(std::string(wait_for_operation));
        auto kind = action.kind == PromptKind::NewFolder ? core::OperationKind::CreateFolder
                                                          : core::OperationKind::CreateFile;
        return CreateEntries { kind, TRY(creation_targets(action, text, context)), payload<LocationRef>(action).location };
    }
    case PromptKind::RenameListEntry: {
        if (context.operation_running)
            return base::fail(std::string(wait_for_operation));
        // The text must be one path component, so both separators and the two dot names are
        // refused. It isn't trimmed: " a" keeps its leading space in the new name.
        if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string_view::npos)
            return base::fail("Enter one valid file name");
        return RenameEntry { core::RenameRequest { payload<PathRef>(action).path, std::string(text) } };
    }
    case PromptKind::Transfer:
        return base::fail("Missing destination input");
    case PromptKind::Delete:
    case PromptKind::DeleteArchiveEntries:
    case PromptKind::DeleteRemoteEntries: {
        if (context.operation_running)
            return base::fail(std::string(wait_for_operation));
        // The flag is looked at only for plain Delete; the archive and remote kinds are settled
        // before it.
        core::OperationKind kind = action.kind == PromptKind::DeleteArchiveEntries ? core::OperationKind::DeleteArchiveEntries
            : action.kind == PromptKind::DeleteRemoteEntries                        ? core::OperationKind::DeleteRemoteEntries
            : action.flag == 1                                                      ? core::OperationKind::DeletePermanently
                                                                                    : core::OperationKind::MoveToTrash;
        return RemoveEntries { kind, payload<LocationList>(action).locations };
    }
    case PromptKind::DiscardTab:
        return CloseTab { payload<TabRef>(action) };
    case PromptKind::DiscardOtherTabs:
        return CloseTabs { payload<OtherTabs>(action) };
    case PromptKind::Quit:
        return QuitDiscarding {};
    case PromptKind::CloseWindow:
        // A running operation doesn't block closing. It is passed on so that the window can cancel
        // it first.
        return CloseWindowNow { context.operation_running };
    case PromptKind::RunOrOpen:
        return run_or_open(action, context);
    }
    // The switch has no default, which lets compilers warn about an unhandled kind. This line is
    // reached only by a value outside the enum.
    return base::fail("Unknown prompt action");
}


} // namespace app::prompts
