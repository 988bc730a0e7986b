// Editor tabs in the window: opening a file in a pane tab with the code editor, saving it
// (Ctrl+S) through the editor documents' safe write, the question when the disk is not what
// the editor saw ("Yes", "Save as…", "Cancel") and the Save as prompt, the unsaved-changes
// question when an editor tab closes, the background pass that reads a clean document
// again when its file changed, and files dropped onto an editor.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/chrome/pane_tabs.hpp"
#include "app/commands/close_guard.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/editor/documents.hpp"
#include "app/panels/model.hpp"
#include "app/panels/navigation.hpp"
#include "app/panels/text_file.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/shared_commands.hpp"
#include "gui/context.hpp"
#include "gui/subscription.hpp"
#include "gui/window_id.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "text/units.hpp"

namespace app::editor {
struct LanguageContributions;
}

namespace app::settings {
struct Settings;
}

namespace textmate {
class Theme;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view could_not_save_title = "Could Not Save File";
inline constexpr std::string_view could_not_reload_settings_title = "Could Not Reload Settings";

// The window's editors: the open documents, the window they live in and the disk check.
struct WindowEditors {
    editor::EditorDocuments documents;
    // What editors choose their TextMate grammars from; made on first use.
    std::shared_ptr<editor::LanguageContributions> language_contributions;
    // The token theme the editors' TextMate highlighters were made with.
    std::shared_ptr<const ::textmate::Theme> textmate_theme;
    // Editors whose save is waiting for its participants (the formatter on save).
    std::set<std::uint64_t> participants_running;
    std::optional<gui::WindowId> window;
    gui::App* app { nullptr };
    std::vector<gui::Subscription> subscriptions;
    std::optional<gui::Task<void>> disk_check;
    // The editors visited, across files and panes, for Alt+Left and Alt+Right.
    panels::NavigationHistory navigation;
};

// Opens a local file in an editor tab of `pane`: a tab already showing its document is
// selected; otherwise the file is read on a background job and its tab placed after the
// active one (a result for a pane that has moved on meanwhile is dropped).
void open_editor_file(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, bool read_only,
                      gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> opener = std::nullopt);
// Shows a local file read-only in the quick-view tab `tab_id` of `pane` once it is read,
// while that tab still waits for it; the keys stay where they are.
void open_editor_preview(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, std::uint64_t tab_id,
                         gui::Window& window, gui::Context<Ostrel>& cx);
// The same for a file inside an archive (read-only, whatever the archive allows).
void open_archive_member_preview(Ostrel& ostrel, std::size_t pane, panels::PanelLocation member, std::uint64_t tab_id,
                                 gui::Window& window, gui::Context<Ostrel>& cx);
// Opens a file inside an archive in an editor tab of `pane`, read-only when the archive
// cannot be rewritten (or when it is only viewed, F3); Ctrl+S writes it back into the archive.
enum class MemberAccess { Edit, View };
void open_archive_member_editor(Ostrel& ostrel, std::size_t pane, panels::PanelLocation member, gui::Window& window,
                                gui::Context<Ostrel>& cx, MemberAccess access = MemberAccess::Edit);
// F4 on a file of a provider (a saved connection, an extension's file system, the program's
// own): edited where it is when it can be, else read.
void edit_provider_location(Ostrel& ostrel, std::size_t pane, const panels::PanelLocation& location, gui::Window& window,
                            gui::Context<Ostrel>& cx);
// Brings each editor tab's saved form up to date before the session is saved: the file, or
// a draft with the unsaved text when "files.hotExit" keeps it.
void refresh_editor_drafts(Ostrel& ostrel);
// The cursor memory of the open editors for the session save, the active one last.
std::vector<state::EditorCursor> editor_cursors(const Ostrel& ostrel);
// Reads the files of the editor tabs a session restored; drafts get their kept text back.
void reopen_restored_editors(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The editor of an editor tab; none for other tabs.
std::optional<gui::AnyElement> render_editor_tab(Ostrel& ostrel, std::size_t pane, const state::PaneTab& tab,
                                                 gui::Window& window, gui::Context<Ostrel>& cx);
// Moves the keys between the active pane and its editor as the pane's active tab changes.
void follow_pane_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app);
// The navigation ring: the active pane's editor, once it shows, is recorded as a visit (the
// position it is left at is kept in its entry), and the target of a back or forward step gets
// its caret back there.
void record_editor_visit(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app);
// Whether the active editor can go back (forward) in the ring.
bool editor_can_navigate(const Ostrel& ostrel, panels::NavigationDirection direction);
// A jump inside an editor's document to [start, end) (a definition in the same file):
// selected, shown, and recorded so that back returns to where the caret was.
void jump_within_editor(Ostrel& ostrel, std::uint64_t editor, ::text::ByteCount start, ::text::ByteCount end,
                        gui::Context<Ostrel>& cx);
// The changes strip of the window's text comparison for one of its sides: the heading and,
// per change, its label ("+ 4", "− 2", "~ 7") and the side's line (from 1). None when the
// changes are not a list; a change without a number kind or line ends the buttons there.
struct ComparisonStrip {
    std::string heading;
    struct Change {
        std::string label;
        std::int64_t line { 0 };
    };
    std::vector<Change> changes;
};
std::optional<ComparisonStrip> comparison_strip(std::string_view title, const base::json::Value& value, bool original_side);
// An editor tab's title, glyph and unsaved mark.
void describe_editor_tab(const Ostrel& ostrel, const state::PaneTab& tab, chrome::TabInfo& info, const gui::App& app);

// A tab's close button, Ctrl+W and the tab menu: closes at once, refuses while the
// document is being written, or asks "Unsaved changes" first.
void request_close_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx);
void request_close_other_tabs(Ostrel& ostrel, std::size_t pane, std::uint64_t kept_tab_id, gui::Context<Ostrel>& cx);
// A tab went: its document goes with the last tab that showed it.
void release_closed_editor(Ostrel& ostrel, const state::PaneTab& closed);
// A local file opened for an extension host without a tab: read on a background job (its
// canonical path), then `done` gets the editor (an open one of that file, or a new one) or the
// error, and whether the editor is new.
using HostOpenDone = std::function<void(Ostrel&, base::Result<std::pair<std::uint64_t, bool>>, gui::Window&, gui::Context<Ostrel>&)>;
void open_editor_for_host(Ostrel& ostrel, std::filesystem::path path, HostOpenDone done, gui::Context<Ostrel>& cx);
// What a host's open reads on its background job: the file's canonical path (links followed)
// and its text in `encoding`, or in the one "files.encoding" gives it when none is named.
using HostFileRead = base::Result<std::pair<std::filesystem::path, editor::LoadedFile>>;
HostFileRead read_file_for_host(const std::filesystem::path& path, const app::settings::Settings& settings,
                                std::optional<panels::TextEncoding> encoding = std::nullopt);
// OpenResult of a file an extension host asked for: its real path and text, or why it did not
// read; `done` answers the host (it knows whether anyone still waits).
struct HostDocumentOpened {
    HostOpenDone done;
    HostFileRead loaded;
};
// The file's editor (a new one unless the file is open already) goes to `done`.
void handle_host_document_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// Shows the editor in `pane` (its tab there, or a new one after the active tab), focused.
void show_editor_in_pane(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx);
// Closes an editor that no tab shows (its caret remembered); editors that are saving stay.
void close_unshown_editor(Ostrel& ostrel, std::uint64_t editor);

// Writes the editor's text to `to` (its own file when none); `force` writes whatever the
// disk holds. A conflict opens the external-change question.
void save_editor(Ostrel& ostrel, std::uint64_t editor, std::optional<std::filesystem::path> to, bool force,
                 gui::Context<Ostrel>& cx);
// Where an editor's document is read from: a local file, or a file inside an archive (then
// `path` is its display text).
struct DocumentSource {
    std::filesystem::path path;
    std::optional<panels::PanelLocation> member;
    // The tab a new tab goes back to when it closes; the active tab of its pane when none.
    std::optional<std::uint64_t> opener {};
};
// What an editor's file load answers: the pane's open request (`stamp`, the pane's request
// counter when it was made; a later request replaces it), or the tab `into` that waits for the
// file (gone once closed; a quick view waits for `previewed` and moves on with its cursor).
struct DocumentRequest {
    std::size_t pane { 0 };
    std::uint64_t stamp { 0 };
    std::optional<std::uint64_t> into {};
    std::optional<std::filesystem::path> previewed {};
};
// OpenResult of an editor's file load: the text read for `request`, or why it did not read.
struct DocumentOpened {
    DocumentRequest request;
    DocumentSource source;
    bool read_only { false };
    base::Result<editor::LoadedFile> loaded;
};
// A result nobody waits for any more changes nothing and shows nothing; an open into a pane
// hands on the presses held while it ran however it ends.
void handle_document_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// SaveResult: what writing an editor's text came to; `version` is the text version written.
struct SaveResult {
    std::uint64_t editor { 0 };
    std::filesystem::path path;
    std::uint64_t version { 0 };
    editor::WriteResult written;
};
// A save whose editor was closed meanwhile still reloads a saved profile settings file.
void handle_save_result(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// TextReloaded: what the disk check found for one open editor's file.
struct TextReloaded {
    panels::DocumentCheckResult result;
};
// A result for a closed editor, or one edited or saving meanwhile, changes nothing.
void handle_text_reloaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// The external-change question's answer: 0 writes anyway, 1 opens "Save as", else nothing.
void answer_external_change(Ostrel& ostrel, std::size_t answer, gui::Window& window, gui::Context<Ostrel>& cx);

// Files dropped onto an editor: their paths typed into the text at the drop point.
void drop_paths_into_editor(Ostrel& ostrel, std::uint64_t editor, const std::vector<std::filesystem::path>& paths,
                            gui::Point<gui::Pixels> at, gui::Window& window, gui::Context<Ostrel>& cx);

// The active editor as the command conditions see it.
// The editor of the active pane's active tab.
std::optional<std::uint64_t> active_editor(const Ostrel& ostrel);
void describe_active_editor(const Ostrel& ostrel, commands::CommandStateSnapshot& snapshot, const gui::App& app);

// What closing the window would do to the editors: a write still running, unsaved text.
void describe_editors_for_close(const Ostrel& ostrel, commands::CloseFacts& facts, const gui::App& app);

// An entry moved or renamed from `from` to `to`: every editor of a local file at or below
// `from` is that file at its new place from now on (its tabs too). True when one followed.
bool follow_moved_entry(Ostrel& ostrel, const std::filesystem::path& from, const std::filesystem::path& to);
// The open editors of this window, and of the others once this update is over, follow files
// and folders that moved (each `from` to its `to`): their tabs and the saved session name the
// new paths, and their language servers hear the new names. Whether one here followed.
bool follow_moved_editors(Ostrel& ostrel, const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves,
    gui::Context<Ostrel>& cx);

// "edit" (F4) and "save" (Ctrl+S); "close-tab" asks for unsaved editors.
void fill_editor_entry_points(commands::EntryPoints& entries);
// Escape while the active editor's snippet tab stops are live ends them and goes no further
// (the window's Escape would close the tab over the inserted text); true when taken.
bool snippet_escape_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::App& app);

// The open editors as the prompt checks see them.
std::vector<prompts::OpenEditor> prompt_editors(const Ostrel& ostrel);
// Carries out the outcomes of the editor prompts (Save as, discarding tabs); none for others.
std::optional<base::Result<void>> carry_out_editor_outcome(Ostrel& ostrel, const prompts::PromptOutcome& outcome,
                                                           gui::Context<Ostrel>& cx);

// The 400 ms loop that reads clean documents again when their files changed on disk.
void start_editor_disk_check(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
