#include "gui/svg_library.hpp"

#include <cairo.h>
#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace gui::svg_library {

namespace {

constexpr const char* library_name = "librsvg-2.so.2";

base::Result<Functions> load()
{
    void* library = ::dlopen(library_name, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        return base::fail(std::string("could not load ") + library_name + ": " + (why ? why : "not found"));
    }
    Functions f;
    std::string missing;
    auto take = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
        if (!slot)
            missing += missing.empty() ? name : std::string(", ") + name;
    };
    take(f.new_from_data, "rsvg_handle_new_from_data");
    take(f.get_intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
    take(f.get_intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
    take(f.get_geometry_for_element, "rsvg_handle_get_geometry_for_element");
    take(f.render_document, "rsvg_handle_render_document");
    if (!missing.empty())
        return base::fail(std::string(library_name) + " lacks " + missing);
    return f;
}

} // namespace

const base::Result<Functions>& functions()
{
    // Never destroyed: a thread still loading at exit must not find it gone.
    static std::once_flag once;
    static auto* loaded = new std::optional<base::Result<Functions>>;
    std::call_once(once, [] { loaded->emplace(load()); });
    return **loaded;
}

void load_in_background()
{
    std::thread([] {
        const auto& rsvg = functions();
        if (!rsvg)
            return;
        // The library readies itself (its types, the XML parser, its style sheet) with the
        // first document it reads and draws: a small one here, instead of the first icon.
        constexpr std::string_view warm_up
            = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16" fill="none" stroke="currentColor" stroke-width="1.5"><path d="m6 12 4-4-4-4"/></svg>)";
        RsvgHandle* handle = rsvg->new_from_data(reinterpret_cast<const guint8*>(warm_up.data()), warm_up.size(), nullptr);
        if (!handle)
            return;
        gdouble width = 0, height = 0;
        (void)rsvg->get_intrinsic_size_in_pixels(handle, &width, &height);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
        cairo_t* cr = cairo_create(surface);
        RsvgRectangle viewport { 0, 0, 16, 16 };
        (void)rsvg->render_document(handle, cr, &viewport, nullptr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        g_object_unref(handle);
    }).detach();
}

} // namespace gui::svg_library
