/*
 * Checks the built-in TypeScript package: when its folder is created in a profile, and which
 * manifests count as the native provider. ensure_builtin_typescript writes the package together
 * with a marker file, and the marker is what lets a later start tell an uninstalled package from
 * one that was never made. is_trusted_typescript_package then judges a manifest, and under a
 * restricting policy the folder as well.
 */
#include "app/packages/typescript_package.hpp"

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::TempDir;

TEST(BuiltinTypeScript, TheFolderIsMadeOnceUninstallStaysAndRestoreBringsItBack)
{
    TempDir dir;
    const fs::path extensions = dir / "profile" / "extensions";
    const fs::path builtin = extensions / builtin_typescript_folder / "extension";
    ASSERT_TRUE(ensure_builtin_typescript(extensions, false));
    EXPECT_EQ(base::read_file(builtin / "package.json").value(), builtin_typescript_package_json());
    EXPECT_TRUE(fs::is_regular_file(builtin / "README.md"));
    EXPECT_TRUE(fs::exists(extensions / typescript_initialized_marker));
    auto installed = scan_installed_extensions(extensions);
    ASSERT_TRUE(has_typescript_extension(installed));
    EXPECT_EQ(installed.at("ostrelfm.typescript").entry.display_name, "TypeScript and JavaScript for Ostrel");
    // The recorded folder is the inner "extension" directory, so removing the package means
    // removing its parent, as done below.
    EXPECT_EQ(installed.at("ostrelfm.typescript").folder, builtin);

    // Uninstalled: the next start leaves it uninstalled; restoring makes it again.
    fs::remove_all(builtin.parent_path());
    // Success here means nothing had to be done: the marker is still in the extensions folder,
    // which was not removed. Passing true overrides it.
    ASSERT_TRUE(ensure_builtin_typescript(extensions, false));
    EXPECT_FALSE(fs::exists(builtin));
    ASSERT_TRUE(ensure_builtin_typescript(extensions, true));
    EXPECT_TRUE(fs::is_regular_file(builtin / "package.json"));
    // Temporary names would show up beside the extensions folder, so its parent is listed.
    for (const auto& entry : fs::directory_iterator(extensions.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

TEST(BuiltinTypeScript, AnInstalledCopyOfAnotherOriginOnlyWritesTheMarker)
{
    TempDir dir;
    const fs::path extensions = dir / "profile" / "extensions";
    dir.write("profile/extensions/ostrelfm.typescript-2.0.0/extension/package.json",
              R"({"publisher":"ostrelfm","name":"typescript","version":"2.0.0"})");
    ASSERT_TRUE(ensure_builtin_typescript(extensions, false));
    EXPECT_FALSE(fs::exists(extensions / builtin_typescript_folder));
    EXPECT_TRUE(fs::exists(extensions / typescript_initialized_marker));
}

TEST(BuiltinTypeScript, OnlyAPackageWithoutCodeOrContributionsIsTheNativeProvider)
{
    TempDir dir;
    // A default policy restricts nothing, so the manifest alone decides; the folder passed below
    // holds no package at all.
    const app::settings::ExtensionPolicy open;
    struct Case {
        std::string manifest;
        bool trusted;
    };
    // Publisher and name match without regard to case. An empty contributes object is already
    // enough to disqualify a package.
    const std::vector<Case> cases {
        { R"({"publisher":"OstrelFM","name":"TypeScript","version":"1.0.0"})", true },
        { R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0","main":"./out/main.js"})", false },
        { R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0","browser":"./web.js"})", false },
        { R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0","contributes":{}})", false },
        { R"({"publisher":"acme","name":"typescript","version":"1.0.0"})", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_trusted_typescript_package(open, dir.path(), base::json::Value::parse(c.manifest)), c.trusted)
            << c.manifest;

    // Under package restrictions the folder must be a verified copy of what its manifest names.
    app::settings::ExtensionPolicy restricted;
    restricted.distribution.allow_local_vsix = false;
    fs::path folder = dir / "extensions/ostrelfm.typescript-1.0.0/extension";
    dir.write("extensions/ostrelfm.typescript-1.0.0/extension/package.json",
              R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0"})");
    // This manifest passed under the open policy. The folder holds a bare package.json, and its
    // matching name and version are not enough.
    EXPECT_FALSE(is_trusted_typescript_package(restricted, folder, base::json::Value::parse(cases[0].manifest)));
}

} // namespace
