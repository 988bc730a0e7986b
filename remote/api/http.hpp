// What the backends that speak HTTP share: percent-encoding of path segments, the status
// line texts their messages quote, and which hosts count as this machine.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace remote_api {

// `text` with every byte outside the path-segment set of the URL Standard percent-encoded
// (C0 controls, space, `"#<>?^`{}`, "/", "%" and every non-ASCII byte), for one segment.
std::string encode_path_segment(std::string_view text);

// One name or value of an HTML form's query (application/x-www-form-urlencoded): letters,
// digits and "*-._" kept, a space as "+", every other byte percent-encoded in upper case.
std::string form_encode(std::string_view text);

// AWS's URI encoding: every byte but A–Z, a–z, 0–9 and "-._~" percent-encoded in upper-case
// hexadecimal; "/" kept only when `keep_slash` is set.
std::string aws_uri_encode(std::string_view text, bool keep_slash);

// "412 Precondition Failed": the status and its standard reason phrase (the number alone
// when the status has none).
std::string http_status_text(long status);

// An http or https URL split for requests.
struct HttpUrl {
    std::string scheme;
    std::string host;
    // "scheme://host[:port]" as requests name it.
    std::string origin;
    // The path as written, "/" at least.
    std::string path;
    // The port when the URL names one.
    std::string port;
    // Whether it carries a user name or password, a query, a fragment.
    bool credentials { false };
    bool query { false };
    bool fragment { false };
};

// The URL's parts; "Invalid URL" when it is not an http or https URL with a host.
base::Result<HttpUrl> parse_http_url(const std::string& url);

// True for "localhost", 127.0.0.0/8 and ::1 (with or without brackets).
bool is_loopback_host(std::string_view host);

} // namespace remote_api
