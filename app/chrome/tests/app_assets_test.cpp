/*
 * Checks the icon source in two ways: by looking up and listing paths, and by drawing one icon in
 * a test window and reading its pixels. The lookup tests need no window. The drawing test installs
 * the source in the test application first, because the svg element names its icon by path alone.
 */
#include "app/chrome/app_assets.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gui/image.hpp"

namespace app::chrome {
namespace {

TEST(AppAssets, OwnIconsComeFirstAndComponentIconsAreFoundWithSlashesOrBackslashes)
{
    AppAssets assets;
    for (const char* own : { "icons/lightbulb.svg", "icons/shield.svg" }) {
        auto bytes = assets.find(own);
        // A lookup has two layers: the outer one fails with an error, the inner one may be empty.
        // Both are tested before the bytes are read.
        ASSERT_TRUE(bytes && *bytes) << own;
        EXPECT_NE((*bytes)->find("stroke=\"currentColor\""), std::string_view::npos) << own;
        EXPECT_NE((*bytes)->find("viewBox=\"0 0 24 24\""), std::string_view::npos) << own;
        EXPECT_TRUE(gui::SvgImage::parse(**bytes)) << own;
    }
    auto check = assets.find("icons/check.svg");
    ASSERT_TRUE(check && *check);
    EXPECT_EQ(assets.find("icons\\check.svg").value(), *check);
    // An empty path is a success without an asset, not an error.
    EXPECT_EQ(assets.find("").value(), std::nullopt);

    struct Case {
        const char* path;
        const char* message;
    };
    // The backslash form works for a component icon such as check.svg but not for the source's own
    // icons, and the message repeats the path exactly as it was asked for.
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
    // The total counts the two own icons as well, so adding or removing any icon under this prefix
    // changes it.
    ASSERT_EQ(all.size(), 108u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end() - 2));
    EXPECT_EQ(all[all.size() - 2], "icons/lightbulb.svg");
    EXPECT_EQ(all.back(), "icons/shield.svg");
    // The argument is a plain text prefix, not a folder. Shield comes after sun here although it
    // sorts before it, because own icons are appended after the sorted ones.
    auto s = assets.list("icons/s");
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.front(), "icons/search.svg");
    EXPECT_EQ(s[s.size() - 2], "icons/sun.svg");
    EXPECT_EQ(s.back(), "icons/shield.svg");
    // The two names must be direct neighbours, not merely in the right order.
    EXPECT_EQ(std::find(all.begin(), all.end(), "icons/battery-charging.svg") + 1,
              std::find(all.begin(), all.end(), "icons/battery-full.svg"));
}

} // namespace
} // namespace app::chrome

#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace app::chrome {
namespace {

// The shield alone, stroked in the text colour around it.
struct ShieldView {
    gui::Hsla color;
    gui::AnyElement render(gui::Window&, gui::Context<ShieldView>&)
    {
        return gui::AnyElement(gui::div().size_full().bg(gui::rgb(0xffffff)).text_color(color).child(
            gui::svg().path("icons/shield.svg").id("shield").size(gui::px(96))));
    }
};

TEST(AppAssets, AnOwnIconIsStrokedInTheTextColour)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<AppAssets>());
    // Two different colours show that the stroke follows the surrounding text colour and is not
    // fixed in the icon.
    for (std::uint32_t hex : { 0xd02020u, 0x2040c0u }) {
        auto view = cx.new_entity<ShieldView>([&](auto&) { return ShieldView { gui::rgb(hex) }; });
        gui::WindowOptions options;
        options.bounds = { { gui::px(0), gui::px(0) }, { gui::px(96), gui::px(96) } };
        auto window = cx.open_window(options, [view](gui::Window&, gui::App&) { return view; });
        // The second draw comes after the tasks queued by the first have run, so the bitmap is
        // taken from a settled window.
        window.draw();
        cx.run_until_parked();
        window.draw();
        auto bitmap = window.render();
        gui::Rgba want = gui::rgb(hex).to_rgba();
        int stroked = 0;
        int foreign = 0;
        for (int y = 0; y < bitmap.size().height.value; ++y)
            for (int x = 0; x < bitmap.size().width.value; ++x) {
                gui::Rgba p = bitmap.pixel(x, y);
                // The background is white, so pixels the icon does not touch stay near 1 in all
                // three channels.
                bool white = p.r > 0.97f && p.g > 0.97f && p.b > 0.97f;
                // Anti-aliased edges blend the colour with white: each channel lies between them.
                bool blend = p.r >= want.r - 0.02f && p.g >= want.g - 0.02f && p.b >= want.b - 0.02f;
                bool full = std::abs(p.r - want.r) < 0.02f && std::abs(p.g - want.g) < 0.02f && std::abs(p.b - want.b) < 0.02f;
                stroked += full;
                // Counts pixels that are neither background nor a blend. A black stroke would land
                // here: its red of 0 is far below the 0.82 of d02020.
                foreign += !white && !blend;
            }
        // The blend test alone would also pass for an empty picture, so a minimum of fully
        // coloured pixels is required.
        EXPECT_GT(stroked, 100) << std::hex << hex;
        EXPECT_EQ(foreign, 0) << std::hex << hex;
        ASSERT_TRUE(window.save_png(std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / fmt::format("shield-{:06x}.png", hex)));
    }
}

} // namespace
} // namespace app::chrome
