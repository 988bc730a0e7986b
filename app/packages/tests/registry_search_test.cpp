#include "app/packages/registry_search.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/packages/registry_urls.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using app::state::Entry;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

std::string entry_json(std::string_view ns, std::string_view name, std::string_view version,
                       std::string_view platform = "", bool download = true)
{
    std::string out = R"({"namespace":")" + std::string(ns) + R"(","name":")" + std::string(name) + R"(","version":")"
        + std::string(version) + "\"";
    if (!platform.empty())
        out += R"(,"targetPlatform":")" + std::string(platform) + "\"";
    if (download)
        out += R"(,"files":{"download":"https://x.invalid/api/f.vsix"})";
    return out + "}";
}

// Two registries on loopback: the public one and the maker's.
struct Registries {
    TempDir dir;
    TlsServer open_vsx { (fs::create_directories(dir / "a"), dir / "a") };
    TlsServer maker { (fs::create_directories(dir / "b"), dir / "b") };
    RegistryOrigins saved = builtin_registry_origins();

    Registries()
    {
        std::string bundle = base::read_file(open_vsx.ca_file()).value() + base::read_file(maker.ca_file()).value();
        ::setenv("SSL_CERT_FILE", dir.write("bundle.pem", bundle).c_str(), 1);
        set_builtin_registry_origins({ open_vsx.base_url(), maker.base_url() });
    }
    ~Registries()
    {
        set_builtin_registry_origins(saved);
        ::unsetenv("SSL_CERT_FILE");
    }
};

std::vector<std::string> ids(const SearchPage& page)
{
    std::vector<std::string> out;
    for (const auto& e : page.extensions)
        out.push_back(e.namespace_ + "." + e.name + "@" + e.version);
    return out;
}

TEST(RegistryRecords, EntriesPagesAndReleaseKeys)
{
    auto page = read_search_page(R"({"extensions":[{"namespace":"a","name":"b","version":"1","averageRating":4.5,
        "downloadCount":3,"other":{"x":1}}],"totalSize":9})");
    ASSERT_TRUE(page) << page.error().chain();
    EXPECT_EQ(page->total_size, 9u);
    EXPECT_EQ(page->extensions.at(0).average_rating, 4.5);
    EXPECT_FALSE(read_search_page(R"({"extensions":[]})"));
    EXPECT_FALSE(read_search_page(R"({"extensions":[{"namespace":"a","name":"b","version":"1","downloadCount":null}],"totalSize":1})"));

    auto key = [](std::string version, std::optional<std::string> platform = std::nullopt) {
        Entry e;
        e.version = std::move(version);
        e.target_platform = std::move(platform);
        return release_sort_key(e);
    };
    EXPECT_TRUE(compare_release_keys(key("2.0.0"), key("2.0.0-beta")) > 0);
    EXPECT_TRUE(compare_release_keys(key("1.10.0"), key("1.9.9")) > 0);
    EXPECT_TRUE(compare_release_keys(key("1.2"), key("1.2.0")) < 0);
    EXPECT_TRUE(compare_release_keys(key("1.0.0-"), key("1.0.0")) == 0) << "a bare dash is a release";
    EXPECT_TRUE(compare_release_keys(key("1.0.0", "linux-x64"), key("1.0.0")) == 0);
    EXPECT_TRUE(key("1.0.0", "linux-x64").platform_specific);
    EXPECT_FALSE(key("1.0.0", "universal").platform_specific);

    Entry e;
    e.files.download = "https://x.invalid/api/f.vsix";
    EXPECT_TRUE(is_installable(e));
    e.target_platform = "linux-arm64";
    EXPECT_FALSE(is_installable(e));
}

TEST(RegistrySearch, PagesKeepOnlyTheSearchedRegistrysPublishersAndLookUpAnIdDirectly)
{
    Registries r;
    r.open_vsx.route("/api/-/search?size=24&offset=0&sortBy=downloadCount",
                     Route::with_body(R"({"extensions":[)" + entry_json("acme", "tools", "1.0.0") + ","
                                      + entry_json("ostrelfm", "typescript", "1.0.0") + "," + entry_json("bad id", "x", "1")
                                      + R"(],"totalSize":7})"));
    auto popular = search_registry("", 0, RegistrySource::Public);
    ASSERT_TRUE(popular) << popular.error().chain();
    EXPECT_EQ(ids(*popular), std::vector<std::string> { "acme.tools@1.0.0" });
    EXPECT_EQ(popular->total_size, 7u);

    r.open_vsx.route("/api/-/search?size=24&offset=24&query=hello+world%21",
                     Route::with_body(R"({"extensions":[],"totalSize":0})"));
    EXPECT_TRUE(search_registry("hello world!", 24, RegistrySource::Public));
    r.maker.route("/api/-/search?size=24&offset=0&query=lint&targetPlatform=linux-x64",
                  Route::with_body(R"({"extensions":[)" + entry_json("ostrelfm", "lint", "2.0.0") + R"(],"totalSize":1})"));
    EXPECT_EQ(ids(search_registry("lint", 0, RegistrySource::Maker).value()), std::vector<std::string> { "ostrelfm.lint@2.0.0" });

    // "publisher.name" on the first page: linux-x64 has none, the universal release answers.
    r.open_vsx.route("/api/acme/tools/universal/latest", Route::with_body(entry_json("acme", "tools", "1.4.0")));
    auto direct = search_registry("acme.tools", 0, RegistrySource::Public);
    ASSERT_TRUE(direct) << direct.error().chain();
    EXPECT_EQ(ids(*direct), std::vector<std::string> { "acme.tools@1.4.0" });
    EXPECT_EQ(direct->total_size, 1u);
    // An address of the registry names the extension too.
    EXPECT_EQ(ids(search_registry(r.open_vsx.base_url() + "/extension/acme/tools/reviews", 0, RegistrySource::Public).value()),
              std::vector<std::string> { "acme.tools@1.4.0" });
}

TEST(RegistrySearch, TheReleaseLookupPrefersThisPlatformAndTheMakersNewestRelease)
{
    Registries r;
    r.maker.route("/api/ostrelfm/typescript/linux-x64/latest", Route::with_body(entry_json("ostrelfm", "typescript", "1.2.0", "linux-x64")));
    r.maker.route("/api/ostrelfm/typescript/universal/latest", Route::with_body(entry_json("ostrelfm", "typescript", "1.3.0")));
    EXPECT_EQ(registry_extension_request("ostrelfm", "typescript").value()->version, "1.3.0");
    r.maker.route("/api/ostrelfm/typescript/universal/latest", Route::with_body(entry_json("ostrelfm", "typescript", "1.2.0")));
    EXPECT_EQ(registry_extension_request("ostrelfm", "typescript").value()->target_platform, "linux-x64");

    r.open_vsx.route("/api/acme/mac/linux-x64/latest", Route::with_body(entry_json("acme", "mac", "1.0.0", "darwin-arm64")));
    r.open_vsx.route("/api/acme/mac/latest", Route::with_body(entry_json("acme", "mac", "0.9.0", "darwin-arm64")));
    EXPECT_EQ(registry_extension_request("acme", "mac").value()->version, "0.9.0") << "the latest release, unchecked";
    EXPECT_EQ(registry_extension_request("acme", "gone").value(), std::nullopt);
    r.open_vsx.route("/api/acme/liar/linux-x64/latest", Route::with_body(entry_json("acme", "other", "1.0.0")));
    EXPECT_EQ(registry_extension_request("acme", "liar").error().message(), "Registry returned a different extension");
    EXPECT_EQ(registry_extension_request("ac me", "x").error().message(), "Invalid extension identifier");
    r.open_vsx.route("/api/acme/broken/linux-x64/latest", [] { Route failure; failure.status = 500; failure.reason = "Internal Server Error"; return failure; }());
    auto broken = registry_extension_request("acme", "broken");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().chain().find("registry release lookup failed"), std::string::npos) << broken.error().chain();
}

TEST(RegistrySearch, VersionListsPageThroughTheRegistryAndKeepOneUsableEntryPerVersion)
{
    Registries r;
    auto page = [](std::vector<std::string> entries, int total) {
        std::string out = R"({"extensions":[)";
        for (std::size_t i = 0; i < entries.size(); ++i)
            out += (i ? "," : "") + entries[i];
        return Route::with_body(out + R"(],"totalSize":)" + std::to_string(total) + "}");
    };
    const std::string query = "/api/-/query?extensionId=acme.tools&includeAllVersions=true&size=50&offset=";
    std::vector<std::string> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(entry_json("acme", "tools", "0.0." + std::to_string(i)));
    r.open_vsx.route(query + "0", page(first, 120));
    r.open_vsx.route(query + "50", page({ entry_json("acme", "tools", "1.0.0"), entry_json("acme", "tools", "1.0.0", "linux-x64"),
                                          entry_json("acme", "tools", "latest"), entry_json("acme", "tools", "2.0.0", "", false),
                                          entry_json("acme", "other", "3.0.0") },
                                        120));
    r.open_vsx.route(query + "55", page({}, 120));
    auto versions = list_extension_versions("acme.tools", std::nullopt);
    ASSERT_TRUE(versions) << versions.error().chain();
    ASSERT_EQ(versions->size(), 51u);
    EXPECT_EQ(versions->front().version, "1.0.0");
    EXPECT_EQ(versions->front().target_platform, "linux-x64");
    EXPECT_EQ(versions->back().version, "0.0.0");
    EXPECT_EQ(r.open_vsx.requests().size(), 3u) << "an empty page ends the listing";

    // A wanted version among the first page ends the listing there.
    auto wanted = list_extension_versions("acme.tools", std::string("0.0.7"));
    ASSERT_TRUE(wanted);
    EXPECT_EQ(r.open_vsx.requests().size(), 4u);
}

} // namespace
