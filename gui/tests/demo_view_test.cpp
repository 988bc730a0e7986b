// A small demo view: a title, styled boxes, text and an SVG icon, rendered by the test platform
// and written to demo.png in the test's own temporary folder, to check that a picture is written.
#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

constexpr std::string_view folder_icon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">
  <path d="M1.5 3h4.2l1.5 1.5h7.3v8.5h-13z" fill="black"/></svg>)";

// The view under test. The ids given in render() are the names that the test later passes to
// window.find(), so renaming one breaks a lookup there. The icon is held by shared pointer, so
// both cards draw the same parsed image.
struct Demo {
    std::shared_ptr<const SvgImage> icon;

    // Builds the whole tree afresh on each call. Inside the 20 px padding a 640 px window leaves
    // 600 px, and the card row needs 170 + 16 + 170 + 16 + 28 = 400, so the cards have room for
    // their full width.
    AnyElement render(Window&, Context<Demo>&)
    {
        // Both cards come from this one builder and differ just in id, title and fill, which keeps
        // their sizes equal. It captures by reference and is used up before render() returns.
        auto card = [&](std::string id, std::string title, Fill fill) {
            return v_flex()
                .id(std::move(id))
                .w(px(170))
                .padding(px(12))
                .gap(px(6))
                .rounded(px(10))
                .bg(fill)
                .border(px(1))
                .border_color(rgb(0xd0d4dc))
                .shadow({ BoxShadow { .color = black().with_alpha(0.18f), .offset = { px(0), px(4) }, .blur_radius = px(12), .spread_radius = px(-2) } })
                .child(h_flex()
                           .gap(px(6))
                           .child(svg().image(icon).size(px(16)).text_color(rgb(0x3b82f6)))
                           .child(gui::text(title).with_style({ .font_weight = FontWeight::semibold() })))
                .child(div().text_size(px(12)).text_color(rgb(0x555b66)).child("Files, folders and the editor in two panels."));
        };
        // The sizes here feed the numbers the test expects: the padding and justify_between place
        // the badge, the gap separates the cards, and the 300 px status column is too narrow for
        // its unwrapped line. The highlight range 0 to 5 covers "error" without the colon.
        return AnyElement(
            v_flex()
                .id("demo")
                .size_full()
                .padding(px(20))
                .gap(px(16))
                .bg(rgb(0xf6f7f9))
                .text_color(rgb(0x1f2329))
                .text_size(px(14))
                .child(h_flex()
                           .id("title-bar")
                           .justify_between()
                           .child(gui::text("Ostrel").id("title").with_style({ .font_size = px(24), .font_weight = FontWeight::bold() }))
                           .child(div().id("badge").padding_x(px(8)).padding_y(px(2)).rounded_full().bg(rgb(0x3b82f6)).text_color(white()).text_size(px(12)).child("preview")))
                .child(h_flex()
                           .id("cards")
                           .gap(px(16))
                           .items_start()
                           .child(card("card-left", "Left panel", Fill(white())))
                           .child(card("card-right", "Right panel", linear_gradient(135, { rgb(0xffffff), 0 }, { rgb(0xdbeafe), 1 })))
                           .child(v_flex()
                                      .id("swatches")
                                      .gap(px(8))
                                      .child(div().size(px(28)).rounded(px(6)).bg(rgb(0xef4444)))
                                      .child(div().size(px(28)).rounded_full().bg(rgb(0x22c55e)).opacity(0.6f))
                                      .child(div().size(px(28)).border(px(3)).border_color(rgb(0xf59e0b)))))
                .child(v_flex()
                           .id("status")
                           .w(px(300))
                           .child(gui::text("Copying 1,204 files to /home/user/projects/a-very-long-folder-name").id("status-line").with_style({ .white_space = WhiteSpace::Nowrap, .text_overflow = TextOverflow {} }))
                           .child(gui::text("error: permission denied").id("status-error").with_highlights({ { 0, 5, { .color = rgb(0xdc2626), .underline = UnderlineStyle { .shape = UnderlineShape::Wavy } } } }))));
    }
};

TEST(DemoView, RendersTheDemoAndWritesItsPng)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    TestAppContext cx;
    auto icon = SvgImage::parse(folder_icon);
    // The lambda below dereferences the parse result, so a failed parse has to stop the test here.
    ASSERT_TRUE(icon);
    WindowOptions options;
    options.bounds = Bounds<Pixels> { {}, { px(640), px(300) } };
    auto window = cx.open_window(options, [&](Window&, App& app) {
        return app.new_entity<Demo>([&](auto&) { return Demo { *icon }; });
    });

    EXPECT_EQ(window.find("title").text, "Ostrel");
    EXPECT_EQ(window.find("demo").bounds.size, (Size<Pixels> { px(640), px(300) }));
    const auto& left = window.find("card-left").bounds;
    const auto& right = window.find("card-right").bounds;
    // With 20 px of padding the left card spans 20 to 190, and the 16 px gap puts the right card
    // at 206.
    EXPECT_EQ(right.left(), left.right() + px(16));
    // justify_between pushes the badge to the end of the row: 640 - 20 = 620.
    EXPECT_EQ(window.find("badge").bounds.right(), px(620));
    const auto& status = window.find("status-line");
    EXPECT_EQ(status.bounds.size.width, px(300));
    // These three bytes are the UTF-8 form of the ellipsis character, so the found text is the
    // shortened one that is shown, not the string passed in.
    EXPECT_EQ(status.text.substr(status.text.size() - 3), "\xe2\x80\xa6");
    EXPECT_LT(window.find("title").paint_order, window.find("card-left").paint_order);

    Bitmap image = window.render();
    // The page background and the blue badge are where the layout put them.
    Rgba page = image.pixel(5, 5);
    // Pixel (5, 5) lies within the 20 px padding, where no child is drawn, so it shows the plain
    // page colour.
    EXPECT_NEAR(page.r, 0xf6 / 255.0f, 0.01f);
    const auto& badge = window.find("badge").bounds;
    // Layout units serve directly as pixel indices here, which holds while the window has scale 1.
    // The middle column stays clear of the rounded ends.
    Rgba b = image.pixel(static_cast<int>(badge.center().x.value), static_cast<int>(badge.top().value) + 2);
    EXPECT_GT(b.b, 0.9f);
    ASSERT_TRUE(window.save_png(pictures.path() / "demo.png"));

    // The size stays the same and just the scale changes to 2. This comes last because the pixel
    // lookups above count on scale 1.
    window.simulate_resize({ px(640), px(300) }, 2);
    ASSERT_TRUE(window.save_png(pictures.path() / "demo@2x.png"));
}

} // namespace
