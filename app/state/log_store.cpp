/*
 * Collects log lines from named sources in a bounded ring and, once a file is attached, appends
 * them there as well. Text is redacted first, then split and cut into lines, and each line is put
 * into the ring by keep. One mutex guards the ring, the source set, the revision and the
 * descriptor. The channel functions at the end forward to the store and do nothing when a channel
 * has none.
 */
#include "app/state/log_store.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/redact.hpp"
#include "base/utf8.hpp"

namespace app::state {

namespace {

// Uses localtime_r because several threads may log at once and localtime shares a static buffer.
std::tm local_now()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    return local;
}

// Calls f once for each line, without its LF or CRLF ending. "a\n\nb\n" gives "a", an empty line
// and "b"; the final newline adds no further line, and empty text gives no call. A line of exactly
// the limit stays whole. The mark is added after the cut, so a cut line can be slightly longer
// than the limit.
template <typename F> void for_each_line(std::string_view text, F&& f)
{
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = end == std::string_view::npos ? text : text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Cut at the limit (back to the start of a character), the mark after the cut.
        if (line.size() > log_line_limit)
            f(std::string(line.substr(0, base::utf8::floor_boundary(line, log_line_limit))) + "…");
        else
            f(std::string(line));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

ExtensionLogs::~ExtensionLogs()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

base::Result<void> ExtensionLogs::attach_file(const std::filesystem::path& path)
{
    TRY(base::create_dirs(path.parent_path(), 0700));
    // Opened before the lock is taken, so a slow file system does not hold up other threads. If it
    // fails, a file attached earlier stays in use.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(base::os_error(errno));
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return {};
}

bool ExtensionLogs::has_file() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

// The caller must hold the mutex. The oldest entry makes room for the new one, so a text of 300
// lines leaves its last 200. The revision rises by one for each line kept, even while the ring's
// size stays the same.
void ExtensionLogs::keep(std::string_view source, std::string_view channel, std::string_view text, const std::tm& local)
{
    if (m_ring.size() >= log_ring_capacity)
        m_ring.pop_front();
    m_ring.push_back(LogEntry { fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec),
        std::string(channel), std::string(text), std::string(source) });
    ++m_revision;
}

void ExtensionLogs::line(std::string_view source, std::string_view channel, std::string_view text)
{
    std::tm local = local_now();
    // ostrel.log outlives every session: an address with a password in an error stays out.
    const std::string redacted = base::redact_secrets(text);
    std::string out;
    // Carries the write error out of the locked block, because it can be reported only after the
    // mutex is released.
    std::optional<base::Error> failed;
    {
        std::lock_guard lock(m_mutex);
        // The set compares string views directly, so a string is built only for a source not seen
        // before.
        if (m_sources.find(source) == m_sources.end())
            m_sources.emplace(source);
        for_each_line(redacted, [&](const std::string& line) {
            keep(source, channel, line, local);
            if (m_fd >= 0)
                out += fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} ERROR [{}] [{}] {}\n", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, source, channel, line);
        });
        // One write for the call keeps its lines together; a file that refuses it is closed
        // for good and the lines go on in memory.
        if (!out.empty() && m_fd >= 0)
            if (auto wrote = base::write_all(m_fd, out); !wrote) {
                failed = base::Error(wrote.error());
                ::close(m_fd);
                // Marks the file as detached, so later calls skip it and the destructor does not
                // close the descriptor again.
                m_fd = -1;
            }
    }
    // report takes the same non-recursive mutex, so calling it inside the block above would
    // deadlock. It writes to memory only and therefore cannot fail on the file again.
    if (failed)
        report("ostrel", "Could not write the Ostrel error log: " + failed->message());
}

void ExtensionLogs::memory_line(std::string_view source, std::string_view channel, std::string_view text)
{
    std::tm local = local_now();
    const std::string redacted = base::redact_secrets(text);
    std::lock_guard lock(m_mutex);
    if (m_sources.find(source) == m_sources.end())
        m_sources.emplace(source);
    for_each_line(redacted, [&](const std::string& line) { keep(source, channel, line, local); });
}

void ExtensionLogs::register_source(std::string_view source)
{
    std::lock_guard lock(m_mutex);
    if (m_sources.find(source) == m_sources.end())
        m_sources.emplace(source);
}

std::vector<std::string> ExtensionLogs::sources() const
{
    std::lock_guard lock(m_mutex);
    return { m_sources.begin(), m_sources.end() };
}

std::string ExtensionLogs::all_text() const
{
    std::lock_guard lock(m_mutex);
    std::string out;
    for (const LogEntry& entry : m_ring)
        out += (out.empty() ? "" : "\n") + log_entry_text(entry);
    return out;
}

// None and an empty text differ: none means an unknown source, while empty text means a known one
// without lines in the ring.
std::optional<std::string> ExtensionLogs::source_text(std::string_view source) const
{
    std::lock_guard lock(m_mutex);
    if (m_sources.find(source) == m_sources.end())
        return std::nullopt;
    std::string out;
    // A separate flag decides about the separator, so each entry after the first matching one
    // starts on a new line.
    bool first = true;
    for (const LogEntry& entry : m_ring)
        if (entry.source == source) {
            out += (first ? "" : "\n") + log_entry_text(entry);
            first = false;
        }
    return out;
}

std::uint64_t ExtensionLogs::revision() const
{
    std::lock_guard lock(m_mutex);
    return m_revision;
}

std::string log_entry_text(const LogEntry& entry) { return fmt::format("{} [{}] {}", entry.time_of_day, entry.channel, entry.text); }

// Returns a copy, so the caller can read it without the lock while other threads add lines.
std::vector<LogEntry> ExtensionLogs::entries() const
{
    std::lock_guard lock(m_mutex);
    return { m_ring.begin(), m_ring.end() };
}

LogChannel open_log_channel(std::shared_ptr<ExtensionLogs> store, std::string source, std::string channel)
{
    return LogChannel { std::move(store), std::move(source), std::move(channel) };
}

// Goes to the ring and to an attached file, whereas log_memory_line below reaches the ring alone.
void log_channel_line(const LogChannel& channel, std::string_view text)
{
    if (channel.store)
        channel.store->line(channel.source, channel.channel, text);
}

void log_memory_line(const LogChannel& channel, std::string_view text)
{
    if (channel.store)
        channel.store->memory_line(channel.source, channel.channel, text);
}

LogChannel ostrel_log_channel(std::shared_ptr<ExtensionLogs> store)
{
    return open_log_channel(std::move(store), "ostrel", "Ostrel");
}

} // namespace app::state
