// WebKitGTK with the libraries it brings (JavaScriptCore, libsoup and their own) is more than
// a hundred and fifty shared objects: linked with the program, their loading and relocation
// alone held every start's first window back. They are loaded with the first webview page
// instead, and every call into them goes through this table.
#pragma once

#include <webkit2/webkit2.h>

#include "base/result.hpp"

namespace app::webview {

// The one list of WebKit, JavaScriptCore and libsoup functions the program calls through the
// table. X is a macro applied to each name in turn: below it writes one pointer member per name,
// in webkit_library.cpp one resolve call per name, so the members and the resolved symbols cannot
// drift apart. A new call needs one line here. The spelling must be that of the exported function,
// since it serves both as a C++ name and, through #name, as the text looked up. Every line except
// the last needs its trailing backslash, or the list ends early and the rest is read as stray
// code.
#define OSTREL_WEBKIT_CALLS(X)                                                                                         \
    X(jsc_value_is_string)                                                                                             \
    X(jsc_value_to_string)                                                                                             \
    X(soup_message_headers_append)                                                                                     \
    X(soup_message_headers_new)                                                                                        \
    X(webkit_javascript_result_get_js_value)                                                                           \
    X(webkit_navigation_action_get_request)                                                                            \
    X(webkit_navigation_policy_decision_get_navigation_action)                                                         \
    X(webkit_policy_decision_ignore)                                                                                   \
    X(webkit_policy_decision_use)                                                                                      \
    X(webkit_security_manager_register_uri_scheme_as_secure)                                                           \
    X(webkit_settings_new)                                                                                             \
    X(webkit_settings_set_allow_file_access_from_file_urls)                                                            \
    X(webkit_settings_set_allow_universal_access_from_file_urls)                                                       \
    X(webkit_settings_set_enable_developer_extras)                                                                     \
    X(webkit_settings_set_enable_javascript)                                                                           \
    X(webkit_settings_set_enable_write_console_messages_to_stdout)                                                     \
    X(webkit_settings_set_javascript_can_open_windows_automatically)                                                   \
    X(webkit_uri_request_get_uri)                                                                                      \
    X(webkit_uri_scheme_request_finish_with_response)                                                                  \
    X(webkit_uri_scheme_request_get_path)                                                                              \
    X(webkit_uri_scheme_response_new)                                                                                  \
    X(webkit_uri_scheme_response_set_content_type)                                                                     \
    X(webkit_uri_scheme_response_set_http_headers)                                                                     \
    X(webkit_uri_scheme_response_set_status)                                                                           \
    X(webkit_user_content_manager_add_script)                                                                          \
    X(webkit_user_content_manager_new)                                                                                 \
    X(webkit_user_content_manager_register_script_message_handler)                                                     \
    X(webkit_user_script_new)                                                                                          \
    X(webkit_user_script_unref)                                                                                        \
    X(webkit_web_context_get_security_manager)                                                                         \
    X(webkit_web_context_new_ephemeral)                                                                                \
    X(webkit_web_context_register_uri_scheme)                                                                          \
    X(webkit_web_context_set_cache_model)                                                                              \
    X(webkit_web_view_evaluate_javascript)                                                                             \
    X(webkit_web_view_evaluate_javascript_finish)                                                                      \
    X(webkit_web_view_get_snapshot)                                                                                    \
    X(webkit_web_view_get_snapshot_finish)                                                                             \
    X(webkit_web_view_get_type)                                                                                        \
    X(webkit_web_view_get_user_content_manager)                                                                        \
    X(webkit_web_view_load_uri)

// One function pointer per listed name, null until the loader has resolved it. Each member has the
// name of its function, so webkit().webkit_web_view_load_uri(view, uri) reads like the ordinary
// call. The WebKit header supplies only types and declarations: calling a function by its bare
// name would compile too, but would ask the linker for a library the program is not linked with.
// That is also why webkit_web_view_get_type is listed, as the header's checking cast macros name
// that function directly.
struct WebkitLibrary {
// Takes the pointer type from the header's own declaration, so a signature is never written twice.
// The operand of decltype is not evaluated, which means taking the address here leaves nothing to
// link. The leading :: picks the global function rather than the member of the same name being
// declared. For webkit_web_view_load_uri the result is a void (*)(WebKitWebView*, const gchar*)
// member that starts as nullptr.
#define OSTREL_WEBKIT_MEMBER(name) decltype(&::name) name = nullptr;
    // Unfolds the list into the members. The helper macro is dropped right after, while
    // OSTREL_WEBKIT_CALLS stays defined because the loader expands it once more.
    OSTREL_WEBKIT_CALLS(OSTREL_WEBKIT_MEMBER)
#undef OSTREL_WEBKIT_MEMBER
};

// Loads the library on the first call (on the thread that runs GTK) and keeps it for the
// process; an error names the library and says why it did not load.
base::Result<const WebkitLibrary*> load_webkit();

// The loaded library, for code that runs only once a page exists.
const WebkitLibrary& webkit();

} // namespace app::webview
