/*
 * Downloads registry documents, media and update files over HTTPS, with limits on size, time and
 * redirects. The public functions that fetch prepare a Sink for the body and run get under a
 * ClientRules; get makes one transfer per hop and lets the rules judge the next address. Bodies
 * pass through take_body, which counts them against the allowance as they arrive. The final status
 * comes back as a plain number, so it has to be checked before the body is used. Registry requests
 * read the organization policy anew at each hop.
 */
#include "app/packages/registry_client.hpp"

#include <functional>

#include <fmt/format.h>

#include "app/packages/registry_urls.hpp"
#include "app/runtimes/downloads.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/io.hpp"
#include "remote/api/curl_library.hpp"
#include "remote/api/curl_transfer.hpp"
#include "remote/api/http.hpp"

namespace app::packages {

using remote_api::libcurl;

using base::fail;
using base::Result;

namespace {

// Where a successful body goes: a text, or an open file.
struct Sink {
    // Bytes still allowed, not the original limit: take_body lowers it with what it keeps.
    std::uint64_t allowance { 0 };
    std::string* text { nullptr };
    int fd { -1 };
    bool over_limit { false };
    std::optional<base::Error> write_error {};
    CURL* easy { nullptr };
    bool checked_length { false };
};

long status_of(CURL* easy)
{
    long status = 0;
    libcurl().curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t n = size * count;
    long status = status_of(sink.easy);
    // Only a success is kept: a redirect's or an error's body is never read as the answer.
    if (status < 200 || status > 299)
        return n;
    // Done once per transfer, at its first kept bytes, so a declared length over the allowance
    // ends the download before anything is stored. A length of -1 means the server gave none, and
    // the running count below has to catch the excess.
    if (!sink.checked_length) {
        sink.checked_length = true;
        curl_off_t declared = -1;
        libcurl().curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared >= 0 && std::uint64_t(declared) > sink.allowance) {
            sink.over_limit = true;
            return 0;
        }
    }
    // A chunk that would cross the limit is refused whole: with 10 bytes left, a chunk of 10
    // passes and leaves 0, one of 11 ends the transfer.
    if (n > sink.allowance) {
        sink.over_limit = true;
        return 0;
    }
    sink.allowance -= n;
    if (sink.text) {
        sink.text->append(data, n);
    } else if (auto written = base::write_all(sink.fd, std::string_view(data, n)); !written) {
        sink.write_error = written.error();
        return 0;
    }
    return n;
}

// The rules of one kind of client: which addresses it may ask, which redirects it follows.
struct ClientRules {
    const char* user_agent;
    long read_timeout_seconds; // 0: none
    std::function<Result<void>(const std::string& url)> before_request;
    std::function<bool(std::size_t requested, const std::string& next)> follow;
    // This limit and the total one apply to a single hop, as each hop is a transfer of its own.
    long connect_timeout_ms { 12'000 };
    long total_timeout_ms { 180'000 };
    // Given: options of each request, and the caller's own decision on every redirect.
    const MediaRequestHooks* hooks { nullptr };
    // Receives the Content-Type of the last response, empty when there is none; null when the
    // caller does not want it.
    std::string* media_type { nullptr };
};

// One GET: redirects are followed here, one by one, only where the rules allow; a stopped
// redirect is the answer. Returns the final status.
Result<long> get(std::string_view first, Sink& sink, const ClientRules& rules)
{
    std::string url(first);
    // Counts requests from 1 but sets no ceiling: `follow` or the redirect hook must end a loop of
    // redirects.
    for (std::size_t requested = 1;; ++requested) {
        TRY(rules.before_request(url));
        auto transfer = TRY(remote_api::CurlTransfer::make());
        CURL* easy = transfer->easy();
        sink.easy = easy;
        sink.checked_length = false;
        libcurl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        // With following switched off, libcurl only reports the next address, so the rules see it
        // before it is asked for.
        libcurl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        libcurl().curl_easy_setopt(easy, CURLOPT_USERAGENT, rules.user_agent);
        libcurl().curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, rules.connect_timeout_ms);
        libcurl().curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, rules.total_timeout_ms);
        if (rules.read_timeout_seconds > 0) {
            // Ends a transfer that stays under one byte a second for the given time, so a stalled
            // server does not hold the worker until the total limit.
            libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            libcurl().curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, rules.read_timeout_seconds);
        }
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, take_body);
        libcurl().curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
        curl_slist* connect_to = nullptr;
        if (rules.hooks) {
            auto target = TRY(rules.hooks->prepare(url));
            connect_to = libcurl().curl_slist_append(nullptr, target.c_str());
            libcurl().curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to);
        }
        auto ran = runtimes::run_download(transfer);
        // libcurl does not copy this list, so it must live until the transfer has run. Without
        // hooks it is null, and freeing null does nothing.
        libcurl().curl_slist_free_all(connect_to);
        // The sink's errors come before `ran`: when take_body returns 0 to stop, libcurl reports
        // merely a failed write, and the real cause stands only in the sink.
        if (sink.write_error)
            return fail(*sink.write_error);
        if (sink.over_limit)
            return fail("Download exceeds the size limit");
        if (!ran)
            return tl::unexpected(ran.error());
        long status = status_of(easy);
        char* location = nullptr;
        libcurl().curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        if (rules.media_type) {
            char* type = nullptr;
            libcurl().curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
            *rules.media_type = type ? type : "";
        }
        // With hooks, any 3xx goes to them, even one without a Location, and `follow` is not
        // asked.
        if (rules.hooks && status >= 300 && status <= 399) {
            url = TRY(rules.hooks->redirect(requested, location ? std::optional<std::string>(location) : std::nullopt));
            continue;
        }
        if (status >= 300 && status <= 399 && location && rules.follow(requested, location)) {
            url = location;
            continue;
        }
        return status;
    }
}

Result<long> registry_get(std::string_view first, Sink& sink)
{
    // Taken once at the start; the redirect check gets it along with the policy in force at that
    // moment.
    const bool restricted_when_built = marketplace_restricted(*settings::current_extension_policy());
    const std::string initial(first);
    ClientRules rules {
        "Ostrel marketplace",
        0,
        [](const std::string& url) -> Result<void> {
            TRY(remote_api::parse_http_url(url));
            if (!is_allowed_registry_url(url, *settings::current_extension_policy()))
                return fail("Marketplace disabled by organization policy");
            return {};
        },
        [&](std::size_t requested, const std::string& next) {
            return registry_redirect_allowed(initial, requested, next, restricted_when_built,
                                             *settings::current_extension_policy());
        },
    };
    return get(first, sink, rules);
}

// Node.js and application update files: HTTPS, the gate asked before the request and again at
// every redirect, so a policy change takes effect at the next hop.
Result<long> download_get(std::string_view first, Sink& sink, const std::function<Result<void>()>& gate)
{
    // A refusal here is returned with the gate's own reason. At a redirect it only stops the hop,
    // and the caller then sees the 3xx status as a failed download.
    TRY(gate());
    ClientRules rules {
        "Ostrel",
        20,
        [](const std::string& url) -> Result<void> {
            auto parsed = TRY(remote_api::parse_http_url(url));
            if (parsed.scheme != "https")
                return fail("Unsupported URL scheme " + parsed.scheme);
            return {};
        },
        [&](std::size_t requested, const std::string& next) {
            // Ten requests at most: the redirects of requests 1 to 9 may be followed, that of the
            // tenth is returned as the answer.
            if (requested > 9)
                return false;
            auto parsed = remote_api::parse_http_url(next);
            return parsed && parsed->scheme == "https" && gate().has_value();
        },
    };
    return get(first, sink, rules);
}

Result<void> require_success(long status)
{
    if (status < 200 || status > 299) {
        std::string text = remote_api::http_status_text(status);
        if (text == std::to_string(status))
            text += " <unknown status code>";
        return fail(fmt::format("Download failed ({})", text));
    }
    return {};
}

} // namespace

Result<std::optional<std::string>> registry_get_json(std::string_view url)
{
    std::string body;
    Sink sink;
    sink.allowance = registry_metadata_limit;
    sink.text = &body;
    long status = TRY(registry_get(url, sink));
    // Not found is an ordinary answer here and gives an empty optional; the other callers of
    // registry_get treat it as a failure.
    if (status == 404)
        return std::optional<std::string> {};
    TRY(require_success(status));
    return std::optional<std::string> { std::move(body) };
}

Result<std::string> read_registry_body_capped(base::Fd file, std::uint64_t limit)
{
    std::string body;
    char buffer[65536];
    for (;;) {
        // One byte past the limit is enough to know the document is too large.
        const std::uint64_t room = limit - body.size();
        // With a limit of 10 and 8 bytes held, room is 2 and 3 are asked for; getting all 3 fails.
        // With exactly 10 held, 1 is still asked for, so a read of zero bytes can only mean the
        // end of the file.
        const std::size_t want = room < sizeof buffer ? std::size_t(room) + 1 : sizeof buffer;
        const std::size_t n = TRY(base::read_some(file.get(), buffer, want));
        if (n == 0)
            return body;
        if (n > room)
            return fail("Registry response exceeds the size limit");
        body.append(buffer, n);
    }
}

Result<std::string> block_on_registry_request(std::string_view url, std::uint64_t limit)
{
    TRY(check_registry_asset_url(url, *settings::current_extension_policy()));
    std::string body;
    Sink sink;
    sink.allowance = limit;
    sink.text = &body;
    TRY(require_success(TRY(registry_get(url, sink))));
    return body;
}

Result<FetchedBody> media_get(std::string_view url, std::uint64_t limit, const MediaRequestHooks& hooks)
{
    FetchedBody fetched;
    Sink sink;
    sink.allowance = limit;
    sink.text = &fetched.body;
    // Addresses and redirects are left to the hooks, which get asks before each request and at
    // each 3xx, so the two callbacks here decide nothing.
    ClientRules rules {
        "Ostrel/0.1 (Open VSX media)",
        10,
        [](const std::string&) -> Result<void> { return {}; },
        [](std::size_t, const std::string&) { return false; },
    };
    rules.connect_timeout_ms = 6'000;
    rules.total_timeout_ms = 30'000;
    rules.hooks = &hooks;
    rules.media_type = &fetched.media_type;
    TRY(require_success(TRY(get(url, sink, rules))));
    return fetched;
}

Result<FetchedBody> registry_get_media(std::string_view url, std::uint64_t limit)
{
    FetchedBody fetched;
    Sink sink;
    sink.allowance = limit;
    sink.text = &fetched.body;
    // No redirect is followed, so a 3xx ends as a failure instead of leading to another address.
    ClientRules rules {
        "Ostrel marketplace",
        0,
        [](const std::string& address) -> Result<void> {
            TRY(remote_api::parse_http_url(address));
            if (!is_allowed_registry_url(address, *settings::current_extension_policy()))
                return fail("Marketplace disabled by organization policy");
            return {};
        },
        [](std::size_t, const std::string&) { return false; },
    };
    rules.media_type = &fetched.media_type;
    TRY(require_success(TRY(get(url, sink, rules))));
    return fetched;
}

Result<void> download_registry_file(std::string_view url, std::uint64_t limit, int fd)
{
    Sink sink;
    sink.allowance = limit;
    // Bytes are written as they arrive, so a failed download may leave part of the file behind;
    // discarding it and closing the descriptor are up to the caller.
    sink.fd = fd;
    TRY(require_success(TRY(registry_get(url, sink))));
    return {};
}

Result<std::string> download_update_file(std::string_view url, std::uint64_t limit, bool user_initiated)
{
    std::string body;
    Sink sink;
    sink.allowance = limit;
    sink.text = &body;
    // The gate can run several times in one download, at the start and again at redirects, and
    // passes on the same `user_initiated` each time.
    TRY(require_success(TRY(download_get(url, sink, [&] { return settings::check_application_updates_allowed(user_initiated); }))));
    return body;
}

Result<void> download_update_package(std::string_view url, std::uint64_t limit, bool user_initiated, int fd)
{
    Sink sink;
    sink.allowance = limit;
    sink.fd = fd;
    TRY(require_success(TRY(download_get(url, sink, [&] { return settings::check_application_updates_allowed(user_initiated); }))));
    return {};
}

} // namespace app::packages
