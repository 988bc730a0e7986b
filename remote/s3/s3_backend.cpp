/*
 * Presents an S3 bucket, or the part of it below a root prefix, as a tree of files and folders.
 * connect_s3 settles the endpoint, builds the S3Client and wraps an S3Backend around it. Requests
 * pass through S3Client::prepare, which signs them and sets up a curl transfer; send then runs one
 * to its end, while streamed_get and streamed_put return one still in progress. Object versions
 * are told apart by ETag, size and time, and ETags go out as conditions so that a changed object
 * is not overwritten unnoticed. ObjectWriter chooses how an upload travels, and S3ObjectVersion
 * saves edits over the version that was read.
 */
#include "remote/s3/s3_backend.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <ctime>
#include <mutex>
#include <pugixml.hpp>
#include <thread>

#include "base/sha256.hpp"
#include "base/wipe.hpp"
#include "remote/api/curl_library.hpp"
#include "remote/api/curl_transfer.hpp"
#include "remote/api/http.hpp"
#include "remote/api/object_reader.hpp"
#include "remote/api/paths.hpp"
#include "remote/api/records.hpp"
#include "remote/api/streamed_body.hpp"
#include "remote/s3/sigv4.hpp"

namespace remote_s3 {

using remote_api::libcurl;

using remote_api::RemoteEntry;
using remote_api::RemoteVersion;

namespace {

// How much of an upload is read at a time, and so also the distance between two cancel checks or
// progress reports.
constexpr std::size_t read_chunk = 1'048'576;
// S3 wants at least 5 MiB in every part but the last, which is the lower bound for this value.
constexpr std::size_t part_size = 8'388'608;
// The largest object one CopyObject request copies; larger ones the caller streams.
constexpr std::uint64_t single_copy_limit = 5ull << 30;
// The largest object one PUT stores.
constexpr std::uint64_t single_put_limit = 5ull << 30;

// An answer as the callers see it. While a transfer runs only `headers` fills up; status and body
// keep their defaults until answer_of copies them in, so ok() means nothing on a response still in
// progress.
struct Response {
    long status { 0 };
    std::string body;
    // Lower-case names.
    std::map<std::string, std::string> headers;

    std::optional<std::string> header(const std::string& name) const
    {
        auto it = headers.find(name);
        if (it == headers.end())
            return std::nullopt;
        return it->second;
    }
    // The <Code> of S3's XML error document, or empty when the body is no XML or has another root.
    // An answer to HEAD has no body, so there the status is all there is to go by.
    std::string error_code() const
    {
        pugi::xml_document document;
        if (!document.load_buffer(body.data(), body.size()))
            return {};
        return document.child("Error").child("Code").text().as_string();
    }
    // The status alone is not enough: S3 can answer a copy or the completion of a multipart upload
    // with 200 and report the failure in the body.
    bool ok() const { return status >= 200 && status < 300 && error_code().empty(); }
    bool precondition_failed() const { return status == 412 || error_code() == "PreconditionFailed"; }
    bool conflict() const { return error_code() == "OperationAborted" || status == 409; }
    // The service's answer as a sentence: its status and, when it sent one, its message.
    base::Error error() const
    {
        std::string text = "S3 answered " + remote_api::http_status_text(status);
        pugi::xml_document document;
        if (document.load_buffer(body.data(), body.size())) {
            std::string message = document.child("Error").child("Message").text().as_string();
            if (!message.empty())
                text += ": " + message;
        }
        return base::Error(text);
    }
};

// Called by libcurl for each header line. It must return the full byte count, as any other number
// makes curl break off the transfer.
size_t collect_header(char* data, size_t size, size_t count, void* user)
{
    auto* response = static_cast<Response*>(user);
    std::string_view line(data, size * count);
    // A status line starts a new answer, for instance the final one after an interim "100
    // Continue", so headers gathered before it are dropped.
    if (line.starts_with("HTTP/"))
        response->headers.clear();
    // Only the first colon separates, so the ones inside a time such as "15:04:00" stay in the
    // value. The status line normally has none and is skipped.
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        // A header sent twice keeps its last value.
        response->headers[name] = std::string(value);
    }
    return size * count;
}

// The time stamp that request signing needs, in UTC whatever the local zone: 15:10:00 on 28
// December 2026 gives "20261228T151000Z".
std::string amz_now()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Seconds since the epoch from a listing's time. Whatever follows the seconds is not read, so
// "2026-12-28T15:04:00.000Z" gives 1798470240; a text with fewer than six numbers gives none.
std::optional<std::int64_t> parse_iso_time(const std::string& text)
{
    std::tm parts {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm takes the fields as UTC; mktime would shift them by the local zone.
    return static_cast<std::int64_t>(timegm(&parts));
}

// What a write stores and which version it may replace.
struct WriteOptions {
    // The tag the object must still carry for the write to go through. With this unset and
    // `create_only` false the write has no condition.
    std::optional<std::string> if_match;
    bool create_only { false };
    std::optional<std::string> cache_control, content_type, content_disposition, content_encoding;
    std::map<std::string, std::string> user_metadata;

    void add_stored_headers(std::map<std::string, std::string>& headers) const
    {
        if (cache_control)
            headers["cache-control"] = *cache_control;
        // Always set, unlike the others, so that a stored object has a definite type.
        headers["content-type"] = content_type.value_or("application/octet-stream");
        if (content_disposition)
            headers["content-disposition"] = *content_disposition;
        if (content_encoding)
            headers["content-encoding"] = *content_encoding;
        for (const auto& [name, value] : user_metadata)
            headers["x-amz-meta-" + name] = value;
    }
    // Kept apart from the stored headers because a multipart upload sends the two at different
    // moments: what to store when it starts, the conditions when it completes.
    void add_preconditions(std::map<std::string, std::string>& headers) const
    {
        if (if_match)
            headers["if-match"] = *if_match;
        if (create_only)
            headers["if-none-match"] = "*";
    }
};

// The options with the If-Match tag unquoted, for a second try of a service that refused a
// tag the object still carries; none unless the tag is quoted hexadecimal (and "-").
std::optional<WriteOptions> unquoted_etag_options(const WriteOptions& options)
{
    if (!options.if_match)
        return std::nullopt;
    const std::string& tag = *options.if_match;
    // A weak tag, W/"...", does not start with a quote and is turned down here. A tag such as
    // "9b2c-3" in quotes passes and comes back as 9b2c-3 without them.
    if (tag.size() < 2 || tag.front() != '"' || tag.back() != '"')
        return std::nullopt;
    std::string inner = tag.substr(1, tag.size() - 2);
    for (char c : inner)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-')
            return std::nullopt;
    WriteOptions unquoted = options;
    unquoted.if_match = inner;
    return unquoted;
}

} // namespace

// Turns keys and headers into signed requests for one bucket. Its methods are const and each
// request has its own transfer and Response, so the backend, open readers and saved versions share
// one client.
class S3Client {
public:
    S3Client(remote_api::HttpUrl endpoint, S3Settings settings, bool bucket_in_host)
        : m_endpoint(std::move(endpoint))
        , m_settings(std::move(settings))
        , m_bucket_in_host(bucket_in_host)
    {
        // Leaves the prefix either empty or ending in one slash: a root of "/backups/2026/"
        // becomes "backups/2026/", and "/" becomes empty. key_of can then simply put it in front
        // of a path.
        std::string root = m_settings.root;
        while (!root.empty() && root.front() == '/')
            root.erase(0, 1);
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        m_prefix = root.empty() ? std::string() : root + "/";
        m_host = m_endpoint.origin.substr(m_endpoint.origin.find("://") + 3);
    }
    // Runs when the last holder lets go, which may be a reader or a saved version that outlived
    // the backend.
    ~S3Client()
    {
        base::wipe(m_settings.secret_key);
        base::wipe(m_settings.session_token);
    }

    // The empty path gives the prefix itself, which ends in a slash unless it is empty.
    std::string key_of(const std::string& path) const { return m_prefix + path; }
    const std::string& prefix() const { return m_prefix; }
    const std::string& bucket() const { return m_settings.bucket; }

    // One signed request as one step. `key` empty names the bucket.
    base::Result<Response> send(const std::string& method, const std::string& key,
                                const std::map<std::string, std::string>& query,
                                std::map<std::string, std::string> headers, std::string body,
                                const core::CancelFlag& cancel) const
    {
        // curl does not copy POSTFIELDS data, so the body lives on the heap and is shared with the
        // transfer.
        auto kept_body = std::make_shared<std::string>(std::move(body));
        auto prepared = prepare(method, key, query, std::move(headers), base::sha256_hex(*kept_body));
        if (!prepared)
            return tl::unexpected(prepared.error());
        auto& [transfer, response] = *prepared;
        CURL* easy = transfer->easy();
        // curl holds raw pointers to the response and the body. Tying both to the transfer keeps
        // them alive for as long as it lives, even when this function has returned before then.
        transfer->keep = std::make_shared<std::pair<std::shared_ptr<Response>, std::shared_ptr<std::string>>>(response, kept_body);
        // Done for an empty body too, so that the request states a length of 0. prepare's custom
        // method keeps PUT from turning into the POST that these options imply.
        if (method == "PUT" || method == "POST") {
            libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kept_body->data());
            // The explicit length lets a body contain zero bytes; without it curl would stop at
            // the first one.
            libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kept_body->size()));
        }
        // An error here means that no complete answer came. A refusal by the service is returned
        // as a Response, and callers must test ok() or the status themselves.
        if (auto ran = remote_api::run_curl(transfer, cancel, m_settings.stall); !ran)
            return tl::unexpected(ran.error());
        return answer_of(*transfer, *response);
    }

    // A GET whose answer's body is taken as it arrives.
    // A GET whose body comes as a stream; its headers are in the second member once a take
    // returned.
    base::Result<std::pair<remote_api::StreamedResponse, std::shared_ptr<const Response>>>
    streamed_get(const std::string& key, std::map<std::string, std::string> headers,
                 std::size_t hold = remote_api::StreamedResponse::default_hold) const
    {
        // The signature covers the payload's hash, and a GET has no payload, hence the hash of the
        // empty string.
        auto prepared = prepare("GET", key, {}, std::move(headers), base::sha256_hex(""));
        if (!prepared)
            return tl::unexpected(prepared.error());
        auto& [transfer, response] = *prepared;
        transfer->keep = response;
        auto started = remote_api::StreamedResponse::start(transfer, m_settings.stall, hold);
        if (!started)
            return tl::unexpected(started.error());
        return std::pair { std::move(*started), std::shared_ptr<const Response>(response) };
    }

    // The answer to a streamed request, kept by the loop that ran it once it ended; the
    // caller may look while the request still runs (after a step of its own timed out).
    struct StreamedAnswer {
        // Guards `answer`, which the completion callback may write while the uploading side reads
        // it.
        std::mutex mutex;
        std::optional<Response> answer;
    };

    // A PUT of `size` bytes whose body the caller streams in; the payload is not hashed
    // beforehand, so it is only sent where the link itself keeps it intact.
    base::Result<std::pair<remote_api::StreamedBody, std::shared_ptr<StreamedAnswer>>>
    streamed_put(const std::string& key, std::uint64_t size, std::map<std::string, std::string> headers) const
    {
        // The literal that request signing accepts in place of a body hash. Method, path, query
        // and signed headers are still covered by the signature; the body's bytes are not.
        auto prepared = prepare("PUT", key, {}, std::move(headers), "UNSIGNED-PAYLOAD");
        if (!prepared)
            return tl::unexpected(prepared.error());
        auto& [transfer, response] = *prepared;
        transfer->keep = response;
        // prepare set the method as a custom request; null takes that back and leaves the method
        // to the way StreamedBody sets up the upload.
        libcurl().curl_easy_setopt(transfer->easy(), CURLOPT_CUSTOMREQUEST, nullptr);
        auto answered = std::make_shared<StreamedAnswer>();
        auto body = remote_api::StreamedBody::start(
            transfer, size, m_settings.stall,
            [response, answered](const remote_api::CurlTransfer& done) -> std::optional<base::Error> {
                // The headers were collected during the transfer; status and body are added now
                // that it is done. ok() and error() are both evaluated before the answer is moved
                // from.
                Response answer = answer_of(done, *response);
                bool ok = answer.ok();
                base::Error error = answer.error();
                std::lock_guard lock(answered->mutex);
                answered->answer = std::move(answer);
                if (ok)
                    return std::nullopt;
                return error;
            });
        if (!body)
            return tl::unexpected(body.error());
        return std::pair { std::move(*body), answered };
    }

    // Whether a body can travel unhashed: TLS, or a server on this machine, keeps it intact.
    bool link_keeps_body_intact() const
    {
        // The setting overrides the link: with it on, even an https upload goes in hashed parts.
        return !m_settings.hash_every_body
            && (m_endpoint.scheme == "https" || remote_api::is_loopback_host(m_endpoint.host));
    }

    static Response answer_of(const remote_api::CurlTransfer& transfer, const Response& headers)
    {
        Response answer = headers;
        answer.status = transfer.response_code();
        answer.body = transfer.body;
        return answer;
    }

    // The object's metadata by HEAD; none when there is no such key.
    base::Result<std::optional<Response>> head(const std::string& key, const core::CancelFlag& cancel) const
    {
        auto answer = send("HEAD", key, {}, {}, {}, cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        // Only 404 means that there is no object. Other refusals, such as 403, stay errors, so a
        // lack of permission is not taken for absence.
        if (answer->status == 404)
            return std::optional<Response>();
        if (!answer->ok())
            return tl::unexpected(answer->error());
        return std::optional<Response>(std::move(*answer));
    }

    // Translates the headers of a HEAD or GET into the common metadata. Headers that are missing
    // or cannot be read leave their field at its default.
    static remote_api::ObjectMetadata metadata_of(const Response& head, bool is_dir)
    {
        remote_api::ObjectMetadata metadata;
        metadata.etag = head.header("etag");
        if (auto modified = head.header("last-modified")) {
            time_t seconds = libcurl().curl_getdate(modified->c_str(), nullptr);
            // curl_getdate answers -1 for a date it cannot read; the time is then left unset
            // instead of landing just before 1970.
            if (seconds != -1)
                metadata.modified_seconds = seconds;
        }
        if (auto length = head.header("content-length"); length && !is_dir)
            metadata.content_length = std::strtoull(length->c_str(), nullptr, 10);
        metadata.is_dir = is_dir;
        return metadata;
    }

    // The version of the object at `key`, without looking for a folder of that name.
    base::Result<std::optional<RemoteVersion>> object_version(const std::string& key, const core::CancelFlag& cancel) const
    {
        auto found = head(key, cancel);
        if (!found)
            return tl::unexpected(found.error());
        if (!*found)
            return std::optional<RemoteVersion>();
        // A key that ends in a slash is the marker object that stands for a folder.
        bool is_dir = !key.empty() && key.back() == '/';
        return std::optional<RemoteVersion>(remote_api::version_from_metadata(metadata_of(**found, is_dir)));
    }

    // Writes `content` in one request.
    base::Result<Response> put_object(const std::string& key, std::string content, const WriteOptions& options,
                                      const core::CancelFlag& cancel) const
    {
        // Content, stored headers and conditions travel in one request, so the service checks and
        // writes in one step. A refused condition comes back as a Response, not as an error.
        std::map<std::string, std::string> headers;
        options.add_stored_headers(headers);
        options.add_preconditions(headers);
        return send("PUT", key, {}, std::move(headers), std::move(content), cancel);
    }

private:
    // A signed transfer of `method` with the answer's headers collected; its body is the caller's.
    base::Result<std::pair<std::shared_ptr<remote_api::CurlTransfer>, std::shared_ptr<Response>>>
    prepare(const std::string& method, const std::string& key, const std::map<std::string, std::string>& query,
            std::map<std::string, std::string> headers, const std::string& payload_hash) const
    {
        SignedRequest request;
        // Bucket "b1" and key "a b" give "/b1/a%20b", or just "/a%20b" when the host already names
        // the bucket.
        request.path = (m_bucket_in_host ? std::string() : "/" + remote_api::aws_uri_encode(m_settings.bucket, false))
            + (key.empty() ? std::string() : "/" + remote_api::aws_uri_encode(key, true));
        // A request for the bucket itself with the bucket in the host has nothing left for its
        // path, yet a path needs at least "/".
        if (request.path.empty())
            request.path = "/";
        // The same text is signed and later put into the URL. Building it a second time could
        // order or encode it differently and spoil the signature.
        request.query = canonical_query(query);
        request.headers = std::move(headers);
        request.headers["host"] = m_host;
        if (!m_settings.session_token.empty())
            request.headers["x-amz-security-token"] = m_settings.session_token;
        // Path, query and headers must be final here; a later change to any of them would no
        // longer match the signature.
        sign_request(request, method, payload_hash, { m_settings.access_key, m_settings.secret_key, m_settings.region },
                     amz_now());
        auto made = remote_api::CurlTransfer::make();
        if (!made)
            return tl::unexpected(made.error());
        auto transfer = *made;
        CURL* easy = transfer->easy();
        std::string url = m_endpoint.origin + request.path + (request.query.empty() ? "" : "?" + request.query);
        libcurl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // A signed request goes to its own host only.
        libcurl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        auto response = std::make_shared<Response>();
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collect_header);
        // A raw pointer: the caller has to put the response into transfer->keep, as send,
        // streamed_get and streamed_put do.
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, response.get());
        // HEAD needs NOBODY. Named as a custom request, it would leave curl waiting for the body
        // that Content-Length announces.
        if (method == "HEAD")
            libcurl().curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else
            libcurl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        // A name with nothing after the colon removes curl's own header. Otherwise curl would
        // label a body as form data.
        if (!request.headers.contains("content-type"))
            transfer->add_header("Content-Type:");
        // Keeps curl from announcing a large body and then waiting for "100 Continue" before
        // sending it.
        transfer->add_header("Expect:");
        for (const auto& [name, value] : request.headers)
            transfer->add_header(name + ": " + value);
        return std::pair { transfer, response };
    }

    remote_api::HttpUrl m_endpoint;
    S3Settings m_settings;
    // AWS's own hosts take the bucket in the host name ("bucket.s3.region.amazonaws.com").
    bool m_bucket_in_host { false };
    // Empty, or without leading slashes and ending in exactly one.
    std::string m_prefix;
    std::string m_host;
};

namespace {

// An object written in parts of 8 MiB; one request when it fits in one part, a multipart
// upload otherwise, completed or aborted so that no partial object is left. Where the link
// keeps the body intact, a larger object up to the service's single-request limit streams in
// one PUT instead: the service then stores it as it arrives rather than joining parts.
class ObjectWriter {
public:
    // The initialiser of m_streams uses m_client because the parameter has been moved from by
    // then; this relies on m_client being declared before m_streams.
    ObjectWriter(std::shared_ptr<const S3Client> client, std::string key, WriteOptions options, std::uint64_t size)
        : m_client(std::move(client))
        , m_key(std::move(key))
        , m_options(std::move(options))
        , m_size(size)
        , m_streams(size > part_size && size <= single_put_limit && m_client->link_keeps_body_intact())
    {
    }

    // A chunk of `size` bytes for the next write to read into: one the streamed PUT already
    // sent, when there is one.
    std::string chunk(std::size_t size)
    {
        if (m_put)
            return m_put->first.chunk(size);
        return std::string(size, '\0');
    }

    base::Result<void> write(std::string chunk, const core::CancelFlag& cancel)
    {
        if (m_streams)
            return stream(std::move(chunk), cancel);
        m_buffer.append(chunk);
        // Sends every full 8 MiB and keeps the rest: an object of 20 MiB goes out as 8 and 8 here
        // and 4 in close. One of exactly 8 MiB leaves as a single part and close finds the buffer
        // empty.
        while (m_buffer.size() >= part_size) {
            std::string part = m_buffer.substr(0, part_size);
            m_buffer.erase(0, part_size);
            if (auto sent = send_part(std::move(part), cancel); !sent)
                return sent;
        }
        return {};
    }

    base::Result<void> close(const core::CancelFlag& cancel)
    {
        if (m_streams) {
            if (!m_put)
                return base::fail("S3 upload ended before its body");
            auto ended = m_put->first.finish(remote_api::StreamedBody::Completeness::Complete, cancel);
            // Noted whether or not the body ended well, as a refusal can come only after the last
            // byte.
            note_streamed_answer();
            return ended;
        }
        // No upload ID means that no part was ever sent, so the buffer holds the entire object,
        // which may be empty.
        if (m_upload_id.empty()) {
            auto answer = m_client->put_object(m_key, std::move(m_buffer), m_options, cancel);
            if (!answer)
                return tl::unexpected(answer.error());
            // Set ahead of the test, so that last() can tell a refused condition from other
            // failures.
            m_last = *answer;
            if (!answer->ok())
                return tl::unexpected(answer->error());
            return {};
        }
        // The last part is the one that may be shorter than the others.
        if (!m_buffer.empty())
            if (auto sent = send_part(std::move(m_buffer), cancel); !sent)
                return sent;
        std::string body = "<CompleteMultipartUpload>";
        // Parts are numbered from 1 in the order sent, and each tag is passed back just as the
        // service gave it, quotes included.
        for (std::size_t i = 0; i < m_parts.size(); ++i)
            body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + m_parts[i] + "</ETag></Part>";
        body += "</CompleteMultipartUpload>";
        std::map<std::string, std::string> headers;
        // The object appears only when its parts are joined, so this is the request that must
        // carry the conditions.
        m_options.add_preconditions(headers);
        auto answer = m_client->send("POST", m_key, { { "uploadId", m_upload_id } }, std::move(headers), std::move(body), cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        m_last = *answer;
        if (!answer->ok())
            return tl::unexpected(answer->error());
        // Nothing is left for abort to remove once the parts are joined.
        m_upload_id.clear();
        return {};
    }

    // Called after a failed attempt, however far it got. It leaves m_last alone, so the reason for
    // the failure can still be read afterwards.
    void abort()
    {
        // A PUT stopped short of its length stores nothing.
        if (m_put) {
            m_put->first.stop();
            m_put.reset();
        }
        // Without an upload ID no parts are stored at the service. The DELETE below takes a fresh
        // cancel flag because the caller's may be the very reason for stopping, and its own result
        // is dropped in favour of the first error.
        if (m_upload_id.empty())
            return;
        (void)m_client->send("DELETE", m_key, { { "uploadId", m_upload_id } }, {}, {}, core::CancelFlag());
        m_upload_id.clear();
    }

    // The service's answer to the last request that failed or completed the object.
    const Response& last() const { return m_last; }

private:
    base::Result<void> stream(std::string chunk, const core::CancelFlag& cancel)
    {
        // The PUT starts with the first chunk rather than in the constructor, so an upload that is
        // cancelled or cannot read its source before then sends nothing.
        if (!m_put) {
            std::map<std::string, std::string> headers;
            m_options.add_stored_headers(headers);
            m_options.add_preconditions(headers);
            auto started = m_client->streamed_put(m_key, m_size, std::move(headers));
            if (!started)
                return tl::unexpected(started.error());
            m_put = std::move(*started);
        }
        auto sent = m_put->first.send(std::move(chunk), cancel);
        // The service may refuse the request while the body is still on its way, in which case the
        // answer explains why the send failed.
        if (!sent)
            note_streamed_answer();
        return sent;
    }

    // The answer of a streamed PUT that ended, for the caller's look at a refused condition.
    void note_streamed_answer()
    {
        if (!m_put)
            return;
        std::lock_guard lock(m_put->second->mutex);
        // There may be no answer, for instance when the connection broke. m_last then keeps status
        // 0, which does not count as a refused condition.
        if (m_put->second->answer)
            m_last = *m_put->second->answer;
    }

    base::Result<void> send_part(std::string part, const core::CancelFlag& cancel)
    {
        // The upload is opened with the first full part. Content headers and user metadata belong
        // to this request, as completing the upload takes only the conditions.
        if (m_upload_id.empty()) {
            std::map<std::string, std::string> headers;
            m_options.add_stored_headers(headers);
            auto started = m_client->send("POST", m_key, { { "uploads", "" } }, std::move(headers), {}, cancel);
            if (!started)
                return tl::unexpected(started.error());
            m_last = *started;
            if (!started->ok())
                return tl::unexpected(started->error());
            pugi::xml_document document;
            document.load_buffer(started->body.data(), started->body.size());
            // A body that cannot be parsed yields an empty text here, and the check below catches
            // that as well.
            m_upload_id = document.child("InitiateMultipartUploadResult").child("UploadId").text().as_string();
            if (m_upload_id.empty())
                return base::fail("S3 started a multipart upload without naming it");
        }
        // One more than the parts stored so far. A part's tag is appended only after it succeeded,
        // so position and part number stay in step.
        std::string number = std::to_string(m_parts.size() + 1);
        auto answer = m_client->send("PUT", m_key, { { "partNumber", number }, { "uploadId", m_upload_id } }, {},
                                     std::move(part), cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        m_last = *answer;
        if (!answer->ok())
            return tl::unexpected(answer->error());
        m_parts.push_back(answer->header("etag").value_or(""));
        return {};
    }

    std::shared_ptr<const S3Client> m_client;
    std::string m_key;
    WriteOptions m_options;
    // Bytes not sent yet; after a successful write, fewer than one part.
    std::string m_buffer;
    // Set while a multipart upload is open at the service; cleared by completing or aborting it.
    std::string m_upload_id;
    std::vector<std::string> m_parts;
    Response m_last;
    std::uint64_t m_size;
    // Decided once from the size, so one object does not mix the streamed PUT with buffered parts.
    bool m_streams;
    std::optional<std::pair<remote_api::StreamedBody, std::shared_ptr<S3Client::StreamedAnswer>>> m_put;
};

// Why an attempt of an upload failed: the error, and whether the service refused its condition.
struct AttemptFailure {
    base::Error error;
    bool precondition { false };
};

// Maps paths below the root to keys and carries out the file operations. S3 has no folders, so one
// is taken to exist when there is a marker object "name/" or any key below "name/". Its only state
// is the shared client.
class S3Backend final : public remote_api::RemoteBackend {
public:
    explicit S3Backend(std::shared_ptr<const S3Client> client)
        : m_client(std::move(client))
    {
    }

    base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const override
    {
        return list_with_tags(path, cancel, nullptr);
    }

    // An object's version in a listing is the one its HEAD tells (the same tag, size and time
    // to the second); a folder's is looked up.
    base::Result<std::optional<std::vector<remote_api::VersionedEntry>>> list_versions(const std::string& path,
                                                                                     const core::CancelFlag& cancel) const override
    {
        // Runs parallel to the entries: tags[i] belongs to entry i.
        std::vector<std::optional<std::string>> tags;
        auto entries = list_with_tags(path, cancel, &tags);
        if (!entries)
            return tl::unexpected(entries.error());
        std::vector<remote_api::VersionedEntry> versions;
        for (std::size_t i = 0; i < entries->size(); ++i) {
            auto& entry = (*entries)[i];
            if (entry.is_dir || !tags[i]) {
                // A folder costs up to three requests here: a HEAD of the name, a HEAD of its
                // marker and a listing.
                auto version = stat(path.empty() ? entry.name : path + "/" + entry.name, cancel);
                if (!version)
                    return tl::unexpected(version.error());
                // An entry that vanished since the listing is left out rather than reported as an
                // error.
                if (*version)
                    versions.push_back({ std::move(entry.name), std::move(**version) });
                continue;
            }
            remote_api::ObjectMetadata metadata;
            metadata.etag = tags[i];
            metadata.content_length = entry.size;
            // Entries count milliseconds and metadata counts seconds, so 1798470240000 becomes
            // 1798470240.
            metadata.modified_seconds = entry.modified / 1000;
            versions.push_back({ std::move(entry.name), remote_api::version_from_metadata(metadata) });
        }
        return versions;
    }

    // The listing, and with `tags` each object's tag as listed (none for folders).
    base::Result<std::vector<RemoteEntry>> list_with_tags(const std::string& path, const core::CancelFlag& cancel,
                                                          std::vector<std::optional<std::string>>* tags) const
    {
        // The closing slash limits the listing to the folder: "docs/" does not match keys below
        // "docs2/".
        std::string prefix = path.empty() ? m_client->prefix() : m_client->key_of(path) + "/";
        std::vector<RemoteEntry> entries;
        std::string token;
        while (true) {
            std::map<std::string, std::string> query { { "list-type", "2" }, { "delimiter", "/" }, { "prefix", prefix } };
            if (!token.empty())
                query["continuation-token"] = token;
            else if (!prefix.empty())
                // The folder's own marker, the first key below the prefix, is skipped by the
                // service: it is never an entry, and in a folder of a page's worth of names
                // it would push the last one onto a page of its own.
                query["start-after"] = prefix;
            auto answer = m_client->send("GET", "", query, {}, {}, cancel);
            if (!answer)
                return tl::unexpected(answer.error());
            if (!answer->ok())
                return tl::unexpected(answer->error());
            pugi::xml_document document;
            if (!document.load_buffer(answer->body.data(), answer->body.size()))
                return base::fail("S3 sent a listing that is not XML");
            auto result = document.child("ListBucketResult");
            for (auto contents : result.children("Contents")) {
                std::string key = contents.child("Key").text().as_string();
                // Still tested for services that return the folder's own marker in spite of
                // start-after.
                if (key == prefix || !key.starts_with(prefix))
                    continue;
                std::string name = key.substr(prefix.size());
                bool marker = !name.empty() && name.back() == '/';
                while (!name.empty() && name.back() == '/')
                    name.pop_back();
                // Markers are no files, and a name that is not valid as a path component could not
                // be addressed again, so both are skipped.
                if (marker || !remote_api::is_valid_remote_name(name))
                    continue;
                remote_api::ObjectMetadata metadata;
                metadata.content_length = contents.child("Size").text().as_ullong();
                metadata.modified_seconds = parse_iso_time(contents.child("LastModified").text().as_string());
                entries.push_back({ name, metadata.content_length, remote_api::modified_millis(metadata), false });
                // Pushed together with the entry, and only for entries that were kept; otherwise
                // the two lists would drift apart.
                if (tags) {
                    std::string tag = contents.child("ETag").text().as_string();
                    tags->push_back(tag.empty() ? std::nullopt : std::optional<std::string>(tag));
                }
            }
            // The delimiter makes the service fold deeper keys together: below "docs/", the key
            // "docs/a/x" arrives as the prefix "docs/a/" and is listed as the folder "a". It has
            // no size or time of its own.
            for (auto common : result.children("CommonPrefixes")) {
                std::string key = common.child("Prefix").text().as_string();
                if (!key.starts_with(prefix))
                    continue;
                std::string name = key.substr(prefix.size());
                while (!name.empty() && name.back() == '/')
                    name.pop_back();
                if (remote_api::is_valid_remote_name(name)) {
                    entries.push_back({ name, 0, 0, true });
                    if (tags)
                        tags->push_back(std::nullopt);
                }
            }
            std::string truncated = result.child("IsTruncated").text().as_string();
            token = result.child("NextContinuationToken").text().as_string();
            // Both are tested because "true" without a token would make the next round ask for the
            // first page again, without end.
            if (truncated != "true" || token.empty())
                break;
        }
        return entries;
    }

    base::Result<remote_api::RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const override
    {
        auto version = stat(path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version)
            return base::fail("S3 answered 404 Not Found");
        if ((*version)->is_dir)
            return base::fail("Expected a remote file");
        // The empty tag means that later range requests carry no If-Match, so this read is not
        // tied to one version.
        return open_reader(path, (*version)->size, {}, cancel);
    }

    base::Result<remote_api::RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                                           const core::CancelFlag& cancel) const override
    {
        // With a tag and at least one byte, the GET can check the version by itself. An empty
        // object has no byte range to ask for, so it takes the HEAD below.
        if (!expected.is_dir && !expected.etag.empty() && expected.size > 0)
            return open_checked(path, expected, cancel);
        auto version = m_client->object_version(m_client->key_of(path), cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version || **version != expected)
            return base::fail("Remote source changed: " + path);
        return open_reader(path, expected.size, expected.etag, cancel);
    }

    base::Result<remote_api::VersionedRead> read_versioned(const std::string& path,
                                                           const core::CancelFlag& cancel) const override
    {
        std::string key = m_client->key_of(path);
        auto found = m_client->head(key, cancel);
        if (!found)
            return tl::unexpected(found.error());
        // A missing object, the root and a folder marker all end here, as none of them has content
        // to edit.
        if (!*found || key.empty() || key.back() == '/')
            return base::fail("Expected an S3 object");
        const Response& head = **found;
        auto metadata = S3Client::metadata_of(head, false);
        // Without a usable strong tag the object can still be read, but the version returned is
        // null: a later save would have nothing to be conditioned on.
        auto etag = metadata.etag ? remote_api::strong_etag(*metadata.etag) : std::nullopt;
        auto opened = open_reader(path, metadata.content_length, etag.value_or(""), cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        std::shared_ptr<const remote_api::ObjectVersion> version;
        if (etag) {
            // A PUT replaces an object's headers and user metadata along with its content, so
            // these are remembered for save to send again.
            S3ObjectVersion::Stored stored { key, *etag, head.header("cache-control"), head.header("content-type"),
                                             head.header("content-disposition"), head.header("content-encoding"), {} };
            // The prefix is 11 characters long, so "x-amz-meta-owner" is kept as "owner";
            // add_stored_headers puts the prefix back.
            for (const auto& [name, value] : head.headers)
                if (name.starts_with("x-amz-meta-"))
                    stored.user_metadata[name.substr(11)] = value;
            version = std::make_shared<S3ObjectVersion>(m_client, std::move(stored));
        }
        return remote_api::VersionedRead { std::move(*opened), std::move(version) };
    }

    base::Result<std::optional<RemoteVersion>> stat(const std::string& path, const core::CancelFlag& cancel) const override
    {
        std::string key = m_client->key_of(path);
        // The root always counts as a folder, even when nothing is stored below it, and no request
        // is sent.
        if (path.empty())
            return std::optional<RemoteVersion>(RemoteVersion { "", 0, 0, true });
        auto object = m_client->object_version(key, cancel);
        // Passes on an error as well as a find. Looking for the object first means that a file
        // "docs" hides a folder of the same name.
        if (!object || *object)
            return object;
        auto marker = m_client->object_version(key + "/", cancel);
        if (!marker || *marker)
            return marker;
        // A folder may exist only as the prefix of its objects.
        auto answer = m_client->send(
            "GET", "", { { "list-type", "2" }, { "prefix", key + "/" }, { "delimiter", "/" }, { "max-keys", "1" } }, {}, {},
            cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        if (!answer->ok())
            return tl::unexpected(answer->error());
        pugi::xml_document document;
        document.load_buffer(answer->body.data(), answer->body.size());
        auto result = document.child("ListBucketResult");
        // One key or one deeper prefix is proof enough, which is why the request asks for a single
        // result.
        if (!result.child("Contents") && !result.child("CommonPrefixes"))
            return std::optional<RemoteVersion>();
        // Versions of folders are all alike, with no tag, size or time, so comparing two says
        // nothing about their contents.
        return std::optional<RemoteVersion>(RemoteVersion { "", 0, 0, true });
    }

    base::Result<void> upload(const std::string& path, remote_api::UploadRequest request,
                              const core::CancelFlag& cancel) const override
    {
        WriteOptions options;
        // An expected version means replacing exactly that one; without it the destination must
        // not exist yet.
        if (request.expected)
            options.if_match = request.expected->etag;
        else
            options.create_only = true;
        // Without a tag there is no condition to send, so the upload is refused before any data
        // moves.
        if (options.if_match && options.if_match->empty())
            return base::fail("S3 did not return an ETag for the destination");
        auto first = stream_upload(path, request, options, cancel);
        if (!first)
            return {};
        AttemptFailure failure = std::move(*first);
        // Only a refused If-Match is worth another look. A refused create means that the name is
        // taken, and other errors stand as they are.
        if (!failure.precondition || !options.if_match)
            return tl::unexpected(failure.error);
        // The service refused a tag: retry once unquoted when the object still carries it.
        auto current = m_client->head(m_client->key_of(path), cancel);
        // Reports the cancellation. When the check fails for another reason, the first error is
        // returned below, as it says more about the upload.
        if (!current && cancel.is_set())
            return tl::unexpected(current.error());
        std::optional<WriteOptions> retry;
        if (current && *current) {
            auto tag = (*current)->header("etag");
            auto strong = tag ? remote_api::strong_etag(*tag) : std::nullopt;
            // The same tag still being there means that the service objected to how it was
            // written, not to a change of the object. If the tags differ, the refusal was right
            // and stands.
            if (strong && *strong == *options.if_match)
                retry = unquoted_etag_options(options);
        }
        if (!retry)
            return tl::unexpected(failure.error);
        // The first attempt may have read part or all of the source, and the second has to begin
        // at its first byte.
        if (auto rewound = request.reader->rewind(); !rewound)
            return rewound;
        if (auto second = stream_upload(path, request, *retry, cancel))
            return tl::unexpected(second->error);
        return {};
    }

    base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const override
    {
        std::string key = m_client->key_of(path);
        auto object = m_client->object_version(key, cancel);
        if (!object)
            return tl::unexpected(object.error());
        // A file and a folder of the same name could both be stored, but stat would only find the
        // file.
        if (*object)
            return base::fail("An S3 object already uses the folder name: " + path);
        auto marker = m_client->object_version(key + "/", cancel);
        if (!marker)
            return tl::unexpected(marker.error());
        // An existing marker counts as success, so creating a folder twice does no harm.
        if (*marker)
            return {};
        WriteOptions options;
        options.create_only = true;
        auto written = m_client->put_object(key + "/", {}, options, cancel);
        if (!written)
            return tl::unexpected(written.error());
        if (written->ok())
            return {};
        if (!written->precondition_failed())
            return tl::unexpected(written->error());
        // The refusal means that a marker appeared after the check above. If it is there, the
        // folder exists and that is all that was asked for.
        auto again = m_client->object_version(key + "/", cancel);
        if (!again)
            return tl::unexpected(again.error());
        if (*again)
            return {};
        return tl::unexpected(written->error());
    }

    base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                              const core::CancelFlag& cancel) const override
    {
        std::string key = m_client->key_of(path);
        // Removes only the marker, not the objects below it. A folder that exists merely as a
        // prefix has no marker, so there is nothing to do.
        if (expected.is_dir) {
            auto marker = m_client->head(key + "/", cancel);
            if (!marker)
                return tl::unexpected(marker.error());
            if (!*marker)
                return {};
            return delete_object(key + "/", std::nullopt, cancel);
        }
        auto current = m_client->object_version(key, cancel);
        if (!current)
            return tl::unexpected(current.error());
        if (!*current || **current != expected)
            return base::fail("Source changed before removal: " + path);
        if (expected.etag.empty())
            return base::fail("S3 did not provide an ETag for the source");
        // The tag is sent along as well, which covers a change between the check above and the
        // delete.
        return delete_object(key, expected.etag, cancel);
    }

    base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                    const remote_api::CopyMoveRequest& request, const core::CancelFlag& cancel) const override
    {
        // False tells the caller that nothing was done here and the work is its own, as for moves,
        // folders and objects above the single copy limit.
        if (request.move || request.source.is_dir)
            return false;
        if (request.source.etag.empty() || (request.destination && request.destination->etag.empty()))
            return base::fail("Missing S3 ETag for the copy");
        if (request.source.size > single_copy_limit)
            return false;
        std::string source_key = m_client->key_of(source);
        auto current = m_client->object_version(source_key, cancel);
        if (!current)
            return tl::unexpected(current.error());
        // Compares the whole version, not just the tag. The If-Match on the source below then
        // holds the service to the same tag during the copy.
        if (!*current || **current != request.source)
            return base::fail("S3 source changed before copying");
        std::map<std::string, std::string> headers {
            { "x-amz-copy-source", "/" + remote_api::aws_uri_encode(m_client->bucket(), false) + "/"
                  + remote_api::aws_uri_encode(source_key, true) },
            { "x-amz-copy-source-if-match", request.source.etag },
            // The copy keeps the source's content headers and user metadata.
            { "x-amz-metadata-directive", "COPY" },
        };
        // Replaces only the version the caller saw, or creates only where nothing exists, by the
        // same rule as upload.
        if (request.destination)
            headers["if-match"] = request.destination->etag;
        else
            headers["if-none-match"] = "*";
        auto answer = m_client->send("PUT", m_client->key_of(destination), {}, std::move(headers), {}, cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        // A copy can fail after its 200 status was sent; ok() finds the error in the body.
        if (!answer->ok())
            return tl::unexpected(answer->error());
        return true;
    }

private:
    base::Result<remote_api::RemoteRead> open_reader(const std::string& path, std::uint64_t size, std::string etag,
                                                     const core::CancelFlag& cancel) const
    {
        // The lambdas below hold copies of the client, key and tag, so a reader can go on after
        // the backend is gone.
        auto client = m_client;
        std::string key = m_client->key_of(path);
        auto fetch = [client, key, etag](std::uint64_t offset, std::uint64_t length,
                                         const core::CancelFlag& flag) -> base::Result<std::string> {
            // Ranges include their last byte: offset 1048576 with length 1048576 asks for
            // "bytes=1048576-2097151". The length must be at least 1.
            std::map<std::string, std::string> headers {
                { "range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1) }
            };
            if (!etag.empty())
                headers["if-match"] = etag;
            auto answer = client->send("GET", key, {}, std::move(headers), {}, flag);
            if (!answer)
                return tl::unexpected(answer.error());
            // Goes by the status rather than ok(), which would try to read the object's own
            // content as an error document.
            if (answer->status == 206)
                return std::move(answer->body);
            // A 200 means that the range was ignored and the whole object came, so the piece is
            // cut out here. An offset at or past the end gives an empty piece.
            if (answer->status == 200)
                return offset < answer->body.size() ? answer->body.substr(offset, length) : std::string();
            return tl::unexpected(answer->error());
        };
        // A long rest comes in one GET, as a client that fetches the object whole takes it,
        // instead of a request for each range that waits for the one before (the service's
        // requests are counted, and the test server's slow down one another).
        auto stream = [client, key, etag](std::uint64_t offset, std::uint64_t end,
                                          std::size_t hold) -> base::Result<remote_api::StreamedResponse> {
            // `end` is one past the last byte wanted, hence the subtraction.
            std::map<std::string, std::string> headers { { "range", "bytes=" + std::to_string(offset) + "-" + std::to_string(end - 1) } };
            if (!etag.empty())
                headers["if-match"] = etag;
            auto started = client->streamed_get(key, std::move(headers), hold);
            if (!started)
                return tl::unexpected(started.error());
            return std::move(started->first);
        };
        return remote_api::RemoteRead { std::make_unique<remote_api::RemoteObjectReader>(
                                            fetch, size, cancel, remote_api::RemoteObjectReader::default_range, stream,
                                            [](long status) {
                                                // Gives the reader the same wording for a refused
                                                // status as other requests have; there is no body to
                                                // quote.
                                                Response refused;
                                                refused.status = status;
                                                return refused.error();
                                            }),
                                        size };
    }

    // Whether an answer's bytes are of the version expected: its time, and the tag they came
    // with, should a service not have checked If-Match.
    static bool carries_version(const Response& answer, const RemoteVersion& expected)
    {
        auto metadata = S3Client::metadata_of(answer, false);
        // A missing or unreadable time does not count against the answer, as the tag is the
        // stronger test.
        if (metadata.modified_seconds && remote_api::modified_millis(metadata) != expected.modified)
            return false;
        // A missing tag passes, because If-Match was sent. A tag without a strong form compares as
        // empty and fails, since the callers expect one that is not empty.
        return !metadata.etag || remote_api::strong_etag(*metadata.etag).value_or("") == expected.etag;
    }

    // An object of a known tag read from its start in one GET that is its own change check: the
    // tag must match (If-Match), exactly its size must come (one byte more is asked for) and
    // its time must be the one expected.
    base::Result<remote_api::RemoteRead> open_checked(const std::string& path, const RemoteVersion& expected,
                                                      const core::CancelFlag& cancel) const
    {
        auto opened = open_reader(path, expected.size, expected.etag, cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        if (expected.size > remote_api::RemoteObjectReader::default_range)
            return stream_checked(path, expected, std::move(*opened), cancel);
        // For an expected size of 300000 the range is "bytes=0-300000", which is 300001 bytes. An
        // unchanged object ends one byte short of that, while a grown one fills the range and is
        // noticed.
        std::uint64_t length = std::min<std::uint64_t>(expected.size, remote_api::RemoteObjectReader::default_range);
        std::map<std::string, std::string> headers { { "range", "bytes=0-" + std::to_string(length) },
                                                     { "if-match", expected.etag } };
        auto answer = m_client->send("GET", m_client->key_of(path), {}, std::move(headers), {}, cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        // A missing object and a tag that no longer matches are both reported as a change of the
        // source.
        if (answer->status == 404 || answer->status == 412)
            return base::fail("Remote source changed: " + path);
        if (answer->status != 200 && answer->status != 206)
            return tl::unexpected(answer->error());
        std::string& body = answer->body;
        // All of an object fits in the first range: one byte more than its size shows it grew.
        bool whole = length == expected.size;
        if (answer->status == 200 || whole ? body.size() != expected.size : body.size() != length + 1)
            return base::fail("Remote source changed: " + path);
        if (!carries_version(*answer, expected))
            return base::fail("Remote source changed: " + path);
        // open_reader always makes a RemoteObjectReader, so the cast holds. Handing over the body
        // spares the reader from fetching the same bytes again.
        static_cast<remote_api::RemoteObjectReader*>(opened->reader.get())->hold(0, std::move(body));
        return opened;
    }

    // A large object the same way, in one streamed GET of the whole object whose headers are
    // checked before its first bytes are taken: as a client that fetches it whole, one request.
    base::Result<remote_api::RemoteRead> stream_checked(const std::string& path, const RemoteVersion& expected,
                                                        remote_api::RemoteRead opened, const core::CancelFlag& cancel) const
    {
        // The open range asks for everything but as a partial answer, whose Content-Range names
        // the object's total size.
        auto started = m_client->streamed_get(m_client->key_of(path), { { "range", "bytes=0-" }, { "if-match", expected.etag } });
        if (!started)
            return tl::unexpected(started.error());
        auto& [stream, response] = *started;
        // Status and headers can be relied on only after the first take has returned, so this
        // comes before every check below.
        auto first = stream.take(cancel);
        if (!first)
            return tl::unexpected(first.error());
        long status = stream.status();
        if (status == 404 || status == 412)
            return base::fail("Remote source changed: " + path);
        if (status != 200 && status != 206) {
            Response refused;
            refused.status = status;
            // Holds as much of the error document as came with the first piece, which lets error()
            // quote its message if that is complete.
            refused.body = std::move(*first);
            return tl::unexpected(refused.error());
        }
        // The whole object's size: the range's total, or the length of a whole answer.
        std::optional<std::uint64_t> total;
        if (status == 206) {
            auto range = response->header("content-range").value_or("");
            // "bytes 0-20971519/20971520" gives 20971520. A total of "*" or one followed by other
            // characters is not accepted and leaves `total` unset.
            if (auto slash = range.rfind('/'); slash != std::string::npos) {
                std::uint64_t value = 0;
                auto digits = std::string_view(range).substr(slash + 1);
                if (auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                    error == std::errc() && end == digits.data() + digits.size())
                    total = value;
            }
        } else if (auto length = response->header("content-length")) {
            total = std::strtoull(length->c_str(), nullptr, 10);
        }
        // An unset total is unequal to every size, so an answer that does not tell its size is
        // refused too.
        if (total != expected.size)
            return base::fail("Remote source changed: " + path);
        if (!carries_version(*response, expected))
            return base::fail("Remote source changed: " + path);
        // The first piece has already left the stream and cannot be taken again, so it is handed
        // over together with the rest.
        static_cast<remote_api::RemoteObjectReader*>(opened.reader.get())
            ->adopt(remote_api::StreamStart { std::move(stream), std::move(*first) }, 0, expected.size);
        return opened;
    }

    base::Result<void> delete_object(const std::string& key, const std::optional<std::string>& etag,
                                     const core::CancelFlag& cancel) const
    {
        std::map<std::string, std::string> headers;
        // Folder markers are deleted without a condition; files come with the tag that was just
        // checked.
        if (etag)
            headers["if-match"] = *etag;
        auto answer = m_client->send("DELETE", key, {}, std::move(headers), {}, cancel);
        if (!answer)
            return tl::unexpected(answer.error());
        if (!answer->ok())
            return tl::unexpected(answer->error());
        return {};
    }

    // None when the attempt stored the object, else why it did not (the writer aborted).
    std::optional<AttemptFailure> stream_upload(const std::string& path,
                                                              const remote_api::UploadRequest& request,
                                                              const WriteOptions& options,
                                                              const core::CancelFlag& cancel) const
    {
        ObjectWriter writer(m_client, m_client->key_of(path), options, request.size);
        std::uint64_t remaining = request.size;
        base::Result<void> outcome;
        // An empty file skips the loop, and close then stores it with a single empty PUT.
        while (remaining > 0 && outcome) {
            if (cancel.is_set()) {
                outcome = base::fail("Remote operation cancelled");
                break;
            }
            // A file of 2.5 MiB is read as 1, 1 and 0.5 MiB.
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, read_chunk));
            // Read straight into the chunk a streamed PUT queues, not copied into it.
            std::string chunk = writer.chunk(n);
            outcome = remote_api::read_exactly(*request.reader, std::span(reinterpret_cast<unsigned char*>(chunk.data()), n));
            if (!outcome)
                break;
            outcome = writer.write(std::move(chunk), cancel);
            if (!outcome)
                break;
            remaining -= n;
            // Counts bytes handed to the writer. Some may still be buffered or under way, so
            // reaching the full size does not yet mean that the object is stored.
            if (request.progress)
                request.progress(request.size - remaining);
        }
        // Catches a cancel that came during the last chunk; after this point close would make the
        // object visible.
        if (outcome && cancel.is_set())
            outcome = base::fail("Remote operation cancelled");
        if (outcome)
            outcome = writer.close(cancel);
        if (outcome)
            return std::nullopt;
        writer.abort();
        return AttemptFailure { outcome.error(), writer.last().precondition_failed() };
    }

    std::shared_ptr<const S3Client> m_client;
};

} // namespace

S3ObjectVersion::S3ObjectVersion(std::shared_ptr<const S3Client> client, Stored stored)
    : m_client(std::move(client))
    , m_stored(std::move(stored))
{
}

// Writes new content over the version that was read and returns the version that a next save must
// build on; this one stays as it was. A refused write is repeated only while the object still
// carries the known tag.
base::Result<std::shared_ptr<const S3ObjectVersion>> S3ObjectVersion::save(std::string content,
                                                                           const core::CancelFlag& cancel) const
{
    WriteOptions options;
    options.if_match = m_stored.etag;
    options.cache_control = m_stored.cache_control;
    options.content_type = m_stored.content_type;
    options.content_disposition = m_stored.content_disposition;
    options.content_encoding = m_stored.content_encoding;
    options.user_metadata = m_stored.user_metadata;
    // Prepared once and used up by the first switch to it, so the unquoted form gets a single try.
    std::optional<WriteOptions> unquoted = unquoted_etag_options(options);
    static constexpr std::chrono::milliseconds waits[] = { std::chrono::milliseconds(150), std::chrono::milliseconds(350),
                                                           std::chrono::milliseconds(750) };
    std::size_t next_wait = 0;
    while (true) {
        // `content` is copied into each attempt because a refused one may have to be sent again.
        auto written = m_client->put_object(m_stored.key, content, options, cancel);
        if (!written)
            return base::fail(written.error().context("Could not save the S3 object. Your edits are still open."));
        if (written->ok()) {
            auto tag = written->header("etag");
            auto strong = tag ? remote_api::strong_etag(*tag) : std::nullopt;
            if (!strong)
                return base::fail("S3 accepted the save without returning a usable ETag. Your edits are still open. "
                                  "Reopen the object to continue editing.");
            // The same object under its new tag; with the old tag the next save would be refused
            // as a change.
            Stored stored = m_stored;
            stored.etag = *strong;
            return std::make_shared<const S3ObjectVersion>(m_client, std::move(stored));
        }
        base::Error write_error = written->error();
        bool unquoted_mode;
        // Up to three conflicts are waited out, 1.25 seconds in all. A further one is handled like
        // a refused tag.
        if (written->conflict() && next_wait < std::size(waits)) {
            // Another operation on the object held it: worth waiting for.
            std::this_thread::sleep_for(waits[next_wait++]);
            unquoted_mode = false;
        } else if (written->conflict() || written->precondition_failed()) {
            unquoted_mode = true;
        } else if (written->status == 404) {
            return base::fail(write_error.context("The S3 object was removed. Your edits are still open."));
        } else {
            return base::fail(write_error.context("Could not save the S3 object. Your edits are still open."));
        }
        // Asks what is stored now before trying again, as the refusal may well mean that somebody
        // else wrote the object.
        auto current = m_client->head(m_stored.key, cancel);
        if (!current)
            return base::fail(base::Error("S3 write: " + write_error.message() + "; S3 metadata check: "
                                          + current.error().message())
                                  .context("Could not verify the S3 object. Your edits are still open."));
        if (!*current)
            return base::fail(write_error.context("The S3 object was removed. Your edits are still open."));
        auto tag = (*current)->header("etag");
        auto strong = tag ? remote_api::strong_etag(*tag) : std::nullopt;
        // Another tag means other content, so the save ends here instead of overwriting it.
        if (!strong || *strong != m_stored.etag)
            return base::fail(write_error.context("The S3 object changed. Your edits are still open."));
        // After a wait the same request is repeated. Otherwise the tag is sent without quotes,
        // once. With three waits and one such switch, the loop sends at most five PUTs.
        if (unquoted_mode) {
            if (!unquoted)
                return base::fail(write_error.context("S3 keeps rejecting the save. Your edits are still open."));
            options = *unquoted;
            unquoted.reset();
        }
    }
}

namespace {

// A bucket name that is one DNS label of lower-case letters, digits and hyphens: dots would
// break the service's certificate, which covers one level below "s3.region.amazonaws.com".
bool is_host_bucket_name(const std::string& bucket)
{
    // S3 bucket names have 3 to 63 characters. A name that fails here, such as "my.bucket", is
    // still usable, since connect_s3 then puts it in the path.
    if (bucket.size() < 3 || bucket.size() > 63 || bucket.front() == '-' || bucket.back() == '-')
        return false;
    return std::all_of(bucket.begin(), bucket.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string aws_endpoint(const std::string& region, const std::string& bucket)
{
    std::string host = "s3." + region + ".amazonaws.com";
    // The regions in China have their own domain: "cn-north-1" leads to
    // "s3.cn-north-1.amazonaws.com.cn".
    if (region.starts_with("cn-"))
        host += ".cn";
    return "https://" + (bucket.empty() ? host : bucket + "." + host);
}

} // namespace

base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_s3(S3Settings settings)
{
    // Request paths bring their own leading slash. An endpoint made of slashes alone ends up empty
    // and so means AWS itself.
    while (!settings.endpoint.empty() && settings.endpoint.back() == '/')
        settings.endpoint.pop_back();
    if (settings.bucket.empty())
        return base::fail("Enter an S3 bucket");
    if (settings.region.empty())
        settings.region = "us-east-1";
    bool bucket_in_host = false;
    if (settings.endpoint.empty()) {
        // Only AWS's own hosts get the bucket in the host name; with an endpoint that was entered,
        // it always goes in the path.
        bucket_in_host = is_host_bucket_name(settings.bucket);
        settings.endpoint = aws_endpoint(settings.region, bucket_in_host ? settings.bucket : std::string());
    }
    auto parsed = remote_api::parse_http_url(settings.endpoint);
    if (!parsed)
        return base::fail("Invalid S3 endpoint");
    // The endpoint had to be parsed first, as the settings are moved into the client here.
    auto client = std::make_shared<const S3Client>(std::move(*parsed), std::move(settings), bucket_in_host);
    return remote_api::with_checked_paths(std::make_shared<S3Backend>(std::move(client)));
}

} // namespace remote_s3
