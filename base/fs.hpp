// File helpers that every layer writing user data shares.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.hpp"

namespace base {

// The error text of an errno value, as "No such file or directory (os error 2)".
std::string os_error(int errnum);

Result<std::string> read_file(const std::filesystem::path& path);

// Replaces `path` whole: writes a unique temporary file beside it with `mode`, fsyncs
// it, renames it over the target and fsyncs the folder. The parent folder must exist.
// On failure the target is untouched and the temporary file is removed. A failed sync
// of the folder is reported (the new text is in place but may not survive a crash).
// Temporary files of this helper that a crash left beside the target are removed.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// How `replace_file_atomic` replaces a file of the user's.
struct ReplaceOptions {
    // The mode of a file that does not exist yet; one being replaced keeps its own mode
    // and, where the process may set it, its owner.
    mode_t new_file_mode { 0600 };
    // Runs after the new text is on disk and right before the rename; an error stops the
    // write with the target as it was. Callers re-check here that nobody changed it.
    std::function<Result<void>()> before_rename;
};

// Replaces the file the user keeps at `path`: a symbolic link there (a dotfiles setup)
// stays, and the file it leads to is replaced, atomically beside that file.
Result<void> replace_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                 const ReplaceOptions& options = {});

// The path a chain of symbolic links at `path` ends in (`path` itself when it is no
// link); the end need not exist. Fails on a loop.
Result<std::filesystem::path> resolve_link_chain(const std::filesystem::path& path);

// Whether `path` is `folder` or lies below it, compared component by component (both already
// canonical: no links or dot segments left to resolve).
bool path_lies_within(const std::filesystem::path& path, const std::filesystem::path& folder);

// The program's cache folder: "io.ostrel.native" in XDG_CACHE_HOME when absolute, else in
// ~/.cache; without either, a private folder of this process made in the temporary folder
// (TMPDIR, else /tmp), never a fixed name there that another user could make first, and
// removed when the process ends.
Result<std::filesystem::path> program_cache_folder();

// Creates `path` and its missing parents with `mode` (existing folders stay as they are).
// Asked for a private folder (a `mode` that gives others nothing), an existing `path` must be
// this user's.
Result<void> create_dirs(const std::filesystem::path& path, mode_t mode = 0755);

// Makes `path` (and its missing parents) a folder only this user can change: the folder
// itself no link, ours and narrowed to 0700, and every folder above it ours or root's and
// writable by nobody else unless sticky (/tmp), so nobody can put another folder in its place.
Result<void> prepare_private_folder(const std::filesystem::path& path);

// A new folder "<prefix>XXXXXX" in `parent`, made private as above.
Result<std::filesystem::path> make_private_temporary_folder(const std::filesystem::path& parent,
                                                            std::string_view prefix);

// Takes `path`, whose name other users could have taken first (it lies in the temporary
// folder), as a folder of this user's alone: made 0700 when missing; when there, opened
// without following a link and checked through that descriptor: a folder of this user that
// nobody else can write to (narrowed to 0700), in folders that keep it in place (as above),
// and still the folder its name leads to.
Result<void> take_private_folder(const std::filesystem::path& path);

// Removes `folder` with everything in it when the process ends normally: for a folder the
// process made for itself alone, which no later run would find again.
void remove_at_exit(const std::filesystem::path& folder);

// `path` when `take_private_folder` takes it, else a new private folder "<name>-XXXXXX" beside it.
Result<std::filesystem::path> claim_private_folder(const std::filesystem::path& path);

// Gives the calling thread a descriptor table of its own that holds only the three standard
// descriptors: its opens and closes then no longer wait for the lock of the table every other
// thread of the process uses. For a thread the caller started that opens and closes many files
// and hands none to another thread. False (and the shared table kept) where the system cannot.
bool use_own_descriptor_table();

} // namespace base
