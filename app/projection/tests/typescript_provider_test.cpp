// Which TypeScript server the program runs: the built-in provider's server beside the program,
// made on first use; the disabled marker, a changed built-in manifest or a missing server
// refuse with their texts; a signed provider package installed in its place runs from the
// profile's native cache.
#include <gtest/gtest.h>

#include "app/projection/tests/native_signing.hpp"
#include "app/projection/typescript_provider.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::projection;
namespace fs = std::filesystem;

// Members are initialised in declaration order, so dir must stay first: each path below is derived
// from it. The extensions path repeats the config/extensions layout that
// bundled_typescript_descriptor builds for itself. The config folder is not created here; a test
// that writes a marker before resolving has to create the extensions folder first.
struct Profile {
    base::testing::TempDir dir;
    fs::path program { dir.path() / "bin" / "ostrel" };
    fs::path config { dir.path() / "config" };
    fs::path extensions { config / "extensions" };
    app::settings::ExtensionPolicy policy {};

    Profile()
    {
        fs::create_directories(program.parent_path());
        dir.write("bin/ostrel", "");
        // Resolving only asks whether this is a regular file and never starts it, so a bare script
        // line is enough.
        dir.write("bin/ostrel-typescript", "#!/bin/sh\n");
    }
    // Nothing is kept between calls, so a test can change the profile's files and resolve again to
    // see the effect.
    base::Result<app::language::ServerCommand> resolve(const NativeTrust& trust = built_in_trust())
    {
        return bundled_typescript_descriptor(program, config, policy, trust);
    }
    fs::path builtin_manifest() const { return extensions / app::packages::builtin_typescript_folder / "extension" / "package.json"; }
};

TEST(TypeScriptProvider, TheBuiltInProviderIsMadeOnceAndRunsTheServerBesideTheProgram)
{
    Profile p;
    auto command = p.resolve();
    ASSERT_TRUE(command) << command.error().message();
    EXPECT_EQ(command->program, p.program.parent_path() / "ostrel-typescript");
    EXPECT_EQ(command->args, std::vector<std::string> { "--ostrel-v1" });
    // The resolver compares this file byte for byte with the same text, so a second resolve of an
    // untouched profile passes too.
    EXPECT_EQ(*base::read_file(p.builtin_manifest()), app::packages::builtin_typescript_package_json());
    EXPECT_TRUE(fs::exists(p.extensions / app::packages::typescript_initialized_marker));
    // Nothing half-built is left in the profile.
    for (const auto& entry : fs::directory_iterator(p.config))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    // Once made, a removed built-in folder is not made again: the provider is then missing.
    fs::remove_all(p.extensions / app::packages::builtin_typescript_folder);
    auto missing = p.resolve();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Install ostrelfm.typescript or restore bundled TypeScript in Extensions");
}

TEST(TypeScriptProvider, EachRefusalHasItsOwnText)
{
    // Each case spoils one thing in a fresh profile. The message is a function because the
    // missing-server text contains the profile's temporary path, known only once the profile
    // exists.
    struct Case {
        const char* name;
        std::function<void(Profile&)> prepare;
        std::function<std::string(const Profile&)> message;
    };
    // Returns a prepare step that first makes the built-in provider and then overwrites its
    // package.json; without the first call there would be no folder to write into. The text is
    // captured by value because the step runs after this call has returned. A failed ASSERT leaves
    // only the inner lambda, not the test.
    auto manifest = [](std::string text) {
        return [text](Profile& p) {
            ASSERT_TRUE(app::packages::ensure_builtin_typescript(p.extensions, false));
            ASSERT_TRUE(base::write_file_atomic(p.builtin_manifest(), text));
        };
    };
    const std::string written = app::packages::builtin_typescript_package_json();
    std::string unindented = written;
    // Swaps the two spaces before "name" for a tab. White space between JSON tokens carries no
    // meaning, so only a comparison of the raw bytes notices. Should the text not be found,
    // replace throws std::out_of_range instead of leaving the manifest unchanged.
    unindented.replace(unindented.find("  \"name\""), 2, "\t");
    const Case cases[] = {
        { "relative program", [](Profile& p) { p.program = "bin/ostrel"; },
            [](const Profile&) { return std::string("Expected an absolute Ostrel executable path"); } },
        { "disabled", [](Profile& p) { ASSERT_TRUE(base::write_file_atomic(p.extensions / ".typescript-disabled", "")); },
            [](const Profile&) { return std::string("TypeScript is disabled. Enable it in Extensions."); } },
        { "no final line feed", manifest(written.substr(0, written.size() - 1)),
            [](const Profile&) { return std::string("Invalid bundled TypeScript descriptor"); } },
        { "changed indentation", manifest(unindented), [](const Profile&) { return std::string("Invalid bundled TypeScript descriptor"); } },
        { "no server beside the program", [](Profile& p) { fs::remove(p.program.parent_path() / "ostrel-typescript"); },
            [](const Profile& p) {
                return "TypeScript server missing at " + (p.program.parent_path() / "ostrel-typescript").string()
                    + ". Reinstall Ostrel or build ostrel-typescript alongside the app.";
            } },
    };
    for (const auto& c : cases) {
        Profile p;
        // The disabled case writes its marker before anything else has made this folder.
        fs::create_directories(p.extensions);
        c.prepare(p);
        auto command = p.resolve();
        // Stops the whole test at the first case that resolves, since there is then no error to
        // read; the name tells which case it was.
        ASSERT_FALSE(command) << c.name;
        EXPECT_EQ(command.error().message(), c.message(p)) << c.name;
    }
    // A relative program or the disabled marker refuses before the built-in folder is made.
    Profile disabled;
    fs::create_directories(disabled.extensions);
    ASSERT_TRUE(base::write_file_atomic(disabled.extensions / ".typescript-disabled", ""));
    (void)disabled.resolve();
    EXPECT_FALSE(fs::exists(disabled.extensions / app::packages::builtin_typescript_folder));
}

TEST(TypeScriptProvider, ASignedProviderInstalledInPlaceRunsFromTheNativeCache)
{
    Profile p;
    app::projection::testing::TestPublisher publisher;
    std::string executable = "#!/bin/sh\necho provider\n";
    // The hash of the executable goes into the manifest and the signature covers the manifest
    // text, so changing the script means computing both again.
    auto manifest = app::projection::testing::projection_manifest("typescript", "7.1.2", base::sha256_hex(executable));
    manifest["contributes"] = base::json::Value::object();
    manifest["ostrelNative"]["capabilities"] = base::json::Value::array({ "projectedDocuments" });
    // Dumped once, after the last change: the same bytes must be signed and written, or the
    // signature would not match the file.
    std::string text = manifest.dump();
    // This path differs from the built-in provider's folder, and that alone sends the resolver to
    // the signature check and the native cache.
    fs::path package = p.extensions / "ostrelfm.typescript-7.1.2" / "extension";
    app::projection::testing::write_package(package, text, publisher.sign(text), "ostrel-typescript", executable);

    auto command = p.resolve(publisher.trust());
    ASSERT_TRUE(command) << command.error().message();
    EXPECT_EQ(command->program.parent_path(), p.config / "native-cache");
    // The command points at the cached copy, so its bytes are compared with the script that was
    // packaged.
    EXPECT_EQ(*base::read_file(command->program), executable);
    EXPECT_EQ(command->args, std::vector<std::string> { "--ostrel-v1" });
    EXPECT_FALSE(fs::exists(p.extensions / app::packages::builtin_typescript_folder)) << "the installed provider stands in its place";
    // Signed by another key, it does not run.
    app::projection::testing::TestPublisher other;
    // The first resolve already left a copy in the native cache. The package is verified against
    // the given trust before the cache is used, so that copy does not help here.
    EXPECT_FALSE(p.resolve(other.trust()));
}

// The "bundled" tree of declarations asks the server the program would run: the built-in one
// beside the program, none while TypeScript is disabled, and a signed provider installed in
// its place when there is one.
TEST(TypeScriptProvider, TheDeclarationTreeRunsTheChosenServer)
{
    using app::language::BuiltinLibraryProvider;
    using app::locations::ProviderPath;
    Profile p;
    // create_symlink fails when the name exists, so the placeholder script goes first. The link
    // passes the resolver's regular-file check because that check follows symbolic links.
    fs::remove(p.program.parent_path() / "ostrel-typescript");
    fs::create_symlink(OSTREL_TYPESCRIPT_EXE, p.program.parent_path() / "ostrel-typescript");
    app::projection::testing::TestPublisher publisher;
    // The provider holds a resolver, not a finished command, so the same object is used through
    // all the changes below. The resolver takes the policy currently in force, not the one in the
    // profile struct.
    BuiltinLibraryProvider libraries(typescript_library_resolver(p.program, p.config, publisher.trust()));
    // This first listing also makes the built-in provider, and with it the extensions folder that
    // the marker is written into below.
    auto listed = libraries.list_directory(ProviderPath { "bundled", { "libs" } });
    ASSERT_TRUE(listed) << listed.error().message();
    // An exact count: a server carrying a different set of library files needs a new number here.
    EXPECT_EQ(listed->size(), 116u);

    ASSERT_TRUE(base::write_file_atomic(p.extensions / ".typescript-disabled", ""));
    auto disabled = libraries.list_directory(ProviderPath { "bundled", { "libs" } });
    ASSERT_FALSE(disabled);
    EXPECT_EQ(disabled.error().message(), "TypeScript is disabled. Enable it in Extensions.");
    EXPECT_TRUE(libraries.list_directory(ProviderPath { "bundled", {} })) << "the root lists without a server";
    // The marker is checked before installed packages are scanned, so leaving it would refuse the
    // signed provider as well.
    fs::remove(p.extensions / ".typescript-disabled");

    // Prints the same word whatever its arguments are, so reading that word back proves that this
    // script ran and not the built-in server. printf adds no line feed, hence the bare "provider"
    // expected below.
    std::string executable = "#!/bin/sh\nprintf provider\n";
    auto manifest = app::projection::testing::projection_manifest("typescript", "7.1.2", base::sha256_hex(executable));
    manifest["contributes"] = base::json::Value::object();
    manifest["ostrelNative"]["capabilities"] = base::json::Value::array({ "projectedDocuments" });
    std::string text = manifest.dump();
    // Both packages answer to the same provider id. With the built-in folder gone, and not made a
    // second time, the lookup can only find the signed one.
    fs::remove_all(p.extensions / app::packages::builtin_typescript_folder);
    app::projection::testing::write_package(p.extensions / "ostrelfm.typescript-7.1.2" / "extension", text, publisher.sign(text),
        "ostrel-typescript", executable);
    auto read = libraries.read_file(ProviderPath { "bundled", { "libs", "lib.d.ts" } }, 1 << 20);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, "provider");
}

} // namespace
