/*
 * Checks the icon set first as plain data, then as drawn output. The data tests compare names,
 * paths and embedded bytes and need no window. The drawn tests open a window on the test platform
 * and read back element bounds and the SVG sprites in its scene. Their fixture installs the
 * embedded icons as the asset source before a window opens, and its open function wraps a build
 * function in a view and draws once, so bounds and scene can be read as soon as it returns.
 */
#include "ui-components/icon.hpp"

#include <gtest/gtest.h>

#include <set>

#include "gui/assets.hpp"
#include "gui/cairo_renderer.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/select.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components {
namespace {

TEST(IconTest, NamesAndPathsByOrdinal)
{
    // Ordinals are written as plain numbers here, so inserting or reordering enumerators ahead of
    // one of them fails the test even when names and paths still agree with each other.
    EXPECT_EQ(icon_path(static_cast<IconName>(0)), "icons/a-large-small.svg");
    EXPECT_EQ(icon_path(static_cast<IconName>(105)), "icons/window-restore.svg");
    struct Case {
        int ordinal;
        std::string_view name;
    };
    for (Case c : { Case { 20, "check" }, { 22, "chevron-left" }, { 23, "chevron-right" }, { 37, "external-link" },
             { 56, "loader" } })
        EXPECT_EQ(icon_name(static_cast<IconName>(c.ordinal)), c.name);
    // Pins the two chevrons as neighbours, left directly before right, matching ordinals 22 and 23
    // above.
    EXPECT_EQ(static_cast<int>(IconName::ChevronRight) - 1, static_cast<int>(IconName::ChevronLeft));
}

// Every name is served and parses as an SVG document.
TEST(IconTest, EveryIconIsEmbeddedAndParses)
{
    gui::EmbeddedAssets assets(icon_assets());
    std::set<std::string> seen;
    for (std::size_t i = 0; i < icon_count; ++i) {
        std::string path = icon_path(static_cast<IconName>(i));
        auto bytes = assets.load(path);
        ASSERT_TRUE(bytes) << path;
        EXPECT_TRUE(gui::SvgImage::parse(*bytes)) << path;
        // The set drops duplicates, so two ordinals that shared one path would leave it smaller
        // than icon_count.
        seen.insert(path);
    }
    EXPECT_EQ(seen.size(), icon_count);
    // The opposite direction: an embedded file under icons/ that no ordinal names would make this
    // listing longer than icon_count.
    EXPECT_EQ(assets.list("icons/").size(), icon_count);
}

TEST(IconTest, InlineBytesGetStableNames)
{
    std::string a = "<svg xmlns='http://www.w3.org/2000/svg'/>";
    // The second argument is a separate copy at another address, so the name has to come from the
    // bytes and not from where they are stored.
    EXPECT_EQ(inline_svg_path(a), inline_svg_path(std::string(a)));
    EXPECT_TRUE(inline_svg_path(a).starts_with("__binary_svg__"));
    EXPECT_NE(inline_svg_path(a), inline_svg_path(a + " "));
    // One zero byte is not the same as no bytes: the length has to count, which a C-string view of
    // the data would lose.
    EXPECT_NE(inline_svg_path(""), inline_svg_path(std::string(1, '\0')));
}

struct IconView {
    // Runs again on each render of the view, so whatever the function captures by reference must
    // outlive the last draw of the window.
    std::function<gui::AnyElement(gui::Window&, gui::App&)> build;
    gui::AnyElement render(gui::Window& window, gui::Context<IconView>& cx) { return build(window, cx); }
};

struct IconRenderTest : ::testing::Test {
    gui::TestAppContext cx;
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    }
    gui::TestWindow open(std::function<gui::AnyElement(gui::Window&, gui::App&)> build)
    {
        // Moves build into the view, so this factory can fill one entity and no more.
        auto view = cx.app().new_entity<IconView>([&](auto&) { return IconView { std::move(build) }; });
        auto window = cx.open_window([view](gui::Window&, gui::App&) { return view; });
        // Bounds and scene exist only after a frame, so the first one is drawn before the caller
        // gets the window.
        window.draw();
        return window;
    }
};

// Sizes: the surrounding text's size unless a component size or the style's own width says
// otherwise; equal inline documents share one parsed document and one raster.
TEST_F(IconRenderTest, SizesAndSharedRasters)
{
    auto svg_bytes = std::make_shared<const std::string>(
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)");
    // The column's text size is 0.875 rem, which comes out at 14 px with 16 px to the rem; the
    // icon with no size of its own takes that value.
    auto window = open([&](gui::Window& window, gui::App& app) {
        return gui::AnyElement(gui::v_flex()
                .text_size(gui::rems(0.875f))
                .child(gui::div().id("inherit").child(Icon(IconName::Check).render(window, app)))
                .child(gui::div().id("large").child(Icon(IconName::Check).size(ComponentSize::large()).render(window, app)))
                .child(gui::div().id("custom").child(Icon(IconName::Check).size(ComponentSize::custom(10)).render(window, app)))
                .child(gui::div().id("width-only").child(Icon(IconName::Check).w(gui::px(30)).render(window, app)))
                .child(gui::div().id("bytes-a").child(Icon().bytes(svg_bytes).render(window, app)))
                .child(gui::div().id("bytes-b").child(
                    Icon().bytes(std::make_shared<const std::string>(*svg_bytes)).render(window, app))));
    });
    auto size_of = [&](std::string_view id) { return window.find(id).bounds.size; };
    EXPECT_EQ(size_of("inherit").height.value, 14);
    EXPECT_EQ(size_of("large").height.value, 24);
    EXPECT_EQ(size_of("custom").height.value, 10);
    EXPECT_EQ(size_of("width-only").width.value, 30);

    std::vector<std::shared_ptr<const gui::SvgImage>> images;
    for (const auto& primitive : window.scene().primitives())
        if (auto* sprite = std::get_if<gui::SvgSprite>(&primitive))
            images.push_back(sprite->svg);
    // Sprites come in child order: 0 to 3 are the check icons, 4 and 5 the two inline documents.
    ASSERT_EQ(images.size(), 6u);
    // Comparing shared pointers compares addresses. The two byte strings are separate allocations
    // with equal content, so this holds only if the parsed document is found by content.
    EXPECT_EQ(images[4], images[5]);
    // The 14 px and the 24 px check icon share one document as well, so size is no part of what
    // identifies it.
    EXPECT_EQ(images[0], images[1]);

    // Frames after the first rasterise nothing new.
    window.render();
    // Taken after the first render has filled the cache. The refresh below forces a new frame, and
    // an unchanged count shows that it reused the rasters.
    std::size_t rasters = window.window().renderer().cached_svgs();
    window.window().refresh();
    window.draw();
    window.render();
    EXPECT_EQ(window.window().renderer().cached_svgs(), rasters);
}

// A select box's caret follows the control's size up to a medium icon, tinted when asked.
TEST_F(IconRenderTest, CaretSizes)
{
    struct Case {
        const char* id;
        ComponentSize size;
        float px;
    };
    // Sizes up to medium give their own icon height; large and custom(40) both stop at 16 px.
    const Case cases[] = {
        { "xsmall", ComponentSize::xsmall(), 12 },
        { "small", ComponentSize::small(), 14 },
        { "medium", ComponentSize::medium(), 16 },
        { "large", ComponentSize::large(), 16 },
        { "custom", ComponentSize::custom(40), 16 },
    };
    gui::Hsla red { 0, 1, 0.5f, 1 };
    auto window = open([&](gui::Window& window, gui::App& app) {
        auto column = gui::v_flex();
        for (const auto& c : cases)
            column.child(gui::div().id(c.id).child(Caret().size(c.size).render(window, app)));
        column.child(gui::div().id("red").child(Caret().color(red).render(window, app)));
        return gui::AnyElement(std::move(column));
    });
    for (const auto& c : cases)
        EXPECT_EQ(window.find(c.id).bounds.size.height.value, c.px) << c.id;
    // These pointers refer into the window's scene, so nothing may redraw the window before the
    // checks on them are done.
    std::vector<const gui::SvgSprite*> sprites;
    for (const auto& primitive : window.scene().primitives())
        if (auto* sprite = std::get_if<gui::SvgSprite>(&primitive))
            sprites.push_back(sprite);
    // Five sized carets come first and the red one last, at index 5.
    ASSERT_EQ(sprites.size(), 6u);
    EXPECT_EQ(sprites[0]->svg, sprites[5]->svg); // one chevron-down document for all
    EXPECT_EQ(sprites[5]->color, red);
}

} // namespace
} // namespace ui_components
