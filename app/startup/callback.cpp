#include "app/startup/callback.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>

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

// Exactly `size` bytes, or false on a time-out, a closed peer or an error.
bool read_exact(int fd, void* data, std::size_t size)
{
    auto got = base::read_full(fd, static_cast<char*>(data), size);
    return got && *got == size;
}

bool write_all(int fd, const void* data, std::size_t size)
{
    return base::send_all(fd, std::string_view(static_cast<const char*>(data), size)).has_value();
}

void set_timeouts(int fd)
{
    timeval tv { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Tokens are secrets: compare without leaking where they differ.
bool tokens_equal(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void serve_connection(int fd, const std::string& token_a, const std::string& token_b)
{
    set_timeouts(fd);
    std::string received(token_length, '\0');
    if (!read_exact(fd, received.data(), token_length) || !tokens_equal(received, token_a))
        return;
    if (!write_all(fd, token_b.data(), token_b.size()))
        return;
    unsigned char length_bytes[4];
    if (!read_exact(fd, length_bytes, 4))
        return;
    std::uint32_t length = (std::uint32_t(length_bytes[0]) << 24) | (std::uint32_t(length_bytes[1]) << 16)
        | (std::uint32_t(length_bytes[2]) << 8) | std::uint32_t(length_bytes[3]);
    if (length > max_callback_url_bytes)
        return;
    std::string url(length, '\0');
    if (!read_exact(fd, url.data(), length))
        return;
    // Answered also when the URL was invalid or the queue full: the sender is done either way,
    // and a sender that was not answered would start a second instance of its own.
    if (base::utf8::is_valid(url))
        queue_callback_url(url);
    write_all(fd, &callback_delivered, 1);
}

// Connections served at once. Each ends after 2 s of silence, so connections that hold still
// delay nobody else; beyond this many the listener waits for one of them to end.
constexpr int max_callback_connections = 128;

[[noreturn]] void run_callback_listener(int listener, std::string token_a, std::string token_b)
{
    struct Slots {
        std::mutex mutex;
        std::condition_variable freed;
        int busy { 0 };
    };
    auto slots = std::make_shared<Slots>();
    auto tokens = std::make_shared<const std::pair<std::string, std::string>>(std::move(token_a), std::move(token_b));
    for (;;) {
        {
            std::unique_lock lock(slots->mutex);
            slots->freed.wait(lock, [&] { return slots->busy < max_callback_connections; });
        }
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Running out of descriptors repeats at once; pause instead of spinning.
            if (errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        base::Fd connection(fd);
        {
            std::lock_guard lock(slots->mutex);
            ++slots->busy;
        }
        try {
            std::thread([connection = std::move(connection), slots, tokens]() mutable {
                serve_connection(connection.get(), tokens->first, tokens->second);
                connection = base::Fd();
                std::lock_guard lock(slots->mutex);
                --slots->busy;
                slots->freed.notify_one();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for it: this connection is closed unanswered, the next one is tried.
            std::lock_guard lock(slots->mutex);
            --slots->busy;
        }
    }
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
    auto text = base::read_file(endpoint_file);
    if (!text || !base::utf8::is_valid(*text))
        return ForwardOutcome::NoInstance;
    auto lines = split_lines(*text);
    if (lines.empty())
        return ForwardOutcome::NoInstance;
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(lines[0].data(), lines[0].data() + lines[0].size(), port);
    if (ec != std::errc() || end != lines[0].data() + lines[0].size())
        return ForwardOutcome::NoInstance;

    base::Fd sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return ForwardOutcome::NoInstance;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return ForwardOutcome::NoInstance;
    set_timeouts(sock.get());
    if (lines.size() < 2 || !write_all(sock.get(), lines[1].data(), lines[1].size()))
        return ForwardOutcome::NoInstance;
    if (lines.size() < 3)
        return ForwardOutcome::NoInstance;
    std::string proof(token_length, '\0');
    if (!read_exact(sock.get(), proof.data(), token_length) || !tokens_equal(lines[2], proof))
        return ForwardOutcome::NoInstance;
    // From here on the instance that wrote the file is known to run: a failure is its answer
    // going missing, not a missing instance.
    if (url.size() > 0xFFFFFFFFu)
        return ForwardOutcome::NotTaken;
    auto n = std::uint32_t(url.size());
    unsigned char length_bytes[4] = { (unsigned char)(n >> 24), (unsigned char)(n >> 16), (unsigned char)(n >> 8),
                                      (unsigned char)n };
    if (!write_all(sock.get(), length_bytes, 4) || !write_all(sock.get(), url.data(), url.size()))
        return ForwardOutcome::NotTaken;
    unsigned char answer = 0;
    if (!read_exact(sock.get(), &answer, 1))
        return ForwardOutcome::NotTaken;
    return ForwardOutcome::Delivered;
}

void start_callback_endpoint(const fs::path& config_folder)
{
    // The tokens in the endpoint file are secrets: a folder this program creates is the user's alone.
    if (!base::create_dirs(config_folder, 0700))
        return;

    base::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return;
    int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(listener.get(), 128) != 0)
        return;

    std::string token_a = base::random_token_hex();
    std::string token_b = base::random_token_hex();

    fs::path folder = config_folder.empty() ? fs::path(".") : config_folder;
    fs::path temp;
    int fd = -1;
    while (fd < 0) {
        temp = folder / (".tmp" + base::random_alnum(6));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    base::Fd file(fd);
    socklen_t len = sizeof addr;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    std::string contents = fmt::format("{}\n{}\n{}\n", ntohs(addr.sin_port), token_a, token_b);
    // The rename keeps readers from ever seeing a part of the file. No flush to the disk:
    // the file describes a socket of this process, which a crash takes with it, and a
    // flush on a busy disk would hold the first window back.
    bool written = base::write_all(file.get(), contents).has_value();
    written = ::close(file.release()) == 0 && written;
    if (!written || ::rename(temp.c_str(), (folder / "callback.endpoint").c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }

    try {
        std::thread(run_callback_listener, listener.release(), std::move(token_a), std::move(token_b)).detach();
    } catch (const std::system_error&) {
        base::fatal("failed to spawn thread");
    }
}

} // namespace app::startup
