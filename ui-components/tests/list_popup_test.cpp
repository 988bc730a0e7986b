// The list popup of a text input on the test platform, with a real input state: typing asks
// the delegate once per changed text (only the last of quick changes), only while the input
// is focused; Up and Down move the highlight without moving the caret while open and move the
// caret while closed; Down on a closed popup refreshes it; Enter accepts or reaches the input;
// Escape cancels; presses inside keep it, presses elsewhere and focus loss hide it.
#include "ui-components/input/list_popup.hpp"

#include <gtest/gtest.h>

#include "gui/assets.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window_input.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/input/element.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace ui_components::list_popup {
namespace {

using gui::px;
using Input = ui_base::input::state::InputBaseState<ui_base::input::kind::InputMode>;

// Choices that start with the query; the empty query lists everything.
struct Fruits final : ListPopupDelegate {
    std::vector<std::string> all { "apple", "apricot", "banana" };
    std::vector<std::string> items;
    std::optional<std::size_t> selected;
    std::vector<std::string> log;
    void filter(const std::string& q)
    {
        items.clear();
        for (const auto& f : all)
            if (f.rfind(q, 0) == 0)
                items.push_back(f);
        selected = items.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    void set_query(const std::string& text, std::uintptr_t, gui::Window&, gui::App&) override
    {
        log.push_back("query " + text);
        filter(text);
    }
    bool has_items(const gui::App&) const override { return !items.empty(); }
    std::optional<std::string> selected_item(const gui::App&) const override
    {
        return selected ? std::optional<std::string>(items[*selected]) : std::nullopt;
    }
    void refresh(std::uintptr_t, gui::Window&, gui::App&) override
    {
        log.push_back("refresh");
        filter("");
    }
    void select_next(gui::Window&, gui::App&) override { selected = selected ? (*selected + 1) % items.size() : 0; }
    void select_prev(gui::Window&, gui::App&) override { selected = selected && *selected > 0 ? *selected - 1 : items.size() - 1; }
    void confirm(gui::Window&, gui::App&, const std::string& value) override
    {
        log.push_back("confirm " + value);
        items.clear();
    }
    void cancel(gui::Window&, gui::App&) override
    {
        log.push_back("cancel");
        items.clear();
    }
};

struct View {
    gui::Entity<Input> input;
    gui::Entity<Menu> menu;
    gui::FocusHandle other;
    std::vector<gui::Subscription> subs;
    int enters { 0 };
    int ups_passed { 0 };
    gui::AnyElement render(gui::Window&, gui::Context<View>& cx)
    {
        auto field = gui::interactive(gui::AnyElement(gui::div().id("field").w(px(200)).h(px(24)).child(
            gui::AnyElement(ui_base::input::element::InputTextElement<ui_base::input::kind::InputMode>(input)))));
        gui::Div root = gui::v_flex();
        root.size_full().items_start();
        root.child(gui::AnyElement(with_list_popup_keys(std::move(field), menu, input)));
        if (menu.read(cx.app()).is_open(cx.app())) {
            auto rows = gui::v_flex();
            for (const auto& item : static_cast<const Fruits&>(*menu.read(cx.app()).delegate()).items)
                rows.child(gui::AnyElement(gui::div().id("choice-" + item).w(px(150)).h(px(20))));
            root.child(list_popup_container(menu, gui::AnyElement(std::move(rows)), 1, 8, cx.app()));
        }
        root.child(gui::AnyElement(gui::interactive(gui::AnyElement(gui::div().id("other").w(px(50)).h(px(20)))).track_focus(other)));
        auto self = cx.weak_entity();
        return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(root)))
                .on_action<ui_base::input::MoveUp>([self](const auto&, gui::DispatchContext& d) {
                    (void)self.update(*d.app(), [](View& v, auto&) { ++v.ups_passed; });
                }));
    }
};

struct ListPopupFixture : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<View>> view;
    std::shared_ptr<Fruits> fruits = std::make_shared<Fruits>();

    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        cx.update([](gui::App& app) { init(app); });
        window.emplace(cx.open_window([&](gui::Window& w, gui::App& app) {
            auto input = app.new_entity<Input>([&](gui::Context<Input>& c) { return Input(w, c); });
            auto menu = app.new_entity<Menu>([&](auto&) { return Menu(fruits); });
            view = app.new_entity<View>([&](gui::Context<View>& c) {
                View v { input, menu, app.focus_handle(), {} };
                v.subs.push_back(subscribe_to_input(menu, input, w.handle(), app));
                v.subs.push_back(c.observe(menu, [](View&, auto, gui::Context<View>& vc) { vc.notify(); }));
                v.subs.push_back(c.template subscribe<ui_base::input::mode::InputEvent>(input,
                    [](View& self, auto, const ui_base::input::mode::InputEvent& e, auto&) {
                        if (e.kind == ui_base::input::mode::InputEvent::Kind::PressEnter)
                            ++self.enters;
                    }));
                return v;
            });
            return *view;
        }));
        draw();
        focus_input();
    }
    void draw()
    {
        cx.run_until_parked();
        window->draw();
    }
    const View& v() { return view->read(cx.app()); }
    const Menu& menu() { return v().menu.read(cx.app()); }
    bool open() { return menu().is_open(cx.app()); }
    std::size_t caret() { return v().input.read(cx.app()).cursor_offset().value; }
    void focus_input()
    {
        window->update([&](gui::Window& w, gui::App& app) {
            v().input.update(app, [&](Input& i, gui::Context<Input>& c) { i.focus(w, c); });
        });
        draw();
    }
    void keys(std::string_view k)
    {
        window->simulate_keystrokes(k);
        draw();
    }
    // Replaces the whole text once per entry, all in one event.
    void set_texts(std::vector<std::string> texts)
    {
        window->update([&](gui::Window& w, gui::App& app) {
            v().input.update(app, [&](Input& i, gui::Context<Input>& c) {
                for (const auto& t : texts)
                    i.replace_text_in_range(i.range_to_utf16({ ui_base::text::ByteCount(0), ui_base::text::ByteCount(i.value().size()) }), t, w, c);
            });
        });
        draw();
    }
};

TEST_F(ListPopupFixture, TypingAsksTheDelegateOncePerChangedText)
{
    window->simulate_input("ap");
    draw();
    ASSERT_TRUE(open());
    EXPECT_TRUE(window->try_find("choice-apricot"));
    EXPECT_TRUE(ui_base::GlobalState::any_popover_open(cx.app()));
    fruits->log.clear();

    set_texts({ "a", "ban" }); // two quick changes: only the last is asked for
    EXPECT_EQ(fruits->log, std::vector<std::string> { "query ban" });
    fruits->log.clear();
    set_texts({ "ap", "ban" }); // back to the same text: the delegate is not asked again
    set_texts({ "ban" });
    EXPECT_TRUE(fruits->log.empty());

    // A programmatic change of an input that is not focused opens nothing.
    keys("escape");
    window->update([&](gui::Window& w, gui::App&) { w.input().focus(v().other); });
    draw();
    EXPECT_FALSE(menu().shown()); // the focus loss hid it
    set_texts({ "apple" });
    EXPECT_FALSE(open());
    EXPECT_FALSE(ui_base::GlobalState::any_popover_open(cx.app()));
}

TEST_F(ListPopupFixture, ArrowsMoveTheHighlightOnlyWhileOpen)
{
    // Down on a closed popup with unchanged (empty) text refreshes it, and it opens.
    keys("down");
    EXPECT_EQ(fruits->log, std::vector<std::string> { "refresh" });
    ASSERT_TRUE(open());
    window->simulate_input("a");
    draw();
    ASSERT_EQ(caret(), 1u);
    keys("down");
    EXPECT_EQ(fruits->selected, 1u);
    keys("up up");
    EXPECT_EQ(fruits->selected, 1u); // 1 → 0 → wraps to the last of two
    EXPECT_EQ(caret(), 1u);

    keys("escape");
    EXPECT_EQ(fruits->log.back(), "cancel");
    EXPECT_FALSE(open());
    EXPECT_EQ(v().ups_passed, 0);
    keys("up"); // closed: Up goes on past the popup (a single-line input leaves it to its parent)
    EXPECT_EQ(v().ups_passed, 1);
}

TEST_F(ListPopupFixture, EnterAcceptsTheHighlightOrReachesTheInput)
{
    window->simulate_input("apr");
    draw();
    ASSERT_TRUE(open());
    keys("enter");
    EXPECT_EQ(fruits->log.back(), "confirm apricot");
    EXPECT_EQ(v().enters, 0);
    EXPECT_FALSE(open());

    window->simulate_input("i");
    draw();
    ASSERT_TRUE(open());
    fruits->selected.reset();
    keys("enter");
    EXPECT_FALSE(menu().shown());
    EXPECT_EQ(v().enters, 1);
}

TEST_F(ListPopupFixture, PressesInsideKeepItAndPressesElsewhereHideIt)
{
    window->simulate_input("ap");
    draw();
    ASSERT_TRUE(open());
    auto popup = window->find("list-popup").bounds;
    ASSERT_EQ(menu().popup_bounds(), popup);
    window->simulate_click(window->find("choice-apple").bounds.center());
    draw();
    EXPECT_TRUE(open());
    EXPECT_EQ(caret(), 2u);
    window->simulate_click({ px(600), px(500) });
    draw();
    EXPECT_FALSE(open());
    EXPECT_FALSE(window->try_find("list-popup"));
}

TEST(ListPopupStyle, EntryAnimationScalesOffsetOpacityAndShadow)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { init(app); });
    gui::StyleRefinement style;
    list_popup_entry_style(style, 0.5f, 8, theme::Theme::global(cx.app()));
    EXPECT_EQ(style.inset.top, gui::Length(px(4)));
    EXPECT_EQ(style.opacity, 0.5f);
    ASSERT_EQ(style.box_shadows->size(), 3u);
    EXPECT_FLOAT_EQ((*style.box_shadows)[1].color.a, 0.1f * 0.125f);
}

} // namespace
} // namespace ui_components::list_popup
