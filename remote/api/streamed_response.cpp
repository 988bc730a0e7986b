#include "remote/api/streamed_response.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <sys/socket.h>

#include "remote/api/http.hpp"

namespace remote_api {

namespace {

// What libcurl receives at a time: its own default of 16 KiB makes a take, a hand-off between
// threads and a write by the reader's caller for every 16 KiB of a large file.
constexpr long receive_buffer = 512 * 1024;

// While a long answer from this machine comes in, its socket tells it is readable only once a
// read's worth waits (SO_RCVLOWAT): a server that writes 64 KiB at a time would otherwise wake
// the loop, and the loop the taker, for every write, and a server on this machine pays for
// each of those wake-ups in its own write. A server elsewhere does not, and its link keeps the
// receive window that the kernel sizes for it.
constexpr int batch_bytes = int(receive_buffer);
// The answer's last bytes are read as they come: HTTP framing and TLS records make what
// arrives on the socket differ from what is left of the body by a little.
constexpr std::uint64_t batch_tail = 64 * 1024;
// What a server that slows down or stops sent is read after this long at the latest.
constexpr std::chrono::milliseconds batch_patience { 10 };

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
    // The body's bytes received so far, and at the last look of the batching timer.
    std::uint64_t received { 0 };
    std::uint64_t received_at_look { 0 };
    // The length of an HTTP/1 answer of a known length from this machine, whose reads are
    // batched; 0 when they are not. Asked once, at its first bytes.
    std::optional<std::uint64_t> batched_length;
    // The socket's low-water mark as set, and the socket, once one was.
    int low_water { 1 };
    curl_socket_t socket { CURL_SOCKET_BAD };
    std::optional<std::uint64_t> batch_timer;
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
    // Only while the transfer runs: its connection, and so its socket, stays open as long.
    void set_low_water(int bytes)
    {
        if (bytes == low_water || finished)
            return;
        if (socket == CURL_SOCKET_BAD)
            socket = running_socket(*loop, transfer->easy());
        if (socket == CURL_SOCKET_BAD)
            return;
        if (::setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0)
            low_water = bytes;
    }
    // After bytes of the body came: the mark for what is left of an HTTP/1 answer of a known
    // length from this machine, never above what is still to come; 1 near its end, which a
    // reused connection then keeps.
    void batch_reads(std::size_t count)
    {
        received += count;
        if (!batched_length) {
            CURL* easy = transfer->easy();
            char* address = nullptr;
            curl_off_t length = -1;
            long version = 0;
            libcurl().curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &address);
            libcurl().curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            libcurl().curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
            const bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
            batched_length = address && is_loopback_host(address) && http1 && length > 0 ? std::uint64_t(length) : 0;
        }
        if (*batched_length == 0)
            return;
        int bytes = 1;
        if (*batched_length > received + batch_tail)
            bytes = int(std::min<std::uint64_t>(batch_bytes, *batched_length - received - batch_tail));
        set_low_water(bytes);
        if (low_water > 1 && !batch_timer)
            look_later();
    }
    void look_later()
    {
        batch_timer = loop->after(batch_patience, [weak = weak_from_this()] {
            if (auto state = weak.lock()) {
                state->batch_timer.reset();
                state->look_at_batching();
            }
        });
    }
    // Bytes that stopped coming are read now, whatever the mark.
    void look_at_batching()
    {
        if (finished)
            return;
        if (received == received_at_look)
            set_low_water(1);
        received_at_look = received;
        if (low_water > 1)
            look_later();
    }
    void finish(base::Result<void> outcome)
    {
        if (batch_timer) {
            loop->cancel_timer(*batch_timer);
            batch_timer.reset();
        }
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
    state->batch_reads(size * count);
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
            if (state->batch_timer)
                state->loop->cancel_timer(*state->batch_timer);
            state->batch_timer.reset();
        }
    });
}

base::Result<std::string> StreamedResponse::take(const core::CancelFlag& cancel, std::string spare)
{
    auto state = m_state;
    auto lent = std::make_shared<std::string>(std::move(spare));
    return run_on_loop<std::string>(
        remote_runtime(), *state->loop, cancel,
        [state, lent](RemoteLoop&, StepCompletion<std::string> done) {
            if (lent->capacity() > state->spare.capacity())
                state->spare = std::move(*lent);
            state->waiting = done;
            state->hand_over();
            state->resume();
        },
        state->deadline);
}

long StreamedResponse::status() const { return m_state->status; }

} // namespace remote_api
