/*
 * Lets threads ask the host about files over the same streams that carry the language-server
 * conversation. Each question is registered in `m_pending` under its own id, written, and then
 * waited for; the thread in `read_host_messages` matches replies to those ids and forwards the
 * other messages. A reply, the end of the bridge or the deadline ends the wait. `m_pending_mutex`
 * guards the map and the stop flag, while each `Pending` has its own mutex, and the two are never
 * held together.
 */
#include "typescript-server/host_bridge.hpp"

#include <condition_variable>
#include <vector>

#include "base/utf8.hpp"

namespace typescript_server {

namespace {

// The views point into `path` and must not outlive it. The `<=` below lets a trailing slash yield
// a final empty segment: `a/` gives `a` and an empty one, and an empty path gives one empty
// segment.
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Path components as a path library sees them: empty and "." segments carry nothing.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> out;
    for (auto segment : segments(path))
        if (!segment.empty() && segment != ".")
            out.push_back(segment);
    return out;
}

} // namespace

// With root `/w/./p/`, the path `/w/p//src/a.ts` gives `src/a.ts`. Whole segments are compared, so
// `/w/p2/a.ts` is outside that root although the text begins alike.
std::optional<std::string> relative_to_root(std::string_view root, std::string_view path)
{
    bool root_absolute = !root.empty() && root.front() == '/';
    bool path_absolute = !path.empty() && path.front() == '/';
    if (root_absolute != path_absolute)
        return std::nullopt;
    auto root_parts = components(root);
    auto path_parts = components(path);
    if (path_parts.size() < root_parts.size())
        return std::nullopt;
    for (std::size_t i = 0; i < root_parts.size(); ++i)
        if (root_parts[i] != path_parts[i])
            return std::nullopt;
    std::string relative;
    for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
        // A ".." after the root could climb back out of it, so the path is refused rather than
        // resolved.
        if (path_parts[i] == "..")
            return std::nullopt;
        if (!relative.empty())
            relative += '/';
        relative += base::utf8::lossy(path_parts[i]);
    }
    return relative;
}

// Ids are stored as JSON text, which keeps the number 7 apart from the string "7". Adding the same
// id twice leaves one note, so `take` succeeds once.
void CancelledRequests::add(const Json& id)
{
    std::lock_guard lock(m_mutex);
    m_ids.insert(id.dump());
}

bool CancelledRequests::take(const Json& id)
{
    std::lock_guard lock(m_mutex);
    return m_ids.erase(id.dump()) > 0;
}

void CancelledRequests::forget(const Json& id) { (void)take(id); }

// The meeting point of one waiting thread and whoever completes it. Shared ownership keeps it
// alive after its map entry is gone.
struct HostBridge::Pending {
    std::mutex mutex;
    std::condition_variable ready;
    bool done { false };
    std::optional<Json> result;

    void complete(std::optional<Json> value)
    {
        {
            std::lock_guard lock(mutex);
            // The first completion wins, so a result that a waiter may already be reading is not
            // overwritten.
            if (done)
                return;
            done = true;
            result = std::move(value);
        }
        ready.notify_all();
    }
};

bool HostBridge::route_reply(const Json& message)
{
    if (!message.is_object())
        return false;
    auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return false;
    const std::string& text = id->get_ref<const std::string&>();
    // Ids made by `archive_file_answers` start with this prefix; anything else belongs to the
    // language service and has to be forwarded.
    if (!text.starts_with("vfs/"))
        return false;
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(m_pending_mutex);
        auto found = m_pending.find(text);
        if (found != m_pending.end()) {
            // Taking the entry out under the lock means that a reply and `stop` cannot both
            // complete the same request.
            pending = std::move(found->second);
            m_pending.erase(found);
        }
    }
    if (pending) {
        // An error reply is no answer: the question stays open for the next time.
        auto result = message.find("result");
        pending->complete(result == message.end() ? std::nullopt : std::optional<Json>(*result));
    }
    // True even if nobody waits any more: an answer that comes after its deadline is swallowed
    // here instead of reaching the language service.
    return true;
}

void HostBridge::stop()
{
    std::map<std::string, std::shared_ptr<Pending>, std::less<>> released;
    {
        std::lock_guard lock(m_pending_mutex);
        // Set in the same locked step as the swap. A request is therefore either in the map and
        // released below, or sees the flag and is never registered.
        m_stopped = true;
        released.swap(m_pending);
    }
    for (auto& [id, pending] : released)
        pending->complete(std::nullopt);
}

void HostBridge::read_host_messages(FrameReader input, base::Sender<std::string> forward)
{
    for (;;) {
        auto message = input.next();
        // The reason the stream ended is nobody's business but ours: the language
        // service sees the end of its input either way.
        if (!message || !*message)
            break;
        if (route_reply(**message))
            continue;
        // The object test comes first because `value` throws on other JSON types. The id is noted
        // before the message is forwarded, so the note is there by the time the language service
        // reads the cancellation.
        if (m_cancelled && (*message)->is_object() && (*message)->value("method", Json()) == "$/cancelRequest") {
            const Json& params = (*message)->value("params", Json::object());
            if (params.is_object() && params.contains("id"))
                m_cancelled->add(params["id"]);
        }
        std::string body = (*message)->dump(-1, ' ', false, Json::error_handler_t::replace);
        if (!forward.send(frame_body(body)))
            break;
    }
    stop();
    // `forward` goes out of scope here: the language service reads the end of its input.
}

Json HostBridge::archive_file_request(std::string_view operation, std::string_view path)
{
    // Merges "no answer" with an answer of null; callers that must tell them apart use
    // `archive_file_answer`.
    return archive_file_answer(operation, path).value_or(nullptr);
}

std::optional<Json> HostBridge::archive_file_answer(std::string_view operation, std::string_view path)
{
    // The result has one entry per question, so `front` exists here.
    return std::move(archive_file_answers({ ArchiveQuestion { operation, std::string(path) } }).front());
}

std::vector<std::optional<Json>> HostBridge::archive_file_answers(const std::vector<ArchiveQuestion>& questions)
{
    // Entries start out empty, meaning no answer, and stay so on every path that does not fill
    // them.
    std::vector<std::optional<Json>> results(questions.size());
    struct Asked {
        std::size_t index;
        std::string id;
        std::shared_ptr<Pending> pending;
    };
    std::vector<Asked> asked;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        auto relative = relative_to_root(m_root, questions[i].path);
        if (!relative) {
            // A JSON null is a definite answer, unlike the empty optional left by a timeout or a
            // failure.
            results[i] = Json(nullptr);
            continue;
        }
        // The atomic counter gives concurrent callers distinct ids: `vfs/0`, `vfs/1` and so on.
        Asked one { i, "vfs/" + std::to_string(m_next_request.fetch_add(1)), std::make_shared<Pending>() };
        {
            std::lock_guard lock(m_pending_mutex);
            if (m_stopped)
                continue;
            // Registered before the request is written, since the host's reply may arrive before
            // `write_body` returns.
            m_pending.emplace(one.id, one.pending);
        }
        Json request = Json::object();
        request["jsonrpc"] = "2.0";
        request["id"] = one.id;
        request["method"] = "ostrel/archiveFile";
        request["params"] = Json::object();
        request["params"]["path"] = *relative;
        request["params"]["operation"] = std::string(questions[i].operation);
        bool written = static_cast<bool>(m_writer->write_body(request.dump(-1, ' ', false, Json::error_handler_t::replace)));
        if (written)
            asked.push_back(std::move(one));
        else {
            std::lock_guard lock(m_pending_mutex);
            m_pending.erase(one.id);
        }
    }
    // Each answer gets its full wait from the moment the last question was written.
    auto deadline = std::chrono::steady_clock::now() + m_wait;
    // The deadline is shared, so three unanswered questions with a 15-second wait take about 15
    // seconds together, not 45. Answers that arrived while an earlier one was awaited are still
    // picked up, because `wait_until` checks `done` even past the deadline.
    for (auto& one : asked) {
        {
            std::unique_lock lock(one.pending->mutex);
            if (one.pending->ready.wait_until(lock, deadline, [&] { return one.pending->done; }))
                results[one.index] = one.pending->result;
        }
        std::lock_guard lock(m_pending_mutex);
        // Needed after a timeout, when the entry is still in the map; after a reply or `stop` it
        // is already gone and this does nothing.
        m_pending.erase(one.id);
    }
    return results;
}

} // namespace typescript_server
