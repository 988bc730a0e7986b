// The breadcrumb chain of local, provider and archive locations.
#include <gtest/gtest.h>

#include "app/chrome/breadcrumbs.hpp"

namespace {

using namespace app::chrome;
using app::panels::PanelLocation;

// Flattens a chain into the order it is read in: each crumb's text, then its separator unless that
// is empty, so one comparison covers both.
std::vector<std::string> texts(const std::vector<Crumb>& crumbs)
{
    std::vector<std::string> out;
    for (const Crumb& crumb : crumbs) {
        out.push_back(crumb.text);
        if (!crumb.separator.empty())
            out.push_back(crumb.separator);
    }
    return out;
}

TEST(Breadcrumbs, ChainsRunFromTheTopWithSeparatorsBetweenCrumbs)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(breadcrumb_chain(PanelLocation::local("/"))), (V { "/" }));
    // The root crumb's text is already "/", so it carries no separator; otherwise the slash before
    // "home" would appear twice.
    EXPECT_EQ(texts(breadcrumb_chain(PanelLocation::local("/home/u/docs"))), (V { "/", "home", "/", "u", "/", "docs" }));
    auto provider = app::panels::ProviderPath::parse("mem://host/a/b");
    // Parsing has two layers, an error and an empty result, and both must be ruled out before the
    // double dereference.
    ASSERT_TRUE(provider && *provider);
    auto chain = breadcrumb_chain(PanelLocation::provider(**provider));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain.back().text, "b");
    // Each crumb opens its own folder.
    auto local = breadcrumb_chain(PanelLocation::local("/home/u"));
    EXPECT_EQ(local[1].location, PanelLocation::local("/home"));
}

TEST(Breadcrumbs, ArchiveMembersPassThroughTheFolderHoldingTheArchive)
{
    const auto* zip = app::panels::archive_backend_by_id("ostrel.zip");
    ASSERT_TRUE(zip);
    auto source = app::panels::make_archive_source(PanelLocation::local("/home/u/a.zip"), *zip);
    auto chain = breadcrumb_chain(PanelLocation::archive(source, "dir"));
    // "!/" follows the archive's own name and marks the step from the file into its members.
    EXPECT_EQ(texts(chain), (std::vector<std::string> { "/", "home", "/", "u", "/", "a.zip", "!/", "dir" }));
}

TEST(Breadcrumbs, CrumbTextsAreMadeSafeForDisplay)
{
    auto chain = breadcrumb_chain(PanelLocation::local("/tmp/a\u202Eb"));
    // U+202E would reverse the display order of the text after it, so the crumb shows its code
    // point in brackets instead.
    EXPECT_EQ(chain.back().text, "a⟨U+202E⟩b");
}

} // namespace
