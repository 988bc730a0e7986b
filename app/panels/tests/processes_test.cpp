// The Processes listing: real processes read from /proc (a child started here with a name
// full of parentheses and spaces), the rows' cells, the process tree's order with its
// reused and looping parent ids, and the details text.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/panels/processes.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::panels;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const ProcessEntry* find_pid(const ProcessSnapshot& snapshot, std::uint32_t pid)
{
    for (const ProcessEntry& entry : snapshot.entries)
        if (entry.pid == pid)
            return &entry;
    return nullptr;
}

// A child process running `sleep` under a name of our own, ended and reaped at the end.
struct Child {
    pid_t pid { -1 };
    Child() = default;
    Child(const fs::path& link, std::string seconds)
    {
        std::string name = link.filename().string();
        char* argv[] = { name.data(), seconds.data(), nullptr };
        if (posix_spawn(&pid, link.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

TEST(Processes, ASnapshotReadsTheProcessTableAndTheNextOneMeasuresCpu)
{
    base::testing::TempDir dir;
    fs::path sleep_binary = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    fs::path link = dir.path() / "we(i)rd) name";
    fs::create_symlink(sleep_binary, link);
    // The user list is read from the table's file; lines that are not records are skipped.
    std::uint32_t uid = ::getuid();
    std::ofstream(dir.path() / "passwd") << "broken line\nnobody:x:notanumber:1:::\ntester:x:" << uid << ":" << ::getgid()
                                         << ":T:/home/t:/bin/sh\n";
    ProcessTable table { "/proc", dir.path() / "passwd" };
    Child child(link, "30");
    ASSERT_GT(child.pid, 0);
    // Until the child runs the program (its name is the link's) and sleeps.
    base::Instant now { 100s };
    ProcessSnapshot first;
    const ProcessEntry* entry = nullptr;
    for (int i = 0; i < 200; ++i) {
        first = collect_process_snapshot(std::nullopt, now, table);
        entry = find_pid(first, static_cast<std::uint32_t>(child.pid));
        if (entry && entry->status == "Sleeping" && entry->name == "we(i)rd) name")
            break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "we(i)rd) name");
    EXPECT_EQ(entry->status, "Sleeping");
    EXPECT_EQ(entry->user, "tester");
    EXPECT_EQ(entry->parent, static_cast<std::uint32_t>(::getpid()));
    EXPECT_FALSE(entry->cpu) << "the first snapshot has nothing to measure against";
    ASSERT_TRUE(entry->executable);
    EXPECT_EQ(fs::canonical(*entry->executable), fs::canonical(sleep_binary));
    EXPECT_GT(entry->start_ticks, 0u);
    EXPECT_GT(entry->resident_bytes, 0u);
    ASSERT_TRUE(find_pid(first, static_cast<std::uint32_t>(::getpid())));
    // Entries by name, then pid.
    EXPECT_TRUE(std::is_sorted(first.entries.begin(), first.entries.end(), [](const auto& a, const auto& b) {
        return a.name != b.name ? a.name < b.name : a.pid < b.pid;
    }));
    std::uint64_t start_time = entry->start_time;
    ProcessSnapshot second = collect_process_snapshot(std::move(first.source), now + 1s, table);
    entry = find_pid(second, static_cast<std::uint32_t>(child.pid));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->start_time, start_time) << "(start time, pid) names the process across snapshots";
    ASSERT_TRUE(entry->cpu);
    EXPECT_GE(*entry->cpu, 0.0f);
    EXPECT_EQ(second.source.users.size(), 1u);

    // Its row: eleven cells, the key, the parent for the tree.
    ProcessRows rows = process_rows(second.entries);
    auto row = std::find_if(rows.rows.begin(), rows.rows.end(), [&](const ListingEntry& r) {
        return r.key == ListingRowKey(ProcessKey { start_time, static_cast<std::uint32_t>(child.pid) });
    });
    ASSERT_NE(row, rows.rows.end());
    ASSERT_EQ(row->cells.size(), 11u);
    EXPECT_EQ(row->cells[0].text, "we(i)rd) name");
    EXPECT_EQ(row->cells[1].text, std::to_string(child.pid));
    EXPECT_EQ(row->cells[4].text, "tester");
    EXPECT_EQ(row->cells[6].text, std::to_string(::getpid()));
    EXPECT_EQ(rows.parents.at(row->key), static_cast<std::uint32_t>(::getpid()));
}

// The file a test reads from /proc itself, to compare with what a snapshot shows.
std::string proc_text(pid_t pid, const char* file)
{
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint64_t io_field(const std::string& io, const std::string& key)
{
    auto at = io.find(key + ": ");
    return at == std::string::npos ? ~0ull : std::stoull(io.substr(at + key.size() + 2));
}

// The soft limit on open files lowered for a while, so that a snapshot keeps fewer of them.
struct SoftFileLimit {
    struct rlimit saved {};
    explicit SoftFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        struct rlimit lowered = saved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
};

// Snapshots handed on from one to the next see a process run another program: the new
// name comes with the new executable (the old one's is not kept), and the numbers are the
// ones /proc gives. With few descriptors to keep, a process keeps its stat and io files but
// not its folder: its owner and executable are then reached by their paths.
void follow_into_next_program(bool folders_kept)
{
    base::testing::TempDir dir;
    fs::path sleep_binary = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    fs::path shell = fs::exists("/bin/sh") ? "/bin/sh" : "/usr/bin/sh";
    fs::path link = dir.path() / "next program";
    fs::create_symlink(sleep_binary, link);
    // The shell waits for a line on its input, then becomes the sleep.
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    posix_spawn_file_actions_addclose(&actions, feed[1]);
    std::string script = "read line; exec \"$0\" 30";
    std::string link_text = link.string();
    char sh_name[] = "sh", dash_c[] = "-c";
    char* argv[] = { sh_name, dash_c, script.data(), link_text.data(), nullptr };
    Child child;
    ASSERT_EQ(posix_spawn(&child.pid, shell.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(feed[0]);
    auto wait_for = [&](std::optional<ProcessSource>& source, const std::string& name) -> ProcessEntry {
        for (int i = 0; i < 1000; ++i) {
            auto snapshot = collect_process_snapshot(std::move(source), base::Instant::steady_now());
            source = std::move(snapshot.source);
            if (const ProcessEntry* entry = find_pid(snapshot, static_cast<std::uint32_t>(child.pid)))
                if (entry->name == name && entry->status == "Sleeping")
                    return *entry;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no sleeping process " << name;
        return {};
    };
    std::optional<ProcessSource> source;
    ProcessEntry before = wait_for(source, "sh");
    const ProcessSource::Known* held = source->find(static_cast<std::uint32_t>(child.pid));
    ASSERT_TRUE(held && held->files.stat);
    EXPECT_EQ(bool(held->files.folder), folders_kept);
    const passwd* me = ::getpwuid(::geteuid());
    EXPECT_EQ(before.user, me ? std::string(me->pw_name) : "—");
    ASSERT_TRUE(before.executable);
    EXPECT_EQ(fs::canonical(*before.executable), fs::canonical(shell));
    ASSERT_EQ(::write(feed[1], "go\n", 3), 3);
    ::close(feed[1]);
    ProcessEntry after = wait_for(source, "next program");
    ASSERT_TRUE(after.executable);
    EXPECT_EQ(fs::canonical(*after.executable), fs::canonical(sleep_binary));
    EXPECT_EQ(after.start_time, before.start_time);

    // A sleeping process's counters stand still: the next snapshot shows what /proc says.
    auto snapshot = collect_process_snapshot(std::move(source), base::Instant::steady_now());
    const ProcessEntry* entry = find_pid(snapshot, static_cast<std::uint32_t>(child.pid));
    ASSERT_TRUE(entry);
    EXPECT_EQ(fs::canonical(*entry->executable), fs::canonical(sleep_binary));
    // The resident set as the stat line gives it (statm sums the counters more exactly).
    std::string stat = proc_text(child.pid, "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> after_name { std::istream_iterator<std::string>(fields), {} };
    ASSERT_GT(after_name.size(), 21u);
    std::string statm = proc_text(child.pid, "statm");
    std::uint64_t pages = 0;
    ASSERT_EQ(std::sscanf(statm.c_str(), "%lu", &pages), 1);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(entry->virtual_bytes, pages * page);
    EXPECT_EQ(entry->resident_bytes, std::stoull(after_name[21]) * page);
    std::string io = proc_text(child.pid, "io");
    if (!io.empty()) {
        EXPECT_EQ(entry->read_bytes, io_field(io, "read_bytes"));
        EXPECT_EQ(entry->written_bytes, io_field(io, "write_bytes"));
    }
}

TEST(Processes, ARefreshFollowsAProcessIntoTheProgramItRunsNext)
{
    // A quarter of the limit is what a snapshot keeps, shared out for as many processes as
    // there are now and some to spare.
    std::size_t processes = collect_process_snapshot(std::nullopt, base::Instant::steady_now()).entries.size();
    rlim_t expected = processes + processes / 16 + 64;
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct Case {
        const char* what;
        rlim_t soft;
        bool folders_kept;
    } cases[] = {
        { "room for every file", 4 * (3 * expected + 64), true },
        { "room for the stat and io files only", 4 * (2 * expected - 32), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (limit.rlim_max != RLIM_INFINITY && c.soft > limit.rlim_max) {
            std::fprintf(stderr, "%s: %zu processes need more descriptors than may be opened\n", c.what, processes);
            continue;
        }
        SoftFileLimit lowered(c.soft);
        follow_into_next_program(c.folders_kept);
    }
}

// The files of a process are kept open from one snapshot to the next: what they say is
// read again each time, and a process that ended is gone while a new one appears.
TEST(Processes, FilesKeptOpenBetweenSnapshotsShowWhatTheProcessDoesNow)
{
    fs::path sleep_binary = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    auto child = std::make_unique<Child>(sleep_binary, "30");
    ASSERT_GT(child->pid, 0);
    const auto pid = static_cast<std::uint32_t>(child->pid);
    std::optional<ProcessSource> source;
    ProcessSnapshot snapshot;
    // Until the state is `want` (empty: until it is gone), each snapshot handed on to the next.
    auto wait_for = [&](std::uint32_t which, const std::string& want) -> const ProcessEntry* {
        for (int i = 0; i < 1000; ++i) {
            snapshot = collect_process_snapshot(std::move(source), base::Instant::steady_now());
            source = std::move(snapshot.source);
            const ProcessEntry* entry = find_pid(snapshot, which);
            if (want.empty() ? entry == nullptr : entry && entry->status == want)
                return entry ? entry : &snapshot.entries.front();
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "process " << which << " never " << (want.empty() ? "went" : want);
        return nullptr;
    };
    ASSERT_TRUE(wait_for(pid, "Sleeping"));
    ASSERT_TRUE(source->find(pid) && source->find(pid)->files.stat) << "the next snapshot reads it through what it kept";
    ASSERT_EQ(::kill(child->pid, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child->pid, &status, WUNTRACED), child->pid);
    const ProcessEntry* stopped = wait_for(pid, "Stopped");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->parent, static_cast<std::uint32_t>(::getpid()));
    ASSERT_EQ(::kill(child->pid, SIGCONT), 0);
    ASSERT_TRUE(wait_for(pid, "Sleeping"));

    child.reset(); // ended and reaped
    Child next(sleep_binary, "30");
    ASSERT_GT(next.pid, 0);
    ASSERT_TRUE(wait_for(pid, ""));
    EXPECT_TRUE(wait_for(static_cast<std::uint32_t>(next.pid), "Sleeping"));
}

// A listing that shows neither io column has its refresh skip the io files: the cells say
// "—" rather than a count nobody read, and the details read the counters of their one
// process, as long as its pid still names it.
TEST(Processes, IoCountersAreSkippedUnlessTheListingNeedsThemAndReadForOneProcess)
{
    ListingState listing = new_processes_listing();
    EXPECT_FALSE(listing_needs_io_counters(listing));
    struct Case {
        const char* what;
        void (*change)(ListingState&);
    } cases[] = {
        { "\"Read\" shown", [](ListingState& l) { listing_toggle_column(l, 9); } },
        { "\"Written\" shown", [](ListingState& l) { listing_toggle_column(l, 10); } },
        { "sorted by a hidden \"Written\"", [](ListingState& l) { l.sort_column = 10; } },
        { "a filter, which matches hidden cells too", [](ListingState& l) { listing_set_filter(l, "mib"); } },
    };
    for (const Case& c : cases) {
        ListingState changed = new_processes_listing();
        c.change(changed);
        EXPECT_TRUE(listing_needs_io_counters(changed)) << c.what;
    }

    const auto me = static_cast<std::uint32_t>(::getpid());
    std::optional<ProcessSource> source;
    for (IoCounters io : { IoCounters::Read, IoCounters::Skip, IoCounters::Read }) {
        ProcessSnapshot snapshot = collect_process_snapshot(std::move(source), base::Instant::steady_now(), {}, io);
        source = std::move(snapshot.source);
        const ProcessEntry* entry = find_pid(snapshot, me);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->counters_skipped, io == IoCounters::Skip);
        ASSERT_TRUE(source->find(me));
        EXPECT_EQ(bool(source->find(me)->files.io), io == IoCounters::Read) << "kept only while read";
        std::vector<ProcessEntry> mine { *entry };
        ProcessRows rows = process_rows(mine);
        if (io == IoCounters::Skip) {
            EXPECT_EQ(rows.rows[0].cells[9].text, "—");
            EXPECT_EQ(rows.rows[0].cells[10].text, "—");
            EXPECT_NE(process_details_text(*entry).find("\nRead       —\nWritten    —\n"), std::string::npos);
        } else {
            EXPECT_TRUE(rows.rows[0].cells[9].text.ends_with(" MiB"));
        }
    }

    // This process writes to a file of its own, so its written bytes are not 0.
    base::testing::TempDir dir;
    std::ofstream(dir.path() / "written") << std::string(1 << 20, 'x');
    ::sync();
    ProcessSnapshot snapshot = collect_process_snapshot(std::move(source), base::Instant::steady_now(), {},
                                                        IoCounters::Skip);
    ProcessEntry entry = *find_pid(snapshot, me);
    ProcessEntry elsewhere = entry;
    elsewhere.start_ticks += 1; // the listed process ended and another took its pid
    read_io_counters(elsewhere);
    EXPECT_TRUE(elsewhere.counters_skipped);
    read_io_counters(entry);
    ASSERT_FALSE(entry.counters_skipped);
    std::string io = proc_text(::getpid(), "io");
    EXPECT_EQ(entry.written_bytes, io_field(io, "write_bytes"));
    EXPECT_GT(entry.written_bytes, 0u);
    EXPECT_NE(process_details_text(entry).find("\nWritten    " + format_mebibytes(entry.written_bytes) + "\n"),
              std::string::npos);
}

// Two sleeps differ by their command lines: the details read the arguments of the listed
// process, and nothing once its pid names another process.
TEST(Processes, TheDetailsReadTheCommandLineOfTheListedProcess)
{
    base::testing::TempDir dir;
    fs::path link = dir.path() / "nap";
    fs::create_symlink(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", link);
    Child child(link, "31");
    ASSERT_GT(child.pid, 0);
    std::optional<ProcessEntry> listed;
    for (int i = 0; i < 500 && !listed; ++i) {
        auto snapshot = collect_process_snapshot(std::nullopt, base::Instant::steady_now(), {}, IoCounters::Skip);
        if (const ProcessEntry* entry = find_pid(snapshot, static_cast<std::uint32_t>(child.pid)); entry && entry->name == "nap")
            listed = *entry;
        else
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->command_line) << "the listing leaves it to the details";
    ProcessEntry elsewhere = *listed;
    elsewhere.start_ticks += 1;
    read_command_line(elsewhere);
    EXPECT_FALSE(elsewhere.command_line);
    read_command_line(*listed);
    EXPECT_EQ(listed->command_line, std::optional<std::string>("nap 31"));
    EXPECT_TRUE(process_details_text(*listed).ends_with("\nCommand    nap 31"));
}

TEST(Processes, MebibytesAreRoundedToTheNearestTenth)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        { 0, "0.0 MiB" },
        { 52428, "0.0 MiB" },      // just under a twentieth
        { 52429, "0.1 MiB" },      // just over
        { 1048575, "1.0 MiB" },
        { 10433331, "9.9 MiB" },   // just under 9.95
        { 10433332, "10.0 MiB" },  // just over
        { 12345678901, "11773.8 MiB" },
        { (1ull << 53) - 1, "8589934592.0 MiB" },
        { (1ull << 53) + 1, "8589934592.0 MiB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_mebibytes(c.bytes), c.text) << c.bytes;
}

TEST(Processes, StatLinesStatusWordsAndTexts)
{
    auto stat = parse_proc_stat("42 (a) b (c) S 7 42 42 0 -1 4194560 100 0 0 0 11 4 0 0 20 0 1 0 5000 8388608 300 "
                                "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->name, "a) b (c");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->parent, 7u);
    EXPECT_EQ(stat->cpu_ticks, 15u);
    EXPECT_EQ(stat->start_ticks, 5000u);
    EXPECT_EQ(stat->virtual_bytes, 8388608u);
    EXPECT_EQ(stat->resident_pages, 300u);
    EXPECT_FALSE(parse_proc_stat("42 (cut off) S 7 42"));
    EXPECT_FALSE(parse_proc_stat("no parentheses at all"));

    const std::pair<char, const char*> words[] = { { 'R', "Runnable" }, { 'D', "UninterruptibleDiskSleep" },
        { 'Z', "Zombie" }, { 't', "Tracing" }, { 'I', "Idle" }, { 'q', "Unknown" } };
    for (const auto& [state, word] : words)
        EXPECT_EQ(process_status_word(state), word);

    EXPECT_EQ(format_uptime(0), "0:00:00");
    EXPECT_EQ(format_uptime(3723), "1:02:03");
    EXPECT_EQ(format_uptime(100 * 3600 + 59), "100:00:59");
    EXPECT_EQ(format_mebibytes(1572864), "1.5 MiB");

    ProcessEntry entry;
    entry.name = "bash";
    entry.pid = 12;
    entry.user = "—";
    entry.status = "Sleeping";
    entry.resident_bytes = 1048576;
    entry.run_time = 61;
    EXPECT_EQ(process_details_text(entry), "Process    bash\nPID        12\nParent PID —\nUser       —\nStatus     Sleeping\n"
                                           "CPU        —\nMemory     1.0 MiB\nUptime     61 seconds\nVirtual    0.0 MiB\n"
                                           "Read       0.0 MiB\nWritten    0.0 MiB\nExecutable —\nCommand    —");
    entry.cpu = 2.25f;
    entry.parent = 1;
    entry.executable = "/usr/bin/bash";
    std::string text = process_details_text(entry);
    EXPECT_NE(text.find("Parent PID 1\n"), std::string::npos);
    EXPECT_NE(text.find("CPU        2.2%\n"), std::string::npos);
    EXPECT_NE(text.find("\nExecutable /usr/bin/bash\n"), std::string::npos);
    entry.command_line = "bash -c sleep 100";
    EXPECT_TRUE(process_details_text(entry).ends_with("\nCommand    bash -c sleep 100"));
}

// Rows named by their pid, each with a start time and a parent.
struct Process {
    std::uint32_t pid;
    std::uint64_t start;
    std::optional<std::uint32_t> parent;
};

ListingState tree_of(const std::vector<Process>& processes)
{
    std::vector<ProcessEntry> entries;
    for (const Process& p : processes) {
        ProcessEntry e;
        e.pid = p.pid;
        e.name = "p" + std::to_string(p.pid);
        e.start_time = p.start;
        e.parent = p.parent;
        entries.push_back(e);
    }
    ProcessRows rows = process_rows(entries);
    ListingState state = ListingState::make(processes_listing(), std::string(processes_help_line()), {});
    state.parents = rows.parents;
    state.tree = true;
    listing_apply_rows(state, std::move(rows.rows));
    return state;
}

std::vector<std::string> shown(const ListingState& state)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < state.visible.size(); ++i)
        out.push_back(listing_first_cell_text(state.visible[i].cells[0].text, listing_row_depth(state, i)));
    return out;
}

TEST(Processes, TheTreePutsChildrenUnderTheirParentsUnlessTheParentIdWasReused)
{
    struct Case {
        const char* what;
        std::vector<Process> processes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "a child listed before its parent goes under it; an unlisted parent makes a root",
            { { 5, 10, 1 }, { 1, 1, std::nullopt }, { 7, 10, 99 }, { 6, 12, 5 } },
            { "p1", "└ p5", "  └ p6", "p7" } },
        { "a parent id now held by a process that started later: a root",
            { { 1, 1, std::nullopt }, { 2, 50, 1 }, { 3, 20, 2 } }, { "p1", "└ p2", "p3" } },
        { "a process is never its own parent", { { 4, 1, 4 } }, { "p4" } },
        { "a parent loop is walked from its first row", { { 8, 5, 9 }, { 9, 5, 8 } }, { "p8", "└ p9" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(tree_of(c.processes)), c.expected) << c.what;

    // Deep trees indent at most sixteen steps.
    std::vector<Process> chain { { 1, 0, std::nullopt } };
    for (std::uint32_t pid = 2; pid <= 20; ++pid)
        chain.push_back({ pid, 0, pid - 1 });
    auto deep = shown(tree_of(chain));
    EXPECT_EQ(deep[2], "  └ p3");
    EXPECT_EQ(deep[19], std::string(32, ' ') + "└ p20");

    // Back to a flat list: by name, the cursor on the same process; a sort column comes first.
    ListingState state = tree_of({ { 3, 1, std::nullopt }, { 1, 1, 3 }, { 2, 1, 3 } });
    EXPECT_EQ(shown(state), (std::vector<std::string> { "p3", "└ p1", "└ p2" }));
    state.cursor = 2;
    listing_toggle_tree(state);
    EXPECT_FALSE(state.tree);
    EXPECT_EQ(shown(state), (std::vector<std::string> { "p1", "p2", "p3" }));
    EXPECT_EQ(state.visible[state.cursor].cells[0].text, "p2");
    EXPECT_TRUE(state.layout_dirty);
    listing_sort_by_column(state, 1);
    listing_sort_by_column(state, 1); // PID descending
    listing_toggle_tree(state);
    EXPECT_EQ(shown(state), (std::vector<std::string> { "p3", "└ p2", "└ p1" }));
}

} // namespace
