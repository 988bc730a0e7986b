#include "app/chrome/app_assets.hpp"

#include <gtest/gtest.h>

#include "gui/image.hpp"

namespace app::chrome {
namespace {

TEST(AppAssets, OwnIconsComeFirstAndComponentIconsAreFoundWithSlashesOrBackslashes)
{
    AppAssets assets;
    for (const char* own : { "icons/lightbulb.svg", "icons/shield.svg" }) {
        auto bytes = assets.find(own);
        ASSERT_TRUE(bytes && *bytes) << own;
        EXPECT_NE((*bytes)->find("stroke=\"currentColor\""), std::string_view::npos) << own;
        EXPECT_NE((*bytes)->find("viewBox=\"0 0 24 24\""), std::string_view::npos) << own;
        EXPECT_TRUE(gui::SvgImage::parse(**bytes)) << own;
    }
    auto check = assets.find("icons/check.svg");
    ASSERT_TRUE(check && *check);
    EXPECT_EQ(assets.find("icons\\check.svg").value(), *check);
    EXPECT_EQ(assets.find("").value(), std::nullopt);

    struct Case {
        const char* path;
        const char* message;
    };
    const Case missing[] = {
        { "icons\\lightbulb.svg", "could not find asset at path \"icons\\lightbulb.svg\"" },
        { "icons/nothing.svg", "could not find asset at path \"icons/nothing.svg\"" },
    };
    for (const auto& c : missing) {
        auto found = assets.find(c.path);
        ASSERT_FALSE(found) << c.path;
        EXPECT_EQ(found.error().message(), c.message);
        EXPECT_FALSE(assets.load(c.path));
    }
}

TEST(AppAssets, ListingGivesTheComponentIconsInByteOrderThenTheOwnOnes)
{
    AppAssets assets;
    auto all = assets.list("icons/");
    ASSERT_EQ(all.size(), 108u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end() - 2));
    EXPECT_EQ(all[all.size() - 2], "icons/lightbulb.svg");
    EXPECT_EQ(all.back(), "icons/shield.svg");
    auto s = assets.list("icons/s");
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.front(), "icons/search.svg");
    EXPECT_EQ(s[s.size() - 2], "icons/sun.svg");
    EXPECT_EQ(s.back(), "icons/shield.svg");
    EXPECT_EQ(std::find(all.begin(), all.end(), "icons/battery-charging.svg") + 1,
              std::find(all.begin(), all.end(), "icons/battery-full.svg"));
}

} // namespace
} // namespace app::chrome
