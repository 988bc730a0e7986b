/*
 * Starts the built ostrel-typescript executable as a child process for each check and compares its
 * exit status, standard output and standard error with the command-line contract. Argument checks,
 * JSON printing and library reading are thereby tested together, as a host meets them. The tests
 * share no state, and the library test takes its expected bytes straight from the checker's own
 * folder.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/fs.hpp"
#include "base/testing/process.hpp"

namespace {

using base::testing::run_process;

TEST(CommandLine, RefusesWhatItDoesNotSpeakWithOneErrorLine)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // The order of the checks decides several of these: with four arguments, "describe x y" and
    // "frobnicate x y" fail on their number before the command is looked at, while "describe x"
    // passes that check and fails on the command. The name ".d.ts" has the right ending and no
    // slash, so it gets as far as the library and is merely unknown there.
    const Case cases[] = {
        { {}, "Unsupported Ostrel protocol" },
        { { "--ostrel-v2", "describe" }, "Unsupported Ostrel protocol" },
        { { "--OSTREL-V1", "describe" }, "Unsupported Ostrel protocol" },
        { { "--ostrel-v1" }, "Unknown TypeScript server command" },
        { { "--ostrel-v1", "describe", "x" }, "Unknown TypeScript server command" },
        { { "--ostrel-v1", "list-libraries", "x" }, "Unknown TypeScript server command" },
        { { "--ostrel-v1", "describe", "x", "y" }, "Unexpected arguments" },
        { { "--ostrel-v1", "frobnicate", "x", "y" }, "Unexpected arguments" },
        { { "--ostrel-v1", "frobnicate" }, "Unknown TypeScript server command" },
        { { "--ostrel-v1", "read-library" }, "Expected declaration name" },
        { { "--ostrel-v1", "read-library", "lib.es5.ts" }, "Invalid declaration name" },
        { { "--ostrel-v1", "read-library", "../lib.es5.d.ts" }, "Invalid declaration name" },
        { { "--ostrel-v1", "read-library", "a\\lib.es5.d.ts" }, "Invalid declaration name" },
        { { "--ostrel-v1", "read-library", "lib.nothing.d.ts" }, "Unknown TypeScript declaration" },
        { { "--ostrel-v1", "read-library", ".d.ts" }, "Unknown TypeScript declaration" },
    };
    for (const auto& c : cases) {
        auto result = run_process(OSTREL_TYPESCRIPT_EXE, c.args);
        EXPECT_EQ(result.exit_code, 1) << c.error;
        EXPECT_EQ(result.err, "Error: " + c.error + "\n");
        EXPECT_EQ(result.out, "");
    }
}

TEST(CommandLine, DescribesItselfInCompactJson)
{
    auto result = run_process(OSTREL_TYPESCRIPT_EXE, { "--ostrel-v1", "describe" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
        R"({"id":"ostrelfm.typescript","version":"1.0.0","protocol":1,"languages":["javascript","javascriptreact","typescript","typescriptreact"],"capabilities":["projectedDocuments","readOnlyWorkspace","standardLibraries"]})");
}

TEST(CommandLine, ListsTheCheckersLibrariesAndReadsEachByteForByte)
{
    auto listed = run_process(OSTREL_TYPESCRIPT_EXE, { "--ostrel-v1", "list-libraries" });
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    auto list = nlohmann::json::parse(listed.out);
    // A fixed count: a checker that ships more or fewer declarations needs this number changed,
    // and the one in host_bridge_test.cpp with it.
    ASSERT_EQ(list.size(), 116u);
    EXPECT_EQ(list[0]["name"], "lib.d.ts");
    EXPECT_EQ(list[0].begin().key(), "name");
    // Strictly less, so the names are in byte order and none occurs twice.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1]["name"].get<std::string>(), list[i]["name"].get<std::string>());
    for (const char* name : { "lib.d.ts", "lib.es5.d.ts", "lib.dom.d.ts" }) {
        auto read = run_process(OSTREL_TYPESCRIPT_EXE, { "--ostrel-v1", "read-library", name });
        ASSERT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(read.out, *base::read_file(std::string(TYPESCRIPT_CHECKER_DIR) + "/" + name));
        auto entry = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e["name"] == name; });
        ASSERT_NE(entry, list.end());
        EXPECT_EQ((*entry)["size"], read.out.size());
    }
}

} // namespace
