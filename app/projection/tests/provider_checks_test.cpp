/*
 * Builds a signed provider package for each case, runs check_typescript_provider on it and
 * compares the outcome as text. The program in the package is a shell script, so a case decides
 * what the check sees: the printed description, the exit code or the arguments. Hash, manifest and
 * signature depend on one another and must be made in that order.
 */
#include "app/projection/provider_checks.hpp"

#include <gtest/gtest.h>

#include "app/projection/tests/native_signing.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The TypeScript provider of a staged package: its program is a shell script that answers
// "describe" as the test asks, signed with a key made for the test.
TEST(TypeScriptProviderCheck, TheStagedProgramMustRunAndDescribeItselfAsTheProvider)
{
    // Contains no single quote, so the scripts below can echo it between single quotes.
    const std::string good = R"({"id":"ostrelfm.typescript","version":"7.1.2","protocol":1,)"
                             R"("capabilities":["projectedDocuments","standardLibraries","readOnlyWorkspace"]})";
    struct Case {
        std::string name;
        std::string script;
        std::string outcome;
    };
    // The number in the message for a failed exit is the script's own exit code. The case with the
    // protocol as text differs from the good description only in the type of that value, so "1"
    // must not pass for 1.
    const std::vector<Case> cases {
        { "a matching description", "echo '" + good + "'", "ok" },
        { "an unsuccessful exit", "exit 3", "TypeScript startup check failed (3)" },
        { "another version", R"(echo '{"id":"ostrelfm.typescript","version":"7.0.0","protocol":1,"capabilities":[]}')",
          "TypeScript provider reported incompatible identity, version or capabilities" },
        { "a missing capability",
          R"(echo '{"id":"ostrelfm.typescript","version":"7.1.2","protocol":1,"capabilities":["projectedDocuments"]}')",
          "TypeScript provider reported incompatible identity, version or capabilities" },
        { "a protocol given as text",
          R"(echo '{"id":"ostrelfm.typescript","version":"7.1.2","protocol":"1","capabilities":["projectedDocuments","standardLibraries","readOnlyWorkspace"]}')",
          "TypeScript provider reported incompatible identity, version or capabilities" },
        { "the arguments it is given", "[ \"$1 $2\" = '--ostrel-v1 describe' ] || exit 9; echo '" + good + "'", "ok" },
    };
    testing::TestPublisher publisher;
    for (const auto& c : cases) {
        // A new folder for each case, so nothing left by one can show up in the listing of the
        // next.
        base::testing::TempDir dir;
        const fs::path folder = dir / "staging/package/extension";
        const std::string executable = "#!/bin/sh\n" + c.script + "\n";
        // The hash is taken over exactly the text that is written as the program, so it has to be
        // computed anew for each script.
        Value manifest = testing::projection_manifest("typescript", "7.1.2", base::sha256_hex(executable));
        manifest["ostrelNative"]["capabilities"] = Value::array({ "projectedDocuments" });
        // Dumped once, after the last change to the manifest: the signature covers these bytes,
        // and the same string is written to the package.
        std::string text = manifest.dump();
        testing::write_package(folder, text, publisher.sign(text), "ostrel-typescript", executable);
        packages::InstalledExtension identity;
        identity.entry.namespace_ = "ostrelfm";
        identity.entry.name = "typescript";
        identity.entry.version = "7.1.2";
        auto checked = check_typescript_provider(folder, identity, publisher.trust());
        // Success is turned into "ok", so a single comparison covers both kinds of outcome and
        // shows the full error when it differs.
        EXPECT_EQ(checked ? std::string("ok") : checked.error().chain(), c.outcome) << c.name;
        // The copy it ran is gone with the check; the package is as it was.
        std::vector<std::string> left;
        // Lists the folder above the package, where anything left beside "extension" would show,
        // after failed checks as well.
        for (const auto& entry : fs::directory_iterator(folder.parent_path()))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string> { "extension" }) << c.name;
    }
}

} // namespace
} // namespace app::projection
