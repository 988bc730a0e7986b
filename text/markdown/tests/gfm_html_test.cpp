// The GitHub constructs (tables, task items, strikethrough, autolink literals) written as
// HTML by the test-only writer, against the cmark-gfm program on the same documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/markdown/parser.hpp"
#include "text/markdown/tests/html_writer.hpp"

namespace fs = std::filesystem;
using namespace text::markdown;

namespace {

std::vector<std::string> corpus(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> docs(1);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "%%%%")
            docs.emplace_back();
        else
            docs.back() += line + "\n";
    }
    return docs;
}

} // namespace

TEST(GfmHtml, GithubConstructsRenderAsCmarkGfmRendersThem)
{
    fs::path program = "/usr/bin/cmark-gfm";
    if (!fs::exists(program))
        GTEST_SKIP() << "cmark-gfm is not installed";
    auto docs = corpus(fs::path(OSTREL_MARKDOWN_TESTS) / "corpus_gfm.md");
    ParseOptions options;
    options.math = false;
    // Known differences: none in this corpus. cmark-gfm's footnote markup (numbered
    // back references) is not modelled by the test writer, so footnotes stay out of it.
    const std::set<size_t> known = {};
    std::string report;
    for (size_t i = 0; i < docs.size(); ++i) {
        base::testing::ProcessOptions run_options;
        run_options.input = docs[i];
        auto run = base::testing::run_process(
            program, { "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist" }, run_options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        auto tree = parse(docs[i], options);
        ASSERT_TRUE(tree);
        std::string ours = text::markdown::testing::normalize_html(text::markdown::testing::to_html(*tree));
        std::string theirs = text::markdown::testing::normalize_html(run.out);
        if (ours != theirs && !known.count(i))
            report += "#" + std::to_string(i) + " " + docs[i] + "  cmark-gfm: " + theirs + "\n  ours:      " + ours + "\n";
    }
    EXPECT_TRUE(report.empty()) << report;
}
