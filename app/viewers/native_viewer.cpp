/*
 * Finds the provider program registered for a file name and runs it once per request. Manifests
 * become a map from lower-case file extension to registration, native_viewer_for_name looks a name
 * up in it, and run_native_viewer does the run on the calling thread, blocking until the program
 * ends or a limit is passed. The request reaches the program as JSON on its standard input; its
 * output and errors go to nameless temporary files whose sizes are watched during the run.
 * Descriptors and the temporary folder belong to local objects, so each early return releases
 * them.
 */
#include "app/viewers/native_viewer.hpp"

#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

#include "app/archives/bounded.hpp"
#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace app::viewers {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view limit_message = "Viewer exceeded time or output limit";

// A TMPDIR that is set but empty counts as not set.
fs::path temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// A file with no name: it goes with its last descriptor.
base::Result<base::Fd> anonymous_file()
{
    // O_TMPFILE takes the folder, not a file name, and fails where the file system does not
    // support it. O_CLOEXEC keeps the descriptor itself out of programs started meanwhile by other
    // threads.
    int fd = ::open(temporary_root().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(fmt::format("Could not create a temporary file: {}", ::strerror(errno)));
    return base::Fd(fd);
}

// A private folder removed with everything in it when the run ends. Moved, never copied: a
// copy's end would remove the folder under the one still in use.
struct TemporaryFolder {
    fs::path path;
    explicit TemporaryFolder(fs::path p)
        : path(std::move(p))
    {
    }
    // The source is left with an empty path, which its destructor takes as nothing to remove.
    TemporaryFolder(TemporaryFolder&& other) noexcept
        : path(std::exchange(other.path, {}))
    {
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(TemporaryFolder&&) = delete;
    ~TemporaryFolder()
    {
        // A destructor must not throw, so a failed removal is ignored and may leave files behind.
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

base::Result<TemporaryFolder> temporary_folder()
{
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // folder name afterwards. The folder is open to its owner only.
    std::string pattern = (temporary_root() / "ostrel-viewer-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return base::fail(fmt::format("Could not create a temporary folder: {}", ::strerror(errno)));
    return TemporaryFolder(fs::path(pattern));
}

base::Result<void> write_all(int fd, std::string_view bytes)
{
    if (auto written = base::write_all(fd, bytes); !written)
        return base::fail(fmt::format("Could not write a temporary file: {}", ::strerror(written.error().code)));
    return {};
}

// The child writes through the same open file and so moves the shared offset; without the rewind,
// reading would start at the end of its output and find nothing.
base::Result<std::string> read_from_start(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return base::fail(fmt::format("Could not read a temporary file: {}", ::strerror(errno)));
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no error; the read is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::fail(fmt::format("Could not read a temporary file: {}", ::strerror(errno)));
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// fstat works without a file name and leaves the offset alone, so the size can be asked while the
// child is still writing.
base::Result<std::uint64_t> size_of(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return base::fail(fmt::format("Could not read a temporary file: {}", ::strerror(errno)));
    return static_cast<std::uint64_t>(st.st_size);
}

// A list of what may pass: a variable not named here is withheld from the provider.
bool passed_variable(std::string_view name)
{
    return name == "PATH" || name == "HOME" || name == "LANG" || name == "DISPLAY" || name == "WAYLAND_DISPLAY"
        || name.starts_with("XDG_");
}

} // namespace

// A manifest that lacks a needed member or has one of the wrong type is skipped without an error,
// and so is a single extension entry that is no string. The others still count.
std::map<std::string, NativeViewerRegistration> native_viewer_registrations(const std::vector<InstalledManifest>& installed)
{
    std::map<std::string, NativeViewerRegistration> out;
    for (const InstalledManifest& extension : installed) {
        const Value& m = extension.manifest;
        if (!m.is_object() || !m.contains("publisher") || !m["publisher"].is_string() || !m.contains("name") || !m["name"].is_string())
            continue;
        const Value* viewer = m.contains("contributes") && m["contributes"].is_object() && m["contributes"].contains("ostrelViewer")
            ? &m["contributes"]["ostrelViewer"]
            : nullptr;
        if (!viewer || !viewer->is_object() || !viewer->contains("label") || !(*viewer)["label"].is_string()
            || !viewer->contains("extensions") || !(*viewer)["extensions"].is_array())
            continue;
        NativeViewerRegistration registration { m["publisher"].get<std::string>() + "." + m["name"].get<std::string>(), extension.folder,
                                                (*viewer)["label"].get<std::string>() };
        for (const Value& entry : (*viewer)["extensions"]) {
            if (!entry.is_string())
                continue;
            std::string key = entry.get<std::string>();
            for (char& c : key)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // emplace keeps an entry that is already there, so when two manifests claim the same
            // extension the earlier one in `installed` wins.
            out.emplace(std::move(key), registration);
        }
    }
    return out;
}

// The extension is lowered in the same way as the keys at registration, so the case of the file
// name does not matter. An empty `allowed` lets every registration through; otherwise it decides
// by extension id.
std::optional<NativeViewerRegistration> native_viewer_for_name(const std::map<std::string, NativeViewerRegistration>& registrations,
                                                               std::string_view file_name,
                                                               const std::function<bool(const std::string&)>& allowed)
{
    auto extension = panels::PanelLocation::local(fs::path(std::string(file_name))).extension();
    if (!extension || !base::utf8::is_valid(*extension))
        return std::nullopt;
    std::string key = *extension;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = registrations.find(key);
    if (found == registrations.end() || (allowed && !allowed(found->second.extension_id)))
        return std::nullopt;
    return found->second;
}

// The lookup owns its copies of both arguments and can be called long after this returns.
// run_native_viewer calls it at the start of each run, so the package is looked up anew every
// time.
NativeProviderLookup signed_native_provider(projection::InstalledExtensions installed, projection::NativeTrust trust)
{
    return [installed = std::move(installed), trust = std::move(trust)](const NativeViewerRegistration& registration) {
        return projection::installed_native_package(registration.extension_folder, registration.extension_id, installed, trust);
    };
}

// The map lists the variables to withhold, each with no value; those that may pass are left out of
// it. With HOME and EDITOR set, only EDITOR appears.
std::map<std::string, std::optional<std::string>> provider_environment()
{
    std::map<std::string, std::optional<std::string>> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        if (!passed_variable(name))
            env[name] = std::nullopt;
    }
    return env;
}

// Exit code 2 gives "exit status: 2", and signal 9 gives "signal: 9 (SIGKILL)". The name is null
// for a number the C library does not know.
std::string exit_status_text(int code, int signal)
{
    if (signal == 0)
        return fmt::format("exit status: {}", code);
    const char* name = ::sigabbrev_np(signal);
    return name ? fmt::format("signal: {} (SIG{})", signal, name) : fmt::format("signal: {}", signal);
}

base::Result<NativeViewerResult> run_native_viewer(const NativeViewerJob& job)
{
    fs::path program = TRY(job.provider(job.registration));
    TemporaryFolder folder = TRY(temporary_folder());
    auto name = job.location.file_name();
    if (!name || name->empty())
        return base::fail("Missing filename");
    // A local file is passed by its own path, so an edit reaches the file itself. Any other source
    // is copied first, and an edit is refused there because it would change only the copy.
    fs::path passed;
    if (auto local = job.location.local_path()) {
        passed = *local;
    } else {
        const Value* edit = job.request.is_object() && job.request.contains("edit") ? &job.request["edit"] : nullptr;
        if (edit && !edit->is_null())
            return base::fail("Read-only source");
        if (!job.context)
            return base::fail("Missing file system context");
        // Never set, so this read cannot be cancelled; copy_bytes is what bounds it.
        core::CancelFlag never;
        std::string bytes = TRY(archives::read_with_size_checks(job.location, *job.context, job.limits.copy_bytes, never));
        // Only the last component of the name is joined: joining an absolute path would replace
        // the folder instead of adding to it.
        passed = folder.path / fs::path(*name).filename();
        TRY(base::write_file_atomic(passed, bytes));
    }

    base::Fd request = TRY(anonymous_file());
    TRY(write_all(request.get(), TRY(base::json::write(job.request, base::json::Style::Compact))));
    // Writing left the offset at the end, and the child shares it; without the rewind it would
    // read an empty request.
    if (::lseek(request.get(), 0, SEEK_SET) < 0)
        return base::fail(fmt::format("Could not read a temporary file: {}", ::strerror(errno)));
    // Files rather than pipes: nobody has to drain them during the run, and the child cannot stall
    // on a full pipe.
    base::Fd out = TRY(anonymous_file());
    base::Fd err = TRY(anonymous_file());

    base::SpawnOptions options;
    options.program = program;
    options.args = { "--ostrel-view-v1", passed.string() };
    options.env = provider_environment();
    options.in = base::Stdio::descriptor(request.get());
    options.out = base::Stdio::descriptor(out.get());
    options.err = base::Stdio::descriptor(err.get());
    base::Child child = TRY(base::spawn(options));

    auto started = std::chrono::steady_clock::now();
    std::optional<base::ExitStatus> status;
    for (;;) {
        // The cast drops fractions of a second and the test is "greater than", so a limit of 10
        // seconds ends the run once 11 have passed.
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        bool over = elapsed > job.limits.time;
        if (!over) {
            auto out_size = size_of(out.get());
            auto err_size = size_of(err.get());
            if (!out_size || !err_size) {
                child.kill_and_reap();
                return base::fail(!out_size ? out_size.error() : err_size.error());
            }
            // Output of exactly the limit is still accepted; one byte more ends the run.
            over = *out_size > job.limits.output_bytes || *err_size > job.limits.error_bytes;
        }
        if (over) {
            // The child is ended and reaped before returning, so it does not run on after its
            // temporary folder is removed.
            child.kill_and_reap();
            return base::fail(std::string(limit_message));
        }
        // Empty while the child still runs; the loop is left only with a status in hand.
        if ((status = child.try_wait()))
            break;
        std::this_thread::sleep_for(job.limits.poll);
    }

    // What the program wrote to its error output is read only here; after a successful run it is
    // dropped.
    if (!status->success()) {
        // Lossy: a provider that dies writing bytes that are no text still says how it ended.
        std::string text = base::utf8::lossy(TRY(read_from_start(err.get())));
        return base::fail(fmt::format("Viewer failed ({}) {}", exit_status_text(status->code, status->signal), text));
    }
    // A bare JSON null counts as an empty reply; other values that are not objects fail the run.
    Value reply = TRY(base::json::parse(TRY(read_from_start(out.get()))));
    if (reply.is_null())
        reply = Value::object();
    if (!reply.is_object())
        return base::fail("Viewer reply is not a JSON object");
    NativeViewerResult result;
    if (reply.contains("png") && reply["png"].is_string())
        result.png = TRY(base::decode_base64(reply["png"].get<std::string>()));
    // The encoded text is dropped once decoded, so the reply that the view keeps does not carry
    // the picture a second time. A `png` that is no string is cleared as well and counts as no
    // picture.
    reply["png"] = nullptr;
    result.reply = std::move(reply);
    return result;
}

} // namespace app::viewers
