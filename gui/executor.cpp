#include "gui/executor.hpp"

namespace gui::detail {

ExecutorState::~ExecutorState() { shut_down_tasks(); }

void ExecutorState::shut_down_tasks()
{
    shut_down = true;
    // Destroying a frame can drop other tasks (and detach none), so take them out first.
    while (!detached.empty()) {
        auto tasks = std::move(detached);
        detached.clear();
        for (auto& [key, core] : tasks)
            core->cancel();
    }
}

void Waker::wake_here() const
{
    auto core = m_core.lock();
    if (core && core->m_generation == m_generation)
        core->resume();
}

void Waker::wake() const
{
    // Always through the main loop, also on the main thread: the caller may be a sender
    // in the middle of its own work.
    if (auto dispatcher = m_dispatcher.lock())
        dispatcher->dispatch_on_main([waker = *this] { waker.wake_here(); });
}

TaskCoreBase::~TaskCoreBase() { destroy_frame(); }

Waker TaskCoreBase::waker()
{
    std::weak_ptr<PlatformDispatcher> dispatcher;
    if (m_executor)
        dispatcher = m_executor->dispatcher;
    return Waker(weak_from_this(), m_generation, dispatcher);
}

void TaskCoreBase::schedule()
{
    if (!m_executor)
        return;
    m_executor->dispatcher->dispatch_on_main([waker = waker()] { waker.wake_here(); });
}

void TaskCoreBase::resume()
{
    if (!m_handle || m_cancelled || m_running || m_done)
        return;
    auto keep = shared_from_this();
    ++m_generation;
    m_running = true;
    m_handle.resume();
    m_running = false;
    if (m_handle.done())
        finish();
    else if (m_cancelled)
        destroy_frame();
}

void TaskCoreBase::cancel()
{
    if (m_done || m_cancelled)
        return;
    m_cancelled = true;
    ++m_generation;
    if (!m_running)
        destroy_frame();
    // A running task is destroyed by `resume` once it suspends.
}

void TaskCoreBase::destroy_frame()
{
    if (auto handle = std::exchange(m_handle, nullptr))
        handle.destroy();
    m_keep_alive.reset();
    m_on_done = nullptr;
    if (m_executor && !m_executor->detached.empty()) {
        // Keep ourselves alive while leaving the registry.
        auto it = m_executor->detached.find(this);
        if (it != m_executor->detached.end()) {
            auto self = std::move(it->second);
            m_executor->detached.erase(it);
        }
    }
}

void TaskCoreBase::finish()
{
    auto keep = shared_from_this();
    m_done = true;
    auto on_done = std::move(m_on_done);
    m_on_done = nullptr;
    destroy_frame();
    if (on_done)
        on_done();
}

void TaskCoreBase::finish_external()
{
    if (m_done || m_cancelled)
        return;
    finish();
}

} // namespace gui::detail
