/*
 * Tests how locale names become tags, how translation bundles fill placeholders in a manifest, and
 * which installed copy of an extension is chosen. The bundle and catalogue tests write small
 * extension folders into a temporary directory and read them back through the functions under
 * test. Two tests touch state shared by the whole process, the locale variables and the extension
 * approval rules, and both put it back afterwards so that later tests aren't affected.
 */
#include "app/packages/catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/packages/localisation.hpp"
#include "app/settings/policy_store.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;
using namespace app::packages;

// Builds a minimal manifest as text. `extra` is pasted in before the closing brace without
// escaping, so it has to start with a comma and be valid JSON members.
std::string package_json(std::string_view name, std::string_view version, std::string_view extra = "")
{
    return "{\"publisher\":\"Acme\",\"name\":\"" + std::string(name) + "\",\"version\":\"" + std::string(version) + "\""
        + std::string(extra) + "}";
}

// Sets the locale variables for one test and puts back what was there.
class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        // The values are copied before anything is unset, as the pointer from `getenv` need not
        // stay valid after the environment changes. A variable that is set but empty is saved too.
        for (const char* name : names)
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
        for (const char* name : names)
            ::unsetenv(name);
    }
    ~LocaleEnvironment()
    {
        // Clearing first removes variables that the test set but that did not exist before;
        // restoring the saved ones alone would leave them behind.
        for (const char* name : names)
            ::unsetenv(name);
        for (const auto& [name, value] : m_saved)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // The constructor and destructor handle just these names, so a test that sets another variable
    // has to add it here.
    static constexpr const char* names[] { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST(ExtensionLocale, TagsFallbacksAndTheDisplayLocale)
{
    // Encoding and "@" suffixes are cut, spaces trimmed, underscores turned into hyphens and
    // letters lowered. The rejected names have a first part of one or nine letters, an empty or
    // nine-character later part, or a digit in the first part.
    const std::vector<std::pair<std::string, std::optional<std::string>>> tags {
        { "en_US.UTF-8", "en-us" }, { " de_AT@euro ", "de-at" }, { "zh-Hant-TW", "zh-hant-tw" }, { "C", std::nullopt },
        { "POSIX", std::nullopt }, { "e", std::nullopt }, { "abcdefghi", std::nullopt }, { "en-", std::nullopt },
        { "en-123456789", std::nullopt }, { "e1-us", std::nullopt }, { "pt-br", "pt-br" },
    };
    for (const auto& [name, tag] : tags)
        EXPECT_EQ(normalize_locale_tag(name), tag) << name;
    // The order matters: the most specific tag comes first, and each step drops the last part.
    EXPECT_EQ(locale_fallbacks("zh-hant-tw"), (std::vector<std::string> { "zh-hant-tw", "zh-hant", "zh" }));

    // Has to exist before the first `display_locale` call, since a locale set on the machine would
    // otherwise change the results. It restores the variables when the test ends.
    LocaleEnvironment environment;
    EXPECT_EQ(display_locale(std::nullopt), "en");
    ::setenv("LANG", "C", 1);
    ::setenv("LC_MESSAGES", "", 1);
    EXPECT_EQ(display_locale(std::nullopt), "en") << "LANG=C alone means English";
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // LANG is still "C" here, so this shows that LC_ALL wins over it; the next check puts LANGUAGE
    // above LC_ALL in turn.
    EXPECT_EQ(display_locale(std::nullopt), "fr-fr");
    ::setenv("LANGUAGE", "de_AT:fr", 1);
    EXPECT_EQ(display_locale(std::nullopt), "de-at");
    ::setenv("LANGUAGE", "C:de", 1);
    // Neither "de" from the same list nor LC_ALL, which is still French, steps in when the first
    // name has no tag.
    EXPECT_EQ(display_locale(std::nullopt), "en") << "only the first name is tried";
    // An explicit locale wins over the environment, which would give "en" at this point.
    EXPECT_EQ(display_locale("pt_BR"), "pt-br");
    EXPECT_EQ(display_locale("?"), "en");
}

TEST(ExtensionLocale, BundlesReplacePlaceholdersFromTheLocaleChain)
{
    TempDir dir;
    fs::path folder = dir / "tools";
    // Covers the forms a bundle entry can take: a text, an object with a `message`, a number and
    // an empty text. The last two are missing from the expected `defaults` below.
    dir.write("tools/package.nls.json", R"({"dn": "Tools", "desc": {"message": "Handy tools"}, "n": 3, "e": ""})");
    // The file starts with a UTF-8 byte order mark, which has to be skipped for the JSON to be
    // read.
    dir.write("tools/package.nls.de.json", "\xEF\xBB\xBF{\"dn\": \"Werkzeuge\"}");
    dir.write("tools/package.nls.de-at.json", R"({"desc": "Praktisch"})");
    dir.write("outside.json", R"({"dn": "Gestohlen"})");
    fs::create_directories(dir / "links");
    dir.write("links/package.nls.json", R"({"dn": "Links"})");
    fs::create_symlink(dir / "outside.json", dir / "links/package.nls.de.json");

    NlsBundle de_at = load_package_nls("de-at", folder);
    EXPECT_EQ(de_at.defaults, (NlsTable { { "desc", "Handy tools" }, { "dn", "Tools" } }));
    // The de-at bundle has no "dn", so the text comes from the de bundle; "desc" is found in de-at
    // itself and hides the default.
    EXPECT_EQ(localize_manifest_string(de_at, "%dn%"), "Werkzeuge");
    EXPECT_EQ(localize_manifest_string(de_at, "%desc%"), "Praktisch");
    NlsBundle fr = load_package_nls("fr", folder);
    EXPECT_EQ(localize_manifest_string(fr, "%dn%"), "Tools");
    // Texts that aren't exactly one known placeholder come back unchanged: a percent sign inside
    // the name, an empty name, an unknown name, no placeholder, and one that isn't closed.
    for (std::string text : { "%d%n%", "%%", "%missing%", "plain", "%dn" })
        EXPECT_EQ(localize_manifest_string(de_at, text), text);
    EXPECT_EQ(localize_manifest_string(load_package_nls("de", dir / "links"), "%dn%"), "Links")
        << "a bundle that is a link out of the folder is ignored";

    // The same lookup applied to a record, whose `folder` says where the bundles are. The strings
    // are replaced in place, and one without a placeholder is left as it was.
    InstalledExtension record;
    record.folder = folder;
    record.entry.display_name = "%dn%";
    record.entry.description = "Plain text";
    localize_manifest_strings(record, "de");
    EXPECT_EQ(record.entry.display_name, "Werkzeuge");
    EXPECT_EQ(record.entry.description, "Plain text");
}

TEST(InstalledCatalogue, OneRecordPerExtensionChosenByPolicyVersionAndFolder)
{
    // Parts compare as numbers, so 10 is above 2; a release is above its prerelease; and "2.0" is
    // below "2.0.0", not equal to it.
    EXPECT_LT(compare_extension_versions("1.2.0", "1.10.0"), 0);
    EXPECT_GT(compare_extension_versions("2.0.0", "2.0.0-beta"), 0);
    EXPECT_LT(compare_extension_versions("2.0", "2.0.0"), 0);
    EXPECT_EQ(compare_extension_versions("2.0.0", "2.0.0"), 0);

    TempDir dir;
    fs::path extensions = dir / "extensions";
    dir.write("extensions/acme.tools-1.2.0/extension/package.json", package_json("tools", "1.2.0"));
    dir.write("extensions/acme.tools-1.10.0/extension/package.json",
              package_json("tools", "1.10.0", R"(,"displayName":"Acme Tools","icon":"icon.png")"));
    dir.write("extensions/acme.beta-2.0.0-beta/extension/package.json", package_json("beta", "2.0.0-beta"));
    dir.write("extensions/acme.beta-2.0.0/extension/package.json", package_json("beta", "2.0.0"));
    // The higher version is installed as well, but the rules below allow just 1.0.0 of this
    // extension, so the lower one has to be chosen.
    dir.write("extensions/acme.pinned-3.0.0/extension/package.json", package_json("pinned", "3.0.0"));
    dir.write("extensions/acme.pinned-1.0.0/extension/package.json", package_json("pinned", "1.0.0"));
    dir.write("extensions/not-a-package/readme.txt", "nothing here");
    // The same extension and version in two folders, so the version can't decide; the folder
    // without the "-builtin" suffix is expected to win.
    dir.write("extensions/ostrelfm.typescript-1.0.0-builtin/extension/package.json",
              R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0"})");
    dir.write("extensions/ostrelfm.typescript-1.0.0/extension/package.json",
              R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0"})");

    app::settings::Settings rules;
    rules.vscode.configuration
        = base::json::Value::parse(R"({"extensions.allowed": {"*": true, "acme.pinned": ["1.0.0"]}})");
    // The scan takes no rules as an argument and relies on those parsed last, so this has to come
    // before it. Parsing empty settings afterwards stops these rules from reaching other tests.
    app::settings::parse_extension_approval_rules(rules);
    InstalledMap map = scan_installed_extensions(extensions);
    app::settings::parse_extension_approval_rules(app::settings::Settings {});

    std::map<std::string, std::string> versions;
    // `folder` is the inner "extension" directory, so its parent carries the name that tells two
    // copies of one version apart.
    for (const auto& [key, record] : map)
        versions[key] = record.entry.version + " " + record.folder.parent_path().filename().string();
    EXPECT_EQ(versions,
              (std::map<std::string, std::string> {
                  { "acme.beta", "2.0.0 acme.beta-2.0.0" },
                  { "acme.pinned", "1.0.0 acme.pinned-1.0.0" },
                  { "acme.tools", "1.10.0 acme.tools-1.10.0" },
                  { "ostrelfm.typescript", "1.0.0 ostrelfm.typescript-1.0.0" },
              }));
    EXPECT_TRUE(same_extension_version(map.at("acme.tools"), "acme.tools", "1.10.0"));
    // The version has to match in full; "1.10" doesn't stand for "1.10.0".
    EXPECT_FALSE(same_extension_version(map.at("acme.tools"), "acme.tools", "1.10"));

    app::state::Entry registry;
    registry.namespace_ = "acme";
    registry.name = "tools";
    // The registry entry has no icon address yet, so the icon of the installed copy is used. Once
    // an address is set it takes precedence, and with neither there is no source.
    auto local = extension_icon_source(registry, map);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->relative_path, "icon.png");
    EXPECT_EQ(local->folder, map.at("acme.tools").folder);
    registry.files.icon = "https://registry.test/icon.png";
    EXPECT_EQ(extension_icon_source(registry, map)->address, "https://registry.test/icon.png");
    registry.name = "unknown";
    registry.files.icon.reset();
    EXPECT_FALSE(extension_icon_source(registry, map));

    // A missing extensions directory counts as nothing installed, not as a failure.
    EXPECT_TRUE(scan_installed_extensions(dir / "missing").empty());
}

} // namespace
