// Our tokenizer against the reference tokenizer on the built-in grammars and sample files: the
// same tokens, each with the same scopes. The samples reach the rule kinds grammars use most:
// begin/end with back-references (heredocs, raw strings), while rules (Markdown quotes and
// lists), captures with nested patterns, injections with "L:" priorities (Vue), embedded
// grammars through cross-grammar includes (HTML, Markdown code blocks, Vue).
#include <gtest/gtest.h>

#include "textmate/tests/reference.hpp"

namespace textmate {
namespace {

struct Case {
    const char* scope;
    const char* file;
};

TEST(TextMateReference, BuiltInGrammarsGiveTheReferenceScopesForEveryToken)
{
    auto registry = Registry::from_store();
    ASSERT_TRUE(registry) << registry.error().message();
    const Case cases[] = {
        { "source.cpp", "sample.cpp" },
        { "source.ruby", "sample.rb" },
        { "source.java", "Sample.java" },
        { "source.ts", "sample.ts" },
        { "text.html.basic", "sample.html" },
        { "text.html.markdown", "sample.md" },
        { "source.shell", "sample.sh" },
        { "source.python", "sample.py" },
        { "text.html.vue", "sample.vue" },
        { "source.yaml", "sample.yaml" },
        { "source.rust", "sample.rs" },
    };
    const std::filesystem::path grammars = std::filesystem::path(OSTREL_NODE_MODULES) / "tm-grammars/grammars";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(testing::compare_with_reference(*registry, grammars, c.scope,
                      std::filesystem::path(OSTREL_TEXTMATE_SAMPLES) / c.file),
            "");
    }
}

// Theme rule matching against the reference's theme on real themes with many rules, parent
// selectors and font styles: the same colours and font style for every byte.
TEST(TextMateReference, ThemesGiveTheReferenceStyleForEveryByte)
{
    auto registry = Registry::from_store();
    ASSERT_TRUE(registry) << registry.error().message();
    const std::filesystem::path modules(OSTREL_NODE_MODULES);
    const char* themes[] = { "dark-plus", "monokai", "github-light", "one-dark-pro", "catppuccin-mocha", "solarized-dark" };
    const Case samples[] = { { "source.ts", "sample.ts" }, { "source.cpp", "sample.cpp" }, { "text.html.markdown", "sample.md" } };
    for (const char* theme : themes)
        for (const auto& c : samples) {
            SCOPED_TRACE(std::string(theme) + " " + c.file);
            EXPECT_EQ(testing::compare_theme_with_reference(*registry, modules / "tm-grammars/grammars", c.scope,
                          std::filesystem::path(OSTREL_TEXTMATE_SAMPLES) / c.file,
                          modules / "tm-themes/themes" / (std::string(theme) + ".json")),
                "");
        }
}

} // namespace
} // namespace textmate
