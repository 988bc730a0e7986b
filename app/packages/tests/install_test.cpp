/*
 * Installs small VSIX archives into a temporary profile and compares the outcome as text. Profile
 * points the machine policy at its own file, stages and installs a package through
 * install_vsix_package, and lists what the extensions folder then holds. Refusals are checked by
 * their message and, in several tests, by the folder staying as it was. The policy path is
 * process-wide, so only one Profile may be in use at a time.
 */
#include "app/packages/install.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/packages/tests/vsix_fixture.hpp"
#include "app/packages/vsix.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::TempDir;

// The platform attribute is left out when empty, which is how a package for every platform looks.
// Nothing is escaped, so the arguments must be plain text.
std::string manifest(std::string_view version, std::string_view platform = "", std::string_view name = "tools")
{
    std::string attributes = R"(Id=")" + std::string(name) + R"(" Version=")" + std::string(version) + R"(" Publisher="acme")";
    if (!platform.empty())
        attributes += R"( TargetPlatform=")" + std::string(platform) + "\"";
    return R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0"><Metadata><Identity )"
        + attributes + "/></Metadata></PackageManifest>";
}

// The two versions are separate so that a test can make the manifest and package.json disagree.
// contributes is raw JSON placed right after the version, so it must start with a comma, as in
// ,"main":"./out/main.js".
std::string vsix(std::string_view manifest_version, std::string_view package_version, std::string_view name = "tools",
                 std::string_view contributes = "")
{
    std::string package = R"({"publisher":"acme","name":")" + std::string(name) + R"(","version":")"
        + std::string(package_version) + "\"" + std::string(contributes) + "}";
    return tests::make_vsix({
        { "extension.vsixmanifest", manifest(manifest_version, "", name) },
        { "extension/package.json", package },
        { "extension/out/main.js", "exports.activate = () => {};\n" },
    });
}

// The entry a registry install expects. It is fixed to acme.tools, so a package of another name is
// a mismatch.
app::state::Entry release(std::string version, std::optional<std::string> platform = std::nullopt, bool preview = false)
{
    app::state::Entry e;
    e.namespace_ = "acme";
    e.name = "tools";
    e.version = std::move(version);
    e.target_platform = std::move(platform);
    e.pre_release = preview;
    return e;
}

// A profile with an extensions folder, and a machine policy file the test owns.
struct Profile {
    TempDir dir;
    // The folder lies two levels down so that its parent also belongs to the test and can be
    // searched for leftover staging folders. It is built from dir, which must stay declared before
    // it.
    fs::path extensions = dir / "profile" / "extensions";

    Profile()
    {
        fs::create_directories(extensions);
        fs::create_directories(dir / "policy");
        ::chmod((dir / "policy").c_str(), 0755);
        app::settings::set_machine_policy_file(dir / "policy" / "policy.json", ::getuid());
        // This comes after the path is set, because set_policy rechecks at once and must read this
        // file and not the default one.
        set_policy("{}");
    }
    // Restores the default path so that later tests do not run under this policy. Being a
    // destructor, it also runs when an ASSERT ends the test early, and its body finishes before
    // dir is destroyed.
    ~Profile()
    {
        app::settings::set_machine_policy_file(std::string(app::settings::default_machine_policy_path));
        (void)app::settings::recheck_machine_policy();
    }
    // The recheck follows the write directly, so the next install already runs under the new text.
    void set_policy(const std::string& text)
    {
        EXPECT_TRUE(base::write_file_atomic(dir / "policy" / "policy.json", text, 0644));
        (void)app::settings::recheck_machine_policy();
    }
    // Without expected the bytes are treated as a local file; with it, as a registry release that
    // must match the entry.
    base::Result<InstalledExtension> install(const std::string& bytes, std::optional<app::state::Entry> expected = std::nullopt)
    {
        fs::path file = dir.write("upload.vsix", bytes);
        base::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        auto staging = stage_vsix_directory(extensions);
        // EXPECT, since ASSERT returns without a value and does not compile in a function that has
        // a result.
        EXPECT_TRUE(staging.has_value());
        return install_vsix_package(fd.get(), InstallRequest { extensions, staging->path(), std::move(expected) });
    }
    std::vector<std::string> installed() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(extensions))
            out.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before tests compare them with a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Turns success into "installed", so that accepted and refused packages can share one table.
std::string error_of(const base::Result<InstalledExtension>& result)
{
    return result ? std::string("installed") : result.error().chain();
}

TEST(VsixInstall, ALocalFileBecomesAPackageFolderOnceAndAgainAdoptsIt)
{
    Profile p;
    auto first = p.install(vsix("1.0.0", "1.0.0"));
    ASSERT_TRUE(first) << first.error().chain();
    const fs::path package = p.extensions / "acme.tools-1.0.0";
    EXPECT_EQ(first->folder, package / "extension");
    EXPECT_TRUE(first->local_vsix);
    EXPECT_EQ(base::read_file(package / "extension.vsixmanifest").value(), manifest("1.0.0"));
    EXPECT_TRUE(fs::is_regular_file(package / "extension/out/main.js"));
    auto inode = fs::status(package / "extension/out/main.js").permissions();

    // The same release again: the existing folder is the result and is not touched.
    ASSERT_TRUE(base::write_file_atomic(package / "extension/marker", "kept"));
    // The marker is not part of the package, so it survives only if the second install leaves the
    // existing folder in place.
    auto again = p.install(vsix("1.0.0", "1.0.0"));
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(again->folder, package / "extension");
    EXPECT_EQ(base::read_file(package / "extension/marker").value(), "kept");
    EXPECT_EQ(fs::status(package / "extension/out/main.js").permissions(), inode);
    EXPECT_EQ(p.installed(), (std::vector<std::string> { "acme.tools-1.0.0" }));
    // No staging folder is left beside the extensions folder by the caller's handle.
    for (const auto& entry : fs::directory_iterator(p.extensions.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ostrel-vsix-")) << entry.path();
}

TEST(VsixInstall, ARegistryReleaseMustBeTheExpectedOneAndCarriesItsMarkers)
{
    Profile p;
    struct Case {
        std::string bytes;
        app::state::Entry expected;
        std::string outcome;
    };
    // In order: a package that disagrees with itself, another name, another version, a missing
    // platform, and a match. The match must stay last, because each refused case expects an empty
    // extensions folder.
    const std::vector<Case> cases {
        { vsix("1.2.0", "1.2.1"), release("1.2.0"), "The VSIX identity does not match extension/package.json" },
        { vsix("1.0.0", "1.0.0", "other"), release("1.0.0"), "VSIX package identity differs from the expected extension" },
        { vsix("1.0.0", "1.0.0"), release("1.0.1"), "VSIX package identity differs from the expected extension" },
        { vsix("1.0.0", "1.0.0"), release("1.0.0", "linux-x64"), "VSIX package identity differs from the expected extension" },
        { vsix("1.0.0", "1.0.0"), release("1.0.0", std::nullopt, true), "installed" },
    };
    for (const auto& c : cases) {
        auto result = p.install(c.bytes, c.expected);
        std::string outcome = error_of(result);
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome << " (expected " << c.outcome << ")";
        if (!result) {
            EXPECT_EQ(p.installed(), std::vector<std::string> {}) << "nothing changes before the final rename";
        }
    }
    const fs::path package = p.extensions / "acme.tools-1.0.0";
    // The pre-release flag comes from the expected entry; the package itself does not state it.
    EXPECT_EQ(base::read_file(package / ".ostrel-open-vsx").value(), "preview");
    EXPECT_EQ(base::read_file(package / ".ostrel-vsixmanifest").value(), manifest("1.0.0"));
    // A local install keeps the manifest under this name, a registry install under
    // .ostrel-vsixmanifest, so the two kinds can be told apart on disk.
    EXPECT_FALSE(fs::exists(package / "extension.vsixmanifest"));
}

TEST(VsixInstall, ThePolicyDecidesAtEveryStep)
{
    Profile p;
    const std::string bytes = vsix("1.0.0", "1.0.0");
    const std::string digest = base::sha256_hex(bytes);

    p.set_policy(R"({"Distribution": {"AllowLocalVSIX": false}})");
    EXPECT_EQ(error_of(p.install(bytes)),
              "Local VSIX installation is disabled by organization policy. Use an approved marketplace.");
    // The same setting lets a registry release past the local-file rule but still asks for an
    // approved digest, and none is listed.
    EXPECT_EQ(error_of(p.install(bytes, release("1.0.0"))), "The VSIX SHA-256 is not approved by organization policy");

    // Listed for another extension only: admitted at first, refused once the package says what it is.
    p.set_policy(R"({"Distribution": {"ExtensionPackageHashes": {"acme.other@1.0.0@universal": ")" + digest + R"("}}})");
    // Approvals are keyed by id, version and platform, with "universal" for a package that names
    // no platform. The digest matches here, but under the key of another extension.
    EXPECT_EQ(error_of(p.install(bytes, release("1.0.0"))), "No administrator-approved SHA-256 for acme.tools@1.0.0@universal");
    p.set_policy(R"({"Distribution": {"ExtensionPackageHashes": {"acme.tools@1.0.0@universal": ")" + digest + R"("}}})");
    // Same id and version, but the added description changes the bytes and with them the digest.
    EXPECT_EQ(error_of(p.install(vsix("1.0.0", "1.0.0", "tools", R"(,"description":"changed")"), release("1.0.0"))),
              "The VSIX SHA-256 is not approved by organization policy");
    EXPECT_EQ(error_of(p.install(bytes, release("1.0.0"))), "installed");
    EXPECT_TRUE(fs::is_regular_file(p.extensions / "acme.tools-1.0.0/.ostrel-approved.vsix"));
    // Under an approval list the archive is kept byte for byte beside the unpacked files.
    EXPECT_EQ(base::read_file(p.extensions / "acme.tools-1.0.0/.ostrel-approved.vsix").value(), bytes);

    // Updates refused: version 2 is refused while 1 is installed, and 1 again is the installed one.
    p.set_policy(R"({"Distribution": {"AllowExtensionUpdates": false}})");
    EXPECT_EQ(error_of(p.install(vsix("2.0.0", "2.0.0"), release("2.0.0"))),
              "Extension updates are disabled by organization policy");
    EXPECT_EQ(error_of(p.install(bytes, release("1.0.0"))), "installed");
    EXPECT_EQ(p.installed(), (std::vector<std::string> { "acme.tools-1.0.0" }));

    // An approval list that refuses the extension refuses the install with its reason.
    p.set_policy(R"({"AllowedExtensions": {"acme.tools": false}})");
    EXPECT_NE(error_of(p.install(vsix("3.0.0", "3.0.0"))).find("AllowedExtensions policy blocks acme.tools 3.0.0"),
              std::string::npos);
}

// A package no host would ever run is refused, with why, and nothing of it is installed: an
// entry point that is not a path inside it as written, or an extension it needs that is not there.
TEST(VsixInstall, APackageThatCouldNeverRunIsRefused)
{
    Profile p;
    const std::string outside = "Extension entry point is outside its package";
    struct Case {
        const char* manifest;
        std::string error;
    } cases[] = {
        { R"(,"main":"../acme.other-1.0.0/extension/out/main.js")", outside },
        { R"(,"main":"/usr/lib/node_modules/x.js")", outside },
        { R"(,"main":"")", outside },
        { R"(,"main":"out/../main.js")", outside },
        { R"(,"main":"./out/main.js","extensionDependencies":["Acme.Absent"])", "acme.tools requires Acme.Absent" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(p.install(vsix("1.0.0", "1.0.0", "tools", c.manifest))), c.error) << c.manifest;
        EXPECT_EQ(p.installed(), std::vector<std::string> {}) << c.manifest;
    }
    // Once what it needs is installed it goes in; the hosts carry Git themselves.
    ASSERT_TRUE(p.install(vsix("1.0.0", "1.0.0", "lib")));
    // Acme.Lib is satisfied by the installed acme.lib, so dependency ids are compared without
    // regard to case. vscode.git is not in the folder and is not missed.
    auto needs = p.install(vsix("1.0.0", "1.0.0", "tools", R"(,"main":"./out/main.js","extensionDependencies":["Acme.Lib","vscode.git"])"));
    EXPECT_TRUE(needs) << needs.error().chain();
    EXPECT_EQ(p.installed(), (std::vector<std::string> { "acme.lib-1.0.0", "acme.tools-1.0.0" }));
}

TEST(VsixInstall, PackagesWithNativeProgramsNeedTheirChecks)
{
    Profile p;
    // An empty ostrelViewer object is enough to make this a native provider package, and it is
    // refused whole rather than installed without its viewer.
    auto viewer = vsix("1.0.0", "1.0.0", "tools", R"(,"contributes":{"ostrelViewer":{}})");
    EXPECT_EQ(error_of(p.install(viewer)), "Native provider packages cannot be checked here");
    EXPECT_EQ(p.installed(), std::vector<std::string> {});
}

TEST(VsixInstall, TheLocalWorkerChecksThePathAndAnswersOnce)
{
    Profile p;
    p.dir.write("Tool.VSIX", vsix("1.0.0", "1.0.0"));
    p.dir.write("notes.txt", "text");
    fs::create_directories(p.dir / "folder.vsix");
    // Extending an empty file with truncate makes it one byte larger than the limit without
    // writing that much data.
    p.dir.write("big.vsix", "");
    ::truncate((p.dir / "big.vsix").c_str(), off_t(max_vsix_size) + 1);
    struct Case {
        fs::path path;
        std::string outcome;
    };
    // notes.txt exists and noextension does not, yet both get the same answer: the name is judged
    // before the file is looked at. Tool.VSIX passes, so the case of the ending does not matter.
    const std::vector<Case> cases {
        { p.dir / "notes.txt", "Choose a .vsix file" },
        { p.dir / "noextension", "Choose a .vsix file" },
        { p.dir / "folder.vsix", "Choose a regular .vsix file" },
        { p.dir / "missing.vsix", "Choose a regular .vsix file" },
        { p.dir / "big.vsix", "VSIX exceeds the size limit" },
        { p.dir / "Tool.VSIX", "installed" },
    };
    for (const auto& c : cases) {
        auto [sender, receiver] = base::channel<InstallFinished>();
        choose_local_vsix(c.path, p.extensions, std::move(sender), InstallingFile {});
        // try_recv does not wait, so this expects choose_local_vsix to have sent its answer by the
        // time it returns.
        auto message = receiver.try_recv();
        ASSERT_TRUE(message) << c.path;
        // The request handed in comes back with the result, so the receiver can tell which install
        // it belongs to.
        EXPECT_TRUE(std::holds_alternative<InstallingFile>(message->request));
        EXPECT_EQ(error_of(message->result), c.outcome) << c.path;
        EXPECT_FALSE(receiver.try_recv()) << "exactly one answer";
    }
    EXPECT_EQ(p.installed(), (std::vector<std::string> { "acme.tools-1.0.0" }));
}

} // namespace
