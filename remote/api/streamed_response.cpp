#include "remote/api/streamed_response.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace remote_api {

namespace {

// What libcurl receives at a time: its own default of 16 KiB makes a take, a hand-off between
// threads and a write by the reader's caller for every 16 KiB of a large file.
constexpr long receive_buffer = 512 * 1024;

} // namespace

// Touched only on the loop that runs the request, but for `status`, written there once before
// the first take completes.
struct StreamedResponseState : std::enable_shared_from_this<StreamedResponseState> {
    RemoteLoop* loop { nullptr };
    std::shared_ptr<CurlTransfer> transfer;
    std::chrono::milliseconds deadline { remote_step_deadline };
    std::size_t hold { StreamedResponse::default_hold };
    std::string queued;
    // Memory the taker gave back, which the bytes queued after a hand-over fill: a fresh
    // string for each would be allocated on this thread, freed on the taker's and faulted in
    // again page by page.
    std::string spare;
    long status { 0 };
    bool paused { false };
    bool finished { false };
    // A hand-over waits on the loop for the rest of what libcurl is receiving now.
    bool handing { false };
    base::Result<void> result;
    std::optional<StepCompletion<std::string>> waiting;

    void note_status()
    {
        if (status == 0)
            libcurl().curl_easy_getinfo(transfer->easy(), CURLINFO_RESPONSE_CODE, &status);
    }
    // What a take gets now: the bytes queued, or the end.
    base::Result<std::string> handed()
    {
        if (queued.empty() && !result)
            return tl::unexpected(result.error());
        spare.clear();
        return std::exchange(queued, std::move(spare));
    }
    void resume()
    {
        if (paused && !finished) {
            paused = false;
            libcurl().curl_easy_pause(transfer->easy(), CURLPAUSE_CONT);
        }
    }
    void hand_over()
    {
        if (!waiting || (queued.empty() && !finished))
            return;
        auto done = *waiting;
        waiting.reset();
        done.complete(handed());
    }
    // Hands what came over once libcurl has passed on all it read now: it passes a read on in
    // pieces of 16 KiB, and a hand-over for each would wake the taker four times as often.
    void hand_over_soon()
    {
        if (!waiting || handing)
            return;
        handing = true;
        loop->post([state = shared_from_this()] {
            state->handing = false;
            state->hand_over();
        });
    }
    void finish(base::Result<void> outcome)
    {
        note_status();
        finished = true;
        result = std::move(outcome);
        hand_over();
    }
};

namespace {

size_t receive(char* data, size_t size, size_t count, void* user)
{
    auto* state = static_cast<StreamedResponseState*>(user);
    state->note_status();
    if (state->queued.size() >= state->hold) {
        state->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    state->queued.append(data, size * count);
    state->hand_over_soon();
    return size * count;
}

} // namespace

base::Result<StreamedResponse> StreamedResponse::start(std::shared_ptr<CurlTransfer> transfer, std::chrono::milliseconds deadline,
                                                         std::size_t hold)
{
    auto runtime = remote_runtime();
    if (!runtime)
        return tl::unexpected(runtime.error());
    auto state = std::make_shared<StreamedResponseState>();
    state->transfer = std::move(transfer);
    state->deadline = deadline;
    state->hold = std::max<std::size_t>(hold, 1);
    state->loop = &(*runtime)->next_loop();
    CURL* easy = state->transfer->easy();
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, receive);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, state.get());
    libcurl().curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer);
    state->loop->post([state] {
        start_curl(*state->loop, state->transfer, [state](base::Result<void> result) { state->finish(std::move(result)); });
    });
    return StreamedResponse(std::move(state));
}

StreamedResponse::~StreamedResponse()
{
    if (!m_state)
        return;
    m_state->loop->post([state = m_state] {
        if (!state->finished) {
            stop_curl(*state->loop, *state->transfer);
            state->finished = true;
        }
    });
}

base::Result<std::string> StreamedResponse::take(const core::CancelFlag& cancel, std::string spare)
{
    auto state = m_state;
    auto lent = std::make_shared<std::string>(std::move(spare));
    return run_remote<std::string>(
        cancel,
        [state, lent](RemoteLoop&, StepCompletion<std::string> done) {
            state->loop->post([state, lent, done] {
                if (lent->capacity() > state->spare.capacity())
                    state->spare = std::move(*lent);
                state->waiting = done;
                state->hand_over();
                state->resume();
            });
        },
        state->deadline);
}

long StreamedResponse::status() const { return m_state->status; }

} // namespace remote_api
