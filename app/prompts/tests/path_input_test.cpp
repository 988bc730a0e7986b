/*
 * Checks the two text steps behind path prompts: expanding variables in what was typed, and
 * turning the result into a location. Both tests run tables of typed text against expected
 * results. The first also looks at whether a copy was made. The second gives the resolver known
 * locations, a base folder and a home folder, and covers local paths, archive members and
 * refusals.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/prompts/path_input.hpp"

using namespace app::prompts;
using app::panels::PanelLocation;

TEST(PathInput, ExpandsSetVariablesAndCopiesNothingOtherwise)
{
    // The environment belongs to the whole process, so both names are put into a known state
    // before the table runs.
    setenv("OSTREL_TEST_DIR", "/srv/data", 1);
    unsetenv("OSTREL_UNSET_NAME");
    struct Row {
        const char* text;
        const char* expanded;
        bool copied;
    };
    // Text comes back as typed when the name is unset, the brace isn't closed or no name follows
    // the dollar sign. In the third row the second "$" ends the first name.
    const Row rows[] = {
        { "$OSTREL_TEST_DIR/src", "/srv/data/src", true },
        { "${OSTREL_TEST_DIR}/src", "/srv/data/src", true },
        { "a$OSTREL_TEST_DIR${OSTREL_TEST_DIR}b", "a/srv/data/srv/datab", true },
        { "$OSTREL_UNSET_NAME/x", "$OSTREL_UNSET_NAME/x", false },
        { "cost $5 and $", "cost $5 and $", false },
        { "${OSTREL_TEST_DIR", "${OSTREL_TEST_DIR", false },
        { "/plain/path", "/plain/path", false },
    };
    for (const auto& row : rows) {
        // Must outlive `expanded`, whose text may point into this string.
        std::string text = row.text;
        auto expanded = expand_path_input(text);
        EXPECT_EQ(expanded.text(), row.expanded) << row.text;
        EXPECT_EQ(expanded.expanded.has_value(), row.copied) << row.text;
        if (!row.copied) {
            // Equal data pointers prove that the result views the caller's buffer; equal text
            // alone would also pass for a copy.
            EXPECT_EQ(expanded.text().data(), text.data());
        }
    }
}

TEST(PathInput, KnownPrefixesMatchOnlyAtAComponentBoundary)
{
    auto zip = PanelLocation::archive(
        app::panels::make_archive_source(PanelLocation::local("/data/a.zip"), *app::panels::archive_backend_by_id("ostrel.zip")),
        "docs");
    // Known locations come first, then the base for relative text, then the home folder for "~".
    ResolutionContext context { { zip, PanelLocation::local("/home/u/proj"), PanelLocation::local("/") },
                                PanelLocation::local("/base"), std::filesystem::path("/home/me") };
    struct Row {
        const char* text;
        std::optional<PanelLocation> expected;
        const char* error;
    };
    // ".." is folded inside an archive, where "docs/x/../y" gives "docs/y", but kept in local
    // paths, where a symlink can make "a/.." differ from the folder holding "a". "~other" isn't a
    // home path and lands under the base.
    const Row rows[] = {
        { "/home/u/proj", PanelLocation::local("/home/u/proj"), nullptr },
        { "/home/u/proj/sub", PanelLocation::local("/home/u/proj/sub"), nullptr },
        { "/home/u/proj//sub", PanelLocation::local("/home/u/proj/sub"), nullptr },
        // Not the candidate "proj": another folder that only shares the letters.
        { "/home/u/proj-backup", PanelLocation::local("/home/u/proj-backup"), nullptr },
        { "/data/a.zip!/docs/x/../y", PanelLocation::archive(zip.as_archive()->source, "docs/y"), nullptr },
        { "/data/a.zip!/docs/a:b", std::nullopt, "Invalid archive member path" },
        { "~", PanelLocation::local("/home/me"), nullptr },
        { "~/x", PanelLocation::local("/home/me/x"), nullptr },
        { "~other", PanelLocation::local("/base/~other"), nullptr },
        { "a/../b", PanelLocation::local("/base/a/../b"), nullptr },
        { "memfs://", std::nullopt, nullptr },
    };
    for (const auto& row : rows) {
        auto resolved = resolve_destination_text(context, row.text);
        if (row.error) {
            ASSERT_FALSE(resolved) << row.text;
            EXPECT_EQ(resolved.error().message(), row.error) << row.text;
        } else if (row.expected) {
            ASSERT_TRUE(resolved) << row.text << ": " << resolved.error().message();
            EXPECT_EQ(resolved->to_display_string(), row.expected->to_display_string()) << row.text;
            EXPECT_EQ(*resolved, *row.expected) << row.text;
        }
    }
    // The "/" candidate ends at a separator itself, so every absolute text continues it.
    auto root = resolve_destination_text({ { PanelLocation::local("/") }, PanelLocation::local("/b"), std::nullopt }, "/x/y");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, PanelLocation::local("/x/y"));
    // Without a home folder "~/x" is an error and isn't taken as a relative name.
    EXPECT_EQ(resolve_destination_text({ {}, PanelLocation::local("/b"), std::nullopt }, "~/x").error().message(),
              "Home folder unavailable");
}
