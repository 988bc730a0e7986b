/*
 * Checks the fields of a remote connection profile, tells whether its password would travel
 * unencrypted, and names its location. Endpoints are taken apart by libcurl's URL parser, wrapped
 * in a small class that both the endpoint check and the cleartext check use. Validation stops at
 * the first failing rule, and later rules rely on the earlier ones having passed. Nothing here
 * contacts a server or reads a secret: a saved password shows only as a credential id.
 */
#include "app/remote/profiles.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "remote/api/curl_library.hpp"
#include "remote/api/http.hpp"
#include "remote/api/paths.hpp"

namespace app::remote {

using remote_api::libcurl;

namespace {

// One parsed URL, or the parser's description of why the text is none.
class ParsedUrl {
public:
    // curl is loaded first, since the calls below go through libcurl(). The handle sits in a
    // unique_ptr from the start, so a text that does not parse frees it on the way out.
    static base::Result<ParsedUrl> parse(const std::string& text)
    {
        TRY(remote_api::load_curl());
        std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> url(libcurl().curl_url(), libcurl().curl_url_cleanup);
        if (!url)
            return base::fail("out of memory");
        // Any scheme parses, so that a wrong one is named as such rather than as a bad URL.
        CURLUcode code = libcurl().curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        if (code != CURLUE_OK)
            return base::fail(libcurl().curl_url_strerror(code));
        return ParsedUrl(std::move(url));
    }

    // The part, none when the URL has none.
    std::optional<std::string> part(CURLUPart which) const
    {
        // curl allocates the string it returns, so it is copied and then freed with curl_free.
        // With flags 0 the part comes as written, without percent-decoding.
        char* value = nullptr;
        if (libcurl().curl_url_get(m_url.get(), which, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        std::string out(value);
        libcurl().curl_free(value);
        return out;
    }

private:
    // Private, so that parse() is the one way in and m_url holds a parsed, non-null handle.
    explicit ParsedUrl(std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> url)
        : m_url(std::move(url))
    {
    }
    std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> m_url;
};

// The order is the one the error message shows: for FTP, "Expected a ftps or ftp server URL". The
// views point to literals, so they stay valid after the vector is gone.
std::vector<std::string_view> schemes_of(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Ftp:
        return { "ftps", "ftp" };
    case Protocol::Smb:
        return { "smb" };
    case Protocol::Webdav:
    case Protocol::S3:
        break;
    }
    return { "https", "http" };
}

std::optional<base::Error> check_endpoint(const Profile& profile)
{
    auto url = ParsedUrl::parse(profile.endpoint);
    if (!url)
        return url.error().context("Enter a complete server URL");
    auto schemes = schemes_of(profile.protocol);
    auto scheme = url->part(CURLUPART_SCHEME);
    // The parser gives the scheme in lower case: an upper-case one passes.
    bool known = scheme && std::find(schemes.begin(), schemes.end(), *scheme) != schemes.end();
    auto host = url->part(CURLUPART_HOST);
    if (!known || !host || host->empty()) {
        std::string names;
        for (std::string_view s : schemes)
            names += (names.empty() ? "" : " or ") + std::string(s);
        return base::Error("Expected a " + names + " server URL");
    }
    if (url->part(CURLUPART_USER) || url->part(CURLUPART_PASSWORD) || url->part(CURLUPART_QUERY)
        || url->part(CURLUPART_FRAGMENT))
        return base::Error("Use the credential fields for sign-in details");
    if (profile.protocol == Protocol::Ftp || profile.protocol == Protocol::Smb) {
        auto path = url->part(CURLUPART_PATH);
        if (path && !path->empty() && *path != "/")
            return base::Error("Enter the remote root or share separately");
    }
    return std::nullopt;
}

// Slashes at both ends are ignored, and a root of nothing else means the top. "/top/sub/" becomes
// "top/sub", whose pieces "top" and "sub" are checked one by one.
bool valid_root(std::string_view root)
{
    while (!root.empty() && root.front() == '/')
        root.remove_prefix(1);
    while (!root.empty() && root.back() == '/')
        root.remove_suffix(1);
    if (root.empty())
        return true;
    for (std::size_t start = 0;;) {
        auto slash = root.find('/', start);
        // For the last piece `slash` is npos, and substr cuts the oversized count at the end of
        // the text.
        if (!remote_api::is_valid_remote_name(root.substr(start, slash - start)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace

std::string_view protocol_scheme(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Ftp:
        return "ftp";
    case Protocol::Webdav:
        return "webdav";
    case Protocol::Smb:
        return "smb";
    case Protocol::S3:
        break;
    }
    return "s3";
}

std::optional<base::Error> validate_profile(const Profile& profile)
{
    if (!remote_api::is_valid_remote_name(profile.name) || profile.name.find_first_of("@#?") != std::string::npos)
        return base::Error("Enter a connection name without slashes or URL delimiters");
    if (!valid_root(profile.root))
        return base::Error("Invalid remote root path");
    // S3 alone may leave the endpoint empty; for the other protocols an empty one goes to the
    // parser and fails there.
    if (!(profile.protocol == Protocol::S3 && profile.endpoint.empty()))
        if (auto endpoint = check_endpoint(profile))
            return endpoint;
    if ((profile.protocol == Protocol::Smb || profile.protocol == Protocol::S3)
        && !remote_api::is_valid_remote_name(profile.share))
        return base::Error("Enter a bucket or share name");
    bool secret = profile.credential_id.has_value();
    if (profile.protocol == Protocol::S3) {
        // Equal means that just one of the two is there: a user without a secret gives false ==
        // false, a secret without a user true == true. Both or neither pass.
        if (profile.user.empty() == secret)
            return base::Error("Enter both the S3 access key ID and secret access key, or use an AWS profile");
        if (profile.endpoint.empty())
            return std::nullopt;
        if (profile.region.empty())
            return base::Error("Enter the region for the S3 endpoint");
        // An empty user also means no saved secret here, because the check above passed, so an AWS
        // profile is the remaining source of keys.
        if (profile.user.empty() && profile.aws_profile.empty())
            return base::Error("Choose an AWS profile or enter access keys for the custom endpoint");
        return std::nullopt;
    }
    // A user without a saved password passes, and so does a profile with neither.
    if (secret && profile.user.empty())
        return base::Error("Enter a username for the saved password");
    return std::nullopt;
}

std::optional<std::string> cleartext_password_host(const Profile& profile)
{
    // S3 signs with its secret and never sends it; SMB has its own challenge.
    bool sends_password = profile.protocol == Protocol::Ftp || profile.protocol == Protocol::Webdav;
    if (!sends_password || profile.user.empty() || !profile.credential_id)
        return std::nullopt;
    auto url = ParsedUrl::parse(profile.endpoint);
    if (!url)
        return std::nullopt;
    auto scheme = url->part(CURLUPART_SCHEME);
    auto host = url->part(CURLUPART_HOST);
    if (!scheme || !host || (*scheme != "ftp" && *scheme != "http") || remote_api::is_loopback_host(*host))
        return std::nullopt;
    return host;
}

// The endpoint is not part of the location, so two profiles with the same protocol and name share
// one.
locations::ProviderPath connection_location(const Profile& profile)
{
    return locations::ProviderPath { std::string(protocol_scheme(profile.protocol)), { profile.name } };
}

} // namespace app::remote
