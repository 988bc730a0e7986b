// libcurl brings its TLS, HTTP/2, SSH, LDAP and Kerberos libraries with it: linked with the
// program, their loading held every start's first window back although the start makes no
// request. It is loaded with the first transfer or URL parse instead, and every call into it
// goes through this table. curl.h's option type checks are macros named like the functions,
// which the table's members are: they are turned off, and code includes curl.h through here.
#pragma once

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "base/result.hpp"

namespace remote_api {

#define OSTREL_CURL_CALLS(X)                                                                                           \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_escape)                                                                                                \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_pause)                                                                                                 \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_strerror)                                                                                              \
    X(curl_free)                                                                                                       \
    X(curl_getdate)                                                                                                    \
    X(curl_global_init)                                                                                                \
    X(curl_multi_add_handle)                                                                                           \
    X(curl_multi_cleanup)                                                                                              \
    X(curl_multi_fdset)                                                                                                \
    X(curl_multi_info_read)                                                                                            \
    X(curl_multi_init)                                                                                                 \
    X(curl_multi_perform)                                                                                              \
    X(curl_multi_poll)                                                                                                 \
    X(curl_multi_remove_handle)                                                                                        \
    X(curl_multi_setopt)                                                                                               \
    X(curl_multi_socket_action)                                                                                        \
    X(curl_multi_strerror)                                                                                             \
    X(curl_share_cleanup)                                                                                              \
    X(curl_share_init)                                                                                                 \
    X(curl_share_setopt)                                                                                               \
    X(curl_slist_append)                                                                                               \
    X(curl_slist_free_all)                                                                                             \
    X(curl_url)                                                                                                        \
    X(curl_url_cleanup)                                                                                                \
    X(curl_url_get)                                                                                                    \
    X(curl_url_set)                                                                                                    \
    X(curl_url_strerror)

struct CurlLibrary {
#define OSTREL_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    OSTREL_CURL_CALLS(OSTREL_CURL_MEMBER)
#undef OSTREL_CURL_MEMBER
};

// Loads the library and sets it up for the process (curl_global_init) on the first call, from
// any thread; an error names the library and says why it did not load.
base::Result<const CurlLibrary*> load_curl();

// The loaded library, for code that runs only after `load_curl` gave it.
const CurlLibrary& libcurl();

} // namespace remote_api
