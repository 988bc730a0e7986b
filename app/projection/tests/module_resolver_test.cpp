/*
 * Resolves import specifiers against a small tree of sources and packages and checks the file or
 * the error that comes back. The fixture writes a fresh tree before each test, and both tests
 * resolve as if the import stood in src/App.astro, which is itself not written, so only its path
 * counts. One table lists specifiers with the file they lead to, the other lists refusals with
 * their exact message.
 */
#include "app/projection/module_resolver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;

class ModuleResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every file has the same text, so the tests can tell results apart only by path.
        for (const char* file : { "src/a.ts", "src/b.tsx", "src/lib/index.ts", "src/pkgdir/main.js",
                                  "node_modules/plain/index.js", "node_modules/plain/sub.js",
                                  "node_modules/exp/astro.js", "node_modules/exp/esm.js", "node_modules/exp/cjs.js",
                                  "node_modules/exp/lib/x.js", "node_modules/exp/secret.js",
                                  "node_modules/@scope/pkg/main.js", "node_modules/cond/req.js",
                                  "node_modules/cond/node.js", "src/node_modules/near/index.ts" })
            dir.write(file, "export {};\n");
        dir.write("src/pkgdir/package.json", R"({"main": "./main.js"})");
        // The star takes what the specifier has in its place: "./feature/x" becomes "./lib/x.js".
        // For "./escape/x" the target is "./lib/../../x.js", which climbs out of lib and then out
        // of the package.
        dir.write("node_modules/exp/package.json", R"({"exports": {
            ".": {"astro": "./astro.js", "import": "./esm.js", "default": "./cjs.js"},
            "./feature/*": "./lib/*.js",
            "./hidden": null,
            "./escape/*": "./lib/../../*.js"}})");
        dir.write("node_modules/@scope/pkg/package.json", R"({"exports": "./main.js"})");
        // "require" stands first and its file exists, yet the test expects node.js, so "require"
        // must not be among the active conditions.
        dir.write("node_modules/cond/package.json", R"({"exports": {"require": "./req.js", "node": "./node.js"}})");
    }

    base::testing::TempDir dir;
};

TEST_F(ModuleResolverTest, ResolvesPathsFoldersPackagesAndExportsLikeNodeAndTypeScript)
{
    ModuleResolver resolver(projection_resolver_options());
    fs::path importer = dir / "src/App.astro";
    struct Case {
        const char* specifier;
        const char* expected; // relative to the temporary folder
    };
    const Case cases[] = {
        { "./a", "src/a.ts" },
        { "./b", "src/b.tsx" },
        { "./a.js", "src/a.ts" }, // TypeScript's source for a compiled name
        { "./lib", "src/lib/index.ts" },
        { "./pkgdir", "src/pkgdir/main.js" },
        { "../src/./a", "src/a.ts" },
        { "plain", "node_modules/plain/index.js" },
        { "plain/sub", "node_modules/plain/sub.js" },
        { "near", "src/node_modules/near/index.ts" }, // the nearest node_modules first
        { "exp", "node_modules/exp/astro.js" },        // the package's first condition we have
        { "exp/feature/x", "node_modules/exp/lib/x.js" },
        { "@scope/pkg", "node_modules/@scope/pkg/main.js" },
        { "cond", "node_modules/cond/node.js" },
    };
    for (const auto& c : cases) {
        auto resolved = resolver.resolve(c.specifier, importer);
        // Stops at the first failure, because the next line dereferences the result.
        ASSERT_TRUE(resolved) << c.specifier << ": " << resolved.error().message();
        EXPECT_EQ(*resolved, dir / c.expected) << c.specifier;
    }
}

TEST_F(ModuleResolverTest, RefusesWhatThePackageDoesNotExportAndWhatDoesNotExist)
{
    ModuleResolver resolver(projection_resolver_options());
    fs::path importer = dir / "src/App.astro";
    // The braces stay open for the subpath. The pattern is built at run time, hence fmt::runtime
    // below.
    std::string exports_error = "Package subpath '{}' is not defined by \"exports\" in " + (dir / "node_modules/exp/package.json").string();
    struct Case {
        const char* specifier;
        std::string message;
    };
    // node_modules/exp/secret.js does exist, so its refusal comes from the exports map and not
    // from a missing file.
    const Case cases[] = {
        { "exp/hidden", fmt::format(fmt::runtime(exports_error), "./hidden") },
        { "exp/secret.js", fmt::format(fmt::runtime(exports_error), "./secret.js") },
        { "exp/escape/x", fmt::format(fmt::runtime(exports_error), "./escape/x") }, // a target leaving the package
        { "missing", "Cannot find module 'missing'" },
        { "./nope", "Cannot find module './nope'" },
        { "node:fs", "Cannot find module 'node:fs'" },
        { "", "Cannot find module ''" },
    };
    for (const auto& c : cases) {
        auto resolved = resolver.resolve(c.specifier, importer);
        ASSERT_FALSE(resolved) << c.specifier << " gave " << resolved->string();
        EXPECT_EQ(resolved.error().message(), c.message);
    }
}

} // namespace
} // namespace app::projection
