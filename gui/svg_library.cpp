/*
 * Resolves the librsvg functions the program calls out of the shared object, and can do so early
 * on a detached thread that also draws a tiny document. That thread and an ordinary caller go
 * through the same function-local static, so whichever comes first performs the load. Steps queued
 * beforehand are taken by the thread in one swap after its warm-up and run there in the order they
 * came.
 */
#include "gui/svg_library.hpp"

#include <cairo.h>

#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/library_table.hpp"

namespace gui::svg_library {

namespace {

const base::LoadedTable<Functions>& loaded()
{
    // Initialising a local static is thread-safe: callers arriving meanwhile block until it is
    // done. The lambda therefore fills the table once, and a failed load is kept like a good one,
    // not retried.
    static const auto once = base::load_library_table<Functions>("librsvg-2.so.2", [](base::LibraryLoad& load, Functions& f) {
        load.resolve(f.new_from_data, "rsvg_handle_new_from_data");
        load.resolve(f.get_intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
        load.resolve(f.get_intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
        load.resolve(f.get_geometry_for_element, "rsvg_handle_get_geometry_for_element");
        load.resolve(f.render_document, "rsvg_handle_render_document");
    });
    return once;
}

struct BackgroundWork {
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    // Guarded by `mutex` like the queue. Once true it stays true, so later work is dropped instead
    // of piling up in a queue nobody reads again.
    bool taken { false };
};

// Never destroyed: the detached thread may still look at it while the process ends.
BackgroundWork& background_work()
{
    static BackgroundWork& work = *new BackgroundWork;
    return work;
}

} // namespace

base::Result<const Functions*> functions() { return loaded().get(); }

const Functions& loaded_functions() { return loaded().loaded(); }

void after_background_load(std::function<void()> work)
{
    std::lock_guard lock(background_work().mutex);
    if (!background_work().taken)
        background_work().queue.push_back(std::move(work));
}

void load_in_background()
{
    std::thread([] {
        auto rsvg = functions();
        // Without the library the thread ends here, and the queued steps are not run.
        if (!rsvg)
            return;
        // The library readies itself (its types, the XML parser, its style sheet) with the
        // first document it reads and draws: a small one here, instead of the first icon.
        constexpr std::string_view warm_up
            = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5"><path d="m6 12 4-4-4-4"/></svg>)";
        RsvgHandle* handle
            = (*rsvg)->new_from_data(reinterpret_cast<const guint8*>(warm_up.data()), warm_up.size(), nullptr);
        if (!handle)
            return;
        gdouble width = 0, height = 0;
        (void)(*rsvg)->get_intrinsic_size_in_pixels(handle, &width, &height);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport { 0, 0, 16, 16 };
        (void)(*rsvg)->render_document(handle, cr, &viewport, nullptr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        std::vector<std::function<void()>> work;
        {
            // Setting the flag and emptying the queue under one lock leaves no gap: a step is
            // either in the swapped list or turned away. The steps run after the lock is released,
            // so one that calls `after_background_load` itself does not lock the mutex twice.
            std::lock_guard lock(background_work().mutex);
            background_work().taken = true;
            work.swap(background_work().queue);
        }
        for (auto& step : work)
            step();
    }).detach();
}

} // namespace gui::svg_library
