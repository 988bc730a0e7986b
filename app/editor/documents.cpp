/*
 * Moves text between files, archive members and open editors, and keeps track of what the disk
 * last held. Loading yields the text with a DiskStamp; its digest goes back into the next write as
 * the expected content, and a successful write returns a fresh stamp. The same stamp feeds the
 * disk checks, the comparison with the saved bytes and the drafts for hot exit. Whether a document
 * is unsaved is decided by its text version first and by the undo history's content identity
 * second. Settings for a file come from the nearest workspace folder found by walking up its
 * parents.
 */
#include "app/editor/documents.hpp"

#include "app/operations/workspace_edits.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/archives/member_edit.hpp"
#include "app/settings/configuration.hpp"
#include "app/settings/project_settings.hpp"
#include "app/state/saved_location.hpp"
#include "base/io.hpp"
#include "base/fs.hpp"

namespace app::editor {

namespace fs = std::filesystem;

namespace {

// The digest of the file at `path` now; none when there is no file.
base::Result<std::optional<base::ContentHash>> current_digest(const fs::path& path)
{
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile; O_NOCTTY keeps a terminal
    // device at this path from becoming the controlling terminal.
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) {
        // Only ENOENT means "no file". Any other failure, such as a denied read, stays an error,
        // or a forced write would take an unreadable file for an absent one.
        if (errno == ENOENT)
            return std::optional<base::ContentHash> {};
        return base::fail(base::os_error(errno));
    }
    // Takes the descriptor before hashing, because TRY returns early when the read fails.
    base::Fd file(raw);
    return std::optional<base::ContentHash>(TRY(base::content_hash_of_fd(raw)));
}

// `exists` tells a changed file (true) from one that has vanished (false); the message is the same
// for both.
WriteError conflict(bool exists)
{
    return WriteError { base::Error(std::string(panels::ExternalChange::message)), WriteConflict { exists } };
}

} // namespace

base::Result<LoadedFile> load_for_editing(const fs::path& path, const panels::TextEncoding& fallback)
{
    // The editor names the way on for a file it will not hold; the loader's own message is
    // the one the disk check shows for a file that grew past the limit.
    std::error_code ec;
    // The error code is tested last on purpose: when file_size fails it returns the largest
    // integer, which would pass for an oversized file. Anything that is not a regular file goes on
    // to the loader, which reports its own error.
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) > panels::text_limit_bytes && !ec)
        return base::fail("File exceeds the 16 MiB text editor limit. Use Edit as Hex to edit bytes.");
    auto loaded = TRY(panels::load_text_file(path, fallback));
    if (loaded.text.find('\0') != std::string::npos)
        return base::fail(std::string(binary_file_message));
    return LoadedFile { std::move(loaded.text), DiskStamp { loaded.digest, std::move(loaded.state), loaded.encoding } };
}

base::Result<LoadedFile> load_member_for_editing(const panels::PanelLocation& member,
                                                 const archives::FileSystemContext& context,
                                                 const panels::TextEncoding& fallback)
{
    // Taken before the read: an archive rewritten meanwhile shows as changed at the next check.
    // An archive on a server or in a provider has no file here to check.
    auto root = member.root_local_path();
    std::optional<panels::FileState> state;
    if (root)
        state = panels::file_state_at_path(*root);
    auto bytes = TRY(archives::read_member_for_editing(member, context));
    auto loaded = TRY(loaded_from_bytes(bytes, fallback));
    // loaded_from_bytes leaves the state empty, so the archive's is put in here. The digest stays
    // that of the member's bytes, not of the archive.
    if (state)
        loaded.stamp.state = std::move(*state);
    return loaded;
}

base::Result<LoadedFile> loaded_from_bytes(std::string_view bytes, const panels::TextEncoding& fallback)
{
    // A byte-order mark wins over the fallback and is remembered in the encoding's flag. Without
    // one the fallback is taken whole, its own flag included.
    auto sniffed = panels::sniff_bom(bytes, fallback.encoding);
    panels::TextEncoding encoding = sniffed.found ? panels::TextEncoding { sniffed.encoding, true } : fallback;
    auto text = TRY(panels::decode_text(encoding, bytes));
    // Looked for in the decoded text: UTF-16 holds zero bytes in plain text.
    if (text.find('\0') != std::string::npos)
        return base::fail(std::string(binary_file_message));
    // The digest is of the raw bytes rather than the decoded text, since it is later compared with
    // bytes from the disk.
    return LoadedFile { std::move(text), DiskStamp { base::content_hash(bytes), {}, encoding } };
}

WriteResult write_member_document(const panels::PanelLocation& member, std::string_view text,
                                  const panels::TextEncoding& encoding, const std::optional<base::ContentHash>& expected,
                                  bool force, const archives::FileSystemContext& context)
{
    // Encoding comes first, so text that the encoding cannot hold fails before the archive is
    // touched, as an error without a conflict.
    auto bytes = panels::encode_text_for_save(encoding, text);
    if (!bytes)
        return tl::unexpected(WriteError { bytes.error(), std::nullopt });
    // The cancel flag is new and nobody else holds it, so this rewrite cannot be cancelled from
    // outside.
    auto written = archives::write_archive_member(member, *bytes, expected, force, context, core::new_cancel_flag());
    if (!written) {
        auto& e = written.error();
        if (e.conflict)
            return tl::unexpected(WriteError { std::move(e.error), WriteConflict { e.member_exists } });
        return tl::unexpected(WriteError { std::move(e.error), std::nullopt });
    }
    // Pairs the digest of the member's bytes with the state of the archive file, as
    // load_member_for_editing does.
    return DiskStamp { base::content_hash(*bytes), panels::file_state_at_path(*member.root_local_path()), encoding };
}

WriteResult write_document(const fs::path& path, std::string_view text, const panels::TextEncoding& encoding,
                           const std::optional<base::ContentHash>& expected, bool force)
{
    // Encoded before the lock is taken: a failure here leaves the file alone, and other writers do
    // not wait for the conversion.
    auto bytes = panels::encode_text_for_save(encoding, text);
    if (!bytes)
        return tl::unexpected(WriteError { bytes.error(), std::nullopt });
    // A save and a workspace edit of many files never interleave.
    std::lock_guard write_lock(operations::file_write_lock());
    auto target = base::resolve_link_chain(path);
    if (!target)
        return tl::unexpected(WriteError { target.error(), std::nullopt });
    // Saved in place, so that the file keeps its inode, permissions, owner and hard links,
    // and a file the user may not write stays as it is. The save compares the file with what
    // the editor last saw under its lock; "write anyway" compares with what is there now.
    std::optional<base::ContentHash> seen = expected;
    // Forcing only swaps the expected digest for the one read now; the save still compares. If the
    // editor saw A and the disk holds B, the save expects B, and a further change to C before it
    // runs is still a conflict. A missing file gives none, so the save then expects no file.
    if (force) {
        auto now = current_digest(*target);
        if (!now)
            return tl::unexpected(WriteError { now.error(), std::nullopt });
        seen = *now;
    }
    if (auto saved = panels::save_text_file_locked(*target, seen, *bytes); !saved) {
        auto& e = saved.error();
        // An external change without a current digest means the file is gone, which the conflict
        // reports as not existing.
        if (e.external_change)
            return tl::unexpected(conflict(e.external_change->current.has_value()));
        return tl::unexpected(WriteError { std::move(e.error), std::nullopt });
    }
    // The state is taken at `path`, not at the resolved target, because disk_checks goes by the
    // document's path as well.
    return DiskStamp { base::content_hash(*bytes), panels::file_state_at_path(path), encoding };
}

// A differing version alone does not mean unsaved. Saved at version 5 with content 3, typing gives
// version 6 with content 4, which is unsaved; undo gives version 7 with content 3 again, which is
// not.
bool has_unsaved_changes(const EditorDocument& document, const gui::App& app)
{
    const EditorState& state = document.view.read(app);
    if (state.text_version() == document.saved_version)
        return false;
    const auto& saved = document.saved_content;
    // The remembered content counts only while it belongs to the saved version; without it the
    // version comparison stands.
    return !saved || saved->version != document.saved_version || saved->content != state.undo().content();
}

void mark_saved(EditorDocument& document, std::uint64_t version, const gui::App& app)
{
    const EditorState& state = document.view.read(app);
    document.saved_version = version;
    // The history can only name the content of the text as it is now. If version 8 was written and
    // the text is at 9 by then, the content of 8 is unknown, so it is cleared and the document
    // stays unsaved.
    if (version == state.text_version())
        document.saved_content = EditorDocument::SavedContent { version, state.undo().content() };
    else
        document.saved_content.reset();
}

std::string editor_status_text(const EditorStatus& status)
{
    // The first state that holds wins: a running save hides read-only, and read-only hides saved
    // or modified.
    std::string text = status.saving ? "Saving\u2026" : status.read_only ? "Read only" : status.saved ? "Saved" : "Modified \u00b7 F2 / Ctrl+S to save";
    if (status.detail)
        text = fmt::format("{} \u00b7 {}", text, *status.detail);
    if (status.reload_error)
        text = fmt::format("{} \u00b7 Could not reload: {}", text, *status.reload_error);
    return text;
}

// Settles a document whose version differs but whose bytes may not. On a match it also changes the
// document, through mark_saved, so that later calls to has_unsaved_changes answer false without
// hashing.
bool text_matches_saved_file(EditorDocument& document, const gui::App& app)
{
    const EditorState& state = document.view.read(app);
    if (document.read_only || state.text_version() == document.saved_version || !document.stamp.digest)
        return false;
    const ::text::Rope& text = state.text();
    const base::ContentHash& saved = *document.stamp.digest;
    base::ContentHash now;
    // In the default encoding the rope's bytes are the file's bytes. A length difference settles
    // most edits without hashing, and the chunks are hashed without joining them into one string.
    if (document.stamp.encoding == panels::TextEncoding {}) {
        if (text.len().value != saved.len)
            return false;
        base::Sha256 hash;
        for (std::string_view chunk : text.chunks())
            hash.update(chunk);
        // Built by hand from length and hash, so it must stay equal to what base::content_hash
        // gives for the same bytes.
        now = { text.len().value, hash.finish() };
    } else {
        // Other encodings, and UTF-8 with a mark, differ from the rope's bytes, so the whole text
        // is encoded. Text that cannot be encoded cannot equal what was saved.
        auto encoded = panels::encode_text_for_save(document.stamp.encoding, text.to_string());
        if (!encoded)
            return false;
        now = base::content_hash(*encoded);
    }
    if (now != saved)
        return false;
    mark_saved(document, state.text_version(), app);
    return true;
}

EditorDocument& EditorDocuments::add(EditorDocument document)
{
    // Read before the document is moved from. A document already stored under the id is replaced,
    // and references to the other documents stay valid because std::map does not move its nodes.
    std::uint64_t id = document.id;
    return m_documents.insert_or_assign(id, std::move(document)).first->second;
}

EditorDocument* EditorDocuments::find(std::uint64_t id)
{
    auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : &it->second;
}

const EditorDocument* EditorDocuments::find(std::uint64_t id) const
{
    auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : &it->second;
}

// Paths are compared as written, without resolving links. One file may be open both read-only and
// editable, so the flag is part of the match; among several matches the lowest id wins.
EditorDocument* EditorDocuments::find_path(const fs::path& path, bool read_only)
{
    for (auto& [id, document] : m_documents)
        if (document.path == path && document.read_only == read_only)
            return &document;
    return nullptr;
}

app::state::SavedTab saved_tab_of(EditorDocument& document, const gui::App& app, app::state::HotExitMode mode)
{
    namespace st = app::state;
    const EditorState& state = document.view.read(app);
    // A file inside an archive comes back from its location; drafts keep local files only.
    if (document.member)
        return st::FileTab { panels::to_saved(*document.member), document.read_only, std::nullopt };
    // Undone back to the saved text counts as saved here too: no draft of what the file holds.
    std::uint64_t saved_version = has_unsaved_changes(document, app) ? document.saved_version : state.text_version();
    // With text undone to what was saved as version 5, version 7 is passed as 7 and 7; with real
    // edits it is 7 and 5.
    st::EditorFacts facts { true, document.read_only, state.text_version(), saved_version, st::DocumentKind::LocalFile };
    if (!st::editor_qualifies_for_draft(facts, mode))
        return st::FileTab { st::SavedLocation::local_path(document.path.string()), document.read_only, std::nullopt };
    st::TextDraft draft;
    draft.id = document.id;
    draft.target = st::LocalTarget { document.path.string() };
    draft.codec = st::DraftCodec { std::string(panels::encoding_name(document.stamp.encoding.encoding)),
                                   document.stamp.encoding.bom };
    // A document never written has no base: the empty text's digest stands for "no file".
    draft.saved = document.stamp.digest.value_or(base::content_hash(""));
    draft.language = document.language;
    draft.cursor = cursor_position_of(state);
    // The rope is turned into a string only when the callback runs. The kept copy lives in the
    // document, which is why this function takes it as non-const.
    draft.text = st::hot_exit_text(document.hot_exit, state.text_version(), [&] { return state.text().to_string(); });
    return draft;
}

app::state::CursorPosition cursor_position_of(const EditorState& state)
{
    const auto& text = state.text();
    ::text::ByteCount caret = std::min(state.cursor_offset(), text.len());
    auto point = text.offset_to_point(caret);
    ::text::ByteCount row_start = text.row_start(point.row);
    app::state::CursorPosition position;
    position.line = static_cast<std::uint32_t>(point.row.value);
    // Counted from the row's start in UTF-16 units, not bytes: after "a" and an emoji of four
    // UTF-8 bytes, the caret is 5 bytes in and the column is 3.
    position.character = static_cast<std::uint32_t>((text.offset_to_utf16(caret) - text.offset_to_utf16(row_start)).value);
    position.scroll_y = state.scroll_y();
    position.scroll_x = state.scroll_offset().x.value;
    return position;
}

void restore_cursor_position(EditorState& state, const app::state::CursorPosition& position, gui::Context<EditorState>& cx)
{
    const auto& text = state.text();
    // Empty text still has one row, so `rows - 1` cannot wrap below zero.
    std::uint64_t rows = text.line_feeds().value + 1;
    ::text::RowCount row(std::min<std::uint64_t>(position.line, rows - 1));
    ::text::ByteCount start = text.row_start(row);
    ::text::ByteCount end = text.row_end(row);
    auto units = text.offset_to_utf16(start) + ::text::Utf16Count(position.line < rows ? position.character : 0);
    ::text::ByteCount caret = std::min(text.utf16_to_offset(units), end);
    if (position.line >= rows)
        caret = end;
    // The text may have changed since the position was kept, so the offset is moved back to a
    // character boundary.
    state.move_to(text.floor_char_boundary(caret), false, cx);
    // The kept scroll values are not used here; the view scrolls to wherever the caret ended up.
    state.scroll_to_offset(state.cursor_offset(), ui_base::input::state::ScrollBound::Either);
}

std::optional<std::string> cursor_key(const fs::path& path)
{
    auto key = app::state::saved_location_json(app::state::SavedLocation::local_path(path.string()));
    if (!key)
        return std::nullopt;
    return *key;
}

std::optional<DraftContent> draft_content(const app::state::TextDraft& draft)
{
    // The way back from the draft saved_tab_of makes; a draft with another kind of target, or
    // without text, gives none.
    const auto* local = std::get_if<app::state::LocalTarget>(&draft.target);
    if (!local || !draft.text)
        return std::nullopt;
    DraftContent content;
    content.path = local->path;
    content.text = *draft.text;
    // A label no longer known falls back to UTF-8 while the draft's byte-order mark flag is kept.
    auto encoding = panels::encoding_for_label(draft.codec.encoding);
    content.stamp.encoding = panels::TextEncoding { encoding.value_or(panels::Encoding::Utf8), draft.codec.bom };
    // Only the file's state is read here, not its content: the draft's text is what the editor
    // shows.
    content.stamp.state = panels::file_state_at_path(content.path);
    // The file as the draft's text was based on it; an outside change since then is a
    // conflict at the next save.
    content.stamp.digest = draft.saved;
    content.cursor = draft.cursor;
    return content;
}

std::vector<panels::DocumentCheck> disk_checks(const EditorDocuments& documents)
{
    std::vector<panels::DocumentCheck> checks;
    for (const auto& [id, document] : documents) {
        // A document never written has no file to compare with.
        if (!document.stamp.digest)
            continue;
        // An archive member's `path` is display text and names no file on disk, so the member's
        // own location has to be used.
        auto location = document.member ? *document.member : panels::PanelLocation::local(document.path);
        // The digest travels with the check so that reload_step can tell whether the result still
        // fits the document.
        checks.push_back(panels::DocumentCheck { std::move(location), document.stamp.state, id,
                                                 *document.stamp.digest, document.read_only, false,
                                                 document.stamp.encoding });
    }
    return checks;
}

ReloadStep reload_step(const panels::DocumentCheckResult& result, bool unsaved, bool saving,
                       const base::ContentHash& current_digest)
{
    // Edits of the user's are never replaced by the disk's text; a save decides then.
    if (unsaved || saving || result.digest != current_digest)
        return ReloadStep::Ignore;
    if (std::holds_alternative<panels::DocumentCheckResult::Failed>(result.outcome))
        return ReloadStep::KeepError;
    if (std::holds_alternative<panels::DocumentCheckResult::Reloaded>(result.outcome))
        return ReloadStep::Reload;
    // Any other outcome means the earlier read error no longer applies.
    return ReloadStep::ClearError;
}

FileWorkspace file_workspace(const fs::path& file, const settings::Settings& s)
{
    FileWorkspace found;
    // For /a/b/c.txt this tries /a/b, /a and then /. The nearest match wins, and settings of outer
    // folders are not merged in.
    for (fs::path dir = file.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        // A folder the settings already know is taken with those settings, and its settings.json
        // is not read.
        if (auto known = s.vscode.workspaces.find(dir.string()); known != s.vscode.workspaces.end()) {
            found.folder = dir;
            found.settings = known->second;
            break;
        }
        std::error_code ec;
        // A folder with this file ends the search even when the file cannot be read; the folder is
        // then set but its settings stay empty.
        if (fs::is_regular_file(dir / ".vscode" / "settings.json", ec)) {
            found.folder = dir;
            if (auto read = settings::read_workspace_settings(dir); read && *read)
                found.settings = **read;
            break;
        }
        // The parent of the root is the root itself, so without this check the loop would not end.
        // A relative path ends on the empty parent instead.
        if (dir == dir.root_path())
            break;
    }
    // Without a folder the result is not trusted.
    found.trusted = found.folder && settings::path_in_folder_list(s.trusted_folders, *found.folder);
    return found;
}

std::optional<base::json::Value> configured_file_setting(const fs::path& file, const settings::Settings& s,
                                                         std::string_view key, const std::optional<std::string>& language)
{
    // Built once, on the first call, and shared by all later ones.
    static const settings::ConfigurationRegistry registry = settings::builtin_configuration_schema();
    FileWorkspace workspace = file_workspace(file, s);
    // The pointer refers to the local `workspace`, which outlives the call; null stands for no
    // workspace settings.
    return settings::effective_configuration(registry, key, s.vscode.configuration,
                                             workspace.settings ? &*workspace.settings : nullptr, workspace.trusted, language);
}

std::optional<panels::TextEncoding> configured_file_encoding(const fs::path& file, const settings::Settings& s,
                                                             const std::optional<std::string>& language)
{
    auto value = configured_file_setting(file, s, "files.encoding", language);
    // A value that is not a string is treated like a missing one, which leaves the caller its own
    // fallback.
    if (!value || !value->is_string() || value->get<std::string>() == "utf8")
        return std::nullopt;
    auto encoding = panels::parse_encoding_name(value->get<std::string>());
    if (!encoding)
        return std::nullopt;
    return *encoding;
}

Indentation configured_indentation(const fs::path& file, const settings::Settings& s,
                                   const std::optional<std::string>& language)
{
    // Starts from the defaults, and each setting replaces only its own field: a tab size of 0 or
    // 33 leaves 2 and does not affect insertSpaces.
    Indentation indentation;
    // The schema bounds the size; a hand-written value outside them is not taken.
    if (auto size = configured_file_setting(file, s, "editor.tabSize", language);
        size && size->is_number_integer() && size->get<std::int64_t>() >= 1 && size->get<std::int64_t>() <= 32)
        indentation.tab_size = static_cast<std::uint64_t>(size->get<std::int64_t>());
    // Only a real boolean counts; the string "false" leaves spaces on.
    if (auto spaces = configured_file_setting(file, s, "editor.insertSpaces", language); spaces && spaces->is_boolean())
        indentation.insert_spaces = spaces->get<bool>();
    return indentation;
}

} // namespace app::editor
