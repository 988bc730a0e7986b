#include "app/operations/desktop_opener.hpp"

#include <cerrno>
#include <csignal>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <optional>
#include <thread>

extern char** environ;

namespace app::operations {

namespace fs = std::filesystem;

DesktopOpener::DesktopOpener(std::vector<std::vector<std::string>> candidates)
    : m_candidates(std::move(candidates))
{
}

std::vector<std::vector<std::string>> DesktopOpener::default_candidates()
{
    return { { "xdg-open" }, { "gio", "open" } };
}

namespace {

// Runs the program of `args` (looked up on PATH) with the rest as its arguments and waits:
// its exit status, 127 when it could not be executed, -1 when it died of a signal, none when
// it could not be started.
std::optional<int> run_and_wait(std::vector<std::string> args)
{
    {
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The program ignores SIGPIPE; what it opens gets the default back.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        int spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0)
            return std::nullopt;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

} // namespace

int DesktopOpener::open_and_wait(const fs::path& path) const
{
    // An absolute path never starts with "-", so no handler takes it for an option.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return -1;
    for (const auto& candidate : m_candidates) {
        if (candidate.empty())
            continue;
        std::vector<std::string> args = candidate;
        args.push_back(absolute.string());
        auto status = run_and_wait(std::move(args));
        // A shell-less exec failure inside the child shows as 127: try the next one.
        if (!status || *status == 127)
            continue;
        return *status;
    }
    return -1;
}

std::vector<std::vector<std::string>> url_launchers()
{
    return { { "xdg-open" }, { "gio", "open" }, { "gnome-open" }, { "kde-open6", "--" }, { "kde-open5", "--" }, { "kde-open", "--" } };
}

bool is_openable_external_url(std::string_view text)
{
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string scheme;
    for (char c : text.substr(0, colon))
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string_view rest = text.substr(colon + 1);
    // No control characters or spaces: the address goes to another program as it stands.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    if (scheme == "mailto")
        return !rest.empty();
    return (scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

std::optional<std::string> parse_openable_external_url(std::string_view text)
{
    if (!is_openable_external_url(text))
        return std::nullopt;
    auto lower = [](std::string_view part) {
        std::string out;
        for (char c : part)
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    };
    const std::size_t colon = text.find(':');
    const std::string scheme = lower(text.substr(0, colon));
    if (scheme == "mailto")
        return scheme + std::string(text.substr(colon));
    std::string_view rest = text.substr(colon + 3);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string out = scheme + "://" + lower(rest.substr(0, end));
    std::string_view tail = rest.substr(end);
    if (tail.empty() || tail.front() != '/')
        out += '/';
    out += tail;
    return out;
}

std::optional<std::string> resolve_rich_text_link(std::string_view target) { return parse_openable_external_url(target); }

bool open_with_system_handler(const std::string& url, const std::vector<std::vector<std::string>>& launchers)
{
    for (const auto& launcher : launchers) {
        if (launcher.empty())
            continue;
        std::vector<std::string> args = launcher;
        args.push_back(url);
        if (run_and_wait(std::move(args)) == 0)
            return true;
    }
    return false;
}

void DesktopOpener::open(const fs::path& path, std::function<void(int status)> failed) const
{
    std::thread([opener = *this, path, failed = std::move(failed)] {
        int status = opener.open_and_wait(path);
        if (status != 0 && failed)
            failed(status);
    }).detach();
}

std::string opener_failure_text(const fs::path& path, int status)
{
    // xdg-open's own exit statuses say which part went wrong.
    std::string_view reason;
    switch (status) {
    case -1:
        reason = "no desktop opener (xdg-open or gio) could be started";
        break;
    case 2:
        reason = "the file could not be found";
        break;
    case 3:
        reason = "no application is set up to open it";
        break;
    case 4:
        reason = "the application that opens it failed";
        break;
    default:
        return fmt::format("Could not open {}: the desktop opener ended with status {}.", path.string(), status);
    }
    return fmt::format("Could not open {}: {}.", path.string(), reason);
}

} // namespace app::operations
