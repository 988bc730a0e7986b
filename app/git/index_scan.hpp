#pragma once

// The index file read as git writes it, and the comparison of its entries with the files of
// the work tree on several threads. The status read of a large work tree uses them to find
// the few paths that libgit2 has to look at: libgit2 1.5 reads the index on one thread (with
// a checksum that git does not compute) and compares every file on one thread, which makes
// up most of the time of a status of 100,000 files.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app::git {

using ObjectId = std::array<unsigned char, 20>;

// One entry of the index, with the stat data git recorded when it last saw the file.
struct IndexFileEntry {
    std::string path;
    std::uint32_t ctime_seconds { 0 };
    std::uint32_t ctime_nanoseconds { 0 };
    std::uint32_t mtime_seconds { 0 };
    std::uint32_t mtime_nanoseconds { 0 };
    std::uint32_t ino { 0 };
    std::uint32_t mode { 0 };
    std::uint32_t uid { 0 };
    std::uint32_t gid { 0 };
    std::uint32_t size { 0 };
    ObjectId id {};
    std::uint16_t flags { 0 };
    std::uint16_t extended_flags { 0 };

    unsigned stage() const { return (flags >> 12) & 3; }
};

// A node of the index's cache of tree ids: a folder whose id is known while `entry_count`
// is not negative.
struct CacheTreeNode {
    std::string name;
    std::int64_t entry_count { -1 };
    std::optional<ObjectId> id;
    std::vector<CacheTreeNode> children;
};

struct IndexFile {
    std::vector<IndexFileEntry> entries; // sorted by path, as in the file
    std::optional<CacheTreeNode> cache_tree;
    ObjectId checksum {};
    std::int64_t mtime_seconds { 0 }; // of the index file when it was read
    bool intent_to_add { false }; // some entry was added with `git add -N`
};

// The index at `file`, or nothing when it is missing or in a form this reader leaves to
// libgit2: versions other than 2 to 4, a split or sparse index, a damaged file.
std::optional<IndexFile> read_index_file(const std::filesystem::path& file);

// What the comparison of the index with the files found: paths that are changed for sure
// (the same kind of file, another size); tracked paths whose state needs libgit2's look
// (missing or retyped files, files whose stat data differ with the same size, racy entries,
// conflicts); and names that the index does not hold (untracked or ignored, which libgit2's
// ignore rules tell). Paths not named are unchanged.
struct WorkTreeScan {
    std::vector<std::string> modified;
    std::vector<std::string> candidates;
    std::vector<std::string> untracked;
    bool complete { true }; // false when the work tree's root could not be listed
};

// Compares the index with the work tree under `root` on `threads` threads, folder by folder:
// each tracked folder is listed once, each tracked file's stat data compared with its entry.
WorkTreeScan scan_work_tree(const std::filesystem::path& root, const IndexFile& index, std::size_t threads);

} // namespace app::git
