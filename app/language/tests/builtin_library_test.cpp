/*
 * Exercises BuiltinLibraryProvider against a real server executable, and parse_provider_entries on
 * literal JSON. The provider tests take their server from a resolver function, so one case can
 * swap in a resolver that fails. Expected names, counts and some messages come from the server
 * itself, so a change there can break these tests.
 */
#include "app/language/builtin_library.hpp"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"

using namespace app::language;
using app::locations::ProviderPath;
using app::panels::ProviderEntry;

namespace {

// OSTREL_TYPESCRIPT_EXE must be defined by the build as the path of the server to run.
TypeScriptServerResolver real_server()
{
    return [] { return base::Result<TypeScriptServerCommand>(TypeScriptServerCommand { OSTREL_TYPESCRIPT_EXE, { "--ostrel-v1" } }); };
}

ProviderPath bundled(std::vector<std::string> components) { return { "bundled", std::move(components) }; }

TEST(BuiltinLibraryProvider, ListsAndReadsTheServersDeclarations)
{
    BuiltinLibraryProvider provider(real_server());
    EXPECT_EQ(*provider.list_directory(bundled({})), (std::vector<ProviderEntry> { { "libs", true, std::nullopt, std::nullopt } }));
    auto libs = provider.list_directory(bundled({ "libs" }));
    ASSERT_TRUE(libs) << libs.error().message();
    // The exact count pins the served set of declarations, so adding or removing one means
    // updating this number.
    ASSERT_EQ(libs->size(), 116u);
    EXPECT_EQ((*libs)[0].name, "lib.d.ts");
    EXPECT_FALSE((*libs)[0].directory);
    auto es5 = std::find_if(libs->begin(), libs->end(), [](const ProviderEntry& e) { return e.name == "lib.es5.d.ts"; });
    // Stops the test before es5 is dereferenced for its size below.
    ASSERT_NE(es5, libs->end());
    // The read limit is inclusive: a limit equal to the listed size succeeds, and one byte less is
    // refused rather than cut short. This also ties the listed size to the bytes actually read.
    auto text = provider.read_file(bundled({ "libs", "lib.es5.d.ts" }), *es5->size);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(text->size(), *es5->size);
    auto over = provider.read_file(bundled({ "libs", "lib.es5.d.ts" }), *es5->size - 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Library exceeds read limit");
}

TEST(BuiltinLibraryProvider, RefusesOtherPathsAndPassesOnTheServersErrors)
{
    BuiltinLibraryProvider provider(real_server());
    struct Case {
        std::vector<std::string> components;
        std::string error;
    };
    // The first three paths fail with the provider's own messages, for a wrong number of
    // components or an unknown directory. The last two have a valid shape, and their errors carry
    // the server's text behind the "TypeScript library request failed: " prefix.
    const Case reads[] = {
        { { "libs" }, "Expected a bundled library file" },
        { { "libs", "a", "b" }, "Expected a bundled library file" },
        { { "lib", "lib.d.ts" }, "Unknown bundled directory lib" },
        { { "libs", "lib.nothing.d.ts" }, "TypeScript library request failed: Error: Unknown TypeScript declaration" },
        { { "libs", "notes.txt" }, "TypeScript library request failed: Error: Invalid declaration name" },
    };
    for (const auto& c : reads) {
        auto read = provider.read_file(bundled(c.components), 1 << 20);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), c.error);
    }
    auto listed = provider.list_directory(bundled({ "other" }));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "Unknown bundled directory bundled://other");

    // With no server to run, the root still lists; the folder gives the resolver's reason.
    BuiltinLibraryProvider disabled([] { return base::Result<TypeScriptServerCommand>(base::fail("TypeScript is disabled. Enable it in Extensions.")); });
    EXPECT_TRUE(disabled.list_directory(bundled({})));
    EXPECT_EQ(disabled.list_directory(bundled({ "libs" })).error().message(), "TypeScript is disabled. Enable it in Extensions.");
}

TEST(ProviderEntries, DecodeBothFormsStrictly)
{
    // Objects and arrays may be mixed in one list. The unknown key "extra" is ignored, and a short
    // array leaves the rest at their defaults, so ["b"] is a file without size or time.
    auto entries = parse_provider_entries(
        R"([{"name":"a.ts","size":3,"modifiedMs":1700000000000,"extra":1},["b"],["c",true,null,null],{"name":"d","directory":true}])");
    ASSERT_TRUE(entries) << entries.error().message();
    EXPECT_EQ(*entries, (std::vector<ProviderEntry> { { "a.ts", false, 3, 1700000000000 }, { "b", false, std::nullopt, std::nullopt },
                            { "c", true, std::nullopt, std::nullopt }, { "d", true, std::nullopt, std::nullopt } }));
    // Refused in turn: a negative size, a fractional size, a missing name, an empty array, a
    // repeated key, a top level that is not a list, and an array with five values where an entry
    // has four.
    for (const char* bad : { R"([{"name":"a","size":-1}])", R"([{"name":"a","size":1.5}])", R"([{"size":1}])", R"([[]])",
             R"([{"name":"a","name":"b"}])", R"({"name":"a"})", R"([["a",false,1,2,3]])" })
        EXPECT_FALSE(parse_provider_entries(bad)) << bad;
}

} // namespace
