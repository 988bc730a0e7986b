#include "remote/api/curl_library.hpp"

#include "base/crypto_library.hpp"
#include "base/library_table.hpp"

namespace remote_api {

namespace {

const base::LoadedTable<CurlLibrary>& loaded()
{
    static const auto once = [] {
        // It brings OpenSSL, which is set up the program's way before the library's first use.
        base::load_crypto_first();
        auto out
            = base::load_library_table<CurlLibrary>("libcurl.so.4", [](base::LibraryLoad& load, CurlLibrary& table) {
#define OSTREL_CURL_RESOLVE(name) load.resolve(table.name, #name);
                  OSTREL_CURL_CALLS(OSTREL_CURL_RESOLVE)
#undef OSTREL_CURL_RESOLVE
              });
        // Once, before any handle exists: libcurl's set-up is not safe beside other calls into it.
        if (!out.problem)
            if (CURLcode code = out.table.curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
                out.problem = std::string("Starting remote I/O: ") + out.table.curl_easy_strerror(code);
        return out;
    }();
    return once;
}

} // namespace

base::Result<const CurlLibrary*> load_curl() { return loaded().get(); }

const CurlLibrary& libcurl() { return loaded().loaded(); }

} // namespace remote_api
