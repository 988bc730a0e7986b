// Executors and tasks of the UI thread: Task<T> (a C++20 coroutine that is cancelled when
// its handle is dropped), the foreground executor that runs tasks on the main loop, the
// background executor (thread pool), timers, shared results and channel receives.
//
// Awaitables inside a task: `co_await timer(33ms)`, `co_await timer_at(instant)`,
// `co_await yield_now()`, `co_await recv(receiver)`, `co_await other_task`,
// `co_await shared_result`.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/fatal.hpp"
#include "gui/platform.hpp"
#include "gui/time.hpp"

namespace gui {

template <typename T>
class Task;

namespace detail {

class TaskCoreBase;

// What the executors share: the platform's dispatcher and the detached tasks, which live
// here until they finish or the application goes away.
struct ExecutorState {
    std::shared_ptr<PlatformDispatcher> dispatcher;
    std::unordered_map<TaskCoreBase*, std::shared_ptr<TaskCoreBase>> detached;
    bool shut_down { false };

    ~ExecutorState();
    // Cancels every detached task (the application is going away).
    void shut_down_tasks();
};

// Resumes one suspension of a task; stale wakers (from an earlier suspension, or for a
// task that is gone) do nothing.
class Waker {
public:
    Waker() = default;
    Waker(std::weak_ptr<TaskCoreBase> core, std::uint64_t generation, std::weak_ptr<PlatformDispatcher> dispatcher)
        : m_core(std::move(core))
        , m_generation(generation)
        , m_dispatcher(std::move(dispatcher))
    {
    }
    // Main thread only: resumes at once.
    void wake_here() const;
    // Any thread: resumes on the main thread.
    void wake() const;

private:
    std::weak_ptr<TaskCoreBase> m_core;
    std::uint64_t m_generation { 0 };
    // Weak: wakers sit in the dispatcher's own queues.
    std::weak_ptr<PlatformDispatcher> m_dispatcher;
};

// The shared record of one task: its coroutine frame (if it is a coroutine), whether it is
// running, finished or cancelled, and what to do when it finishes.
class TaskCoreBase : public std::enable_shared_from_this<TaskCoreBase> {
public:
    virtual ~TaskCoreBase();

    void resume();
    void cancel();
    // Posts the first resume to the main loop.
    void schedule();
    Waker waker();
    // A waker handed out for the current suspension will not be used (the awaitable did not suspend).
    void invalidate_wakers() { ++m_generation; }
    // Completion of a task without a coroutine (background work).
    void finish_external();

    std::coroutine_handle<> m_handle;
    std::shared_ptr<ExecutorState> m_executor;
    std::shared_ptr<void> m_keep_alive; // the spawned callable; dropped after the frame
    std::function<void()> m_on_done;
    std::uint64_t m_generation { 0 };
    bool m_started { false };
    bool m_running { false };
    bool m_done { false };
    bool m_cancelled { false };

private:
    void destroy_frame();
    void finish();
};

template <typename T>
using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
class TaskCore : public TaskCoreBase {
public:
    std::optional<Stored<T>> m_result;
};

struct PromiseBase {
    TaskCoreBase* core { nullptr };
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};

template <typename T>
struct TaskPromise : PromiseBase {
    Task<T> get_return_object();
    template <typename U>
    void return_value(U&& value)
    {
        static_cast<TaskCore<T>*>(core)->m_result.emplace(std::forward<U>(value));
    }
};

template <>
struct TaskPromise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() { static_cast<TaskCore<void>*>(core)->m_result.emplace(); }
};

// The core of the coroutine that awaits.
template <typename P>
TaskCoreBase& awaiting_core(std::coroutine_handle<P> h)
{
    static_assert(std::is_base_of_v<PromiseBase, P>, "gui awaitables work inside gui::Task coroutines");
    return *h.promise().core;
}

} // namespace detail

// A unit of asynchronous work. Dropping the handle cancels the task at its next suspension
// (its coroutine frame and everything in it is destroyed); `detach()` lets it run on.
template <typename T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept
        : m_core(std::move(other.m_core))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_core = std::move(other.m_core);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { cancel(); }

    // A task that has already finished with `value`.
    template <typename U = T>
        requires(!std::is_void_v<U>)
    static Task ready(U value)
    {
        auto core = std::make_shared<detail::TaskCore<T>>();
        core->m_result.emplace(std::move(value));
        core->m_started = core->m_done = true;
        return Task(std::move(core));
    }
    static Task ready()
        requires std::is_void_v<T>
    {
        auto core = std::make_shared<detail::TaskCore<T>>();
        core->m_result.emplace();
        core->m_started = core->m_done = true;
        return Task(std::move(core));
    }

    bool valid() const { return m_core != nullptr; }
    // Finished with a value that has not been taken yet.
    bool is_ready() const { return m_core && m_core->m_done && m_core->m_result.has_value(); }

    // The value of a finished task (fatal before it finished); for owners that poll and for tests.
    T take()
    {
        if (!is_ready())
            base::fatal("task value taken before the task finished");
        if constexpr (std::is_void_v<T>)
            m_core->m_result.reset();
        else {
            T value = std::move(*m_core->m_result);
            m_core->m_result.reset();
            return value;
        }
    }

    // Lets the task run to its end without this handle. A task that was never spawned
    // cannot be detached: nothing would ever start it.
    void detach() &&
    {
        if (!m_core)
            return;
        auto core = std::move(m_core);
        if (core->m_done)
            return;
        if (!core->m_executor)
            base::fatal("detach of a task that was never spawned");
        auto* key = core.get();
        core->m_executor->detached.emplace(key, std::move(core));
    }

    // Awaiting a task starts it when it has not started yet; the value is moved out.
    auto operator co_await() && { return Awaiter { m_core }; }
    auto operator co_await() & { return Awaiter { m_core }; }

    // For the runtime: the shared record.
    const std::shared_ptr<detail::TaskCore<T>>& core() const { return m_core; }

    explicit Task(std::shared_ptr<detail::TaskCore<T>> core)
        : m_core(std::move(core))
    {
    }

private:
    struct Awaiter {
        std::shared_ptr<detail::TaskCore<T>> core;
        bool await_ready() const
        {
            if (!core)
                base::fatal("awaiting an empty task");
            return core->m_done;
        }
        template <typename P>
        bool await_suspend(std::coroutine_handle<P> h)
        {
            auto& outer = detail::awaiting_core(h);
            if (!core->m_executor)
                core->m_executor = outer.m_executor;
            if (!core->m_started) {
                core->m_started = true;
                core->resume();
                if (core->m_done)
                    return false;
            }
            core->m_on_done = [waker = outer.waker()] { waker.wake_here(); };
            return true;
        }
        T await_resume()
        {
            if (!core->m_result)
                base::fatal("awaited task has no value (cancelled, or taken twice)");
            if constexpr (std::is_void_v<T>)
                core->m_result.reset();
            else {
                T value = std::move(*core->m_result);
                core->m_result.reset();
                return value;
            }
        }
    };

    void cancel()
    {
        if (auto core = std::move(m_core))
            core->cancel();
    }

    std::shared_ptr<detail::TaskCore<T>> m_core;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object()
{
    auto core = std::make_shared<TaskCore<T>>();
    core->m_handle = std::coroutine_handle<TaskPromise<T>>::from_promise(*this);
    this->core = core.get();
    return Task<T>(std::move(core));
}

inline Task<void> TaskPromise<void>::get_return_object()
{
    auto core = std::make_shared<TaskCore<void>>();
    core->m_handle = std::coroutine_handle<TaskPromise<void>>::from_promise(*this);
    this->core = core.get();
    return Task<void>(std::move(core));
}

template <typename T>
struct IsTask : std::false_type { };
template <typename T>
struct IsTask<Task<T>> : std::true_type { };

} // namespace detail

// A finished-or-pending result that many can await; the value stays inside. Made from a
// started task; used for loads whose result several users share.
template <typename T>
class Shared {
public:
    Shared() = default;
    explicit Shared(Task<T> task)
        : m_state(std::make_shared<State>())
    {
        auto core = task.core();
        if (!core)
            base::fatal("shared result of an empty task");
        if (!core->m_started)
            base::fatal("shared result of a task that was never spawned");
        if (task.is_ready()) {
            m_state->value.emplace(task.take());
            return;
        }
        std::weak_ptr<State> weak = m_state;
        core->m_on_done = [weak] {
            auto state = weak.lock();
            if (!state || !state->task.is_ready())
                return;
            state->value.emplace(state->task.take());
            auto waiters = std::move(state->waiters);
            for (auto& w : waiters)
                w.wake_here();
        };
        m_state->task = std::move(task);
    }

    bool valid() const { return m_state != nullptr; }
    bool is_ready() const { return m_state && m_state->value.has_value(); }
    // Null until the value exists.
    const T* get() const { return is_ready() ? &*m_state->value : nullptr; }

    auto operator co_await() const
    {
        if (!m_state)
            base::fatal("awaiting an empty shared result");
        return Awaiter { m_state };
    }

    bool operator==(const Shared& other) const { return m_state == other.m_state; }

private:
    struct State {
        Task<T> task;
        std::optional<T> value;
        std::vector<detail::Waker> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const { return state->value.has_value(); }
        template <typename P>
        void await_suspend(std::coroutine_handle<P> h)
        {
            state->waiters.push_back(detail::awaiting_core(h).waker());
        }
        const T& await_resume() const
        {
            if (!state->value)
                base::fatal("shared result resumed without a value");
            return *state->value;
        }
    };
    std::shared_ptr<State> m_state;
};

// Suspends until the deadline; resumes on the main thread.
struct TimerAwaitable {
    std::optional<Duration> delay;
    std::optional<Instant> deadline;

    bool await_ready() const { return delay && delay->count() <= 0; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h)
    {
        auto& core = detail::awaiting_core(h);
        auto& dispatcher = *core.m_executor->dispatcher;
        Duration wait = delay ? *delay : *deadline - dispatcher.now();
        if (wait.count() <= 0)
            return false;
        dispatcher.dispatch_after(wait, [waker = core.waker()] { waker.wake_here(); });
        return true;
    }
    void await_resume() const { }
};

inline TimerAwaitable timer(Duration delay) { return { delay, std::nullopt }; }
inline TimerAwaitable timer_at(Instant deadline) { return { std::nullopt, deadline }; }

// Lets other ready work run before continuing.
struct YieldAwaitable {
    bool await_ready() const { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> h)
    {
        auto& core = detail::awaiting_core(h);
        core.m_executor->dispatcher->dispatch_on_main([waker = core.waker()] { waker.wake_here(); });
    }
    void await_resume() const { }
};

inline YieldAwaitable yield_now() { return {}; }

// Receives the next value of a channel, waking the main loop when a sender sends from
// another thread. None once every sender is gone and the queue is empty.
template <typename T>
class RecvAwaitable {
public:
    explicit RecvAwaitable(base::Receiver<T>& receiver)
        : m_receiver(receiver)
    {
    }
    bool await_ready()
    {
        m_value = m_receiver.try_recv();
        return m_value.has_value() || m_receiver.disconnected();
    }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> h)
    {
        auto& core = detail::awaiting_core(h);
        m_receiver.set_wake([waker = core.waker()] { waker.wake(); });
        // A value may have arrived between the first look and installing the wake hook.
        m_value = m_receiver.try_recv();
        if (m_value || m_receiver.disconnected()) {
            m_receiver.set_wake(nullptr);
            core.invalidate_wakers();
            return false;
        }
        return true;
    }
    std::optional<T> await_resume()
    {
        m_receiver.set_wake(nullptr);
        if (!m_value)
            m_value = m_receiver.try_recv();
        return std::move(m_value);
    }

private:
    base::Receiver<T>& m_receiver;
    std::optional<T> m_value;
};

template <typename T>
RecvAwaitable<T> recv(base::Receiver<T>& receiver)
{
    return RecvAwaitable<T>(receiver);
}

// Runs tasks on the main (UI) thread.
class ForegroundExecutor {
public:
    ForegroundExecutor() = default;
    explicit ForegroundExecutor(std::shared_ptr<detail::ExecutorState> state)
        : m_state(std::move(state))
    {
    }

    // Starts a task; its first step runs from the main loop, not inside this call.
    template <typename T>
    Task<T> spawn(Task<T> task) const
    {
        start(task.core());
        return task;
    }

    // Calls `f(args...)`, which returns a Task, and keeps `f` (and so its captures) alive
    // for as long as the coroutine lives.
    template <typename F, typename... Args>
        requires detail::IsTask<std::invoke_result_t<F&, Args&...>>::value
    auto spawn_with(F f, Args... args) const -> std::invoke_result_t<F&, Args&...>
    {
        struct Holder {
            F f;
            std::tuple<Args...> args;
        };
        auto holder = std::make_shared<Holder>(Holder { std::move(f), std::tuple<Args...>(std::move(args)...) });
        auto task = std::apply([&](Args&... a) { return holder->f(a...); }, holder->args);
        task.core()->m_keep_alive = holder;
        start(task.core());
        return task;
    }

    TimerAwaitable timer(Duration delay) const { return gui::timer(delay); }
    TimerAwaitable timer_at(Instant deadline) const { return gui::timer_at(deadline); }
    Instant now() const { return m_state->dispatcher->now(); }
    const std::shared_ptr<detail::ExecutorState>& state() const { return m_state; }

private:
    template <typename C>
    void start(const std::shared_ptr<C>& core) const
    {
        if (!core || core->m_started)
            return;
        core->m_executor = m_state;
        core->m_started = true;
        core->schedule();
    }

    std::shared_ptr<detail::ExecutorState> m_state;
};

// Runs plain callables on the thread pool; the returned task finishes on the main thread
// and can be awaited there. Dropping it discards the result (the work itself runs on).
class BackgroundExecutor {
public:
    BackgroundExecutor() = default;
    explicit BackgroundExecutor(std::shared_ptr<detail::ExecutorState> state)
        : m_state(std::move(state))
    {
    }

    template <typename F>
    auto spawn(F f) const -> Task<std::invoke_result_t<F&>>
    {
        using R = std::invoke_result_t<F&>;
        auto core = std::make_shared<detail::TaskCore<R>>();
        core->m_executor = m_state;
        core->m_started = true;
        std::weak_ptr<detail::TaskCore<R>> weak = core;
        auto fn = std::make_shared<F>(std::move(f));
        auto* dispatcher = m_state->dispatcher.get();
        dispatcher->dispatch_background([fn, weak, dispatcher] {
            auto result = std::make_shared<std::optional<detail::Stored<R>>>();
            if constexpr (std::is_void_v<R>) {
                (*fn)();
                result->emplace();
            } else
                result->emplace((*fn)());
            dispatcher->dispatch_on_main([weak, result] {
                auto core = weak.lock();
                if (!core || core->m_cancelled)
                    return;
                core->m_result = std::move(*result);
                core->finish_external();
            });
        });
        return Task<R>(std::move(core));
    }

    // The same clock and timers as the foreground; a task awaiting one resumes on the main thread.
    TimerAwaitable timer(Duration delay) const { return gui::timer(delay); }
    Instant now() const { return m_state->dispatcher->now(); }

private:
    std::shared_ptr<detail::ExecutorState> m_state;
};

} // namespace gui
