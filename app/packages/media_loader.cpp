/*
 * Runs queued jobs on a small fixed set of detached threads. Submitting puts a job into a queue
 * guarded by one mutex, and a condition variable wakes a worker, which takes the oldest job and
 * runs it with the mutex released. Closing empties the queue and lets each worker leave once it is
 * idle.
 */
#include "app/packages/media_loader.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace app::packages {

struct MediaLoader::Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> jobs;
    std::size_t workers { 0 };
    bool closed { false };
};

namespace {

void work(const std::shared_ptr<MediaLoader::Shared>& shared);

} // namespace

MediaLoader::MediaLoader()
    : m_shared(std::make_shared<Shared>())
{ }

MediaLoader::~MediaLoader() { close(); }

void MediaLoader::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->closed) {
            m_shared->jobs.push_back(std::move(job));
            // Detached: a worker holds the shared queue, never the loader.
            while (m_shared->workers < media_loader_workers) {
                ++m_shared->workers;
                std::thread([shared = m_shared] { work(shared); }).detach();
            }
            m_shared->ready.notify_one();
            return;
        }
    }
    // Dropped outside the lock: the job answers that the loader is closed.
    job = nullptr;
}

void MediaLoader::close()
{
    // Declared outside the locked block, so the dropped jobs are destroyed after the mutex is
    // released: their destructors send replies, and a reply that submits again would deadlock on
    // the non-recursive mutex.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        dropped.swap(m_shared->jobs);
    }
    m_shared->ready.notify_all();
}

std::size_t MediaLoader::workers() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->workers;
}

namespace {

void work(const std::shared_ptr<MediaLoader::Shared>& shared)
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->mutex);
            // The condition is tested before sleeping, so a job queued before this worker first
            // waits is not missed.
            shared->ready.wait(lock, [&] { return shared->closed || !shared->jobs.empty(); });
            // An empty queue here means closed.
            if (shared->jobs.empty())
                return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job();
    }
}

} // namespace

MediaLoader& media_loader()
{
    // Never destroyed: workers may still finish a load while the program exits.
    static MediaLoader* loader = new MediaLoader;
    return *loader;
}

} // namespace app::packages
