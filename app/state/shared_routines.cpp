/*
 * Child output flows through a buffered line reader into a log channel, on a thread of its own
 * when started by log_child_stderr. The name readers turn plain text into a JSON string node, so
 * that one variant decoder judges names from either source. The path, address and context lookups
 * depend on their arguments alone, while the watch filter keeps a flag that reduces a stream of
 * events to one message.
 */
#include "app/state/shared_routines.hpp"

#include <array>
#include <cerrno>
#include <thread>
#include <unistd.h>

#include "base/io.hpp"
#include "base/utf8.hpp"

namespace app::state {

using base::json::Node;

namespace {

// Counts the line feed: 2048 bytes and a line feed still fit, while 2049 bytes without one make a
// cut line.
constexpr std::size_t stderr_line_limit = 2049;
// The position of a name is cast straight to the enum value, here and in the next table, so the
// order must follow the enumerators.
constexpr std::string_view viewer_names[] = { "auto", "text", "hex", "dump", "media", "extension", "archive" };
constexpr std::string_view decision_names[] = { "ask", "allow", "keep" };

// A buffered reader over a descriptor that retries interrupted reads.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    { }

    // Up to and including the next line feed, at most `limit` bytes; empty at the end
    // of input; none on a read error.
    std::optional<std::string> read_line(std::size_t limit)
    {
        std::string line;
        while (line.size() < limit) {
            // At the end of input an unfinished last line is still returned, and the next call
            // gives the empty string. After a read error the bytes gathered so far are dropped.
            if (m_start == m_end && !fill())
                return m_failed ? std::nullopt : std::optional<std::string>(std::move(line));
            char c = m_buffer[m_start++];
            line += c;
            if (c == '\n')
                break;
        }
        return line;
    }

    // Drops bytes up to and including the next line feed; false on a read error.
    bool skip_line()
    {
        while (true) {
            if (m_start == m_end && !fill())
                return !m_failed;
            if (m_buffer[m_start++] == '\n')
                return true;
        }
    }

private:
    bool fill()
    {
        auto n = base::read_some(m_fd, m_buffer.data(), m_buffer.size());
        if (!n)
            m_failed = true;
        if (!n || *n == 0)
            return false;
        m_start = 0;
        m_end = *n;
        return true;
    }

    int m_fd;
    std::array<char, 8192> m_buffer {};
    std::size_t m_start { 0 };
    std::size_t m_end { 0 };
    bool m_failed { false };
};

Node string_node(std::string_view text)
{
    Node node;
    node.kind = Node::Kind::String;
    node.string = std::string(text);
    return node;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b)
{
    // Compares component by component without touching the file system: "a//b" equals "a/b", but
    // "a/b/" does not, as its trailing slash adds an empty component. Links are not resolved.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

void copy_stderr_lines(const LogChannel& channel, int fd, StderrLog target)
{
    LineReader reader(fd);
    while (true) {
        auto line = reader.read_line(stderr_line_limit);
        if (!line || line->empty())
            return;
        // A line of exactly the limit that ends in a line feed is complete; skipping after it
        // would swallow the next line.
        bool cut = line->size() == stderr_line_limit && line->back() != '\n';
        // A cut can fall inside a multi-byte character, and a child may write any bytes, hence the
        // lossy conversion.
        if (target == StderrLog::MemoryAndFile)
            log_channel_line(channel, base::utf8::lossy(*line));
        else
            log_memory_line(channel, base::utf8::lossy(*line));
        // The head is logged before the rest is skipped. Of a 5000-byte line, 2049 bytes are
        // logged and 2951 dropped; without the skip they would appear as further lines.
        if (cut && !reader.skip_line())
            return;
    }
}

void log_child_stderr(std::shared_ptr<ExtensionLogs> store, std::string name, int fd, StderrLog target)
{
    LogChannel channel = open_log_channel(std::move(store), name, name);
    // The caller must not close or read `fd` after this call. Nothing joins the thread; it ends
    // when the input does or a read fails.
    std::thread([channel = std::move(channel), fd, target] {
        copy_stderr_lines(channel, fd, target);
        ::close(fd);
    }).detach();
}

base::Result<ViewerPresentation> read_viewer_presentation_name(std::string_view text)
{
    auto index = TRY(base::json::decode_variant(string_node(text), viewer_names));
    return static_cast<ViewerPresentation>(index);
}

base::Result<RuntimeDecision> read_runtime_decision_name(std::string_view text)
{
    auto index = TRY(base::json::decode_variant(string_node(text), decision_names));
    return static_cast<RuntimeDecision>(index);
}

base::Result<RuntimeDecision> read_runtime_decision(const Node& node)
{
    if (node.kind == Node::Kind::String) {
        auto index = TRY(base::json::decode_variant(node, decision_names));
        return static_cast<RuntimeDecision>(index);
    }
    // {"allow":null} reads the same as "allow". {"allow":1} fails below for its value, and an
    // object with no member or several fails as the wrong type.
    if (node.kind == Node::Kind::Object && node.members.size() == 1 && node.members[0].value.is_null()) {
        Node name = string_node(node.members[0].key);
        name.at = node.members[0].at;
        auto index = TRY(base::json::decode_variant(name, decision_names));
        return static_cast<RuntimeDecision>(index);
    }
    if (node.kind == Node::Kind::Object && node.members.size() == 1)
        return base::fail(base::json::invalid_type(node.members[0].value, "unit variant"));
    return base::fail(base::json::invalid_type(node, "value of enum RuntimeDecision"));
}

bool webview_navigation_allowed(std::string_view page_address, std::string_view url)
{
    // Without "?" or "#" the whole address is compared. The match is exact, so a `page_address`
    // that itself holds one of these characters never matches.
    std::size_t cut = url.find_first_of("?#");
    return url.substr(0, cut) == page_address;
}

const base::json::Value& context_value_or_null(
    const std::map<std::string, base::json::Value, std::less<>>& context, std::string_view key)
{
    // Static because a reference to it is returned. A reference to a found value lives only as
    // long as its entry in `context`.
    static const base::json::Value null_value = nullptr;
    auto it = context.find(key);
    return it == context.end() ? null_value : it->second;
}

std::optional<ImageFormat> image_format_for_path(const std::filesystem::path& path)
{
    std::string extension = path.extension().native();
    // Catches names without an extension and names ending in a dot, whose extension is "." alone.
    // A file called just ".png" has none either.
    if (extension.size() < 2 || !base::utf8::is_valid(extension))
        return std::nullopt;
    extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    static const std::pair<std::string_view, ImageFormat> formats[] = {
        { "png", ImageFormat::Png },
        { "jpg", ImageFormat::Jpeg },
        { "jpeg", ImageFormat::Jpeg },
        { "webp", ImageFormat::Webp },
        { "gif", ImageFormat::Gif },
        { "svg", ImageFormat::Svg },
        { "bmp", ImageFormat::Bmp },
        { "tif", ImageFormat::Tiff },
        { "tiff", ImageFormat::Tiff },
        { "ico", ImageFormat::Ico },
    };
    for (const auto& [name, format] : formats) {
        if (extension == name)
            return format;
    }
    return std::nullopt;
}

bool is_media_location(
    const std::filesystem::path& path, const std::function<bool(const std::filesystem::path&)>& media_match)
{
    // The extension is tried first, so the lookup is not called for images; an empty function
    // counts as no match.
    return image_format_for_path(path).has_value() || (media_match && media_match(path));
}

void WatchEventFilter::on_event(const WatchEvent& event)
{
    if (event.kind == WatchEvent::Kind::Access || event.kind == WatchEvent::Kind::AccessTimeChanged)
        return;
    // A rescan or an event without paths cannot tell what changed, so it counts. Otherwise one
    // path must equal the watched one: an event listing only /a/b does not count for a watch on
    // /a.
    bool counts = m_every_event || event.rescan || event.paths.empty();
    for (std::size_t i = 0; !counts && i < event.paths.size(); ++i)
        counts = same_path(event.paths[i], m_watched);
    if (counts)
        changed();
}

void WatchEventFilter::on_error() { changed(); }

void WatchEventFilter::changed()
{
    // The exchange lets one caller through even when events arrive on several threads at once. The
    // flag is never cleared, so another message needs a new filter.
    if (!m_sent.exchange(true) && m_send)
        m_send(m_watch_id);
}

} // namespace app::state
