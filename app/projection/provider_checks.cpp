/*
 * Decides whether a staged provider package may go on to installation. Both checks begin by
 * verifying the package against a `NativeTrust`; the TypeScript one then runs the program and
 * compares what it reports with the expected identity. That run follows a fixed order: verify,
 * copy, hash the copy, make it executable, spawn, so nothing is executed before its digest has
 * matched. Output is collected by polling a non-blocking pipe until the child exits or the
 * deadline passes, and is parsed only after a successful exit. The scratch folder is tied to a
 * scope, so early returns clean it up too.
 */
#include "app/projection/provider_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/spawn.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

constexpr auto provider_deadline = std::chrono::seconds(10);
constexpr auto provider_poll = std::chrono::milliseconds(20);

// A private folder inside the staged package, gone when the check ends.
class CheckFolder {
public:
    explicit CheckFolder(fs::path path)
        : m_path(std::move(path))
    { }
    ~CheckFolder()
    {
        // The `error_code` overload reports failure without throwing, which matters in a
        // destructor; a folder that cannot be removed is left behind silently.
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Two owners of one path would each delete the folder, the first while the other still used
    // it.
    CheckFolder(const CheckFolder&) = delete;
    CheckFolder& operator=(const CheckFolder&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

Result<void> copy_program(const fs::path& from, const fs::path& to)
{
    auto in = TRY(open_regular_file_limited(from, max_native_executable_bytes));
    // `O_EXCL` refuses a name that already exists and `O_NOFOLLOW` refuses a symlink, so the bytes
    // land in a new file. Mode 0600 keeps it non-executable until the digest has been compared.
    base::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out)
        return fail(base::Error(base::os_error(errno)).context("Could not write " + to.string()));
    TRY(base::read_chunks(in.get(), [&](std::string_view chunk) -> Result<void> {
        TRY(base::write_all(out.get(), chunk));
        return {};
    }));
    return {};
}

// A subset test: order does not matter, and extra or non-string entries are ignored, but one
// missing name is enough to fail.
bool has_capabilities(const base::json::Value& description)
{
    auto capabilities = description.find("capabilities");
    if (capabilities == description.end() || !capabilities->is_array())
        return false;
    for (const char* wanted : { "projectedDocuments", "standardLibraries", "readOnlyWorkspace" }) {
        bool found = false;
        for (const auto& item : *capabilities)
            found |= item.is_string() && item.get<std::string>() == wanted;
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Compares the package with the entry's version and qualified id, without starting the program.
Result<void> check_native_provider(const fs::path& folder, const packages::InstalledExtension& identity,
                                   const NativeTrust& trust)
{
    const auto& e = identity.entry;
    TRY(verify_native_provider_package(folder, e.version, packages::extension_qualified_id(e.namespace_, e.name), trust));
    return {};
}

Result<void> check_typescript_provider(const fs::path& folder, const packages::InstalledExtension& identity,
                                       const NativeTrust& trust)
{
    VerifiedProviderPackage package = TRY(verify_typescript_package(folder, identity.entry.version, trust));
    const fs::path staged = folder.parent_path();
    struct stat st {};
    // A bare name such as "pkg" has an empty parent, which is refused before `stat` is asked about
    // an empty path.
    if (folder.parent_path().empty() || ::stat(staged.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail("Missing staging directory");
    std::string pattern = (staged / ".tmpXXXXXX").string();
    // `mkdtemp` replaces the six X characters in place, so the string must be writable, and
    // afterwards it holds the real folder name.
    if (!::mkdtemp(pattern.data()))
        return fail(base::Error(base::os_error(errno)).context("Could not create a folder in " + staged.string()));
    // Declared before the child and its pipe, so it is destroyed after them and the folder
    // outlives both.
    CheckFolder scratch { fs::path(pattern) };

    const fs::path provider = scratch.path() / "provider";
    TRY(copy_program(package.executable, provider));
    // Hashing the copy, not the source, also catches a source that changed between verification
    // and copying.
    if (TRY(sha256_file_hex(provider)) != package.sha256)
        return fail("Provider changed while staging");
    if (::chmod(provider.c_str(), 0700) != 0)
        return fail(base::Error(base::os_error(errno)).context("Could not prepare " + provider.string()));

    base::SpawnOptions options;
    options.program = provider;
    options.args = { "--ostrel-v1", "describe" };
    // With null input the program has nothing to wait for there, and its error text is discarded.
    options.in = base::Stdio::null();
    options.err = base::Stdio::null();
    auto child = TRY_CONTEXT(base::spawn(options), "Cannot start the new TypeScript provider");
    base::Fd output = child.take_stdout();
    if (!output)
        return fail("Missing provider response");
    std::string text;
    // The description is small; reading it while waiting keeps a full pipe from stalling it.
    ::fcntl(output.get(), F_SETFL, ::fcntl(output.get(), F_GETFL) | O_NONBLOCK);
    const auto started = std::chrono::steady_clock::now();
    std::optional<base::ExitStatus> status;
    for (;;) {
        char buffer[4096];
        ssize_t n;
        // Ends on end of file (0) and on an empty pipe (-1) alike; the exit status, not the pipe,
        // decides when the outer loop stops.
        while ((n = ::read(output.get(), buffer, sizeof buffer)) > 0)
            text.append(buffer, std::size_t(n));
        // Asked before the deadline is tested, so a child that has already exited is judged by its
        // answer even if the time has just run out.
        status = child.try_wait();
        if (status)
            break;
        if (std::chrono::steady_clock::now() - started > provider_deadline) {
            child.kill_and_reap();
            return fail("TypeScript provider startup timed out");
        }
        std::this_thread::sleep_for(provider_poll);
    }
    // The child can write between the last read and its exit. Those bytes are still in the pipe,
    // and without this second pass the JSON could be cut short.
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output.get(), buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    // A negative code is taken as death by signal and shown the way shells do: signal 9 gives 128
    // + 9 = 137.
    if (!status->success())
        return fail(fmt::format("TypeScript startup check failed ({})", status->code >= 0 ? status->code : 128 + status->signal));
    auto description = TRY(base::json::parse(text));
    // The pointer refers into `description`, so it must not outlive it; an absent member gives
    // null.
    auto member = [&](const char* name) -> const base::json::Value* {
        auto found = description.find(name);
        return description.is_object() && found != description.end() ? &*found : nullptr;
    };
    const auto* id = member("id");
    const auto* version = member("version");
    const auto* protocol = member("protocol");
    // Each null and type test comes before its `get`, so an odd reply, such as a protocol given as
    // the string "1", is reported as incompatible instead of being converted.
    bool compatible = id && id->is_string() && id->get<std::string>() == "ostrelfm.typescript" && version
        && version->is_string() && version->get<std::string>() == identity.entry.version && protocol
        && protocol->is_number_integer() && protocol->get<std::int64_t>() == 1 && has_capabilities(description);
    if (!compatible)
        return fail("TypeScript provider reported incompatible identity, version or capabilities");
    return {};
}

// The lambdas take two arguments, so the default `trust` of each check is filled in here.
packages::ProviderChecks provider_checks()
{
    return packages::ProviderChecks {
        [](const fs::path& folder, const packages::InstalledExtension& identity) { return check_native_provider(folder, identity); },
        [](const fs::path& folder, const packages::InstalledExtension& identity) { return check_typescript_provider(folder, identity); },
    };
}

} // namespace app::projection
