/*
 * Builds package folders in temporary directories and checks which of them the verification
 * functions accept and the exact messages they refuse with. `Installed` packs a small VSIX,
 * unpacks it and leaves the approved copy beside the result; tests then alter the folder or the
 * policy and verify again. The policy's digest comes from the VSIX bytes held in memory, so a
 * change on disk cannot move the value it is compared with. Further tests cover digest lookup,
 * tree digests, the check before a run, and uninstalling into a trash folder set up for the test
 * process.
 */
#include "app/packages/verification.hpp"

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "app/packages/tests/vsix_fixture.hpp"
#include "app/packages/vsix.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::settings::ExtensionPolicy;
using base::testing::TempDir;

// Goes both into the archive and onto disk beside the unpacked folder, so the two copies start out
// equal byte for byte. Verification depends on that: one more line end in the disk copy is enough
// to be refused.
const std::string manifest_text = R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0"><Metadata><Identity Id="tools" Version="1.0.0" Publisher="acme"/></Metadata></PackageManifest>)";

// A package folder as a registry install leaves it, with its approved copy.
struct Installed {
    // Has to stay the first member: the paths below are built from it, and members are initialised
    // in the order of declaration.
    TempDir dir;
    fs::path extensions = dir / "profile" / "extensions";
    fs::path package = extensions / "acme.tools-1.0.0";
    fs::path folder = package / "extension";
    // The packed bytes, kept after writing so that `listing_digest` can hash them without reading
    // the copy on disk.
    std::string vsix;

    // `local` only changes the name of the manifest copy. With `extension.vsixmanifest` in the
    // package folder, `read_identity` reports `local_vsix`, which the test for local packages
    // asserts before it relies on it.
    explicit Installed(bool local = false)
    {
        // Publisher, name and version agree between the manifest, `package.json`, the folder name
        // and the policy key in `listing_digest`; a change to one of them has to be made in all
        // four.
        vsix = app::packages::tests::make_vsix({
            { "extension.vsixmanifest", manifest_text },
            { "extension/package.json", R"({"publisher":"acme","name":"tools","version":"1.0.0"})" },
            { "extension/out/main.js", "exports.activate = () => {};\n" },
            { "extension/media/", "", app::packages::tests::folder },
        });
        fs::create_directories(folder);
        auto archive = app::packages::open_vsix_archive(archive_api::VirtualFile::from_bytes(vsix)).value();
        // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function and cannot
        // be used in a constructor. A failed extraction is therefore reported, but the test goes
        // on.
        EXPECT_TRUE(app::packages::extract_vsix_tree(archive, folder).has_value());
        // `dir.write` is given paths relative to the temporary directory, hence the `fs::relative`
        // here and in the cases below.
        dir.write(fs::relative(package / (local ? "extension.vsixmanifest" : ".ostrel-vsixmanifest"), dir.path()),
            manifest_text);
        dir.write(fs::relative(package / ".ostrel-approved.vsix", dir.path()), vsix);
    }

    // Leaving out `allow_local` keeps that setting unset, a third state beside allowed and
    // refused, so that the digest list is the only restriction in the policy.
    ExtensionPolicy listing_digest(std::optional<bool> allow_local = std::nullopt) const
    {
        ExtensionPolicy policy;
        policy.distribution.allow_local_vsix = allow_local;
        // The key is publisher.name@version@platform, with `universal` for a package that names no
        // target platform.
        policy.distribution.package_hashes
            = std::map<std::string, std::string> { { "acme.tools@1.0.0@universal", base::sha256_hex(vsix) } };
        return policy;
    }

    // Reads the identity from disk anew on each call, so it sees what a test has just changed. An
    // error from that step is passed on, so the message a test compares may come from
    // `read_identity` or from `verify_installed_package`.
    base::Result<void> verify(const ExtensionPolicy& policy) const
    {
        auto identity = app::packages::read_identity(folder);
        if (!identity)
            return base::fail(identity.error());
        return app::packages::verify_installed_package(*identity, policy);
    }
};

TEST(PackageVerification, AnInstalledTreeMustEqualItsApprovedCopy)
{
    // One change to a fresh installation and the message it must lead to.
    struct Case {
        std::string label;
        std::function<void(Installed&)> change;
        std::string error; // empty: verifies
    };
    // An empty folder passes while an empty file does not: the tree digest lists regular files by
    // path, so `extra.js` adds a record even without content and `cache` adds none.
    const std::vector<Case> cases {
        { "untouched", [](Installed&) {}, "" },
        { "an added empty folder", [](Installed& i) { fs::create_directory(i.folder / "cache"); }, "" },
        { "an added file", [](Installed& i) { i.dir.write(fs::relative(i.folder / "extra.js", i.dir.path()), ""); },
            "Installed extension files differ from the approved package" },
        { "a changed byte",
            [](Installed& i) {
                // Only the last byte changes, from a line feed to a carriage return. The length
                // stays the same, so comparing file sizes would not reveal it.
                i.dir.write(fs::relative(i.folder / "out/main.js", i.dir.path()), "exports.activate = () => {};\r");
            },
            "Installed extension files differ from the approved package" },
        { "a removed file", [](Installed& i) { fs::remove(i.folder / "out/main.js"); },
            "Installed extension files differ from the approved package" },
        { "a link inside", [](Installed& i) { fs::create_symlink("/etc/passwd", i.folder / "out/passwd"); },
            "Unexpected link or special file in extension" },
        { "the extension folder a link",
            [](Installed& i) {
                // The tree keeps its contents and can still be reached under the old path, so the
                // link itself is the only reason left to refuse it.
                fs::rename(i.folder, i.package / "real");
                fs::create_directory_symlink(i.package / "real", i.folder);
            },
            "Linked package directories are not allowed" },
        { "no approved copy", [](Installed& i) { fs::remove(i.package / ".ostrel-approved.vsix"); },
            "Reinstall this extension from the approved marketplace" },
        { "the approved copy a link",
            [](Installed& i) {
                // The bytes behind the link are still the approved ones, yet a linked copy gets
                // the same answer as an absent one.
                fs::rename(i.package / ".ostrel-approved.vsix", i.dir / "elsewhere.vsix");
                fs::create_symlink(i.dir / "elsewhere.vsix", i.package / ".ostrel-approved.vsix");
            },
            "Reinstall this extension from the approved marketplace" },
        { "a manifest copy with a line end more",
            [](Installed& i) {
                // The manifest copy is compared as text and not by its parsed identity, which a
                // trailing line end would leave unchanged.
                i.dir.write(fs::relative(i.package / ".ostrel-vsixmanifest", i.dir.path()), manifest_text + "\n");
            },
            "Modified package identity" },
        { "an approved copy of other bytes",
            [](Installed& i) {
                // One space after the archive is enough to change its SHA-256. The policy still
                // lists the digest of `vsix` without it, so the mismatch is reported before
                // anything is said about the files.
                i.dir.write(fs::relative(i.package / ".ostrel-approved.vsix", i.dir.path()), i.vsix + " ");
            },
            "Package SHA-256 differs from organization policy for acme.tools@1.0.0@universal" },
    };
    for (const auto& c : cases) {
        // Each case starts from its own installation, so a change made by one cannot affect the
        // next.
        Installed installed;
        const ExtensionPolicy policy = installed.listing_digest();
        c.change(installed);
        auto verified = installed.verify(policy);
        if (c.error.empty()) {
            EXPECT_TRUE(verified.has_value()) << c.label << ": " << verified.error().chain();
        } else {
            // ASSERT ends the test here if a changed package verifies, so `error()` is not asked
            // of a successful result.
            ASSERT_FALSE(verified.has_value()) << c.label;
            EXPECT_EQ(verified.error().message(), c.error) << c.label;
        }
    }
}

TEST(PackageVerification, TheRestrictionsOfThePolicyDecideWhatIsChecked)
{
    Installed installed;
    // From here on a policy that needs the approved copy must fail, and one that passes cannot
    // have asked for it.
    fs::remove_all(installed.package / ".ostrel-approved.vsix");
    auto identity = app::packages::read_identity(installed.folder).value();
    // No restrictions: nothing on disk is needed.
    EXPECT_TRUE(app::packages::verify_installed_package(identity, ExtensionPolicy {}).has_value());
    // No distribution rule is set here. The `error` field alone makes the package refused, so an
    // unreadable policy is not treated as an empty one.
    ExtensionPolicy unreadable;
    unreadable.error = "invalid policy.json";
    EXPECT_EQ(app::packages::verify_installed_package(identity, unreadable).error().message(),
        "Cannot read extension policy. Run Show Organization Policies in F1.");
    // Refusing local packages is a restriction by itself: the approved copy is required although
    // no digest list is present.
    ExtensionPolicy local_refused;
    local_refused.distribution.allow_local_vsix = false;
    EXPECT_EQ(app::packages::verify_installed_package(identity, local_refused).error().message(),
        "Reinstall this extension from the approved marketplace");

    // The identity fields stay valid and only the folder is moved up one level, to
    // `acme.tools-1.0.0`. The message differs from the one for a missing copy, which shows that
    // the folder's place is judged first.
    auto outside = identity;
    outside.folder = installed.package; // not an "extension" folder
    EXPECT_EQ(app::packages::verify_installed_package(outside, local_refused).error().message(),
        "An approved marketplace installation is required");
}

// A theme file loads under package restrictions only from a verified installed package.
TEST(PackageVerification, ThemesComeOnlyFromVerifiedPackagesWhilePackagesAreRestricted)
{
    Installed installed;
    fs::path theme = installed.folder / "out" / "main.js"; // a file of the approved package stands for its theme
    // Lies outside any package folder, so no identity can be found for it. That is harmless
    // without restrictions and a reason to refuse once a digest list is set.
    fs::path loose = installed.dir.write("loose/dark.json", "{}");
    EXPECT_TRUE(app::packages::check_theme_package_approved(loose, ExtensionPolicy {}).has_value()) << "no restrictions";
    auto approved = app::packages::check_theme_package_approved(theme, installed.listing_digest());
    EXPECT_TRUE(approved.has_value()) << approved.error().chain();
    EXPECT_EQ(app::packages::check_theme_package_approved(loose, installed.listing_digest()).error().message(),
        "An extension approval list requires a theme with a package identity");
    // The same theme was accepted just above. Its refusal now shows that each check looks at the
    // disk again and does not reuse an earlier result.
    fs::remove(installed.package / ".ostrel-approved.vsix");
    EXPECT_EQ(app::packages::check_theme_package_approved(theme, installed.listing_digest()).error().message(),
        "Reinstall this extension from the approved marketplace");
}

TEST(PackageVerification, ALocalPackageVerifiesOnlyWhileLocalPackagesAreAllowed)
{
    Installed installed(/*local=*/true);
    auto identity = app::packages::read_identity(installed.folder).value();
    ASSERT_TRUE(identity.local_vsix);
    // The digest is listed in both policies, so the two calls differ only in `allow_local`. With
    // false, the matching digest does not help a local package.
    auto allowed = app::packages::verify_installed_package(identity, installed.listing_digest(true));
    EXPECT_TRUE(allowed.has_value()) << allowed.error().chain();
    EXPECT_EQ(app::packages::verify_installed_package(identity, installed.listing_digest(false)).error().message(),
        "An approved marketplace installation is required");
}

TEST(PackageVerification, ApprovedDigestsAreLookedUpByPackageKey)
{
    app::state::Entry id;
    id.namespace_ = "Acme";
    id.name = "Tools";
    id.version = "1.0.0";
    EXPECT_EQ(app::packages::package_hash_key(id), "acme.tools@1.0.0@universal");
    const std::string digest(64, 'a');
    ExtensionPolicy policy;
    // A policy without any digest list answers like one that lacks this package: it refuses and
    // does not let the package through.
    EXPECT_EQ(app::packages::check_approved_package_hash(policy, id, digest).error().message(),
        "No administrator-approved SHA-256 for acme.tools@1.0.0@universal");
    // Listed in upper case and compared with a lower-case digest, so the match has to ignore the
    // case of the hex digits.
    policy.distribution.package_hashes
        = std::map<std::string, std::string> { { "acme.tools@1.0.0@universal", std::string(64, 'A') } };
    EXPECT_TRUE(app::packages::check_approved_package_hash(policy, id, digest).has_value());
    EXPECT_EQ(app::packages::check_approved_package_hash(policy, id, std::string(64, 'b')).error().message(),
        "Package SHA-256 differs from organization policy for acme.tools@1.0.0@universal");
    // Approval covers one platform only. The `universal` entry is still in the policy but does not
    // stand in for `linux-x64`.
    id.target_platform = "linux-x64";
    EXPECT_EQ(app::packages::check_approved_package_hash(policy, id, digest).error().message(),
        "No administrator-approved SHA-256 for acme.tools@1.0.0@linux-x64");
}

TEST(PackageVerification, TreeDigestRecordsRegularFilesOnly)
{
    TempDir dir;
    dir.write("root/a.txt", "a");
    dir.write("root/sub/b.txt", "b");
    fs::create_directories(dir / "root" / "empty");
    // Records are keyed by the path below the root, such as `sub/b.txt`, and hold the SHA-256 of
    // the content. The folder `empty` leaves no trace.
    auto digest = app::packages::package_tree_digest(dir / "root").value();
    EXPECT_EQ(digest,
        (app::packages::TreeDigest { { "a.txt", base::sha256_hex("a") }, { "sub/b.txt", base::sha256_hex("b") } }));
    // A pipe makes the whole digest fail and is not skipped, so it cannot sit unnoticed in a
    // package that otherwise matches.
    ASSERT_EQ(::mkfifo((dir / "root" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(app::packages::package_tree_digest(dir / "root").error().message(),
        "Unexpected link or special file in extension");
}

TEST(PackageVerification, BeforeRunNothingIsCheckedWithoutRestrictions)
{
    TempDir dir;
    // Neither the policy file nor the package folder exists. Success thus shows that an absent
    // policy means no restrictions and that the package is not looked at in that case.
    app::settings::set_machine_policy_file(dir / "absent" / "policy.json");
    app::settings::recheck_machine_policy();
    EXPECT_TRUE(app::packages::verify_package_before_run(dir / "missing" / "extension").has_value());
}

// GIO reads the data folder once per process; the home trash lands in a test folder.
const fs::path& trash_data_home()
{
    // Static, so the folder lasts as long as the process: GIO keeps using the path it read first,
    // even if later tests trash something too.
    static TempDir data_home;
    ::setenv("XDG_DATA_HOME", data_home.path().c_str(), 1);
    return data_home.path();
}

TEST(PackageUninstall, MovesEveryInstalledCopyOfTheExtensionToTheTrash)
{
    // Must come before the first uninstall, or GIO may already have settled on the user's own
    // trash.
    const fs::path& trash = trash_data_home();
    TempDir dir;
    const auto extensions = dir / "extensions";
    // The publisher is written `Acme` here and the request below says `acme.tools`, so the match
    // must ignore case.
    dir.write("extensions/acme.tools-1.0.0/extension/package.json",
        R"({"publisher":"Acme","name":"tools","version":"1.0.0"})");
    dir.write("extensions/acme.tools-2.0.0/extension/package.json",
        R"({"publisher":"acme","name":"tools","version":"2.0.0"})");
    // A manifest copy that cannot be parsed must not keep this version from being found and
    // removed.
    dir.write("extensions/acme.tools-2.0.0/.ostrel-vsixmanifest", "<damaged");
    dir.write("extensions/acme.other-1.0.0/extension/package.json",
        R"({"publisher":"acme","name":"other","version":"1.0.0"})");
    // Has `package.json` at its top and no `extension` folder inside. It still counts as a copy,
    // and the result names the folder itself.
    dir.write("extensions/loose/package.json", R"({"publisher":"acme","name":"tools","version":"0.1.0"})");
    dir.write("extensions/junk/readme.txt", "not a package");

    auto removed = app::packages::uninstall_extension(extensions, "acme.tools");
    ASSERT_TRUE(removed.has_value()) << removed.error().chain();
    EXPECT_EQ(*removed,
        (std::vector<fs::path> { extensions / "acme.tools-1.0.0" / "extension",
            extensions / "acme.tools-2.0.0" / "extension", extensions / "loose" }));
    // For the packaged copies the result names the inner `extension` folder, but the whole package
    // folder is what moves, together with its manifest copy.
    for (auto name : { "acme.tools-1.0.0", "acme.tools-2.0.0", "loose" }) {
        EXPECT_FALSE(fs::exists(extensions / name)) << name;
        EXPECT_TRUE(fs::exists(trash / "Trash" / "files" / name)) << name;
    }
    EXPECT_TRUE(fs::exists(extensions / "acme.other-1.0.0"));
    EXPECT_TRUE(fs::exists(extensions / "junk"));

    // Finding no copy is an error and not an empty list, even though `acme.other` is still
    // installed.
    EXPECT_EQ(app::packages::uninstall_extension(extensions, "acme.tools").error().message(),
        "Extension is no longer installed");
    EXPECT_FALSE(app::packages::uninstall_extension(dir / "nowhere", "acme.tools").has_value());
}

} // namespace
