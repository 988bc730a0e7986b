#include "typescript-server/checker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/processors.hpp"
#include "base/utf8.hpp"

namespace typescript_server {

namespace {

// How long a read from the checker waits awake for its next message before it sleeps.
constexpr auto spin_before_sleep = std::chrono::microseconds(200);

// How long the processors' crowding, once looked at, stands.
constexpr auto crowding_lifetime = std::chrono::milliseconds(10);

// The kinds of the checker's messages: our request, our answer to its question (and our
// refusal of one), its answer, its failure, its question.
constexpr int request_message = 1;
constexpr int question_answer = 2;
constexpr int question_refused = 3;
constexpr int request_answer = 4;
constexpr int request_failed = 5;
constexpr int question_message = 6;

// The questions it may ask: the callbacks it was started with.
bool is_file_question(std::string_view name)
{
    return name == "readFile" || name == "fileExists" || name == "directoryExists" || name == "getAccessibleEntries" || name == "realpath";
}

// MessagePack binary data: its length, then its bytes.
void append_binary(std::string& out, std::string_view data)
{
    std::size_t size = data.size();
    if (size < 0x100) {
        out += char(0xC4);
        out += char(size);
    } else if (size < 0x10000) {
        out += char(0xC5);
        out += char(size >> 8);
        out += char(size & 0xFF);
    } else {
        out += char(0xC6);
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((size >> shift) & 0xFF);
    }
    out += data;
}

// Reads MessagePack binary data at `at` in `bytes`: 1 when read (and `at` past it), 0 when
// more bytes are needed, -1 when it is not binary data.
int read_binary(std::string_view bytes, std::size_t& at, std::string& out)
{
    if (at >= bytes.size())
        return 0;
    unsigned char marker = bytes[at];
    std::size_t width = marker == 0xC4 ? 1 : marker == 0xC5 ? 2 : marker == 0xC6 ? 4 : 0;
    if (width == 0)
        return -1;
    if (at + 1 + width > bytes.size())
        return 0;
    std::size_t size = 0;
    for (std::size_t k = 0; k < width; ++k)
        size = (size << 8) | (unsigned char)bytes[at + 1 + k];
    if (at + 1 + width + size > bytes.size())
        return 0;
    out.assign(bytes.substr(at + 1 + width, size));
    at += 1 + width + size;
    return 1;
}

// The answer to a file question: always a value, or the checker would look on the real
// disk; only a file of its own folder is left to it to read from there.
std::string answer_text(const CheckerApi::Reply& reply)
{
    if (reply.checker_reads)
        return R"({"kind":"useOS"})";
    // Most questions ask whether a file or folder exists: their answers are written as they
    // are, without building a JSON object for each of hundreds of turns.
    if (reply.value.is_boolean())
        return reply.value.get<bool>() ? R"({"kind":"value","value":true})" : R"({"kind":"value","value":false})";
    if (reply.value.is_null())
        return R"({"kind":"value","value":null})";
    if (!reply.value.is_string())
        return Json({ { "kind", "value" }, { "value", reply.value } }).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string text = R"({"kind":"value","value":)";
    append_json_string(text, reply.value.get_ref<const std::string&>());
    text += '}';
    return text;
}

// The argument of a question: a path as a JSON string. One without escapes (nearly all) is
// taken as it is; any other text goes through the JSON reader.
Json question_argument(std::string_view payload)
{
    if (payload.size() >= 2 && payload.front() == '"' && payload.back() == '"') {
        std::string_view inner = payload.substr(1, payload.size() - 2);
        if (std::none_of(inner.begin(), inner.end(), [](char c) { return c == '"' || c == '\\' || (unsigned char)c < 0x20; })
            && base::utf8::is_valid(inner))
            return Json(std::string(inner));
    }
    return Json::parse(payload, nullptr, false);
}

// Whether more tasks than this process's processors are ready to run, this thread aside.
bool processors_crowded()
{
    static const long processors = long(base::usable_processors());
    auto text = base::read_file("/proc/loadavg");
    auto runnable = text ? runnable_tasks(*text) : std::nullopt;
    return runnable && *runnable - 1 >= processors;
}

} // namespace

std::optional<long> runnable_tasks(std::string_view loadavg)
{
    // "0.52 0.58 0.59 3/467 12345": the three averages, then the tasks ready to run now
    // out of all of them.
    std::size_t start = 0;
    for (int field = 0; field < 3; ++field) {
        start = loadavg.find(' ', start);
        if (start == std::string_view::npos)
            return std::nullopt;
        start = loadavg.find_first_not_of(' ', start);
    }
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t slash = loadavg.find('/', start);
    std::string_view number = loadavg.substr(start, slash == std::string_view::npos ? 0 : slash - start);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos || number.size() > 9)
        return std::nullopt;
    return std::stol(std::string(number));
}

base::Result<std::filesystem::path> checker_folder()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return base::fail("Could not find the program's own folder: " + error.message());
    // The checker names its own declarations by its folder with every link resolved, so
    // the folder is known by that name too (as it is where no link leads to it).
    std::filesystem::path folder = self.parent_path() / "typescript-checker";
    std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    return error ? folder : resolved;
}

std::filesystem::path checker_program(const std::filesystem::path& folder) { return folder / "tsc"; }

namespace {

// The lowest memory limit of the control group `group` ("/a/b") and of those above it, read
// from `file` in each group's folder below `mount`.
std::optional<std::uint64_t> group_limit(const std::string& mount, std::string group, const char* file)
{
    std::optional<std::uint64_t> lowest;
    for (;;) {
        auto text = base::read_file(mount + group + (group.ends_with('/') ? "" : "/") + file);
        if (text) {
            char* end = nullptr;
            unsigned long long value = std::strtoull(text->c_str(), &end, 10);
            // "max" (or a number near the largest) means no limit.
            if (end != text->c_str() && value > 0 && value < (std::uint64_t(1) << 62) && (!lowest || value < *lowest))
                lowest = value;
        }
        if (group.empty() || group == "/")
            return lowest;
        std::size_t slash = group.find_last_of('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
}

} // namespace

std::optional<std::string> environment_variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::uint64_t> usable_memory()
{
    long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
    std::optional<std::uint64_t> memory;
    if (pages > 0 && page_size > 0)
        memory = std::uint64_t(pages) * std::uint64_t(page_size);
    // "0::/path" names the unified hierarchy's group, "N:memory:/path" the older memory one.
    std::istringstream groups(base::read_file("/proc/self/cgroup").value_or(""));
    for (std::string line; std::getline(groups, line);) {
        std::optional<std::uint64_t> limit;
        if (line.starts_with("0::"))
            limit = group_limit("/sys/fs/cgroup", line.substr(3), "memory.max");
        else if (auto at = line.find(":memory:"); at != std::string::npos)
            limit = group_limit("/sys/fs/cgroup/memory", line.substr(at + 8), "memory.limit_in_bytes");
        if (limit && (!memory || *limit < *memory))
            memory = limit;
    }
    return memory;
}

std::map<std::string, std::string> collector_environment(const std::function<std::optional<std::string>(const char*)>& variable,
    std::optional<std::uint64_t> memory)
{
    if (variable("GOGC") || variable("GOMEMLIMIT") || !memory || *memory < 4)
        return {};
    return { { "GOGC", "400" }, { "GOMEMLIMIT", std::to_string(*memory / 4) } };
}

std::optional<std::string> major_minor_version(std::string_view number)
{
    std::size_t first = number.find('.');
    if (first == std::string_view::npos || first == 0)
        return std::nullopt;
    std::size_t second = number.find_first_not_of("0123456789", first + 1);
    std::string_view major_minor = number.substr(0, second);
    if (major_minor.size() == first + 1)
        return std::nullopt;
    return std::string(major_minor);
}

std::optional<std::string> checker_version() { return major_minor_version(OSTREL_CHECKER_VERSION); }

base::Result<CheckerApi> CheckerApi::start(const std::filesystem::path& program, const std::string& workspace)
{
    base::SpawnOptions options;
    options.program = program;
    // The file callbacks cover every read of the workspace; no "writeFile" callback and no
    // --runExternalCode, so the checker neither writes nor loads plugins. Without --async it
    // speaks its synchronous protocol.
    options.args = { "--api", "--cwd", workspace, "--callbacks",
        "readFile,fileExists,directoryExists,getAccessibleEntries,realpath" };
    options.err = base::Stdio::inherit();
    for (auto& [name, value] : collector_environment(environment_variable, usable_memory()))
        options.env[name] = value;
    // A folder that surely exists: the checker's own.
    options.cwd = program.parent_path();
    // Its input stays blocking: the thread that asked a question reads its answer straight
    // from the pipe, with no poller and no hand-over between its threads.
    CheckerApi api;
    api.m_child = TRY(base::spawn(options));
    api.m_in = api.m_child.take_stdin();
    // A large source file's answer is hundreds of kilobytes: a larger pipe lets it go in
    // fewer turns. The default size is kept where this is refused.
    (void)fcntl(api.m_in.get(), F_SETPIPE_SZ, 1 << 20);
    api.m_out = api.m_child.take_stdout();
    // Only we hold this end of the pipe: it is read without blocking while we wait awake.
    if (int flags = fcntl(api.m_out.get(), F_GETFL); flags >= 0)
        (void)fcntl(api.m_out.get(), F_SETFL, flags | O_NONBLOCK);
    return api;
}

CheckerApi::~CheckerApi()
{
    if (m_child.valid()) {
        m_in = base::Fd();
        if (!m_child.wait_for(std::chrono::milliseconds(2000)))
            m_child.kill_and_reap();
    }
}

base::Result<Json> CheckerApi::stop()
{
    m_stopped = true;
    return base::fail(std::string(checker_stopped));
}

base::Result<void> CheckerApi::send(std::string_view method, Json params)
{
    if (m_stopped)
        return base::fail(std::string(checker_stopped));
    return write_message(request_message, method, params.dump(-1, ' ', false, Json::error_handler_t::replace));
}

base::Result<void> CheckerApi::write_message(int kind, std::string_view name, std::string_view payload)
{
    std::string out;
    out.reserve(payload.size() + name.size() + 16);
    out += char(0x93); // an array of three
    out += char(kind);
    append_binary(out, name);
    append_binary(out, payload);
    TRY(base::write_all(m_in.get(), out));
    return {};
}

base::Result<std::optional<CheckerApi::Message>> CheckerApi::read_message()
{
    for (;;) {
        std::string_view bytes(m_buffer);
        bytes.remove_prefix(m_taken);
        if (bytes.size() >= 2) {
            if ((unsigned char)bytes[0] != 0x93)
                return base::fail("Unexpected message from the TypeScript checker");
            Message message;
            std::size_t at = 2;
            message.kind = (unsigned char)bytes[1];
            if (message.kind == 0xCC) { // a kind past the small integers
                message.kind = bytes.size() > 2 ? (unsigned char)bytes[2] : -1;
                at = 3;
            }
            int name = message.kind < 0 ? 0 : read_binary(bytes, at, message.name);
            int payload = name > 0 ? read_binary(bytes, at, message.payload) : name;
            if (name < 0 || payload < 0)
                return base::fail("Unexpected message from the TypeScript checker");
            if (payload > 0) {
                m_taken += at;
                return std::optional<Message>(std::move(message));
            }
        }
        m_buffer.erase(0, m_taken);
        m_taken = 0;
        // The checker asks hundreds of questions one at a time, each answered at once: its
        // next one usually follows within microseconds, so it is awaited awake for a moment
        // before this thread goes to sleep (a wake-up costs more than the wait).
        // Our end of its output does not block, so each look is the read itself. Between
        // looks the processor is offered to whatever else may run on it: the checker's
        // thread that our answer woke is often placed right here, and would otherwise wait
        // for this loop to be preempted before it can ask its next question.
        // When more tasks are ready to run than there are processors, the checker's thread
        // that our answer woke has no idle processor to go to and waits on ours, and each
        // offer of it puts this thread behind every task queued there: then it sleeps at
        // once and leaves the processor to the checker.
        auto now = std::chrono::steady_clock::now();
        if (now - m_crowding_seen >= crowding_lifetime) {
            m_crowding_seen = now;
            m_crowded = processors_crowded();
        }
        auto until = now + spin_before_sleep;
        char chunk[64 * 1024];
        for (;;) {
            ssize_t read = ::read(m_out.get(), chunk, sizeof chunk);
            if (read == 0)
                return std::optional<Message>();
            if (read > 0) {
                m_buffer.append(chunk, std::size_t(read));
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return base::fail(std::string("Could not read from the TypeScript checker: ") + std::strerror(errno));
            if (m_crowded || std::chrono::steady_clock::now() >= until) {
                pollfd ready { m_out.get(), POLLIN, 0 };
                (void)::poll(&ready, 1, -1);
            } else {
                sched_yield();
            }
        }
    }
}

base::Result<Json> CheckerApi::call(std::string_view method, Json params, const Answer& answer)
{
    if (m_stopped)
        return base::fail(std::string(checker_stopped));
    auto result = exchange(method, std::move(params), answer);
    if (!result && m_stopped)
        return base::fail(std::string(checker_stopped));
    return result;
}

base::Result<Json> CheckerApi::exchange(std::string_view method, Json params, const Answer& answer)
{
    if (!write_message(request_message, method, params.dump(-1, ' ', false, Json::error_handler_t::replace)))
        return stop();
    for (;;) {
        auto next = read_message();
        if (!next || !*next)
            return stop();
        Message& message = **next;
        if (message.kind == question_message) {
            // Refused rather than left unanswered, for the checker waits for every answer.
            if (!is_file_question(message.name)) {
                if (!write_message(question_refused, message.name, "Unsupported question"))
                    return stop();
                continue;
            }
            std::vector<Reply> replies = answer({ { message.name, question_argument(message.payload) } });
            replies.resize(1);
            if (!write_message(question_answer, message.name, answer_text(replies.front())))
                return stop();
            continue;
        }
        // An answer names its request: that of a request sent with `send` is passed over.
        if (message.name != method)
            continue;
        if (message.kind == request_failed)
            return base::fail(message.payload.empty() ? std::string("TypeScript checker request failed") : message.payload);
        if (message.kind == request_answer) {
            Json result = Json::parse(message.payload, nullptr, false);
            return result.is_discarded() ? Json(nullptr) : result;
        }
    }
}

} // namespace typescript_server
