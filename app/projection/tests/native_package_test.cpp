/*
 * Signs provider packages with a key pair made for the test, verifies them, and installs their
 * executable into a cache beside the extensions folder. The fixture's verify method builds a
 * complete package, signs it, optionally damages it and runs the check, so a case describes only
 * what differs from a good package. Later tests reuse the folder it leaves behind to try other
 * keys, installation and the lookup of an installed extension. The last test covers the limited
 * file reads on their own.
 */
#include "app/projection/native_package.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/projection/tests/native_signing.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;
using base::json::Value;
using testing::TestPublisher;

// The literal is split because E is a hexadecimal digit: joined together, the escape would read on
// as \x7fE.
const std::string executable = "\x7f" "ELF pretend provider program\n";

// Uses lstat so that a link would show its own mode and not its target's. The mask drops the file
// type bits: 0100700 becomes 0700.
mode_t mode_of(const fs::path& path)
{
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

class NativePackage : public ::testing::Test {
protected:
    // A package signed after `edit` changed its manifest; `after` then changes its files.
    base::Result<VerifiedProviderPackage> verify(const std::function<void(Value&)>& edit,
                                                 const std::function<void(const fs::path&)>& after = {},
                                                 std::string identifier = "ostrelfm.astro",
                                                 std::string version = "1.2.3")
    {
        // The manifest always starts as version 1.2.3 of astro. The identifier and version
        // arguments reach only the verifier, so a mismatch can be made from either side.
        Value manifest = testing::projection_manifest("astro", "1.2.3", base::sha256_hex(executable));
        if (edit)
            edit(manifest);
        // The text is produced once and then both signed and written, because the signature covers
        // exact bytes. Dumping again with another indentation would break it.
        std::string text = manifest.dump(2);
        // A table calls this once per case, and links or renamed files left by one case must not
        // leak into the next.
        fs::remove_all(package);
        testing::write_package(package, text, publisher.sign(text), "ostrel-astro", executable);
        if (after)
            after(package);
        return verify_native_provider_package(package, version, identifier, publisher.trust());
    }

    base::testing::TempDir dir;
    // The folder depth matters: the cache is expected at profile/native-cache, next to the
    // extensions folder. The initializer uses dir, which therefore has to be declared first.
    fs::path package = dir / "profile/extensions/astro/extension";
    TestPublisher publisher;
};

TEST_F(NativePackage, ASignedPackageVerifiesToItsExecutableAndDigest)
{
    auto verified = verify({});
    ASSERT_TRUE(verified) << verified.error().message();
    EXPECT_EQ(verified->executable, package / "bin/linux-x64/ostrel-astro");
    EXPECT_EQ(verified->sha256, base::sha256_hex(executable));
    // Hashes the file on disk again, so the digest is tied to the executable at the returned path
    // and not only to the manifest.
    EXPECT_EQ(sha256_file_hex(verified->executable).value(), verified->sha256);

    // The package folder itself must be no link either.
    fs::create_symlink(package, dir / "linked");
    // The link leads to the package that has just verified, so nothing but the link can cause the
    // refusal.
    auto linked = verify_native_provider_package(dir / "linked", "1.2.3", "ostrelfm.astro", publisher.trust());
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(), "Linked native package directories are not allowed");
}

TEST_F(NativePackage, EveryBrokenSignatureIdentityOrFileIsRefusedWithItsMessage)
{
    // A second key pair with the same context: its signatures are well formed but do not belong to
    // the trusted key.
    TestPublisher stranger;
    std::string upper = base::sha256_hex(executable);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto write = [](const fs::path& path, const std::string& bytes) { ASSERT_TRUE(base::write_file_atomic(path, bytes)); };
    // Identifier and version come last with defaults, so most rows can end at the message. An
    // empty message means that any error text will do.
    struct Case {
        const char* name;
        std::function<void(Value&)> edit;
        std::function<void(const fs::path&)> after;
        std::string message;
        std::string identifier = "ostrelfm.astro";
        std::string version = "1.2.3";
    };
    // The two wrong signature lengths fail at different steps. A signature has 64 bytes: 63 can be
    // read and then fail to verify, while 65 exceed the size limit and are refused as a file. In
    // the semantic version case the manifest and the request both say "1.2", so the identity
    // matches and the form of the version must be the reason. The upper-case digest names the same
    // bytes, yet the comparison is by exact text.
    const Case cases[] = {
        { "manifest changed after signing", {},
          [&](const fs::path& p) { write(p / "package.json", base::read_file(p / "package.json").value() + " "); },
          "Invalid provider publisher signature" },
        { "signed by another key", {},
          [&](const fs::path& p) { write(p / "package.sig", stranger.sign(base::read_file(p / "package.json").value())); },
          "Invalid provider publisher signature" },
        { "a short signature", {}, [&](const fs::path& p) { write(p / "package.sig", std::string(63, 'x')); },
          "Invalid provider publisher signature" },
        { "a 65-byte signature", {}, [&](const fs::path& p) { write(p / "package.sig", std::string(65, 'x')); },
          "Invalid native package file " + (package / "package.sig").string() },
        { "a linked signature", {},
          [&](const fs::path& p) {
              // The true signature stays in the package under another name and the link leads to
              // it, so the bytes are right and the link alone is refused.
              fs::rename(p / "package.sig", p / "real.sig");
              fs::create_symlink("real.sig", p / "package.sig");
          },
          "Invalid native package file " + (package / "package.sig").string() },
        { "an underscore in the name", {}, {}, "Expected a signed Ostrel provider", "ostrelfm.astro_x" },
        { "another publisher's identifier", {}, {}, "Expected a signed Ostrel provider", "acme.astro" },
        { "another publisher", [](Value& m) { m["publisher"] = "acme"; }, {}, "Signed provider package identity mismatch" },
        { "another version", {}, {}, "Signed provider package identity mismatch", "ostrelfm.astro", "1.2.4" },
        { "no semantic version", [](Value& m) { m["version"] = "1.2"; }, {}, "", "ostrelfm.astro", "1.2" },
        { "no projection rules", [](Value& m) { m["contributes"].erase("ostrelVirtualDocuments"); }, {},
          "Missing projection rules" },
        { "no rule of version 1",
          [](Value& m) { m["contributes"]["ostrelVirtualDocuments"][0]["version"] = 2; }, {},
          "Unsupported native projection version" },
        { "protocol 2", [](Value& m) { m["ostrelNative"]["protocol"] = 2; }, {}, "Incompatible native provider protocol" },
        { "a viewer without the viewer capability",
          [](Value& m) { m["contributes"]["ostrelViewer"] = Value::object(); }, {},
          "Incompatible native provider protocol" },
        { "no binary for the platform", [](Value& m) { m["ostrelNative"]["platforms"].erase("linux-x64"); }, {},
          "No provider binary for linux-x64" },
        { "a linked bin folder", {},
          [](const fs::path& p) {
              // A parent folder of the executable becomes the link here, while the executable
              // itself remains a regular file. Checking only the last part of the path would miss
              // this.
              fs::rename(p / "bin", p / "real-bin");
              fs::create_symlink("real-bin", p / "bin");
          },
          "Linked native package directories are not allowed" },
        { "a linked executable", {},
          [](const fs::path& p) {
              // The link's target is relative to its own folder and holds the signed bytes, so the
              // digest would match if the link were followed.
              fs::rename(p / "bin/linux-x64/ostrel-astro", p / "bin/linux-x64/real");
              fs::create_symlink("real", p / "bin/linux-x64/ostrel-astro");
          },
          "Invalid native package file " + (package / "bin/linux-x64/ostrel-astro").string() },
        { "an executable that grew after signing", {},
          [&](const fs::path& p) { write(p / "bin/linux-x64/ostrel-astro", executable + "more"); },
          "provider executable does not match the signed package" },
        { "an upper-case digest", [&](Value& m) { m["ostrelNative"]["platforms"]["linux-x64"] = upper; }, {},
          "provider executable does not match the signed package" },
    };
    for (const auto& c : cases) {
        // Rebuilds the package from scratch, then applies this row's edit before signing and its
        // file change afterwards.
        auto verified = verify(c.edit, c.after, c.identifier, c.version);
        ASSERT_FALSE(verified) << c.name;
        if (!c.message.empty())
            EXPECT_EQ(verified.error().message(), c.message) << c.name;
        else
            EXPECT_FALSE(verified.error().message().empty()) << c.name;
    }
}

TEST_F(NativePackage, TheTypeScriptPackageNeedsTheProjectedDocumentsCapabilityAndNoRules)
{
    Value manifest = testing::projection_manifest("typescript", "7.1.2", base::sha256_hex(executable));
    // Removes the projection rules that a provider such as astro must have, to show that this
    // package is accepted without them.
    manifest["contributes"] = Value::object();
    for (const char* capability : { "projection", "projectedDocuments" }) {
        // Both rounds use the same package apart from this list, so the capability alone decides
        // the outcome.
        manifest["ostrelNative"]["capabilities"] = Value::array({ capability });
        std::string text = manifest.dump();
        fs::remove_all(package);
        testing::write_package(package, text, publisher.sign(text), "ostrel-typescript", executable);
        auto verified = verify_typescript_package(package, "7.1.2", publisher.trust());
        // Converting to std::string compares the text. Comparing the two char pointers would
        // compare addresses.
        if (std::string(capability) == "projectedDocuments") {
            ASSERT_TRUE(verified) << verified.error().message();
            EXPECT_EQ(verified->executable, package / "bin/linux-x64/ostrel-typescript");
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error().message(), "Incompatible native provider protocol");
        }
    }
}

TEST_F(NativePackage, APublisherKeyThatIsMissingOrOfAnotherKindVerifiesNothing)
{
    // Called for the good package it leaves on disk. The refusals below then come from the trust
    // settings and not from the package.
    ASSERT_TRUE(verify({}));
    // X25519 keys serve key agreement and cannot sign, but their PEM text is a well-formed public
    // key, so decoding succeeds and the kind of key has to be checked separately.
    TestPublisher x25519(EVP_PKEY_X25519);
    struct Case {
        std::string pem;
        std::string message; // empty: the decoder's own text
    };
    const Case cases[] = {
        { "", "Missing publisher key" },
        { "-----BEGIN PUBLIC KEY-----\nnot base64\n-----END PUBLIC KEY-----\n", "" },
        { x25519.public_pem(), "Invalid publisher key" },
    };
    for (const auto& c : cases) {
        auto verified = verify_native_provider_package(package, "1.2.3", "ostrelfm.astro", { c.pem, TestPublisher::context });
        ASSERT_FALSE(verified);
        // The text of a decoding error is not fixed here. It must only differ from the signature
        // error, so that a bad key is not mistaken for a bad package.
        if (c.message.empty())
            EXPECT_NE(verified.error().message(), "Invalid provider publisher signature");
        else
            EXPECT_EQ(verified.error().message(), c.message);
    }
    // The key is the right one, but the context is part of the signed message, so a signature made
    // for one context does not hold in another.
    auto other_context = verify_native_provider_package(package, "1.2.3", "ostrelfm.astro",
                                                        { publisher.public_pem(), "ostrel-other-context-v1." });
    ASSERT_FALSE(other_context);
    EXPECT_EQ(other_context.error().message(), "Invalid provider publisher signature");
}

TEST_F(NativePackage, InstallingCopiesIntoAPrivateCacheNamedByDigestAndReusesIt)
{
    auto verified = verify({}).value();
    fs::path extensions = dir / "profile/extensions";
    fs::create_directories(dir / "profile/native-cache");
    // Starts the folder with wider rights than the 0700 expected below, so installation has to
    // narrow a cache that already exists.
    fs::permissions(dir / "profile/native-cache", fs::perms(0755));
    auto installed = install_native_provider(extensions, verified);
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(*installed, dir / ("profile/native-cache/provider-" + verified.sha256));
    EXPECT_EQ(base::read_file(*installed).value(), executable);
    EXPECT_EQ(mode_of(*installed), 0700u);
    EXPECT_EQ(mode_of(dir / "profile/native-cache"), 0700u);
    // Exactly one entry means that no temporary file stays beside the provider.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "profile/native-cache"), fs::directory_iterator()), 1);

    // A second installation re-hashes the cached file and returns it.
    EXPECT_EQ(install_native_provider(extensions, verified).value(), *installed);
    // A cached file whose content no longer matches its name is refused, never repaired.
    fs::permissions(*installed, fs::perms(0700));
    // Keeps the mode at 0700 and the name with its digest, so the content is the only thing that
    // no longer fits.
    ASSERT_TRUE(base::write_file_atomic(*installed, "tampered", 0700));
    auto tampered = install_native_provider(extensions, verified);
    ASSERT_FALSE(tampered);
    EXPECT_EQ(tampered.error().message(), "Cached provider failed verification");
}

TEST_F(NativePackage, InstallationRefusesAChangedExecutableAForeignCacheAndAMissingProfile)
{
    auto verified = verify({}).value();
    // Verification is over by now, and the record still holds the old digest. Installation must
    // therefore hash what it copies and not rely on the earlier check.
    ASSERT_TRUE(base::write_file_atomic(verified.executable, "swapped after verification", 0700));
    auto changed = install_native_provider(dir / "profile/extensions", verified);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message(), "Provider changed during installation");
    // The refused copy leaves nothing behind. The folder itself must exist, since the iterator
    // would throw otherwise.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "profile/native-cache"), fs::directory_iterator()), 0);

    fs::create_directories(dir / "elsewhere/cache");
    fs::create_directories(dir / "linked/extensions");
    // The link leads to a folder that this user made, so being a link is enough for the refusal.
    fs::create_symlink(dir / "elsewhere/cache", dir / "linked/native-cache");
    // The executable is still the swapped one, yet the error is about the cache folder, so the
    // folder is checked before the content is found to differ.
    auto linked = install_native_provider(dir / "linked/extensions", verified);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().message(),
              "Native cache folder " + (dir / "linked/native-cache").string() + " is not a private folder of this user");

    // Neither path has a usable parent to hold the cache: the parent of "/" is "/" again, and that
    // of a bare relative name is empty.
    for (fs::path extensions : { fs::path("/"), fs::path("extensions") }) {
        auto missing = install_native_provider(extensions, verified);
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().message(), "Missing profile");
    }
}

TEST_F(NativePackage, AnInstalledExtensionsPackageIsLookedUpVerifiedAndInstalled)
{
    ASSERT_TRUE(verify({}));
    InstalledExtensionRecord record { package, "ostrelfm", "astro", "1.2.3" };
    // The lookup is keyed by the folder above the package, profile/extensions/astro, and not by
    // the package folder itself. The second function is the policy check, which allows everything
    // at first.
    InstalledExtensions installed { [&](const fs::path& folder) -> std::optional<InstalledExtensionRecord> {
                                       if (folder == package.parent_path())
                                           return record;
                                       return std::nullopt;
                                   },
                                    [](const InstalledExtensionRecord&) -> base::Result<void> { return {}; } };
    auto path = installed_native_package(package, "ostrelfm.astro", installed, publisher.trust());
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, dir / ("profile/native-cache/provider-" + base::sha256_hex(executable)));

    struct Case {
        fs::path folder;
        std::string identifier;
        std::string message;
    };
    // The first row has a parent folder but no record for it. The next two find the astro record
    // under a different identifier, and the last has no parent folder to look up at all.
    const Case cases[] = {
        { dir / "profile/extensions/other/extension", "ostrelfm.astro", "Missing installed native package" },
        { package, "ostrelfm.vue", "Projection identity mismatch" },
        { package, "ostrelfm.typescript", "Projection identity mismatch" },
        { "extension", "ostrelfm.astro", "Missing package directory" },
    };
    for (const auto& c : cases) {
        auto refused = installed_native_package(c.folder, c.identifier, installed, publisher.trust());
        ASSERT_FALSE(refused) << c.identifier;
        EXPECT_EQ(refused.error().message(), c.message);
    }
    // The same call succeeded above and its provider is already cached, so a copy in the cache
    // does not get round the policy.
    installed.check_policy = [](const InstalledExtensionRecord&) -> base::Result<void> { return base::fail("Extension is blocked"); };
    EXPECT_EQ(installed_native_package(package, "ostrelfm.astro", installed, publisher.trust()).error().message(),
              "Extension is blocked");
}

TEST(NativeFiles, LimitedReadsRefuseWhatIsNotARegularFileOrTooLarge)
{
    base::testing::TempDir dir;
    fs::path file = dir.write("four", "1234");
    // The limit is inclusive: four bytes pass with a limit of 4, and the same file is refused
    // below with a limit of 3.
    EXPECT_EQ(read_file_limited(file, 4).value(), "1234");
    struct Case {
        fs::path path;
        std::uint64_t limit;
        std::string message;
    };
    fs::create_directories(dir / "folder");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // The fifo has no writer, so a plain blocking open for reading would hang the test instead of
    // failing it.
    const Case cases[] = {
        { file, 3, "Invalid native package file " + file.string() },
        { dir / "folder", 10, "Invalid native package file " + (dir / "folder").string() },
        { dir / "fifo", 10, "Invalid native package file " + (dir / "fifo").string() },
    };
    for (const auto& c : cases) {
        auto read = read_file_limited(c.path, c.limit);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), c.message);
    }
    // A file that reports a small size and then gives more (as one growing between the size
    // check and the read would) is cut off at its limit.
    auto grown = read_file_limited("/proc/self/status", 16);
    ASSERT_FALSE(grown);
    EXPECT_EQ(grown.error().message(), "Oversized native metadata");
    EXPECT_EQ(sha256_file_hex(dir.write("empty", "")).value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
} // namespace app::projection
