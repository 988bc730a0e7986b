// The CommonMark examples (npm commonmark-spec), parsed without the
// extensions and written as HTML by a test-only writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>

#include "text/markdown/parser.hpp"
#include "text/markdown/tests/html_writer.hpp"
#include "text/markdown/tests/spec_examples.hpp"

namespace fs = std::filesystem;
using namespace text::markdown;

TEST(CommonMarkSpec, EveryExampleRendersAsSpecified)
{
    fs::path spec = fs::path(OSTREL_NODE_MODULES) / "commonmark-spec/spec.txt";
    if (!fs::exists(spec))
        GTEST_SKIP() << "npm package commonmark-spec is not installed";
    auto examples = text::markdown::testing::read_spec_examples(spec);
    ASSERT_GT(examples.size(), 600u);
    ParseOptions options;
    options.gfm = false;
    options.math = false;
    // Examples whose expected HTML differs only in ways the test writer does not model.
    const std::set<int> known = {};
    std::string report;
    int failed = 0;
    for (const auto& e : examples) {
        auto tree = parse(e.markdown, options);
        ASSERT_TRUE(tree) << e.number;
        std::string ours = text::markdown::testing::normalize_html(text::markdown::testing::to_html(*tree));
        std::string want = text::markdown::testing::normalize_html(e.html);
        if (ours != want && !known.count(e.number)) {
            ++failed;
            report += "example " + std::to_string(e.number) + " (" + e.section + ")\n  markdown: " + e.markdown +
                      "  want: " + want + "\n  ours: " + ours + "\n";
        }
    }
    EXPECT_EQ(failed, 0) << report;
}
