// The data routines of the copy engine, shared with the move engine: file contents
// (clone, in-kernel copy, read/write with sparse output), extended attributes,
// permissions, private temporary folders and publishing without replacing.
#pragma once

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/io.hpp"
#include "core/cancel_flag.hpp"
#include "core/copy_options.hpp"
#include "core/file_state.hpp"
#include "core/fs_error.hpp"

namespace core {

// Data moves in blocks of this size, with the cancel flag checked before each.
inline constexpr std::size_t copy_block_size = 262144;
// Up to this size a file's data is copied in one read and one write.
inline constexpr std::size_t small_file_copy_size = 65536;
// Sparse output skips all-zero pieces of this size.
inline constexpr std::size_t sparse_piece_size = 4096;

// Receives each amount of bytes copied.
using DataProgress = std::function<void(std::uint64_t)>;

// Whether written data is flushed to the device before the routine returns; moves need
// it before they remove the source.
enum class Durability { Cached, Synced };

// Writes the contents of `source` to the new file `temp` (which must not exist), then
// its extended attributes and permission bits as the options say. With `expected`, the
// open source must still have that fingerprint after the data copy, and the number of
// bytes copied must equal its size; otherwise "Source changed during the operation".
FsResult<void> write_file_contents(const std::filesystem::path& source, const std::filesystem::path& temp,
                                   const CopyOptions& options, const CancelFlag& cancel, const DataProgress& progress,
                                   const FileFingerprint* expected = nullptr,
                                   Durability durability = Durability::Cached);

// Writes the contents of `source` as `write_file_contents` does, to a new file without a
// name in `folder`, and returns it open for `link_unnamed_file`; a failure leaves nothing,
// since nothing was named. None where the folder's file system (or the kernel) cannot make
// such a file: the caller writes under a temporary name instead.
struct UnnamedFile {
    base::Fd file;
    // As written, before it has a name; none where it was not looked at (see `CloneMemo`).
    std::optional<FileState> state;
};
FsResult<std::optional<UnnamedFile>> write_unnamed_file(const std::filesystem::path& source,
                                                        const std::filesystem::path& folder,
                                                        const CopyOptions& options, const CancelFlag& cancel,
                                                        const DataProgress& progress,
                                                        const FileFingerprint* expected = nullptr);

// Gives the file from `write_unnamed_file` the name `destination`, in the folder it was
// made in, and closes it. Never replaces: an existing destination fails with EEXIST, as a
// no-replace rename does. False, with no entry made, where the file cannot be named here
// (no hard links, or no way for this process to name a descriptor).
FsResult<bool> link_unnamed_file(UnnamedFile file, const std::filesystem::path& destination);

// An entry named relative to a folder held open (`fd`), or by path with AT_FDCWD: the files
// of one folder are made, read and named without walking the folder's whole path each time.
struct OpenFolder {
    int fd { AT_FDCWD };
    const char* name { "." };
};
// What a writer of many files into one folder learns once and keeps for the next file: the
// source device from which the folder's file system refused a clone, so that the later
// files from there go straight to the in-kernel copy; and, where the caller found that the
// folder's file system makes files with the bits they are made with less the umask or the
// folder's default access list (`modes_settled`), which permission bits a new file got for
// the bits it was made with, so that the next ones made alike are not looked at again to
// tell whether their bits need setting.
struct CloneMemo {
    std::optional<dev_t> refused_from;
    bool modes_settled { false };
    struct Made {
        mode_t asked;
        mode_t got;
    };
    std::vector<Made> made;
};
// Whether new files in the folder open as `fd` get the permission bits they are made with
// less the umask or the folder's default access list, and nothing else: the local file
// systems that make files without a name, whose close reports no error.
bool modes_settled_at(int fd);
// As `write_unnamed_file`, with the source opened as `source_at` when given and the new file
// made in `folder` (its `name` is the folder itself, "." for the one held open). With
// `planned`, the source's state as the plan read it (`expected` is its fingerprint), and no
// `progress`, the source is looked at only once its data is copied, not also before; one
// whose permission bits moved since the plan is copied again from a fresh look.
FsResult<std::optional<UnnamedFile>> write_unnamed_file_at(const std::filesystem::path& source,
                                                           const OpenFolder* source_at, const OpenFolder& folder,
                                                           const CopyOptions& options, const CancelFlag& cancel,
                                                           const DataProgress& progress,
                                                           const FileFingerprint* expected = nullptr,
                                                           const FileState* planned = nullptr,
                                                           CloneMemo* clones = nullptr);
// As `link_unnamed_file`, naming the file `to`; `destination` is the same entry by path, for
// the checks after a failure.
FsResult<bool> link_unnamed_file_at(UnnamedFile file, const OpenFolder& to, const std::filesystem::path& destination);

// Copies everything from `reader`'s position to `writer`'s position in blocks; sparse
// output skips all-zero pieces and sets the final length. Returns the bytes handled.
FsResult<std::uint64_t> copy_data_stream(int reader, int writer, bool sparse, const CancelFlag& cancel,
                                         const DataProgress& progress);

// Best effort; never fails the copy. "com.apple.quarantine" is never copied.
void copy_extended_attributes(const std::filesystem::path& from, const std::filesystem::path& to);
// The same between two open files; the number of attributes set.
std::size_t copy_extended_attributes_fd(int from, int to);

// Creates the copy of a folder whose mode is `source_mode`: never with more rights than
// the source less the umask, as `cp` without `-p`, except that its owner may write it
// until `settle_copied_folder` takes back the owner rights the source lacked.
FsResult<void> create_copied_folder(const std::filesystem::path& path, mode_t source_mode);
FsResult<void> settle_copied_folder(const std::filesystem::path& path, mode_t source_mode);

// Sets `from`'s permission bits (following a link) on `to`.
FsResult<void> apply_source_permissions(const std::filesystem::path& from, const std::filesystem::path& to);

// A private folder ".ostrel-copy-" + 6 random characters inside `parent`, mode 0700,
// created exclusively, holding the ownership marker that proves it ours to the sweep.
FsResult<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent);

// What a replacement sets aside: the entry's own name in the folder, and the entry that
// is to take its place: its numbers, and its birth time, since a file system hands a freed
// inode number to the next entry it makes (none where the file system keeps no birth time,
// or in a marker of an older version: then nothing at the name proves to be it).
struct AsideOf {
    std::string name;
    dev_t device { 0 };
    ino_t inode { 0 };
    std::optional<std::int64_t> born_ns;
};
// A temporary folder like the above whose marker says it is to hold `aside`'s entry (as
// "data") while its replacement is put in place. A sweep never deletes such an entry: it
// puts it back under its name, lets it go only once the replacement (the same numbers and
// birth time) holds that name, and else keeps it (see `take_kept_asides`).
FsResult<std::filesystem::path> create_aside_folder(const std::filesystem::path& parent, const AsideOf& aside);

// Removes a temporary folder and whatever is left in it.
void remove_temp_folder(const std::filesystem::path& folder);
FsResult<void> remove_temp_folder_checked(const std::filesystem::path& folder);

// A temporary folder that holds an entry the user was told about (a replaced entry that
// could not be put back) gets this marker and is never swept.
inline constexpr std::string_view temp_folder_keep_marker = "kept";
// Every temporary folder is made with this marker file; only a folder that holds it (with
// the program's own text) is ever swept. Its text says what the folder is for: a copy being
// staged, or an entry set aside, where the text goes on with the entry's record.
inline constexpr std::string_view temp_folder_owner_marker = "made-by-ostrel";
inline constexpr std::string_view temp_folder_owner_text =
    "Ostrel made this folder for a copy in progress and removes it when an interrupted copy left it behind.\n";
inline constexpr std::string_view temp_folder_aside_text =
    "Ostrel set the entry \"data\" here aside while replacing it, and puts it back when an interrupted move "
    "left it behind.\n";
void keep_temp_folder(const std::filesystem::path& folder);

// ".ostrel-copy-" and six letters or digits.
bool is_temp_folder_name(std::string_view name);

// When this process started (before any copy of its own).
std::chrono::system_clock::time_point process_start();

// Removes, inside `folder`, the temporary folders that interrupted copies of ours left:
// our name pattern with our ownership marker inside, owned by this user, not in use by a running copy (of any process),
// not kept, and untouched since before `older_than`. Nothing else is looked at. An entry
// set aside goes back under its name instead (see `create_aside_folder`). The first
// temporary folder made in a folder sweeps it (once per process). Returns how many went.
std::size_t sweep_temp_folder_leftovers(const std::filesystem::path& folder,
                                        std::chrono::system_clock::time_point older_than);
// The sweep above of what interrupted copies left before this process started, the first
// time this process writes into `folder` (also where it needs no temporary folder).
void sweep_leftovers_once(const std::filesystem::path& folder);

// An entry set aside by an interrupted replacement that a sweep could not put back: it
// stays at `path` (the "data" of a kept temporary folder) and was named `name` in the
// folder's parent.
struct KeptAside {
    std::filesystem::path path;
    std::string name;
    bool operator==(const KeptAside&) const = default;
};
// The entries the sweeps of this process kept since the last call, oldest first; each is
// handed out once, for the window to tell the user where it is.
std::vector<KeptAside> take_kept_asides();

// Puts `temp` in place as `destination` without ever replacing an existing entry: a
// no-replace rename; where the file system lacks it, a hard link (and `temp`'s own name
// is removed); where hard links are missing too, the name is first reserved exclusively
// and only that placeholder of our own is replaced. An existing destination fails with
// EEXIST. On success `temp` no longer exists.
FsResult<void> publish_without_replace(const std::filesystem::path& temp, const std::filesystem::path& destination);

// The first free name "{stem}_copy{n}.{extension}" next to `destination` (n only from 2).
std::filesystem::path auto_rename_destination(const std::filesystem::path& destination);

// Rename that fails when `to` exists.
FsResult<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The target text of a symbolic link.
FsResult<std::string> read_link(const std::filesystem::path& path);

// The names in a folder in the system's order ("." and ".." left out).
FsResult<std::vector<std::string>> read_folder(const std::filesystem::path& path,
                                               FollowLinks follow = FollowLinks::Yes);

// The names of a folder (following a link to it) as `read_folder` gives them, each with its
// state (not following a link) read through the open folder rather than by its whole path;
// none where that could not be read, for the caller to look again and say what it met.
struct FolderEntry {
    std::string name;
    std::optional<FileState> state;
};
FsResult<std::vector<FolderEntry>> read_folder_states(const std::filesystem::path& path);

} // namespace core
