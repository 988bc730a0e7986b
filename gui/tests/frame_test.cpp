// What a frame costs and keeps: element records only where the platform asks for them, and
// shaped text that survives other windows' frames.
#include <gtest/gtest.h>

#include <functional>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

struct FnView {
    std::function<AnyElement(Window&, App&)> build;
    AnyElement render(Window& window, Context<FnView>& cx) { return build(window, cx); }
};

WindowOptions sized(float w, float h)
{
    WindowOptions o;
    o.bounds = Bounds<Pixels> { {}, { px(w), px(h) } };
    return o;
}

AnyElement labels(int first)
{
    auto box = div().id("labels").flex_col();
    for (int i = first; i < first + 20; ++i)
        box.child(div().id(ElementId("label", i)).child("label number " + std::to_string(i)));
    return AnyElement(std::move(box));
}

TEST(FrameCost, ElementRecordsAreBuiltOnlyWhenTheWindowKeepsThem)
{
    TestAppContext cx;
    auto view = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(0); } }; });
    TestWindow window = cx.open_window(sized(300, 600), [view](Window&, App&) { return view; });
    EXPECT_NE(window.try_find("labels"), nullptr) << "the test platform asks for records";
    (void)window.update([](Window& w, App&) { w.set_keeps_element_records(false); });
    view.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
    cx.run_until_parked();
    EXPECT_TRUE(window.elements().empty());
    EXPECT_FALSE(window.scene().empty()) << "the frame still paints";
}

TEST(FrameCost, TwoWindowsKeepEachOthersShapedText)
{
    TestAppContext cx;
    auto a = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(0); } }; });
    auto b = cx.new_entity<FnView>([](auto&) { return FnView { [](Window&, App&) { return labels(100); } }; });
    TestWindow first = cx.open_window(sized(300, 600), [a](Window&, App&) { return a; });
    TestWindow second = cx.open_window(sized(300, 600), [b](Window&, App&) { return b; });
    cx.run_until_parked();
    auto made = [&] { return *first.update([](Window& w, App&) { return w.text_system().layouts_made(); }); };
    std::size_t before = made();
    for (int i = 0; i < 5; ++i) {
        a.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
        cx.run_until_parked();
        b.update(cx, [](FnView&, Context<FnView>& c) { c.notify(); });
        cx.run_until_parked();
    }
    EXPECT_EQ(made(), before) << "each window's frames find their shapes although the other drew in between";
}

} // namespace
