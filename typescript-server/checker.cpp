#include "typescript-server/checker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/io.hpp"
#include "base/utf8.hpp"

namespace typescript_server {

namespace {

// How long a read from the checker waits awake for its next message before it sleeps.
constexpr auto spin_before_sleep = std::chrono::microseconds(200);

// The start of an answer that carries a string's JSON text of `size` bytes, up to the text;
// the answer ends with `answer_end`.
std::string answer_start(const Json& id, std::size_t size)
{
    std::string head = R"({"id":)" + id.dump(-1, ' ', false, Json::error_handler_t::replace) + R"(,"jsonrpc":"2.0","result":{"kind":"value","value":)";
    return "Content-Length: " + std::to_string(head.size() + size + 2) + "\r\n\r\n" + head;
}
constexpr std::string_view answer_end = "}}";

// Appends the framed answer to a file question: a value, or the checker would look on the
// real disk; only a file of its own folder is left to it to read from there.
void append_framed_answer(std::string& out, const Json& id, const CheckerApi::Reply& reply)
{
    const Json& value = reply.value;
    if (reply.checker_reads || !value.is_string()) {
        Json result = reply.checker_reads ? Json { { "kind", "useOS" } } : Json { { "kind", "value" }, { "value", value } };
        Json message = { { "jsonrpc", "2.0" }, { "id", id }, { "result", std::move(result) } };
        out += frame_body(message.dump(-1, ' ', false, Json::error_handler_t::replace));
        return;
    }
    std::string escaped;
    append_json_string(escaped, value.get_ref<const std::string&>());
    out += answer_start(id, escaped.size());
    out += escaped;
    out += answer_end;
}

} // namespace

base::Result<std::filesystem::path> checker_folder()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return base::fail("Could not find the program's own folder: " + error.message());
    return self.parent_path() / "typescript-checker";
}

std::filesystem::path checker_program(const std::filesystem::path& folder) { return folder / "tsc"; }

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
    // --runExternalCode, so the checker neither writes nor loads plugins.
    options.args = { "--api", "--async", "--cwd", workspace, "--callbacks",
        "readFile,fileExists,directoryExists,getAccessibleEntries,realpath" };
    options.err = base::Stdio::inherit();
    // A folder that surely exists: the checker's own.
    options.cwd = program.parent_path();
    // Its input is handed over non-blocking: the checker's runtime then waits for our answers
    // in its poller instead of in a thread blocked in a read, which wakes sooner for each of
    // its hundreds of one-at-a-time questions (about a tenth of the first hover).
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return base::fail(std::string("Could not make the checker's input pipe: ") + std::strerror(errno));
    base::Fd read_end(ends[0]);
    base::Fd write_end(ends[1]);
    if (::fcntl(read_end.get(), F_SETFL, ::fcntl(read_end.get(), F_GETFL) | O_NONBLOCK) != 0)
        return base::fail(std::string("Could not make the checker's input pipe: ") + std::strerror(errno));
    options.in = base::Stdio::descriptor(read_end.get());
    CheckerApi api;
    api.m_child = TRY(base::spawn(options));
    read_end.reset();
    api.m_in = std::move(write_end);
    // The standard library declarations alone are megabytes of answers: a larger pipe lets
    // them go in fewer turns. The default size is kept where this is refused.
    (void)fcntl(api.m_in.get(), F_SETPIPE_SZ, 1 << 20);
    auto out = std::make_shared<base::Fd>(api.m_child.take_stdout());
    api.m_writer = std::make_unique<StdoutMessageWriter>(api.m_in.get());
    api.m_reader = std::make_unique<FrameReader>([out](char* buffer, std::size_t size) -> base::Result<std::size_t> {
        // The checker asks hundreds of questions one at a time, each answered at once: its
        // next one usually follows within microseconds, so it is awaited awake for a moment
        // before this thread goes to sleep (a wake-up costs more than the wait).
        auto until = std::chrono::steady_clock::now() + spin_before_sleep;
        pollfd ready { out->get(), POLLIN, 0 };
        while (::poll(&ready, 1, 0) == 0 && std::chrono::steady_clock::now() < until) {
        }
        return TRY(base::read_some(out->get(), buffer, size));
    });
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
    Json request = { { "jsonrpc", "2.0" }, { "id", m_next_id++ }, { "method", std::string(method) }, { "params", std::move(params) } };
    TRY(m_writer->write_jsonrpc_message(request));
    return {};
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
    std::uint64_t id = m_next_id++;
    Json request = { { "jsonrpc", "2.0" }, { "id", id }, { "method", std::string(method) }, { "params", std::move(params) } };
    if (!m_writer->write_jsonrpc_message(request))
        return stop();
    // The checker asks many questions at once: all that have arrived are answered together
    // and the answers go back in one write, so it wakes once for them rather than once per
    // answer.
    std::vector<Json> ids;
    std::vector<Question> questions;
    for (;;) {
        if (!questions.empty() && !m_reader->has_buffered()) {
            std::vector<Reply> values = answer(questions);
            values.resize(ids.size());
            std::string answers;
            for (std::size_t i = 0; i < ids.size(); ++i)
                append_framed_answer(answers, ids[i], values[i]);
            if (!base::write_all(m_in.get(), answers))
                return stop();
            ids.clear();
            questions.clear();
        }
        auto next = m_reader->next();
        if (!next || !*next)
            return stop();
        auto& message = *next;
        Json& m = *message;
        if (m.contains("method")) {
            ids.push_back(m.value("id", Json(nullptr)));
            questions.push_back({ m["method"].is_string() ? m["method"].get<std::string>() : std::string(), m.value("params", Json(nullptr)) });
            continue;
        }
        if (m.value("id", Json(nullptr)) != Json(id))
            continue;
        if (auto error = m.find("error"); error != m.end() && error->is_object())
            return base::fail(error->value("message", std::string("TypeScript checker request failed")));
        return m.value("result", Json(nullptr));
    }
}

} // namespace typescript_server
