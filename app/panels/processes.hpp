// The machine's processes for the Processes listing, read from /proc: one snapshot per
// refresh on a worker (the source keeps the user list and what the previous snapshot saw,
// so that CPU use can be measured between two), the listing rows with their eleven cells,
// the details text of one process, and which processes may be stopped. No gui.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/panels/listing_state.hpp"
#include "base/io.hpp"
#include "base/time.hpp"

namespace app::panels {

// The fields of one /proc/<pid>/stat line that the listing and the stop check read.
struct ProcStat {
    std::string name; // the command name between the parentheses, raw bytes
    char state { '?' };
    std::uint32_t parent { 0 };
    std::uint64_t cpu_ticks { 0 }; // user and system time
    std::uint64_t start_ticks { 0 }; // after boot
    std::uint64_t virtual_bytes { 0 };
    std::uint64_t resident_pages { 0 };
};
// None when the line is not a stat line (the name may hold spaces and parentheses).
std::optional<ProcStat> parse_proc_stat(std::string_view line);

struct UserRecord {
    std::string name;
    std::uint32_t uid { 0 };
    std::uint32_t gid { 0 };
};
// Records with at least four ":"-separated fields whose third and fourth are numbers.
std::vector<UserRecord> parse_passwd(std::string_view text);

// "Runnable", "Sleeping", …; "Unknown" for a state letter it does not know.
std::string process_status_word(char state);

struct ProcessEntry {
    std::string name; // lossy UTF-8
    std::string user; // "—" when unknown
    std::string status;
    std::optional<std::filesystem::path> executable;
    std::optional<float> cpu; // percent of one processor; none on its first snapshot
    std::optional<std::uint32_t> parent;
    std::uint64_t start_time { 0 }; // seconds since the epoch
    std::uint64_t start_ticks { 0 }; // clock ticks after boot, as the stop check compares
    std::uint32_t pid { 0 };
    std::uint64_t resident_bytes { 0 };
    std::uint64_t virtual_bytes { 0 };
    std::uint64_t read_bytes { 0 };
    std::uint64_t written_bytes { 0 };
    std::uint64_t run_time { 0 }; // seconds
    bool counters_skipped { false }; // the snapshot did not read the read and written bytes
    // The arguments the process was started with, joined by blanks (lossy UTF-8); read for
    // the details only, none when unknown or empty (a kernel thread).
    std::optional<std::string> command_line;
};

// Whether a snapshot reads each process's io counters (the "Read" and "Written" columns):
// the kernel writes them out under a lock of the process, which costs a listing that shows
// neither nearly as much as the rest of the process.
enum class IoCounters { Read, Skip };

// What one snapshot hands the next: the user list (read once), when the snapshot was
// taken, and what it saw of each process.
struct ProcessSource {
    std::vector<UserRecord> users;
    std::optional<base::Instant> previous_time;
    // The executable a process had under the command name it had: a process keeps both
    // until it runs another program, so the link is read again only for a new process or
    // a new name.
    struct Executable {
        std::string name; // raw bytes of the command name
        std::optional<std::filesystem::path> path;
    };
    // The stat and io files of processes that are still there, kept open from one snapshot
    // to the next and read again from their start: opening a /proc file costs the kernel
    // more than writing it out. A descriptor names its process, not its pid, so a pid that
    // was reused fails to read and is opened afresh. At most a quarter of the descriptors
    // the process may open are kept: the stat files first, then the io files, then the
    // folders. A kept folder gives the owner, the process's user, without a path walk, and the
    // kernel works it out afresh then (a kept file would show the owner it had when it was
    // opened); without it the folder is reached by its path, before the stat file is read, so
    // that the stat file reading says the pid still named the same process.
    struct OpenFiles {
        base::Fd folder;
        base::Fd stat;
        base::Fd io;
    };
    // One process as the snapshot saw it; (start time, pid) names it across snapshots.
    struct Known {
        std::uint32_t pid { 0 };
        std::uint64_t start_time { 0 }; // seconds since the epoch
        std::uint64_t cpu_ticks { 0 }; // user and system time
        Executable executable;
        OpenFiles files;
    };
    std::vector<Known> known; // by pid: one sorted array, as a refresh looks up every process

    // The process with `pid`, if the snapshot saw one.
    const Known* find(std::uint32_t pid) const;
    Known* find(std::uint32_t pid);
};

struct ProcessSnapshot {
    ProcessSource source;
    std::vector<ProcessEntry> entries; // by name (bytes), then pid
};

// Where the snapshot reads from; tests point it at folders of their own.
struct ProcessTable {
    std::filesystem::path proc { "/proc" };
    std::filesystem::path passwd { "/etc/passwd" };
};

// Reads every process of the table; without a source it makes one and reads the user list.
ProcessSnapshot collect_process_snapshot(std::optional<ProcessSource> source, base::Instant now,
                                         const ProcessTable& table = {}, IoCounters io = IoCounters::Read);

// The read and written bytes of a listed process whose snapshot skipped them; they stay
// skipped when the process is gone or its pid names another process by now.
void read_io_counters(ProcessEntry& entry, const ProcessTable& table = {});
// The command line of a listed process, while its pid still names that process.
void read_command_line(ProcessEntry& entry, const ProcessTable& table = {});

// "12.3 MiB" of a byte count; "1:02:03" of seconds.
std::string format_mebibytes(std::uint64_t bytes);
std::string format_uptime(std::uint64_t seconds);

// The listing's rows, in entry order, and each process's parent id by row key.
struct ProcessRows {
    std::vector<ListingEntry> rows;
    std::unordered_map<ListingRowKey, std::uint32_t, ListingRowKeyHash> parents;
};
ProcessRows process_rows(const std::vector<ProcessEntry>& entries);

// Whether a Processes listing needs the io counters: its "Read" or "Written" column shows or
// sorts the rows, or its filter may match their text.
bool listing_needs_io_counters(const ListingState& listing);

// The lines of the details view of a process: the twelve of the listing's facts, then its
// command line, which tells apart two processes of one program.
std::string process_details_text(const ProcessEntry& entry);

// "processes://  ·  F3 details   Enter reveal executable   Delete terminate"
std::string_view processes_help_line();

// A new Processes listing: no rows yet, the columns after "Status" hidden.
ListingState new_processes_listing();

} // namespace app::panels
