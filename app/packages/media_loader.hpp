// The media loader: one pool of three worker threads fed by one job queue, started on first
// use and shared by every load of the Extensions pages (README pictures, posters and videos,
// extension icons), so that a README of two dozen pictures on slow hosts never holds more
// than three connections and never blocks the UI thread. Each job runs to completion on one
// worker and answers exactly once: with its result, or with "Media loader is closed" when
// the loader is gone before the job ran.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "base/result.hpp"

namespace app::packages {

inline constexpr std::size_t media_loader_workers = 3;

class MediaLoader {
public:
    MediaLoader();
    ~MediaLoader();
    MediaLoader(const MediaLoader&) = delete;
    MediaLoader& operator=(const MediaLoader&) = delete;

    // Queues `load`; the workers start with the first job. `reply` receives the result on
    // the worker that ran it.
    template <typename T> void submit(std::function<base::Result<T>()> load, std::function<void(base::Result<T>)> reply)
    {
        // The answer is given once: by the job, or by the job's destruction when it never ran.
        struct Once {
            std::function<void(base::Result<T>)> reply;
            void answer(base::Result<T> result) { std::exchange(reply, nullptr)(std::move(result)); }
            ~Once()
            {
                if (reply)
                    answer(base::fail("Media loader is closed"));
            }
        };
        // Made in place: a copy would answer from its destructor.
        auto once = std::make_shared<Once>();
        once->reply = std::move(reply);
        enqueue([load = std::move(load), once]() mutable { once->answer(load()); });
    }

    // Stops the workers after the jobs they run; queued jobs answer that the loader is closed,
    // and so does every later submission.
    void close();
    // Workers started so far (0 before the first job).
    std::size_t workers() const;

    // The queue the workers share; they hold it, never the loader.
    struct Shared;

private:
    void enqueue(std::function<void()> job);
    std::shared_ptr<Shared> m_shared;
};

// The program's one loader; it lives until the program ends.
MediaLoader& media_loader();

} // namespace app::packages
