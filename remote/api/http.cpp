/*
 * Builds and takes apart the text used in HTTP requests and messages. The encoders walk their
 * input byte by byte, so a UTF-8 character becomes one escape per byte, and they differ in the
 * bytes they keep. They do not recognise text that is already encoded: a second pass would turn
 * "%20" into "%2520". URL parsing is left to libcurl, loaded on first use, and the result is then
 * narrowed to http and https.
 */
#include "remote/api/http.hpp"

#include <arpa/inet.h>
#include <cstring>

#include "base/hex.hpp"
#include "remote/api/curl_library.hpp"

namespace remote_api {

namespace {

// Writes the high four bits, then the low four: 0x2F gives "%2F". The unsigned type keeps `byte >>
// 4` within 0 to 15, the range of the digit table.
void escape(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

} // namespace

std::string encode_path_segment(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Slash and percent are escaped too, so the text stays one segment: "a/b%" becomes "a%2Fb%25".
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"#<>?^`{}/%", c))
            escape(out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string aws_uri_encode(std::string_view text, bool keep_slash)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The ranges are spelled out because isalnum depends on the locale. With `keep_slash`,
        // "a/b c" gives "a/b%20c"; without it, "a%2Fb%20c".
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~';
        if (unreserved || (keep_slash && c == '/'))
            out += static_cast<char>(c);
        else
            escape(out, c);
    }
    return out;
}

std::string form_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // A plus sign is not kept, since "+" stands for a space here: "a+b c" becomes "a%2Bb+c".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.'
            || c == '_')
            out += char(c);
        else if (c == ' ')
            out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string http_status_text(long status)
{
    const char* phrase = nullptr;
    switch (status) {
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 204: phrase = "No Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 409: phrase = "Conflict"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Content Too Large"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 507: phrase = "Insufficient Storage"; break;
    default: break;
    }
    // A status outside the table, such as 599, gives "599" with no trailing space.
    std::string text = std::to_string(status);
    if (phrase)
        text += std::string(" ") + phrase;
    return text;
}

base::Result<HttpUrl> parse_http_url(const std::string& text)
{
    // Must succeed before `libcurl()` is used below.
    TRY(load_curl());
    CURLU* url = libcurl().curl_url();
    if (!url)
        return base::fail("Invalid URL");
    HttpUrl parsed;
    // With no flags given, libcurl guesses no scheme, so text such as "host/a" is refused here.
    bool ok = libcurl().curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    // Copies one part into `out`, frees libcurl's string and returns whether the part was there. A
    // missing required part clears `ok`, which refuses the whole URL after the handle is released.
    auto part = [&](CURLUPart which, std::string& out, bool required) {
        char* value = nullptr;
        CURLUcode code = libcurl().curl_url_get(url, which, &value, 0);
        bool present = code == CURLUE_OK && value;
        if (present)
            out = value;
        else if (required)
            ok = false;
        libcurl().curl_free(value);
        return present;
    };
    std::string unused;
    if (ok) {
        part(CURLUPART_SCHEME, parsed.scheme, true);
        part(CURLUPART_HOST, parsed.host, true);
        part(CURLUPART_PORT, parsed.port, false);
        part(CURLUPART_PATH, parsed.path, true);
        // `unused` just receives the text: the result tells that a user name or password is
        // present, not what it is.
        parsed.credentials = part(CURLUPART_USER, unused, false) | part(CURLUPART_PASSWORD, unused, false);
        parsed.query = part(CURLUPART_QUERY, unused, false);
        parsed.fragment = part(CURLUPART_FRAGMENT, unused, false);
    }
    libcurl().curl_url_cleanup(url);
    if (!ok || (parsed.scheme != "http" && parsed.scheme != "https") || parsed.host.empty())
        return base::fail("Invalid URL");
    parsed.origin = parsed.scheme + "://" + parsed.host + (parsed.port.empty() ? "" : ":" + parsed.port);
    return parsed;
}

bool is_loopback_host(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost")
        return true;
    // inet_pton needs a zero-terminated string, which a string_view does not promise.
    std::string text(host);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

} // namespace remote_api
