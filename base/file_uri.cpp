/*
 * Converts between absolute local paths and file URIs byte by byte, without checking UTF-8 or
 * touching the file system. Writing escapes with upper-case hexadecimal, and reading undoes each
 * escape once. Normalising chains the two, reading a URI to a path and writing it again, and hands
 * back its input when either step declines.
 */
#include "base/file_uri.hpp"

#include "base/hex.hpp"

namespace base {

namespace {

// The URL Standard's path percent-encode set, with "%" and "\" added (see the header).
bool escaped_in_path(unsigned char c)
{
    // Covers controls, space, DEL and each byte of a multi-byte UTF-8 character, so "é" becomes
    // %C3%A9.
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case '"':
    case '#':
    case '<':
    case '>':
    case '?':
    case '`':
    case '{':
    case '}':
    case '%':
    case '\\':
        return true;
    default:
        return false;
    }
}

// Folds only `text`, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string> path_to_file_uri(const std::filesystem::path& path)
{
    const std::string& native = path.native();
    if (native.empty() || native.front() != '/')
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + native.size());
    for (unsigned char c : native) {
        if (escaped_in_path(c)) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri)
{
    if (!starts_with_ignoring_case(uri, "file:"))
        return std::nullopt;
    std::string_view rest = uri.substr(5);
    // Cut before unescaping, so that an escaped %3F or %23 stays part of the path.
    if (auto end = rest.find_first_of("?#"); end != std::string_view::npos)
        rest = rest.substr(0, end);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !starts_with_ignoring_case(host, "localhost"))
            return std::nullopt;
        // The check above matches only a prefix; the length of 9 refuses hosts such as
        // "localhost.example".
        if (!host.empty() && host.size() != 9)
            return std::nullopt;
        rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    }
    if (rest.empty() || rest.front() != '/')
        return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        if (i + 2 >= rest.size())
            return std::nullopt;
        int high = base::hex_digit_value(rest[i + 1]);
        int low = base::hex_digit_value(rest[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        char c = char(high * 16 + low);
        if (c == '\0')
            return std::nullopt;
        path += c;
        // Skips the two digits, and the loop's own step passes the '%': "%2541" gives "%41", which
        // is not decoded again.
        i += 2;
    }
    return std::filesystem::path(std::move(path));
}

std::string normalize_file_uri(std::string_view uri)
{
    // A query or fragment would be lost on the way through a path, so such a URI is kept whole.
    if (!starts_with_ignoring_case(uri, "file:") || uri.find('%') == std::string_view::npos
        || uri.find_first_of("?#") != std::string_view::npos)
        return std::string(uri);
    auto path = file_uri_to_path(uri);
    if (!path)
        return std::string(uri);
    auto again = path_to_file_uri(*path);
    return again ? *again : std::string(uri);
}

} // namespace base
