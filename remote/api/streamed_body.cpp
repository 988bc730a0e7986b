#include "remote/api/streamed_body.hpp"

#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace remote_api {

namespace {

// What libcurl sends of a large body at a time: its default of 64 KiB makes a send and a wait
// for the socket for every 64 KiB, where the chunks come in 256 KiB and more. A small body keeps
// the default, whose buffer costs less to make for each of many small files.
constexpr long send_buffer = 512 * 1024;
constexpr std::uint64_t large_body = 1u << 20;
// How many sent chunks are kept for the caller's next ones.
constexpr std::size_t kept_spares = 2;

} // namespace

// Touched only on the loop that runs the request, but for `spares`.
struct StreamedBodyState {
    RemoteLoop* loop { nullptr };
    std::shared_ptr<CurlTransfer> transfer;
    StreamedBody::Refusal refusal;
    std::chrono::milliseconds deadline { remote_step_deadline };
    std::deque<std::string> queue;
    std::size_t offset { 0 };
    bool closed { false };
    bool paused { false };
    bool finished { false };
    base::Result<void> result;
    std::optional<std::pair<std::string, StepCompletion<void>>> waiting_send;
    std::optional<StepCompletion<void>> waiting_end;
    // Chunks libcurl has sent, kept whole for the caller to read its next ones into: a fresh
    // chunk of a large body is memory the system maps, faults in page by page and unmaps again,
    // which cost the sending process about as much as all the rest of the upload.
    std::mutex spare_mutex;
    std::vector<std::string> spares;

    // The front chunk is sent: it goes to the spares, and a waiting one takes its place.
    void retire_front()
    {
        std::string sent = std::move(queue.front());
        queue.pop_front();
        offset = 0;
        {
            std::lock_guard lock(spare_mutex);
            if (spares.size() < kept_spares)
                spares.push_back(std::move(sent));
        }
        admit_waiting();
    }

    void admit_waiting()
    {
        if (waiting_send && queue.size() < 2) {
            queue.push_back(std::move(waiting_send->first));
            auto done = waiting_send->second;
            waiting_send.reset();
            done.complete({});
        }
    }
    void resume()
    {
        if (paused && !finished) {
            paused = false;
            libcurl().curl_easy_pause(transfer->easy(), CURLPAUSE_CONT);
        }
    }
    base::Result<void> stopped() const { return result ? base::fail("Remote upload stopped") : result; }
    void finish(base::Result<void> outcome)
    {
        finished = true;
        if (outcome && refusal)
            if (auto refused = refusal(*transfer))
                outcome = tl::unexpected(std::move(*refused));
        result = std::move(outcome);
        if (waiting_send) {
            auto done = waiting_send->second;
            waiting_send.reset();
            done.complete(stopped());
        }
        if (waiting_end) {
            auto done = *waiting_end;
            waiting_end.reset();
            done.complete(result);
        }
    }
};

namespace {

size_t read_body(char* out, size_t size, size_t count, void* user)
{
    auto* body = static_cast<StreamedBodyState*>(user);
    std::size_t room = size * count;
    while (!body->queue.empty() && body->offset >= body->queue.front().size())
        body->retire_front();
    if (body->queue.empty()) {
        if (body->closed)
            return 0;
        body->paused = true;
        return CURL_READFUNC_PAUSE;
    }
    const std::string& front = body->queue.front();
    std::size_t n = std::min(room, front.size() - body->offset);
    std::memcpy(out, front.data() + body->offset, n);
    body->offset += n;
    if (body->offset >= front.size())
        body->retire_front();
    return n;
}

// Runs `task(state, done)` on the request's loop as one step that `task` completes.
template <typename Task>
base::Result<void> on_loop(const std::shared_ptr<StreamedBodyState>& state, const core::CancelFlag& cancel, Task task)
{
    return run_on_loop<void>(
        remote_runtime(), *state->loop, cancel,
        [state, task](RemoteLoop&, StepCompletion<void> done) mutable { task(*state, done); }, state->deadline);
}

} // namespace

base::Result<StreamedBody> StreamedBody::start(std::shared_ptr<CurlTransfer> transfer, std::uint64_t size,
                                               std::chrono::milliseconds deadline, Refusal refusal)
{
    auto runtime = remote_runtime();
    if (!runtime)
        return tl::unexpected(runtime.error());
    auto state = std::make_shared<StreamedBodyState>();
    state->transfer = std::move(transfer);
    state->refusal = std::move(refusal);
    state->deadline = deadline;
    state->loop = &(*runtime)->next_loop();
    CURL* easy = state->transfer->easy();
    libcurl().curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_body);
    libcurl().curl_easy_setopt(easy, CURLOPT_READDATA, state.get());
    libcurl().curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    if (size >= large_body)
        libcurl().curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, send_buffer);
    state->transfer->add_header("Expect:");
    state->loop->post([state] {
        start_curl(*state->loop, state->transfer, [state](base::Result<void> result) { state->finish(std::move(result)); });
    });
    return StreamedBody(std::move(state));
}

StreamedBody::~StreamedBody()
{
    if (!m_state)
        return;
    // The transfer holds nothing of ours; the state lives on in the loop's task until it ran.
    m_state->loop->post([state = m_state] {
        if (!state->finished) {
            stop_curl(*state->loop, *state->transfer);
            state->finish(base::fail("Remote upload stopped"));
        }
    });
}

std::string StreamedBody::chunk(std::size_t size)
{
    std::string out;
    {
        std::lock_guard lock(m_state->spare_mutex);
        if (!m_state->spares.empty()) {
            out = std::move(m_state->spares.back());
            m_state->spares.pop_back();
        }
    }
    out.resize(size);
    return out;
}

base::Result<void> StreamedBody::send(std::string chunk, const core::CancelFlag& cancel)
{
    return on_loop(m_state, cancel, [chunk = std::move(chunk)](StreamedBodyState& state, StepCompletion<void> done) mutable {
        if (state.finished) {
            done.complete(state.stopped());
            return;
        }
        if (state.queue.size() < 2) {
            state.queue.push_back(std::move(chunk));
            done.complete({});
            state.resume();
            return;
        }
        state.waiting_send.emplace(std::move(chunk), done);
    });
}

base::Result<void> StreamedBody::finish(Completeness completeness, const core::CancelFlag& cancel)
{
    bool complete = completeness == Completeness::Complete;
    return on_loop(m_state, cancel, [complete](StreamedBodyState& state, StepCompletion<void> done) {
        state.closed = true;
        state.resume();
        if (state.finished)
            done.complete(state.result);
        else if (complete)
            state.waiting_end = done;
        else
            done.complete({});
    });
}

void StreamedBody::stop()
{
    (void)on_loop(m_state, core::CancelFlag(), [](StreamedBodyState& state, StepCompletion<void> done) {
        if (!state.finished) {
            stop_curl(*state.loop, *state.transfer);
            state.finish(base::fail("Remote upload stopped"));
        }
        done.complete({});
    });
}

} // namespace remote_api
