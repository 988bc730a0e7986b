#include "remote/ftp/ftp_backend.hpp"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/select.h>
#include <vector>

#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "base/wipe.hpp"
#include "remote/api/curl_library.hpp"
#include "remote/api/curl_transfer.hpp"
#include "remote/api/paths.hpp"
#include "remote/ftp/listing.hpp"

namespace remote_ftp {

using remote_api::libcurl;
using remote_api::CurlTransfer;
using remote_api::RemoteEntry;
using remote_api::RemoteVersion;

namespace {

// The most a reader fetches in one piece; a larger rest of a file streams instead.
constexpr std::uint64_t read_window = 8u << 20;
// What an upload's read callback hands libcurl at a time. Each piece is copied twice here, from
// the file and into the socket, and vsftpd takes pieces of 16 KiB about a quarter faster than
// libcurl's default of 64 KiB (which `curl -T` sends with), likely as so small a piece stays in
// its core's nearest cache between its read and its write. That holds while processors are to
// spare: when they are not, the server woken for each piece takes the sender's processor, the two
// trade places every 16 KiB, and pieces of 64 KiB (a quarter of the system calls and switches)
// came through a third faster. So a plain upload sends 16 KiB pieces until its thread is seen
// waiting for a processor, and 64 KiB ones while it is. Over TLS the bytes are encrypted into
// records of 16 KiB anyway, and 64 KiB pieces were as fast or faster there.
constexpr std::size_t small_piece = 16 * 1024;
constexpr std::size_t large_piece = 64 * 1024;
constexpr long tls_upload_chunk = 64 * 1024;
// How many bytes go between two looks at the thread's involuntary switches, and how many of
// them in that span mean that processors are short.
constexpr std::uint64_t contention_span = 1u << 20;
constexpr long contended_switches = 4;
// How many calm spans in a row it takes for the pieces to shrink again: a span of small pieces
// on a contended processor costs far more than one of large pieces on a calm one.
constexpr int calm_spans_to_shrink = 4;
// A transfer that moves no byte for this long has stalled; each chunk gets its own time.

struct Config {
    bool tls { false };
    // "ftp://host:port" without a path.
    std::string server;
    std::string user;
    std::string password;
    // The root's segments, as typed.
    std::vector<std::string> root;
    // How long the server may stay silent before a step fails.
    std::chrono::milliseconds stall { remote_api::remote_step_deadline };
    long stall_seconds() const { return long(std::max<std::int64_t>(1, stall.count() / 1000)); }

    Config() = default;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    // The password leaves no copy in freed memory.
    ~Config() { base::wipe(password); }
};

std::string escaped(const std::string& segment)
{
    char* out = libcurl().curl_easy_escape(nullptr, segment.data(), int(segment.size()));
    std::string text = out ? out : "";
    libcurl().curl_free(out);
    return text;
}

std::vector<std::string> segments_of(std::string_view path)
{
    std::vector<std::string> segments;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (!segment.empty())
            segments.emplace_back(segment);
        path = slash == std::string_view::npos ? std::string_view {} : path.substr(slash + 1);
    }
    return segments;
}

// A path below the root: valid names joined by "/", or the empty root itself. Nothing else
// reaches a command line, so no name can smuggle in a line break.
base::Result<std::vector<std::string>> checked_path(const std::string& path)
{
    if (path.empty())
        return std::vector<std::string> {};
    auto segments = segments_of(path);
    if (segments.empty() || !remote_api::remote_path_from_segments(segments) ||
        *remote_api::remote_path_from_segments(segments) != path)
        return base::fail("Invalid remote file");
    return segments;
}

// The URL of an entry; a folder's ends in "/" so that libcurl lists it. "%2F" makes the
// path start at the server's "/", and the folders are entered with one CWD.
std::string url_of(const Config& config, const std::vector<std::string>& path, bool folder)
{
    std::string url = config.server + "/%2F";
    bool first = true;
    for (const auto* part : { &config.root, &path })
        for (const auto& segment : *part) {
            if (!first)
                url += '/';
            url += escaped(segment);
            first = false;
        }
    if (folder && !first)
        url += '/';
    return url;
}

// The path a command names: absolute, so it does not depend on where the login put us.
std::string command_path(const Config& config, const std::string& path)
{
    std::string out;
    for (const auto& segment : config.root)
        out += "/" + segment;
    return out + "/" + path;
}

// Servers such as vsftpd refuse a data connection that does not resume its control
// connection's TLS session. libcurl keeps sessions per handle, so a later transfer (a handle
// of its own) on a kept control connection would offer none: the calling thread's kept
// connections keep theirs here instead, one store per server and login, since a connection
// serves only its own login and the thread runs one transfer at a time. None when libcurl
// cannot make one: each transfer then logs in afresh.
CURLSH* kept_tls_sessions(const Config& config)
{
    static std::recursive_mutex mutex;
    struct Stores {
        std::map<std::string, CURLSH*> by_login;
        ~Stores()
        {
            for (auto& entry : by_login)
                libcurl().curl_share_cleanup(entry.second);
        }
    };
    thread_local Stores stores;
    std::string login = config.server + '\n' + config.user + '\n' + config.password;
    std::string key = base::sha256_hex(login);
    base::wipe(login);
    auto found = stores.by_login.find(key);
    if (found != stores.by_login.end())
        return found->second;
    CURLSH* made = libcurl().curl_share_init();
    if (!made)
        return nullptr;
    // A handle may end on another thread than the one it ran on.
    libcurl().curl_share_setopt(made, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data, curl_lock_access, void*) { mutex.lock(); });
    libcurl().curl_share_setopt(made, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data, void*) { mutex.unlock(); });
    if (libcurl().curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
        libcurl().curl_share_cleanup(made);
        return nullptr;
    }
    stores.by_login.emplace(std::move(key), made);
    return made;
}

// Whether a transfer runs on the calling thread's kept connection or on one of its own.
enum class Connection { Kept, Own };

void apply_session(const Config& config, CURL* easy, Connection connection)
{
    bool anonymous = config.user.empty();
    libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    libcurl().curl_easy_setopt(easy, CURLOPT_USERNAME, anonymous ? "anonymous" : config.user.c_str());
    libcurl().curl_easy_setopt(easy, CURLOPT_PASSWORD, anonymous ? "freeguest@" : config.password.c_str());
    if (config.tls) {
        libcurl().curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        libcurl().curl_easy_setopt(easy, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        // TLS 1.2: over TLS 1.3, vsftpd fails uploads now and then at the data connection's
        // end ("426 Failure reading network stream") when session tickets cross the close.
        libcurl().curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2));
        CURLSH* sessions = connection == Connection::Kept ? kept_tls_sessions(config) : nullptr;
        if (sessions) {
            libcurl().curl_easy_setopt(easy, CURLOPT_SHARE, sessions);
        } else {
            libcurl().curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
            libcurl().curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        }
        libcurl().curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    // Plain PASV, and its data connection to the control connection's own host: a reply
    // naming another address must not send our bytes (or a scan) there.
    libcurl().curl_easy_setopt(easy, CURLOPT_FTP_USE_EPSV, 0L);
    libcurl().curl_easy_setopt(easy, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
    libcurl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, config.stall_seconds());
    libcurl().curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, config.stall_seconds());
}

// A folder is entered with one CWD, which is also how its existence and the root are checked.
// A file and a bare command name their full path instead and never change the folder: libcurl
// skips a CWD only when it trusts the folder the previous transfer left, which it does not
// after every reply, so a CWD per file would come and go with timing.
base::Result<std::shared_ptr<CurlTransfer>> transfer_for(const Config& config, const std::string& url,
                                                         bool enters_folder, Connection connection = Connection::Kept)
{
    auto transfer = CurlTransfer::make();
    if (!transfer)
        return transfer;
    apply_session(config, (*transfer)->easy(), connection);
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_FTP_FILEMETHOD,
                     long(enters_folder ? CURLFTPMETHOD_SINGLECWD : CURLFTPMETHOD_NOCWD));
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, url.c_str());
    return transfer;
}


// Whether libcurl, between two calls, waits on no socket. It reads a PASV reply that came at
// once in the call that sent the command, yet starts the data connection only in its next call
// and waits on nothing meanwhile: a wait there holds the file back by a whole poll. A socket
// beyond select's range is not told, which costs only a call more.
bool waits_on_no_socket(CURLM* multi)
{
    fd_set read;
    fd_set write;
    fd_set error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    return libcurl().curl_multi_fdset(multi, &read, &write, &error, &highest) == CURLM_OK && highest < 0;
}

// How long a transfer loop waits for its sockets before it calls libcurl again. One that waits
// on no socket is called again at once, once in a row (a transfer paused for longer is polled).
// Over TLS a reply or record already read into the TLS buffer wakes no socket, and libcurl goes on
// only in its next call: a wait that saw nothing doubles from 1 ms up to the cancel poll's, so
// that such a step waits a millisecond or two instead of a whole poll, and a quiet server costs
// a few wake-ups more, not a spin.
class NextCall {
public:
    // None: call again at once; else the milliseconds to poll the sockets for.
    std::optional<int> wait(CURLM* multi)
    {
        if (!m_called_again && waits_on_no_socket(multi)) {
            m_called_again = true;
            return std::nullopt;
        }
        m_called_again = false;
        return m_wait;
    }
    // After a poll that saw `events` sockets (or its wake-up) ready.
    void polled(int events)
    {
        m_wait = events > 0 ? 1 : std::min(m_wait * 2, int(remote_api::remote_cancel_poll.count()));
    }

private:
    bool m_called_again { false };
    int m_wait { 1 };
};

// Runs the transfer to its end on the calling thread: a multi handle of the thread's own
// (which keeps plain control connections for the next transfer) polled at most 50 ms apart for the
// flag, bounded by `deadline`. libcurl drives FTPS data connections correctly only this way:
// driven by socket events, a TLS record already buffered wakes nobody and the transfer stalls.
base::Result<void> run(const std::shared_ptr<CurlTransfer>& transfer, const core::CancelFlag& cancel,
                       std::chrono::milliseconds deadline, CURLcode* result = nullptr)
{
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    struct Multi {
        CURLM* handle { libcurl().curl_multi_init() };
        ~Multi() { libcurl().curl_multi_cleanup(handle); }
    };
    thread_local Multi multi;
    CURL* easy = transfer->easy();
    transfer->error[0] = '\0';
    if (CURLMcode added = libcurl().curl_multi_add_handle(multi.handle, easy); added != CURLM_OK)
        return base::fail(libcurl().curl_multi_strerror(added));
    auto until = std::chrono::steady_clock::now() + deadline;
    std::optional<CURLcode> done;
    NextCall next;
    while (!done) {
        int running = 0;
        libcurl().curl_multi_perform(multi.handle, &running);
        int left = 0;
        while (CURLMsg* message = libcurl().curl_multi_info_read(multi.handle, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                done = message->data.result;
        if (done)
            break;
        if (cancel.is_set() || std::chrono::steady_clock::now() >= until)
            break;
        auto wait = next.wait(multi.handle);
        if (!wait)
            continue;
        int events = 0;
        libcurl().curl_multi_poll(multi.handle, nullptr, 0, *wait, &events);
        next.polled(events);
    }
    libcurl().curl_multi_remove_handle(multi.handle, easy);
    if (result)
        *result = done.value_or(CURLE_OPERATION_TIMEDOUT);
    if (!done)
        return base::fail(cancel.is_set() ? "Remote operation cancelled" : "Remote server timed out");
    if (*done == CURLE_OK)
        return {};
    // A callback that saw the flag first ended the transfer in libcurl's words.
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (*done == CURLE_OPERATION_TIMEDOUT)
        return base::fail("Remote server timed out");
    return base::fail(transfer->error[0] ? std::string(transfer->error) : std::string(libcurl().curl_easy_strerror(*done)));
}

// Sends `commands` (each naming its full path) in turn on a connection of their own; the first
// refused one ends it.
base::Result<void> send_commands(const Config& config, const std::vector<std::string>& commands,
                                 const core::CancelFlag& cancel)
{
    auto transfer = transfer_for(config, config.server + "/", false);
    if (!transfer)
        return tl::unexpected(transfer.error());
    curl_slist* list = nullptr;
    for (const auto& command : commands)
        list = libcurl().curl_slist_append(list, command.c_str());
    std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)> owned(list, libcurl().curl_slist_free_all);
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_QUOTE, list);
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_NOBODY, 1L);
    return run(*transfer, cancel, config.stall);
}

RemoteVersion version_of(std::int64_t modified, std::uint64_t size, bool is_dir)
{
    RemoteVersion version;
    version.modified = modified;
    version.size = size;
    version.is_dir = is_dir;
    return version;
}

std::int64_t now_seconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

base::Result<std::vector<RemoteEntry>> list_folder(const Config& config, const std::vector<std::string>& path,
                                                   const core::CancelFlag& cancel)
{
    auto transfer = transfer_for(config, url_of(config, path, true), true);
    if (!transfer)
        return tl::unexpected(transfer.error());
    if (auto ran = run(*transfer, cancel, config.stall); !ran)
        return tl::unexpected(ran.error());
    auto entries = parse_list((*transfer)->body, now_seconds());
    std::erase_if(entries, [](const RemoteEntry& entry) { return !remote_api::is_valid_remote_name(entry.name); });
    return entries;
}

// What two cheap commands tell of a path: a file's exact size and time (MDTM and SIZE), or
// that nothing is there (no size, and no folder to enter); neither for a folder or a server
// without MDTM, which the caller lists.
struct Probe {
    std::optional<RemoteVersion> file;
    bool missing { false };
};

// libcurl's header callback into a list of the server's final reply lines ("213 …").
size_t keep_final_replies(char* buffer, size_t size, size_t count, void* user)
{
    std::string_view line(buffer, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ')
        static_cast<std::vector<std::string>*>(user)->emplace_back(line);
    return size * count;
}

// The number of a "213 N" reply.
std::optional<std::uint64_t> reply_number(std::string_view reply)
{
    if (!reply.starts_with("213 "))
        return std::nullopt;
    std::string_view digits = reply.substr(4);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The time in seconds since 1970 (UTC) of a "213 YYYYMMDDHHMMSS[.sss]" reply.
std::optional<std::int64_t> reply_time(std::string_view reply)
{
    if (!reply.starts_with("213 ") || reply.size() < 18)
        return std::nullopt;
    std::tm parts {};
    auto field = [&](std::size_t at, std::size_t width, int& out) {
        int value = 0;
        auto [end, error] = std::from_chars(reply.data() + at, reply.data() + at + width, value);
        out = value;
        return error == std::errc() && end == reply.data() + at + width;
    };
    if (!field(4, 4, parts.tm_year) || !field(8, 2, parts.tm_mon) || !field(10, 2, parts.tm_mday) ||
        !field(12, 2, parts.tm_hour) || !field(14, 2, parts.tm_min) || !field(16, 2, parts.tm_sec))
        return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    std::int64_t seconds = ::timegm(&parts);
    if (seconds <= 0)
        return std::nullopt;
    return seconds;
}

// What the reply to a SIZE alone tells of a path: a file, nothing there ("550": whatever
// stands at a name the server will not size, a rename onto it fails), or neither.
Probe probe_of_size(std::string_view size_reply)
{
    if (auto size = reply_number(size_reply))
        return Probe { version_of(0, *size, false), false };
    return Probe { std::nullopt, size_reply.starts_with("550") };
}

// `with_time` clear: only whether a file is there, which SIZE alone tells. That is what a
// rename onto a new name must know; a folder of that name makes the rename itself fail.
base::Result<Probe> probe_path(const Config& config, const std::vector<std::string>& segments,
                               const core::CancelFlag& cancel, bool with_time = true)
{
    // Only the server's own "no" counts (a file it will not size or fetch, a folder it will
    // not enter); a transport error stays an error.
    auto refused = [](CURLcode code) {
        return code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE
            || code == CURLE_REMOTE_ACCESS_DENIED;
    };
    CURLcode code = CURLE_OK;
    // MDTM and SIZE go as commands of their own on the kept connection, told by their replies
    // (a "*" lets a refusal through): libcurl's look at a file adds a REST to them.
    std::string path;
    for (const auto& segment : segments)
        path += (path.empty() ? "" : "/") + segment;
    auto sized = TRY(transfer_for(config, config.server + "/", false));
    std::vector<std::string> commands;
    if (with_time)
        commands.push_back("*MDTM " + command_path(config, path));
    commands.push_back("*SIZE " + command_path(config, path));
    curl_slist* list = nullptr;
    for (const auto& command : commands)
        list = libcurl().curl_slist_append(list, command.c_str());
    std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)> owned(list, libcurl().curl_slist_free_all);
    std::vector<std::string> replies;
    libcurl().curl_easy_setopt(sized->easy(), CURLOPT_QUOTE, list);
    libcurl().curl_easy_setopt(sized->easy(), CURLOPT_NOBODY, 1L);
    libcurl().curl_easy_setopt(sized->easy(), CURLOPT_HEADERFUNCTION, keep_final_replies);
    libcurl().curl_easy_setopt(sized->easy(), CURLOPT_HEADERDATA, &replies);
    if (auto ran = run(sized, cancel, config.stall, &code); !ran)
        return tl::unexpected(ran.error());
    // The last replies are those of the commands, in order.
    if (replies.size() < commands.size())
        return base::fail("The FTP server's replies ended early");
    std::string_view size_reply = replies.back();
    if (!with_time)
        return probe_of_size(size_reply);
    std::optional<std::uint64_t> size = reply_number(size_reply);
    std::optional<std::int64_t> time = reply_time(replies[replies.size() - 2]);
    if (size && time)
        return Probe { version_of(*time * 1000, *size, false), false };
    // A server that sizes nothing (or tells no time) leaves it to the caller's listing; only
    // "550", no such file, goes on to whether it is a folder.
    if (!size_reply.starts_with("550"))
        return Probe {};
    auto entered = TRY(transfer_for(config, url_of(config, segments, true), true));
    libcurl().curl_easy_setopt(entered->easy(), CURLOPT_NOBODY, 1L);
    if (auto ran = run(entered, cancel, config.stall, &code); ran)
        return Probe {};
    else if (cancel.is_set() || !refused(code))
        return tl::unexpected(ran.error());
    return Probe { std::nullopt, true };
}

base::Result<std::optional<RemoteVersion>> stat_path(const Config& config, const std::string& path,
                                                     const core::CancelFlag& cancel)
{
    auto segments = checked_path(path);
    if (!segments)
        return tl::unexpected(segments.error());
    if (segments->empty()) {
        // The root is a folder as long as it can be entered.
        if (auto listed = list_folder(config, {}, cancel); !listed)
            return tl::unexpected(listed.error());
        return version_of(0, 0, true);
    }
    // A file, or nothing at all, is told without listing its folder (a listing grows with
    // the folder, so uploading many files into one would list it once per file).
    auto probed = TRY(probe_path(config, *segments, cancel));
    if (probed.file)
        return probed.file;
    if (probed.missing)
        return std::optional<RemoteVersion> {};
    std::string name = segments->back();
    segments->pop_back();
    auto listed = list_folder(config, *segments, cancel);
    if (!listed)
        return tl::unexpected(listed.error());
    auto it = std::find_if(listed->begin(), listed->end(), [&](const RemoteEntry& entry) { return entry.name == name; });
    if (it == listed->end())
        return std::optional<RemoteVersion> {};
    if (it->is_dir)
        return version_of(it->modified, 0, true);
    // A file's exact size and time to the second, which the listing rounds to minutes.
    segments->push_back(name);
    auto transfer = transfer_for(config, url_of(config, *segments, false), false);
    if (!transfer)
        return tl::unexpected(transfer.error());
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_NOBODY, 1L);
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_FILETIME, 1L);
    if (auto ran = run(*transfer, cancel, config.stall); !ran)
        return tl::unexpected(ran.error());
    curl_off_t size = -1;
    curl_off_t time = -1;
    libcurl().curl_easy_getinfo((*transfer)->easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
    libcurl().curl_easy_getinfo((*transfer)->easy(), CURLINFO_FILETIME_T, &time);
    return version_of(time > 0 ? std::int64_t(time) * 1000 : it->modified, size >= 0 ? std::uint64_t(size) : it->size,
                      false);
}

// Reads a file as a stream: what is left of it within `read_window` comes in one RETR on the
// thread's kept connection (no range: a RETR cut short by a range ends in ABOR, and vsftpd
// then drops the connection, so every small file would log in afresh); a larger rest streams
// in one RETR on a connection of the reader's own, paused while its buffer is full.
class FtpReader final : public remote_api::RemoteReader {
public:
    FtpReader(std::shared_ptr<const Config> config, std::string url, std::uint64_t size, core::CancelFlag cancel)
        : m_config(std::move(config))
        , m_url(std::move(url))
        , m_size(size)
        , m_cancel(std::move(cancel))
    {
    }
    ~FtpReader() override { stop_stream(); }

    base::Result<std::size_t> read(std::span<unsigned char> out) override
    {
        if (m_cancel.is_set())
            return base::fail("Remote operation cancelled");
        if (m_position >= m_size || out.empty())
            return 0;
        if (m_position < m_window_start || m_position >= m_window_start + m_window.size()) {
            m_window.clear();
            m_window_start = m_position;
            bool streaming = (m_stream && m_stream_at == m_position) || m_size - m_position > read_window;
            auto fetched = streaming ? pull_stream() : fetch_rest();
            if (!fetched)
                return tl::unexpected(fetched.error());
        }
        std::size_t offset = std::size_t(m_position - m_window_start);
        std::size_t count = std::min(out.size(), m_window.size() - offset);
        std::memcpy(out.data(), m_window.data() + offset, count);
        m_position += count;
        return count;
    }

    base::Result<void> seek(std::uint64_t position) override
    {
        if (m_cancel.is_set())
            return base::fail("Remote operation cancelled");
        m_position = position;
        return {};
    }

    // The whole file (no larger than `read_window`) in one RETR that asks for its time first, so
    // that it is checked against `expected` without a lookup of its own: true when it is that
    // version (the time, and exactly its size arrived), false when it is another or gone; none
    // when the server tells no time.
    base::Result<std::optional<bool>> fetch_as(const RemoteVersion& expected)
    {
        auto transfer = transfer_for(*m_config, m_url, false);
        if (!transfer)
            return tl::unexpected(transfer.error());
        m_window.clear();
        m_window_start = 0;
        Sink sink { &m_window, m_size, 0, false, false };
        CURL* easy = (*transfer)->easy();
        libcurl().curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take);
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        libcurl().curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        m_window.reserve(std::size_t(m_size));
        CURLcode code = CURLE_OK;
        auto ran = run(*transfer, m_cancel, m_config->stall, &code);
        if (!ran && !sink.ended_early) {
            // Only the server's own "no" means the file is gone; a transport error stays one.
            if (!m_cancel.is_set() && (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE))
                return std::optional<bool>(false);
            return tl::unexpected(ran.error());
        }
        if (sink.ended_early || m_window.size() != expected.size)
            return std::optional<bool>(false);
        curl_off_t time = -1;
        libcurl().curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &time);
        if (time <= 0)
            return std::optional<bool>();
        return std::optional<bool>(std::int64_t(time) * 1000 == expected.modified);
    }

private:
    // What the RETR's write callback fills: the bytes still wanted, and no more.
    struct Sink {
        std::string* into { nullptr };
        std::uint64_t wanted { 0 };
        // A stream pauses once this much waits to be read.
        std::size_t pause_at { 0 };
        bool paused { false };
        bool ended_early { false };
    };

    static size_t take(char* data, size_t size, size_t count, void* user)
    {
        auto* sink = static_cast<Sink*>(user);
        std::size_t n = size * count;
        if (sink->pause_at && sink->into->size() >= sink->pause_at) {
            sink->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        std::size_t kept = std::size_t(std::min<std::uint64_t>(n, sink->wanted));
        sink->into->append(data, kept);
        sink->wanted -= kept;
        // A file longer than its version's size gives only that size, as a range would.
        if (kept < n) {
            sink->ended_early = true;
            return 0;
        }
        return n;
    }

    // The rest of the file, at most `read_window`, on the thread's kept connection.
    base::Result<void> fetch_rest()
    {
        stop_stream();
        auto transfer = transfer_for(*m_config, m_url, false);
        if (!transfer)
            return tl::unexpected(transfer.error());
        Sink sink { &m_window, m_size - m_position, 0, false, false };
        CURL* easy = (*transfer)->easy();
        if (m_position > 0)
            libcurl().curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_position));
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take);
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        skip_size(easy);
        m_window.reserve(std::size_t(sink.wanted));
        CURLcode code = CURLE_OK;
        auto ran = run(*transfer, m_cancel, m_config->stall, &code);
        if (!ran && !(sink.ended_early && code == CURLE_WRITE_ERROR))
            return ran;
        if (m_window.empty())
            return base::fail("The remote file ended before its size");
        return {};
    }

    // The next bytes of the stream that began at the window's start, started there if it is
    // elsewhere; every wait bounded by the stall time and ended by the flag.
    base::Result<void> pull_stream()
    {
        if (!m_stream || m_stream_at != m_position) {
            stop_stream();
            auto transfer = transfer_for(*m_config, m_url, false, Connection::Own);
            if (!transfer)
                return tl::unexpected(transfer.error());
            auto stream = std::make_unique<Stream>();
            stream->transfer = std::move(*transfer);
            stream->multi = libcurl().curl_multi_init();
            if (!stream->multi)
                return base::fail("Out of memory");
            stream->sink = Sink { &stream->buffer, m_size - m_position, stream_buffer, false, false };
            CURL* easy = stream->transfer->easy();
            if (m_position > 0)
                libcurl().curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(m_position));
            libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take);
            libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &stream->sink);
            skip_size(easy);
            stream->transfer->error[0] = '\0';
            if (CURLMcode added = libcurl().curl_multi_add_handle(stream->multi, easy); added != CURLM_OK)
                return base::fail(libcurl().curl_multi_strerror(added));
            stream->added = true;
            m_stream = std::move(stream);
            m_stream_at = m_position;
        }
        Stream& stream = *m_stream;
        CURL* easy = stream.transfer->easy();
        auto until = std::chrono::steady_clock::now() + m_config->stall;
        NextCall next;
        while (stream.buffer.empty() && !stream.done) {
            if (stream.sink.paused) {
                stream.sink.paused = false;
                libcurl().curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int running = 0;
            libcurl().curl_multi_perform(stream.multi, &running);
            int left = 0;
            while (CURLMsg* message = libcurl().curl_multi_info_read(stream.multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                    stream.done = message->data.result;
            if (!stream.buffer.empty() || stream.done)
                break;
            if (m_cancel.is_set()) {
                stop_stream();
                return base::fail("Remote operation cancelled");
            }
            if (std::chrono::steady_clock::now() >= until) {
                stop_stream();
                return base::fail("Remote server timed out");
            }
            if (auto wait = next.wait(stream.multi)) {
                int events = 0;
                libcurl().curl_multi_poll(stream.multi, nullptr, 0, *wait, &events);
                next.polled(events);
            }
        }
        if (stream.buffer.empty()) {
            CURLcode code = *stream.done;
            std::string error = stream.transfer->error[0] ? std::string(stream.transfer->error)
                                                            : std::string(libcurl().curl_easy_strerror(code));
            bool cut = stream.sink.ended_early && code == CURLE_WRITE_ERROR;
            stop_stream();
            if (code != CURLE_OK && !cut)
                return base::fail(code == CURLE_OPERATION_TIMEDOUT ? std::string("Remote server timed out") : error);
            return base::fail("The remote file ended before its size");
        }
        m_window.swap(stream.buffer);
        stream.buffer.clear();
        m_stream_at += m_window.size();
        return {};
    }

    void stop_stream()
    {
        if (!m_stream)
            return;
        if (m_stream->added)
            libcurl().curl_multi_remove_handle(m_stream->multi, m_stream->transfer->easy());
        libcurl().curl_multi_cleanup(m_stream->multi);
        m_stream.reset();
    }

    // The size is known: a RETR from the start needs no SIZE before it. A resumed one keeps it,
    // as libcurl sends its REST only after the SIZE.
    void skip_size(CURL* easy) const
    {
        if (m_position == 0)
            libcurl().curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    }

    // Bytes a stream holds for the reader before it pauses.
    static constexpr std::size_t stream_buffer = 4u << 20;

    struct Stream {
        std::shared_ptr<CurlTransfer> transfer;
        CURLM* multi { nullptr };
        bool added { false };
        Sink sink;
        std::string buffer;
        std::optional<CURLcode> done;
    };

    std::shared_ptr<const Config> m_config;
    std::string m_url;
    std::uint64_t m_size;
    core::CancelFlag m_cancel;
    std::uint64_t m_position { 0 };
    std::string m_window;
    std::uint64_t m_window_start { 0 };
    std::unique_ptr<Stream> m_stream;
    // Where the stream's next bytes lie in the file.
    std::uint64_t m_stream_at { 0 };
};

// What an upload's read callback works with, on the uploading thread.
struct UploadState {
    remote_api::UploadRequest* request { nullptr };
    core::CancelFlag cancel;
    std::uint64_t sent { 0 };
    std::optional<base::Error> source_error;
    // The server's last reply line: its words when it refuses the data (a full disk).
    std::string last_reply;
    // Whether the server opened the data connection (replies before it answer commands such
    // as a CWD back to the start), then called the transfer complete, and its final replies
    // after that: to the commands sent right after it, in order.
    bool opened { false };
    bool stored { false };
    std::vector<std::string> after;
    // The most the next piece holds (none: what libcurl offers), and where the look at the
    // thread's involuntary switches was last taken.
    std::optional<std::size_t> piece;
    std::uint64_t looked_at { 0 };
    long switches { 0 };
    int calm_spans { 0 };
};

long involuntary_switches()
{
    rusage usage {};
    return ::getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_nivcsw : 0;
}

// Every `contention_span` bytes, the size of a plain upload's next pieces by how often its
// thread was made to wait for a processor since the last look.
void choose_piece(UploadState& state)
{
    if (!state.piece || state.sent - state.looked_at < contention_span)
        return;
    long switches = involuntary_switches();
    if (switches - state.switches >= contended_switches) {
        state.piece = large_piece;
        state.calm_spans = 0;
    } else if (++state.calm_spans >= calm_spans_to_shrink) {
        state.piece = small_piece;
    }
    state.switches = switches;
    state.looked_at = state.sent;
}

// libcurl's header callback, which for FTP is every reply line of the server.
size_t keep_reply(char* buffer, size_t size, size_t count, void* user)
{
    auto* state = static_cast<UploadState*>(user);
    std::string_view line(buffer, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (!line.empty())
        state->last_reply = base::utf8::lossy(std::string(line));
    if (!state->opened)
        state->opened = line.starts_with("150 ") || line.starts_with("125 ");
    else if (!state->stored && (line.starts_with("226 ") || line.starts_with("250 ")))
        state->stored = true;
    else if (state->stored && line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ')
        state->after.emplace_back(line);
    return size * count;
}

// libcurl's read callback, on the runtime's loop: the next piece of the source.
size_t read_source(char* buffer, size_t size, size_t count, void* user)
{
    auto* state = static_cast<UploadState*>(user);
    if (state->cancel.is_set())
        return CURL_READFUNC_ABORT;
    choose_piece(*state);
    std::size_t room = std::min(size * count, state->piece.value_or(size * count));
    auto got = state->request->reader->read(std::span(reinterpret_cast<unsigned char*>(buffer), room));
    if (!got) {
        state->source_error = got.error();
        return CURL_READFUNC_ABORT;
    }
    state->sent += *got;
    if (*got && state->request->progress)
        state->request->progress(state->sent);
    return *got;
}

class FtpBackend final : public remote_api::RemoteBackend {
public:
    explicit FtpBackend(std::shared_ptr<const Config> config)
        : m_config(std::move(config))
    {
    }

    base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        auto segments = checked_path(path);
        if (!segments)
            return tl::unexpected(segments.error());
        return list_folder(*m_config, *segments, cancel);
    }

    base::Result<remote_api::RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const override
    {
        auto version = stat_path(*m_config, path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version)
            return base::fail("Remote file not found: " + path);
        return open(path, **version, cancel);
    }

    base::Result<remote_api::RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                                           const core::CancelFlag& cancel) const override
    {
        // A small file comes whole with its time, which checks it: no lookup before.
        if (!expected.is_dir && expected.size <= read_window) {
            if (cancel.is_set())
                return base::fail("Remote operation cancelled");
            auto segments = checked_path(path);
            if (!segments)
                return tl::unexpected(segments.error());
            auto reader = std::make_unique<FtpReader>(m_config, url_of(*m_config, *segments, false), expected.size, cancel);
            auto same = reader->fetch_as(expected);
            if (!same)
                return tl::unexpected(same.error());
            if (*same && !**same)
                return base::fail("Remote source changed: " + path);
            if (*same)
                return remote_api::RemoteRead { std::move(reader), expected.size };
        }
        auto version = stat_path(*m_config, path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version || **version != expected)
            return base::fail("Remote source changed: " + path);
        return open(path, **version, cancel);
    }

    base::Result<remote_api::VersionedRead> read_versioned(const std::string& path,
                                                           const core::CancelFlag& cancel) const override
    {
        auto opened = read(path, cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        return remote_api::VersionedRead { std::move(*opened), nullptr };
    }

    base::Result<std::optional<RemoteVersion>> stat(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        return stat_path(*m_config, path, cancel);
    }

    base::Result<void> upload(const std::string& path, remote_api::UploadRequest request,
                              const core::CancelFlag& cancel) const override
    {
        auto segments = checked_path(path);
        if (!segments || segments->empty())
            return base::fail("Invalid remote file");
        std::string staging = remote_api::upload_staging_path(path);
        auto stored = store_and_publish(path, staging, request, cancel);
        if (!stored) {
            // The staging file may exist; its removal cannot be cancelled and its own error
            // would only hide the one that matters.
            core::CancelFlag nobody;
            (void)send_commands(*m_config, { "DELE " + command_path(*m_config, staging) }, nobody);
        }
        return stored;
    }

    base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        auto segments = checked_path(path);
        if (!segments || segments->empty())
            return base::fail("Invalid remote file");
        return send_commands(*m_config, { "MKD " + command_path(*m_config, path) }, cancel);
    }

    base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                              const core::CancelFlag& cancel) const override
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        auto segments = checked_path(path);
        if (!segments || segments->empty())
            return base::fail("Invalid remote file");
        // A folder is emptied by the caller first; the server refuses one that is not.
        if (expected.is_dir)
            return send_commands(*m_config, { "RMD " + command_path(*m_config, path) }, cancel);
        auto current = stat_path(*m_config, path, cancel);
        if (!current)
            return tl::unexpected(current.error());
        if (!*current || **current != expected)
            return base::fail("FTP source changed before removal");
        return send_commands(*m_config, { "DELE " + command_path(*m_config, path) }, cancel);
    }

    base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                    const remote_api::CopyMoveRequest& request,
                                    const core::CancelFlag& cancel) const override
    {
        // FTP copies nothing on the server, and a folder is moved entry by entry by the caller.
        if (!request.move || request.source.is_dir)
            return false;
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        auto from = checked_path(source);
        auto to = checked_path(destination);
        if (!from || !to || from->empty() || to->empty())
            return base::fail("Invalid remote file");
        auto current = stat_path(*m_config, source, cancel);
        if (!current)
            return tl::unexpected(current.error());
        if (!*current || **current != request.source)
            return base::fail("FTP source changed before moving");
        auto target = stat_path(*m_config, destination, cancel);
        if (!target)
            return tl::unexpected(target.error());
        if (*target != request.destination)
            return base::fail("FTP destination changed before moving");
        auto moved = send_commands(*m_config,
                                   { "RNFR " + command_path(*m_config, source), "RNTO " + command_path(*m_config, destination) },
                                   cancel);
        if (!moved)
            return tl::unexpected(moved.error());
        return true;
    }

private:
    base::Result<remote_api::RemoteRead> open(const std::string& path, const RemoteVersion& version,
                                              const core::CancelFlag& cancel) const
    {
        if (version.is_dir)
            return base::fail("Expected a remote file");
        auto segments = checked_path(path);
        if (!segments)
            return tl::unexpected(segments.error());
        auto reader = std::make_unique<FtpReader>(m_config, url_of(*m_config, *segments, false), version.size, cancel);
        return remote_api::RemoteRead { std::move(reader), version.size };
    }

    base::Result<void> store_and_publish(const std::string& path, const std::string& staging,
                                         remote_api::UploadRequest& request, const core::CancelFlag& cancel) const
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        if (!request.reader)
            return base::fail("An upload needs a source");
        auto staging_segments = checked_path(staging);
        if (!staging_segments)
            return tl::unexpected(staging_segments.error());
        auto transfer = transfer_for(*m_config, url_of(*m_config, *staging_segments, false), false);
        if (!transfer)
            return tl::unexpected(transfer.error());
        auto state = std::make_unique<UploadState>();
        state->request = &request;
        state->cancel = cancel;
        CURL* easy = (*transfer)->easy();
        libcurl().curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.size));
        // A file that fits in one small piece keeps a buffer of that size, cheaper to make for
        // each of many small files.
        long buffer = m_config->tls ? tls_upload_chunk : long(request.size > small_piece ? large_piece : small_piece);
        libcurl().curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, buffer);
        if (!m_config->tls) {
            state->piece = small_piece;
            state->switches = involuntary_switches();
        }
        libcurl().curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_source);
        libcurl().curl_easy_setopt(easy, CURLOPT_READDATA, state.get());
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, keep_reply);
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, state.get());
        // The server calls a transfer complete whatever its data connection brought, and a
        // passive port takes whoever reaches it first: the staged file is sized on the same
        // connection right after it (the "*": a server without SIZE does not fail the upload).
        // A new name is looked up there too, after the transfer as before the rename, saving
        // a command exchange of its own for each small file.
        std::string size_command = "*SIZE " + command_path(*m_config, staging);
        std::string look_command = "*SIZE " + command_path(*m_config, path);
        std::unique_ptr<curl_slist, decltype(&::curl_slist_free_all)> after(
            libcurl().curl_slist_append(nullptr, size_command.c_str()), libcurl().curl_slist_free_all);
        if (!request.expected && after)
            libcurl().curl_slist_append(after.get(), look_command.c_str());
        libcurl().curl_easy_setopt(easy, CURLOPT_POSTQUOTE, after.get());
        // No whole-upload limit: a steady upload of any size goes on, a stalled one ends.
        libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_config->stall_seconds());
        auto sent = run(*transfer, cancel, std::chrono::hours(24 * 366));
        if (state->source_error)
            return tl::unexpected(*state->source_error);
        long reply = 0;
        libcurl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
        if (!sent && reply >= 400 && !state->last_reply.empty())
            return base::fail(base::Error(sent.error().message()).context("The server refused the upload: " + state->last_reply));
        if (!sent)
            return sent;
        if (state->sent != request.size)
            return base::fail("The upload's source changed size while it was sent");
        // A server that sizes nothing is taken at its word.
        auto staged_size = state->after.empty() ? std::nullopt : reply_number(state->after[0]);
        if (staged_size && *staged_size != request.size)
            return base::fail("The upload did not arrive whole on the server");
        // The rename replaces a file it finds, so the destination is looked at right before it;
        // onto a new name a file that can be sized is enough to refuse.
        auto segments = checked_path(path);
        if (!segments)
            return tl::unexpected(segments.error());
        bool taken = false;
        if (!request.expected) {
            auto probed = state->after.size() >= 2 ? probe_of_size(state->after[1])
                                                    : TRY(probe_path(*m_config, *segments, cancel, false));
            if (!probed.missing && !probed.file) {
                auto current = TRY(stat_path(*m_config, path, cancel));
                taken = current.has_value();
            } else {
                taken = !probed.missing;
            }
        } else {
            auto current = TRY(stat_path(*m_config, path, cancel));
            taken = current != request.expected;
        }
        if (taken)
            return base::fail("FTP destination changed before publishing");
        return send_commands(*m_config,
                             { "RNFR " + command_path(*m_config, staging), "RNTO " + command_path(*m_config, path) },
                             cancel);
    }

    std::shared_ptr<const Config> m_config;
};

} // namespace

base::Result<std::unique_ptr<remote_api::RemoteBackend>> make_ftp_backend(FtpSettings settings)
{
    std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> url(libcurl().curl_url(), libcurl().curl_url_cleanup);
    if (!url)
        return base::fail("Invalid FTP endpoint: out of memory");
    if (CURLUcode code = libcurl().curl_url_set(url.get(), CURLUPART_URL, settings.endpoint.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return base::fail(std::string("Invalid FTP endpoint: ") + libcurl().curl_url_strerror(code));
    auto part = [&](CURLUPart which) -> std::string {
        char* value = nullptr;
        if (libcurl().curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value)
            return {};
        std::string out(value);
        libcurl().curl_free(value);
        return out;
    };
    std::string scheme = part(CURLUPART_SCHEME);
    std::string host = part(CURLUPART_HOST);
    std::string port = part(CURLUPART_PORT);
    if (scheme != "ftp" && scheme != "ftps")
        return base::fail("Invalid FTP endpoint: the scheme must be ftp or ftps");
    if (host.empty())
        return base::fail("Invalid FTP endpoint: no host");
    auto config = std::make_shared<Config>();
    // Explicit TLS on the control port: the URL libcurl sees is always ftp://.
    config->tls = scheme == "ftps";
    config->server = "ftp://" + host + ":" + (port.empty() ? std::string("21") : port);
    config->user = std::move(settings.user);
    config->password = settings.password;
    base::wipe(settings.password);
    config->root = segments_of(settings.root);
    config->stall = settings.stall;
    return std::unique_ptr<remote_api::RemoteBackend>(std::make_unique<FtpBackend>(std::move(config)));
}

} // namespace remote_ftp
