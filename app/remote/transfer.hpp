// Copies and moves whose source or destination lies in a saved connection: the sources are
// planned into entries (parents first, each with the version it had), then every entry is
// downloaded, uploaded or moved on the server, with the conflict policy at every existing
// destination, a re-check of what is about to change, progress, cancellation and, for a
// move, the removal of what was moved. Runs on the operation's worker thread; small local files
// go up a few at a time on threads of its own, with prompts and results still in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "core/file_state.hpp"
#include "remote/api/backend.hpp"

namespace app::remote {

// A place inside a connected saved connection; the empty path is its root.
struct RemotePlace {
    std::shared_ptr<const remote_api::RemoteBackend> backend;
    std::string path;
    // How the user knows the connection ("Work FTP"), for messages.
    std::string label;
    // SMB names match without regard to ASCII case, so "Dir/sub" lies inside "dir".
    bool folds_case { false };
};

// A local path or a remote place.
using TreePlace = std::variant<std::filesystem::path, RemotePlace>;

std::string display_text(const TreePlace& place);

// In the copy dialog's order.
enum class ConflictPolicy : std::uint8_t { Ask, Overwrite, Skip, Rename, Append, Resume, OnlyNewer };

struct ConflictAnswer {
    enum class Choice : std::uint8_t { Overwrite, Skip, Rename, OverwriteAll, SkipAll, Cancel };
    Choice choice { Choice::Cancel };
    // The name a Rename answer gives.
    std::string new_name;
};

struct TransferProgress {
    std::string current;
    std::uint64_t bytes_done { 0 };
    std::uint64_t bytes_total { 0 };
    std::uint32_t entries_done { 0 };
    std::uint32_t entries_total { 0 };
};

// Bytes done while an item is copied: those before it plus the item's own so far, at most
// the largest count rather than wrapping around to a small one.
std::uint64_t transfer_bytes_done(std::uint64_t before, std::uint64_t item_bytes);

struct PlannedTransferEntry {
    // Below the source root: the top-level name first.
    std::vector<std::string> components;
    TreePlace source;
    // What the source was when planned: a local file's fingerprint, a remote entry's version.
    std::optional<core::FileFingerprint> fingerprint;
    std::optional<remote_api::RemoteVersion> version;
    std::uint64_t size { 0 };
    std::int64_t modified { 0 };
    bool is_dir { false };
};

// Every entry of the sources, parents before children. Refuses links and other special
// files, names that are no UTF-8 and folders nested deeper than the transfer goes.
base::Result<std::vector<PlannedTransferEntry>> plan_remote_transfer(const std::vector<TreePlace>& sources,
                                                                     const core::CancelFlag& cancel);

struct RemoteTransfer {
    std::vector<TreePlace> sources;
    // The folder the entries go into.
    TreePlace destination;
    bool is_move { false };
    ConflictPolicy policy { ConflictPolicy::Ask };
    // The name of the single source's copy, when the user named it.
    std::optional<std::string> new_name;
};

struct TransferCallbacks {
    // At most every 50 ms within a file, and after every entry.
    std::function<void(const TransferProgress&)> progress;
    // Asked with the source's and the destination's display text; blocks the worker.
    std::function<ConflictAnswer(const std::string&, const std::string&)> ask_conflict;
};

// How a transfer tells what it did as it goes: a place whose listing changed (a moved
// source), and the entries it made, of which only the first is kept.
struct TransferHooks {
    std::function<void(const TreePlace&)> notify_location_changed;
    std::function<void(const TreePlace&)> remember_first_location;
};

// A top-level entry that a move completed: its source changed, and the place it now has is
// remembered. A local entry made under the canonical destination (`resolved_destination`) is
// told under the destination the user gave, so that the panel finds it where the user looks.
void report_created_entry(const TransferHooks& hooks, const TreePlace& moved_source, const TreePlace& created,
                          const TreePlace& user_destination, const TreePlace& resolved_destination);

struct TransferOutcome {
    // The first entry a move made, which the window selects; a copy names none.
    std::optional<TreePlace> created;
};

// Carries the transfer out. A cancel stops it without an error, keeping what is done; the
// first error ends it, keeping what is done. A partial download is never left behind.
base::Result<TransferOutcome> run_remote_transfer(RemoteTransfer transfer, const TransferCallbacks& callbacks,
                                                  const core::CancelFlag& cancel);

// A single source given a destination that is no folder (none there, or a file): the
// destination's parent becomes the folder and its last name the copy's `new_name`, so that
// Shift+F6 and F6 with a new name rename, locally or on the server. Otherwise unchanged.
base::Result<void> name_single_copy(RemoteTransfer& transfer, const core::CancelFlag& cancel);

// Deletes each entry, a folder with everything in it (deepest first), each file checked
// against the version it has right now. Stops at the first error or a cancel.
base::Result<void> remove_remote_entries(const std::vector<RemotePlace>& entries, const core::CancelFlag& cancel);

// Makes each folder (`folders`) or empty file; an existing entry is an error.
base::Result<void> create_remote_entries(const std::vector<RemotePlace>& entries, bool folders,
                                         const core::CancelFlag& cancel);

} // namespace app::remote
