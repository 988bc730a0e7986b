/*
 * Runs callbacks on a few detached worker threads and lets other threads wait for their outcome.
 * Each worker sleeps in poll on its watched descriptors and an eventfd; other threads change its
 * tasks, timers and watches under a mutex, then write the eventfd so that it looks again.
 * Callbacks run on the worker with that mutex released. A waiting thread blocks on the step's own
 * state instead, and when it gives up it marks the step abandoned before posting the abort hook to
 * the loop.
 */
#include "remote/api/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace remote_api {

namespace {

// Set once by each worker and shared by all runtimes: a worker of one counts as a runtime thread
// for another too.
thread_local bool t_on_runtime = false;

// One worker: an event loop over its posted tasks, its timers and its watched descriptors.
class Loop final : public RemoteLoop {
public:
    explicit Loop(int wake_fd)
        : m_wake(wake_fd)
    {
    }

    void post(std::function<void()> task) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        // The task is queued before the wake, so the woken loop finds it. A wake that comes before
        // poll is not lost, since the eventfd stays readable until it is read.
        wake();
    }

    std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        std::uint64_t id;
        {
            std::lock_guard lock(m_mutex);
            id = ++m_last_timer;
            m_timers.emplace(std::chrono::steady_clock::now() + delay, Timer { id, std::move(task) });
        }
        // The new timer may be due before the one the loop sleeps for, so the loop must work out
        // its timeout again.
        wake();
        return id;
    }

    // Timers are ordered by time, so the id is searched for one by one. A timer that run_due has
    // already taken is no longer found, and its task still runs. No wake is needed: the loop at
    // worst wakes early and finds nothing due.
    void cancel_timer(std::uint64_t id) override
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->second.id == id) {
                m_timers.erase(it);
                return;
            }
    }

    void watch(int fd, short events, std::function<void(short)> ready) override
    {
        {
            std::lock_guard lock(m_mutex);
            // The handler is shared so that the loop can keep it alive while calling it, even if
            // it unwatches its own descriptor.
            m_watches[fd] = Watch { events, std::make_shared<std::function<void(short)>>(std::move(ready)) };
        }
        wake();
    }

    void unwatch(int fd) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_watches.erase(fd);
        }
        wake();
    }

    // The worker's body; never returns (the runtime lives as long as the process).
    void run()
    {
        t_on_runtime = true;
        for (;;) {
            // Rebuilt every round from the current watches; the wake descriptor stays at index 0,
            // so the handlers' scan below starts at 1.
            std::vector<pollfd> fds { pollfd { m_wake, POLLIN, 0 } };
            int timeout = -1;
            {
                std::lock_guard lock(m_mutex);
                for (const auto& [fd, watch] : m_watches)
                    fds.push_back(pollfd { fd, watch.events, 0 });
                if (!m_tasks.empty())
                    timeout = 0;
                else if (!m_timers.empty()) {
                    // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until
                    // the timer is due, where 1 ms sleeps past it.
                    auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_timers.begin()->first
                                                                             - std::chrono::steady_clock::now());
                    timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
                }
            }
            int n = ::poll(fds.data(), fds.size(), timeout);
            // After an interrupting signal the round goes on: revents are still 0, so no handler
            // is called, but due timers run.
            if (n < 0 && errno != EINTR)
                continue;
            if (fds[0].revents & POLLIN) {
                // Reading sets the counter back to 0, so many wakes cost one round; left unread,
                // it would make every later poll return at once.
                std::uint64_t count;
                (void)!::read(m_wake, &count, sizeof count);
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                std::shared_ptr<std::function<void(short)>> ready;
                {
                    std::lock_guard lock(m_mutex);
                    // Looked up again because a handler called earlier in this round may have
                    // removed this watch.
                    auto it = m_watches.find(fds[i].fd);
                    if (it != m_watches.end())
                        ready = it->second.ready;
                }
                // Called without the lock, as the handler may call watch, unwatch or post on this
                // loop, which take the same mutex.
                if (ready)
                    (*ready)(fds[i].revents);
            }
            run_due();
        }
    }

private:
    struct Timer {
        std::uint64_t id;
        std::function<void()> task;
    };
    struct Watch {
        short events;
        std::shared_ptr<std::function<void(short)>> ready;
    };

    void wake()
    {
        std::uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }

    // Takes the posted tasks and the due timers as one batch, then runs it unlocked, posted tasks
    // first and timers by due time. What a task posts meanwhile waits for the next round, whose
    // timeout is then 0, so descriptors are polled in between.
    void run_due()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
            auto now = std::chrono::steady_clock::now();
            while (!m_timers.empty() && m_timers.begin()->first <= now) {
                tasks.push_back(std::move(m_timers.begin()->second.task));
                m_timers.erase(m_timers.begin());
            }
        }
        for (auto& task : tasks)
            task();
    }

    int m_wake;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    // Ordered by due time, so the first entry sets the poll timeout; several timers may share a
    // time.
    std::multimap<std::chrono::steady_clock::time_point, Timer> m_timers;
    std::map<int, Watch> m_watches;
    std::uint64_t m_last_timer { 0 };
};

class Runtime final : public RemoteRuntime {
public:
    static base::Result<std::unique_ptr<Runtime>> start(std::size_t workers, const char* thread_name,
                                                        std::string_view failure_prefix)
    {
        auto failure = [&](const char* error) { return base::fail(std::string(failure_prefix) + error); };
        auto runtime = std::unique_ptr<Runtime>(new Runtime());
        // At least one loop, since next_loop divides by their number.
        runtime->m_loops.resize(std::max<std::size_t>(workers, 1));
        // Every eventfd is made before the first thread starts, so a failure here can still
        // destroy the runtime with no worker using it.
        for (auto& loop : runtime->m_loops) {
            int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (fd < 0)
                return failure(std::strerror(errno));
            loop = std::make_unique<Loop>(fd);
        }
        for (auto& loop : runtime->m_loops) {
            Loop* body = loop.get();
            pthread_t thread;
            int failed = ::pthread_create(
                &thread, nullptr,
                [](void* arg) -> void* {
                    static_cast<Loop*>(arg)->run();
                    return nullptr;
                },
                body);
            if (failed != 0) {
                // A worker already started keeps its loop: the loops stay alive with it.
                (void)runtime.release();
                return failure(std::strerror(failed));
            }
            // Linux keeps 15 bytes of a thread's name; a longer one is cut there, not refused.
            ::pthread_setname_np(thread, std::string(thread_name).substr(0, 15).c_str());
            ::pthread_detach(thread);
        }
        return runtime;
    }

    RemoteLoop& next_loop() override { return *m_loops[m_turn.fetch_add(1, std::memory_order_relaxed) % m_loops.size()]; }
    bool on_runtime_thread() const override { return t_on_runtime; }

private:
    Runtime() = default;
    std::vector<std::unique_ptr<Loop>> m_loops;
    std::atomic<std::size_t> m_turn { 0 };
};

} // namespace

base::Result<RemoteRuntime*> remote_runtime()
{
    // Created once, never replaced, never shut down; a failure is kept for every later call.
    // Its workers run until the process ends, so it is never destroyed, not even at exit.
    static std::once_flag once;
    static RemoteRuntime* runtime = nullptr;
    static base::Error failure { "" };
    std::call_once(once, [] {
        auto started = start_runtime(2, "ostrel-remote", "Starting remote I/O: ");
        if (started)
            runtime = *started;
        else
            failure = started.error();
    });
    if (!runtime)
        return tl::unexpected(failure);
    return runtime;
}

base::Result<RemoteRuntime*> start_runtime(std::size_t workers, const char* thread_name, std::string_view failure_prefix)
{
    // Ownership is given up on purpose: the detached workers go on using the loops, so the runtime
    // must not be destroyed.
    auto started = TRY(Runtime::start(workers, thread_name, failure_prefix));
    return started.release();
}

namespace detail {

// Sleeps in slices of at most remote_cancel_poll, because setting the flag does not notify
// done_cv; a completed step does, and ends the slice early. The state's mutex is held except while
// sleeping, so a step either completes or is abandoned, never both.
WaitEnd wait_for_step(StepState& state, RemoteLoop& loop, const core::CancelFlag& cancel,
                      std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    thread_local std::minstd_rand coin { std::random_device {}() };
    std::unique_lock lock(state.mutex);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // With 30 ms left, the slice is 30 ms, not 50; past the end there is no sleep, but the
        // checks below still run once.
        auto wait = std::min<std::chrono::steady_clock::duration>(remote_cancel_poll, end - now);
        if (wait > std::chrono::steady_clock::duration::zero())
            state.done_cv.wait_for(lock, wait, [&] { return state.done; });
        // When the step and the flag are both ready, neither is favoured.
        bool flag_first = coin() & 1;
        if (flag_first && cancel.is_set())
            break;
        if (state.done)
            return WaitEnd::Completed;
        if (cancel.is_set())
            break;
        // Comes after the check of done, so a step that completed by the deadline is not reported
        // as timed out.
        if (std::chrono::steady_clock::now() >= end) {
            // From here complete() drops a late result, and on_abort() runs a hook registered
            // later at once instead of storing it.
            state.abandoned = true;
            if (auto abort = std::move(state.abort))
                loop.post(std::move(abort));
            return WaitEnd::TimedOut;
        }
    }
    state.abandoned = true;
    // Empty when the step registered no hook. It is posted rather than called, so that it runs on
    // the step's loop and not under this lock.
    if (auto abort = std::move(state.abort))
        loop.post(std::move(abort));
    return WaitEnd::Cancelled;
}

} // namespace detail

} // namespace remote_api
