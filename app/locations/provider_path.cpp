/*
 * Turns provider URIs into a scheme and a list of components, and back. Components are held
 * decoded: `parse` and `join_relative` split text at "/" and send segments through
 * `decoded_component`, while `child` checks a name without decoding it. `to_uri` encodes again on
 * the way out, so different spellings of one path print alike. `host_uri` and
 * `read_provider_uri_field` are built on these.
 */
#include "app/locations/provider_path.hpp"

#include "base/hex.hpp"
#include "base/utf8.hpp"

namespace app::locations {

namespace {

// The unreserved characters of RFC 3986 plus ":", so "x:y~z" prints unchanged. Bytes of multi-byte
// UTF-8 characters fall outside these ranges and get encoded.
bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'
        || c == '~' || c == ':';
}

std::string percent_encode(std::string_view component)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(component.size());
    for (char ch : component) {
        // The shift and the table index below need an unsigned value; a negative `char` would
        // index outside `hex`.
        auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else {
            // High four bits first, then the low four: a space, 0x20, gives "%20".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

bool is_valid_scheme(std::string_view scheme)
{
    if (scheme.empty())
        return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(scheme.front()))
        return false;
    for (char c : scheme)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Also false for invalid UTF-8. The check works on code points, not bytes, so U+0085, stored as C2
// 85, is found as a control character.
bool is_valid_provider_component(std::string_view component)
{
    if (component.empty() || component == "." || component == "..")
        return false;
    std::size_t pos = 0;
    while (pos < component.size()) {
        auto decoded = base::utf8::decode(component, pos);
        if (!decoded)
            return false;
        char32_t cp = decoded->code_point;
        if (cp == '/' || cp == '\\' || base::utf8::is_control(cp))
            return false;
        pos += decoded->length;
    }
    return true;
}

namespace {

// One segment of a typed path as a component: percent-decoded, valid UTF-8 and a valid name.
base::Result<std::string> decoded_component(std::string_view segment)
{
    // Decoding comes before the checks, so "%2F" and "%2e%2e" are judged as "/" and ".." and
    // refused.
    std::string piece = base::percent_decode(segment);
    // The component check would refuse invalid UTF-8 as well, but with the general message.
    if (!base::utf8::is_valid(piece))
        return base::fail("invalid utf-8 sequence in percent-encoded filesystem path");
    if (!is_valid_provider_component(piece))
        return base::fail("Invalid filesystem path component");
    return piece;
}

} // namespace

base::Result<std::optional<ProviderPath>> ProviderPath::parse(std::string_view text)
{
    std::size_t sep = text.find("://");
    if (sep == std::string_view::npos)
        return std::optional<ProviderPath> {};
    std::string_view scheme = text.substr(0, sep);
    if (scheme.empty() || scheme.front() == '/' || scheme.front() == '.' || scheme.find('/') != std::string_view::npos
        || scheme.find('\\') != std::string_view::npos)
        return std::optional<ProviderPath> {};
    if (!is_valid_scheme(scheme))
        return base::fail("Invalid filesystem protocol");
    std::string_view rest = text.substr(sep + 3);
    // Looks at the text before decoding, so a literal "?" fails while "%3F" passes.
    if (rest.find_first_of("?#@") != std::string_view::npos)
        return base::fail("Encode special characters in filesystem locations");
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    ProviderPath path;
    for (char c : scheme)
        path.scheme += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    // For the root the loop would run once with an empty segment and fail.
    if (!rest.empty()) {
        std::size_t pos = 0;
        while (pos <= rest.size()) {
            std::size_t slash = rest.find('/', pos);
            std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
            path.components.push_back(TRY(decoded_component(rest.substr(pos, end - pos))));
            // After the last segment this is size() + 1, which ends the loop: "host/a%20b" has 10
            // characters, and `pos` goes 0, 5, 11.
            pos = end + 1;
        }
    }
    return std::optional<ProviderPath>(std::move(path));
}

base::Result<ProviderPath> ProviderPath::child(std::string_view name) const
{
    // The name is literal, not percent-decoded: a child "a%20b" keeps its percent sign and prints
    // as "a%2520b".
    if (!is_valid_provider_component(name))
        return base::fail("Invalid remote filename: " + std::string(name));
    ProviderPath out = *this;
    out.components.emplace_back(name);
    return out;
}

base::Result<ProviderPath> ProviderPath::join_relative(std::string_view relative) const
{
    ProviderPath out = *this;
    // "sub/" means "sub". A leading slash is kept, so "/x" starts with an empty segment and fails.
    while (!relative.empty() && relative.back() == '/')
        relative.remove_suffix(1);
    if (relative.empty())
        return out;
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t slash = relative.find('/', pos);
        std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
        std::string_view segment = relative.substr(pos, end - pos);
        pos = end + 1;
        // Compared before decoding, so an encoded ".." is no step up. From {"a"}, "./b%20c/../d"
        // goes to {"a", "b c"}, back to {"a"}, then to {"a", "d"}.
        if (segment == "..") {
            // At the root there is nothing to remove, and `pop_back` on an empty vector is
            // undefined.
            if (!out.components.empty())
                out.components.pop_back();
        } else if (segment != ".") {
            out.components.push_back(TRY(decoded_component(segment)));
        }
    }
    return out;
}

std::string ProviderPath::to_uri() const
{
    std::string out = scheme + "://";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i)
            out += '/';
        out += percent_encode(components[i]);
    }
    return out;
}

std::string ProviderPath::host_uri() const
{
    std::string text = to_uri();
    return scheme + ":/" + text.substr(scheme.size() + 3);
}

base::Result<ProviderPath> read_provider_uri_field(std::string text)
{
    auto parsed = ProviderPath::parse(text);
    text.clear();
    if (!parsed)
        return base::fail(parsed.error());
    // The outer result held no error, but the inner optional is empty: the text is no provider
    // URI, which a field of this kind does not accept.
    if (!*parsed)
        return base::fail("Expected a filesystem protocol URI");
    return std::move(**parsed);
}

} // namespace app::locations
