/*
 * Serves a remote file tree over WebDAV: a path becomes an encoded URL, a fresh curl request is
 * built for it, and the answer's status decides the result. PROPFIND feeds stat and both listings,
 * and the versions they yield are what reads for transfer, removals and moves compare before they
 * act. File contents come through a ranged reader that owns its own copy of the backend, so it can
 * outlive the call that opened it. An upload goes to a staging name first and is then moved onto
 * the real one, which keeps a half-sent body away from the final name. connect_webdav is the way
 * in and settles the base path on which later URLs are built.
 */
#include "remote/webdav/webdav_backend.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <pugixml.hpp>

#include "base/hex.hpp"
#include "base/wipe.hpp"
#include "remote/api/curl_library.hpp"
#include "remote/api/curl_transfer.hpp"
#include "remote/api/http.hpp"
#include "remote/api/object_reader.hpp"
#include "remote/api/paths.hpp"
#include "remote/api/records.hpp"
#include "remote/api/runtime.hpp"
#include "remote/api/streamed_body.hpp"

namespace remote_webdav {

using remote_api::libcurl;

using remote_api::CurlTransfer;
using remote_api::RemoteEntry;
using remote_api::RemoteVersion;

namespace {

// In bytes. It is both the largest piece an upload reads at once and the largest body that is sent
// whole instead of streamed.
constexpr std::size_t chunk_size = 262'144;

// Whatever the parser objects to, the caller gets one fixed message.
base::Result<remote_api::HttpUrl> parse_endpoint(const std::string& endpoint)
{
    auto parsed = remote_api::parse_http_url(endpoint);
    if (!parsed)
        return base::fail("Invalid WebDAV endpoint");
    return parsed;
}

// The server picks its own namespace prefix, so "D:href", "d:href" and plain "href" must all come
// out as "href".
std::string local_name(const pugi::xml_node& node)
{
    std::string_view name = node.name();
    auto colon = name.find(':');
    return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// A missing child gives a null node. pugixml lets a null node be asked for text or children and
// answers with nothing, so callers chain on the result without a test.
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name)
{
    for (auto child : node.children())
        if (local_name(child) == name)
            return child;
    return {};
}

// The decoded path of an href, absolute or not, without its trailing "/".
std::string href_path(std::string_view href)
{
    if (auto scheme = href.find("://"); scheme != std::string_view::npos) {
        auto slash = href.find('/', scheme + 3);
        href = slash == std::string_view::npos ? std::string_view("/") : href.substr(slash);
    }
    // Servers differ in which characters they escape, so paths are only comparable once decoded:
    // "%7Ea" and "~a" both become "~a".
    std::string path = base::percent_decode(href);
    // Every trailing slash goes, so "/dav//" gives "/dav", but the size test leaves a lone "/" in
    // place instead of an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// One response element of a PROPFIND answer. The path is the decoded path on the server, base path
// included; list_props cuts it down to a name.
struct PropEntry {
    std::string path;
    remote_api::ObjectMetadata metadata;
};

// Gives the entries in the server's order. A property that the server leaves out, or reports
// without success, stays at its default in the metadata.
base::Result<std::vector<PropEntry>> parse_multistatus(const std::string& body)
{
    pugi::xml_document document;
    if (!document.load_buffer(body.data(), body.size()))
        return base::fail("The WebDAV server sent a listing that is not XML");
    auto root = document.document_element();
    // Well-formed markup of another kind, such as an XHTML error page, is refused in the same way
    // as broken XML.
    if (local_name(root) != "multistatus")
        return base::fail("The WebDAV server sent a listing that is not XML");
    std::vector<PropEntry> entries;
    for (auto response : root.children()) {
        if (local_name(response) != "response")
            continue;
        PropEntry entry;
        entry.path = href_path(child_named(response, "href").text().as_string());
        // One response may hold several propstat groups, one per status: typically the properties
        // found under 200 and the ones it lacks under 404.
        for (auto propstat : response.children()) {
            if (local_name(propstat) != "propstat")
                continue;
            // The text is a status line: "HTTP/1.1 200 OK" holds " 200" and is taken, "HTTP/1.1
            // 404 Not Found" is not. A group without a status reads as an empty string and is
            // skipped too.
            std::string_view status = child_named(propstat, "status").text().as_string();
            if (status.find(" 200") == std::string_view::npos)
                continue;
            auto prop = child_named(propstat, "prop");
            for (auto value : prop.children()) {
                std::string name = local_name(value);
                if (name == "resourcetype")
                    entry.metadata.is_dir = bool(child_named(value, "collection"));
                else if (name == "getcontentlength")
                    entry.metadata.content_length = value.text().as_ullong();
                else if (name == "getetag" && *value.text().as_string())
                    entry.metadata.etag = value.text().as_string();
                else if (name == "getlastmodified") {
                    // curl_getdate gives -1 for a date it cannot read, and the time then stays
                    // unset instead of becoming a second before 1970.
                    time_t seconds = libcurl().curl_getdate(value.text().as_string(), nullptr);
                    if (seconds != -1)
                        entry.metadata.modified_seconds = seconds;
                }
            }
        }
        // An entry is kept even if none of its groups had status 200, so its path still shows up
        // with default metadata.
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Asks for just the four properties that parse_multistatus reads. A new property has to be added
// in both places.
constexpr const char* propfind_body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                      "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
                                      "<D:resourcetype/><D:getcontentlength/><D:getlastmodified/><D:getetag/>"
                                      "</D:prop></D:propfind>";

// libcurl's header callback: the value of an ETag header into the string it is given.
size_t keep_etag(char* data, size_t size, size_t count, void* user)
{
    // libcurl does not end the header data with a zero, so its length must come from the two
    // counts.
    std::string_view line(data, size * count);
    constexpr std::string_view name = "etag:";
    // Header names ignore case, so the line's letters are lowered before they meet the lower-case
    // name. The length test comes first because the comparison reads as many characters of the
    // line as the name has.
    if (line.size() > name.size() && std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
        })) {
        // The quotes stay part of the value: a line holding ETag: "v1" and its line end stores
        // "v1" with both quotes. If several such lines arrive, the last one stands.
        std::string_view value = line.substr(name.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
            value.remove_suffix(1);
        *static_cast<std::string*>(user) = std::string(value);
    }
    // A count other than the one received would make libcurl abort the transfer, so lines of no
    // interest are reported as taken too.
    return size * count;
}

std::string status_error(long status) { return "The WebDAV server answered " + remote_api::http_status_text(status); }

// The ranges of a large file that stream at once: a server that sends each answer through one
// loop of its own (webdav-server reads a file in small pieces, one at a time) serves two
// requests almost twice as fast as one.
constexpr std::size_t streams_side_by_side = 2;

// Two empty values are equal, and an empty one differs from every version. An expected destination
// of "none" therefore matches only when nothing is there.
bool optional_versions_equal(const std::optional<RemoteVersion>& a, const std::optional<RemoteVersion>& b)
{
    return a == b;
}

// The operations are const and keep no request state in the object; what they share is the
// connection settings fixed by the constructor.
class WebDavBackend final : public remote_api::RemoteBackend {
public:
    // The base path must come without a trailing "/", since url_path puts one before each piece it
    // adds.
    WebDavBackend(remote_api::HttpUrl endpoint, std::string base_path, std::string user, std::string secret,
                  std::chrono::milliseconds stall)
        : m_endpoint(std::move(endpoint))
        , m_base_path(std::move(base_path))
        , m_user(std::move(user))
        , m_secret(std::move(secret))
        , m_stall(stall)
    {
    }
    ~WebDavBackend() override
    {
        // The copies made by open_reader are backends as well, so each wipes its own secret when
        // its reader lets go of it.
        base::wipe(m_secret);
    }

    base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const override
    {
        // A folder that does not exist is an error here, not an empty list.
        auto listed = list_props(path, cancel);
        if (!listed)
            return tl::unexpected(listed.error());
        std::vector<RemoteEntry> entries;
        for (auto& [name, metadata] : *listed)
            entries.push_back({ std::move(name), metadata.content_length, remote_api::modified_millis(metadata), metadata.is_dir });
        return entries;
    }

    // A listing carries the properties a stat asks for, tag included.
    base::Result<std::optional<std::vector<remote_api::VersionedEntry>>> list_versions(const std::string& path,
                                                                                     const core::CancelFlag& cancel) const override
    {
        auto listed = list_props(path, cancel);
        if (!listed)
            return tl::unexpected(listed.error());
        std::vector<remote_api::VersionedEntry> versions;
        for (auto& [name, metadata] : *listed)
            versions.push_back({ std::move(name), remote_api::version_from_metadata(metadata) });
        // The optional is filled on each success, with an empty vector for an empty folder.
        return versions;
    }

    base::Result<remote_api::RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const override
    {
        // The reader has to be given the size up front, and this look also tells a missing path or
        // a folder from a file before any content is requested.
        auto version = stat(path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version)
            return base::fail(status_error(404));
        if ((*version)->is_dir)
            return base::fail("Expected a remote file");
        // No tag is passed, so the range requests carry no If-Match. Only read_for_transfer ties
        // its ranges to one version.
        return open_reader(path, (*version)->size, {}, cancel);
    }

    base::Result<remote_api::RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                                           const core::CancelFlag& cancel) const override
    {
        // A small file in one GET that checks it; a larger one streams after a look.
        if (!expected.is_dir && !expected.etag.empty() && expected.size > 0 &&
            expected.size <= remote_api::RemoteObjectReader::default_range)
            return open_checked(path, expected, cancel);
        // Empty files and files without a tag come this way too, because open_checked needs a tag
        // to compare and at least one byte to ask for.
        auto version = stat(path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        // An entry that has vanished and one that differs in any compared part are the same to the
        // caller: the source is no longer what was planned.
        if (!*version || **version != expected)
            return base::fail("Remote source changed: " + path);
        // The tag goes along with each later range, so a server that honours If-Match refuses the
        // rest of a file that changes halfway.
        return open_reader(path, expected.size, expected.etag, cancel);
    }

    base::Result<remote_api::VersionedRead> read_versioned(const std::string& path,
                                                           const core::CancelFlag& cancel) const override
    {
        auto opened = read(path, cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        return remote_api::VersionedRead { std::move(*opened), nullptr };
    }

    // The result has two layers: an error means the question failed, an empty optional means the
    // server knows no such entry. Callers have to test both, in that order.
    base::Result<std::optional<RemoteVersion>> stat(const std::string& path, const core::CancelFlag& cancel) const override
    {
        auto found = propfind(path, "0", cancel);
        if (!found)
            return tl::unexpected(found.error());
        // A 404 and a listing with no response in it both count as absent. At depth 0 the entry
        // itself is what is described, so the first one is taken.
        if (!*found || (*found)->empty())
            return std::optional<RemoteVersion>();
        return std::optional<RemoteVersion>(remote_api::version_from_metadata((*found)->front().metadata));
    }

    base::Result<void> upload(const std::string& path, remote_api::UploadRequest request,
                              const core::CancelFlag& cancel) const override;
    // A server that answers each request through one loop of its own waits on its disk and
    // on the client in between: beside other work on the machine, eight requests in flight
    // keep it busy where four left it idle between answers.
    std::size_t side_by_side_uploads() const override { return 8; }

    base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const override
    {
        // The trailing "/" names a collection, which is what MKCOL makes.
        auto transfer = request("MKCOL", url_for(path + "/"));
        if (!transfer)
            return tl::unexpected(transfer.error());
        if (auto ran = remote_api::run_curl(*transfer, cancel, m_stall); !ran)
            return ran;
        long status = (*transfer)->response_code();
        // A folder that already exists is normally answered with 405, so it ends as an error here
        // and not as success.
        if (status >= 200 && status < 300)
            return {};
        return base::fail(status_error(status));
    }

    base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                              const core::CancelFlag& cancel) const override
    {
        auto version = stat(path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        // The version just read is held against the planned one before anything is sent, and a
        // mismatch leaves the entry alone.
        bool unchanged = remote_api::still_as_planned(*version, expected);
        if (!unchanged)
            return base::fail("WebDAV source changed before removal");
        // The path stays without a slash for the checks; only the URL of the DELETE gets one, and
        // only for a folder.
        std::string target = path;
        if (expected.is_dir) {
            // A DELETE of a collection takes its whole subtree: the caller removed what it
            // showed first, so anything still inside is something it never saw.
            auto inside = list(path, cancel);
            if (!inside)
                return tl::unexpected(inside.error());
            if (!inside->empty())
                return base::fail("WebDAV folder holds entries that were not shown: " + path);
            target += "/";
        }
        auto transfer = request("DELETE", url_for(target));
        if (!transfer)
            return tl::unexpected(transfer.error());
        // Something may still change between the look above and the DELETE. With a tag, the server
        // is asked to make the same check at the moment it deletes.
        if (!expected.is_dir && !expected.etag.empty())
            (*transfer)->add_header("If-Match: " + expected.etag);
        if (auto ran = remote_api::run_curl(*transfer, cancel, m_stall); !ran)
            return ran;
        long status = (*transfer)->response_code();
        // A 207, with which a server lists members it could not delete, is not among these and
        // counts as a rejection.
        if (status == 200 || status == 202 || status == 204)
            return {};
        return base::fail("WebDAV removal rejected: " + remote_api::http_status_text(status));
    }

    // False means that no request was sent and the operation has not been done here; an error
    // means it was tried and failed.
    base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                    const remote_api::CopyMoveRequest& request_, const core::CancelFlag& cancel) const override
    {
        // For a folder only a move onto a free name is handled. Copying one, or replacing
        // something with one, returns false.
        if (request_.source.is_dir) {
            if (!request_.move || request_.destination)
                return false;
            // The empty destination version makes move_or_copy insist that nothing exists under
            // the new name.
            auto moved = move_or_copy(source + "/", destination + "/", request_.source, std::nullopt, true, cancel);
            if (!moved)
                return tl::unexpected(moved.error());
            return true;
        }
        auto done = move_or_copy(source, destination, request_.source, request_.destination, request_.move, cancel);
        if (!done)
            return tl::unexpected(done.error());
        return true;
    }

private:
    // The folder's entries (valid names only) with what a PROPFIND of depth 1 told of each.
    base::Result<std::vector<std::pair<std::string, remote_api::ObjectMetadata>>> list_props(const std::string& path,
                                                                                           const core::CancelFlag& cancel) const
    {
        // Depth 1 answers with the folder itself and its direct children, so the folder's own
        // entry must be taken out below.
        auto found = propfind(path + "/", "1", cancel);
        if (!found)
            return tl::unexpected(found.error());
        if (!*found)
            return base::fail(status_error(404));
        // Sent through the same decoding as the answer's hrefs, or the two would not compare
        // equal: with base "/dav", the path "a b" gives "/dav/a%20b/" and then "/dav/a b".
        std::string self = href_path(url_path(path + "/"));
        std::vector<std::pair<std::string, remote_api::ObjectMetadata>> entries;
        for (auto& entry : **found) {
            if (entry.path == self)
                continue;
            // The name is what follows the last slash: "/dav/a b/c.txt" gives "c.txt". Folders
            // work alike because href_path has removed their trailing slash.
            auto slash = entry.path.rfind('/');
            std::string name = slash == std::string::npos ? entry.path : entry.path.substr(slash + 1);
            // An entry with an unacceptable name is left out without failing the rest of the
            // listing.
            if (!remote_api::is_valid_remote_name(name))
                continue;
            entries.emplace_back(std::move(name), std::move(entry.metadata));
        }
        return entries;
    }

    // Pieces are encoded one by one so that the slashes between them stay separators. With base
    // "/dav", "docs/a b/" becomes "/dav/docs/a%20b/": the empty last piece keeps the trailing
    // slash that marks a collection.
    std::string url_path(const std::string& path) const
    {
        std::string out = m_base_path;
        std::size_t start = 0;
        while (true) {
            auto slash = path.find('/', start);
            std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // Dropping these pieces keeps a path from climbing above the base path.
            if (piece != "." && piece != "..") {
                out += '/';
                out += remote_api::encode_path_segment(piece);
            }
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return out;
    }
    std::string url_for(const std::string& path) const { return m_endpoint.origin + url_path(path); }

    // Prepares a transfer without running it. Callers add their own headers, body and range, and
    // then run it or hand it on.
    base::Result<std::shared_ptr<CurlTransfer>> request(const char* method, const std::string& url) const
    {
        auto made = CurlTransfer::make();
        if (!made)
            return made;
        CURL* easy = (*made)->easy();
        // libcurl copies string options, so a local string may be passed here and be gone before
        // the transfer runs. CURLOPT_POSTFIELDS is the exception, which put_whole has to deal
        // with.
        libcurl().curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        libcurl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
        // Never follow a redirect: a changing request must reach the server it was checked on,
        // and the password no other host.
        libcurl().curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // Limits the handle to these two schemes whatever the URL says.
        libcurl().curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // An empty user means no authentication at all, and the secret is then not used. With
        // Basic as the only method allowed, libcurl sends the credentials at once, without waiting
        // for a challenge.
        if (!m_user.empty()) {
            libcurl().curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            libcurl().curl_easy_setopt(easy, CURLOPT_USERNAME, m_user.c_str());
            libcurl().curl_easy_setopt(easy, CURLOPT_PASSWORD, m_secret.c_str());
        }
        return made;
    }

    // The parsed answer, or none when the server knows no such entry.
    base::Result<std::optional<std::vector<PropEntry>>> propfind(const std::string& path, const char* depth,
                                                                 const core::CancelFlag& cancel) const
    {
        auto transfer = request("PROPFIND", url_for(path));
        if (!transfer)
            return tl::unexpected(transfer.error());
        // Giving a body turns the request into a POST for libcurl; the custom method set in
        // request keeps PROPFIND on the wire.
        libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_COPYPOSTFIELDS, propfind_body);
        (*transfer)->add_header(std::string("Depth: ") + depth);
        (*transfer)->add_header("Content-Type: application/xml; charset=utf-8");
        if (auto ran = remote_api::run_curl(*transfer, cancel, m_stall); !ran)
            return tl::unexpected(ran.error());
        long status = (*transfer)->response_code();
        // Absence is an answer, not a failure: stat passes it on as an empty optional, while
        // list_props makes an error of it.
        if (status == 404)
            return std::optional<std::vector<PropEntry>>();
        // Only 207 carries the multistatus body that is parsed below, so even a plain 200 is
        // refused.
        if (status != 207)
            return base::fail(status_error(status));
        auto parsed = parse_multistatus((*transfer)->body);
        if (!parsed)
            return tl::unexpected(parsed.error());
        return std::optional<std::vector<PropEntry>>(std::move(*parsed));
    }

    base::Result<remote_api::RemoteRead> open_reader(const std::string& path, std::uint64_t size, std::string etag,
                                                     const core::CancelFlag& cancel) const
    {
        // The reader keeps the connection's settings through a copy of what it needs.
        auto self = std::make_shared<WebDavBackend>(m_endpoint, m_base_path, m_user, m_secret, m_stall);
        // Both lambdas run after this method has returned, so they capture the URL, the tag and
        // the shared backend by value.
        std::string url = url_for(path);
        auto fetch = [self, url, etag](std::uint64_t offset, std::uint64_t length,
                                       const core::CancelFlag& flag) -> base::Result<std::string> {
            auto transfer = self->request("GET", url);
            if (!transfer)
                return tl::unexpected(transfer.error());
            // HTTP ranges include their last byte: offset 100 and length 50 ask for "100-149". The
            // length must be at least one, or the end falls before the start.
            std::string range = std::to_string(offset) + "-" + std::to_string(offset + length - 1);
            libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_RANGE, range.c_str());
            if (!etag.empty())
                (*transfer)->add_header("If-Match: " + etag);
            if (auto ran = remote_api::run_curl(*transfer, flag, self->m_stall); !ran)
                return tl::unexpected(ran.error());
            long status = (*transfer)->response_code();
            std::string& body = (*transfer)->body;
            if (status == 206)
                return std::move(body);
            // A server that ignores ranges sent all of it: the reader keeps the rest.
            if (status == 200)
                return offset < body.size() ? body.substr(offset) : std::string();
            // A 412 for a tag that no longer matches arrives here as well.
            return base::fail(status_error(status));
        };
        // A long rest comes in GETs of one range each that run side by side, each taken as it
        // arrives: some servers take long to begin each range, and one that sends a file
        // through one loop per request serves two at once almost twice as fast.
        auto stream = [self, url, etag](std::uint64_t offset, std::uint64_t end,
                                        std::size_t hold) -> base::Result<remote_api::StreamedResponse> {
            auto transfer = self->request("GET", url);
            if (!transfer)
                return tl::unexpected(transfer.error());
            // Here the end is exclusive, unlike the length that fetch takes: offset 100 and end
            // 150 also give "100-149".
            std::string range = std::to_string(offset) + "-" + std::to_string(end - 1);
            libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_RANGE, range.c_str());
            if (!etag.empty())
                (*transfer)->add_header("If-Match: " + etag);
            return remote_api::StreamedResponse::start(*transfer, self->m_stall, hold);
        };
        return remote_api::RemoteRead { std::make_unique<remote_api::RemoteObjectReader>(
                                            fetch, size, cancel, remote_api::RemoteObjectReader::default_range, stream,
                                            [](long status) { return base::Error(status_error(status)); }, streams_side_by_side),
                                        size };
    }

    // A file of a known tag, no larger than one range, read in one GET that is its own change
    // check: the tag must match (If-Match, and the answer's own where it tells one, else a
    // look), exactly its size must come (one byte more is asked for) and its time, where the
    // server tells it, must be the one expected.
    base::Result<remote_api::RemoteRead> open_checked(const std::string& path, const RemoteVersion& expected,
                                                                     const core::CancelFlag& cancel) const
    {
        // The reader is set up first and filled at the end, so that a body that passes all the
        // checks is served from memory.
        auto opened = open_reader(path, expected.size, expected.etag, cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        auto transfer = request("GET", url_for(path));
        if (!transfer)
            return tl::unexpected(transfer.error());
        // For a size of 10 this asks for "0-10", which is eleven bytes. An unchanged file sends
        // ten, a grown one eleven and a shrunken one fewer.
        std::string range = "0-" + std::to_string(expected.size);
        CURL* easy = (*transfer)->easy();
        libcurl().curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        // Without this option libcurl does not keep the Last-Modified time, and the query below
        // would give -1.
        libcurl().curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
        (*transfer)->add_header("If-Match: " + expected.etag);
        // Not every server checks If-Match on a read: the tag it answers with is compared too.
        std::string tag;
        // The callback writes into the local string, which therefore has to live until the
        // transfer has run.
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, keep_etag);
        libcurl().curl_easy_setopt(easy, CURLOPT_HEADERDATA, &tag);
        if (auto ran = remote_api::run_curl(*transfer, cancel, m_stall); !ran)
            return tl::unexpected(ran.error());
        long status = (*transfer)->response_code();
        // Gone, or no longer of the expected tag: both mean the source changed.
        if (status == 404 || status == 412)
            return base::fail("Remote source changed: " + path);
        // A 200 from a server that ignores ranges is fine as well, since the whole file has to
        // pass the same size test.
        if (status != 200 && status != 206)
            return base::fail(status_error(status));
        // One byte more than its size was asked for: its coming shows the file grew.
        std::string& body = (*transfer)->body;
        if (body.size() != expected.size)
            return base::fail("Remote source changed: " + path);
        curl_off_t time = -1;
        libcurl().curl_easy_getinfo(easy, CURLINFO_FILETIME_T, &time);
        // The header has whole seconds and the version has milliseconds: 1700000000 is compared as
        // 1700000000000. A negative time means the server told none, and the test is skipped.
        if (time >= 0 && std::int64_t(time) * 1000 != expected.modified)
            return base::fail("Remote source changed: " + path);
        if (tag.empty()) {
            // A server that tells no tag with the bytes is asked for the version.
            auto version = stat(path, cancel);
            if (!version)
                return tl::unexpected(version.error());
            if (!*version || **version != expected)
                return base::fail("Remote source changed: " + path);
        } else if (remote_api::strong_etag(tag).value_or("") != expected.etag) {
            // A tag that strong_etag gives no value for becomes an empty string, which cannot
            // match because the caller only comes here with a non-empty expected tag.
            return base::fail("Remote source changed: " + path);
        }
        // The cast holds because open_reader makes no other kind of reader. A change of type there
        // has to be followed here.
        auto* reader = static_cast<remote_api::RemoteObjectReader*>(opened->reader.get());
        reader->hold(0, std::move(body));
        return opened;
    }

    base::Result<void> put_whole(const std::shared_ptr<CurlTransfer>& transfer, std::shared_ptr<std::string> body,
                                 const remote_api::UploadRequest& upload_request,
                                 const remote_api::StreamedBody::Refusal& refusal, const core::CancelFlag& cancel) const;

    // Without a source version the source is not checked. Without a destination version nothing
    // may exist at the destination. For folders both paths come with a trailing slash.
    base::Result<void> move_or_copy(const std::string& source, const std::string& destination,
                                    const std::optional<RemoteVersion>& source_version,
                                    const std::optional<RemoteVersion>& destination_version, bool move,
                                    const core::CancelFlag& cancel) const
    {
        // The looks use the path without the slash, while the request itself keeps it to name a
        // collection.
        auto trimmed = [](std::string path) {
            if (!path.empty() && path.back() == '/')
                path.pop_back();
            return path;
        };
        if (source_version) {
            auto current = stat(trimmed(source), cancel);
            if (!current)
                return tl::unexpected(current.error());
            bool unchanged = remote_api::still_as_planned(*current, *source_version);
            if (!unchanged)
                return base::fail("WebDAV source changed");
        }
        // Publishing a staging file onto a new name leaves the check to the server: a MOVE with
        // "Overwrite: F" never replaces what is there, and one request fewer per file counts
        // when many small files go up.
        bool server_checks_destination = !source_version && !destination_version;
        if (!server_checks_destination) {
            auto current = stat(trimmed(destination), cancel);
            if (!current)
                return tl::unexpected(current.error());
            // This catches three cases: something appeared where nothing was expected, the
            // expected entry is gone, or it is now another version.
            if (!optional_versions_equal(*current, destination_version))
                return base::fail("WebDAV destination changed");
        }
        auto transfer = request(move ? "MOVE" : "COPY", url_for(source));
        if (!transfer)
            return tl::unexpected(transfer.error());
        // The Destination header takes a full URL, encoded in the same way as the request's own.
        std::string destination_url = url_for(destination);
        (*transfer)->add_header("Destination: " + destination_url);
        (*transfer)->add_header(std::string("Overwrite: ") + (destination_version ? "T" : "F"));
        // If-Match speaks only of the request's own URL, which is the source. The destination's
        // tag needs the If header below, which names the URL it is about.
        if (source_version && !source_version->etag.empty())
            (*transfer)->add_header("If-Match: " + source_version->etag);
        // For the tag "v1" the condition after the URL reads (["v1"]), so the server replaces the
        // destination only while it still has that tag.
        if (destination_version && !destination_version->etag.empty())
            (*transfer)->add_header("If: <" + destination_url + "> ([" + destination_version->etag + "])");
        if (auto ran = remote_api::run_curl(*transfer, cancel, m_stall); !ran)
            return ran;
        long status = (*transfer)->response_code();
        if (status == 200 || status == 201 || status == 204)
            return {};
        // With no look made beforehand, a 412 is the answer to "Overwrite: F" and gets the same
        // message as the local check. In the other cases a 412 may come from either tag, so the
        // general message below is used.
        if (server_checks_destination && status == 412)
            return base::fail("WebDAV destination changed");
        return base::fail("WebDAV transfer rejected: " + remote_api::http_status_text(status));
    }

    remote_api::HttpUrl m_endpoint;
    // Already encoded and without a trailing slash; url_path appends to it as it stands.
    std::string m_base_path;
    // Empty for access without authentication.
    std::string m_user;
    std::string m_secret;
    std::chrono::milliseconds m_stall;
};

// Sends the body to a staging name that must not exist yet (If-None-Match), then moves it onto the
// path under the caller's expected version. A failure after sending has begun stops the PUT and
// tries to delete the staging file, while the first error is the one returned.
base::Result<void> WebDavBackend::upload(const std::string& path, remote_api::UploadRequest upload_request,
                                         const core::CancelFlag& cancel) const
{
    std::string staging = remote_api::upload_staging_path(path);
    auto transfer = request("PUT", url_for(staging));
    if (!transfer)
        return tl::unexpected(transfer.error());
    CURL* easy = (*transfer)->easy();
    // Takes back the fixed verb so that the handle follows the kind of upload set on it later.
    // put_whole sets PUT again for itself.
    libcurl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    (*transfer)->add_header("If-None-Match: *");
    // Used by both ways of sending: an answer from 400 to 599 refuses the upload, anything else
    // lets it go on.
    auto refusal = [](const CurlTransfer& done) -> std::optional<base::Error> {
        long status = done.response_code();
        if (status >= 400 && status <= 599)
            return base::Error(status_error(status));
        return std::nullopt;
    };
    // Starts as success, so a loop that ends without an error leaves it that way.
    base::Result<void> outcome;
    // Stays empty for a body sent whole. It lives outside the branch because the clean-up at the
    // end has to stop a PUT that is still running.
    std::optional<remote_api::StreamedBody> body;
    // A file of exactly 262144 bytes still goes out whole; one byte more and it is streamed.
    if (upload_request.size <= chunk_size) {
        // A body of one chunk is read first: a source that fails or proves short sends nothing.
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        auto whole = std::make_shared<std::string>(static_cast<std::size_t>(upload_request.size), '\0');
        if (auto read = remote_api::read_exactly(*upload_request.reader,
                                                 std::span(reinterpret_cast<unsigned char*>(whole->data()), whole->size()));
            !read)
            return read;
        outcome = put_whole(*transfer, std::move(whole), upload_request, refusal, cancel);
    } else {
        auto started = remote_api::StreamedBody::start(*transfer, upload_request.size, m_stall, refusal);
        if (!started)
            return tl::unexpected(started.error());
        body.emplace(std::move(*started));
        std::uint64_t sent = 0;
        while (sent < upload_request.size) {
            if (cancel.is_set()) {
                outcome = base::fail("Remote operation cancelled");
                break;
            }
            // The last piece is whatever remains: 600000 bytes go as 262144, 262144 and 75712.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(upload_request.size - sent, chunk_size));
            // Read straight into the chunk that is queued, not copied into it.
            std::string chunk = body->chunk(want);
            outcome = remote_api::read_exactly(*upload_request.reader,
                                               std::span(reinterpret_cast<unsigned char*>(chunk.data()), want));
            if (!outcome)
                break;
            // Counted and reported only after send has accepted the chunk, so progress never
            // includes a piece that failed to go.
            outcome = body->send(std::move(chunk), cancel);
            if (!outcome)
                break;
            sent += want;
            if (upload_request.progress)
                upload_request.progress(sent);
        }
        // A cancelled upload is not finished, only stopped further down, and its error replaces
        // whatever the loop left.
        if (cancel.is_set()) {
            outcome = base::fail("Remote operation cancelled");
        } else {
            using Completeness = remote_api::StreamedBody::Completeness;
            // After a read or send error the body is declared short. If finish then reports an
            // error of its own, that one replaces the earlier one; if not, the earlier one stays.
            auto ended = body->finish(outcome ? Completeness::Complete : Completeness::Short, cancel);
            if (!ended)
                outcome = ended;
        }
    }
    if (outcome) {
        // The last chance to cancel before publishing. With no expected version the move is a
        // single request; otherwise the destination is looked at first.
        if (cancel.is_set())
            outcome = base::fail("Remote operation cancelled");
        else
            outcome = move_or_copy(staging, path, std::nullopt, upload_request.expected, true, cancel);
        // A successful MOVE has taken the staging file with it, so nothing is left to delete.
        if (outcome)
            return outcome;
    }
    // The PUT is stopped and waited for first, so the DELETE cannot overtake it.
    if (body)
        body->stop();
    // A fresh flag lets the deletion run even when the upload was cancelled. Its own result is
    // dropped so that the caller still gets the reason the upload failed.
    if (auto remover = request("DELETE", url_for(staging)); remover)
        (void)remote_api::run_curl(*remover, core::CancelFlag(), m_stall);
    return outcome;
}

// Sends a body that is already in memory with one blocking run. The caller must have read it
// completely, as nothing here can fill it up later.
base::Result<void> WebDavBackend::put_whole(const std::shared_ptr<CurlTransfer>& transfer, std::shared_ptr<std::string> body,
                                            const remote_api::UploadRequest& upload_request,
                                            const remote_api::StreamedBody::Refusal& refusal, const core::CancelFlag& cancel) const
{
    // The body goes out with the request's head in one step: one hand-over to the loop instead
    // of one to start, one per chunk and one to end, and one packet for the server to read
    // where the head and the body would be two.
    CURL* easy = transfer->easy();
    // POSTFIELDS alone would send a POST, so the verb is set by hand.
    libcurl().curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    // libcurl keeps only this pointer, so the bytes must not move or go away while the transfer
    // runs.
    libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
    // The size is given because file data may hold zero bytes, at which libcurl would otherwise
    // stop counting.
    libcurl().curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    // The transfer now shares ownership of the body. Moving the shared pointer leaves the string
    // where it is, so the pointer given above stays valid.
    transfer->keep = std::move(body);
    // A body given as POSTFIELDS would otherwise be labelled as a form.
    transfer->add_header("Content-Type:");
    // A header with no value is removed by libcurl. Without Expect, it does not pause for a "100
    // Continue" before sending the body.
    transfer->add_header("Expect:");
    if (auto ran = remote_api::run_curl(transfer, cancel, m_stall); !ran)
        return ran;
    if (auto refused = refusal(*transfer))
        return tl::unexpected(std::move(*refused));
    // Reported once and only after the server accepted the file; an empty file reports nothing.
    if (upload_request.progress && upload_request.size > 0)
        upload_request.progress(upload_request.size);
    return {};
}

} // namespace

// Without a user no credentials are sent, whatever the scheme. An endpoint that does not parse
// gives false as well, so a caller cannot take false to mean that the endpoint is valid.
bool sends_password_unencrypted(const WebDavSettings& settings)
{
    if (settings.user.empty())
        return false;
    auto parsed = parse_endpoint(settings.endpoint);
    // Plain http to the same machine is let through, since the password does not cross a network
    // there.
    return parsed && parsed->scheme == "http" && !remote_api::is_loopback_host(parsed->host);
}

base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_webdav(WebDavSettings settings)
{
    auto parsed = parse_endpoint(settings.endpoint);
    if (!parsed)
        return tl::unexpected(parsed.error());
    // The caller has to allow this case explicitly; otherwise no backend is made.
    if (sends_password_unencrypted(settings) && !settings.allow_unencrypted_password)
        return base::fail("The password would travel unencrypted to " + parsed->host);
    std::string base_path = parsed->path;
    // "/dav/" becomes "/dav" and a bare "/" becomes empty, which is the form url_path expects.
    while (!base_path.empty() && base_path.back() == '/')
        base_path.pop_back();
    std::size_t start = 0;
    const std::string& root = settings.root;
    // Adds the root piece by piece and, unlike url_path, drops empty pieces: "team//a b/" adds
    // "/team/a%20b". An empty root passes once, adds nothing and leaves.
    while (start <= root.size()) {
        auto slash = root.find('/', start);
        std::string piece = root.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty() && piece != "." && piece != "..")
            base_path += "/" + remote_api::encode_path_segment(piece);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string secret = std::move(settings.secret);
    // Has to come after the move, because wiping first would destroy the secret the backend still
    // needs.
    base::wipe(settings.secret);
    // The endpoint, user and secret are moved into the backend, so neither parsed nor settings may
    // be relied on after this call.
    return remote_api::with_checked_paths(
        std::make_shared<WebDavBackend>(std::move(*parsed), std::move(base_path), std::move(settings.user), std::move(secret),
                                        settings.stall));
}

} // namespace remote_webdav
