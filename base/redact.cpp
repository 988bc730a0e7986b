#include "base/redact.hpp"

#include <array>

#include "base/utf8.hpp"

namespace base {

namespace {

// Query parameters whose value is a credential, compared ignoring ASCII case.
constexpr std::array<std::string_view, 14> secret_parameters { "password",     "passwd",
                                                               "pwd",          "pass",
                                                               "token",        "access_token",
                                                               "secret",       "client_secret",
                                                               "api_key",      "sig",
                                                               "signature",    "x-amz-signature",
                                                               "x-amz-credential", "x-amz-security-token" };

bool ends_url(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' || c == '>'
        || c == '`';
}

bool is_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-'
        || c == '.';
}

bool same_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (utf8::ascii_lower(a[i]) != utf8::ascii_lower(b[i]))
            return false;
    return true;
}

bool is_secret_parameter(std::string_view name)
{
    for (std::string_view secret : secret_parameters)
        if (same_ascii_case(name, secret))
            return true;
    return false;
}

// One URL from its scheme's "://" to its end: the user part's password and the secret
// query values replaced.
void append_redacted_url(std::string& out, std::string_view url)
{
    std::size_t authority_start = url.find("://") + 3;
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos)
        authority_end = url.size();
    std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    out.append(url.substr(0, authority_start));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user_part = authority.substr(0, at);
        std::size_t colon = user_part.find(':');
        if (colon != std::string_view::npos) {
            out.append(user_part.substr(0, colon + 1));
            out.append(redacted_secret);
        } else {
            out.append(user_part);
        }
        out.append(authority.substr(at));
    } else {
        out.append(authority);
    }
    std::string_view rest = url.substr(authority_end);
    std::size_t query = rest.find('?');
    if (query == std::string_view::npos) {
        out.append(rest);
        return;
    }
    out.append(rest.substr(0, query + 1));
    std::string_view params = rest.substr(query + 1);
    std::size_t fragment = params.find('#');
    std::string_view tail = fragment == std::string_view::npos ? std::string_view {} : params.substr(fragment);
    params = params.substr(0, fragment);
    for (std::size_t start = 0; start <= params.size();) {
        std::size_t end = params.find('&', start);
        if (end == std::string_view::npos)
            end = params.size();
        std::string_view pair = params.substr(start, end - start);
        std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && is_secret_parameter(pair.substr(0, eq))) {
            out.append(pair.substr(0, eq + 1));
            out.append(redacted_secret);
        } else {
            out.append(pair);
        }
        if (end == params.size())
            break;
        out.push_back('&');
        start = end + 1;
    }
    out.append(tail);
}

} // namespace

std::string redact_secrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (std::size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", mark + 3)) {
        std::size_t start = mark;
        while (start > done && is_scheme_char(text[start - 1]))
            --start;
        if (start == mark)
            continue;
        std::size_t end = mark + 3;
        while (end < text.size() && !ends_url(text[end]))
            ++end;
        out.append(text.substr(done, start - done));
        append_redacted_url(out, text.substr(start, end - start));
        done = end;
        mark = end - 3 < mark ? mark : end - 3;
    }
    out.append(text.substr(done));
    return out;
}

} // namespace base
