// The documents the window's editors show: one record per open file (its editor state, the
// file it came from and what the disk held when the text was read or last written), the
// reading of a local file for editing, and the write of an editor's text that never loses
// an edit made outside: the new text goes to a temporary file beside the target, the
// target is checked again right before the rename, and a change found there stops the
// write as a conflict for the window to ask about.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/archives/unlock.hpp"
#include "app/panels/encoding.hpp"
#include "app/panels/text_file.hpp"
#include "app/settings/model.hpp"
#include "app/state/cursor_position.hpp"
#include "app/state/recovery.hpp"
#include "base/content_hash.hpp"
#include "base/result.hpp"
#include "gui/entity.hpp"
#include "ui-base/input/state.hpp"

namespace app::editor {

using ui_base::input::state::EditorState;

// What the disk held when the editor's text was read or last written.
struct DiskStamp {
    // None: there was no file (a document not saved yet).
    std::optional<base::ContentHash> digest;
    panels::FileState state;
    panels::TextEncoding encoding;
};

// How Tab indents in a file's editor: "editor.tabSize" columns, with spaces unless
// "editor.insertSpaces" is off (defaults 2 and on).
struct Indentation {
    std::uint64_t tab_size { 2 };
    bool insert_spaces { true };
    bool operator==(const Indentation&) const = default;
};
struct LoadedFile {
    std::string text;
    DiskStamp stamp;
    // Filled in by whoever knows the settings (the window's load job).
    Indentation indentation {};
};

inline constexpr std::string_view binary_file_message = "The file contains binary data";

// Reads a local file for editing: a regular file of at most 16 MiB holding text (a NUL
// byte is binary data), in the encoding its byte-order mark names, else `fallback`. Bytes
// that do not decode are never replaced: the file does not open ("Invalid {id} text").
base::Result<LoadedFile> load_for_editing(const std::filesystem::path& path, const panels::TextEncoding& fallback = {});

// The encoding "files.encoding" gives a local file: the user settings with, over them, the
// settings of the nearest workspace folder above the file (one the settings know, or one
// holding ".vscode/settings.json"; whether it is trusted counts as for every setting), for
// the file's language. None for "utf8", no value or a name no table knows.
std::optional<panels::TextEncoding> configured_file_encoding(const std::filesystem::path& file, const settings::Settings& settings,
                                                             const std::optional<std::string>& language);
// The workspace folder nearest above a file (one the settings know, or one holding
// ".vscode/settings.json"), its settings and whether it is trusted.
struct FileWorkspace {
    std::optional<std::filesystem::path> folder;
    std::optional<base::json::Value> settings;
    bool trusted { false };
};
FileWorkspace file_workspace(const std::filesystem::path& file, const settings::Settings& settings);
// Any setting the same way: the effective value of `key` for the file and its language.
std::optional<base::json::Value> configured_file_setting(const std::filesystem::path& file,
                                                         const settings::Settings& settings, std::string_view key,
                                                         const std::optional<std::string>& language);

// The indentation of a file's editor from its settings.
Indentation configured_indentation(const std::filesystem::path& file, const settings::Settings& settings,
                                   const std::optional<std::string>& language);

// The editor's text of bytes read from elsewhere (a remote file): the encoding its byte-order
// mark names, else `fallback`; NUL bytes are binary data. The stamp holds their digest.
base::Result<LoadedFile> loaded_from_bytes(std::string_view bytes, const panels::TextEncoding& fallback = {});

// Reads a file inside an archive for editing, with the same limits and encoding rules; the
// stamp's state is the archive file's, so that the disk check sees the archive change.
base::Result<LoadedFile> load_member_for_editing(const panels::PanelLocation& member,
                                                 const archives::FileSystemContext& context,
                                                 const panels::TextEncoding& fallback = {});

// A write stopped because the file is not what the editor last saw: it changed, vanished,
// or (for a new destination) another file is there already.
struct WriteConflict {
    bool exists { true };
};
struct WriteError {
    base::Error error;
    std::optional<WriteConflict> conflict;
};
using WriteResult = tl::expected<DiskStamp, WriteError>;

// Writes `text` in `encoding` to `path` (a symbolic link there stays and its target is
// replaced). `expected` is the digest of what the editor last saw of that file: it must
// still match, before the write and again right before the rename; none means no file may
// be there. `force` writes whatever the disk holds now (the user said so).
WriteResult write_document(const std::filesystem::path& path, std::string_view text,
                           const panels::TextEncoding& encoding, const std::optional<base::ContentHash>& expected,
                           bool force);

// Writes `text` into the archive member: one rewrite of the archive, with the same conflict
// rule as a local file (`expected` is the digest of the member's bytes as the editor saw them).
WriteResult write_member_document(const panels::PanelLocation& member, std::string_view text,
                                  const panels::TextEncoding& encoding, const std::optional<base::ContentHash>& expected,
                                  bool force, const archives::FileSystemContext& context);

// One open document of a window.
struct EditorDocument {
    std::uint64_t id { 0 };
    // For a file inside an archive, its display text ("/x/a.zip!/docs/a.txt"): the tab's
    // name and the language come from it.
    std::filesystem::path path;
    // The archive member the document edits; none for a local file.
    std::optional<panels::PanelLocation> member;
    std::string language;
    gui::Entity<EditorState> view;
    // A read-only copy for the second pane while both panes show the document (one view is
    // drawn once per frame); made from the text at that moment.
    std::optional<gui::Entity<EditorState>> secondary;
    bool read_only { false };
    // The text version that matches the disk (set by loading and by each write).
    std::uint64_t saved_version { 0 };
    // The history's identity of that text (`text::UndoManager::content`), so that undo back
    // to it counts as saved; it holds only while `version` is still the saved version.
    struct SavedContent {
        std::uint64_t version { 0 };
        std::uint64_t content { 0 };
    };
    std::optional<SavedContent> saved_content {};
    bool saving { false };
    DiskStamp stamp;
    // Why the file could not be read again when it changed on disk.
    std::optional<std::string> disk_error;
    // The text kept for hot exit, copied once per text version.
    app::state::HotExitText hot_exit;
    // The folder that must be trusted before this local file counts as trusted (its
    // workspace folder or its own folder); none when it is trusted. Kept by the window's
    // language set-up; the extension hosts see the document by it.
    std::optional<std::filesystem::path> untrusted_folder {};
};

bool has_unsaved_changes(const EditorDocument& document, const gui::App& app);
// The text of `version` matches the disk now (a load or a write of it); when that is the
// text as it stands, undo and redo back to it count as saved too.
void mark_saved(EditorDocument& document, std::uint64_t version, const gui::App& app);

// The status line under an editor: "Saving…", "Read only", "Saved" or "Modified · F2 /
// Ctrl+S to save", then " · " and the detail when there is one, then " · Could not
// reload: " and the error when the last reload from disk failed.
struct EditorStatus {
    bool saving { false };
    bool read_only { false };
    bool saved { false };
    std::optional<std::string> detail {};
    std::optional<std::string> reload_error {};
};
std::string editor_status_text(const EditorStatus& status);

// Whether the text, changed since its saved version (say while the save ran), still
// encodes to exactly the bytes last saved; then that version becomes the saved one. A
// read-only editor, or a version already matched, answers false. UTF-8 without a mark
// compares lengths first and hashes the text's chunks in place.
bool text_matches_saved_file(EditorDocument& document, const gui::App& app);

class EditorDocuments {
public:
    EditorDocument& add(EditorDocument document);
    EditorDocument* find(std::uint64_t id);
    const EditorDocument* find(std::uint64_t id) const;
    // The document of this file opened with this read-only flag.
    EditorDocument* find_path(const std::filesystem::path& path, bool read_only);
    void remove(std::uint64_t id) { m_documents.erase(id); }
    bool empty() const { return m_documents.empty(); }
    auto begin() { return m_documents.begin(); }
    auto end() { return m_documents.end(); }
    auto begin() const { return m_documents.begin(); }
    auto end() const { return m_documents.end(); }

private:
    std::map<std::uint64_t, EditorDocument> m_documents;
};

// The on-disk check of every document: what the background pass compares.
std::vector<panels::DocumentCheck> disk_checks(const EditorDocuments& documents);

// The saved form of a document's tab: the file, or with unsaved text that hot exit keeps,
// a draft holding that text (what the disk held then is its base, so a later save still
// sees an outside change).
app::state::SavedTab saved_tab_of(EditorDocument& document, const gui::App& app, app::state::HotExitMode mode);
// Where an editor's caret and scroll stand, as the session and the cursor memory keep it
// (rows and UTF-16 columns, so that it survives a change of encoding).
app::state::CursorPosition cursor_position_of(const EditorState& state);
// Puts the caret back (clamped to the text: a shorter file keeps it at the end of its last
// row) and scrolls it into view.
void restore_cursor_position(EditorState& state, const app::state::CursorPosition& position, gui::Context<EditorState>& cx);
// The key of a document's cursor memory: its saved location as JSON text.
std::optional<std::string> cursor_key(const std::filesystem::path& path);

// A document's text and disk stamp from a restored draft.
struct DraftContent {
    std::filesystem::path path;
    std::string text;
    DiskStamp stamp;
    bool read_only { false };
    app::state::CursorPosition cursor;
};
std::optional<DraftContent> draft_content(const app::state::TextDraft& draft);

// What a changed file means for its document: its text read again (only while it has no
// unsaved edits and is not being written), or its error kept to show.
enum class ReloadStep : std::uint8_t { Ignore, Reload, KeepError, ClearError };
ReloadStep reload_step(const panels::DocumentCheckResult& result, bool unsaved, bool saving,
                       const base::ContentHash& current_digest);

} // namespace app::editor
