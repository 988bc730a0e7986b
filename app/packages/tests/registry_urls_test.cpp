#include "app/packages/registry_urls.hpp"

#include <gtest/gtest.h>

namespace {

using namespace app::packages;
using app::settings::ExtensionPolicy;

struct BuiltinOrigins {
    BuiltinOrigins() { set_builtin_registry_origins({ "https://open-vsx.test", "https://market.maker.test" }); }
    ~BuiltinOrigins() { set_builtin_registry_origins(saved); }
    RegistryOrigins saved = builtin_registry_origins();
};

TEST(RegistryUrls, MarketplaceOriginsNormaliseOnlyFromABareHttpsOrigin)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases {
        { "https://Market.Example/", "https://market.example" },
        { "https://market.example", "https://market.example" },
        { "https://market.example:443", "https://market.example" },
        { "https://market.example:8443/", "https://market.example:8443" },
        { "https://market.example/api", std::nullopt },
        { "https://market.example/?q=1", std::nullopt },
        { "https://market.example/#top", std::nullopt },
        { "https://user@market.example/", std::nullopt },
        { "https://user:secret@market.example/", std::nullopt },
        { "http://market.example/", std::nullopt },
        { "market.example", std::nullopt },
    };
    for (const auto& [text, origin] : cases)
        EXPECT_EQ(normalize_marketplace_origin(text), origin) << text;
}

TEST(RegistryUrls, ThePolicyNamesTheRegistriesAndWhichOneOwnsAPublisher)
{
    BuiltinOrigins builtin;
    ExtensionPolicy open;
    EXPECT_EQ(marketplace_base_url("OstrelFM", open), "https://market.maker.test");
    EXPECT_EQ(marketplace_base_url("acme", open), "https://open-vsx.test");
    EXPECT_EQ(marketplace_base_url("", open), "https://open-vsx.test");
    EXPECT_FALSE(marketplace_restricted(open));

    ExtensionPolicy organisation;
    organisation.distribution.marketplace = "https://Registry.Corp/";
    EXPECT_EQ(marketplace_base_url("ostrelfm", organisation), "https://registry.corp");
    EXPECT_TRUE(marketplace_restricted(organisation));
    ExtensionPolicy broken;
    broken.distribution.marketplace = "https://registry.corp/path";
    EXPECT_EQ(marketplace_base_url("acme", broken), "");

    ExtensionPolicy listed;
    listed.distribution.allowed_marketplaces = std::vector<std::string> { "https://open-vsx.test" };
    ExtensionPolicy none;
    none.distribution.allowed_marketplaces = std::vector<std::string> {};

    struct Case {
        const ExtensionPolicy* policy;
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases {
        { &open, "https://open-vsx.test/api/acme/tools", true },
        { &open, "https://MARKET.maker.test/api/x", true },
        { &open, "https://open-vsx.test:443/api/x", true },
        { &open, "https://elsewhere.test/api/x", false },
        { &open, "http://open-vsx.test/api/x", false },
        { &open, "https://me:pw@open-vsx.test/api/x", false },
        { &organisation, "https://registry.corp/api/x", true },
        { &organisation, "https://open-vsx.test/api/x", false },
        { &broken, "https://registry.corp/api/x", false },
        { &listed, "https://open-vsx.test/api/x", true },
        { &listed, "https://market.maker.test/api/x", false },
        { &none, "https://open-vsx.test/api/x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_allowed_registry_url(c.url, *c.policy), c.allowed) << c.url;

    EXPECT_TRUE(check_registry_asset_url("https://open-vsx.test/api/acme/tools/1.0.0/file/x.vsix", open));
    for (const char* url : { "https://open-vsx.test/files/x.vsix", "https://elsewhere.test/api/x.vsix" })
        EXPECT_EQ(check_registry_asset_url(url, open).error().message(), "Unexpected registry asset URL") << url;
    EXPECT_FALSE(check_registry_asset_url("not a url", open));
}

TEST(RegistryUrls, RedirectsStayOnHttpsAndOnTheRegistryWhileMarketplacesAreRestricted)
{
    BuiltinOrigins builtin;
    ExtensionPolicy open;
    ExtensionPolicy organisation;
    organisation.distribution.marketplace = "https://registry.corp";
    const std::string first = "https://registry.corp/api/acme/tools";
    struct Case {
        const ExtensionPolicy* policy;
        bool restricted_when_built;
        std::size_t requested;
        std::string next;
        bool followed;
    };
    const std::vector<Case> cases {
        { &open, false, 1, "https://cdn.example/file.vsix", true },
        { &open, false, 9, "https://cdn.example/file.vsix", true },
        { &open, false, 10, "https://cdn.example/file.vsix", false },
        { &open, false, 1, "http://cdn.example/file.vsix", false },
        { &open, false, 1, "https://u:p@cdn.example/file.vsix", false },
        { &open, true, 1, "https://cdn.example/file.vsix", false },
        { &organisation, false, 1, "https://cdn.example/file.vsix", false },
        { &organisation, false, 1, "https://registry.corp/api/other", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry_redirect_allowed(first, c.requested, c.next, c.restricted_when_built, *c.policy), c.followed)
            << c.next << " after " << c.requested;
}

TEST(RegistryUrls, AReturnedRecordMustBeTheExtensionAskedFor)
{
    auto entry = read_registry_entry(R"({"namespace":"Acme","name":"Tools","version":"1.2.0","extra":[1],
        "files":{"download":"https://open-vsx.test/api/acme/tools/1.2.0/file/acme.tools-1.2.0.vsix"}})", "acme", "tools");
    ASSERT_TRUE(entry) << entry.error().chain();
    EXPECT_EQ(entry->version, "1.2.0");
    EXPECT_TRUE(entry->files.download);
    EXPECT_EQ(read_registry_entry(R"({"namespace":"acme","name":"other","version":"1"})", "acme", "tools").error().message(),
              "Registry returned a different extension");
    EXPECT_FALSE(read_registry_entry(R"({"namespace":"acme","name":"tools","version":"1"} x)", "acme", "tools"));
    EXPECT_FALSE(read_registry_entry(R"({"namespace":"acme","name":"tools"})", "acme", "tools"));
}

} // namespace
