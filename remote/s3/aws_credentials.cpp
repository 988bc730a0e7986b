/*
 * Gathers S3 signing keys from environment variables, the two AWS INI files and the instance
 * metadata service, and returns those of the first source that has a full pair. An access key and
 * its secret are taken together from one source, while the region is looked up separately and may
 * come from another. An absent file or default profile lets the default search go on, but a file
 * that fails to read ends it, unless the environment already gave the keys. Failures of the
 * metadata service count as having no credentials there. Several buffers that held secrets are
 * wiped once the wanted values are copied out.
 */
#include "remote/s3/aws_credentials.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "base/wipe.hpp"
#include "remote/api/curl_transfer.hpp"

namespace remote_s3 {

namespace {

namespace fs = std::filesystem;

using Section = std::map<std::string, std::string>;
using IniFile = std::map<std::string, Section>;

std::string environment(const char* name)
{
    // An unset variable and an empty one come out the same, so callers only test empty().
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string trimmed(std::string_view text) { return std::string(base::utf8::trim_ascii_space(text)); }

fs::path aws_file(const char* variable, const char* name)
{
    if (std::string set = environment(variable); !set.empty())
        return set;
    std::string home = environment("HOME");
    // Without a home directory the path stays empty, which read_ini takes as a file that is not
    // there.
    if (home.empty())
        return {};
    return fs::path(home) / ".aws" / name;
}

// The sections of an AWS INI file, keys lower-cased as the AWS tools read them. Indented
// lines continue a nested setting ("s3 =" and its lines), which holds no credentials.
base::Result<IniFile> read_ini(const fs::path& path)
{
    IniFile sections;
    std::error_code ec;
    // An absent file gives no sections rather than an error, as having just one of the two files
    // is normal. With `ec` passed, exists() does not throw, and a check that fails counts as
    // absent.
    if (path.empty() || !fs::exists(path, ec))
        return sections;
    auto text = base::read_file(path);
    if (!text)
        return base::fail("Reading " + path.string() + ": " + text.error().message());
    base::WipeOnExit wipe(*text);
    // Null until the first header, so settings above it are dropped. Map nodes do not move, so the
    // pointer stays good while further sections are added.
    Section* current = nullptr;
    std::string_view rest = *text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view {} : rest.substr(end + 1);
        // Must look at the untrimmed line: trimming would remove the indent that marks a
        // continuation.
        if (line.empty() || line.front() == ' ' || line.front() == '\t')
            continue;
        std::string content = trimmed(line);
        if (content.empty() || content.front() == '#' || content.front() == ';')
            continue;
        if (content.front() == '[' && content.back() == ']') {
            // "[ profile dev ]" is stored as "profile dev". A header that comes twice returns to
            // the same section, where a later setting replaces an earlier one.
            current = &sections[trimmed(std::string_view(content).substr(1, content.size() - 2))];
            continue;
        }
        // Splits at the first "=" only, so a value that ends in "=" itself is kept whole.
        std::size_t equals = content.find('=');
        if (!current || equals == std::string::npos)
            continue;
        std::string key = trimmed(std::string_view(content).substr(0, equals));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        (*current)[key] = trimmed(std::string_view(content).substr(equals + 1));
        base::wipe(content);
    }
    return sections;
}

std::string value_of(const Section* section, const std::string& key)
{
    if (!section)
        return {};
    auto found = section->find(key);
    return found == section->end() ? std::string() : found->second;
}

std::string region_from_environment()
{
    std::string region = environment("AWS_REGION");
    return region.empty() ? environment("AWS_DEFAULT_REGION") : region;
}

// The profile's keys, or none when neither file has the profile at all.
base::Result<std::optional<AwsCredentials>> read_profile(const std::string& name)
{
    auto credentials = read_ini(aws_file("AWS_SHARED_CREDENTIALS_FILE", "credentials"));
    if (!credentials)
        return tl::unexpected(credentials.error());
    // Read even when the credentials file has the profile, because a profile's region is taken
    // from the config file alone.
    auto config = read_ini(aws_file("AWS_CONFIG_FILE", "config"));
    if (!config)
        return tl::unexpected(config.error());
    const Section* keyed = credentials->contains(name) ? &credentials->at(name) : nullptr;
    // The config file names every profile but the default one "profile name".
    const Section* configured = nullptr;
    if (auto found = config->find("profile " + name); found != config->end())
        configured = &found->second;
    else if (name == "default" && config->contains(name))
        configured = &config->at(name);
    // Tells a profile that does not exist from one that exists without keys; the callers treat the
    // two differently.
    if (!keyed && !configured)
        return std::optional<AwsCredentials>();
    AwsCredentials found;
    // The credentials file wins over the config file, as with the AWS tools.
    for (const Section* section : { keyed, configured }) {
        // Both halves must be in the same section. A credentials section with an ID but no secret
        // is passed over as a whole, so its ID is not joined with the config file's secret.
        if (!value_of(section, "aws_access_key_id").empty() && !value_of(section, "aws_secret_access_key").empty()) {
            found.access_key = value_of(section, "aws_access_key_id");
            found.secret_key = value_of(section, "aws_secret_access_key");
            found.session_token = value_of(section, "aws_session_token");
            break;
        }
    }
    found.region = region_from_environment();
    if (found.region.empty())
        found.region = value_of(configured, "region");
    // Has to follow the last value_of, since `configured` points into these maps; `found` holds
    // copies of its own.
    for (auto* file : { &*credentials, &*config })
        for (auto& [_, section] : *file)
            for (auto& [__, value] : section)
                base::wipe(value);
    return std::optional<AwsCredentials>(std::move(found));
}

// The metadata service answers on a link-local address within the machine; one that has none
// must not keep a connect waiting.
constexpr std::chrono::milliseconds metadata_deadline { 2000 };
constexpr long metadata_connect_ms = 1000;

// One request to the instance metadata service: its body on 200, else an error.
base::Result<std::string> metadata_request(const std::string& url, bool put, const std::vector<std::string>& headers)
{
    auto transfer = TRY(remote_api::CurlTransfer::make());
    CURL* easy = transfer->easy();
    const auto& curl = remote_api::libcurl();
    curl.curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl.curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // A redirect is not followed; its status is not 200 and so becomes an error below.
    curl.curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The service is on the machine's own link: never through a proxy.
    curl.curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl.curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, metadata_connect_ms);
    if (put) {
        curl.curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        // An empty body of stated length 0 makes curl send "Content-Length: 0", while the custom
        // request above keeps the method PUT.
        curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl.curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    }
    for (const auto& header : headers)
        transfer->add_header(header);
    core::CancelFlag cancel;
    TRY(remote_api::run_curl(transfer, cancel, metadata_deadline));
    if (long status = transfer->response_code(); status != 200)
        return base::fail("Instance metadata answered " + std::to_string(status));
    return std::move(transfer->body);
}

std::string json_text(const base::json::Value& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::optional<AwsCredentials> aws_instance_credentials()
{
    std::string disabled = environment("AWS_EC2_METADATA_DISABLED");
    // "TRUE" and "True" switch the lookup off too; another value, such as "1", does not.
    std::transform(disabled.begin(), disabled.end(), disabled.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (disabled == "true")
        return std::nullopt;
    std::string endpoint = environment("AWS_EC2_METADATA_SERVICE_ENDPOINT");
    if (endpoint.empty())
        endpoint = "http://169.254.169.254";
    while (endpoint.ends_with('/'))
        endpoint.pop_back();
    auto token = metadata_request(endpoint + "/latest/api/token", true, { "X-aws-ec2-metadata-token-ttl-seconds: 21600" });
    // There is no second try without a token: a service that gives none is treated as absent.
    if (!token || token->empty())
        return std::nullopt;
    base::WipeOnExit wipe_token(*token);
    std::vector<std::string> with_token { "X-aws-ec2-metadata-token: " + *token };
    base::WipeOnExit wipe_header(with_token.front());
    const std::string roles_url = endpoint + "/latest/meta-data/iam/security-credentials/";
    auto roles = metadata_request(roles_url, false, with_token);
    if (!roles)
        return std::nullopt;
    // The first role listed; a machine has at most one.
    std::string role = trimmed(std::string_view(*roles).substr(0, roles->find('\n')));
    // The name becomes the last segment of the next URL, so one with a slash would address another
    // path.
    if (role.empty() || role.find('/') != std::string::npos)
        return std::nullopt;
    auto keys = metadata_request(roles_url + role, false, with_token);
    if (!keys)
        return std::nullopt;
    base::WipeOnExit wipe_keys(*keys);
    auto parsed = base::json::parse(*keys);
    if (!parsed || !parsed->is_object() || json_text(*parsed, "Code") != "Success")
        return std::nullopt;
    AwsCredentials found { json_text(*parsed, "AccessKeyId"), json_text(*parsed, "SecretAccessKey"),
                           json_text(*parsed, "Token"), region_from_environment() };
    // `found` has its copies by now, so the strings inside the parsed document can be wiped in
    // place.
    for (auto& [_, value] : parsed->items())
        if (value.is_string())
            base::wipe(value.get_ref<std::string&>());
    if (found.access_key.empty() || found.secret_key.empty())
        return std::nullopt;
    // The region is an extra request of its own; when it fails the keys are still returned, with
    // an empty region.
    if (found.region.empty())
        if (auto region = metadata_request(endpoint + "/latest/meta-data/placement/region", false, with_token))
            found.region = trimmed(*region);
    return found;
}

base::Result<AwsCredentials> aws_profile_credentials(const std::string& profile)
{
    auto found = read_profile(profile);
    if (!found)
        return tl::unexpected(found.error());
    if (!*found)
        return base::fail("AWS profile not found: " + profile);
    // Testing one half is enough, as read_profile fills in both keys or neither.
    if ((*found)->access_key.empty())
        return base::fail("AWS profile has no access key: " + profile);
    return std::move(**found);
}

base::Result<AwsCredentials> aws_default_credentials()
{
    AwsCredentials from_environment { environment("AWS_ACCESS_KEY_ID"), environment("AWS_SECRET_ACCESS_KEY"),
                                      environment("AWS_SESSION_TOKEN"), {} };
    if (!from_environment.access_key.empty() && !from_environment.secret_key.empty()) {
        std::string name = environment("AWS_PROFILE");
        // Read just for its region. An error here is ignored, since the keys are already complete.
        auto profile = read_profile(name.empty() ? "default" : name);
        from_environment.region = region_from_environment();
        if (from_environment.region.empty() && profile && *profile)
            from_environment.region = (*profile)->region;
        return from_environment;
    }
    // A profile named explicitly is final: if it is missing or has no keys, neither "default" nor
    // the instance role is tried.
    if (std::string name = environment("AWS_PROFILE"); !name.empty())
        return aws_profile_credentials(name);
    auto found = read_profile("default");
    if (!found)
        return tl::unexpected(found.error());
    // A default profile that only sets a region falls through to the instance role, and its region
    // is not carried over.
    if (*found && !(*found)->access_key.empty())
        return std::move(**found);
    if (auto instance = aws_instance_credentials())
        return std::move(*instance);
    return base::fail("No AWS credentials found: enter an access key ID or an AWS profile");
}

} // namespace remote_s3
