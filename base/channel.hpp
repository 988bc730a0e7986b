// A multi-producer, single-consumer channel between threads.
//
// Workers hold copies of the Sender; the UI thread drains the Receiver in its frame.
// A wake hook lets the receiving side's main loop learn that something arrived.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base {

namespace detail {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders { 0 };
    bool receiver_alive { true };
    std::function<void()> wake;
};

} // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
public:
    Sender(const Sender& other)
        : m_state(other.m_state)
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept
    {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender()
    {
        if (!m_state)
            return;
        std::function<void()> wake;
        {
            std::lock_guard lock(m_state->mutex);
            if (--m_state->senders == 0) {
                m_state->ready.notify_all();
                wake = m_state->wake;
            }
        }
        if (wake)
            wake();
    }

    // False when the receiver is gone; the value is dropped then.
    bool send(T value) const
    {
        std::function<void()> wake;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive)
                return false;
            m_state->queue.push_back(std::move(value));
            wake = m_state->wake;
        }
        m_state->ready.notify_one();
        if (wake)
            wake();
        return true;
    }

    // Queues without waking the receiver or calling the wake hook: for values the
    // receiver only needs by the end of its current timed wait, so that a burst of them
    // costs the sender no system call (the language session's debounced text changes).
    bool post(T value) const
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->receiver_alive)
            return false;
        m_state->queue.push_back(std::move(value));
        return true;
    }

    bool receiver_alive() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_alive;
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel();

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
        ++m_state->senders;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver()
    {
        if (!m_state)
            return;
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        m_state->queue.clear();
    }

    std::optional<T> try_recv()
    {
        std::lock_guard lock(m_state->mutex);
        return pop_locked();
    }

    // Waits until a value arrives, every sender is gone, or `timeout` passes.
    template <typename Rep, typename Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, timeout, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return pop_locked();
    }

    // Waits until a value arrives; none once every sender is gone and the queue is empty.
    std::optional<T> recv()
    {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return pop_locked();
    }

    // True once every sender is gone; queued values can still be read.
    bool disconnected() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0;
    }

    // Called after every send and when the last sender goes, on the sending thread.
    void set_wake(std::function<void()> wake)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->wake = std::move(wake);
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> channel();

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : m_state(std::move(state))
    {
    }

    std::optional<T> pop_locked()
    {
        if (m_state->queue.empty())
            return std::nullopt;
        T value = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace base
