// The dispatcher of the GTK platform: the GLib main context runs main-thread work and
// timers; a small pool of threads, made as work comes, runs background work. Needs no display, so it also
// serves processes without windows.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "gui/platform.hpp"

namespace gui {

class GlibDispatcher final : public PlatformDispatcher {
public:
    // Main-thread work runs on the default main context, owned by the calling thread.
    explicit GlibDispatcher(unsigned background_threads = 0);
    ~GlibDispatcher() override;

    bool is_main_thread() const override;
    void dispatch_on_main(Runnable runnable) override;
    void dispatch_after(Duration delay, Runnable runnable) override;
    void dispatch_background(Runnable runnable) override;
    Instant now() const override;

    struct Pending;

private:
    static int run_pending(void* data);
    void add_source(Duration* delay, Runnable runnable);
    void worker();

    std::thread::id m_main;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Runnable> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_thread_limit { 0 };
    // Workers waiting for work; a queued item beyond them makes a new worker, up to the limit.
    std::size_t m_idle { 0 };
    std::unordered_set<unsigned> m_sources;
    bool m_stopping { false };
};

} // namespace gui
