// The copy engine: copies local files and folders for F5 and for moves across volumes.
//
// It plans the whole selection first (filter, symbolic links, counts), then copies entry
// by entry into one or more destination folders. A file under a new name is written as a
// file without a name in its destination folder and published by giving it the name, which
// fails if the name appeared meanwhile; every other file and copied link is written inside
// a private temporary folder next to its destination and published by a rename, after the
// destination's state was compared again. Driven by the file-operation worker
// and by the cross-tree transfer executor.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "core/cancel_flag.hpp"
#include "core/copy_options.hpp"
#include "core/ordered_pool.hpp"
#include "core/file_state.hpp"
#include "core/fs_error.hpp"
#include "search/glob.hpp"

namespace core {

// One planned entry.
struct CopyPlanNode {
    enum class Kind : std::uint8_t { Folder, Link, File };
    Kind kind { Kind::File };
    std::vector<CopyPlanNode> children; // Folder
    std::string link_target;            // Link: the target text as read
    FileState state;                    // the source's snapshot (File: compared before publishing)
    std::filesystem::path source_path;  // for a followed link, the resolved path
    std::string name;                   // the destination name
};

struct WriterMemo;

// The state of one run, from the first planning step to Done.
struct CopyContext {
    CopyOptions options;
    CancelFlag cancel;
    ProgressSink progress;
    ConflictResolver resolver;
    std::vector<std::filesystem::path> selection_roots; // canonical, links left out
    std::vector<std::filesystem::path> destinations;    // absolute, de-duplicated
    std::vector<std::filesystem::path> real_destinations; // the same with links resolved
    std::optional<search::Glob> filter;
    std::optional<ConflictAnswer::Kind> remembered;           // Overwrite or Skip
    std::optional<ConflictAnswer::Kind> remembered_read_only; // Overwrite or Skip
    std::uint32_t planned_files { 0 };
    std::uint64_t planned_bytes { 0 };
    std::uint64_t bytes_done { 0 };
    std::uint64_t total_bytes { 0 };
    std::uint32_t files_done { 0 };
    std::uint32_t total_files { 0 };
    // Sources skipped at a conflict, for the run's end.
    std::vector<std::filesystem::path> skipped;

    // Files of one destination folder share one private temporary folder (made on the
    // first file, removed when the folder is done and at the end of the run), which saves
    // two folder operations per file.
    std::map<std::filesystem::path, std::filesystem::path> temp_folders;
    // Folders whose file system cannot hold a file without a name: new files are written
    // under a temporary name there, as replacements are everywhere.
    std::set<std::filesystem::path> staged_folders;
    // Folders this run created and is still filling.
    std::set<std::filesystem::path> made_folders;

    // A run of several files writes small files' data ahead on a pool; each waits in
    // `pending` (oldest first) until it is published in the order of the plan. Anything
    // else the run does first publishes what is pending, so the destination changes in the
    // same order as in a copy of one file at a time.
    // Consecutive small files of one folder go to the pool together, as one job, so that
    // the threads hand work and turns over once per batch instead of once per file; the
    // job publishes its files in order and says how many it did.
    struct PendingFile {
        const CopyPlanNode* node { nullptr };
        std::filesystem::path chosen;
        std::filesystem::path data; // empty: written without a name until it is published
    };
    struct PendingBatch {
        std::size_t files { 0 };
        std::filesystem::path folder;
        // How many the job published, and whether it stopped where the folder could not
        // hold a file without a name.
        struct Outcome {
            std::size_t published { 0 };
            bool unsupported { false };
            // Set by the job once the data is written: publishes the written files (true:
            // all of them), or with `abandoned` drops them.
            std::function<FsResult<bool>(bool abandoned, Outcome&)> publish;
        };
        std::shared_ptr<Outcome> outcome;
    };
    // The destination folder of the batches, held open from the first batch of a folder to
    // its last: the writer makes the files in it and this thread names them there. `error`
    // is the errno of an open that failed, which the batch reports.
    // This thread names the files through a descriptor of its own: the kernel counts the
    // uses of a shared one in the same place on both processors, for every file.
    // `writer` is what the writer learns about the folder (its source folder held open,
    // what clones and new files' modes do there), kept from batch to batch of the folder.
    struct HeldFolder {
        std::filesystem::path path;
        base::Fd fd;
        base::Fd naming_fd;
        int error { 0 };
        bool modes_settled { false }; // see `CloneMemo`
        std::shared_ptr<WriterMemo> writer;
    };
    std::shared_ptr<const HeldFolder> held_folder;
    std::unique_ptr<OrderedPool> pool;
    std::deque<PendingFile> pending;        // oldest first: the submitted batches' files, then the open batch's
    std::deque<PendingBatch> batches;       // the submitted ones, oldest first
    std::size_t open_files { 0 };           // the last files of `pending`, not yet submitted
    std::uint64_t open_bytes { 0 };
    std::filesystem::path open_folder;      // where the open batch's files go
    bool open_look_first { false };
    bool open_staged { false };             // the open batch's folder cannot hold files without a name
    std::uint64_t pending_names { 0 };
    bool publishing { false };

    void report(const std::string& name) const;
    // Publishes every pending file in order; on the first failure the rest are dropped.
    FsResult<void> publish_pending();
    // Hands the open batch to the pool (after the oldest one, when the pool is full).
    FsResult<void> submit_open_batch();
    // Drops what is pending, after its writers finished (a failed or cancelled run).
    void discard_pending();
    FsResult<std::filesystem::path> temp_folder_for(const std::filesystem::path& folder);
    void release_temp_folder(const std::filesystem::path& folder);
    void release_temp_folders();
};

FsResult<CopyTotals> copy_entries(const std::vector<std::filesystem::path>& sources,
                                  const std::vector<std::filesystem::path>& destinations,
                                  const std::optional<std::string>& target_name, const CopyOptions& options,
                                  const CancelFlag& cancel, const ProgressSink& progress,
                                  const ConflictResolver& resolver);

// Plans one entry; none when the filter removes it. `relative` is the entry's path below
// the folder that holds the selected source, for the filter; `known`, its state (not
// following a link) when the caller already read it.
FsResult<std::optional<CopyPlanNode>> plan_copy_entry(CopyContext& context, std::filesystem::path source,
                                                      const std::string& relative,
                                                      std::vector<std::filesystem::path>& planning_stack,
                                                      const FileState* known = nullptr);

// Copies (or skips) one planned entry to `destination`.
FsResult<void> copy_one_entry(CopyContext& context, const CopyPlanNode& node, std::filesystem::path destination);

enum class JoinMode : std::uint8_t { Append, Resume };

// Appends the source to the existing destination, or resumes a copy whose prefix is
// already there; published over the destination when it is unchanged.
FsResult<void> append_or_resume_file(CopyContext& context, const std::filesystem::path& destination,
                                     const FileState& destination_state, const CopyPlanNode& node, JoinMode mode);

// Creates `path` and its missing parents (mode 0777 before the umask).
FsResult<void> create_folders(const std::filesystem::path& path);

// A name given in a Rename answer must be one plain component ("a/" is allowed).
std::optional<std::string> plain_component(const std::string& name);

} // namespace core
