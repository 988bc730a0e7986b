// The one process-wide runtime every remote protocol client runs on, and `run_remote`, the
// one way a caller's thread waits for a remote step: bounded by a deadline per step and
// ended within about 50 ms when the caller's cancel flag is set.
//
// The runtime has two worker threads named "ostrel-remote", each an event loop of tasks,
// timers and descriptor watches; protocol clients start their steps on it and never block
// a worker. A step completes exactly once through its `StepCompletion`; when the caller gave
// up first (deadline or cancel), the step's abort hook runs on the runtime and its later
// result is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"

namespace remote_api {

inline constexpr std::chrono::milliseconds remote_step_deadline { 30'000 };
inline constexpr std::chrono::milliseconds remote_cancel_poll { 50 };

class RemoteRuntime;

// The event loop a step's callbacks run on.
class RemoteLoop {
public:
    virtual ~RemoteLoop() = default;
    // Runs `task` on this loop's thread soon.
    virtual void post(std::function<void()> task) = 0;
    // Runs `task` on this loop's thread once `delay` has passed; the returned id cancels it.
    virtual std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void cancel_timer(std::uint64_t id) = 0;
    // Calls `ready(revents)` on this loop's thread whenever `fd` is ready for `events` (poll
    // bits) until `unwatch`; a later `watch` of the same descriptor replaces its events.
    virtual void watch(int fd, short events, std::function<void(short)> ready) = 0;
    virtual void unwatch(int fd) = 0;
};

// What a running step reports its outcome through, once; later calls do nothing.
template <typename T>
class StepCompletion;

namespace detail {

struct StepState {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done { false };
    bool abandoned { false };
    std::function<void()> abort;
};

} // namespace detail

template <typename T>
class StepCompletion {
public:
    StepCompletion(std::shared_ptr<detail::StepState> state, std::shared_ptr<std::optional<base::Result<T>>> slot)
        : m_state(std::move(state))
        , m_slot(std::move(slot))
    {
    }
    // Hands the step's result to its caller; true when the caller was still waiting.
    bool complete(base::Result<T> result) const
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->done || m_state->abandoned)
            return false;
        *m_slot = std::move(result);
        m_state->done = true;
        m_state->done_cv.notify_all();
        return true;
    }
    // Runs when the caller gives up before the step completed (on the step's loop); at once
    // when it already has.
    void on_abort(std::function<void()> abort) const
    {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->abandoned) {
                m_state->abort = std::move(abort);
                return;
            }
        }
        abort();
    }
    bool abandoned() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->abandoned;
    }

private:
    std::shared_ptr<detail::StepState> m_state;
    std::shared_ptr<std::optional<base::Result<T>>> m_slot;
};

// The shared runtime, created on first use; the error ("Starting remote I/O: …") when it
// could not be, kept for every later call.
base::Result<RemoteRuntime*> remote_runtime();

// A runtime of `workers` event loops on threads named `thread_name`, for a subsystem that
// keeps its own (made once by its owner and never destroyed); a failure is told as
// "{failure_prefix}{error}".
base::Result<RemoteRuntime*> start_runtime(std::size_t workers, const char* thread_name, std::string_view failure_prefix);

class RemoteRuntime {
public:
    virtual ~RemoteRuntime() = default;
    // The loop a new step runs on (the workers take turns).
    virtual RemoteLoop& next_loop() = 0;
    // True on one of the runtime's own threads, where waiting for a step would deadlock.
    virtual bool on_runtime_thread() const = 0;
};

namespace detail {

// Waits on the calling thread until the step completes, the deadline passes or the flag is
// set; on the last two the step is abandoned and its abort hook posted to `loop`.
enum class WaitEnd { Completed, TimedOut, Cancelled };
WaitEnd wait_for_step(StepState& state, RemoteLoop& loop, const core::CancelFlag& cancel,
                      std::chrono::milliseconds deadline);

} // namespace detail

// `run_remote` on `loop` of `runtime` (or the runtime's start error): a step that only
// touches state of one loop starts there, without a hop through another loop's thread.
template <typename T, typename Start>
base::Result<T> run_on_loop(base::Result<RemoteRuntime*> runtime, RemoteLoop& loop, const core::CancelFlag& cancel,
                            Start&& start, std::chrono::milliseconds deadline = remote_step_deadline)
{
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (!runtime)
        return tl::unexpected(runtime.error());
    if ((*runtime)->on_runtime_thread())
        return base::fail("A remote step was waited for on the remote runtime's own thread");
    auto state = std::make_shared<detail::StepState>();
    auto slot = std::make_shared<std::optional<base::Result<T>>>();
    StepCompletion<T> completion(state, slot);
    loop.post([&loop, completion, start = std::forward<Start>(start)]() mutable {
        if (!completion.abandoned())
            start(loop, completion);
    });
    switch (detail::wait_for_step(*state, loop, cancel, deadline)) {
    case detail::WaitEnd::Completed:
        return std::move(**slot);
    case detail::WaitEnd::TimedOut:
        return base::fail("Remote server timed out");
    case detail::WaitEnd::Cancelled:
        break;
    }
    return base::fail("Remote operation cancelled");
}

// `run_remote` on a given runtime (or its start error).
template <typename T, typename Start>
base::Result<T> run_on(base::Result<RemoteRuntime*> runtime, const core::CancelFlag& cancel, Start&& start,
                       std::chrono::milliseconds deadline = remote_step_deadline)
{
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (!runtime)
        return tl::unexpected(runtime.error());
    RemoteLoop& loop = (*runtime)->next_loop();
    return run_on_loop<T>(runtime, loop, cancel, std::forward<Start>(start), deadline);
}

// Runs one asynchronous step to completion on the calling thread: `start(loop, completion)`
// is called on a runtime worker and must not block it. Fails with "Remote operation
// cancelled" (at once, touching nothing, when the flag is already set), "Remote server timed
// out" when `deadline` passes first, or the runtime's start error. Never call it from a
// runtime thread.
template <typename T, typename Start>
base::Result<T> run_remote(const core::CancelFlag& cancel, Start&& start,
                           std::chrono::milliseconds deadline = remote_step_deadline)
{
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    return run_on<T>(remote_runtime(), cancel, std::forward<Start>(start), deadline);
}

} // namespace remote_api
