#include "gui/platform/gtk/glib_dispatcher.hpp"

#include <algorithm>
#include <memory>

#include <glib.h>

namespace gui {

struct GlibDispatcher::Pending {
    GlibDispatcher* owner;
    guint id { 0 };
    Runnable runnable;
};

namespace {

void destroy_pending(gpointer data) { std::unique_ptr<GlibDispatcher::Pending>(static_cast<GlibDispatcher::Pending*>(data)); }

} // namespace

int GlibDispatcher::run_pending(void* data)
{
    auto* pending = static_cast<Pending*>(data);
    {
        // Forget the source before running: the work may destroy this dispatcher.
        std::lock_guard lock(pending->owner->m_mutex);
        pending->owner->m_sources.erase(pending->id);
    }
    pending->runnable();
    return G_SOURCE_REMOVE;
}

void GlibDispatcher::add_source(Duration* delay, Runnable runnable)
{
    auto pending = std::make_unique<Pending>(Pending { this, 0, std::move(runnable) });
    auto* raw = pending.get();
    std::lock_guard lock(m_mutex);
    if (delay) {
        // Whole milliseconds, rounded up so that a timer never fires before its deadline.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(*delay, Duration::zero())).count();
        raw->id = g_timeout_add_full(G_PRIORITY_DEFAULT, guint(ms), run_pending, pending.release(), destroy_pending);
    } else
        raw->id = g_idle_add_full(G_PRIORITY_DEFAULT, run_pending, pending.release(), destroy_pending);
    m_sources.insert(raw->id);
}

GlibDispatcher::GlibDispatcher(unsigned background_threads)
    : m_main(std::this_thread::get_id())
{
    if (background_threads == 0)
        background_threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    m_thread_limit = background_threads;
}

GlibDispatcher::~GlibDispatcher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    m_ready.notify_all();
    for (auto& t : m_threads)
        t.join();
    // Work still queued in the main context would outlive us; drop it with its captures.
    std::unordered_set<unsigned> sources;
    {
        std::lock_guard lock(m_mutex);
        sources.swap(m_sources);
    }
    for (auto id : sources)
        g_source_remove(id);
}

bool GlibDispatcher::is_main_thread() const { return std::this_thread::get_id() == m_main; }

void GlibDispatcher::dispatch_on_main(Runnable runnable)
{
    // g_idle_add_full is thread-safe and wakes the main context. Never run inline, even on
    // the main thread: callers rely on the work coming later.
    add_source(nullptr, std::move(runnable));
}

void GlibDispatcher::dispatch_after(Duration delay, Runnable runnable) { add_source(&delay, std::move(runnable)); }

void GlibDispatcher::dispatch_background(Runnable runnable)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(runnable));
        // Threads are made when work waits for one, not up front: a start that made the whole
        // pool before its first frame paid for threads that frame never used.
        if (m_queue.size() > m_idle && m_threads.size() < m_thread_limit)
            m_threads.emplace_back([this] { worker(); });
    }
    m_ready.notify_one();
}

Instant GlibDispatcher::now() const { return Instant::steady_now(); }

void GlibDispatcher::worker()
{
    while (true) {
        Runnable next;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            m_ready.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            --m_idle;
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        next();
    }
}

} // namespace gui
