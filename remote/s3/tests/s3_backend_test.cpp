#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/sha256.hpp"
#include "remote/api/testing/canned_server.hpp"
#include "remote/api/testing/memory_source.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/streams.hpp"
#include "remote/s3/s3_backend.hpp"
#include "remote/s3/sigv4.hpp"

namespace {

namespace fs = std::filesystem;
using namespace remote_s3;
using remote_api::RemoteVersion;
using remote_testing::pattern;
using remote_testing::read_to_end;
using remote_testing::MemorySource;

TEST(SigV4, SignsAsTheServiceDocumentsAndSortsAndEncodesTheQueryFirst)
{
    // The GET Object example of the service's documentation.
    SignedRequest request;
    request.path = "/test.txt";
    request.headers = { { "host", "examplebucket.s3.amazonaws.com" }, { "range", "bytes=0-9" } };
    sign_request(request, "GET", base::sha256_hex(""),
                 { "AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "us-east-1" }, "20130524T000000Z");
    EXPECT_EQ(request.headers["authorization"],
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");

    struct Case {
        std::map<std::string, std::string> parameters;
        const char* query;
    };
    for (const Case& c : { Case { {}, "" },
                           Case { { { "uploads", "" } }, "uploads=" },
                           Case { { { "prefix", "a b/c+d" }, { "list-type", "2" }, { "delimiter", "/" } },
                                  "delimiter=%2F&list-type=2&prefix=a%20b%2Fc%2Bd" },
                           Case { { { "uploadId", "x~y" }, { "partNumber", "10" } }, "partNumber=10&uploadId=x~y" },
                           Case { { { "continuation-token", "1/=ä" } }, "continuation-token=1%2F%3D%C3%A4" } })
        EXPECT_EQ(canonical_query(c.parameters), c.query);
}

// s3rver with its signature and condition checks; `curl` with its own signer puts fixtures in
// and reads results back.
class S3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.skip_reason().empty())
            GTEST_SKIP() << server.skip_reason();
        ASSERT_EQ(server.error(), "");
        backend = connect("S3RVER");
    }
    std::shared_ptr<remote_api::RemoteBackend> connect(std::string secret, std::string root = "top")
    {
        auto made = connect_s3({ server.endpoint() + "//", "bucket", std::move(root), "", "S3RVER", std::move(secret) });
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : nullptr;
    }
    void put_fixture(const std::string& key, const std::string& bytes, std::vector<std::string> headers = {})
    {
        ASSERT_TRUE(server.put(key, bytes, headers)) << key;
    }
    std::string fetched(const std::string& key, bool with_headers = false)
    {
        return server.get(key, with_headers).value_or("(none)");
    }
    RemoteVersion version_of(const std::string& path)
    {
        auto found = backend->stat(path, cancel);
        EXPECT_TRUE(found && *found) << path << (found ? "" : found.error().message());
        return found && *found ? **found : RemoteVersion {};
    }
    base::Result<void> put(const std::string& path, std::string bytes, std::optional<RemoteVersion> expected = {},
                           std::vector<std::uint64_t>* reports = nullptr)
    {
        return remote_testing::upload_bytes(*backend, path, bytes, expected, cancel, {}, reports);
    }

    remote_testing::S3TestServer server;
    std::shared_ptr<remote_api::RemoteBackend> backend;
    core::CancelFlag cancel;
};

TEST_F(S3, ListsStatsAndReadsBelowTheRootWithTheFoldersKeysImply)
{
    std::string big = pattern(9'500'000);
    put_fixture("top/docs/a%20b%2B1.txt", "hello");
    put_fixture("top/docs/inner/deep.txt", "x");
    put_fixture("top/marked/", "");
    put_fixture("top/big.bin", big);
    put_fixture("outside.txt", "not below the root");

    auto by_name = remote_testing::list_by_name(*backend, "");
    ASSERT_EQ(by_name.size(), 3u);
    EXPECT_TRUE(by_name["docs"].is_dir);
    EXPECT_TRUE(by_name["marked"].is_dir);
    EXPECT_EQ(by_name["big.bin"].size, big.size());
    EXPECT_GT(by_name["big.bin"].modified, 0);

    auto docs = remote_testing::list_by_name(*backend, "docs");
    EXPECT_EQ(docs.size(), 2u);
    EXPECT_TRUE(docs.contains("a b+1.txt") && docs["inner"].is_dir);
    auto marked = backend->list("marked", cancel);
    ASSERT_TRUE(marked);
    EXPECT_TRUE(marked->empty());

    RemoteVersion small = version_of("docs/a b+1.txt");
    EXPECT_EQ(small.size, 5u);
    EXPECT_TRUE(small.etag.starts_with("\"")) << small.etag;
    // A folder is found by its marker or by the keys below it.
    EXPECT_TRUE(version_of("marked").is_dir);
    EXPECT_TRUE(version_of("docs").is_dir);
    auto missing = backend->stat("none", cancel);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    auto whole = backend->read("big.bin", cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(read_to_end(*whole->reader) == big);
    ASSERT_TRUE(whole->reader->seek(9'000'000));
    EXPECT_TRUE(read_to_end(*whole->reader) == big.substr(9'000'000));

    auto folder = backend->read("docs", cancel);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Expected a remote file");
    RemoteVersion other = small;
    other.etag = "\"0\"";
    auto changed = backend->read_for_transfer("docs/a b+1.txt", other, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Remote source changed: docs/a b+1.txt");
    auto planned = backend->read_for_transfer("docs/a b+1.txt", small, cancel);
    ASSERT_TRUE(planned) << planned.error().message();
    EXPECT_EQ(read_to_end(*planned->reader), "hello");
}

TEST_F(S3, AListingLongerThanOnePageHoldsEveryName)
{
    // The service answers at most 1000 keys a page; the rest come behind its continuation token.
    // The folder's marker comes first and is no entry.
    ASSERT_TRUE(backend->create_folder("many", cancel));
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(put("many/f" + std::to_string(i), std::to_string(i)));
    auto by_name = remote_testing::list_by_name(*backend, "many");
    ASSERT_EQ(by_name.size(), 1001u);
    for (const char* name : { "f0", "f999", "f1000" })
        EXPECT_EQ(by_name[name].size, std::strlen(name) - 1) << name;
}

TEST_F(S3, UploadsSmallAndMultipartObjectsInMebibyteChunks)
{
    std::vector<std::uint64_t> reports;
    std::string bytes = pattern(2 * 8'388'608 + 1'048'576 / 2);
    // One streamed request on this machine's link, hashed parts where every body is hashed.
    S3Settings hashed { server.endpoint(), "bucket", "top", "", "S3RVER", "S3RVER", true };
    auto in_parts = connect_s3(hashed);
    ASSERT_TRUE(in_parts);
    for (auto* through : { backend.get(), in_parts->get() }) {
        std::string name = through == backend.get() ? "dir/streamed.bin" : "dir/in-parts.bin";
        SCOPED_TRACE(name);
        reports.clear();
        auto done = remote_testing::upload_bytes(*through, name, bytes, std::nullopt, cancel, {}, &reports);
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_TRUE(fetched("top/" + name) == bytes);
        ASSERT_EQ(reports.size(), 17u);
        EXPECT_EQ(reports.front(), 1'048'576u);
        EXPECT_EQ(reports.back(), bytes.size());
        // A large upload onto a name that is taken meanwhile is refused and changes nothing.
        std::string other = pattern(9'000'000);
        other[0] ^= 1;
        auto taken = remote_testing::upload_bytes(*through, name, other, std::nullopt, cancel);
        ASSERT_FALSE(taken);
        EXPECT_NE(taken.error().message().find("412 Precondition Failed"), std::string::npos) << taken.error().message();
        EXPECT_TRUE(fetched("top/" + name) == bytes);
        // Replacing the version seen, again large.
        std::string second = other;
        second[1] ^= 1;
        auto replaced = remote_testing::upload_bytes(*through, name, second, version_of(name), cancel);
        ASSERT_TRUE(replaced) << replaced.error().message();
        EXPECT_TRUE(fetched("top/" + name) == second);
    }

    ASSERT_TRUE(put("dir/large.bin", bytes));
    reports.clear();
    ASSERT_TRUE(put("empty", "", std::nullopt, &reports));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(version_of("empty").size, 0u);

    RemoteVersion seen = version_of("dir/large.bin");
    ASSERT_TRUE(put("dir/large.bin", "replaced", seen));
    EXPECT_EQ(fetched("top/dir/large.bin"), "replaced");

    RemoteVersion no_tag = version_of("empty");
    no_tag.etag.clear();
    auto refused = put("empty", "x", no_tag);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "S3 did not return an ETag for the destination");

    core::CancelFlag already;
    already.set();
    MemorySource source("abc");
    auto cancelled = backend->upload("c.txt", { &source, {}, 3, std::nullopt }, already);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message(), "Remote operation cancelled");
    MemorySource short_source("only this");
    ASSERT_FALSE(backend->upload("short.txt", { &short_source, {}, 20'000'000, std::nullopt }, cancel));
    auto gone = backend->stat("short.txt", cancel);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

TEST_F(S3, FoldersAreMarkersAndRemovalChecksTheVersionFirst)
{
    ASSERT_TRUE(backend->create_folder("made", cancel));
    EXPECT_EQ(server.status_of("top/made/"), 200);
    ASSERT_TRUE(backend->create_folder("made", cancel));
    put_fixture("top/taken", "object");
    auto taken = backend->create_folder("taken", cancel);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message(), "An S3 object already uses the folder name: taken");

    RemoteVersion object = version_of("taken");
    RemoteVersion stale = object;
    stale.size += 1;
    auto changed = backend->remove("taken", stale, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Source changed before removal: taken");
    ASSERT_TRUE(backend->remove("taken", object, cancel));
    ASSERT_TRUE(backend->remove("made", version_of("made"), cancel));
    for (const char* path : { "taken", "made" }) {
        auto found = backend->stat(path, cancel);
        ASSERT_TRUE(found);
        EXPECT_FALSE(*found) << path;
    }
    // A folder only its keys imply has no marker to remove.
    put_fixture("top/implied/x", "x");
    ASSERT_TRUE(backend->remove("implied", version_of("implied"), cancel));
    EXPECT_EQ(fetched("top/implied/x"), "x");
}

TEST_F(S3, CopiesOnTheServerKeepingHeadersAndDeclinesWhatItCannotDo)
{
    put_fixture("top/a.txt", "alpha", { "Content-Type: text/x-alpha", "x-amz-meta-colour: blue" });
    RemoteVersion a = version_of("a.txt");

    auto copied = backend->copy_or_move("a.txt", "b.txt", { a, std::nullopt, false }, cancel);
    ASSERT_TRUE(copied && *copied) << (copied ? "" : copied.error().message());
    auto headers = fetched("top/b.txt", true);
    EXPECT_NE(headers.find("alpha"), std::string::npos);
    EXPECT_NE(headers.find("text/x-alpha"), std::string::npos) << headers;
    EXPECT_NE(headers.find("blue"), std::string::npos) << headers;

    auto move = backend->copy_or_move("a.txt", "c.txt", { a, std::nullopt, true }, cancel);
    ASSERT_TRUE(move);
    EXPECT_FALSE(*move);
    RemoteVersion folder { "", 0, 0, true };
    auto folder_copy = backend->copy_or_move("dir", "dir2", { folder, std::nullopt, false }, cancel);
    ASSERT_TRUE(folder_copy);
    EXPECT_FALSE(*folder_copy);

    RemoteVersion untagged = a;
    untagged.etag.clear();
    auto no_tag = backend->copy_or_move("a.txt", "d.txt", { untagged, std::nullopt, false }, cancel);
    ASSERT_FALSE(no_tag);
    EXPECT_EQ(no_tag.error().message(), "Missing S3 ETag for the copy");

    put_fixture("top/a.txt", "alpha, changed");
    auto changed = backend->copy_or_move("a.txt", "e.txt", { a, std::nullopt, false }, cancel);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "S3 source changed before copying");
}

TEST_F(S3, AnEditedObjectIsSavedOverTheVersionItWasReadFrom)
{
    put_fixture("top/doc.md", "draft", { "Content-Type: text/markdown", "x-amz-meta-owner: ana" });
    auto opened = backend->read_versioned("doc.md", cancel);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(read_to_end(*opened->read.reader), "draft");
    auto version = std::dynamic_pointer_cast<const S3ObjectVersion>(opened->version);
    ASSERT_TRUE(version);
    auto saved = version->save("final", cancel);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_NE((*saved)->stored().etag, version->stored().etag);
    auto headers = fetched("top/doc.md", true);
    EXPECT_NE(headers.find("final"), std::string::npos);
    EXPECT_NE(headers.find("text/markdown"), std::string::npos) << headers;
    EXPECT_NE(headers.find("ana"), std::string::npos) << headers;

    put_fixture("top/notes/", "");
    auto folder = backend->read_versioned("notes", cancel);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Expected an S3 object");
}

TEST_F(S3, AWrongSecretOrAnUnreachableServiceIsAClearError)
{
    auto wrong = connect("not the secret");
    auto listed = wrong->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_TRUE(listed.error().message().starts_with("S3 answered 403 Forbidden")) << listed.error().message();

    server.kill();
    auto unreachable = backend->list("", cancel);
    ASSERT_FALSE(unreachable);
    EXPECT_FALSE(unreachable.error().message().empty());

    for (const char* bad : { "ftp://host", "no url" }) {
        auto made = connect_s3({ bad, "bucket", "", "", "k", "s" });
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message(), "Invalid S3 endpoint");
    }
    auto no_bucket = connect_s3({ "http://127.0.0.1:1", "", "", "", "k", "s" });
    ASSERT_FALSE(no_bucket);
    EXPECT_EQ(no_bucket.error().message(), "Enter an S3 bucket");
}

TEST(S3Peers, ARedirectIsNeverFollowedSoNoSignedRequestReachesAnotherHost)
{
    remote_testing::CannedServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    remote_testing::CannedServer redirector("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url("/bucket/")
                                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto backend = connect_s3({ redirector.url(""), "bucket", "", "", "key", "secret" });
    ASSERT_TRUE(backend);
    core::CancelFlag cancel;
    auto listed = (*backend)->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "S3 answered 307 Temporary Redirect");
    EXPECT_FALSE((*backend)->create_folder("new", cancel));
    EXPECT_EQ(elsewhere.connections(), 0);
}

} // namespace

namespace {

// No endpoint is AWS S3 itself. The requests go through a proxy of the test's that refuses
// every tunnel, so nothing leaves this machine, and the tunnel asked for names the host.
TEST(S3Peers, WithoutAnEndpointRequestsGoToAwsInTheRegionAtTheBucketsOwnHost)
{
    remote_testing::CannedServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::setenv("https_proxy", proxy.url("").c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    struct Case {
        const char* bucket;
        const char* region;
        const char* host;
    };
    const Case cases[] = {
        { "photos-2024", "eu-west-1", "photos-2024.s3.eu-west-1.amazonaws.com:443" },
        // A dotted name would not match the service's certificate: the bucket goes in the path.
        { "my.dotted.bucket", "", "s3.us-east-1.amazonaws.com:443" },
        { "data", "cn-north-1", "data.s3.cn-north-1.amazonaws.com.cn:443" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bucket);
        auto backend = connect_s3({ "", c.bucket, "", c.region, "key", "secret" });
        ASSERT_TRUE(backend) << backend.error().message();
        std::size_t before = proxy.requests().size();
        EXPECT_FALSE((*backend)->list("", core::CancelFlag {}));
        auto requests = proxy.requests();
        ASSERT_GT(requests.size(), before);
        EXPECT_TRUE(requests[before].starts_with(std::string("CONNECT ") + c.host + " ")) << requests[before];
    }
    ::unsetenv("https_proxy");
}

} // namespace
