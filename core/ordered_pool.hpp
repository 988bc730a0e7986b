// OrderedPool: a few worker threads on which the engines overlap the system calls of many
// small entries (the copy engine's small files, the trash's entries), whose waits would
// otherwise add up one after the other. Jobs run in any order, but the pool hands their
// results back in the order they were given, and a job that must publish in order (the copy
// engine's files) waits for its turn, the turns going in that order too: what appears in
// the destination appears in the order of a copy that ran one file at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/fs_error.hpp"

namespace core {

class OrderedPool {
public:
    class Turn;
    // True when the job published (and passed the turn on); false when it left its turn
    // to whoever takes its result.
    using Job = std::function<FsResult<bool>(Turn&)>;

    // The right of one job to publish.
    class Turn {
    public:
        // Waits until every job given before this one has had its turn; false when the
        // pool was abandoned meanwhile (nothing may be published any more).
        bool wait();
        // Lets the next job publish.
        void pass();
        // Publishes through `step` in this job's turn without waiting for it: at once when
        // the turn is here, else on whichever thread passes the turn to this job, while the
        // worker goes on with other jobs. The step's result is the job's (the job returns
        // what this returns); a true one passes the turn on. An abandoned pool calls the
        // step with true (nothing may be published; it cleans up).
        using Step = std::function<FsResult<bool>(bool abandoned)>;
        FsResult<bool> publish(Step step);

    private:
        friend class OrderedPool;
        Turn(OrderedPool& pool, std::uint64_t index) : m_pool(pool), m_index(index) { }
        OrderedPool& m_pool;
        std::uint64_t m_index;
    };

    // `workers` threads (at least one); at most `depth` jobs unfinished or untaken at once.
    OrderedPool(std::size_t workers, std::size_t depth);
    // Waits for the jobs that already started; the ones still waiting never run.
    ~OrderedPool();
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Whether another job fits; when not, the caller takes the oldest result first.
    bool full() const;
    bool empty() const;
    // Whether the oldest job given and not yet taken has its result.
    bool oldest_done() const;
    void submit(Job job);
    // Waits for the oldest job given and not yet taken, and returns its result. After a
    // false result, the taker passes that job's turn on with `pass_turn`.
    FsResult<bool> take_oldest();
    // Waits until the oldest `count` jobs given and not yet taken (all of them, when fewer)
    // have their results, so that a taker that must wait sleeps once for several.
    void wait_done(std::size_t count);
    void pass_turn();
    // No job publishes any more: the ones waiting for their turn give up.
    void abandon();

private:
    struct Slot {
        Job job;
        std::uint64_t index { 0 };
        bool started { false };
        std::optional<FsResult<bool>> result;
        Turn::Step deferred;      // the publication waiting for this job's turn
        bool handed_over { false }; // the result comes from the deferred step
    };
    // Runs the deferred steps whose turn has come, in order; called with the lock held.
    void run_deferred(std::unique_lock<std::mutex>& lock);
    void set_result(Slot& slot, FsResult<bool> result);

    void work();
    void wake_turn_waiters();

    std::size_t m_depth;
    mutable std::mutex m_mutex;
    std::condition_variable m_job_ready;
    std::condition_variable m_result_ready;
    // Oldest first; a slot stays until its result is taken.
    std::deque<std::shared_ptr<Slot>> m_slots;
    bool m_stopping { false };
    bool m_abandoned { false };
    std::uint64_t m_given { 0 };
    std::uint64_t m_turn { 0 };
    // The condition of each job waiting for its turn, by its index.
    std::map<std::uint64_t, std::condition_variable*> m_turn_waiters;
    // The newest job whose result `take_oldest` or `wait_done` waits for.
    std::optional<std::uint64_t> m_awaited;
    std::vector<std::thread> m_threads;
};

} // namespace core
