// README media: the addresses one reference gives, which addresses may be contacted, and
// fetches against our TLS test server on 127.0.0.1 (the test's network lets the client reach
// loopback on the server's port, which the program's own never does).
#include "app/packages/media_client.hpp"
#include "app/packages/readme_video.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/packages/registry_urls.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

// A machine policy file of the test's own; "{}" restricts nothing.
struct Policy {
    TempDir dir;
    Policy(const std::string& text = "{}")
    {
        fs::create_directories(dir / "policy");
        set(text);
        // set has already written the file, but its recheck still looked at the former path. Only
        // the recheck after this switch reads the test's own text.
        app::settings::set_machine_policy_file(dir / "policy" / "policy.json", ::getuid());
        (void)app::settings::recheck_machine_policy();
    }
    // The setting is process-wide, so the default path is put back and read again before later
    // tests run.
    ~Policy()
    {
        app::settings::set_machine_policy_file(std::string(app::settings::default_machine_policy_path));
        (void)app::settings::recheck_machine_policy();
    }
    // Replaces the policy in mid-test; the recheck makes it count for the next call.
    void set(const std::string& text)
    {
        EXPECT_TRUE(base::write_file_atomic(dir / "policy" / "policy.json", text, 0644));
        (void)app::settings::recheck_machine_policy();
    }
};

TEST(MediaAddresses, OnlyPublicAddressesArePublic)
{
    struct Case {
        const char* address;
        bool public_;
    };
    const Case cases[] = {
        { "8.8.8.8", true },           { "0.1.2.3", false },        { "10.0.0.5", false },
        { "127.0.0.1", false },        { "224.0.0.1", false },      { "255.255.255.255", false },
        { "100.64.0.1", false },       { "100.128.0.1", true },     { "169.254.1.1", false },
        { "172.16.0.1", false },       { "172.32.0.1", true },      { "192.0.0.8", false },
        { "192.0.2.1", false },        { "192.88.99.1", false },    { "192.168.1.10", false },
        { "198.18.0.1", false },       { "198.20.0.1", true },      { "198.51.100.7", false },
        { "203.0.113.9", false },      { "2a00::1", true },         { "[2a00::1]", true },
        { "2001:db8::1", false },      { "2001:1ff::1", false },    { "2001:200::1", true },
        { "2002::1", false },          { "::1", false },            { "fe80::1", false },
        { "fc00::1", false },          { "::ffff:127.0.0.1", false }, { "::ffff:8.8.8.8", true },
        { "example.com", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_public_address(c.address), c.public_) << c.address;
}

TEST(MediaAddresses, OnlyHttpsOnTheDefaultPortToPublicHostsIsContacted)
{
    // This policy restricts nothing, so the refusals below come from the address rules alone.
    Policy policy;
    struct Case {
        const char* address;
        std::optional<std::string> contacted;
    };
    // nullopt means the address is refused. An accepted one comes back as written, even with an
    // explicit :443, except for a GitHub blob page: it is turned into the raw file's address and
    // loses its query. blob/main without a file path and a tree page stay unchanged.
    const Case cases[] = {
        { "http://example.com/a.png", std::nullopt },
        { "https://user@example.com/a.png", std::nullopt },
        { "https://user:pw@example.com/a.png", std::nullopt },
        { "https://example.com:8443/a.png", std::nullopt },
        { "https://localhost/a.png", std::nullopt },
        { "https://cdn.localhost/a.png", std::nullopt },
        { "https://printer.local/a.png", std::nullopt },
        { "https://10.0.0.5/a.png", std::nullopt },
        { "https://[2001:db8::1]/a.png", std::nullopt },
        { "https://[::ffff:127.0.0.1]/a.png", std::nullopt },
        { "https://[2a00::1]/a.png", "https://[2a00::1]/a.png" },
        { "https://example.com:443/a.png", "https://example.com:443/a.png" },
        { "https://example.com/a.png?x=1", "https://example.com/a.png?x=1" },
        { "https://github.com/owner/repo/blob/main/docs/a.png?raw=1",
          "https://raw.githubusercontent.com/owner/repo/main/docs/a.png" },
        { "https://github.com/owner/repo/blob/main", "https://github.com/owner/repo/blob/main" },
        { "https://github.com/owner/repo/tree/main/a.png", "https://github.com/owner/repo/tree/main/a.png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_media_url(c.address), c.contacted) << c.address;
}

TEST(MediaAddresses, AReferenceGivesItsReadmeAddressThenItsRepositoryAddress)
{
    Policy policy;
    const std::string readme = "https://files.example/acme/tools/README.md";
    const std::optional<std::string> raw = "https://raw.githubusercontent.com/acme/tools/HEAD/";
    using List = std::optional<std::vector<std::string>>;
    // Blanks around the reference are trimmed. It is then resolved against the README's folder
    // first and the repository prefix second, so the second can stand in for the first.
    EXPECT_EQ(resolve_media_sources(readme, raw, " img/a.png "),
              (List { { "https://files.example/acme/tools/img/a.png", "https://raw.githubusercontent.com/acme/tools/HEAD/img/a.png" } }));
    // A leading slash means the root of the host for the README's address, but the root of the
    // repository for the other one.
    EXPECT_EQ(resolve_media_sources(readme, raw, "/img/a.png"),
              (List { { "https://files.example/img/a.png", "https://raw.githubusercontent.com/acme/tools/HEAD/img/a.png" } }));
    // A reference that names its own host gives one address, as the repository has no part in it.
    // One that starts with // takes https from the README.
    EXPECT_EQ(resolve_media_sources(readme, raw, "//cdn.example/a.png"), (List { { "https://cdn.example/a.png" } }));
    EXPECT_EQ(resolve_media_sources(readme, raw, "https://cdn.example/a.png"), (List { { "https://cdn.example/a.png" } }));
    EXPECT_EQ(resolve_media_sources(readme, std::nullopt, "img/a.png"), (List { { "https://files.example/acme/tools/img/a.png" } }));
    // A link within the page, a blank reference and a plain http address yield nullopt, not an
    // empty list.
    EXPECT_EQ(resolve_media_sources(readme, raw, "#usage"), std::nullopt);
    EXPECT_EQ(resolve_media_sources(readme, raw, "  "), std::nullopt);
    EXPECT_EQ(resolve_media_sources(readme, raw, "http://cdn.example/a.png"), std::nullopt);

    // An organization's marketplace: nothing outside its registries is asked for.
    policy.set(R"({"Distribution": {"Marketplace": "https://market.example"}})");
    EXPECT_EQ(resolve_media_sources(readme, raw, "img/a.png"), std::nullopt);
    // The README now lies on the marketplace, so its own address stays while the raw GitHub one is
    // dropped.
    EXPECT_EQ(resolve_media_sources("https://market.example/api/acme/tools/1.0.0/file/README.md", raw, "img/a.png"),
              (List { { "https://market.example/api/acme/tools/1.0.0/file/img/a.png" } }));
}

// A server and a network that reaches only it. dir is declared before server, which is given its
// path, and policy is in force before a test fetches.
struct LoopbackMedia {
    TempDir dir;
    Policy policy;
    TlsServer server { dir.path() };
    MediaNetwork network;

    LoopbackMedia()
    {
        ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
        // Loopback is the only address this network reaches, on the server's port.
        network.resolve = [](const std::string&) { return base::Result<std::vector<std::string>>(std::vector<std::string> { "127.0.0.1" }); };
        // Replaces the public-address rule, which would refuse loopback.
        network.allowed = [](std::string_view a) { return a == "127.0.0.1"; };
        // The port follows the last colon; the first one belongs to "https:". A base_url ending in
        // ":4433" gives 4433. URLs from at() carry no port, because only the default port is
        // accepted, so the real one is passed here.
        network.port = std::uint16_t(std::stoi(server.base_url().substr(server.base_url().rfind(':') + 1)));
    }
    ~LoopbackMedia() { ::unsetenv("SSL_CERT_FILE"); }
    // The address the client asks for a path of the server.
    static std::string at(const std::string& path) { return "https://127.0.0.1" + path; }
    // Goes through the same fetch_readme_media as any caller; only the network is swapped. Tests
    // lower cap to reach the size limit with a few bytes.
    base::Result<MediaFetch> fetch(const std::string& path, std::uint64_t cap = readme_media_fetch_limit)
    {
        return fetch_readme_media(at(path), cap, network);
    }
};

TEST(MediaFetch, RedirectsAreFollowedWithinTheBudgetAndEveryHopIsJudged)
{
    LoopbackMedia m;
    Route picture = Route::with_body("PNG bytes");
    // Mixed case and a parameter on purpose: the fetch must report plain "image/png".
    picture.headers = { { "Content-Type", "Image/PNG; charset=binary" } };
    m.server.route("/final.png", picture);
    // Builds a chain in which /hopN takes N redirects to reach the picture. /hop4 uses up the
    // budget of four, and /hop5 needs one more.
    for (int i = 1; i <= 5; ++i)
        m.server.redirect("/hop" + std::to_string(i), i == 1 ? "/final.png" : "/hop" + std::to_string(i - 1));

    auto four = m.fetch("/hop4");
    ASSERT_TRUE(four) << four.error().chain();
    EXPECT_EQ(four->bytes, "PNG bytes");
    EXPECT_EQ(four->media_type, "image/png");
    auto five = m.fetch("/hop5");
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error().message(), "Too many media redirects");

    struct Case {
        const char* path;
        Route route;
        const char* error;
    };
    Route no_location;
    no_location.status = 302;
    no_location.reason = "Found";
    Route to_private;
    to_private.status = 301;
    to_private.reason = "Moved Permanently";
    // The address is neither public nor the one this network allows, so a permitted first hop does
    // not vouch for its target.
    to_private.headers = { { "Location", "https://10.0.0.5/a.png" } };
    Route to_http;
    to_http.status = 302;
    to_http.reason = "Found";
    // Host and path are ones the test could fetch; only the scheme is wrong, so the refusal is for
    // leaving https.
    to_http.headers = { { "Location", "http://127.0.0.1/final.png" } };
    Route missing;
    missing.status = 404;
    missing.reason = "Not Found";
    const Case cases[] = {
        { "/no-location", no_location, "Missing media redirect" },
        { "/to-private", to_private, "Unsupported media redirect" },
        { "/to-http", to_http, "Unsupported media redirect" },
        { "/missing", missing, "Download failed (404 Not Found)" },
    };
    for (const auto& c : cases) {
        m.server.route(c.path, c.route);
        auto fetched = m.fetch(c.path);
        ASSERT_FALSE(fetched) << c.path;
        EXPECT_EQ(fetched.error().chain(), c.error) << c.path;
    }
    // "PNG bytes" is nine bytes long, so a cap of eight is exceeded by one.
    auto capped = m.fetch("/final.png", 8);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().chain(), "Download exceeds the size limit");
}

TEST(MediaFetch, NamesThatResolveOnlyToPrivateAddressesAreNeverContacted)
{
    Policy policy;
    MediaNetwork network;
    // Only the resolver is replaced, so the default rule judges the addresses. Both are private,
    // which leaves none to connect to.
    network.resolve = [](const std::string&) {
        return base::Result<std::vector<std::string>>(std::vector<std::string> { "192.168.1.10", "::1" });
    };
    auto fetched = fetch_readme_media("https://pictures.example/a.png", readme_media_fetch_limit, network);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().chain(), "No public media address");

    auto refused = fetch_readme_media("https://localhost/a.png", readme_media_fetch_limit, network);
    ASSERT_FALSE(refused);
    // The message differs from the one above: localhost is refused as a URL, not for what it
    // resolves to.
    EXPECT_EQ(refused.error().chain(), "Unsupported media URL");
}

TEST(MediaFetch, AnOrganizationMarketplaceBlocksEveryOtherOrigin)
{
    LoopbackMedia m;
    // The network would still allow the connection, so the refusal comes from the policy alone,
    // and the empty request list shows that it comes before any contact.
    m.policy.set(R"({"Distribution": {"Marketplace": "https://market.example"}})");
    auto fetched = m.fetch("/final.png");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().chain(), "Unsupported media URL");
    EXPECT_TRUE(m.server.requests().empty()) << "nothing is requested";
}

TEST(ReadmeVideos, VideoLinksAddressesAndTagsBecomeVideoBlocks)
{
    Policy policy;
    const std::string readme = "https://files.example/acme/tools/README.md";
    using Sources = std::vector<std::vector<std::string>>;
    struct Case {
        const char* text;
        Sources sources;
    };
    // A link or bare address counts only when it stands alone in its paragraph, and a tag only
    // when it starts its block. The ending is matched without regard to case and must be the last
    // one, so .mp4.txt is not a video; GitHub attachment addresses count without any ending.
    // Sources in one tag are alternatives for one video, and of the six given only the first four
    // are kept. A tag without sources gives no block.
    const Case cases[] = {
        { "[demo](media/demo.MP4)\n", { { "https://files.example/acme/tools/media/demo.MP4" } } },
        { "https://cdn.example/clip.webm\n", { { "https://cdn.example/clip.webm" } } },
        { "https://github.com/user-attachments/assets/0a1b\n", { { "https://github.com/user-attachments/assets/0a1b" } } },
        { "See [demo](media/demo.mp4) here.\n", {} },
        { "[demo](media/demo.mp4.txt)\n", {} },
        { "http://cdn.example/clip.webm\n", {} },
        { "<video src=\"https://cdn.example/a.mp4\" poster=\"p.png\"></video>\n", { { "https://cdn.example/a.mp4" } } },
        { "<VIDEO controls>\n<source src=\"a.webm\">\n<source src=\"b.mp4\">\n</VIDEO>\n",
          { { "https://files.example/acme/tools/a.webm", "https://files.example/acme/tools/b.mp4" } } },
        { "<video><source src=\"1.mp4\"><source src=\"2.mp4\"><source src=\"3.mp4\"><source src=\"4.mp4\">"
          "<source src=\"5.mp4\"><source src=\"6.mp4\"></video>\n",
          { { "https://files.example/acme/tools/1.mp4", "https://files.example/acme/tools/2.mp4",
              "https://files.example/acme/tools/3.mp4", "https://files.example/acme/tools/4.mp4" } } },
        { "<video controls></video>\n", {} },
        { "Intro <video src=\"a.mp4\"></video>\n", {} },
        { "# Title\n\n[one](a.mov)\n\ntext\n\n[two](b.m4v)\n",
          { { "https://files.example/acme/tools/a.mov" }, { "https://files.example/acme/tools/b.m4v" } } },
    };
    for (const auto& c : cases) {
        Sources found;
        // With no repository prefix each relative reference yields one address, which keeps the
        // table short; the last check below covers the pair.
        for (const auto& video : readme_videos(c.text, readme, std::nullopt))
            found.push_back(video.sources);
        EXPECT_EQ(found, c.sources) << c.text;
    }
    auto tagged = readme_videos("<video src=\"a.mp4\" poster=\"p.png\"></video>\n", readme, std::nullopt);
    ASSERT_EQ(tagged.size(), 1u);
    // The poster is handed on as written in the tag, while the sources are already resolved.
    EXPECT_EQ(tagged[0].poster, "p.png");
    auto both = readme_videos("[demo](media/demo.mp4)\n", readme, "https://raw.githubusercontent.com/acme/tools/HEAD/");
    ASSERT_EQ(both.size(), 1u);
    // With a repository prefix one link gives one video with two sources, the README's address
    // first.
    EXPECT_EQ(both[0].sources, (std::vector<std::string> { "https://files.example/acme/tools/media/demo.mp4",
                                                             "https://raw.githubusercontent.com/acme/tools/HEAD/media/demo.mp4" }));
}

} // namespace
