#include "core/ordered_pool.hpp"

#include <algorithm>

namespace core {

OrderedPool::OrderedPool(std::size_t workers, std::size_t depth)
    : m_depth(std::max<std::size_t>(depth, 1))
{
    workers = std::max<std::size_t>(workers, 1);
    m_threads.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

OrderedPool::~OrderedPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_abandoned = true;
    }
    m_job_ready.notify_all();
    wake_turn_waiters();
    for (auto& thread : m_threads)
        thread.join();
}

bool OrderedPool::full() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.size() >= m_depth;
}

bool OrderedPool::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.empty();
}

void OrderedPool::submit(Job job)
{
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
        std::lock_guard lock(m_mutex);
        slot->index = m_given++;
        m_slots.push_back(std::move(slot));
    }
    m_job_ready.notify_one();
}

bool OrderedPool::Turn::wait()
{
    std::unique_lock lock(m_pool.m_mutex);
    if (m_pool.m_abandoned || m_pool.m_turn == m_index)
        return !m_pool.m_abandoned;
    // Each waiter is woken only by its own turn: waking every worker at every pass would
    // cost a switch per worker per file.
    std::condition_variable mine;
    m_pool.m_turn_waiters[m_index] = &mine;
    mine.wait(lock, [&] { return m_pool.m_abandoned || m_pool.m_turn == m_index; });
    m_pool.m_turn_waiters.erase(m_index);
    return !m_pool.m_abandoned;
}

void OrderedPool::Turn::pass() { m_pool.pass_turn(); }

void OrderedPool::pass_turn()
{
    std::lock_guard lock(m_mutex);
    ++m_turn;
    if (auto it = m_turn_waiters.find(m_turn); it != m_turn_waiters.end())
        it->second->notify_one();
}

void OrderedPool::wake_turn_waiters()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [index, waiter] : m_turn_waiters)
        waiter->notify_one();
}

void OrderedPool::abandon()
{
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    wake_turn_waiters();
}

FsResult<bool> OrderedPool::take_oldest()
{
    std::unique_lock lock(m_mutex);
    if (m_slots.empty())
        return false;
    auto slot = m_slots.front();
    m_awaited = slot->index;
    m_result_ready.wait(lock, [&] { return slot->result.has_value(); });
    m_awaited.reset();
    m_slots.pop_front();
    return std::move(*slot->result);
}

void OrderedPool::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::shared_ptr<Slot> slot;
        m_job_ready.wait(lock, [&] {
            if (m_stopping)
                return true;
            auto it = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& s) { return !s->started; });
            if (it == m_slots.end())
                return false;
            slot = *it;
            return true;
        });
        if (!slot)
            return;
        slot->started = true;
        lock.unlock();
        Turn turn(*this, slot->index);
        auto result = slot->job(turn);
        lock.lock();
        slot->result = std::move(result);
        if (m_awaited == slot->index)
            m_result_ready.notify_all();
    }
}

} // namespace core
