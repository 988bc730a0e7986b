/*
 * Runs libcurl transfers on a runtime loop without blocking its thread. A start adds the transfer
 * to the thread's multi handle; libcurl then asks for socket watches and a timer through
 * `on_socket` and `on_timer`, and the loop's events come back through `act`, which drives libcurl
 * on and reports ended transfers. The `running` map ties these paths together: it owns a started
 * transfer until it ends or is stopped. The maps have no lock, so starting, stopping and asking
 * for a socket belong on the loop's thread.
 */
#include "remote/api/curl_transfer.hpp"

#include <cstdlib>

#include <cstdio>
#include <map>
#include <poll.h>

namespace remote_api {

namespace {

size_t append_body(char* data, size_t size, size_t count, void* user)
{
    // The data has no terminating zero, so the length counts. Returning anything but size * count
    // would make libcurl end the transfer with a write error.
    static_cast<CurlTransfer*>(user)->body.append(data, size * count);
    return size * count;
}

// The multi handle of one loop thread and the transfers it runs, each with what it tells
// when it ends. Touched only on that thread.
struct LoopMulti {
    CURLM* multi { nullptr };
    RemoteLoop* loop { nullptr };
    std::uint64_t timer { 0 };
    bool timer_set { false };
    std::map<CURL*, std::function<void(CURLcode)>> running;
    // The socket each transfer is watched on, while libcurl watches it.
    std::map<CURL*, curl_socket_t> sockets;

    void act(curl_socket_t socket, int flags)
    {
        int still = 0;
        libcurl().curl_multi_socket_action(multi, socket, flags, &still);
        CURLMsg* message;
        int left = 0;
        while ((message = libcurl().curl_multi_info_read(multi, &left))) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // Both fields are copied out first: the message does not survive
            // curl_multi_remove_handle.
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            libcurl().curl_multi_remove_handle(multi, easy);
            sockets.erase(easy);
            auto it = running.find(easy);
            if (it == running.end())
                continue;
            // Taken out of the map before the call, so `done` may start the same handle again. The
            // reference it holds is dropped after the handle has left the multi handle.
            auto done = std::move(it->second);
            running.erase(it);
            done(code);
        }
    }
};

int on_socket(CURL* easy, curl_socket_t socket, int what, void* user, void*)
{
    auto* state = static_cast<LoopMulti*>(user);
    if (what == CURL_POLL_REMOVE) {
        // The transfer may already be recorded on a newer socket: with 9 recorded, a removal of 7
        // keeps the entry and ends just the watch on 7.
        if (auto it = state->sockets.find(easy); it != state->sockets.end() && it->second == socket)
            state->sockets.erase(it);
        state->loop->unwatch(socket);
        return 0;
    }
    state->sockets[easy] = socket;
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        events |= POLLOUT;
    state->loop->watch(socket, events, [state, socket](short revents) {
        int flags = 0;
        if (revents & POLLIN)
            flags |= CURL_CSELECT_IN;
        if (revents & POLLOUT)
            flags |= CURL_CSELECT_OUT;
        if (revents & (POLLERR | POLLHUP | POLLNVAL))
            flags |= CURL_CSELECT_ERR;
        state->act(socket, flags);
    });
    return 0;
}

int on_timer(CURLM*, long timeout_ms, void* user)
{
    auto* state = static_cast<LoopMulti*>(user);
    // A multi handle has one timer: a new timeout replaces the pending one, and -1 just deletes
    // it.
    if (state->timer_set) {
        state->loop->cancel_timer(state->timer);
        state->timer_set = false;
    }
    if (timeout_ms >= 0) {
        // Even a timeout of 0 goes through the loop, because curl_multi_socket_action must not be
        // called from inside libcurl's own callback.
        state->timer = state->loop->after(std::chrono::milliseconds(timeout_ms), [state] {
            // Cleared before `act`, which can lead to a new `on_timer` call; that call would
            // otherwise cancel the timer now firing.
            state->timer_set = false;
            state->act(CURL_SOCKET_TIMEOUT, 0);
        });
        state->timer_set = true;
    }
    return 0;
}

// The calling loop thread's multi handle, made on its first transfer and kept for the
// thread's life (the runtime's threads live as long as the process).
LoopMulti& multi_of(RemoteLoop& loop)
{
    // The first call fixes the loop, so a thread must serve a single one. The callbacks' user
    // pointers rely on `state` keeping its address for the thread's life.
    thread_local LoopMulti state;
    if (!state.multi) {
        state.multi = libcurl().curl_multi_init();
        state.loop = &loop;
        libcurl().curl_multi_setopt(state.multi, CURLMOPT_SOCKETFUNCTION, on_socket);
        libcurl().curl_multi_setopt(state.multi, CURLMOPT_SOCKETDATA, &state);
        libcurl().curl_multi_setopt(state.multi, CURLMOPT_TIMERFUNCTION, on_timer);
        libcurl().curl_multi_setopt(state.multi, CURLMOPT_TIMERDATA, &state);
    }
    return state;
}

} // namespace

base::Result<std::shared_ptr<CurlTransfer>> CurlTransfer::make()
{
    const CurlLibrary* curl = TRY(load_curl());
    CURL* easy = curl->curl_easy_init();
    if (!easy)
        return base::fail("Starting remote I/O: libcurl could not make a transfer");
    // libcurl gets raw pointers to `error` and to the object itself, so the transfer has to stay
    // at one address while the handle exists.
    auto transfer = std::shared_ptr<CurlTransfer>(new CurlTransfer(easy));
    libcurl().curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    // libcurl names its own bundle; the platform's overrides are honoured as OpenSSL would.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        libcurl().curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir)
        libcurl().curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    return transfer;
}

CurlTransfer::~CurlTransfer()
{
    // The handle goes before the header list it points to, and before members such as `keep`,
    // which are destroyed after this body.
    libcurl().curl_easy_cleanup(m_easy);
    libcurl().curl_slist_free_all(m_headers);
}

void CurlTransfer::add_header(const std::string& line)
{
    // The append copies the line, but the handle keeps just a pointer to the list, so the returned
    // head is set again.
    m_headers = libcurl().curl_slist_append(m_headers, line.c_str());
    libcurl().curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
}

long CurlTransfer::response_code() const
{
    long code = 0;
    libcurl().curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

void start_curl(RemoteLoop& loop, std::shared_ptr<CurlTransfer> transfer,
                std::function<void(base::Result<void>)> done)
{
    LoopMulti& state = multi_of(loop);
    CURL* easy = transfer->easy();
    // Emptied so that a failure without its own text falls back to curl_easy_strerror and not to
    // an earlier run's message.
    transfer->error[0] = '\0';
    // The transfer stays alive in `running` until it ends or is stopped, whatever the caller
    // does with its own reference meanwhile.
    state.running[easy] = [transfer, done = std::move(done)](CURLcode code) {
        if (code == CURLE_OK)
            done({});
        else
            done(base::fail(
                transfer->error[0] ? std::string(transfer->error) : std::string(libcurl().curl_easy_strerror(code))));
    };
    // Adding makes libcurl ask for a timer, and the work proceeds from there. If adding fails,
    // `done` is called before this function returns.
    if (CURLMcode added = libcurl().curl_multi_add_handle(state.multi, easy); added != CURLM_OK) {
        auto entry = std::move(state.running[easy]);
        state.running.erase(easy);
        // Told as a failure of the transfer: the handle never ran.
        std::snprintf(transfer->error, sizeof transfer->error, "%s", libcurl().curl_multi_strerror(added));
        entry(CURLE_FAILED_INIT);
    }
}

bool stop_curl(RemoteLoop& loop, CurlTransfer& transfer)
{
    LoopMulti& state = multi_of(loop);
    CURL* easy = transfer.easy();
    auto it = state.running.find(easy);
    if (it == state.running.end())
        return false;
    // Out of the multi handle first: the entry may hold the last reference.
    auto keep = std::move(it->second);
    state.running.erase(it);
    libcurl().curl_multi_remove_handle(state.multi, easy);
    state.sockets.erase(easy);
    return true;
}

curl_socket_t running_socket(RemoteLoop& loop, CURL* easy)
{
    LoopMulti& state = multi_of(loop);
    if (!state.running.contains(easy))
        return CURL_SOCKET_BAD;
    auto it = state.sockets.find(easy);
    return it == state.sockets.end() ? CURL_SOCKET_BAD : it->second;
}

base::Result<void> run_curl(std::shared_ptr<CurlTransfer> transfer, const core::CancelFlag& cancel,
                            std::chrono::milliseconds deadline)
{
    // Checked before remote_runtime() is called, so an already cancelled operation does not ask
    // for the runtime.
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    return run_curl_on(remote_runtime(), std::move(transfer), cancel, deadline);
}

base::Result<void> run_curl_on(base::Result<RemoteRuntime*> runtime, std::shared_ptr<CurlTransfer> transfer,
                               const core::CancelFlag& cancel, std::chrono::milliseconds deadline)
{
    return run_on<void>(
        std::move(runtime), cancel,
        [transfer](RemoteLoop& loop, StepCompletion<void> done) {
            // Registered before the start, so a running transfer has its stop in place. After the
            // transfer's end `stop_curl` finds no entry and changes nothing.
            done.on_abort([&loop, transfer] { stop_curl(loop, *transfer); });
            start_curl(loop, transfer, [done](base::Result<void> result) { done.complete(std::move(result)); });
        },
        deadline);
}

} // namespace remote_api
