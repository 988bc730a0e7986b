// Snapshots of files for the engines' re-checks, and FileFingerprint for callers that
// must make sure a file did not change before they write over it or from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

#include "base/result.hpp"
#include "core/fs_error.hpp"

namespace core {

// One metadata snapshot; times in nanoseconds since the epoch.
struct FileState {
    dev_t device { 0 };
    ino_t inode { 0 };
    mode_t mode { 0 }; // type and permission bits
    std::uint64_t size { 0 };
    std::int64_t mtime_ns { 0 };
    std::int64_t atime_ns { 0 };
    std::int64_t ctime_ns { 0 };
    std::optional<std::int64_t> btime_ns;
    std::uint64_t blocks { 0 }; // 512-byte blocks allocated

    bool is_dir() const { return S_ISDIR(mode); }
    bool is_regular() const { return S_ISREG(mode); }
    bool is_symlink() const { return S_ISLNK(mode); }
    // Milliseconds since the epoch, 0 for a time before it.
    std::int64_t mtime_ms() const { return mtime_ns < 0 ? 0 : mtime_ns / 1'000'000; }
    bool same_file(const FileState& other) const { return device == other.device && inode == other.inode; }
};

enum class FollowLinks { No, Yes };

// The state of `path`; none when it does not exist.
FsResult<std::optional<FileState>> snapshot(const std::filesystem::path& path, FollowLinks follow = FollowLinks::No);
// The state of `path`, failing when it does not exist.
FsResult<FileState> file_state(const std::filesystem::path& path, FollowLinks follow = FollowLinks::No);
FsResult<FileState> file_state_of_fd(int fd);
// The state of the entry `name` (not following a link) in the folder open as `dirfd`.
FsResult<FileState> file_state_at(int dirfd, const char* name);

// Device, inode, type, permissions, size, modification and status-change time equal, and
// creation times equal or both unknown. Absent both times counts as the same state.
bool same_file_state(const std::optional<FileState>& a, const std::optional<FileState>& b);

// Device, inode, size, modification and creation time of a file, each optional.
struct FileFingerprint {
    std::optional<dev_t> device;
    std::optional<ino_t> inode;
    std::optional<std::uint64_t> size;
    std::optional<std::int64_t> mtime_ns;
    std::optional<std::int64_t> btime_ns;

    static FileFingerprint of(const FileState& state);
    bool operator==(const FileFingerprint&) const = default;
};

// Opens `path` (following links) and compares the open file's fingerprint with
// `expected`: "Source changed during the operation: {path}" when they differ.
base::Result<void> ensure_source_unchanged(const FileFingerprint& expected, const std::filesystem::path& path);

// The same check on a file the engine already holds open.
FsResult<void> verify_source_fd(const FileFingerprint& expected, int fd, const std::filesystem::path& path);

std::string source_changed_message(const std::filesystem::path& path);

} // namespace core
