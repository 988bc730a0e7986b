/*
 * Worker threads start jobs in the order they were queued, while `m_turn` decides whose
 * publication may come next. `submit` numbers a slot, a worker runs its job, `set_result` stores
 * the outcome in the slot, and `take_oldest` pops finished slots from the front. One mutex guards
 * the slots, counters and waiters; jobs and publication steps run with it released. The turn moves
 * on after a step that returns true, or through an explicit pass.
 */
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
        // Set before `abandon()`, so a worker released from its turn wait starts no further job.
        // Without the abandoning, a job blocked in `Turn::wait` could keep `join()` from
        // returning.
        m_stopping = true;
    }
    abandon(); // deferred publications clean up after themselves
    m_job_ready.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

bool OrderedPool::full() const
{
    std::lock_guard lock(m_mutex);
    // Finished results count until they are taken. `submit` does not check the depth itself, so
    // the caller has to ask here first.
    return m_slots.size() >= m_depth;
}

bool OrderedPool::empty() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.empty();
}

bool OrderedPool::oldest_done() const
{
    std::lock_guard lock(m_mutex);
    return !m_slots.empty() && m_slots.front()->result.has_value();
}

void OrderedPool::submit(Job job)
{
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
        std::lock_guard lock(m_mutex);
        // Numbering and queueing under one lock keeps the deque sorted by index, so its front is
        // the oldest job.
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
    // The map points to a condition on this thread's stack, so the entry is erased before
    // returning, and notifiers hold the mutex while they use the pointer.
    m_pool.m_turn_waiters[m_index] = &mine;
    mine.wait(lock, [&] { return m_pool.m_abandoned || m_pool.m_turn == m_index; });
    m_pool.m_turn_waiters.erase(m_index);
    return !m_pool.m_abandoned;
}

void OrderedPool::Turn::pass() { m_pool.pass_turn(); }

FsResult<bool> OrderedPool::Turn::publish(Step step)
{
    std::unique_lock lock(m_pool.m_mutex);
    if (m_pool.m_abandoned) {
        lock.unlock();
        return step(true);
    }
    if (m_pool.m_turn != m_index) {
        for (auto& slot : m_pool.m_slots)
            if (slot->index == m_index) {
                // Step and flag change under the same lock. `work()` then sees `handed_over` and
                // drops the false returned here, leaving the result to the thread that runs the
                // step.
                slot->deferred = std::move(step);
                slot->handed_over = true;
                return false; // not kept: the step gives the result
            }
    }
    lock.unlock();
    auto result = step(false);
    if (result && *result)
        m_pool.pass_turn();
    return result;
}

void OrderedPool::set_result(Slot& slot, FsResult<bool> result)
{
    slot.result = std::move(result);
    // The taker wakes once, when the last of the results it waits for is there.
    if (!m_awaited || slot.index > *m_awaited)
        return;
    // With jobs 5, 6 and 7 awaited, `m_awaited` is 7: a result for 6 that arrives before the one
    // for 5 wakes nobody.
    for (const auto& other : m_slots)
        if (other->index <= *m_awaited && !other->result)
            return;
    m_result_ready.notify_all();
}

void OrderedPool::run_deferred(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        if (auto it = m_turn_waiters.find(m_turn); it != m_turn_waiters.end())
            it->second->notify_one();
        std::shared_ptr<Slot> next;
        for (auto& slot : m_slots)
            if (slot->index == m_turn && slot->deferred)
                next = slot;
        // Once abandoned, the step stays in its slot for `abandon()` to call with true.
        if (!next || m_abandoned)
            return;
        auto step = std::move(next->deferred);
        next->deferred = nullptr;
        lock.unlock();
        auto result = step(false);
        lock.lock();
        bool passed = result && *result;
        set_result(*next, std::move(result));
        if (!passed)
            return; // the taker passes the turn on after a false result
        // If job 4 passes while 5 and 6 have deferred steps that succeed and 7 is still running,
        // this thread publishes 5 and 6 and leaves the turn at 7.
        ++m_turn;
    }
}

void OrderedPool::pass_turn()
{
    std::unique_lock lock(m_mutex);
    ++m_turn;
    run_deferred(lock);
}

void OrderedPool::wake_turn_waiters()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [index, waiter] : m_turn_waiters)
        waiter->notify_one();
}

void OrderedPool::abandon()
{
    std::vector<std::shared_ptr<Slot>> deferred;
    {
        std::lock_guard lock(m_mutex);
        m_abandoned = true;
        for (auto& slot : m_slots)
            if (slot->deferred)
                deferred.push_back(slot);
    }
    wake_turn_waiters();
    for (auto& slot : deferred) {
        Turn::Step step;
        {
            std::lock_guard lock(m_mutex);
            step = std::move(slot->deferred);
            slot->deferred = nullptr;
        }
        if (!step)
            continue;
        auto result = step(true);
        std::lock_guard lock(m_mutex);
        set_result(*slot, std::move(result));
    }
}

FsResult<bool> OrderedPool::take_oldest()
{
    std::unique_lock lock(m_mutex);
    // This false stands for no job at all, so no turn is to be passed on for it.
    if (m_slots.empty())
        return false;
    auto slot = m_slots.front();
    // `take_oldest` and `wait_done` share this one field, so only one thread at a time may wait
    // for results.
    m_awaited = slot->index;
    m_result_ready.wait(lock, [&] { return slot->result.has_value(); });
    m_awaited.reset();
    m_slots.pop_front();
    return std::move(*slot->result);
}

void OrderedPool::wait_done(std::size_t count)
{
    std::unique_lock lock(m_mutex);
    count = std::min(count, m_slots.size());
    if (count == 0)
        return;
    m_awaited = m_slots[count - 1]->index;
    m_result_ready.wait(lock, [&] {
        return std::all_of(m_slots.begin(), m_slots.begin() + std::ptrdiff_t(count),
                           [](const auto& slot) { return slot->result.has_value(); });
    });
    m_awaited.reset();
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
        // The wait ends without a slot only when the pool is stopping.
        if (!slot)
            return;
        slot->started = true;
        lock.unlock();
        Turn turn(*this, slot->index);
        auto result = slot->job(turn);
        lock.lock();
        if (!slot->handed_over)
            set_result(*slot, std::move(result));
    }
}

} // namespace core
