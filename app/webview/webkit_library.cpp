#include "app/webview/webkit_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "base/fatal.hpp"

namespace app::webview {

namespace {

struct Loaded {
    WebKitLibrary functions {};
    std::string error {};
};

const Loaded& loaded()
{
    static const Loaded once = [] {
        Loaded out;
        // Kept for the life of the process: pages and their callbacks point into it.
        void* handle = ::dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            out.error = why ? why : "libwebkit2gtk-4.1.so.0 cannot be loaded";
            return out;
        }
#define OSTREL_WEBKIT_RESOLVE(name)                                                                                    \
    if (out.error.empty()) {                                                                                           \
        out.functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                              \
        if (!out.functions.name)                                                                                       \
            out.error = "WebKitGTK has no " #name;                                                                     \
    }
        OSTREL_WEBKIT_FUNCTIONS(OSTREL_WEBKIT_RESOLVE)
#undef OSTREL_WEBKIT_RESOLVE
        return out;
    }();
    return once;
}

} // namespace

base::Result<const WebKitLibrary*> load_webkit()
{
    const Loaded& library = loaded();
    if (!library.error.empty())
        return base::fail(base::Error(library.error).context("Could not load WebKitGTK"));
    return &library.functions;
}

const WebKitLibrary& webkit()
{
    const Loaded& library = loaded();
    if (!library.error.empty())
        base::fatal("WebKitGTK used before it was loaded");
    return library.functions;
}

} // namespace app::webview
