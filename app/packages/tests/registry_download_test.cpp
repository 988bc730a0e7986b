#include "app/packages/registry_download.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/packages/registry_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/packages/tests/vsix_fixture.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"
#include "base/utf8.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

std::string vsix(std::string_view publisher, std::string_view version)
{
    std::string manifest = R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0"><Metadata><Identity Id="tools" Version=")"
        + std::string(version) + R"(" Publisher=")" + std::string(publisher) + R"("/></Metadata></PackageManifest>)";
    return tests::make_vsix({
        { "extension.vsixmanifest", manifest },
        { "extension/package.json", R"({"publisher":")" + std::string(publisher) + R"(","name":"tools","version":")"
                                        + std::string(version) + "\"}" },
    });
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// A registry on loopback that the program takes for both built-in registries.
struct Registry {
    TempDir dir;
    TlsServer server { dir.path() };
    RegistryOrigins saved = builtin_registry_origins();
    fs::path extensions = dir / "profile" / "extensions";
    std::string bytes = vsix("acme", "1.0.0");

    explicit Registry(bool maker = false)
    {
        ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
        std::string origin = server.base_url();
        set_builtin_registry_origins({ maker ? "https://public.invalid" : origin, maker ? origin : "https://maker.invalid" });
        server.route("/api/acme/tools/1.0.0/file/acme.tools-1.0.0.vsix", Route::with_body(bytes));
    }
    ~Registry()
    {
        set_builtin_registry_origins(saved);
        ::unsetenv("SSL_CERT_FILE");
    }
    app::state::Entry entry(std::optional<std::string> checksum_path = std::nullopt) const
    {
        app::state::Entry e;
        e.namespace_ = "acme";
        e.name = "tools";
        e.version = "1.0.0";
        e.files.download = server.base_url() + "/api/acme/tools/1.0.0/file/acme.tools-1.0.0.vsix";
        if (checksum_path)
            e.files.sha256 = server.base_url() + *checksum_path;
        return e;
    }
    std::string outcome(const app::state::Entry& e)
    {
        auto result = download_vsix_from_registry(e, extensions);
        return result ? "installed " + result->folder.parent_path().filename().string() : result.error().chain();
    }
};

TEST(RegistryDownload, AReleaseInstallsWhenItsBytesMatchTheRegistryChecksum)
{
    Registry r;
    const std::string digest = base::sha256_hex(r.bytes);
    r.server.route("/api/sha/upper", Route::with_body(upper(digest) + "  acme.tools-1.0.0.vsix\n"));
    r.server.route("/api/sha/other", Route::with_body(base::sha256_hex("other") + "\n"));
    r.server.route("/api/sha/empty", Route::with_body(""));
    r.server.route("/api/sha/long", Route::with_body(digest + std::string(1025 - digest.size(), ' ')));

    EXPECT_EQ(r.outcome(r.entry("/api/sha/other")), "The VSIX checksum did not match the registry");
    EXPECT_EQ(r.outcome(r.entry("/api/sha/empty")), "The VSIX checksum did not match the registry");
    EXPECT_EQ(r.outcome(r.entry("/api/sha/long")), "Download exceeds the size limit");
    EXPECT_FALSE(fs::exists(r.extensions / "acme.tools-1.0.0"));
    EXPECT_EQ(r.outcome(r.entry("/api/sha/upper")), "installed acme.tools-1.0.0");
    EXPECT_TRUE(fs::is_regular_file(r.extensions / "acme.tools-1.0.0/.ostrel-vsixmanifest"));

    // Installed already: the folder is the answer and nothing is fetched.
    auto before = r.server.requests().size();
    EXPECT_EQ(r.outcome(r.entry("/api/sha/upper")), "installed acme.tools-1.0.0");
    EXPECT_EQ(r.server.requests().size(), before);
    for (const auto& entry : fs::directory_iterator(r.extensions.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ostrel-vsix-")) << "no staging folder is left";
}

TEST(RegistryDownload, AddressesOutsideTheOwningRegistryAreRefusedBeforeAnythingIsFetched)
{
    Registry r;
    struct Case {
        std::string name;
        std::function<void(app::state::Entry&)> edit;
        std::string outcome;
    };
    const std::vector<Case> cases {
        { "another platform", [](auto& e) { e.target_platform = "darwin-arm64"; }, "This release is unavailable for this platform" },
        { "no download", [](auto& e) { e.files.download.reset(); }, "This release is unavailable for this platform" },
        { "a path outside the API", [&](auto& e) { e.files.download = r.server.base_url() + "/files/x.vsix"; },
          "Unexpected registry asset URL" },
        { "another host", [](auto& e) { e.files.download = "https://elsewhere.invalid/api/x.vsix"; },
          "Unexpected registry asset URL" },
        { "a publisher of the other registry", [](auto& e) { e.namespace_ = "ostrelfm"; }, "Package registry mismatch" },
    };
    for (const auto& c : cases) {
        auto e = r.entry();
        c.edit(e);
        EXPECT_EQ(r.outcome(e), c.outcome) << c.name;
    }
    EXPECT_TRUE(r.server.requests().empty());
}

TEST(RegistryDownload, TheMakersRegistryNeedsItsChecksumAndRedirectsStayOnHttps)
{
    Registry r(true);
    auto e = r.entry();
    e.namespace_ = "ostrelfm";
    EXPECT_EQ(r.outcome(e), "Missing Ostrel checksum");
    e.files.sha256 = "https://elsewhere.invalid/api/sha";
    EXPECT_EQ(r.outcome(e), "Checksum registry mismatch");

    // A redirect to plain HTTP is not followed: the redirect itself is the answer.
    r.server.redirect("/api/moved", "http://127.0.0.1:9/api/x");
    auto fetched = block_on_registry_request(r.server.base_url() + "/api/moved", 1024);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().message(), "Download failed (302 Found)");
    r.server.redirect("/api/hop", "/api/here");
    r.server.route("/api/here", Route::with_body("{}"));
    EXPECT_EQ(block_on_registry_request(r.server.base_url() + "/api/hop", 1024).value(), "{}");
    EXPECT_EQ(registry_get_json(r.server.base_url() + "/api/missing").value(), std::nullopt) << "404 is no record";
}

TEST(RegistryDownload, TheWorkerAnswersOnceWithTheRequestThatStartedIt)
{
    Registry r;
    auto [sender, receiver] = base::channel<InstallFinished>();
    install_registry_release_job(r.entry(), r.extensions, std::move(sender), Installing { "acme.tools" });
    auto message = receiver.try_recv();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::get<Installing>(message->request).id, "acme.tools");
    ASSERT_TRUE(message->result) << message->result.error().chain();
    EXPECT_FALSE(receiver.try_recv());
}

} // namespace
