#include "app/runtimes/node_runtime.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

namespace app::runtimes {

namespace {

namespace fs = std::filesystem;
using base::semver::Version;

constexpr auto probe_limit = std::chrono::seconds(4);
constexpr std::string_view marker_name = ".ostrel-node";
const std::string program_minimum = ">=22.15.0";

bool is_link_itself(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool is_plain_file(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Entries of a folder in the order the listing yields them; an unreadable folder has none.
std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        out.push_back(it->path());
    return out;
}

struct ProbeEntry {
    std::int64_t seconds { 0 };
    std::uint32_t nanoseconds { 0 };
    std::uint64_t size { 0 };
    Version version;
};

std::mutex probe_mutex;
// Never destroyed: discovery runs on worker threads that may still probe while the exit
// handlers run.
std::map<fs::path, ProbeEntry>& probe_cache()
{
    static auto* cache = new std::map<fs::path, ProbeEntry>;
    return *cache;
}

std::optional<std::string> variable(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> environment_path(const char* name)
{
    auto value = variable(name);
    if (!value)
        return std::nullopt;
    return fs::path(*value);
}

// A string in double quotes with backslash escapes for quotes, backslashes and controls.
std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            else
                out += c;
        }
    }
    return out + "\"";
}

std::mutex lease_mutex;
// Never destroyed, as the probe cache: a worker may take a lease while the process exits.
std::map<fs::path, base::Fd>& lease_table()
{
    static auto* table = new std::map<fs::path, base::Fd>;
    return *table;
}

} // namespace

fs::path node_runtimes_directory(const fs::path& config_dir) { return config_dir / "runtimes" / "node"; }

bool is_managed_node_runtime(const fs::path& runtimes_dir, const fs::path& exe)
{
    if (!exe.has_parent_path())
        return false;
    const fs::path folder = exe.parent_path();
    if (!folder.has_parent_path() || folder.parent_path() != runtimes_dir)
        return false;
    if (is_link_itself(folder))
        return false;
    const fs::path marker = folder / marker_name;
    if (is_link_itself(marker) || !is_plain_file(marker))
        return false;
    return exe == folder / "node";
}

std::optional<Version> probe_node_versions(const fs::path& exe)
{
    struct stat info {};
    if (::stat(exe.c_str(), &info) != 0)
        return std::nullopt;
    const std::int64_t seconds = info.st_mtim.tv_sec;
    const auto nanoseconds = static_cast<std::uint32_t>(info.st_mtim.tv_nsec);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    {
        std::lock_guard lock(probe_mutex);
        auto found = probe_cache().find(exe);
        if (found != probe_cache().end() && found->second.seconds == seconds
            && found->second.nanoseconds == nanoseconds && found->second.size == size)
            return found->second.version;
    }

    base::SpawnOptions options;
    options.program = exe;
    options.args = { "--version" };
    options.env["NODE_OPTIONS"] = std::nullopt;
    options.in = base::Stdio::null();
    options.err = base::Stdio::null();
    auto child = base::spawn(options);
    if (!child)
        return std::nullopt;
    auto status = child->wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(probe_limit));
    if (!status) {
        child->kill_and_reap();
        return std::nullopt;
    }
    if (!status->success())
        return std::nullopt;
    auto out = base::read_all(child->stdout_fd().get());
    if (!out || !base::utf8::is_valid(*out))
        return std::nullopt;
    std::string_view text = base::utf8::trim_ascii_space(*out);
    while (text.starts_with('v'))
        text.remove_prefix(1);
    auto version = base::semver::parse(text);
    if (!version)
        return std::nullopt;
    std::lock_guard lock(probe_mutex);
    probe_cache()[exe] = ProbeEntry { seconds, nanoseconds, size, *version };
    return *version;
}

DiscoveryPlaces DiscoveryPlaces::from_process(const fs::path& config_dir)
{
    DiscoveryPlaces places;
    places.path_variable = variable("PATH");
    places.program_files = environment_path("ProgramFiles");
    places.nvm_symlink = environment_path("NVM_SYMLINK");
    places.nvm_home = environment_path("NVM_HOME");
    places.nvm_dir = environment_path("NVM_DIR");
    places.home = environment_path("HOME");
    places.runtimes_dir = node_runtimes_directory(config_dir);
    return places;
}

std::vector<NodeExecutable> discover_node_executables(const DiscoveryPlaces& places,
                                                      const std::optional<fs::path>& preferred)
{
    std::vector<fs::path> candidates;
    if (preferred)
        candidates.push_back(*preferred);
    if (places.path_variable) {
        std::string_view rest = *places.path_variable;
        for (;;) {
            auto colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/')
                candidates.push_back(fs::path(entry) / "node");
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& folder : places.fixed_folders)
        candidates.push_back(folder / "node");
    for (const auto* folder : { &places.program_files, &places.nvm_symlink, &places.nvm_home }) {
        if (!*folder)
            continue;
        candidates.push_back(**folder / "node");
        candidates.push_back(**folder / "nodejs" / "node");
        if (folder == &places.nvm_home) {
            for (const auto& entry : entries(**folder))
                candidates.push_back(entry / "node");
        }
    }
    std::optional<fs::path> nvm = places.nvm_dir;
    if (!nvm && places.home)
        nvm = *places.home / ".nvm";
    if (nvm) {
        for (const auto& entry : entries(*nvm / "versions" / "node"))
            candidates.push_back(entry / "bin" / "node");
    }
    for (const auto& entry : entries(places.runtimes_dir)) {
        const auto name = entry.filename().string();
        if (base::utf8::is_valid(name) && base::semver::parse(name) && is_managed_node_runtime(places.runtimes_dir, entry / "node"))
            candidates.push_back(entry / "node");
    }

    std::vector<NodeExecutable> found;
    std::set<fs::path> seen;
    for (const auto& candidate : candidates) {
        std::error_code error;
        auto canonical = fs::canonical(candidate, error);
        if (error || !seen.insert(canonical).second)
            continue;
        auto version = probe_node_versions(candidate);
        if (!version)
            continue;
        found.push_back({ std::move(*version), candidate, is_managed_node_runtime(places.runtimes_dir, candidate) });
    }
    std::stable_sort(found.begin(), found.end(), [](const NodeExecutable& a, const NodeExecutable& b) {
        if (a.version != b.version)
            return a.version > b.version;
        return !a.managed && b.managed;
    });
    return found;
}

bool meets_node_baseline(const Version& version)
{
    return version.pre.empty() && (version.major > 22 || (version.major == 22 && version.minor >= 15));
}

std::string requirement_list_text(const std::vector<std::string>& requirements)
{
    std::string out = "[";
    for (std::size_t i = 0; i < requirements.size(); ++i) {
        if (i)
            out += ", ";
        out += quoted_text(requirements[i]);
    }
    return out + "]";
}

std::string no_matching_node_text(const std::vector<NodeExecutable>& runtimes, const std::vector<std::string>& requirements)
{
    std::string wanted = requirements.empty() ? std::string(">=22.15") : ">=22.15 and " + requirement_list_text(requirements);
    std::vector<std::string> versions;
    for (const auto& runtime : runtimes)
        if (std::string text = runtime.version.text(); std::find(versions.begin(), versions.end(), text) == versions.end())
            versions.push_back(std::move(text));
    std::string found;
    for (std::size_t i = 0; i < versions.size(); ++i)
        found += (i == 0 ? "" : i + 1 == versions.size() ? " and " : ", ") + versions[i];
    return fmt::format("No installed Node.js matches {} ({}). Open Manage Node.js Runtimes.", wanted,
                       versions.empty() ? std::string("none found") : "found Node.js " + found);
}

base::Result<std::optional<std::size_t>> node_requirement_for_extensions(
    const std::vector<NodeExecutable>& runtimes, const std::optional<fs::path>& preferred,
    const std::vector<std::string>& requirements)
{
    auto combined = *base::semver::parse_range(program_minimum);
    for (const auto& requirement : requirements) {
        auto parsed = base::semver::parse_range(requirement);
        if (!parsed)
            return base::fail(std::move(parsed.error()).context(fmt::format("Invalid engines.node range {}", requirement)));
        base::semver::Range next;
        for (const auto& a : combined.alternatives) {
            for (const auto& b : parsed->alternatives) {
                if (auto both = base::semver::intersect(a, b))
                    next.alternatives.push_back(std::move(*both));
            }
        }
        if (next.alternatives.empty())
            return base::fail(fmt::format(
                "Conflicting Node.js requirements. Ostrel needs >=22.15 and the extension group requires {}",
                requirement_list_text(requirements)));
        combined = std::move(next);
    }

    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < runtimes.size(); ++i) {
        const auto& runtime = runtimes[i];
        if (!meets_node_baseline(runtime.version) || !combined.contains(runtime.version))
            continue;
        if (!best) {
            best = i;
            continue;
        }
        const auto& chosen = runtimes[*best];
        const bool preferred_now = preferred && runtime.path == *preferred;
        const bool preferred_chosen = preferred && chosen.path == *preferred;
        // Later elements win complete ties.
        if (preferred_now != preferred_chosen) {
            if (preferred_now)
                best = i;
            continue;
        }
        if (runtime.version != chosen.version) {
            if (runtime.version > chosen.version)
                best = i;
            continue;
        }
        if (runtime.managed == chosen.managed || !runtime.managed)
            best = i;
    }
    return best;
}

base::Result<void> hold_node_runtime_lease(const fs::path& runtimes_dir, const fs::path& exe)
{
    if (!is_managed_node_runtime(runtimes_dir, exe))
        return {};
    std::lock_guard lock(lease_mutex);
    if (lease_table().contains(exe))
        return {};
    const fs::path marker = exe.parent_path() / marker_name;
    base::Fd file(::open(marker.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return base::fail(base::os_error(errno));
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return base::fail("lock acquisition failed because the operation would block");
        return base::fail(base::Error(base::os_error(errno)).context("lock acquisition failed due to I/O error"));
    }
    lease_table().emplace(exe, std::move(file));
    return {};
}

base::Result<fs::path> find_compatible_node(const DiscoveryPlaces& places, const std::optional<fs::path>& preferred,
                                            const std::vector<std::string>& requirements)
{
    auto runtimes = discover_node_executables(places, preferred);
    auto chosen = TRY(node_requirement_for_extensions(runtimes, preferred, requirements));
    if (!chosen)
        return base::fail(no_matching_node_text(runtimes, requirements));
    const fs::path exe = runtimes[*chosen].path;
    TRY(hold_node_runtime_lease(places.runtimes_dir, exe));
    return exe;
}

} // namespace app::runtimes
