// Text edits from language servers and extensions applied to many files at once, all or
// nothing: every target is checked, read and locked first and checked again before anything is
// written; files are written to temporary files beside them and renamed into place (keeping
// their permission bits), and a failure puts back every file already replaced. A file with
// several hard links or owned by another user is written in place, only after every check of
// the batch has passed, so that its links and owner stay. Files open in an editor are not
// written: their changes come back for the editor to take once the disk side has succeeded.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace app::operations {

// One edit in protocol positions (rows and UTF-16 columns).
struct ProtocolTextEdit {
    ::text::Position start;
    ::text::Position end;
    std::string text;
};

// The edits of one file: its URI, and the SHA-256 (hex) of the text they were made against,
// when the sender knows it.
struct FileTextEdits {
    std::string uri;
    std::optional<std::string> digest;
    std::vector<ProtocolTextEdit> edits;
};

// A replacement for an open editor: its byte range in the text the editor held, and the text
// that stood there.
struct EditorReplacement {
    ::text::ByteRange range;
    std::string expected;
    std::string text;
};

// One editor a file is open in: who holds it (the caller's own keys, handed back in its
// change) and the text it shows.
struct OpenEditorText {
    std::uint64_t holder { 0 };
    std::uint64_t editor { 0 };
    ::text::Rope text;
};

struct EditorChange {
    std::filesystem::path path; // canonical
    std::uint64_t holder { 0 };
    std::uint64_t editor { 0 };
    std::vector<EditorReplacement> replacements; // in order, not overlapping
};

struct WorkspaceEditContext {
    // Folders whose files an edit may change (canonical or not); files open in an editor may
    // be changed wherever they are.
    std::vector<std::filesystem::path> workspace_folders;
    // Every editor a canonical path is open in; none when it is not open.
    std::function<std::vector<OpenEditorText>(const std::filesystem::path&)> editor_texts;
    // Whether a save or unsaved bytes of another view hold the file.
    std::function<bool(const std::filesystem::path&)> busy;
    // For tests of races and failed writes: runs after every file was read, before they are
    // checked again; and before each file is replaced (an error stands for a failed write).
    std::function<void()> after_reads;
    std::function<base::Result<void>(const std::filesystem::path&)> before_replace;
    // The user asked for the edit (a rename, a code action): files are written wherever the
    // server names them, `workspace_folders` aside.
    bool anywhere { false };
};

struct WorkspaceEditOutcome {
    std::size_t files_written { 0 };
    std::vector<EditorChange> editor_changes;
};

// The lock every writer of user files takes, so that a batch and a save never interleave.
std::mutex& file_write_lock();

// The new text for `text` with `edits` applied: the edits' positions must land exactly on
// characters of the text and not overlap (two inserts at one point keep their order).
base::Result<std::vector<EditorReplacement>> resolve_text_edits(
    const ::text::Rope& text, const std::vector<ProtocolTextEdit>& edits);

// Applies one batch. A file named twice (also by two URIs of one canonical file) refuses the
// batch: its items' positions could not all hold. A file open in editors changes in each of
// them, not on disk. Nothing is written or returned for the editors unless every file passes.
base::Result<WorkspaceEditOutcome> apply_workspace_text_edits(
    const std::vector<FileTextEdits>& batch, const WorkspaceEditContext& context);

} // namespace app::operations
