// The options, answers, events and callbacks shared by the copy and move engines and the
// file-operation workers that drive them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core {

// How an existing destination is handled; the labels are the copy dialog's.
enum class ConflictPolicy : std::uint8_t { Ask, Overwrite, Skip, Rename, Append, Resume, OnlyNewer };

// Smart keeps links that point inside the selection and copies the targets of the others.
enum class SymlinkPolicy : std::uint8_t { Smart, AlwaysCopyLink, AlwaysCopyTarget };

const char* conflict_policy_label(ConflictPolicy policy);
const char* symlink_policy_label(SymlinkPolicy policy);

// One record, read-only during a run.
struct CopyOptions {
    std::optional<std::string> filter; // glob; absent when "Use file filter" is off
    bool copy_permissions { false };
    bool copy_xattrs { false };
    // "Remove quarantine from copies": the engines never copy "com.apple.quarantine"
    // anyway, so it changes nothing here.
    bool remove_quarantine { false };
    bool sparse { false };
    bool copy_on_write { false };
    // "Disable write cache": no clone and no in-kernel copy, data goes through read/write.
    bool no_write_cache { false };
    bool ask_read_only { false };
    SymlinkPolicy symlinks { SymlinkPolicy::Smart };
    ConflictPolicy conflict { ConflictPolicy::Ask };
};

// What the conflict resolver answers.
struct ConflictAnswer {
    enum class Kind : std::uint8_t { Overwrite, Skip, Rename, OverwriteAll, SkipAll, Cancel };
    Kind kind { Kind::Cancel };
    std::string name; // Rename only

    static ConflictAnswer overwrite() { return { Kind::Overwrite, {} }; }
    static ConflictAnswer skip() { return { Kind::Skip, {} }; }
    static ConflictAnswer rename(std::string name) { return { Kind::Rename, std::move(name) }; }
    static ConflictAnswer overwrite_all() { return { Kind::OverwriteAll, {} }; }
    static ConflictAnswer skip_all() { return { Kind::SkipAll, {} }; }
    static ConflictAnswer cancel() { return { Kind::Cancel, {} }; }
    bool operator==(const ConflictAnswer&) const = default;
};

struct CopyProgress {
    std::string name; // the entry name, invalid UTF-8 replaced
    std::uint64_t bytes_done { 0 };
    std::uint64_t total_bytes { 0 };
    std::uint32_t files_done { 0 };
    std::uint32_t total_files { 0 };
    bool operator==(const CopyProgress&) const = default;
};

// Sent by the move engine before and after an entry moves, so open documents can follow.
struct WillRelocate {
    std::filesystem::path from;
    std::filesystem::path to;
};
struct Relocated {
    std::filesystem::path from;
    std::filesystem::path to;
};

// The last event of a successful run.
struct CopyDone {
    std::uint64_t bytes_done { 0 };
    std::uint32_t files_done { 0 };
    // The sources left alone because their destination existed (a skip answer or policy,
    // or "Only newer files" finding the destination as new), in the order met.
    std::vector<std::filesystem::path> skipped {};
};

using CopyEvent = std::variant<CopyProgress, WillRelocate, Relocated, CopyDone>;

// The progress sink; whatever context it needs is captured by the caller.
using ProgressSink = std::function<void(const CopyEvent&)>;
// Called as resolve(source, destination) for a conflict the policy leaves to the user.
using ConflictResolver
    = std::function<ConflictAnswer(const std::filesystem::path& source, const std::filesystem::path& destination)>;

struct CopyTotals {
    std::uint64_t bytes_done { 0 };
    std::uint32_t files_done { 0 };
};

} // namespace core
