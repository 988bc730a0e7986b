/*
 * Checks the rules for naming an extension release, reading its identity from disk, recognising
 * its installed folder and staging a new one. The identity comes from extension/package.json and
 * is compared with a manifest copy that may lie one level up, beside the extension folder. The
 * last test joins the steps: a VSIX is unpacked into a staging folder, read back as a release and
 * given its install path. Tests that touch the disk work in a temporary folder of their own.
 */
#include "app/packages/package_folder.hpp"

#include <gtest/gtest.h>

#include "app/packages/tests/vsix_fixture.hpp"
#include "app/packages/vsix.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::packages::InstalledExtension;
using app::state::Entry;
using base::testing::TempDir;

// Fills only the fields that name a release. An absent platform stays distinct from the text
// "universal", and the tests below rely on that difference.
Entry identity(
    std::string publisher, std::string name, std::string version, std::optional<std::string> platform = std::nullopt)
{
    Entry e;
    e.namespace_ = std::move(publisher);
    e.name = std::move(name);
    e.version = std::move(version);
    e.target_platform = std::move(platform);
    return e;
}

// Both arguments are pasted in as raw XML, so callers write complete attributes and elements and
// do any escaping themselves.
std::string manifest(std::string_view identity_attributes, std::string_view properties = "")
{
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0" xmlns="http://schemas.microsoft.com/developer/vsx-schema/2011">
  <Metadata>
    <Identity Language="en-US" )")
        + std::string(identity_attributes) + "/>\n    <Properties>" + std::string(properties)
        + "</Properties>\n  </Metadata>\n</PackageManifest>\n";
}

// The manifests in the tests below have to agree with this publisher, name and version unless a
// case wants a mismatch.
constexpr std::string_view acme_package
    = R"({"publisher":"acme","name":"tools","version":"1.0.0","displayName":"Acme Tools","description":"Tools.",
         "icon":"media/icon.png","contributes":{"themes":[{"path":"t.json"}],"iconThemes":[]}})";

TEST(PackageRules, IdentifiersVersionsPlatformsAndNames)
{
    using namespace app::packages;
    // A part may have 1 to 128 characters. The dot is refused inside a part because it joins
    // publisher and name in the qualified identifier, where acme.tools as a publisher would make
    // the split ambiguous.
    for (auto [part, valid] : std::vector<std::pair<std::string, bool>> { { "acme", true }, { "Acme_Tools-2", true },
             { std::string(128, 'a'), true }, { "", false }, { std::string(129, 'a'), false }, { "ac me", false },
             { "acme.tools", false }, { "é", false } })
        EXPECT_EQ(is_valid_extension_id_part(part), valid) << part;
    // Both parts are lowered, so spellings that differ only in case give the same identifier.
    EXPECT_EQ(extension_qualified_id("Acme", "My-Tools"), "acme.my-tools");
    // The underscore that an identifier part may contain is refused in a version, while hyphen and
    // plus are accepted for pre-release and build suffixes.
    for (auto [version, valid] : std::vector<std::pair<std::string, bool>> { { "1.0.0", true },
             { "1.0.0-beta+7", true }, { "", false }, { "1.0.0_beta", false }, { std::string(129, '1'), false } })
        EXPECT_EQ(is_valid_extension_version(version), valid) << version;
    // The refused names are ones Windows treats specially: a trailing dot or space is dropped, a
    // colon marks a drive or stream, and a backslash separates folders. A leading dot is fine.
    for (auto [name, valid] : std::vector<std::pair<std::string, bool>> {
             { "a.js", true }, { "b.", false }, { "b ", false }, { "C:x", false }, { "a\\b", false }, { ".a", true } })
        EXPECT_EQ(is_valid_path_component(name), valid) << name;
    // Entry points are judged as written, never after a clean-up of their ".." steps.
    for (auto [main, hosted] : std::vector<std::pair<std::string, bool>> { { "./dist/ext.js", true }, { "ext.js", true },
             { "dist/../ext.js", false }, { "/abs/ext.js", false }, { "", false }, { "../other/extension/ext.js", false },
             { "dist/..", false } })
        EXPECT_EQ(is_hosted_entry_point(main), hosted) << main;
    // No platform and "universal" both mean that the release is not tied to one.
    EXPECT_TRUE(is_supported_target_platform(std::nullopt));
    EXPECT_TRUE(is_supported_target_platform("universal"));
    EXPECT_TRUE(is_supported_target_platform("linux-x64"));
    EXPECT_FALSE(is_supported_target_platform("linux-arm64"));
}

TEST(PackageRules, InstallDirectoryNamesTheRelease)
{
    const fs::path root = "/profile/extensions";
    struct Case {
        Entry id;
        // One field serves both outcomes. If a case meant to fail succeeds, its path is compared
        // with root / "Invalid ..." and the test still fails.
        std::string expected; // folder name, or the error
    };
    // The platform becomes a suffix only when it is a specific one, so "universal" and no platform
    // give the same folder. Version "1.0." gets past the version check, but the folder would be
    // acme.tools-1.0., and a path component may not end in a dot, hence the error about the
    // directory name.
    const std::vector<Case> cases {
        { identity("Acme", "Tools", "2.0.1", "linux-x64"), "acme.tools-2.0.1-linux-x64" },
        { identity("Acme", "Tools", "2.0.1", "universal"), "acme.tools-2.0.1" },
        { identity("acme", "tools", "2.0.1"), "acme.tools-2.0.1" },
        { identity("ac me", "tools", "1.0.0"), "Invalid extension identifier" },
        { identity("acme", "", "1.0.0"), "Invalid extension identifier" },
        { identity("acme", "tools", "1.0.0_beta"), "Invalid extension version" },
        { identity("acme", "tools", "1.0.0", "win32-x64"), "This VSIX targets win32-x64" },
        { identity("acme", "tools", "1.0."), "Invalid extension directory name" },
    };
    for (const auto& c : cases) {
        auto dir = app::packages::install_directory_for(c.id, root);
        if (dir)
            EXPECT_EQ(*dir, root / c.expected);
        else
            EXPECT_EQ(dir.error().message(), c.expected) << c.id.version;
    }
}

TEST(PackageIdentity, ReadsPackageJsonAndTheManifestCopyOfAPackageFolder)
{
    struct Case {
        std::string label;
        std::string package_json;
        // The keys are paths relative to the release folder, the parent of the extension folder
        // that holds package.json.
        std::map<std::string, std::string> beside; // files of the package folder
        std::string error; // empty: reads
        // Nothing is expected here when there is no manifest copy to read, but "universal" when
        // there is a copy that names no platform.
        std::optional<std::string> platform {};
        bool pre_release { false };
        bool local_vsix { false };
    };
    const std::string acme(acme_package);
    // Publisher and name are matched without regard to case, but versions must be the same text:
    // 1.0.0+1 against 1.0.0 is a mismatch although only the build part differs. In the local copy
    // case the second file is not XML and would give "Invalid VSIX manifest" if it were parsed, so
    // success shows that extension.vsixmanifest is the one used. The oversized copy is one byte
    // over the limit and reports the size rather than bad XML.
    const std::vector<Case> cases {
        { "no manifest copy", acme, {}, "", std::nullopt },
        { "registry copy, case of publisher ignored", acme,
            { { ".ostrel-vsixmanifest", manifest(R"(Id="Tools" Version="1.0.0" Publisher="ACME")") } }, "",
            "universal" },
        { "registry copy with a platform and the pre-release property", acme,
            { { ".ostrel-vsixmanifest",
                manifest(R"(Id="tools" Version="1.0.0" Publisher="acme" TargetPlatform="linux-x64")",
                    R"(<Property Id="Microsoft.VisualStudio.Code.PreRelease" Value="TRUE"/>)") } },
            "", "linux-x64", true },
        { "preview marker", acme, { { ".ostrel-open-vsx", "preview" } }, "", std::nullopt, true },
        { "stable marker", acme, { { ".ostrel-open-vsx", "stable" } }, "", std::nullopt, false },
        { "pre-release metadata",
            R"({"publisher":"acme","name":"tools","version":"1.0.0","__metadata":{"isPreReleaseVersion":true}})", {},
            "", std::nullopt, true },
        { "local copy", acme,
            { { "extension.vsixmanifest", manifest(R"(Id="tools" Version="1.0.0" Publisher="acme")") },
                { ".ostrel-vsixmanifest", "not read" } },
            "", "universal", false, true },
        { "version differs only in build", acme,
            { { ".ostrel-vsixmanifest", manifest(R"(Id="tools" Version="1.0.0+1" Publisher="acme")") } },
            "The VSIX identity does not match extension/package.json" },
        { "other name", acme,
            { { ".ostrel-vsixmanifest", manifest(R"(Id="other" Version="1.0.0" Publisher="acme")") } },
            "The VSIX identity does not match extension/package.json" },
        { "no metadata", acme, { { ".ostrel-vsixmanifest", "<PackageManifest/>" } }, "Missing VSIX metadata" },
        { "no identity", acme, { { ".ostrel-vsixmanifest", "<P><Metadata/></P>" } }, "Missing VSIX identity" },
        { "broken XML", acme, { { ".ostrel-vsixmanifest", "<P><Metadata>" } }, "Invalid VSIX manifest" },
        { "not UTF-8", acme, { { ".ostrel-vsixmanifest", "<P>\xff</P>" } }, "Invalid VSIX manifest" },
        { "oversized copy", acme,
            { { ".ostrel-vsixmanifest", std::string(app::packages::max_vsix_manifest_size + 1, ' ') } },
            "VSIX manifest exceeds the size limit" },
        { "publisher with a space", R"({"publisher":"ac me","name":"tools","version":"1"})", {},
            "Missing VSIX publisher" },
        { "no name", R"({"publisher":"acme","version":"1"})", {}, "Missing VSIX name" },
        { "numeric version", R"({"publisher":"acme","name":"tools","version":1})", {}, "Missing VSIX version" },
        { "not an object", R"([1])", {}, "Missing VSIX publisher" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto folder = dir / "acme.tools-1.0.0" / "extension";
        dir.write("acme.tools-1.0.0/extension/package.json", c.package_json);
        for (const auto& [name, bytes] : c.beside)
            dir.write("acme.tools-1.0.0/" + name, bytes);
        auto record = app::packages::read_identity(folder);
        // An error case ends here, since there is no record whose fields could be compared.
        if (!c.error.empty()) {
            ASSERT_FALSE(record.has_value()) << c.label;
            EXPECT_EQ(record.error().message(), c.error) << c.label;
            continue;
        }
        ASSERT_TRUE(record.has_value()) << c.label << ": " << record.error().chain();
        EXPECT_EQ(record->entry.target_platform, c.platform) << c.label;
        EXPECT_EQ(record->entry.pre_release, c.pre_release) << c.label;
        EXPECT_EQ(record->local_vsix, c.local_vsix) << c.label;
        EXPECT_EQ(record->folder, folder);
        EXPECT_FALSE(record->blocked);
    }
    // Without marker checks the manifest copy is not read at all.
    TempDir dir;
    dir.write("p/extension/package.json", acme);
    dir.write("p/.ostrel-vsixmanifest", "<broken");
    EXPECT_TRUE(app::packages::read_package_identity(dir / "p" / "extension", false).has_value());
    // The same folder fails once the checks are on, which proves that the success above came from
    // skipping the broken copy.
    EXPECT_FALSE(app::packages::read_package_identity(dir / "p" / "extension", true).has_value());
}

TEST(PackageIdentity, RecordsTheDescriptionAndContributions)
{
    TempDir dir;
    // No manifest copy is written, so everything checked below comes from package.json or is a
    // default.
    dir.write("acme.tools-1.0.0/extension/package.json", std::string(acme_package));
    auto record = app::packages::read_identity(dir / "acme.tools-1.0.0" / "extension").value();
    EXPECT_EQ(record.entry.namespace_, "acme");
    EXPECT_EQ(record.entry.name, "tools");
    EXPECT_EQ(record.entry.version, "1.0.0");
    EXPECT_EQ(record.entry.display_name, "Acme Tools");
    EXPECT_EQ(record.entry.description, "Tools.");
    EXPECT_EQ(record.icon, "media/icon.png");
    // The themes array has one entry, and that is enough to set the flag.
    EXPECT_TRUE(record.colour_themes);
    EXPECT_FALSE(record.icon_themes); // an empty array contributes nothing
    // package.json says nothing about downloads, so these fields keep their empty values.
    EXPECT_EQ(record.entry.download_count, 0u);
    EXPECT_FALSE(record.entry.files.download.has_value());
}

TEST(PackageIdentity, FolderOfTheExtensionsFolderPrefersItsExtensionSubfolder)
{
    TempDir dir;
    // Both levels hold a valid package.json with different names, so the name that comes back
    // tells which one was read.
    dir.write("packaged/extension/package.json", R"({"publisher":"a","name":"inner","version":"1"})");
    dir.write("packaged/package.json", R"({"publisher":"a","name":"outer","version":"1"})");
    dir.write("plain/package.json", R"({"publisher":"a","name":"plain","version":"2"})");
    // The file exists but has neither name nor version, so this case differs from the empty
    // folder, where there is nothing to read.
    dir.write("broken/extension/package.json", R"({"publisher":"a"})");
    fs::create_directory(dir / "empty");

    EXPECT_EQ(app::packages::package_identity_of_folder(dir / "packaged")->entry.name, "inner");
    auto plain = app::packages::package_identity_of_folder(dir / "plain");
    ASSERT_TRUE(plain.has_value());
    // Without an extension subfolder, the folder itself is recorded as the package folder.
    EXPECT_EQ(plain->folder, dir / "plain");
    EXPECT_FALSE(app::packages::package_identity_of_folder(dir / "broken").has_value());
    EXPECT_FALSE(app::packages::package_identity_of_folder(dir / "empty").has_value());
}

TEST(PackageRules, InstalledFolderMatchesOnlyTheRegularCopyOfTheRelease)
{
    TempDir dir;
    for (auto name : { "acme.tools-1.0.0", "acme.tools-1.0.0-linux-x64", "acme.tools-1.0.0-builtin",
             "ostrelfm.typescript-5.0.0-builtin", "acme.tools-1.0.0-win32-x64", "real" })
        fs::create_directories(dir / name / "extension");
    // Here the release folder itself is the link, while for 3.0.0 below the release folder is real
    // and only its extension subfolder is a link. Both lead to existing directories, so a check
    // that merely follows links would accept them.
    fs::create_directory_symlink(dir / "real", dir / "acme.tools-2.0.0");
    fs::create_directories(dir / "acme.tools-3.0.0");
    fs::create_directory_symlink(dir / "real" / "extension", dir / "acme.tools-3.0.0" / "extension");

    // Has no platform, yet it is expected to match the folder with the linux-x64 suffix as well as
    // the one without a suffix.
    const auto acme = identity("Acme", "Tools", "1.0.0");
    struct Case {
        fs::path folder;
        Entry id;
        bool matches;
    };
    // The folder must be the extension subfolder, not the release folder above it, and its release
    // must have the wanted version. The -builtin suffix is refused for acme but accepted for
    // ostrelfm.typescript, and a win32-x64 suffix is refused even though the publisher, name and
    // version agree.
    const std::vector<Case> cases {
        { dir / "acme.tools-1.0.0" / "extension", acme, true },
        { dir / "acme.tools-1.0.0-linux-x64" / "extension", acme, true },
        { dir / "acme.tools-1.0.0-builtin" / "extension", acme, false },
        { dir / "ostrelfm.typescript-5.0.0-builtin" / "extension", identity("ostrelfm", "typescript", "5.0.0"), true },
        { dir / "acme.tools-1.0.0-win32-x64" / "extension", acme, false },
        { dir / "acme.tools-1.0.0", acme, false },
        { dir / "acme.tools-1.0.0" / "extension", identity("acme", "tools", "1.0.1"), false },
        { dir / "acme.tools-2.0.0" / "extension", identity("acme", "tools", "2.0.0"), false },
        { dir / "acme.tools-3.0.0" / "extension", identity("acme", "tools", "3.0.0"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::packages::installed_folder_matches(c.folder, c.id), c.matches) << c.folder;
}

TEST(PackageStaging, MakesAFreshFolderBesideTheExtensionsFolderAndRemovesItWhenDropped)
{
    TempDir dir;
    const auto extensions = dir / "profile" / "extensions";
    // Kept outside the block so that the path can still be tested after the staging objects are
    // gone.
    fs::path first_path;
    {
        auto first = app::packages::stage_vsix_directory(extensions).value();
        // Made while the first is still alive, so two installs under way at once must get
        // different folders.
        auto second = app::packages::stage_vsix_directory(extensions).value();
        first_path = first.path();
        // The test never creates this folder, so staging has to make it along with its parent.
        EXPECT_TRUE(fs::is_directory(extensions));
        // The staging folder is a sibling of the extensions folder, so a listing of installed
        // extensions does not show a half-unpacked one.
        EXPECT_EQ(first.path().parent_path(), dir / "profile");
        EXPECT_NE(first.path(), second.path());
        const std::string name = first.path().filename().string();
        // The prefix has 13 characters and is followed by 6 that vary, 19 in all.
        ASSERT_EQ(name.size(), std::string(".ostrel-vsix-").size() + 6);
        EXPECT_TRUE(name.starts_with(".ostrel-vsix-"));
        // The write helper takes a path relative to the temporary folder, hence the conversion. A
        // file in a subfolder means that the clean-up must remove a whole tree, as removing a
        // single empty directory would fail.
        dir.write(fs::relative(first.path() / "extension" / "a.js", dir.path()), "x");
        // Ownership passes to the new object. The folder must survive the move and go when the
        // block ends, without the emptied first object causing trouble.
        auto moved = std::move(first);
        EXPECT_TRUE(fs::exists(moved.path() / "extension" / "a.js"));
    }
    EXPECT_FALSE(fs::exists(first_path));
    // The one entry left is the extensions folder, so the second staging folder is gone too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "profile"), fs::directory_iterator()), 1);
}

TEST(PackageStaging, AnUnpackedVsixReadsAsItsOwnRelease)
{
    TempDir dir;
    const auto extensions = dir / "profile" / "extensions";
    // The manifest says Acme and package.json says acme, which still counts as the same publisher.
    // Only the manifest names the platform.
    auto vsix = app::packages::tests::make_vsix({
        { "extension.vsixmanifest",
            manifest(R"(Id="tools" Version="1.0.0" Publisher="Acme" TargetPlatform="linux-x64")") },
        { "extension/package.json", std::string(acme_package) },
        { "extension/out/main.js", "exports.activate = () => {};\n" },
    });
    auto archive = app::packages::open_vsix_archive(archive_api::VirtualFile::from_bytes(vsix)).value();
    auto staging = app::packages::stage_vsix_directory(extensions).value();
    fs::create_directory(staging.path() / "extension");
    // The archive's extension/ prefix is not repeated under the target: extension/out/main.js
    // lands in out/main.js below the folder given here.
    ASSERT_TRUE(app::packages::extract_vsix_tree(archive, staging.path() / "extension").has_value());
    // The manifest is saved beside the extension folder under the name that reading the identity
    // looks for. It must be there before the read, because without it the record would have no
    // platform and the install path would lose its linux-x64 suffix.
    ASSERT_TRUE(base::write_file_atomic(
        staging.path() / ".ostrel-vsixmanifest", app::packages::read_vsix_manifest(archive).value())
                    .has_value());
    auto record = app::packages::read_identity(staging.path() / "extension").value();
    EXPECT_EQ(record.entry.target_platform, "linux-x64");
    // Only the destination path is worked out. The files stay in the staging folder, where the
    // last check reads one of them.
    EXPECT_EQ(app::packages::install_directory_for(record.entry, extensions).value(),
        extensions / "acme.tools-1.0.0-linux-x64");
    EXPECT_EQ(
        base::read_file(staging.path() / "extension" / "out" / "main.js").value(), "exports.activate = () => {};\n");
}

} // namespace
