#include "app/webview/webkit_library.hpp"

#include "base/library_table.hpp"

namespace app::webview {

namespace {

const base::LoadedTable<WebkitLibrary>& loaded()
{
    // JavaScriptCore's and libsoup's functions are found through WebKit, which needs them.
    static const auto once = base::load_library_table<WebkitLibrary>(
        "libwebkit2gtk-4.1.so.0", [](base::LibraryLoad& load, WebkitLibrary& table) {
#define OSTREL_WEBKIT_RESOLVE(name) load.resolve(table.name, #name);
            OSTREL_WEBKIT_CALLS(OSTREL_WEBKIT_RESOLVE)
#undef OSTREL_WEBKIT_RESOLVE
        });
    return once;
}

} // namespace

base::Result<const WebkitLibrary*> load_webkit() { return loaded().get(); }

const WebkitLibrary& webkit() { return loaded().loaded(); }

} // namespace app::webview
