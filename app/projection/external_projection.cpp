/*
 * Runs a provider's program for one document and turns its JSON answer into a ProjectionResult.
 * The calling thread checks the input, hashes and starts the executable, then polls for
 * cancellation, timeout and exit while two detached threads move the pipes. Those threads own what
 * they use and hand their results back through promises, which are read only after the process
 * group has been killed and the child waited for. The answer is checked last, so import, component
 * and diagnostic ranges fit the text they point into.
 */
#include "app/projection/external_projection.hpp"

#include <csignal>
#include <future>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "app/language/projection_run.hpp"
#include "app/projection/native_package.hpp"
#include "base/json_record.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A null token is replaced by a new counter, because run_projection_provider reads through
// cancel() without a null test.
NativeProjectionProvider::NativeProjectionProvider(fs::path executable, std::string digest, CancelToken cancel,
                                                   ProjectionLimits limits)
    : m_executable(std::move(executable))
    , m_digest(std::move(digest))
    , m_cancel(cancel ? std::move(cancel) : std::make_shared<std::atomic<std::uint64_t>>(0))
    , m_limits(limits)
{
}

// Copies the executable path, digest and limits without hashing again. This provider keeps its own
// token, so runs under it do not notice the new one.
std::shared_ptr<const ProjectionProvider> NativeProjectionProvider::with_cancel_token(CancelToken token) const
{
    return std::make_shared<NativeProjectionProvider>(m_executable, m_digest, std::move(token), m_limits);
}

base::Result<ProjectionResult> NativeProjectionProvider::project(const fs::path& path, std::string_view text) const
{
    return run_projection_provider(*this, path, text);
}

namespace {

// The bounds are tested before the offsets go to is_boundary. An empty range passes, even at the
// end of the text; a range that ends inside a multi-byte character does not.
bool valid_slice(std::string_view text, const ByteRange& range)
{
    return range.start <= range.end && range.end <= text.size() && base::utf8::is_boundary(text, range.start)
        && base::utf8::is_boundary(text, range.end);
}

base::Result<std::string> read_reply(base::Fd output)
{
    std::string reply;
    char buffer[64 * 1024];
    // Reads at most one byte past the limit, so the caller can tell a reply of exactly the limit
    // from a longer one. `want` is at least 1 here, so a read of 0 bytes means end of file.
    while (reply.size() <= max_projection_reply_bytes) {
        std::size_t want = std::min(sizeof buffer, max_projection_reply_bytes + 1 - reply.size());
        auto n = base::read_some(output.get(), buffer, want);
        if (!n)
            return base::fail(n.error());
        if (*n == 0)
            break;
        reply.append(buffer, *n);
    }
    return reply;
}

base::Result<ProjectionResult> parse_reply(std::string_view reply, std::string_view source)
{
    auto node = TRY(base::json::parse_document(reply));
    TRY(base::json::expect_tuple(node, 2));
    ProjectionResult result;
    TRY(base::json::decode(node.items[0], result.outputs));
    TRY(decode(node.items[1], result.metadata));
    // The count is tested first because front() needs an element.
    if (result.outputs.size() != 1 || result.outputs.front().spans.size() > max_projection_spans)
        return base::fail("Invalid projection output");
    // Imports and the component are offsets into the generated text, diagnostics into the source,
    // so each is checked against its own text.
    const std::string& generated = result.outputs.front().text;
    bool valid = std::all_of(result.metadata.imports.begin(), result.metadata.imports.end(),
                             [&](const ByteRange& range) { return valid_slice(generated, range); })
        && (!result.metadata.component || valid_slice(generated, *result.metadata.component))
        && std::all_of(result.metadata.diagnostics.begin(), result.metadata.diagnostics.end(),
                       [&](const ProjectionDiagnostic& d) { return valid_slice(source, d.range); });
    if (!valid)
        return base::fail("Invalid projection metadata");
    return result;
}

} // namespace

base::Result<ProjectionResult> run_projection_provider(const NativeProjectionProvider& provider, const fs::path& path,
                                                       std::string_view text)
{
    // Taken before the program starts: a cancel that comes while it starts up still counts.
    std::uint64_t generation = provider.cancel()->load();
    if (text.size() > max_projection_input_bytes)
        return base::fail("Projection input exceeds 8 MiB");
    // Only the file name is sent, not its folder. A Linux file name can hold any bytes, while a
    // JSON string needs valid UTF-8.
    std::string name = path.filename().native();
    if (!base::utf8::is_valid(name))
        return base::fail("Invalid projection filename");
    std::string request = TRY(base::json::write(base::json::Value::array({ name, std::string(text) }), base::json::Style::Compact));

    // Hashed and started through one descriptor: what runs is what was hashed.
    auto executable = TRY(open_regular_file_limited(provider.executable(), max_native_executable_bytes));
    if (TRY(sha256_fd_hex(executable.get(), provider.executable())) != provider.digest())
        return base::fail("Projection executable changed");
    base::SpawnOptions options;
    // The child's own /proc/self/fd would have lost the descriptor by the time it execs (only
    // its standard descriptors survive), so it names ours.
    options.program = fmt::format("/proc/{}/fd/{}", ::getpid(), executable.get());
    options.args = { "--ostrel-project-v1" };
    options.err = base::Stdio::null();
    // With a group of its own, one kill reaches the program's helpers and spares this process.
    options.group = base::ProcessGroup::New;
    auto child = TRY(base::spawn(options));
    // Closed only after spawn has returned, since options.program leads through this descriptor.
    executable.reset();

    std::promise<base::Result<void>> written;
    auto writer = written.get_future();
    // Writing and reading run at the same time: a program that answers before it has read
    // everything could otherwise block on a full output pipe while we block on its full input
    // pipe. All state is moved in, because the thread may outlive this call.
    std::thread([request = std::move(request), input = child.take_stdin(), written = std::move(written)]() mutable {
        written.set_value(language::write_projection_request(std::move(request), std::move(input)));
    }).detach();
    std::promise<base::Result<std::string>> read;
    auto reader = read.get_future();
    std::thread([output = child.take_stdout(), read = std::move(read)]() mutable {
        read.set_value(read_reply(std::move(output)));
    }).detach();

    // Hashing and spawning are over by now and do not count against the timeout.
    auto started = Clock::now();
    while (true) {
        std::optional<std::string> stop;
        // Any change of the counter cancels. This is tested before the exit, so a run that
        // finished just as it was cancelled still counts as cancelled.
        if (provider.cancel()->load() != generation)
            stop = "Projection cancelled";
        else if (Clock::now() - started >= provider.limits().timeout)
            stop = "Projection timed out";
        if (stop) {
            // The I/O threads end once the pipes close with the process group.
            child.kill_and_reap();
            return base::fail(*stop);
        }
        if (child.has_exited())
            break;
        std::this_thread::sleep_for(provider.limits().poll);
    }
    // Whatever the program left behind in its group goes with it, so the pipes close.
    (void)child.kill(SIGKILL);
    auto status = child.wait();
    // The status is judged before the pipe results, so a crash is reported as such and not as a
    // failed write.
    if (!status.success())
        return base::fail("Projection process failed");

    base::Result<void> write_result;
    // get() waits for the thread's value and throws future_error if the promise was destroyed
    // without one.
    try {
        write_result = writer.get();
    } catch (const std::future_error&) {
        return base::fail("Projection writer failed");
    }
    if (!write_result)
        return base::fail(write_result.error());
    base::Result<std::string> reply;
    try {
        reply = reader.get();
    } catch (const std::future_error&) {
        return base::fail("Projection reader failed");
    }
    if (!reply)
        return base::fail(reply.error());
    // A reply over the limit was cut off by read_reply and must not be parsed.
    if (reply->size() > max_projection_reply_bytes)
        return base::fail("Projection response too large");
    return parse_reply(*reply, text);
}

} // namespace app::projection
