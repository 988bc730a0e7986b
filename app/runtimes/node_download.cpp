/*
 * Downloads Node.js releases over HTTPS into memory and hands them on for installation. Requests
 * go through fetch, which applies the policy, the size limit and the time-outs, while two libcurl
 * callbacks collect the answer in a shared Transfer. Installing the latest release reads the
 * index, takes the first of the sorted compatible releases, then downloads its checksums,
 * signature and archive for install_node_release. Apart from that path, node_mirror_setting tidies
 * and checks a distribution address given as text.
 */
#include "app/runtimes/node_download.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "app/runtimes/downloads.hpp"
#include "app/settings/profile_mutations.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "remote/api/curl_library.hpp"

namespace app::runtimes {

using remote_api::libcurl;

namespace {

using base::semver::Version;

const std::string policy_refusal = "Node.js downloads are disabled by organization policy";

// Without a callback downloads are allowed. The callback is asked anew on each call, so a policy
// change takes effect between two checks.
bool allowed(const NodeDownloadClient& client) { return !client.downloads_allowed || client.downloads_allowed(); }

// Shared by fetch and its callbacks. It lives on fetch's stack while the callbacks fill it on the
// downloads thread, which works because run_download blocks until the transfer has ended.
struct Transfer {
    CURL* easy { nullptr };
    std::uint64_t limit { 0 };
    std::string body;
    std::string reason;
    bool too_large { false };
    bool refused_status { false };
};

bool announced_too_large(Transfer& transfer)
{
    // The length stays negative when the server announces none. It must be tested before the cast,
    // since -1 as an unsigned number would exceed any limit.
    curl_off_t length = -1;
    return libcurl().curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK
        && length >= 0 && static_cast<std::uint64_t>(length) > transfer.limit;
}

long status_of(CURL* easy)
{
    long status = 0;
    // The status stays 0 when no response has arrived, which fetch tells apart from a refusal.
    libcurl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Keeps the reason phrase of the last status line (after redirects, the answer's own).
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // "HTTP/1.1 404 Not Found" gives "Not Found", the text after the second space. Each new status
    // line replaces the phrase, and one without a second space clears it.
    if (line.starts_with("HTTP/")) {
        auto first = line.find(' ');
        auto second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        transfer->reason = second == std::string_view::npos ? std::string() : std::string(base::utf8::trim_ascii_space(line.substr(second + 1)));
    }
    // libcurl takes any other count as a failure and aborts the transfer.
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const long status = status_of(transfer->easy);
    if (status < 200 || status > 299) {
        transfer->refused_status = true;
        return 0; // the status decides; the body of a refusal is not wanted
    }
    // An announced length over the limit stops the transfer at its first chunk; the running sum
    // catches answers that announce none. With a limit of 100 and 90 bytes held, a chunk of 10 is
    // kept and one of 11 refused.
    if (announced_too_large(*transfer) || transfer->body.size() + bytes > transfer->limit) {
        transfer->too_large = true;
        // Returning 0 makes libcurl fail with a general write error, so the flag is what lets
        // fetch name the real cause.
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// The base without its trailing slashes, "/", and the rest.
std::string join_url(std::string_view base_url, std::string_view rest)
{
    // Gives exactly one slash at the joint: "dist//" and "index.json" become "dist/index.json".
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    return fmt::format("{}/{}", base_url, rest);
}

base::Result<std::string> fetch(const NodeDownloadClient& client, const std::string& url, std::uint64_t limit)
{
    if (!allowed(client))
        return base::fail(policy_refusal);
    // Made first: it sets libcurl up for the process.
    auto made = remote_api::CurlTransfer::make();
    if (!made)
        return base::fail("Starting downloads: the HTTP client could not be created");
    std::shared_ptr<remote_api::CurlTransfer> request = std::move(*made);
    CURLU* parsed = libcurl().curl_url();
    // The address is parsed before the request so that a malformed one and a wrong scheme get
    // their own messages. With no flags set, an address lacking a scheme is an error rather than
    // being given a guessed one.
    const CURLUcode parse = libcurl().curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    if (parse == CURLUE_OK)
        libcurl().curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
    // Copied before curl_free releases the string; the pointer is still null when parsing failed.
    const std::string scheme_text = scheme ? scheme : "";
    libcurl().curl_free(scheme);
    libcurl().curl_url_cleanup(parsed);
    if (parse != CURLUE_OK)
        return base::fail(libcurl().curl_url_strerror(parse));
    if (scheme_text != "https")
        return base::fail("Use an HTTPS Node distribution URL");

    Transfer transfer;
    transfer.limit = limit;
    transfer.easy = request->easy();
    CURL* easy = transfer.easy;
    libcurl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Both settings are needed: the first covers the address itself, the second the redirects, so
    // an HTTPS server cannot send the download on to plain HTTP.
    libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    libcurl().curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    libcurl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    libcurl().curl_easy_setopt(easy, CURLOPT_USERAGENT, "Ostrel");
    libcurl().curl_easy_setopt(
        easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.connect_timeout.count() * 1000));
    // Aborts when the speed stays below one byte per second for read_timeout. This catches a
    // stalled connection, while the total time-out below also ends one that is merely slow.
    libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.read_timeout.count()));
    libcurl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(client.total_timeout.count() * 1000));
    if (client.ca_file)
        libcurl().curl_easy_setopt(easy, CURLOPT_CAINFO, client.ca_file->c_str());
    libcurl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    libcurl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    const auto ran = run_download(request);
    // The handle still belongs to request, which this function keeps alive, so the status and
    // length can be read after the run.
    const long status = status_of(easy);
    const bool announced_over = announced_too_large(transfer);

    // Tested before the run's own error, because on_body's refusal would otherwise surface as a
    // write error. A successful run counts too, since a refusal with an empty body never reaches
    // on_body. If the run failed for another reason, libcurl's message is used further down.
    if (status != 0 && (status < 200 || status > 299) && (ran || transfer.refused_status))
        return base::fail(fmt::format("Download failed ({} {})", status, transfer.reason));
    if (transfer.too_large || announced_over)
        return base::fail("Download exceeds the size limit");
    if (!ran)
        return tl::unexpected(ran.error());
    // The policy may have changed during the download; the body is then dropped.
    if (!allowed(client))
        return base::fail(policy_refusal);
    return std::move(transfer.body);
}

} // namespace

base::Result<std::string> download_node_file(const NodeDownloadClient& client, std::string_view base_url,
                                             std::string_view file_name, std::uint64_t limit)
{
    return fetch(client, join_url(base_url, file_name), limit);
}

base::Result<std::vector<NodeRelease>> fetch_node_release_index(const NodeDownloadClient& client,
                                                                std::string_view base_url,
                                                                const std::vector<std::string>& requirements)
{
    auto text = TRY(download_node_file(client, base_url, "index.json", node_index_limit));
    auto index = TRY(base::json::parse_document(text));
    if (index.kind != base::json::Node::Kind::Array)
        return base::fail(base::json::invalid_type(index, "a sequence"));
    const std::string tag = node_platform_tag();
    std::vector<NodeRelease> releases;
    for (const auto& element : index.items) {
        // These refer into index, which outlives the loop, so nothing is copied.
        std::string_view version_text;
        const base::json::Node* files = nullptr;
        const base::json::Node* lts = nullptr;
        for (const auto& member : element.members) {
            if (member.key == "version" && member.value.kind == base::json::Node::Kind::String)
                version_text = member.value.string;
            else if (member.key == "files")
                files = &member.value;
            else if (member.key == "lts")
                lts = &member.value;
        }
        // The index writes "v20.1.0" where the parser is given "20.1.0". An entry whose version
        // does not parse is skipped and does not fail the whole index.
        while (version_text.starts_with('v'))
            version_text.remove_prefix(1);
        auto version = base::semver::parse(version_text);
        if (!version)
            continue;
        // An incompatible release is merely skipped, but an error while checking the requirements
        // ends the call.
        if (!TRY(release_is_compatible(*version, requirements)))
            continue;
        // A release is kept only if its file list names this platform's tag; a missing list counts
        // as no match.
        const bool for_us = files && files->kind == base::json::Node::Kind::Array
            && std::any_of(files->items.begin(), files->items.end(), [&](const base::json::Node& file) {
                   return file.kind == base::json::Node::Kind::String && file.string == tag;
               });
        if (!for_us)
            continue;
        // Only a text value marks long-term support; false or a missing member does not.
        releases.push_back({ std::move(*version), lts && lts->kind == base::json::Node::Kind::String });
    }
    // Long-term support comes before a higher version: 23.0.0, 20.5.0 (LTS) and 22.1.0 (LTS)
    // become 22.1.0, 20.5.0, 23.0.0.
    std::stable_sort(releases.begin(), releases.end(), [](const NodeRelease& a, const NodeRelease& b) {
        if (a.lts != b.lts)
            return a.lts;
        return a.version > b.version;
    });
    // A successful result therefore holds at least one release, which install_latest_node_release
    // relies on when it takes the front.
    if (releases.empty())
        return base::fail(fmt::format("No compatible Node release for {} and {}", tag, requirement_list_text(requirements)));
    return releases;
}

base::Result<std::filesystem::path> download_node_release_files(const NodeDownloadClient& client,
                                                                const NodeInstallContext& context,
                                                                std::string_view base_url, const Version& version)
{
    const std::string folder = join_url(base_url, "v" + version.text());
    // The archive is fetched last, so a missing checksum list or signature ends the call before
    // the archive is requested. Nothing is handed to install_node_release until all three are in
    // memory.
    auto checksums = TRY(download_node_file(client, folder, "SHASUMS256.txt", node_checksums_limit));
    auto signature = TRY(download_node_file(client, folder, "SHASUMS256.txt.sig", node_signature_limit));
    auto archive = TRY(download_node_file(client, folder, node_archive_name(version), node_archive_limit));
    return install_node_release(context, version, checksums, signature, archive);
}

base::Result<std::filesystem::path> install_latest_node_release(const NodeDownloadClient& client,
                                                                const NodeInstallContext& context,
                                                                std::string_view base_url,
                                                                const std::vector<std::string>& requirements,
                                                                const std::optional<Version>& version)
{
    const std::string trimmed(base::utf8::trim_ascii_space(base_url));
    Version chosen;
    // A given version is used as it is: the index is not fetched and the requirements are not
    // consulted.
    if (version) {
        chosen = *version;
    } else {
        auto releases = TRY(fetch_node_release_index(client, trimmed, requirements));
        chosen = releases.front().version;
    }
    return download_node_release_files(client, context, trimmed, chosen);
}

base::Result<std::optional<std::string>> node_mirror_setting(std::string_view text)
{
    std::string url(base::utf8::trim_ascii_space(text));
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    // libcurl has to be loaded before its functions are called; here no CurlTransfer is made that
    // would do it, as in fetch.
    TRY(remote_api::load_curl());
    std::unique_ptr<CURLU, decltype(&::curl_url_cleanup)> parsed(libcurl().curl_url(), libcurl().curl_url_cleanup);
    if (url.empty() || libcurl().curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return base::fail(std::string(node_mirror_refusal));
    // Gives nothing for a part the address lacks, so the test below can treat presence itself as
    // the reason to refuse.
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (libcurl().curl_url_get(parsed.get(), which, &value, 0) != CURLUE_OK || !value)
            return std::nullopt;
        std::string out(value);
        libcurl().curl_free(value);
        return out;
    };
    // Paths are later appended to the address as text, so after a query or fragment they would
    // become part of it instead of the path. A missing scheme also compares unequal to "https".
    if (part(CURLUPART_SCHEME) != "https" || part(CURLUPART_USER) || part(CURLUPART_PASSWORD) || part(CURLUPART_QUERY)
        || part(CURLUPART_FRAGMENT))
        return base::fail(std::string(node_mirror_refusal));
    // Compared after trimming, so spaces around the official address or slashes after it make no
    // difference. The empty optional means no mirror and is a success, unlike the refusals above.
    if (url == settings::official_node_distribution)
        return std::optional<std::string> {};
    return std::optional<std::string> { std::move(url) };
}

} // namespace app::runtimes
