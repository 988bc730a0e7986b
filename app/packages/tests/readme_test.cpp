#include "app/packages/readme.hpp"

#include <gtest/gtest.h>

namespace {

using namespace app::packages;

TEST(Readme, ImageTagsOfRawHtmlAreRewrittenAndNothingElse)
{
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        { "No images here.", "No images here." },
        { "<p><img onload=\"x()\" class=\"c\" src=\"a.png\" alt='A \"b\"' width=10></p>\n",
          "<p><img src=\"a.png\" alt=\"A &quot;b&quot;\" width=\"10\"></p>\n" },
        // Code spans and fenced code keep their text.
        { "Use `<img src=\"x.png\">` here.\n", "Use `<img src=\"x.png\">` here.\n" },
        { "```\n<img src=\"x.png\" onclick=\"y\">\n```\n", "```\n<img src=\"x.png\" onclick=\"y\">\n```\n" },
        // Without src, or with nothing after the name, the tag stays.
        { "<img alt=\"none\" onclick=\"y\">\n", "<img alt=\"none\" onclick=\"y\">\n" },
        { "<img>\n", "<img>\n" },
        // A quoted '>' does not end the tag; values are decoded and escaped again.
        { "<IMG SRC=\"a>b.png\" title=\"&lt;t&gt;\" style=\"w\" data-x=1>\n",
          "<img src=\"a&gt;b.png\" title=\"&lt;t&gt;\" style=\"w\">\n" },
        { "Text <img src=\"i.png\" onerror=\"e\"> inline.\n", "Text <img src=\"i.png\"> inline.\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_readme_images(c.input), c.output) << c.input;
}

TEST(Readme, RepositoryRawBaseByHost)
{
    struct Case {
        std::optional<std::string> repository;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        { "https://github.com/acme/tools", "https://raw.githubusercontent.com/acme/tools/HEAD/" },
        { "git+https://github.com/acme/tools.git/", "https://raw.githubusercontent.com/acme/tools/HEAD/" },
        { "https://gitlab.com/group/project", "https://gitlab.com/group/project/-/raw/HEAD/" },
        { "http://github.com/acme/tools", std::nullopt },
        { "https://github.com/acme", std::nullopt },
        { "https://example.org/acme/tools", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(repository_raw_base(c.repository), c.base) << c.repository.value_or("(none)");
}

TEST(Readme, ImageReferencesAndTheirAddresses)
{
    auto refs = readme_image_references("# T\n\n![logo](images/logo.png)\n\n<p><img src=\"shot.gif\"><img alt=x></p>\n\n"
                                        "`![not](code.png)`\n\n![again](images/logo.png)\n");
    EXPECT_EQ(refs, (std::vector<std::string> { "images/logo.png", "shot.gif" }));

    const std::string readme = "https://registry.test/api/acme/tools/1.0.0/file/README.md";
    struct Case {
        const char* reference;
        std::optional<std::string> address;
    };
    const Case cases[] = {
        { "images/logo.png", "https://registry.test/api/acme/tools/1.0.0/file/images/logo.png" },
        { "./a b.png", "https://registry.test/api/acme/tools/1.0.0/file/a%20b.png" },
        { "../../other.png", "https://registry.test/api/acme/tools/other.png" },
        { "https://cdn.test/x.png", "https://cdn.test/x.png" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_readme_reference(c.reference, readme), c.address) << c.reference;
}

} // namespace
