// The shared log store: a ring of the last 200 log entries in memory and, once
// attached, the profile's `ostrel.log`. Thread-safe; worker threads write lines while
// the UI thread reads the ring. Used by the state database, the profile start-up and
// child-process stderr copiers; the extension host bridge builds on it later.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace app::state {

struct LogEntry {
    std::string time_of_day; // "HH:MM:SS", local time
    std::string channel;
    std::string text;
    std::string source {}; // the folder of the line in "ext-logs": an extension id, or "ostrel"
};

inline constexpr std::size_t log_ring_capacity = 200;
inline constexpr std::size_t log_line_limit = 2048;

class ExtensionLogs {
public:
    ExtensionLogs() = default;
    ~ExtensionLogs();
    ExtensionLogs(const ExtensionLogs&) = delete;
    ExtensionLogs& operator=(const ExtensionLogs&) = delete;

    // Opens `path` for appending (created with mode 0600, its folder with its parents)
    // and writes lines to it from now on.
    base::Result<void> attach_file(const std::filesystem::path& path);
    bool has_file() const;

    // Keeps `text` in the ring, split into lines each cut at 2048 bytes with "…";
    // with a file, also appends each line time-stamped. Write failures stay in memory.
    void line(std::string_view source, std::string_view channel, std::string_view text);
    // Keeps `text` in the ring only.
    void memory_line(std::string_view source, std::string_view channel, std::string_view text);
    // Keeps a message in the ring only; the source doubles as the channel title.
    void report(std::string_view source, std::string_view message) { memory_line(source, source, message); }
    // A source's folder exists from now on, before it writes.
    void register_source(std::string_view source);

    std::vector<LogEntry> entries() const;
    // Every source that wrote or was registered, in byte order.
    std::vector<std::string> sources() const;
    // The entry texts ("HH:MM:SS [channel] line") of every source, or of one (none for a
    // source never seen; empty when its lines have left the ring), oldest first, one a line.
    std::string all_text() const;
    std::optional<std::string> source_text(std::string_view source) const;
    std::uint64_t revision() const;

private:
    void keep(std::string_view source, std::string_view channel, std::string_view text, const std::tm& local);

    mutable std::mutex m_mutex;
    std::deque<LogEntry> m_ring;
    std::set<std::string, std::less<>> m_sources;
    std::uint64_t m_revision { 0 };
    int m_fd { -1 };
};

// The text an entry shows: its time, its channel in brackets and its line.
std::string log_entry_text(const LogEntry& entry);

// A logger handle: the shared store with a source name and a channel title.
struct LogChannel {
    std::shared_ptr<ExtensionLogs> store;
    std::string source;
    std::string channel;
};

LogChannel open_log_channel(std::shared_ptr<ExtensionLogs> store, std::string source, std::string channel);
void log_channel_line(const LogChannel& channel, std::string_view text);
void log_memory_line(const LogChannel& channel, std::string_view text);

// The channel every persisted-state failure is written to.
LogChannel ostrel_log_channel(std::shared_ptr<ExtensionLogs> store);

} // namespace app::state
