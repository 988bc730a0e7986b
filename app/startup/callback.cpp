#include "app/startup/callback.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <future>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "base/crypto_library.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::startup {

namespace fs = std::filesystem;
using base::utf8::ascii_lower;

namespace {

constexpr std::string_view route_key = "_ostrelRoute=";
constexpr std::size_t token_length = 64;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The parts of an URL that the checks look at, as the WHATWG parser splits a URL of a
// non-special scheme. Path, query and fragment cannot make such an URL fail to parse.
struct UrlAuthority {
    std::string scheme;
    bool has_host { false };
    std::string host;
    bool has_credentials { false };
    bool has_port { false };
};

std::optional<UrlAuthority> parse_authority(std::string_view input)
{
    // The parser strips leading and trailing C0 controls and spaces; controls were
    // already refused, so only spaces remain to strip.
    while (!input.empty() && input.front() == ' ')
        input.remove_prefix(1);
    while (!input.empty() && input.back() == ' ')
        input.remove_suffix(1);

    UrlAuthority out;
    std::size_t i = 0;
    if (input.empty() || !is_ascii_alpha(input[0]))
        return std::nullopt;
    while (i < input.size()
           && (is_ascii_alpha(input[i]) || is_ascii_digit(input[i]) || input[i] == '+' || input[i] == '-'
               || input[i] == '.'))
        out.scheme += ascii_lower(input[i++]);
    if (i >= input.size() || input[i] != ':')
        return std::nullopt;
    std::string_view rest = input.substr(i + 1);
    if (!rest.starts_with("//"))
        return out; // an opaque path: no host
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.has_credentials = at > 0 && authority.substr(0, at) != ":";
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
        if (authority[k] == '[')
            in_brackets = true;
        else if (authority[k] == ']')
            in_brackets = false;
        else if (authority[k] == ':' && !in_brackets) {
            colon = k;
            break;
        }
    }
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        std::string_view port = authority.substr(colon + 1);
        if (!port.empty()) {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
                return std::nullopt;
            out.has_port = true;
        }
    }
    // A port or credentials with an empty host is a parse failure.
    if (host.empty() && (colon != std::string_view::npos || out.has_credentials))
        return std::nullopt;
    constexpr std::string_view forbidden = std::string_view(" #/:<>?@[\\]^|", 13);
    if (host.find_first_of(forbidden) != std::string_view::npos && !(host.starts_with('[') && host.ends_with(']')))
        return std::nullopt;
    out.has_host = true;
    out.host = std::string(host);
    return out;
}

using Clock = std::chrono::steady_clock;

// How long one step of the forwarder waits, and its connect.
constexpr auto step_time = std::chrono::seconds(2);

// Waits until `fd` is ready for `events` or `deadline` passes; false at the deadline, on an
// error and when the peer hung up without anything left to read.
bool wait_for(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { fd, events, 0 };
        int n = ::poll(&p, 1, int(std::min<long long>(left, 60'000)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// Up to `size` bytes until `deadline` (the socket does not block); how many came before the
// deadline, the peer's end or an error.
std::size_t read_until(int fd, void* data, std::size_t size, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, static_cast<char*>(data) + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd, POLLIN, deadline))
            break;
    }
    return got;
}

bool read_exact(int fd, void* data, std::size_t size, Clock::time_point deadline)
{
    return read_until(fd, data, size, deadline) == size;
}

bool write_all(int fd, const void* data, std::size_t size, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, static_cast<const char*>(data) + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !wait_for(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// Tokens are secrets: compare without leaking where they differ.
bool tokens_equal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && base::crypto().CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The whole exchange has one deadline: a client that sends a byte now and then holds its
// connection no longer than one that sends nothing.
void serve_connection(int fd, const std::string& token_a, const std::string& token_b, Clock::time_point deadline)
{
    std::string received(token_length, '\0');
    if (!read_exact(fd, received.data(), token_length, deadline) || !tokens_equal(received, token_a))
        return;
    if (!write_all(fd, token_b.data(), token_b.size(), deadline))
        return;
    unsigned char length_bytes[4];
    if (!read_exact(fd, length_bytes, 4, deadline))
        return;
    std::uint32_t length = (std::uint32_t(length_bytes[0]) << 24) | (std::uint32_t(length_bytes[1]) << 16)
        | (std::uint32_t(length_bytes[2]) << 8) | std::uint32_t(length_bytes[3]);
    if (length > max_callback_url_bytes)
        return;
    std::string url(length, '\0');
    if (!read_exact(fd, url.data(), length, deadline))
        return;
    // Answered also when the URL was invalid or the queue full: the sender is done either way,
    // and a sender that was not answered would start a second instance of its own.
    if (base::utf8::is_valid(url))
        queue_callback_url(url);
    write_all(fd, &callback_delivered, 1, deadline);
}

[[noreturn]] void run_callback_listener(int listener, std::string token_a, std::string token_b, CallbackLimits limits)
{
    struct Slots {
        std::mutex mutex;
        int busy { 0 };
    };
    auto slots = std::make_shared<Slots>();
    auto tokens = std::make_shared<const std::pair<std::string, std::string>>(std::move(token_a), std::move(token_b));
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Running out of descriptors repeats at once; pause instead of spinning.
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        base::Fd connection(fd);
        auto deadline = Clock::now() + limits.exchange;
        {
            std::lock_guard lock(slots->mutex);
            if (slots->busy >= limits.connections) {
                // Every connection is taken (by clients that may never finish): the sender
                // learns that the instance runs and is busy, and starts none of its own.
                ::send(connection.get(), &callback_busy, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
                continue;
            }
            ++slots->busy;
        }
        try {
            std::thread([connection = std::move(connection), slots, tokens, deadline]() mutable {
                serve_connection(connection.get(), tokens->first, tokens->second, deadline);
                connection = base::Fd();
                std::lock_guard lock(slots->mutex);
                --slots->busy;
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: this connection is closed unanswered, the next one is tried.
            std::lock_guard lock(slots->mutex);
            --slots->busy;
        }
    }
}

// The endpoint file of this process, held open and locked for as long as the process runs:
// a forwarder that finds the file locked knows that its instance lives.
base::Fd& held_endpoint_file()
{
    static base::Fd file;
    return file;
}

// Whether a living process holds the lock of the endpoint file open at `fd`.
bool endpoint_owner_alive(int fd)
{
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// A connection to 127.0.0.1:`port` within `deadline`, its socket not blocking.
base::Fd connect_loopback(std::uint16_t port, Clock::time_point deadline)
{
    base::Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.get() < 0)
        return {};
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return sock;
    if (errno != EINPROGRESS || !wait_for(sock.get(), POLLOUT, deadline))
        return {};
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
        return {};
    return sock;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

std::optional<PendingUrl> validate_callback_url(std::string_view text)
{
    if (text.size() > max_callback_url_bytes)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size();) {
        auto d = base::utf8::decode(text, i);
        if (!d || base::utf8::is_control(d->code_point))
            return std::nullopt;
        i += d->length;
    }
    auto parsed = parse_authority(text);
    if (!parsed || !parsed->has_host)
        return std::nullopt;
    std::string host;
    for (char c : parsed->host)
        host += ascii_lower(c);
    if (parsed->scheme != "ostrel" || parsed->has_credentials || parsed->has_port)
        return std::nullopt;
    if (host.find('.') == std::string::npos)
        return std::nullopt;
    for (char c : host) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '.' && c != '-' && c != '_')
            return std::nullopt;
    }

    PendingUrl out { std::move(host), {}, std::nullopt, std::chrono::steady_clock::now() };
    auto hash = text.find('#');
    std::string_view fragment = hash == std::string_view::npos ? std::string_view() : text.substr(hash);
    std::string_view base = text.substr(0, hash);
    auto question = base.find('?');
    if (question == std::string_view::npos) {
        out.url = std::string(text);
        return out;
    }
    std::string_view query = base.substr(question + 1);
    std::vector<std::string_view> kept;
    for (;;) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (piece.starts_with(route_key)) {
            std::string_view value = piece.substr(route_key.size());
            if (value.empty() || out.route)
                return std::nullopt;
            out.route = std::string(value);
        } else {
            kept.push_back(piece);
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    out.url = std::string(base.substr(0, question));
    if (!kept.empty()) {
        out.url += '?';
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (k)
                out.url += '&';
            out.url += kept[k];
        }
    }
    out.url += fragment;
    return out;
}

bool queue_callback_url(std::string_view text)
{
    auto pending = validate_callback_url(text);
    if (!pending)
        return false;
    auto queue = lock_pending_urls();
    if (queue->entries.size() >= max_pending_urls)
        return false;
    queue->entries.push_back(std::move(*pending));
    return true;
}

ForwardOutcome forward_callback_url(std::string_view url, const fs::path& endpoint_file)
{
    base::Fd file(::open(endpoint_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return ForwardOutcome::NoInstance;
    auto text = base::read_all(file.get());
    if (!text || !base::utf8::is_valid(*text))
        return ForwardOutcome::NoInstance;
    // An instance that lives and does not answer in time is busy, not missing: a second one
    // would take its endpoint file, and every later link would find neither.
    const ForwardOutcome failed = endpoint_owner_alive(file.get()) ? ForwardOutcome::NotTaken : ForwardOutcome::NoInstance;
    auto lines = split_lines(*text);
    if (lines.empty())
        return failed;
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), port);
    if (ec != std::errc() || end != lines[0].data() + lines[0].size())
        return failed;

    base::Fd sock = connect_loopback(port, Clock::now() + step_time);
    if (!sock)
        return failed;
    if (lines.size() < 2 || !write_all(sock.get(), lines[1].data(), lines[1].size(), Clock::now() + step_time))
        return failed;
    if (lines.size() < 3)
        return failed;
    std::string proof(token_length, '\0');
    if (!read_exact(sock.get(), proof.data(), token_length, Clock::now() + step_time) || !tokens_equal(lines[2], proof))
        return failed;
    // From here on the instance that wrote the file is known to run: a failure is its answer
    // going missing, not a missing instance.
    if (url.size() > 0xFFFFFFFFu)
        return ForwardOutcome::NotTaken;
    auto n = std::uint32_t(url.size());
    unsigned char length_bytes[4] = { (unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8),
                                      (unsigned char)n };
    if (!write_all(sock.get(), length_bytes, 4, Clock::now() + step_time)
        || !write_all(sock.get(), url.data(), url.size(), Clock::now() + step_time))
        return ForwardOutcome::NotTaken;
    unsigned char answer = 0;
    if (!read_exact(sock.get(), &answer, 1, Clock::now() + step_time))
        return ForwardOutcome::NotTaken;
    return ForwardOutcome::Delivered;
}

namespace {

// Writes the endpoint file of `listener` and locks it for the rest of the process; false
// when any step failed (a temporary file made on the way is removed).
bool publish_endpoint_file(const fs::path& config_folder, int listener, const std::string& token_a,
                           const std::string& token_b)
{
    fs::path folder = config_folder.empty() ? fs::path(".") : config_folder;
    fs::path temp;
    int fd = -1;
    while (fd < 0) {
        temp = folder / (".tmp" + base::random_alnum(6));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    base::Fd file(fd);
    sockaddr_in addr {};
    socklen_t len = sizeof addr;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    std::string contents = fmt::format("{}\n{}\n{}\n", ntohs(addr.sin_port), token_a, token_b);
    // Locked before anyone can find it under its name, and held to the end of the process.
    // The rename keeps readers from ever seeing a part of the file. No flush to the disk:
    // the file describes a socket of this process, which a crash takes with it, and a
    // flush on a busy disk would hold the first window back.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || !base::write_all(file.get(), contents)
        || ::rename(temp.c_str(), (folder / "callback.endpoint").c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    held_endpoint_file() = std::move(file);
    return true;
}

} // namespace

std::shared_future<bool> start_callback_endpoint(const fs::path& config_folder, CallbackLimits limits)
{
    std::promise<bool> published;
    std::shared_future<bool> result = published.get_future().share();
    auto fail = [&] {
        published.set_value(false);
        return result;
    };
    // The tokens in the endpoint file are secrets: a folder this program creates is the user's alone.
    if (!base::create_dirs(config_folder, 0700))
        return fail();

    base::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return fail();
    int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listener.get(), 128) != 0)
        return fail();

    std::string token_a = base::random_token_hex();
    std::string token_b = base::random_token_hex();

    // The file's creation and rename wait on the file system's journal, which on a busy disk
    // takes longer than the rest of the start before GTK's: the listener's thread writes it
    // while the window starts, and serves connections once it is in place.
    try {
        std::thread(
            [config_folder, listener = listener.release(), token_a = std::move(token_a), token_b = std::move(token_b),
             limits, published = std::move(published)]() mutable {
                base::Fd owned(listener);
                bool ok = publish_endpoint_file(config_folder, owned.get(), token_a, token_b);
                published.set_value(ok);
                if (ok)
                    run_callback_listener(owned.release(), std::move(token_a), std::move(token_b), limits);
            })
            .detach();
    } catch (const std::system_error&) {
        base::fatal("failed to spawn thread");
    }
    return result;
}

} // namespace app::startup
