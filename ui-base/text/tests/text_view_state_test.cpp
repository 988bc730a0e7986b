// The rich text view on the test platform: a document of every block kind drawn (and
// written as PNG screenshots), selection by dragging across blocks and copying it, links
// that go to the platform opener only for web and mail, images from the owner's loader or
// their alt text, task toggles, code highlighted once per highlighter, and list mode that
// renders only the blocks in view.
#include <cairo.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/platform/test/test_platform.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/root/init.hpp"
#include "text/markdown/mdast.hpp"
#include "ui-base/text/block_render.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/text/editor_seam.hpp"
#include "ui-base/text/scopes.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-base/text/text_view_state.hpp"

namespace ui_base::text {
namespace {

// Colours "let" in code, and counts its calls.
struct CountingHighlighter : CodeHighlighter {
    // A counter that const code can raise: highlight() is const in the interface, so the field has
    // to be mutable. It counts calls over the whole life of the object, and the fixture hands the
    // same object to every view it makes options for, so a test that opens several views sees the
    // sum of them.
    mutable int calls { 0 };
    // Ignores the language and colours each occurrence of the three letters, also inside a longer
    // word such as "outlet". For the Rust sample, "let answer = 42;" is 16 bytes and the newline
    // is byte 16, so the hits are the ranges 0 to 3 and 17 to 20, with the end exclusive.
    std::optional<std::vector<gui::Highlight>> highlight(std::string_view code, std::string_view) const override
    {
        ++calls;
        std::vector<gui::Highlight> out;
        // The next search starts one byte behind the last hit, so the loop always moves on and
        // ends when find() returns npos. Text without the letters yields no coloured range, just
        // the one appended below.
        for (size_t at = code.find("let"); at != std::string_view::npos; at = code.find("let", at + 1))
            out.push_back({ at, at + 3, { .color = gui::Hsla { 0.6f, 0.8f, 0.45f, 1 } } });
        out.push_back({ 0, code.size() + 1, {} }); // past the end: dropped
        return out;
    }
};

// Paints a diagonal gradient of w by h pixels and encodes it as a PNG in memory, so the image
// tests need no file on disk. The callers ask for 120 by 60; the 2:1 ratio matters, because the
// expected sizes of scaled pictures are worked out from it.
std::vector<std::byte> png_bytes(int w, int h)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.2, 0.5, 0.9);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.9, 0.4, 0.2);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    // The context took its own reference to the pattern in cairo_set_source, so this releases just
    // the one held here. The surface is different: it must live until the PNG has been written
    // from it, which is why it is destroyed last.
    cairo_pattern_destroy(g);
    cairo_destroy(cr);
    std::vector<std::byte> out;
    // cairo hands the encoded data over in pieces, so the callback has to append to what is there
    // and never start afresh. It is a plain C function pointer, which a lambda converts to only
    // when it captures nothing; the vector therefore travels through the closure argument. Any
    // status other than success would stop the writing.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* v = static_cast<std::vector<std::byte>*>(closure);
            for (unsigned i = 0; i < length; ++i)
                v->push_back(static_cast<std::byte>(data[i]));
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

// The text starts right behind the opening parenthesis, so the first heading stands at source
// offset 0, and the test looks it up as "heading:0". A line break before it would change that
// name. The order matters too: the selection test drags from the paragraph to the first list item
// and expects the "Lists" heading between them to be taken along.
const char* rich_document = R"(# Rich text

A paragraph with **bold**, *italic*, `inline code` and a [link](https://example.com/page).

## Lists

1. First item
2. Second item with more words in it
   - nested bullet

- [x] done task
- [ ] open task

> A quote that stands apart
> over two lines.

| Name | Size | Kind |
|:-----|-----:|:----:|
| one.txt | 12 KB | text |
| photo.png | 2 MB | image |

```rust
let answer = 42;
let greeting = "hello";
```

![a picture](pic.png)

---

The end.
)";

// The bounds of the first text painted that starts with `prefix`.
gui::Bounds<gui::Pixels> text_bounds(gui::TestWindow& window, std::string_view prefix)
{
    // Searches the records of the drawn window in their order, so a prefix shared by several texts
    // gives the earliest one. "Paragraph 1 " with its trailing space therefore cannot match
    // "Paragraph 10". When nothing matches, ADD_FAILURE marks the test as failed but lets it run
    // on with empty bounds, so later failures in the same test may just follow from this one.
    auto records = window.update([](gui::Window& w, gui::App&) { return w.element_records(); }).value();
    for (const auto& r : records)
        if (r.kind == "text" && r.text.starts_with(prefix))
            return r.bounds;
    ADD_FAILURE() << "no text starting with " << prefix;
    return {};
}

// Takes the folder from the environment variable when it is set, else googletest's temporary
// folder. Names are not made unique per test or per run, so a later screenshot of the same name
// takes the place of the earlier one; the placeholder test, for instance, uses one name inside its
// loop.
std::filesystem::path screenshot_path(const std::string& name)
{
    const char* dir = std::getenv("OSTREL_SCREENSHOT_DIR");
    std::filesystem::path base = dir ? std::filesystem::path(dir) : std::filesystem::path(testing::TempDir());
    return base / name;
}

// googletest builds a new fixture for each test, so the counter and the two logs start empty every
// time. Within one test they keep growing: a test that loops over cases has to clear them, or
// compare against a size taken before.
struct ViewTest : ::testing::Test {
    gui::TestAppContext cx;
    std::shared_ptr<CountingHighlighter> highlighter = std::make_shared<CountingHighlighter>();
    // The addresses a link hook was given, in the order of the activations. options() installs no
    // hook; tests that want one add a lambda that pushes here.
    std::vector<std::string> hooked;
    // One entry per reported click on a task box: where the task starts in the source, and the
    // state that came with the report. The lambda for it is installed by options(), so it is in
    // place in every test that starts from there.
    std::vector<std::pair<size_t, Checked>> toggled;

    // The common settings: the counting highlighter, the task toggle log and, unless `loader` is
    // false, an image loader. Tests of alt text and of image_source pass false, so that no loader
    // can supply the picture they want to see missing.
    TextViewOptions options(bool loader = true)
    {
        TextViewOptions o;
        o.highlighter = highlighter;
        if (loader) {
            auto bytes = png_bytes(120, 60);
            // Knows one picture; any other address gets nullopt, which the view answers by showing
            // the alt text. The encoded bytes are captured by value because the loader is called
            // after options() has returned.
            o.image_loader = std::make_shared<const ImageLoader>(
                [bytes](const std::string& url) -> std::optional<std::vector<std::byte>> {
                    if (url == "pic.png")
                        return bytes;
                    return std::nullopt;
                });
        }
        o.task_toggle = std::make_shared<const TaskToggle>(
            [this](std::optional<Span> span, Checked state, gui::Window&, gui::App&) {
                // A task without a span is logged as 0, the same number as a task at the very
                // start of the text. A test that has to tell the two apart needs another log.
                toggled.push_back({ span ? span->start : 0, state });
            });
        return o;
    }

    // Opens a window whose root is the view itself and draws one frame before returning. The text
    // is set before the window exists, so that first frame already shows it. The draw is needed
    // because the tests go on at once to read element records and scene primitives, which come
    // from a drawn frame. The returned view and window belong together: the first is for state,
    // the second for input and pixels.
    std::pair<gui::Entity<TextViewState>, gui::TestWindow> open(const std::string& text, TextViewOptions o,
        float width = 640, float height = 1100)
    {
        auto view = cx.new_entity<TextViewState>(
            [o](gui::Context<TextViewState>& c) { return TextViewState(c, o); });
        view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) { v.set_text(text, c); });
        gui::WindowOptions wo;
        wo.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(width), gui::px(height) } };
        auto window = cx.open_window(wo, [view](gui::Window&, gui::App&) { return view; });
        window.draw();
        return { view, window };
    }
};

// Draws the sample document, checks the highlighting cache, then drags a selection over several
// blocks and copies it. The parts build on each other: the clipboard check compares with the
// selection made by the drag before it.
TEST_F(ViewTest, RendersEveryBlockKindAndWritesScreenshots)
{
    auto [view, window] = open(rich_document, options());
    // By the rules of Markdown the sample has eleven blocks at the top level, the task list being
    // separate from the numbered one. The test asks for at least eight, enough to tell that the
    // parse did not stop early.
    const auto& blocks = view.read(cx).document().blocks();
    ASSERT_GE(blocks.size(), 8u);
    // Block elements are named by their kind and the byte offset where the block starts in the
    // source, so "heading:0" is the heading at the very beginning. The tests further down use the
    // same scheme with other offsets.
    EXPECT_EQ(window.find("heading:0").text, "Rich text");
    // The code block's language label and its highlighted text.
    bool code_found = false;
    auto records = window.update([](gui::Window& w, gui::App&) { return w.element_records(); }).value();
    for (const auto& r : records)
        if (r.text.find("let answer") == 0)
            code_found = true;
    EXPECT_TRUE(code_found);
    EXPECT_EQ(highlighter->calls, 1);
    // Each notify asks for a new frame, and running until parked lets it be drawn. Three more
    // frames without another call show that rendering again reuses the colours of the first time.
    for (int i = 0; i < 3; ++i) {
        view.update(cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
        cx.run_until_parked();
    }
    EXPECT_EQ(highlighter->calls, 1); // cached in the node
    ASSERT_TRUE(window.save_png(screenshot_path("richtext-document.png")));

    // A selection from inside the first paragraph to inside the list, painted and copied.
    auto para = text_bounds(window, "A paragraph");
    auto item = text_bounds(window, "First item");
    // The press lands 30 pixels into the paragraph, past its first letter but well before "bold".
    // That is why the copied text must hold "bold" and the heading in between, yet not the full
    // opening words. The list item's position was read beforehand, since the drag needs both
    // points.
    window.simulate_mouse_down({ para.left() + gui::px(30), para.top() + gui::px(5) });
    window.simulate_mouse_move({ item.left() + gui::px(40), item.top() + gui::px(5) }, gui::MouseButton::Left);
    window.simulate_mouse_up({ item.left() + gui::px(40), item.top() + gui::px(5) });
    cx.run_until_parked();
    std::string selected = view.read(cx).selected_text();
    EXPECT_NE(selected.find("bold"), std::string::npos) << selected;
    EXPECT_NE(selected.find("Lists"), std::string::npos) << selected;
    EXPECT_EQ(selected.find("A paragraph"), std::string::npos) << selected;
    ASSERT_TRUE(window.save_png(screenshot_path("richtext-selection.png")));
    // Dispatches the copy action itself, not a keystroke. The tests that press ctrl-c call
    // ui_base::init first; this one does not and so covers the action alone.
    window.update([](gui::Window& w, gui::App&) { w.dispatch_action(gui::Action(ui_base::input::Copy {})); });
    ASSERT_TRUE(cx.platform().clipboard());
    EXPECT_EQ(cx.platform().clipboard()->text, selected);
}

// An image_source differs from a loader: it returns a decoded picture or null, and null means "not
// yet". The view must therefore ask again on a later frame. The test keeps a log of the questions
// and compares its length before and after a redraw.
TEST_F(ViewTest, PicturesOfTheOwnersSourceShowTheirAltTextUntilTheyArriveAndAreAskedForAgain)
{
    auto picture = gui::RasterImage::decode(png_bytes(120, 60)).value();
    auto arrived = std::make_shared<bool>(false);
    // The flag and the log are shared pointers because the source captures by copy. Flipping
    // *arrived here is seen by the copy inside the view; a plain bool would be frozen at false.
    auto asked = std::make_shared<std::vector<std::string>>();
    auto o = options(false);
    o.image_source = std::make_shared<const ImageSource>([=](const std::string& url) -> std::shared_ptr<const gui::RasterImage> {
        asked->push_back(url);
        return *arrived && url == "pic.png" ? picture : nullptr;
    });
    auto [view, window] = open("Before ![a chart](pic.png) after.\n", o);
    EXPECT_EQ(window.find("paragraph:0").text, "Before a chart after.") << "the alt text while the picture loads";
    ASSERT_FALSE(asked->empty());

    *arrived = true;
    const std::size_t before = asked->size();
    view.update(cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
    cx.run_until_parked();
    window.draw();
    EXPECT_GT(asked->size(), before) << "a missing picture is not remembered as failed";
    // Two spaces remain: the one before the picture and the one after it. The picture itself adds
    // nothing to the text once it is drawn.
    EXPECT_EQ(window.find("paragraph:0").text, "Before  after.") << "the picture takes the alt text's place";
}

// A picture that is not there (yet) holds its place: the requested size, the line height for a
// missing height, and a square of three quarters of a line when nothing is given and there is no
// alt text to show instead; once it arrives the text beside it stays where it was.
TEST_F(ViewTest, PicturesNotThereYetHoldTheirPlaceAsPlaceholders)
{
    // Decoded from 120 by 60 pixels, so a given width of 200 with no height must later be drawn
    // 200 * 60 / 120 = 100 high. With both sizes given, as in 200 by 40, those win and the ratio
    // is not kept.
    auto picture = gui::RasterImage::decode(png_bytes(120, 60)).value();
    auto arrived = std::make_shared<bool>(false);
    auto o = options(false);
    o.image_source = std::make_shared<const ImageSource>([=](const std::string&) -> std::shared_ptr<const gui::RasterImage> {
        return *arrived ? picture : nullptr;
    });
    // One image tag with the box expected while the picture is missing and the size expected once
    // it is there. `alt` stays null where the source has no alt text, and that switches off the
    // checks on it.
    struct Case {
        const char* source;
        float width, height; // negative: that many line heights
        float loaded_width, loaded_height;
        const char* alt = nullptr;
    };
    // The first case has no height, so its box is one line high until the picture brings its own.
    // The last gives no size at all: a square of 0.75 line heights, then the natural 120 by 60.
    // That one grows when the picture arrives, which the caret check at the end has to allow for.
    const Case cases[] = {
        { "Before <img src=\"pic.png\" width=\"200\"> after.", 200, -1, 200, 100 },
        { "Before <img src=\"pic.png\" width=\"200\" height=\"40\" alt=\"A bar chart\"> after.", 200, 40, 200, 40,
            "A bar chart" },
        { "Before <img src=\"pic.png\" width=\"40\" height=\"30\"> after.", 40, 30, 40, 30 },
        { "Before ![](pic.png) after.", -0.75f, -0.75f, 120, 60 },
    };
    // The source and its flag are shared by all the cases, and each case ends with the flag set.
    // It has to be reset before the next view is opened, or that view would find the picture on
    // its first frame and never draw a placeholder.
    for (const Case& c : cases) {
        *arrived = false;
        auto [view, window] = open(c.source, o);
        // The line height of the text the picture stands in.
        float line = *window.update([](gui::Window& w, gui::App&) {
            return w.text_style().line_height_in_pixels(w.rem_size()).value;
        });
        // Recognises a placeholder by a border of one pixel and by its size, to within half a
        // pixel. The size is part of the test, so a box of the wrong size counts as none and the
        // check for exactly one fails.
        auto boxes = [&](float w, float h) {
            size_t n = 0;
            for (const auto& p : window.scene().primitives())
                if (const auto* q = std::get_if<gui::Quad>(&p); q && q->border_widths.top.value == 1
                    && std::abs(q->bounds.size.width.value - w) < 0.5f && std::abs(q->bounds.size.height.value - h) < 0.5f)
                    ++n;
            return n;
        };
        auto sprites = [&] {
            std::vector<gui::Bounds<gui::Pixels>> out;
            for (const auto& p : window.scene().primitives())
                if (const auto* r = std::get_if<gui::RasterSprite>(&p))
                    out.push_back(r->bounds);
            return out;
        };
        // Turns the negative table values into pixels. With a line height of 20, for example, -1
        // becomes 20 and -0.75 becomes 15; positive values are taken as they are.
        float w = c.width < 0 ? -c.width * line : c.width, h = c.height < 0 ? -c.height * line : c.height;
        EXPECT_EQ(boxes(w, h), 1u) << c.source;
        EXPECT_TRUE(sprites().empty()) << c.source;
        // The alt text shows inside the place it holds, muted, cut at its edges.
        auto alt_runs = [&] {
            std::vector<gui::GlyphRun> out;
            for (const auto& p : window.scene().primitives())
                if (const auto* g = std::get_if<gui::GlyphRun>(&p); g && c.alt && g->text == c.alt)
                    out.push_back(*g);
            return out;
        };
        if (c.alt) {
            auto runs = alt_runs();
            ASSERT_EQ(runs.size(), 1u) << c.source;
            auto box = text_bounds(window, "Before");
            EXPECT_GT(runs[0].origin.y.value, box.top().value) << c.source;
            EXPECT_EQ(runs[0].color, default_rich_style()->muted_text_color) << c.source;
            ASSERT_TRUE(window.save_png(screenshot_path("richtext-placeholder-alt.png")));
        }
        // Gives the x position of the text behind the picture. "Before " takes 7 bytes and the
        // picture counts as one more position, so offset 8 is just after it. The key is read anew
        // on each call, from what was last painted, and at(0) throws when nothing was painted.
        auto caret_after = [&] {
            const ViewSelection& sel = view.read(cx).selection();
            return sel.caret_of({ sel.painted.at(0).key, std::string("Before ").size() + 1 })->left().value;
        };
        // Has to be measured now, while the placeholder is still drawn; the same lambda is called
        // again after the picture has arrived and the two values are compared.
        float after = caret_after();


        *arrived = true;
        view.update(cx.app(), [](TextViewState&, gui::Context<TextViewState>& ctx) { ctx.notify(); });
        cx.run_until_parked();
        window.draw();
        auto drawn = sprites();
        ASSERT_EQ(drawn.size(), 1u) << c.source;
        EXPECT_NEAR(drawn[0].size.width.value, c.loaded_width, 0.5f) << c.source;
        EXPECT_NEAR(drawn[0].size.height.value, c.loaded_height, 0.5f) << c.source;
        EXPECT_EQ(boxes(w, h), 0u) << c.source;
        EXPECT_TRUE(alt_runs().empty()) << "the picture replaces its alt text: " << c.source;
        // The text can stay put only where the picture is as wide as its placeholder. That holds
        // for the three cases with a given width; in the last the width goes from 0.75 line
        // heights to 120 and the text moves. The exact comparison of floats is fine here because
        // both sides come from the same literals.
        if (c.loaded_width == w) {
            EXPECT_NEAR(caret_after(), after, 0.5f) << c.source;
        }
    }
}

// A scrollable view fills its place and moves its content under the wheel, with a bar over it;
// a view that does not scroll is as tall as its content.
struct ScrollHost {
    std::string text;
    bool scrollable;
    // Kept in the host and not in the element, because render() builds a new TextView each time.
    // The element then finds its scroll position again through this handle, and the test can read
    // and set it from outside.
    gui::ScrollHandle handle {};
    gui::AnyElement render(gui::Window&, gui::Context<ScrollHost>&)
    {
        TextView view(gui::ElementId("long-read"), text);
        return gui::AnyElement(gui::div().w(gui::px(420)).h(gui::px(240)).flex_col().child(
            gui::AnyElement(std::move(view).scrollable(scrollable).track_scroll(handle))));
    }
};

// Runs the same long text twice, first scrollable and then not. A table and an image without a
// loader stand before the paragraphs, so the scrolled content holds more than plain text.
TEST_F(ViewTest, AScrollableViewScrollsItsContentUnderTheWheelWithABar)
{
    std::string text = "# A long read\n\n| Name | Size |\n|---|--:|\n| alpha | 1 |\n| beta | 22 |\n\n"
                       "Before <img src=\"chart.png\" width=\"120\" height=\"40\"> after.\n\n";
    for (int i = 1; i <= 30; ++i)
        text += "Paragraph " + std::to_string(i) + " of the long read, with enough words to take a line.\n\n";
    for (bool scrollable : { true, false }) {
        gui::WindowOptions wo;
        wo.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(420), gui::px(240) } };
        auto host = cx.new_entity<ScrollHost>([&](auto&) { return ScrollHost { text, scrollable }; });
        auto window = cx.open_window(wo, [host](gui::Window&, gui::App&) { return host; });
        window.draw();
        // A copy of the host's handle, but it works on the same scroll state: the test moves the
        // view through it further down and sees the result in the next frame.
        auto handle = std::optional(host.read(cx).handle);
        float top = text_bounds(window, "Paragraph 1 ").top().value;
        EXPECT_LE(text_bounds(window, "Paragraph 1 ").right().value, 420.5f) << "a paragraph wraps at the view's width";
        // Three lines down with the wheel. Scrolling down makes the offset negative, and the
        // content is drawn shifted by it: at an offset of -60 a paragraph that stood at 100 is
        // drawn at 40. The comparison with `top` below checks just that.
        window.simulate_scroll({ gui::px(200), gui::px(120) }, gui::ScrollDelta::lines(0, -3));
        cx.run_until_parked();
        window.draw();
        // Without scrolling there is nothing to move by, so the largest offset is 0 and the wheel
        // leaves the text where it was. The remaining checks are about the scrolled view, hence
        // the continue.
        if (!scrollable) {
            EXPECT_EQ(handle->max_offset().y.value, 0) << "nothing scrolls";
            EXPECT_EQ(text_bounds(window, "Paragraph 1 ").top().value, top);
            continue;
        }
        EXPECT_NEAR(handle->bounds().size.height.value, 240, 0.5f) << "the view fills its place";
        EXPECT_GT(handle->max_offset().y.value, 600) << "the content is taller than the view";
        EXPECT_LT(handle->offset().y.value, 0);
        EXPECT_NEAR(text_bounds(window, "Paragraph 1 ").top().value, top + handle->offset().y.value, 0.5f);
        ASSERT_TRUE(window.save_png(screenshot_path("richtext-scrolled.png")));
        // The end of the content, scrolled to, is inside the view.
        handle->set_offset({ gui::px(0), -handle->max_offset().y });
        window.draw();
        EXPECT_LE(text_bounds(window, "Paragraph 30").bottom().value, 240.5f);
        ASSERT_TRUE(window.save_png(screenshot_path("richtext-scrolled-end.png")));
    }
}

// Where a view with a line limit stops drawing: at the top of a line its bottom edge cuts, or
// across a short gap at the end of the line before; a line at most 1 px past the edge stays.
TEST(LineCut, AViewCutOffAtItsBottomHidesThePartlyVisibleLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Builds extents of one line each from pairs of top and height. A LineExtent holds top, bottom
    // and the height of a single line; the last differs from bottom minus top when an extent
    // covers several lines, as the case written out by hand does.
    auto lines = [](std::initializer_list<std::pair<float, float>> tops_heights) {
        std::vector<LineExtent> out;
        for (auto [top, height] : tops_heights)
            out.push_back({ top, top + height, height });
        return out;
    };
    struct Case {
        const char* name;
        std::vector<LineExtent> extents;
        float bottom;
        std::optional<float> cut;
    };
    // In the first case the third line spans 40 to 60, so an edge at 50 cuts it and drawing ends
    // at 40. With the next line at 52 and the edge at 60, the gap from 40 to 52 is shorter than a
    // line, so the cut moves up to 40. A gap of 25 from 20 to 45 is not, and the cut stays at 45.
    // The extent of three lines is cut at its third, at 40. An extent whose height is not a number
    // is passed over.
    const Case cases[] = {
        { "a line cut in half", lines({ { 0, 20 }, { 20, 20 }, { 40, 20 } }), 50, 40.0f },
        { "every line whole", lines({ { 0, 20 }, { 20, 20 }, { 40, 20 } }), 60, std::nullopt },
        { "the last line 1 px past the edge", lines({ { 0, 20 }, { 20, 21 } }), 40, std::nullopt },
        { "across the gap between blocks", lines({ { 0, 20 }, { 20, 20 }, { 52, 20 } }), 60, 40.0f },
        { "a gap as tall as a line stays", lines({ { 0, 20 }, { 45, 20 } }), 55, 45.0f },
        { "a multi-line extent", { { 0, 60, 20 } }, 50, 40.0f },
        { "nothing laid out", {}, 50, std::nullopt },
        { "a line without height", { { 10, 10 + nan, nan }, { 0, 20, 20 } }, 15, 0.0f },
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_cut(c.extents, c.bottom), c.cut) << c.name;
}

// A view with a line limit is at most that many lines high, and a line its bottom edge would
// cut is not drawn at all.
struct LimitedHost {
    // Renders the view 300 pixels wide with a limit of three lines. The narrow width makes the
    // paragraph wrap, which the test needs: it looks at the paragraph's second line.
    std::string text;
    gui::AnyElement render(gui::Window&, gui::Context<LimitedHost>&)
    {
        return gui::AnyElement(gui::div().w(gui::px(300)).flex_col().child(
            gui::AnyElement(TextView(gui::ElementId("limited"), text).line_limit(3))));
    }
};

// Checks pixels and not records: what counts is whether the cut line can be seen in the finished
// picture. The screenshot is therefore written, read back through cairo and searched for dark text
// above and below the cut.
TEST_F(ViewTest, ALineLimitKeepsTheViewThatHighAndHidesACutLine)
{
    std::string text = "#### A title\n\nA paragraph long enough to wrap over several lines of the narrow view, "
                       "and then some more words so that it surely does.";
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(300), gui::px(200) } };
    auto host = cx.new_entity<LimitedHost>([&](auto&) { return LimitedHost { text }; });
    auto window = cx.open_window(wo, [host](gui::Window&, gui::App&) { return host; });
    window.draw();
    float line = *window.update([](gui::Window& w, gui::App&) { return w.text_style().line_height_in_pixels(w.rem_size()).value; });
    // The height the view may have at most, counted in line heights of the surrounding text. The
    // taller title uses up part of it, which is how a line of the paragraph comes to lie across
    // the edge.
    float limit = 3 * line;
    // The paragraph's second line starts inside the view and ends below it.
    float cut_line = text_bounds(window, "A paragraph").top().value + line;
    // These two make sure that the layout really poses the question. The second line has to start
    // clearly above the limit and to end more than 1 pixel below it, because a line that sticks
    // out by 1 pixel or less is kept. If fonts or spacing change, it is here that the test tells
    // that its text no longer fits.
    ASSERT_LT(cut_line, limit - 4);
    ASSERT_GT(cut_line + line, limit + 1);

    auto path = screenshot_path("richtext-line-limit.png");
    ASSERT_TRUE(window.save_png(path));
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const unsigned char* data = cairo_image_surface_get_data(png);
    int stride = cairo_image_surface_get_stride(png), width = cairo_image_surface_get_width(png);
    int height = cairo_image_surface_get_height(png);
    // The window is 200 units high, and the picture may have more pixels than that. A picture 400
    // pixels high gives a scale of 2, so unit 60 is pixel row 120.
    float scale = height / 200.0f;
    // Counts the pixel rows between two heights that hold at least one dark, mostly opaque pixel;
    // the break makes a row count once. On a little-endian machine cairo stores a pixel as blue,
    // green, red, alpha, so px[3] is the alpha. Rows are found through the stride, which may be
    // larger than four bytes times the width.
    auto dark_rows = [&](float from, float to) {
        int n = 0;
        for (int y = static_cast<int>(from * scale); y < static_cast<int>(to * scale) && y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* px = data + y * stride + x * 4;
                if (px[3] > 128 && px[0] < 128 && px[1] < 128 && px[2] < 128) {
                    ++n;
                    break;
                }
            }
        return n;
    };
    EXPECT_GT(dark_rows(0, cut_line), 0) << "the title and the first line show";
    EXPECT_EQ(dark_rows(cut_line, 200), 0) << "the cut line shows nothing, nor anything below the view";
    // Has to come after the last call of dark_rows: `data` points into the surface's own memory
    // and ends with it.
    cairo_surface_destroy(png);
}

// One table for three questions: which addresses reach the platform, what a hook changes, and
// which buttons count. With a hook the address goes there and the platform gets nothing. The left
// and the middle button open a link, the right one does not, and a file address is opened by none.
TEST_F(ViewTest, LinksOpenOnlyWebAndMailWithThePlatformOpener)
{
    struct Case {
        std::string url;
        bool hook;
        std::vector<std::string> opened;
        std::vector<std::string> hooked;
        gui::MouseButton button { gui::MouseButton::Left };
    };
    const Case cases[] = {
        { "https://example.com/", false, { "https://example.com/" }, {} },
        { "mailto:a@example.com", false, { "mailto:a@example.com" }, {} },
        { "file:///etc/passwd", false, {}, {} },
        { "https://example.com/", true, {}, { "https://example.com/" } },
        { "https://example.com/middle", false, { "https://example.com/middle" }, {}, gui::MouseButton::Middle },
        { "https://example.com/right", false, {}, {}, gui::MouseButton::Right },
    };
    for (const auto& c : cases) {
        // The log belongs to the fixture and still holds what the previous case put there. Without
        // this, the case after the hooked one would seem to have called a hook it does not have.
        hooked.clear();
        auto o = options();
        if (c.hook)
            o.link_hook = std::make_shared<const LinkHook>(
                [this](const LinkTarget& t, gui::Window&, gui::App&) { hooked.push_back(t.url); });
        // The platform keeps one list of opened addresses for the whole test. Remembering its
        // length and later comparing just the tail keeps the cases apart, since that list is not
        // cleared.
        size_t before = cx.platform().opened_urls().size();
        auto [view, window] = open("[open this link](" + c.url + ")", o);
        auto b = text_bounds(window, "open this");
        window.simulate_click({ b.left() + gui::px(10), b.top() + gui::px(8) }, c.button);
        cx.run_until_parked();
        std::vector<std::string> opened(cx.platform().opened_urls().begin() + before, cx.platform().opened_urls().end());
        EXPECT_EQ(opened, c.opened) << c.url;
        EXPECT_EQ(hooked, c.hooked) << c.url;
    }
}

// The owner's preview of a link shows as a tooltip while the pointer rests on the link; resting
// on one link asks for its preview once, the next link shows its own, and a link the owner has
// no preview for shows none.
struct PreviewCard {
    // The card's text is given an id so that the test can find it in the window. Whether the
    // element exists is how the test tells a shown preview from a hidden one.
    std::string text;
    gui::AnyElement render(gui::Window&, gui::Context<PreviewCard>&)
    {
        return gui::AnyElement(gui::div().id("link-preview").child(gui::AnyElement(gui::text(text).id("preview-text"))));
    }
};

// Offsets here count in the text as shown, without the Markdown. "See " is 4 long and "the first"
// 9, so the first link covers 4 to 13, the second 18 to 28 and the third 32 to 41.
TEST_F(ViewTest, LinksShowTheOwnersPreviewWhileThePointerRestsOnThem)
{
    auto asked = std::make_shared<std::vector<std::string>>();
    auto o = options();
    // Logs each question and makes a card, except for addresses containing "none", for which it
    // returns nullopt. The log is what shows that resting on the same link twice asks once.
    o.link_preview = std::make_shared<const LinkPreview>(
        [asked](const LinkTarget& target, gui::Window&, gui::App& app) -> std::optional<gui::AnyView> {
            asked->push_back(target.url);
            if (target.url.find("none") != std::string::npos)
                return std::nullopt;
            return gui::AnyView(app.new_entity<PreviewCard>([&](auto&) { return PreviewCard { "Preview of " + target.url }; }));
        });
    auto [view, window] = open("See [the first](https://a.example/) and [the second](https://b.example/) or "
                               "[the third](https://none.example/) here.", o);
    // Turns a text offset into a point in the window: the caret's x at that offset, halfway down
    // the line. This follows the font and the wrapping, where fixed pixel values would not.
    auto point = [&](size_t offset) {
        const ViewSelection& s = view.read(cx).selection();
        auto caret = s.caret_of({ s.painted.at(0).key, offset });
        return gui::Point<gui::Pixels> { caret->left(), caret->top() + caret->size.height * 0.5f };
    };
    auto shown = [&]() -> std::string {
        const auto* card = window.try_find("preview-text");
        return card ? card->text : "";
    };
    // Moves the pointer and then lets 500 ms pass on the test clock, because a tooltip appears
    // after a delay and not at once. The frame has to be drawn afterwards, or shown() would look
    // at the previous one.
    auto rest = [&](size_t offset) {
        window.simulate_mouse_move(point(offset));
        cx.advance_clock(std::chrono::milliseconds(500));
        cx.run_until_parked();
        window.draw();
    };
    window.simulate_mouse_move(point(1)); // on plain text: nothing
    cx.advance_clock(std::chrono::milliseconds(500));
    window.draw();
    EXPECT_EQ(shown(), "");

    rest(6);
    EXPECT_EQ(shown(), "Preview of https://a.example/");
    // Offsets 6 and 9 both lie inside the first link. Moving on within it keeps the same card, and
    // the log still has a single entry.
    rest(9); // further along the same link
    EXPECT_EQ(shown(), "Preview of https://a.example/");
    EXPECT_EQ(*asked, (std::vector<std::string> { "https://a.example/" }));

    // The length of the words written out is the offset: 23, just behind the "s" of "second" and
    // so inside the second link. The one for the third link is worked out the same way and gives
    // 37.
    rest(std::string("See the first and the s").size());
    EXPECT_EQ(shown(), "Preview of https://b.example/");
    rest(std::string("See the first and the second or the t").size());
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(asked->back(), "https://none.example/");

    window.simulate_mouse_move(point(1));
    cx.run_until_parked();
    window.draw();
    EXPECT_EQ(shown(), "") << "leaving the link hides its preview";
}

// The second link is a bare fragment, which is neither web nor mail. It still arrives at the hook,
// so a hook receives addresses that the platform opener would not be given.
TEST_F(ViewTest, TabReachesEachLinkAndEnterOpensTheFocusedOne)
{
    auto o = options();
    o.link_hook = std::make_shared<const LinkHook>(
        [this](const LinkTarget& t, gui::Window&, gui::App&) { hooked.push_back(t.url); });
    auto [view, window] = open("See [the first](https://a.example/) and then\n[the second](#other.key) here.", o);
    // Counts focus rings by their look: a border of one pixel, no fill of their own and a visible
    // border colour. The check on the fill keeps out other bordered boxes. One ring at a time is
    // expected, however many links there are.
    auto rings = [&] {
        size_t n = 0;
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->border_widths.top.value == 1
                && q->background == gui::Fill(gui::Hsla {}) && q->border_color.a > 0)
                ++n;
        return n;
    };
    EXPECT_EQ(rings(), 0u);
    // The view itself is the first stop, then each link in reading order.
    window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
    // The second step forward, from the view to its first link. With one step less the focus would
    // be on the view itself and Enter would have no link to open.
    window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
    window.draw();
    EXPECT_EQ(rings(), 1u);
    window.simulate_keystrokes("enter");
    cx.run_until_parked();
    EXPECT_EQ(hooked, (std::vector<std::string> { "https://a.example/" }));
    window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
    window.draw();
    EXPECT_EQ(rings(), 1u);
    window.simulate_keystrokes("enter");
    window.simulate_keystrokes("shift-enter"); // not a link key
    cx.run_until_parked();
    EXPECT_EQ(hooked, (std::vector<std::string> { "https://a.example/", "#other.key" }));
}

// Three windows: the loader has the picture, there is no loader, and the loader does not know the
// address. In the first the picture leaves no text behind, so the paragraph reads " and text"; in
// the other two the alt text stands in its place.
TEST_F(ViewTest, ImagesNeedTheOwnersLoaderElseShowTheirAltText)
{
    auto [with, w1] = open("![a picture](pic.png) and text", options(true));
    EXPECT_EQ(w1.find("paragraph:0").text, " and text");
    auto [without, w2] = open("![a picture](pic.png) and text", options(false));
    EXPECT_EQ(w2.find("paragraph:0").text, "a picture and text");
    auto [missing, w3] = open("![gone](https://example.com/x.png)", options(true));
    EXPECT_EQ(w3.find("paragraph:0").text, "gone");
}

TEST_F(ViewTest, TaskBoxesReportClicksToTheOwner)
{
    // The boxes are named by where their item starts: "- [ ] open" and its line break are 11
    // bytes, so the second is "task-toggle:11". The log has the same numbers.
    auto [view, window] = open("- [ ] open\n- [x] done\n", options());
    window.simulate_click(window.find("task-toggle:0").bounds.center());
    window.simulate_click(window.find("task-toggle:11").bounds.center());
    cx.run_until_parked();
    ASSERT_EQ(toggled.size(), 2u);
    // The state reported is the one the box had when it was clicked, not the one it would change
    // to: the open task reports Unchecked. The view does not edit its text, so an owner who wants
    // the opposite state has to write it into the source and set that.
    EXPECT_EQ(toggled[0], (std::pair<size_t, Checked> { 0, Checked::Unchecked }));
    EXPECT_EQ(toggled[1], (std::pair<size_t, Checked> { 11, Checked::Checked }));
}

// Ten thousand paragraphs in a window 600 high. The limits are loose on purpose: they need not
// match the fonts, just tell a screenful from the whole document.
TEST_F(ViewTest, ListModeRendersOnlyTheBlocksInView)
{
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "Paragraph number " + std::to_string(i) + " of a long document.\n\n";
    auto o = options();
    o.list_mode = true;
    auto [view, window] = open(text, o, 640, 600);
    // A text of this size may not be parsed by the time the first frame is drawn, so the test
    // waits, for 30 seconds at most, before it counts blocks. The counts would otherwise be those
    // of a document that is still incomplete.
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) {
        v.wait_for_parse(std::chrono::seconds(30), c);
    });
    cx.run_until_parked();
    ASSERT_EQ(view.read(cx).document().blocks().size(), 10000u);
    // A running total over all frames, unlike painted below, which describes the last one. That is
    // why the check after the scroll subtracts this value before comparing.
    size_t first = view.read(cx).blocks_rendered();
    EXPECT_GT(first, 10u);
    EXPECT_LT(first, 200u);
    size_t painted = view.read(cx).selection().painted.size();
    EXPECT_GT(painted, 10u);
    EXPECT_LT(painted, 60u);
    // Only those blocks were laid out and shaped.
    EXPECT_LT(view.read(cx).selection().flows_laid_out, 200u);
    EXPECT_LT(*window.update([](gui::Window& w, gui::App&) { return w.text_system().layouts_made(); }), 2000u);
    // Scrolling far down renders the blocks there, still only a screenful.
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) {
        // reveal_block gets no context and so cannot ask for a frame itself; the notify after it
        // does. reveal_offset, used further down, is given the context and needs no such call.
        v.reveal_block(5000);
        c.notify();
    });
    cx.run_until_parked();
    EXPECT_LT(view.read(cx).blocks_rendered() - first, 200u);
    // Tells whether a block was painted by comparing addresses: the key of a painted entry is the
    // address of the paragraph's content in the current document. The keys must therefore be
    // looked up anew after a change of the text, and std::get throws if the block is not a
    // paragraph.
    auto shows = [&](size_t block) {
        for (const auto& e : view.read(cx).selection().painted)
            if (e.key == &std::get<ParagraphNode>(view.read(cx).document().blocks()[block].value()).content)
                return true;
        return false;
    };
    EXPECT_TRUE(shows(5000));
    // By source offset: the block that holds it.
    size_t offset = view.read(cx).document().blocks()[7000].span()->start + 5;
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) { v.reveal_offset(offset, c); });
    cx.run_until_parked();
    EXPECT_TRUE(shows(7000));
    EXPECT_FALSE(shows(5000));
}

// The smallest alpha of the glyphs that draw `text`.
float text_alpha(const gui::TestWindow& window, std::string_view text)
{
    // Starts above any real alpha. If no run holds the text, the result is 2, and the checks that
    // ask for 1 or for less than 1 fail instead of passing on a text that was never drawn.
    float alpha = 2;
    for (const auto& p : window.scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p); run && run->text.find(text) != std::string::npos)
            alpha = std::min(alpha, run->color.a);
    return alpha;
}

// Runs once with normal and once with reduced motion. With reduced motion the new words must be
// opaque in the first frame, and no further frame may be waiting; otherwise they fade, and the
// view keeps refreshing until they are done.
TEST_F(ViewTest, StreamedTextFadesInAndRefreshesOnlyWhileItFades)
{
    for (bool reduced : { false, true }) {
        cx.app().set_reduced_motion(reduced);
        auto o = options();
        // The clock is moved by 150 ms and then by another 400. The first stop is half of the 300
        // ms, so the words must be neither invisible nor opaque; at the second, 550 ms, the fade
        // is over and the view must have stopped refreshing.
        o.fade.duration = std::chrono::milliseconds(300);
        auto [view, window] = open("Hello", o);
        view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) {
            v.append_text(" streamed words", c);
            v.wait_for_parse(std::chrono::seconds(10), c);
        });
        window.draw();
        if (reduced) {
            EXPECT_FLOAT_EQ(text_alpha(window, "streamed"), 1.f);
            EXPECT_FALSE(view.read(cx).refresh_pending());
            continue;
        }
        EXPECT_LT(text_alpha(window, "streamed"), 0.5f);
        // "Hello" was there before the append and stays opaque. Only text that is added fades, so
        // a reader does not see the earlier words flicker.
        EXPECT_FLOAT_EQ(text_alpha(window, "Hello"), 1.f);
        EXPECT_TRUE(view.read(cx).refresh_pending());
        cx.advance_clock(std::chrono::milliseconds(150));
        cx.run_until_parked();
        float mid = text_alpha(window, "streamed");
        EXPECT_GT(mid, 0.f);
        EXPECT_LT(mid, 1.f);
        cx.advance_clock(std::chrono::milliseconds(400));
        cx.run_until_parked();
        EXPECT_FLOAT_EQ(text_alpha(window, "streamed"), 1.f);
        EXPECT_FALSE(view.read(cx).refresh_pending());
    }
}

TEST_F(ViewTest, DoubleAndTriplePressesSelectAWordAndAParagraph)
{
    auto [view, window] = open("First paragraph here.\n\nSecond one with words.", options());
    auto b = text_bounds(window, "Second");
    // 115 pixels from the start of the second paragraph is meant to fall on "with". This depends
    // on the width of the test font; with another font the double press would select a different
    // word.
    gui::Point<gui::Pixels> on_with { b.left() + gui::px(115), b.top() + gui::px(8) };
    struct Case {
        uint64_t clicks;
        std::string selected;
    };
    for (const Case& c : { Case { 2, "with" }, Case { 3, "Second one with words." } }) {
        // The number of clicks is passed along with the event, so no timing is involved. Press and
        // release carry the same count: two select the word under the pointer, three the whole
        // paragraph.
        window.simulate_mouse_down(on_with, gui::MouseButton::Left, {}, c.clicks);
        window.simulate_mouse_up(on_with, gui::MouseButton::Left, {}, c.clicks);
        cx.run_until_parked();
        EXPECT_EQ(view.read(cx).selected_text(), c.selected) << c.clicks;
    }
}

TEST_F(ViewTest, RangeHighlightsColourTheirLeafUnderTheText)
{
    auto [view, window] = open("Find the needle here.\n\nNo needle in this one? It has one too.", options());
    gui::Hsla mark { 0.15f, 0.9f, 0.6f, 1 };
    // Finds the highlights by their fill. The colour was chosen for the test, so a quad with it
    // can be taken for a highlight and not for some other part of the view.
    auto quads = [&] {
        std::vector<gui::Bounds<gui::Pixels>> out;
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(mark))
                out.push_back(q->bounds);
        return out;
    };
    // A leaf is addressed by where its block starts in the source: 21 characters and two line
    // breaks make 23 here. The ranges given with it are different: they count from the start of
    // the leaf's own text.
    size_t second = std::string("Find the needle here.\n\n").size();
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        v.set_range_highlights({ { LeafKey { 0, 0 }, { { 9, 15, mark } } },
                                   { LeafKey { second, 0 }, { { 3, 9, mark }, { 30, 200, mark }, { 40, 41, mark } } } },
            c);
    });
    window.draw();
    auto drawn = quads();
    // One on the first paragraph; on the second one and the part clipped to its end.
    ASSERT_EQ(drawn.size(), 3u);
    auto first = text_bounds(window, "Find");
    EXPECT_EQ(drawn[0].top(), first.top());
    EXPECT_GT(drawn[0].left(), first.left());
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) { v.set_range_highlights({}, c); });
    window.draw();
    EXPECT_TRUE(quads().empty());
}

// What is tied to a place in the document has to move when the text does. The test goes through
// three changes: text put in front, an edit of the marked paragraph, and text appended after a
// selection.
TEST_F(ViewTest, HighlightsSelectionAndRevealRequestsFollowDocumentUpdates)
{
    const std::string first = "Find the needle here.\n\n";
    auto [view, window] = open(first + "No needle in this one.", options());
    gui::Hsla mark { 0.15f, 0.9f, 0.6f, 1 };
    auto marked_tops = [&] {
        std::vector<float> out;
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(mark))
                out.push_back(q->bounds.top().value);
        return out;
    };
    // Replaces the text and draws at once, because marked_tops() reads the scene and would
    // otherwise still see the old frame.
    auto set = [&](const std::string& text) {
        view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) { v.set_text(text, c); });
        window.draw();
    };
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        v.set_range_highlights({ { LeafKey { first.size(), 0 }, { { 3, 9, mark } } } }, c);
    });
    window.draw();
    ASSERT_EQ(marked_tops().size(), 1u);
    // A paragraph put in front moves the highlighted one down: the highlight goes with it.
    const std::string intro = "An introduction.\n\n";
    set(intro + first + "No needle in this one.");
    ASSERT_EQ(marked_tops().size(), 1u);
    EXPECT_EQ(marked_tops()[0], text_bounds(window, "No needle").top().value);
    // Editing the highlighted paragraph itself loses its place.
    set(intro + first + "A changed paragraph.");
    EXPECT_TRUE(marked_tops().empty());

    // A word selected in the first paragraph stays selected while text streams in after it.
    set("Some words to select.\n\nMore");
    auto words = text_bounds(window, "Some words");
    gui::Point<gui::Pixels> on_words { words.left() + gui::px(55), words.center().y };
    // A double press selects one word. The point was taken 55 pixels into the line, which has to
    // be on "words"; the ASSERT after it stops the test if the font puts another word there.
    window.simulate_mouse_down(on_words, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_up(on_words, gui::MouseButton::Left, {}, 2);
    cx.run_until_parked();
    ASSERT_EQ(view.read(cx).selected_text(), "words");
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) {
        // The first part continues the last paragraph, "More", and the second begins a new one, so
        // the document goes from two blocks to three. Appending leaves the earlier text as it was,
        // and the selection in it survives, unlike with the unrelated text set at the end.
        v.append_text(" text arrives.\n\nAnd a new paragraph.", c);
        v.wait_for_parse(std::chrono::seconds(10), c);
    });
    window.draw();
    EXPECT_EQ(view.read(cx).document().blocks().size(), 3u);
    EXPECT_EQ(view.read(cx).selected_text(), "words");
    // A new text that is no continuation drops it.
    set("Another text altogether.");
    EXPECT_EQ(view.read(cx).selected_text(), "");
}

// The window is 200 high and shows a few of the ninety paragraphs, so block 80 is painted only if
// the view really scrolled to it. If the request had kept its old offset, it would lead to a block
// well before that one.
TEST_F(ViewTest, ARevealRequestMovesWithTextPutInFrontOfItsBlock)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "P" + std::to_string(i) + ".\n\n";
    auto o = options();
    o.list_mode = true;
    auto [view, window] = open(text, o, 640, 200);
    std::string inserted;
    for (int i = 0; i < 30; ++i)
        inserted += "New " + std::to_string(i) + ".\n\n";
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        // Both calls stand in one update on purpose: the text is replaced before any frame could
        // have answered the request. The request is made for block 50, and thirty paragraphs are
        // then put in front, which makes it block 80.
        v.reveal_offset(v.document().blocks()[50].span()->start + 1, c);
        v.set_text(inserted + text, c);
    });
    cx.run_until_parked();
    window.draw();
    const auto& blocks = view.read(cx).document().blocks();
    ASSERT_EQ(blocks.size(), 90u);
    bool shown = false;
    for (const auto& e : view.read(cx).selection().painted)
        shown = shown || e.key == &std::get<ParagraphNode>(blocks[80].value()).content;
    EXPECT_TRUE(shown) << "the block that was 50 is 80 now";
}

// Compares a running total of measurements before and after. Appending below the visible part must
// leave it as it was; putting a paragraph in front must raise it. A long document that is streamed
// in would otherwise be measured again with each piece.
TEST_F(ViewTest, StreamedBlocksAreMeasuredWithoutMeasuringTheLeadingOnesAgain)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "Paragraph number " + std::to_string(i) + " of a long document.\n\n";
    auto o = options();
    o.list_mode = true;
    auto [view, window] = open(text, o, 640, 400);
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) { v.wait_for_parse(std::chrono::seconds(30), c); });
    cx.run_until_parked();
    window.draw();
    size_t measured = view.read(cx).blocks_measured();
    ASSERT_GT(measured, 5u);
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) {
        // The text so far ends with an empty line, so this starts a paragraph of its own, and the
        // two together bring the count from 200 to 202. Neither is in view, and so neither is
        // measured.
        v.append_text("A streamed paragraph.\n\nAnd one more.", c);
        v.wait_for_parse(std::chrono::seconds(30), c);
    });
    cx.run_until_parked();
    window.draw();
    ASSERT_EQ(view.read(cx).document().blocks().size(), 202u);
    EXPECT_EQ(view.read(cx).blocks_measured(), measured) << "the blocks in view were measured before";
    // A replace measures what is in view again.
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        v.set_text("Short.\n\n" + text, c);
        v.wait_for_parse(std::chrono::seconds(30), c);
    });
    cx.run_until_parked();
    window.draw();
    EXPECT_GT(view.read(cx).blocks_measured(), measured);
}

// A view above another element of the window.
struct Host {
    // The view gets the upper 100 pixels and an element with the id "below" the next 200, so there
    // is a place to press that belongs to the window but not to the view.
    gui::Entity<TextViewState> view;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&)
    {
        return gui::AnyElement(gui::div().flex_col().size_full()
                                   .child(gui::AnyElement(gui::div().h(gui::px(100)).child(gui::AnyView(view))))
                                   .child(gui::AnyElement(gui::div().id("below").h(gui::px(200)))));
    }
};

// Does not use open(), since that makes the view the root of the window and leaves no room beside
// it. The view is built by hand and placed in a host instead.
TEST_F(ViewTest, APressElsewhereInTheWindowEndsTheSelection)
{
    auto o = options();
    auto view = cx.new_entity<TextViewState>([o](gui::Context<TextViewState>& c) { return TextViewState(c, o); });
    view.update(cx.app(), [](TextViewState& v, gui::Context<TextViewState>& c) { v.set_text("Some words to select.", c); });
    auto host = cx.new_entity<Host>([view](auto&) { return Host { view }; });
    auto window = cx.open_window([host](gui::Window&, gui::App&) { return host; });
    window.draw();
    auto b = text_bounds(window, "Some");
    // A click count of three selects the whole paragraph, whatever word is under the pointer, so
    // the exact point does not matter as long as it is on the text.
    window.simulate_click({ b.left() + gui::px(2), b.top() + gui::px(5) }, gui::MouseButton::Left, {}, 3);
    cx.run_until_parked();
    EXPECT_EQ(view.read(cx).selected_text(), "Some words to select.");
    window.simulate_click(window.find("below").bounds.center());
    cx.run_until_parked();
    EXPECT_TRUE(view.read(cx).selection().empty());
}

// The payload offers the table twice: as plain cell texts and as Markdown. In the cells the markup
// is gone, so "**big** file" reads "big file"; the Markdown keeps it.
TEST_F(ViewTest, TablesHandTheirCopyPayloadToTheOwnersActions)
{
    auto o = options();
    std::vector<TableCopyPayload> seen;
    o.table_actions = std::make_shared<const TableActions>(
        [&seen](const TableCopyPayload& p, gui::Window&, gui::App&) {
            seen.push_back(p);
            return gui::AnyElement(gui::div().id("copy-table"));
        });
    auto [view, window] = open("| Name | Note | Size |\n|:-:|---|--:|\n| **big** file | a \\| b<br>c | 2 |\n", o);
    ASSERT_FALSE(seen.empty());
    const auto& p = seen.back();
    ASSERT_TRUE(p.header);
    EXPECT_EQ(*p.header, (std::vector<std::string> { "Name", "Note", "Size" }));
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0][0], "big file");
    // The Markdown is written anew and not copied from the source. The delimiter row gets its own
    // form, with ":--" for a column without alignment, the escaped bar stays escaped so that it
    // does not split the cell, and the line break becomes a space because a row has to stay on one
    // line.
    EXPECT_EQ(p.markdown, "| Name | Note | Size |\n| :-: | :-- | --: |\n| **big** file | a \\| b c | 2 |");
    EXPECT_TRUE(window.try_find("table-actions:0"));
    EXPECT_TRUE(window.try_find("copy-table"));
    auto [plain, w2] = open("| a |\n|---|\n| b |\n", options());
    EXPECT_FALSE(w2.try_find("table-actions:0"));
}

// Three windows with the same code: the default with its language label, one with the owner's
// actions, which take the label's place, and one whose style limits the height and scrolls.
TEST_F(ViewTest, CodeBlocksLabelTheirLanguageOrShowTheOwnersActionsOrScroll)
{
    const std::string doc = "```rust\nlet a = 1;\nlet b = 2;\nlet c = 3;\nlet d = 4;\n```\n";
    auto [labelled, w1] = open(doc, options());
    EXPECT_EQ(text_bounds(w1, "rust").size.width.value > 0, true);
    EXPECT_FALSE(w1.try_find("codeblock:0"));

    auto o = options();
    o.code_actions = std::make_shared<const CodeActions>(
        [](const CodeBlockNode&, gui::Window&, gui::App&) { return gui::AnyElement(gui::div().id("copy-code").w(gui::px(10)).h(gui::px(10))); });
    auto [acting, w2] = open(doc, o);
    EXPECT_TRUE(w2.try_find("codeblock:0"));
    EXPECT_TRUE(w2.try_find("copy-code"));
    auto records = w2.update([](gui::Window& w, gui::App&) { return w.element_records(); }).value();
    for (const auto& r : records)
        EXPECT_NE(r.text, "rust") << "no label beside the actions";

    auto scrolling = std::make_shared<TextViewStyle>(TextViewStyle::from_theme(theme::default_colors(), theme::ThemeMode::Light));
    scrolling->refinements[refinement_code_block].overflow.y = gui::Overflow::Scroll;
    // Four lines of code do not fit in 60 pixels, so there is something to scroll. Both
    // refinements are needed for this: the limit on the height and the overflow that allows
    // scrolling.
    scrolling->refinements[refinement_code_block].max_size.height = gui::Length(gui::px(60));
    auto s = options();
    s.style = scrolling;
    auto [scrolled, w3] = open(doc, s);
    auto frame = w3.find("scroll").bounds;
    EXPECT_LE(frame.size.height.value, 61.f);
    // Read before the scroll, to compare with afterwards. The label lies outside the part that
    // scrolls: it keeps its top while the first code line moves up by the 30 pixels.
    auto label = text_bounds(w3, "rust");
    w3.simulate_scroll(frame.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-30)));
    cx.run_until_parked();
    EXPECT_EQ(text_bounds(w3, "rust").top(), label.top()) << "the label stays";
    EXPECT_LT(text_bounds(w3, "let a").top(), label.top() + gui::px(14)) << "the code moved up";
}

// The input is HTML, but the expected texts are the same as they would be from Markdown, the
// language label "js" from the class name included. The click 140 pixels into the paragraph has to
// land on its link, whose address then reaches the platform.
TEST_F(ViewTest, HtmlContentRendersThroughTheSameBlocks)
{
    auto o = options();
    o.format = ContentFormat::Html;
    auto [view, window] = open("<h1>Title</h1><p>Some <b>bold</b> and <a href=\"https://example.com\">a link</a>.</p>"
                               "<ul><li>one</li><li>two</li></ul><pre><code class=\"language-js\">let x;</code></pre>",
        o);
    for (const char* text : { "Title", "Some bold and a link.", "one", "two", "let x;", "js" })
        EXPECT_GT(text_bounds(window, text).size.width.value, 0.f) << text;
    auto para = text_bounds(window, "Some");
    window.simulate_click({ para.left() + gui::px(140), para.top() + gui::px(8) });
    cx.run_until_parked();
    ASSERT_FALSE(cx.platform().opened_urls().empty());
    EXPECT_EQ(cx.platform().opened_urls().back(), "https://example.com");
}

TEST_F(ViewTest, KeysSelectAllAndCopyOnceTheViewHasFocus)
{
    // Called before the window opens, as in the other test that drives the copy by keystrokes. The
    // click comes next because the keys go to what has the focus, and pressing on the text gives
    // the view that.
    ui_base::init(cx.app());
    auto [view, window] = open("# Title\n\nFirst paragraph.\n\n- an item\n", options());
    window.simulate_click(text_bounds(window, "First").center());
    window.simulate_keystrokes("ctrl-a ctrl-c");
    ASSERT_TRUE(cx.platform().clipboard());
    EXPECT_EQ(cx.platform().clipboard()->text, view.read(cx).selected_text());
    EXPECT_NE(cx.platform().clipboard()->text.find("Title"), std::string::npos);
    EXPECT_NE(cx.platform().clipboard()->text.find("an item"), std::string::npos);
}

// The plain form joins the blocks with single line breaks, drops the markers and turns runs of
// spaces into one. The other two formats give back the source exactly as it was, its final line
// break included. Underscores, triple spaces and the star as a bullet are in the sample because
// Markdown written anew might not have them.
TEST_F(ViewTest, CopyingFollowsTheViewsCopyFormat)
{
    ui_base::init(cx.app());
    // Select all copies Markdown as the author wrote it (underscores, spacing and all).
    const std::string source = "# Title\n\nFirst  __bold__   paragraph.\n\n* an item\n";
    struct Case {
        CopyFormat format;
        ContentFormat content;
        std::string copied;
    };
    const Case cases[] = {
        { CopyFormat::Plain, ContentFormat::Markdown, "Title\nFirst bold paragraph.\nan item" },
        { CopyFormat::Markdown, ContentFormat::Markdown, source },
        { CopyFormat::MarkdownWhenMixed, ContentFormat::Markdown, source },
    };
    for (const auto& c : cases) {
        auto o = options();
        o.copy_format = c.format;
        o.format = c.content;
        auto [view, window] = open(source, o);
        window.simulate_click(text_bounds(window, "First").center());
        window.simulate_keystrokes("ctrl-a ctrl-c");
        ASSERT_TRUE(cx.platform().clipboard());
        EXPECT_EQ(cx.platform().clipboard()->text, c.copied) << static_cast<int>(c.format);
    }
}

TEST_F(ViewTest, TableBodyRowsShowTheHoverColourUnderThePointer)
{
    auto style = std::make_shared<TextViewStyle>(TextViewStyle::from_theme(theme::default_colors(), theme::ThemeMode::Light));
    // A colour the theme is not expected to use elsewhere, so that a quad filled with it can be
    // taken as the sign of a hovered row.
    gui::Hsla hover { 0.55f, 0.5f, 0.9f, 1 };
    style->table_row_hover = hover;
    auto o = options();
    o.style = style;
    auto [view, window] = open("| a | b |\n|---|---|\n| one | two |\n", o);
    auto painted = [&] {
        for (const auto& p : window.scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(hover))
                return true;
        return false;
    };
    // Rows are numbered from the header, which is 0; the first body row is 1. Both are pointed at
    // in turn, and each move needs a frame of its own, since the colour shows in what is painted
    // next.
    window.simulate_mouse_move(window.find("row:0").bounds.center());
    window.draw();
    EXPECT_FALSE(painted()) << "the header row does not";
    window.simulate_mouse_move(window.find("row:1").bounds.center());
    window.draw();
    EXPECT_TRUE(painted());
}

// The three cells are too wide for a window of 300. The style lets the table keep its width and
// scroll inside its frame, so the table must come out wider than the frame while the frame stays
// within the window.
TEST_F(ViewTest, WideTablesScrollSidewaysWhenTheStyleAsksForIt)
{
    auto style = std::make_shared<TextViewStyle>(TextViewStyle::from_theme(theme::default_colors(), theme::ThemeMode::Light));
    style->refinements[refinement_table].overflow.x = gui::Overflow::Scroll;
    auto o = options();
    o.style = style;
    std::string row = "| a long cell of words one | a long cell of words two | a long cell of words three |\n";
    auto [view, window] = open(row + "|---|---|---|\n" + row, o, 300, 400);
    auto frame = window.find("table-scroll:0").bounds;
    auto table = window.find("table:0").bounds;
    EXPECT_LE(frame.size.width.value, 300.f);
    EXPECT_GT(table.size.width.value, frame.size.width.value);
    auto before = text_bounds(window, "a long cell of words one").left();
    window.simulate_scroll(frame.center(), gui::ScrollDelta::pixels(gui::px(-80), gui::px(0)));
    cx.run_until_parked();
    EXPECT_LT(text_bounds(window, "a long cell of words one").left(), before);
}

// One window with a wide table and a tall code block, both scrolling. The same positions are read
// again after every key, so the test also sees that a key moves just the block that has the focus.
TEST_F(ViewTest, ScrollingTablesAndCodeBlocksShowABarMaskRoundCornersAndScrollByKeys)
{
    auto style = std::make_shared<TextViewStyle>(TextViewStyle::from_theme(theme::default_colors(), theme::ThemeMode::Light));
    style->refinements[refinement_table].overflow.x = gui::Overflow::Scroll;
    style->refinements[refinement_table].corner_radii = { gui::Length(gui::px(8)), gui::Length(gui::px(8)),
        gui::Length(gui::px(8)), gui::Length(gui::px(8)) };
    style->refinements[refinement_code_block].overflow.y = gui::Overflow::Scroll;
    style->refinements[refinement_code_block].max_size.height = gui::Length(gui::px(60));
    auto o = options();
    o.style = style;
    std::string row = "| a long cell of words one | a long cell of words two | a long cell of words three |\n";
    // Seven lines, well over the 60 pixels allowed by the style, so the code has room to move up
    // by more than 20 when "down" is pressed.
    std::string code = "```\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\n```\n";
    auto [view, window] = open(row + "|---|---|---|\n" + row + "\n" + code, o, 300, 400);
    auto frame = window.find("table-scroll:0").bounds;
    auto cell = [&] { return text_bounds(window, "a long cell of words one").left(); };
    auto code_top = [&] { return text_bounds(window, "line 1").top(); };
    // The starting positions; everything below is measured against them. They have to be taken
    // before the first key.
    const gui::Pixels start = cell(), code_start = code_top();

    // Rounded corners over the scrolled rows: each corner's outside painted in the background.
    size_t masks = 0;
    for (const auto& p : window.scene().primitives())
        if (const auto* path = std::get_if<gui::Path>(&p); path && path->fill == style->background
            && path->bounds.size.width.value <= 16.5f && frame.intersects(path->bounds))
            ++masks;
    // One for each corner. The masks are told apart from other paths by three things: the fill in
    // the view's background colour, a width of at most 16.5, and a place on the table's frame.
    EXPECT_EQ(masks, 4u);

    // Tab reaches the view, the table's frame, then the code block's; keys move what is focused.
    for (int i = 0; i < 2; ++i)
        window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
    window.draw();
    struct Step {
        const char* keys;
        float table_moved; // < 0: left of the start by at least that much
        float code_moved;
    };
    // "right" moves the cells at least 40 pixels to the left, and "end" at least 100. After "home"
    // they are back at the start, and "left" pressed there must change nothing. The steps run in
    // this order on the same table, each from where the last one left it.
    const Step table_steps[] = { { "right", -40, 0 }, { "end", -100, 0 }, { "home", 0, 0 }, { "left", 0, 0 } };
    for (const Step& step : table_steps) {
        window.simulate_keystrokes(step.keys);
        window.draw();
        if (step.table_moved < 0)
            EXPECT_LE((cell() - start).value, step.table_moved + 0.5f) << step.keys;
        else
            EXPECT_EQ(cell(), start) << step.keys;
        EXPECT_EQ(code_top(), code_start) << step.keys;
    }
    window.simulate_keystrokes("right");
    window.draw();
    // Lets 150 ms pass after the key so that the bar is on screen when the picture is taken and
    // the thumb is looked for. The table was moved again just before, because the last steps had
    // brought it back to its start.
    cx.advance_clock(std::chrono::milliseconds(150));
    cx.run_until_parked();
    window.draw();
    ASSERT_TRUE(window.save_png(screenshot_path("richtext-scrolled-table.png")));
    // The horizontal bar shows while the table scrolls: a thumb in the frame's bottom strip.
    bool thumb = false;
    // Accepts a quad as the thumb if it lies in the lowest 12 pixels of the frame, is narrower
    // than the frame and wider than 10. Requiring it to be narrower keeps out a bar's track or a
    // border that runs the whole width.
    for (const auto& p : window.scene().primitives())
        if (const auto* q = std::get_if<gui::Quad>(&p); q && q->bounds.top() >= frame.bottom() - gui::px(12)
            && q->bounds.bottom() <= frame.bottom() + gui::px(0.5f) && q->bounds.size.width < frame.size.width
            && q->bounds.size.width.value > 10)
            thumb = true;
    EXPECT_TRUE(thumb);

    // One more step forward takes the focus from the table to the code block. From here on "down"
    // and "home" act on the code, where before they would have gone to the table.
    window.update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
    window.draw();
    window.simulate_keystrokes("down");
    window.draw();
    EXPECT_LT(code_top().value, code_start.value - 20) << "the code moved up";
    window.simulate_keystrokes("home");
    window.draw();
    EXPECT_EQ(code_top(), code_start);
}

// Inline code "@name" becomes a mention object; a "chart" code block a chart element.
struct MentionHandler : NodeHandler {
    // Returning null leaves the node to the normal import, so other inline code stays code. A
    // value that starts with "@" is taken over: "@ann" becomes the kind "mention", for which a
    // renderer is registered, and any other name the kind "unknown", for which there is none. The
    // last field is the text used for selection and as the fallback.
    std::shared_ptr<const CustomResult> handle(const ::text::markdown::Node& node, const ImportContext&) const override
    {
        if (node.type != ::text::markdown::NodeType::InlineCode || !node.value.starts_with("@"))
            return nullptr;
        return std::make_shared<const CustomResult>(CustomResult { node.value == "@ann" ? "mention" : "unknown", {}, node.value });
    }
};
struct ChartHandler : NodeHandler {
    // Takes every language that begins with "chart" and uses its full name as the kind. So
    // "chart-unknown" is handled here too, but finds no renderer, which is the case the test
    // wants. `lang` is checked before it is read because a code block may have none.
    std::shared_ptr<const CustomResult> handle(const ::text::markdown::Node& node, const ImportContext&) const override
    {
        if (node.type != ::text::markdown::NodeType::Code || !node.lang || !node.lang->starts_with("chart"))
            return nullptr;
        return std::make_shared<const CustomResult>(CustomResult { *node.lang, {}, "a chart of " + node.value });
    }
};
struct MentionChip : InlineObjectRenderer {
    // A chip of fixed size with no text in it. Its width of 30 is checked in the window, and the
    // words "@ann" that appear in a copy must therefore come from the imported result, not from
    // what is drawn here.
    gui::AnyElement render(const CustomInline&, const gui::TextStyle&, gui::Window&, gui::App&) const override
    {
        return gui::AnyElement(gui::div().id("mention").w(gui::px(30)).h(gui::px(14)).bg(gui::Fill(gui::Hsla { 0.6f, 0.5f, 0.5f, 1 })));
    }
};
struct ChartView : CustomElementRenderer {
    gui::AnyElement render(const CustomResult& result, gui::Window&, gui::App&) const override
    {
        return gui::AnyElement(gui::div().id("chart-view").h(gui::px(40)).child(gui::AnyElement(gui::text(result.text))));
    }
};
struct NoteBox : AlertRenderer {
    // Returns an empty container and does not touch the alert's content; the view puts the blocks
    // in. The test checks this by looking for the note's text inside these bounds.
    gui::Div container(const AlertNode&, gui::Window&, gui::App&) const override
    {
        return gui::div().id("note-box").padding(gui::px(8)).bg(gui::Fill(gui::Hsla { 0.55f, 0.6f, 0.92f, 1 }));
    }
};

TEST_F(ViewTest, RegisteredRenderersDrawCustomObjectsBlocksAndAlertsAndTheRestFallsBack)
{
    // Works on a copy, so the default options, which other views use, stay as they are. Handlers
    // decide during import what a node becomes, while the renderers registered beside them are
    // looked up by kind when it is drawn; a custom object needs both to be drawn by its owner.
    auto import = std::make_shared<RichImportOptions>(*default_import_options());
    import->inline_handlers.push_back(std::make_shared<MentionHandler>());
    import->block_handlers.push_back(std::make_shared<ChartHandler>());
    import->alert_kinds["note"] = std::make_shared<NoteBox>();
    import->inline_objects["mention"] = std::shared_ptr<const InlineObjectRenderer>(std::make_shared<MentionChip>());
    import->custom_elements["chart"] = std::shared_ptr<const CustomElementRenderer>(std::make_shared<ChartView>());
    auto o = options();
    o.import_options = import;
    auto [view, window] = open("Hello `@ann` and `@bob` here.\n\n```chart\nbars\n```\n\n```chart-unknown\npie\n```\n\n"
                               "> [!NOTE]\n> Noted text.\n",
        o, 640, 400);
    ASSERT_TRUE(window.save_png(screenshot_path("richtext-custom.png")));

    // The registered object sits on the line between the texts; the other one shows its text.
    auto mention = window.find("mention").bounds;
    auto hello = text_bounds(window, "Hello");
    EXPECT_EQ(mention.size.width.value, 30.f);
    EXPECT_GT(mention.left(), hello.left() + gui::px(20));
    EXPECT_GE(mention.top(), hello.top());
    EXPECT_LE(mention.bottom(), hello.bottom() + gui::px(1));
    auto bob = text_bounds(window, "@bob");
    EXPECT_GT(bob.left(), mention.right());
    // The two pieces have to share a line, but a box and a text need not have the same centre, so
    // four pixels of difference are allowed.
    EXPECT_NEAR(bob.center().y.value, mention.center().y.value, 4.0);
    // Their texts take part in selection and copying.
    window.simulate_mouse_down({ hello.left() + gui::px(1), hello.center().y }, gui::MouseButton::Left, {}, 3);
    // A triple press selects the paragraph. The copied text shows that both objects count as text
    // there, the drawn chip just like the one that fell back to its words.
    window.simulate_mouse_up({ hello.left() + gui::px(1), hello.center().y }, gui::MouseButton::Left, {}, 3);
    cx.run_until_parked();
    EXPECT_EQ(view.read(cx).selected_text(), "Hello @ann and @bob here.");

    // A registered custom block draws itself; an unregistered one shows its result's text.
    EXPECT_TRUE(window.try_find("chart-view"));
    EXPECT_EQ(text_bounds(window, "a chart of bars").size.height.value > 0, true);
    EXPECT_EQ(text_bounds(window, "a chart of pie").size.height.value > 0, true);

    // The alert's blocks go into the registered container.
    auto note = window.find("note-box").bounds;
    EXPECT_TRUE(note.contains(text_bounds(window, "Noted text.").center()));
}

// Binds a paragraph's content to the number of an editor leaf and looks at how the view draws it:
// under the name "editor-leaf:7" instead of "paragraph:0". The other paragraph, which starts at
// byte 25 of the source, has to stay as it was.
TEST_F(ViewTest, ContentAnEditorTookOverIsDrawnAsItsLeaf)
{
    auto [view, window] = open("First `code` paragraph.\n\nSecond paragraph.\n", options());
    const auto& blocks = view.read(cx).document().blocks();
    // A reference into the view's current document. The binding is made on this very content, so
    // the text must not be replaced between binding and releasing it.
    const auto& first = blocks.at(0).as<ParagraphNode>()->content;
    EXPECT_FALSE(editor_leaf(first));
    bind_editor_leaf(first, 7);
    EXPECT_EQ(editor_leaf(first), 7u);
    // Binding gets no context and so does not cause a frame. Without the notify and the draw the
    // window would still show the paragraph under its old name; the same goes for the release
    // below.
    view.update(cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
    window.draw();
    EXPECT_EQ(window.find("editor-leaf:7").text, "First code paragraph.");
    EXPECT_TRUE(window.try_find("paragraph:25")) << "the other paragraph stays as it was";
    unbind_editor_leaf(first);
    view.update(cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
    window.draw();
    EXPECT_FALSE(window.try_find("editor-leaf:7"));
}

// A block followed only by blocks that show nothing (here a link definition) is the last one:
// it adds no spacing below itself.
TEST_F(ViewTest, ABlockFollowedOnlyByBlocksThatShowNothingAddsNoSpacing)
{
    // Measures from the bottom of the quoted text to the top of the next paragraph, so any spacing
    // the quote adds below its last block is part of the result. Both texts show the same words;
    // the second has a link definition at the end of the quote, and the two distances must agree.
    auto gap = [&](const std::string& text) {
        auto [view, window] = open(text, options());
        return (text_bounds(window, "after").top() - text_bounds(window, "first").bottom()).value;
    };
    float plain = gap("> first\n\nafter\n");
    float defined = gap("> first\n>\n> [r]: https://example.com/\n\nafter\n");
    EXPECT_FLOAT_EQ(defined, plain);
}

// With MDX switched on, an unclosed tag is a syntax error, whereas plain Markdown would take it as
// text. The view then shows a title and the parser's message. At a root size of 16 pixels the gap
// of 0.25 rem between them is 4 pixels.
TEST_F(ViewTest, AParseErrorReplacesTheDocument)
{
    auto o = options();
    auto import = std::make_shared<RichImportOptions>(*default_import_options());
    import->mdx = true;
    o.import_options = import;
    auto [view, window] = open("Some text <div unclosed", o);
    ASSERT_TRUE(view.read(cx).content().error());
    auto title = text_bounds(window, "Failed to parse content");
    auto message = text_bounds(window, *view.read(cx).content().error());
    EXPECT_FLOAT_EQ((message.top() - title.bottom()).value, 4.f); // 0.25 rem apart
    auto records = window.update([](gui::Window& w, gui::App&) { return w.element_records(); }).value();
    for (const auto& r : records)
        EXPECT_FALSE(r.text.starts_with("Some")) << "the document is not shown";
}

// Works on node lists built by hand, without a window. The index names the block whose predecessor
// is wanted, and 5, one past the last, is allowed. Breaks and definitions are passed over: from
// index 3 the search skips the definition at 2 and finds the heading of level 2. A default
// BlockPosition means that nothing shown comes before.
TEST(BlockRendering, PositionsHeadingMetricsAndShapes)
{
    RichNodes blocks;
    blocks.push_back(BreakNode {});
    blocks.push_back(HeadingNode { {}, 2, std::nullopt });
    blocks.push_back(DefinitionNode {});
    blocks.push_back(DividerNode {});
    blocks.push_back(ParagraphNode {});
    EXPECT_EQ(previous_block_position(blocks, 0), BlockPosition {});
    EXPECT_EQ(previous_block_position(blocks, 1), BlockPosition {}); // only a break before
    EXPECT_EQ(previous_block_position(blocks, 3), (BlockPosition { false, BlockPosition::Kind::Heading, 2 }));
    EXPECT_EQ(previous_block_position(blocks, 4), (BlockPosition { false, BlockPosition::Kind::Rule, 0 }));
    EXPECT_EQ(previous_block_position(blocks, 5), (BlockPosition { false, BlockPosition::Kind::Other, 0 }));
    EXPECT_FLOAT_EQ(heading_metrics(1).scale, 1.8f);
    EXPECT_FLOAT_EQ(heading_metrics(6).scale, 0.8666667f);
    // Level 9 lies outside Markdown's six levels and still has to give usable metrics.
    EXPECT_FLOAT_EQ(heading_metrics(9).top_factor, 1.4f);

    RichNodes blank;
    blank.push_back(BreakNode {});
    blank.push_back(ParagraphNode {});
    EXPECT_TRUE(blocks_are_blank(blank));
    blank.push_back(DividerNode {});
    // A break and an empty paragraph leave a list blank; a divider draws a line and ends that.
    EXPECT_FALSE(blocks_are_blank(blank));

    auto content = [](std::vector<InlineItem> items) {
        InlineContent c;
        c.items = std::move(items);
        return c;
    };
    InlineItem text;
    text.text = "words";
    InlineItem image;
    image.object = InlineImage {};
    image.object->url = "x.png";
    InlineItem code = text;
    // The style alone decides here: the text is the same "words" as before, but two bytes of it
    // are marked as code, and that is enough to make the content a flow instead of plain text. One
    // image alone is its own shape; an image next to anything else is a flow as well.
    RunStyle code_style;
    code_style.code = true;
    code.runs.push_back({ 0, 2, code_style });
    EXPECT_EQ(inline_shape(content({})), InlineShape::Empty);
    EXPECT_EQ(inline_shape(content({ text })), InlineShape::Text);
    EXPECT_EQ(inline_shape(content({ image })), InlineShape::Image);
    EXPECT_EQ(inline_shape(content({ image, text })), InlineShape::Flow);
    EXPECT_EQ(inline_shape(content({ image, image })), InlineShape::Flow);
    EXPECT_EQ(inline_shape(content({ code })), InlineShape::Flow);
}

TEST(BlockRendering, WholeBlocksAreCoveredBySelectionsThatPassThem)
{
    auto pt = [](float x, float y) { return gui::Point<gui::Pixels> { gui::px(x), gui::px(y) }; };
    // Spans x from 0 to 200 and y from 100 to 150. In the cases, 1 means that the selection covers
    // the block, 2 that it passes it by, and 0 that it is collapsed or has both ends inside. The
    // order from upper to lower point counts, so a selection that runs from above to below covers
    // the block even if its x goes backwards.
    gui::Bounds<gui::Pixels> block { { gui::px(0), gui::px(100) }, { gui::px(200), gui::px(50) } };
    struct Case {
        gui::Point<gui::Pixels> p1, p2;
        uint8_t answer;
    };
    const Case cases[] = {
        { pt(50, 120), pt(50, 120), 0 },  // collapsed
        { pt(50, 120), pt(150, 300), 1 }, // starts inside, ends below
        { pt(20, 110), pt(150, 140), 0 }, // starts and ends inside
        { pt(40, 80), pt(10, 170), 1 },   // from the line above to the line below
        { pt(40, 80), pt(60, 120), 1 },   // ends inside it
        { pt(10, 10), pt(50, 60), 2 },    // above it
        { pt(10, 160), pt(50, 190), 2 },  // below it
    };
    for (const auto& c : cases)
        EXPECT_EQ(block_selection_answer(block, c.p1, c.p2), c.answer) << c.p1.x.value << "," << c.p1.y.value;
    // A block without height is never covered, even by a selection that starts well above it and
    // ends well below.
    gui::Bounds<gui::Pixels> flat { { gui::px(0), gui::px(100) }, { gui::px(200), gui::px(0) } };
    EXPECT_EQ(block_selection_answer(flat, pt(0, 0), pt(10, 300)), 2);
    // Neither end inside: the flow from the upper to the lower point decides.
    gui::Bounds<gui::Pixels> narrow { { gui::px(300), gui::px(100) }, { gui::px(100), gui::px(50) } };
    EXPECT_TRUE(flow_covers(narrow, pt(10, 120), pt(500, 130)));  // both on its band, around its centre
    EXPECT_FALSE(flow_covers(narrow, pt(10, 120), pt(320, 130))); // ends left of its centre
    EXPECT_TRUE(flow_covers(narrow, pt(10, 80), pt(200, 300)));   // lies between the two lines
}

TEST(BlockRendering, TableColumnsShareTheWidthWithinTheirLimits)
{
    // Each measured width goes in, a natural and a smallest width come out. With 12 pixels of
    // padding on each side a lone column keeps its measured width; paddings of 20 and 12 add the 8
    // by which they exceed 24, so 300 becomes 308 and 40 becomes 48. The smallest width never
    // exceeds the natural one here: 48 gives 48, where 300 gives 64.
    struct Case {
        std::vector<float> measured;
        bool scrolling;
        std::vector<std::pair<float, float>> natural_and_min;
        TableCellFit fit {};
    };
    const TableCellFit no_wrap { 12, 12, true };
    const TableCellFit padded { 20, 12, false };
    const Case cases[] = {
        { { 48, 48 }, false, { { 47, 47 }, { 48, 48 } } },
        { { 300 }, false, { { 300, 64 } } },
        { { 300 }, true, { { 300, 160 } } },
        { { 1200 }, true, { { 1200, 480 } } },
        // Cells that keep their text on one line never shrink below it in a scrolling table.
        { { 1200 }, true, { { 1200, 1200 } }, no_wrap },
        { { 300 }, false, { { 300, 64 } }, no_wrap },
        // The cells' own paddings replace the 12 pixels on each side.
        { { 300 }, false, { { 308, 64 } }, padded },
        { { 40 }, false, { { 48, 48 } }, padded },
    };
    for (const auto& c : cases) {
        auto cols = table_columns(c.measured, 16, 1, c.scrolling, c.fit);
        ASSERT_EQ(cols.size(), c.natural_and_min.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            EXPECT_FLOAT_EQ(cols[i].natural_width, c.natural_and_min[i].first);
            EXPECT_FLOAT_EQ(cols[i].min_width, c.natural_and_min[i].second);
        }
    }
    // The fit comes from the cell refinement: paddings in pixels or rems, else 12; its white space.
    gui::StyleRefinement cell;
    // One rem at the given root size of 16 is 16 pixels. The right padding is a fraction of the
    // parent's width, which is not known at this point, so it falls back to 12.
    cell.padding.left = gui::rems(1);
    cell.padding.right = gui::relative(0.5f);
    cell.text.white_space = gui::WhiteSpace::Nowrap;
    TableCellFit fit = table_cell_fit(cell, 16);
    EXPECT_FLOAT_EQ(fit.padding_left, 16);
    EXPECT_FLOAT_EQ(fit.padding_right, 12);
    EXPECT_TRUE(fit.no_wrap);
    EXPECT_FALSE(table_cell_fit({}, 16).no_wrap);
}

// A character the owner reveals: the list scrolls to its block and then until the character is
// wholly in view; the record tells where it stood and whether it was in view already.
TEST_F(ViewTest, ARevealedCharacterComesWhollyIntoViewAndReportsWhereItStood)
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "P" + std::to_string(i) + " is a paragraph.\n\n";
    auto o = options();
    o.list_mode = true;
    auto [view, window] = open(text, o, 640, 200);
    // Asks for a character in the given block and draws frames until the request says where it
    // stood. Scrolling to a block and placing the character take more than one frame; the limit of
    // 12 keeps a request that is never answered from looping for ever, and the caller's ASSERT
    // then reports it. One more frame at the end shows the final position.
    auto reveal = [&](size_t block, size_t at) {
        auto request = view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
            return v.reveal_offset(v.document().blocks()[block].span()->start + at, c);
        });
        for (int frame = 0; frame < 12 && !request->character; ++frame) {
            cx.run_until_parked();
            window.draw();
        }
        cx.run_until_parked();
        window.draw();
        return request;
    };
    // Already in view: it says so, and nothing moves.
    auto first = reveal(1, 3);
    ASSERT_TRUE(first->character);
    EXPECT_TRUE(first->fully_visible);
    EXPECT_EQ(view.read(cx).list_handle().offset().y.value, 0.0f);
    EXPECT_GE(first->character->size.width.value, 1.0f);

    // Far below: not in view when first placed; afterwards it stands inside the window.
    auto far = reveal(45, 5);
    ASSERT_TRUE(far->character);
    EXPECT_LT(view.read(cx).list_handle().offset().y.value, 0.0f);
    const ViewSelection& s = view.read(cx).selection();
    const void* key = &std::get<ParagraphNode>(view.read(cx).document().blocks()[45].value()).content;
    // Checks the outcome independently of the record: the caret at the same place, taken from what
    // was painted last, has to lie within the 200 pixels of the window, with half a pixel allowed
    // at each edge.
    auto caret = s.caret_of({ key, 5 });
    ASSERT_TRUE(caret) << "the block of the character is drawn";
    EXPECT_GE(caret->top().value, -0.5f);
    EXPECT_LE(caret->bottom().value, 200.5f);
}

// The scopes rich text is drawn in: while a view's content is prepainted and painted the view
// is the current one, a scrolling container's bounds are the visible region inside it, and
// both stacks are empty again once the frame is drawn.
struct ScopeProbe : gui::Element {
    // What was in force at one moment: the current text view, empty outside of any, and the region
    // in which content can be seen.
    struct Seen {
        std::optional<gui::AnyEntity> view;
        gui::Bounds<gui::Pixels> visible;
    };
    explicit ScopeProbe(std::shared_ptr<std::vector<Seen>> seen)
        : seen(std::move(seen))
    { }
    std::shared_ptr<std::vector<Seen>> seen;
    // A fixed size of 10 by 10 and no children, so the probe takes part in the layout without
    // affecting what is being tested.
    gui::LayoutId request_layout(gui::Window& window, gui::App&) override
    {
        gui::Style style;
        style.size.width = gui::px(10);
        style.size.height = gui::px(10);
        return window.request_layout(style, {});
    }
    // Looks at the scopes here and again in paint(), because the two run in separate passes and
    // each has to set the scopes up for itself. Both write to the same list, so the order of the
    // entries is the order of the calls.
    void prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) override
    {
        seen->push_back({ current_text_view(app), visible_region(window, app) });
    }
    void paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) override
    {
        seen->push_back({ current_text_view(app), visible_region(window, app) });
    }
};

// One probe sits inside a view scope and a clip scope, a second one beside them. The inner
// container is placed at 20, 30 and is 50 by 40, and the test expects exactly these bounds as the
// visible region.
struct ScopeHost {
    gui::AnyEntity view;
    std::shared_ptr<std::vector<ScopeProbe::Seen>> seen;
    gui::AnyElement render(gui::Window&, gui::Context<ScopeHost>&)
    {
        // A container that scrolls what it holds, as a wide table does.
        auto scroller = gui::div().w(gui::px(50)).h(gui::px(40)).overflow_hidden().child(gui::AnyElement(ScopeProbe(seen)));
        auto clipped = gui::div().absolute().left(gui::px(20)).top(gui::px(30))
                           .child(gui::AnyElement(ClipScope(gui::AnyElement(std::move(scroller)))));
        return gui::AnyElement(gui::div().size_full().relative()
                .child(gui::AnyElement(ViewScope(view, gui::AnyElement(std::move(clipped)))))
                .child(gui::AnyElement(ScopeProbe(seen))));
    }
};

TEST_F(ViewTest, ViewsAndScrollingContainersAreTheScopesOfWhatTheyHold)
{
    auto [view, window] = open("Some text.", options(), 200, 120);
    auto seen = std::make_shared<std::vector<ScopeProbe::Seen>>();
    auto host = cx.new_entity<ScopeHost>([&](auto&) { return ScopeHost { gui::AnyEntity(view), seen }; });
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(200), gui::px(120) } };
    auto second = cx.open_window(wo, [host](gui::Window&, gui::App&) { return host; });
    second.draw();
    // Two probes, two passes each. The whole tree is prepainted before any of it is painted, so
    // the entries alternate: 0 and 2 come from the probe inside the scopes, 1 and 3 from the one
    // outside.
    ASSERT_EQ(seen->size(), 4u);
    gui::Bounds<gui::Pixels> table { { gui::px(20), gui::px(30) }, { gui::px(50), gui::px(40) } };
    for (size_t i : { 0, 2 }) {
        ASSERT_TRUE((*seen)[i].view) << i;
        EXPECT_EQ((*seen)[i].view->id(), view.id()) << i;
        EXPECT_EQ((*seen)[i].visible, table) << i;
    }
    for (size_t i : { 1, 3 }) {
        EXPECT_FALSE((*seen)[i].view) << "outside the view " << i;
        EXPECT_EQ((*seen)[i].visible.size.width.value, 200.0f) << "outside the container " << i;
    }
    // Whatever was pushed during the frame has been taken off again. An entry left behind would
    // make elements of the next frame believe that they are inside a view that has ended.
    EXPECT_FALSE(GlobalState::global(cx.app()).text_view_stack.top());
    EXPECT_FALSE(GlobalState::global(cx.app()).clip_stack.top());
}

// A view draws in the colour of the text around it; white text over a style made for a light
// page also makes the muted text, borders, selection and code boxes from white.
TEST(TextColors, ThePagesTextColourLeadsAndFarOnesDeriveTheRest)
{
    const TextViewStyle light = *default_rich_style();
    EXPECT_NEAR(perceptual_lightness({ 0, 0, 1, 1 }), 1.0f, 1e-3f);
    EXPECT_NEAR(perceptual_lightness({ 0, 0, 0, 1 }), 0.0f, 1e-3f);
    const gui::Hsla white { 0, 0, 1, 1 };
    // White is far from the dark text of the default style, so the other colours are rebuilt from
    // it with different alphas, such as 0.7 for muted text and 0.25 for borders. Colours made for
    // dark text on a light page would hardly show beside white text.
    TextViewStyle derived = with_text_color(light, white);
    EXPECT_EQ(derived.text_color, white);
    EXPECT_EQ(derived.muted_text_color, (gui::Hsla { 0, 0, 1, 0.7f }));
    EXPECT_EQ(derived.selection, (gui::Hsla { 0, 0, 1, 0.12f }));
    EXPECT_EQ(derived.border_color, (gui::Hsla { 0, 0, 1, 0.25f }));
    EXPECT_EQ(derived.code_background, (gui::Hsla { 0, 0, 1, 0.12f }));
    EXPECT_EQ(derived.refinements[refinement_inline_code].text.color, white);
    EXPECT_EQ(derived.link_color, light.link_color) << "links keep their own colour";
    // A text colour close to the style's changes only the text.
    gui::Hsla near = light.text_color;
    // A tenth more lightness, held at 1, is a small step away. The text takes the new colour while
    // the muted text and the selection keep those of the style.
    near.l = std::min(1.0f, near.l + 0.1f);
    TextViewStyle nudged = with_text_color(light, near);
    EXPECT_EQ(nudged.text_color, near);
    EXPECT_EQ(nudged.muted_text_color, light.muted_text_color);
    EXPECT_EQ(nudged.selection, light.selection);
}

struct WhiteHost {
    gui::AnyElement render(gui::Window&, gui::Context<WhiteHost>&)
    {
        // Sets white on an element around the view and nothing on the view itself, so any white in
        // its text must have been inherited.
        return gui::AnyElement(gui::div().size_full().bg(gui::Fill(gui::Hsla { 0.6f, 0.5f, 0.25f, 1 }))
                .text_color(gui::Hsla { 0, 0, 1, 1 })
                .child(gui::AnyElement(TextView(gui::ElementId("white"), "Plain words.\n\n- an item"))));
    }
};

TEST_F(ViewTest, AViewTakesTheColourOfTheTextAroundIt)
{
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(300), gui::px(120) } };
    auto host = cx.new_entity<WhiteHost>([](auto&) { return WhiteHost {}; });
    auto window = cx.open_window(wo, [host](gui::Window&, gui::App&) { return host; });
    window.draw();
    // Collects the colour of each drawn text by its words; if the same words are drawn twice, the
    // later run counts. The bullet is searched for and not looked up, because its run may hold
    // more than that one character.
    std::map<std::string, gui::Hsla> colors;
    for (const auto& p : window.scene().primitives())
        if (const auto* g = std::get_if<gui::GlyphRun>(&p))
            colors[g->text] = g->color;
    EXPECT_EQ(colors["Plain words."], (gui::Hsla { 0, 0, 1, 1 }));
    bool marker = false;
    for (const auto& [text, color] : colors)
        if (text.find("•") != std::string::npos) {
            marker = true;
            EXPECT_EQ(color, (gui::Hsla { 0, 0, 1, 0.7f })) << "the list marker is muted white";
        }
    EXPECT_TRUE(marker);
    ASSERT_TRUE(window.save_png(screenshot_path("richtext-white-text.png")));
}

} // namespace
} // namespace ui_base::text
