#include "app/panels/processes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view dash = "—";

template <typename T>
std::optional<T> number(std::string_view text)
{
    T value {};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return out;
        start = at + 1;
    }
}

// The value after `key` on its line of a /proc "Key:\tvalue" file.
std::optional<std::string_view> field_of(std::string_view text, std::string_view key)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.starts_with(key)) {
            line.remove_prefix(key.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            return line;
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return std::nullopt;
}

// The whole of a small /proc file open as `fd`, read from its start into `buffer`; none
// when it cannot be read (the process is gone, or not ours to look at).
std::optional<std::string_view> read_whole(int fd, std::string& buffer)
{
    if (buffer.size() < 4096)
        buffer.resize(4096);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.size())
            buffer.resize(buffer.size() * 2);
        ssize_t n = ::pread(fd, buffer.data() + used, buffer.size() - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            used += static_cast<std::size_t>(n);
        // These files are written out whole by one read that fits, their last line ended:
        // a read that ends a line short of the buffer's end needs no second read to see the end.
        bool whole = n > 0 && used < buffer.size() && buffer[used - 1] == '\n';
        if (n < 0)
            return std::nullopt;
        if (n == 0 || whole)
            return std::string_view(buffer.data(), used);
    }
}

// A small /proc file below the folder open as `dirfd`, opened and read into `buffer`; the
// descriptor stays open in `kept` for the next read.
std::optional<std::string_view> open_and_read(int dirfd, const char* relative, std::string& buffer, base::Fd& kept)
{
    kept = base::Fd(::openat(dirfd, relative, O_RDONLY | O_CLOEXEC));
    if (!kept)
        return std::nullopt;
    auto text = read_whole(kept.get(), buffer);
    if (!text)
        kept.reset();
    return text;
}

// The first number of `key`'s value.
std::optional<std::uint64_t> number_field(std::string_view text, std::string_view key)
{
    auto value = field_of(text, key);
    if (!value)
        return std::nullopt;
    return number<std::uint64_t>(value->substr(0, value->find_first_of(" \t\n")));
}

// As "{:.1f}%" writes it (both round the float's exact value to the nearest tenth, a tie
// to even), without a format string parsed for every row of every refresh.
std::string cpu_text(std::optional<float> cpu)
{
    if (!cpu)
        return std::string(dash);
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, *cpu, std::chars_format::fixed, 1);
    if (error != std::errc())
        return fmt::format("{:.1f}%", *cpu);
    *end++ = '%';
    return std::string(text, end);
}

ListingCell text_cell(std::string text) { return ListingCell { std::nullopt, std::move(text) }; }
ListingCell number_cell(std::uint64_t value, std::string text) { return ListingCell { value, std::move(text) }; }

} // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line)
{
    std::size_t open = line.find('(');
    std::size_t close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcStat stat;
    stat.name = std::string(line.substr(open + 1, close - open - 1));
    // Fields 3 (the state) to 24 (the resident set), after the name; read in place, as a
    // refresh parses thousands of these lines.
    std::array<std::string_view, 22> fields;
    std::size_t count = 0;
    std::string_view rest = line.substr(close + 1);
    for (std::size_t at = 0; count < fields.size();) {
        while (at < rest.size() && rest[at] == ' ')
            ++at;
        if (at == rest.size())
            break;
        std::size_t end = std::min(rest.find(' ', at), rest.size());
        fields[count++] = rest.substr(at, end - at);
        at = end;
    }
    auto field = [&](std::size_t index) { return fields[index - 3]; };
    if (count < fields.size() || field(3).size() != 1)
        return std::nullopt;
    auto parent = number<std::uint32_t>(field(4));
    auto user = number<std::uint64_t>(field(14));
    auto system = number<std::uint64_t>(field(15));
    auto start = number<std::uint64_t>(field(22));
    auto vsize = number<std::uint64_t>(field(23));
    auto rss = number<std::int64_t>(field(24));
    if (!parent || !user || !system || !start || !vsize || !rss)
        return std::nullopt;
    stat.state = field(3).front();
    stat.parent = *parent;
    stat.cpu_ticks = *user + *system;
    stat.start_ticks = *start;
    stat.virtual_bytes = *vsize;
    stat.resident_pages = *rss > 0 ? static_cast<std::uint64_t>(*rss) : 0;
    return stat;
}

std::vector<UserRecord> parse_passwd(std::string_view text)
{
    std::vector<UserRecord> out;
    for (std::string_view line : split(text, '\n')) {
        auto fields = split(line, ':');
        if (fields.size() < 4)
            continue;
        auto uid = number<std::uint32_t>(fields[2]);
        auto gid = number<std::uint32_t>(fields[3]);
        if (uid && gid)
            out.push_back({ std::string(fields[0]), *uid, *gid });
    }
    return out;
}

std::string process_status_word(char state)
{
    switch (state) {
    case 'I':
        return "Idle";
    case 'R':
        return "Runnable";
    case 'S':
        return "Sleeping";
    case 'T':
        return "Stopped";
    case 'Z':
        return "Zombie";
    case 't':
        return "Tracing";
    case 'X':
    case 'x':
        return "Dead";
    case 'K':
        return "Wakekill";
    case 'W':
        return "Waking";
    case 'P':
        return "Parked";
    case 'D':
        return "UninterruptibleDiskSleep";
    default:
        return "Unknown";
    }
}

ProcessSnapshot collect_process_snapshot(std::optional<ProcessSource> source, base::Instant now, const ProcessTable& table,
                                         IoCounters io)
{
    ProcessSnapshot snapshot;
    if (source) {
        snapshot.source = std::move(*source);
    } else if (auto passwd = base::read_file(table.passwd)) {
        snapshot.source.users = parse_passwd(*passwd);
    }
    ProcessSource& s = snapshot.source;
    const double ticks_per_second = static_cast<double>(std::max(1L, ::sysconf(_SC_CLK_TCK)));
    const std::uint64_t page = static_cast<std::uint64_t>(std::max(1L, ::sysconf(_SC_PAGESIZE)));
    std::uint64_t boot_time = 0;
    if (auto stat = base::read_file(table.proc / "stat"))
        boot_time = number_field(*stat, "btime").value_or(0);
    double since_boot = 0;
    if (auto uptime = base::read_file(table.proc / "uptime")) {
        std::string_view text = *uptime;
        try {
            since_boot = std::stod(std::string(text.substr(0, text.find(' '))));
        } catch (...) {
        }
    }
    double elapsed = s.previous_time ? std::chrono::duration<double>(now - *s.previous_time).count() : 0;

    // One descriptor for /proc: each process's folder is opened relative to it, and its files
    // relative to that.
    int proc_fd = ::open(table.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    struct Read {
        ProcessEntry entry;
        ProcessSource::Known known;
    };
    // A quarter of what this process may open, so that keeping them never starves the rest
    // of the program. Shared out by what saves most: the stat file of every process first, as
    // every refresh reads it and opening it costs more than the read; then the io file when
    // the counters are read; then the folder, which only saves a path walk for the owner.
    // The threads take the shares in whatever order they reach their processes, so a share
    // of its own is what keeps a process late in the order from losing its stat file to the
    // io files of those before it. They are sized by the last snapshot's count, or on the
    // first by the folder's, before any process is read.
    std::ptrdiff_t budget = 0;
    if (struct rlimit limit {}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        budget = static_cast<std::ptrdiff_t>(
            std::min<rlim_t>(limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : limit.rlim_cur, 1 << 20) / 4);
    std::atomic<std::ptrdiff_t> stat_share { 0 }, io_share { 0 }, folder_share { 0 };
    auto size_shares = [&](std::size_t processes) {
        const auto expected = static_cast<std::ptrdiff_t>(processes + processes / 16 + 64);
        std::ptrdiff_t stats = std::min(budget, expected);
        std::ptrdiff_t ios = io == IoCounters::Read ? std::min(budget - stats, expected) : 0;
        stat_share = stats;
        io_share = ios;
        folder_share = budget - stats - ios;
    };
    if (!s.known.empty())
        size_shares(s.known.size());
    auto take = [](std::atomic<std::ptrdiff_t>& share) {
        if (share.fetch_sub(1, std::memory_order_relaxed) >= 1)
            return true;
        share.fetch_add(1, std::memory_order_relaxed);
        return false;
    };
    // One process's files, read with the calling thread's buffers: through the descriptors
    // the last snapshot kept open, else by their paths.
    auto read_process = [&](std::uint32_t pid, std::string& buffer) -> std::optional<Read> {
        char link[4096];
        char* digits_end = std::to_chars(link, link + 16, pid).ptr;
        *digits_end = '\0';
        // "PID/name" in `named`, for what is reached by its path below /proc.
        char named[32];
        auto below = [&](std::string_view name) {
            std::size_t digits = static_cast<std::size_t>(digits_end - link);
            std::copy(link, digits_end, named);
            named[digits] = '/';
            std::copy(name.begin(), name.end(), named + digits + 1);
            named[digits + 1 + name.size()] = '\0';
            return named;
        };
        ProcessSource::OpenFiles files;
        std::optional<std::string_view> line;
        // The owner of the process's folder when it is not held open.
        struct stat by_path {};
        bool owner_by_path = false;
        ProcessSource::Known* held = s.find(pid);
        if (held && held->files.stat) {
            files = std::move(held->files);
            // What is reached by path comes first: the stat file read after it, which fails
            // once its process is gone, says the pid still named that process then.
            if (!files.folder)
                owner_by_path = ::fstatat(proc_fd, link, &by_path, 0) == 0;
            if (io == IoCounters::Read && !files.io && !files.folder)
                files.io = base::Fd(::openat(proc_fd, below("io"), O_RDONLY | O_CLOEXEC));
            line = read_whole(files.stat.get(), buffer);
            // A process that ended fails to read; its pid may belong to a new one by now.
            if (!line) {
                files = {};
                owner_by_path = false;
            }
        }
        if (!line) {
            files.folder = base::Fd(::openat(proc_fd, link, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (files.folder)
                line = open_and_read(files.folder.get(), "stat", buffer, files.stat);
        }
        auto stat = line ? parse_proc_stat(*line) : std::nullopt;
        if (!stat)
            return std::nullopt; // gone since the folder was read
        ProcessEntry entry;
        entry.pid = pid;
        entry.name = base::utf8::lossy(stat->name);
        entry.status = process_status_word(stat->state);
        entry.start_ticks = stat->start_ticks;
        double start_offset = static_cast<double>(stat->start_ticks) / ticks_per_second;
        entry.start_time = boot_time + static_cast<std::uint64_t>(start_offset);
        entry.run_time = since_boot > start_offset ? static_cast<std::uint64_t>(since_boot - start_offset) : 0;
        if (stat->parent != 0)
            entry.parent = stat->parent;
        entry.virtual_bytes = stat->virtual_bytes;
        entry.resident_bytes = stat->resident_pages * page;
        entry.user = std::string(dash);
        // The owner of the process's folder is its effective user, as ps shows it; reading
        // it costs one stat instead of the kernel writing out the whole status file.
        struct stat folder_state {};
        if (files.folder ? ::fstat(files.folder.get(), &folder_state) == 0 : owner_by_path) {
            if (!files.folder)
                folder_state = by_path;
            for (const UserRecord& user : s.users)
                if (user.uid == folder_state.st_uid) {
                    entry.user = user.name;
                    break;
                }
        }
        if (io == IoCounters::Read) {
            std::optional<std::string_view> counters;
            if (files.io && !(counters = read_whole(files.io.get(), buffer)))
                files.io.reset();
            if (!counters && files.folder)
                counters = open_and_read(files.folder.get(), "io", buffer, files.io);
            if (counters) {
                entry.read_bytes = number_field(*counters, "read_bytes:").value_or(0);
                entry.written_bytes = number_field(*counters, "write_bytes:").value_or(0);
            }
        } else {
            files.io.reset();
            entry.counters_skipped = true;
        }
        bool seen = held && held->start_time == entry.start_time;
        // The next snapshot takes the held path over; the entry gets the one copy.
        std::optional<fs::path> executable;
        if (seen && held->executable.name == stat->name) {
            executable = std::move(held->executable.path);
        } else {
            // Without its folder, the link by path is the process's while its stat file
            // still reads after it.
            ssize_t link_length = files.folder ? ::readlinkat(files.folder.get(), "exe", link, sizeof link)
                                               : ::readlinkat(proc_fd, below("exe"), link, sizeof link);
            if (!files.folder && link_length > 0 && !read_whole(files.stat.get(), buffer))
                link_length = -1;
            if (link_length > 0 && static_cast<std::size_t>(link_length) < sizeof link)
                executable = fs::path(std::string(link, static_cast<std::size_t>(link_length)));
        }
        entry.executable = executable;
        // Only a process the previous snapshot saw has a CPU figure.
        if (seen) {
            double used = stat->cpu_ticks >= held->cpu_ticks ? static_cast<double>(stat->cpu_ticks - held->cpu_ticks) : 0;
            entry.cpu = elapsed > 0 ? static_cast<float>(used / ticks_per_second / elapsed * 100) : 0.0f;
        }
        // Kept for the next snapshot while the shares last.
        if (!files.stat || !take(stat_share))
            files = {};
        if (files.io && !take(io_share))
            files.io.reset();
        if (files.folder && !take(folder_share))
            files.folder.reset();
        ProcessSource::Known known { pid, entry.start_time, stat->cpu_ticks,
                                     { std::move(stat->name), std::move(executable) }, std::move(files) };
        return Read { std::move(entry), std::move(known) };
    };

    // Thousands of processes are read in small bands on up to eight threads: the kernel
    // writes each file out on its own, so the reads do not wait for each other, and the
    // kernel's work is nearly all of a refresh's time. On a quiet machine four threads do
    // as well for less processor time; on a busy one each thread gets a share of a
    // processor, and eight finish a refresh sooner. Listing the folder
    // costs the kernel a step for every thread of the machine, so the helpers read the
    // processes the last snapshot saw while this thread lists it, and then the ones that
    // are new; a process that is gone is dropped as its files fail to open.
    constexpr std::size_t band_size = 64;
    std::vector<std::uint32_t> known;
    known.reserve(s.known.size());
    for (const ProcessSource::Known& process : s.known)
        known.push_back(process.pid);
    std::vector<std::uint32_t> fresh;
    std::atomic<std::size_t> next_known { 0 }, next_fresh { 0 };
    std::mutex fresh_lock;
    std::condition_variable fresh_listed;
    bool fresh_ready = false;
    std::vector<std::vector<Read>> reads;
    std::mutex reads_lock;
    auto worker = [&] {
        std::string buffer;
        std::vector<Read> mine;
        auto read_all = [&](const std::vector<std::uint32_t>& pids, std::atomic<std::size_t>& next) {
            for (std::size_t begin; (begin = next.fetch_add(band_size)) < pids.size();)
                for (std::size_t i = begin; i < std::min(pids.size(), begin + band_size); ++i)
                    if (auto read = read_process(pids[i], buffer))
                        mine.push_back(std::move(*read));
        };
        read_all(known, next_known);
        {
            std::unique_lock lock(fresh_lock);
            fresh_listed.wait(lock, [&] { return fresh_ready; });
        }
        read_all(fresh, next_fresh);
        std::lock_guard lock(reads_lock);
        reads.push_back(std::move(mine));
    };
    std::vector<std::thread> helpers;
    std::size_t wanted = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    for (std::size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // this thread reads the rest
        }
    }
    std::vector<std::uint32_t> listed;
    listed.reserve(known.size() + 64);
    if (DIR* folder = proc_fd >= 0 ? ::fdopendir(::fcntl(proc_fd, F_DUPFD_CLOEXEC, 0)) : nullptr) {
        while (const dirent* item = ::readdir(folder))
            if (auto pid = number<std::uint32_t>(item->d_name))
                listed.push_back(*pid);
        ::closedir(folder);
    }
    std::sort(listed.begin(), listed.end());
    std::set_difference(listed.begin(), listed.end(), known.begin(), known.end(), std::back_inserter(fresh));
    if (known.empty())
        size_shares(listed.size());
    {
        std::lock_guard lock(fresh_lock);
        fresh_ready = true;
    }
    fresh_listed.notify_all();
    worker();
    for (std::thread& helper : helpers)
        helper.join();
    if (proc_fd >= 0)
        ::close(proc_fd);
    // Only what the folder listed: a process read before the listing that ended before it
    // is not shown, as if it had never been read.
    std::vector<Read*> order;
    for (auto& band : reads)
        for (Read& read : band)
            if (std::binary_search(listed.begin(), listed.end(), read.entry.pid))
                order.push_back(&read);
    // The next snapshot's lookups, by pid (a pid is listed once); those of processes that
    // are gone close their files here.
    std::sort(order.begin(), order.end(), [](const Read* a, const Read* b) { return a->known.pid < b->known.pid; });
    std::vector<ProcessSource::Known> seen;
    seen.reserve(order.size());
    for (Read* read : order)
        seen.push_back(std::move(read->known));
    s.known = std::move(seen);
    s.previous_time = now;
    std::sort(order.begin(), order.end(), [](const Read* a, const Read* b) {
        if (a->entry.name != b->entry.name)
            return a->entry.name < b->entry.name;
        return a->entry.pid < b->entry.pid;
    });
    snapshot.entries.reserve(order.size());
    for (Read* read : order)
        snapshot.entries.push_back(std::move(read->entry));
    return snapshot;
}

const ProcessSource::Known* ProcessSource::find(std::uint32_t pid) const
{
    auto at = std::lower_bound(known.begin(), known.end(), pid, [](const Known& k, std::uint32_t p) { return k.pid < p; });
    return at != known.end() && at->pid == pid ? &*at : nullptr;
}

ProcessSource::Known* ProcessSource::find(std::uint32_t pid)
{
    return const_cast<Known*>(std::as_const(*this).find(pid));
}

std::string format_mebibytes(std::uint64_t bytes)
{
    // The tenths in whole numbers, as the float formatter rounds them: a count below 2^53
    // is exact as a double, and only an exact half needs the formatter's own rule.
    constexpr std::uint64_t mebibyte = 1u << 20;
    if (bytes < (std::uint64_t(1) << 53)) {
        std::uint64_t scaled = bytes * 10;
        std::uint64_t tenths = scaled / mebibyte, rest = scaled % mebibyte;
        if (rest != mebibyte / 2) {
            tenths += rest > mebibyte / 2 ? 1 : 0;
            char text[32];
            char* end = std::to_chars(text, text + 24, tenths / 10).ptr;
            *end++ = '.';
            *end++ = static_cast<char>('0' + tenths % 10);
            return std::string(text, end).append(" MiB");
        }
    }
    return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / 1048576.0);
}

std::string format_uptime(std::uint64_t seconds)
{
    // Written by hand: every row of every refresh has one.
    char text[32];
    char* end = std::to_chars(text, text + 24, seconds / 3600).ptr;
    for (std::uint64_t part : { seconds / 60 % 60, seconds % 60 }) {
        *end++ = ':';
        *end++ = static_cast<char>('0' + part / 10);
        *end++ = static_cast<char>('0' + part % 10);
    }
    return std::string(text, end);
}

ProcessRows process_rows(const std::vector<ProcessEntry>& entries)
{
    ProcessRows out;
    out.rows.reserve(entries.size());
    out.parents.reserve(entries.size());
    for (const ProcessEntry& e : entries) {
        ListingEntry row;
        row.key = ProcessKey { e.start_time, e.pid };
        if (e.parent)
            out.parents[row.key] = *e.parent;
        // Built in place: an initializer list would copy every text once more.
        row.cells.reserve(11);
        row.cells.push_back(text_cell(e.name));
        row.cells.push_back(number_cell(e.pid, std::to_string(e.pid)));
        row.cells.push_back(
            number_cell(e.cpu ? static_cast<std::uint64_t>(std::max(0.0f, *e.cpu) * 100) : 0, cpu_text(e.cpu)));
        row.cells.push_back(number_cell(e.resident_bytes, format_mebibytes(e.resident_bytes)));
        row.cells.push_back(text_cell(e.user));
        row.cells.push_back(text_cell(e.status));
        row.cells.push_back(e.parent ? number_cell(*e.parent, std::to_string(*e.parent)) : text_cell(std::string(dash)));
        row.cells.push_back(number_cell(e.run_time, format_uptime(e.run_time)));
        row.cells.push_back(number_cell(e.virtual_bytes, format_mebibytes(e.virtual_bytes)));
        if (e.counters_skipped) {
            row.cells.push_back(text_cell(std::string(dash)));
            row.cells.push_back(text_cell(std::string(dash)));
        } else {
            row.cells.push_back(number_cell(e.read_bytes, format_mebibytes(e.read_bytes)));
            row.cells.push_back(number_cell(e.written_bytes, format_mebibytes(e.written_bytes)));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

bool listing_needs_io_counters(const ListingState& listing)
{
    constexpr std::size_t read_column = 9, written_column = 10;
    for (std::size_t column : { read_column, written_column })
        if (listing_column_visible(listing, column) || listing.sort_column == column)
            return true;
    return !listing.filter.empty();
}

namespace {

// The /proc folder of a listed process, while its pid still names that process: the same
// process while its start is the listed one, and the folder holds it from then on.
base::Fd listed_process_folder(const ProcessEntry& entry, const ProcessTable& table)
{
    std::string folder_path = (table.proc / std::to_string(entry.pid)).native();
    base::Fd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return folder;
    std::string buffer;
    base::Fd stat_file;
    auto line = open_and_read(folder.get(), "stat", buffer, stat_file);
    auto stat = line ? parse_proc_stat(*line) : std::nullopt;
    if (!stat || stat->start_ticks != entry.start_ticks)
        folder.reset();
    return folder;
}

} // namespace

void read_io_counters(ProcessEntry& entry, const ProcessTable& table)
{
    if (!entry.counters_skipped)
        return;
    base::Fd folder = listed_process_folder(entry, table);
    if (!folder)
        return;
    std::string buffer;
    base::Fd io_file;
    entry.counters_skipped = false;
    if (auto counters = open_and_read(folder.get(), "io", buffer, io_file)) {
        entry.read_bytes = number_field(*counters, "read_bytes:").value_or(0);
        entry.written_bytes = number_field(*counters, "write_bytes:").value_or(0);
    }
}

void read_command_line(ProcessEntry& entry, const ProcessTable& table)
{
    base::Fd folder = listed_process_folder(entry, table);
    if (!folder)
        return;
    std::string buffer;
    base::Fd cmdline_file;
    auto arguments = open_and_read(folder.get(), "cmdline", buffer, cmdline_file);
    if (!arguments)
        return;
    std::string_view raw = *arguments;
    while (!raw.empty() && raw.back() == '\0')
        raw.remove_suffix(1);
    if (raw.empty())
        return;
    // One line: the arguments' separators and any line break inside them become blanks.
    std::string text = base::utf8::lossy(raw);
    for (char& c : text)
        if (c == '\0' || c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    entry.command_line = std::move(text);
}

std::string process_details_text(const ProcessEntry& e)
{
    auto line = [](std::string_view label, const std::string& value) { return fmt::format("{:<11}{}", label, value); };
    std::vector<std::string> lines {
        line("Process", e.name),
        line("PID", std::to_string(e.pid)),
        line("Parent PID", e.parent ? std::to_string(*e.parent) : std::string(dash)),
        line("User", e.user),
        line("Status", e.status),
        line("CPU", cpu_text(e.cpu)),
        line("Memory", format_mebibytes(e.resident_bytes)),
        line("Uptime", fmt::format("{} seconds", e.run_time)),
        line("Virtual", format_mebibytes(e.virtual_bytes)),
        line("Read", e.counters_skipped ? std::string(dash) : format_mebibytes(e.read_bytes)),
        line("Written", e.counters_skipped ? std::string(dash) : format_mebibytes(e.written_bytes)),
        line("Executable", e.executable ? base::utf8::lossy(e.executable->native()) : std::string(dash)),
        line("Command", e.command_line.value_or(std::string(dash))),
    };
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string_view processes_help_line()
{
    return "processes://  ·  F3 details   Enter reveal executable   Delete terminate";
}

ListingState new_processes_listing()
{
    ListingState state = ListingState::make(processes_listing(), std::string(processes_help_line()), {});
    state.hidden = { 6, 7, 8, 9, 10 };
    return state;
}

} // namespace app::panels
