// The list popup of a single-line input: typed text reaches the delegate once per change,
// Up/Down/Enter/Escape go to the popup while it is open and to the input otherwise, and
// presses inside keep it open while presses elsewhere close it.
#include "gui/context.hpp"
#include "ui-components/input/list_popup.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "ui-components/input/tests/input_fixture.hpp"

namespace ui_components::input {
namespace {

using testing::Area;
using testing::Field;
using testing::FormWindow;
using ::text::ByteCount;

// Fruits whose names start with the query; the log says what the popup asked.
class Fruits final : public list_popup::ListPopupDelegate {
public:
    // Grows by one entry per query, refresh, confirm or cancel, so tests compare its last entry or
    // its size to see whether a key or text reached the delegate.
    std::vector<std::string> log;
    std::vector<std::string> shown;
    // Index into `shown`. A new filter run resets it, so an index from an earlier, longer list
    // does not carry over to the new rows.
    std::optional<std::size_t> highlight;
    bool down_opens { true };

    void set_query(const std::string& text, std::uint64_t, gui::Window&, gui::App&) override
    {
        log.push_back("query " + text);
        filter(text);
    }
    void refresh(std::uint64_t, gui::Window&, gui::App&) override
    {
        log.push_back("refresh");
        // A refresh brings no text, so the last query is filtered again. This refills `shown`
        // after cancel or confirm has emptied it.
        filter(m_last);
    }
    bool has_items(const gui::App&) const override { return !shown.empty(); }
    std::optional<std::size_t> selected_item(const gui::App&) const override { return highlight; }
    // With two rows shown the highlight goes none, 0, 1 and back to 0, while select_prev goes from
    // none or 0 to the last row.
    void select_next(gui::Window&, gui::App&) override { highlight = highlight ? (*highlight + 1) % shown.size() : 0; }
    void select_prev(gui::Window&, gui::App&) override { highlight = highlight && *highlight > 0 ? *highlight - 1 : shown.size() - 1; }
    void confirm(gui::Window&, gui::App&, std::size_t item) override
    {
        // The name is read from `shown` before the list is emptied; in the other order `item`
        // would index an empty vector.
        log.push_back("confirm " + shown[item]);
        // An empty `shown` makes has_items false, which is how the delegate tells the popup that
        // there is nothing left to list.
        shown.clear();
    }
    void cancel(gui::Window&, gui::App&) override
    {
        log.push_back("cancel");
        shown.clear();
    }
    gui::AnyElement render_rows(gui::Window&, gui::App&) override
    {
        gui::Div rows = gui::div().flex_col();
        // The index becomes part of the row's id, so tests find the first row as "fruit:0" and the
        // second as "fruit:1".
        for (std::size_t i = 0; i < shown.size(); ++i)
            rows.child(gui::AnyElement(gui::div().id(gui::ElementId("fruit", static_cast<std::int64_t>(i))).h(gui::px(20)).child(shown[i])));
        return gui::AnyElement(std::move(rows));
    }
    bool opens_with_down() const override { return down_opens; }

private:
    void filter(const std::string& text)
    {
        m_last = text;
        shown.clear();
        highlight.reset();
        // rfind with position 0 matches only at the start: "a" and "ap" both give apple and
        // apricot, "b" gives banana, "zz" gives none. Empty text is excluded explicitly, as it is
        // a prefix of every name.
        for (const char* f : { "apple", "apricot", "banana" })
            if (!text.empty() && std::string(f).rfind(text, 0) == 0)
                shown.push_back(f);
    }
    std::string m_last;
};

struct Popup {
    std::shared_ptr<Fruits> fruits = std::make_shared<Fruits>();
    std::unique_ptr<FormWindow> form;

    Popup()
    {
        // The render callback captures its own shared pointer, so each frame uses the same
        // delegate whose log the tests read through `fruits`.
        auto delegate = fruits;
        form = std::make_unique<FormWindow>([delegate](const Field& f, const Area&, gui::Window& w, gui::App& a) {
            std::vector<gui::AnyElement> out;
            out.push_back(Input(f).id("frame").list_popup(delegate).render(w, a));
            return out;
        });
        // Simulated text and keystrokes go to the focused element, so the field needs focus before
        // the first type or keys call.
        form->focus_field();
    }
    void type(std::string_view text)
    {
        form->window().simulate_input(text);
        form->cx().run_until_parked();
        form->draw();
        // Past the popup's entry animation.
        form->cx().advance_clock(std::chrono::milliseconds(200));
        form->draw();
    }
    void keys(std::string_view keys)
    {
        form->window().simulate_keystrokes(keys);
        form->cx().run_until_parked();
        form->draw();
    }
    const gui::ElementRecord* list()
    {
        // Searches the records of the drawn elements, so the answer is as recent as the last draw.
        // Tests call this again after each step instead of keeping the pointer.
        for (const auto& r : form->window().elements())
            if (r.id.rfind("input-list", 0) == 0)
                return &r;
        return nullptr;
    }
};

TEST(InputListPopup, TypingQueriesTheDelegateAndKeysGoToTheOpenPopup)
{
    Popup p;
    p.type("a");
    ASSERT_NE(p.list(), nullptr);
    // The whole log is compared: one typed change asks once, although type draws two frames.
    EXPECT_EQ(p.fruits->log, std::vector<std::string> { "query a" });
    EXPECT_NE(p.form->try_find("fruit:1"), nullptr);
    // Below the input, as wide as it.
    EXPECT_GE(p.list()->bounds.top(), p.form->find("frame").bounds.bottom());
    EXPECT_EQ(p.list()->bounds.size.width, p.form->find("frame").bounds.size.width);

    // The highlight goes from none to 0, then 1, then back to 0, so the Enter below confirms
    // apple.
    p.keys("down down up");
    EXPECT_EQ(p.fruits->highlight, std::optional<std::size_t>(0));
    EXPECT_EQ(p.form->field_state().cursor_offset(), ByteCount(1)) << "the caret stays";
    EXPECT_TRUE(ui_base::GlobalState::any_popover_open(p.form->cx().app()));
    p.keys("enter");
    EXPECT_EQ(p.fruits->log.back(), "confirm apple");
    EXPECT_EQ(p.list(), nullptr);
    EXPECT_FALSE(ui_base::GlobalState::any_popover_open(p.form->cx().app()));

    // Typing the same text again asks nothing; Escape cancels through the delegate.
    auto asked = p.fruits->log.size();
    // Selecting everything first makes the typed "a" replace the old one. The value ends as it
    // began, so the log must not grow.
    p.keys("ctrl-a");
    p.type("a");
    EXPECT_EQ(p.form->field_state().value(), "a");
    EXPECT_EQ(p.fruits->log.size(), asked);
    p.keys("ctrl-a");
    p.type("b");
    ASSERT_NE(p.list(), nullptr);
    p.keys("escape");
    EXPECT_EQ(p.fruits->log.back(), "cancel");
    EXPECT_EQ(p.list(), nullptr);
}

TEST(InputListPopup, ClosedPopupLeavesTheKeysToTheInput)
{
    Popup p;
    p.fruits->down_opens = false;
    p.type("zz");
    EXPECT_EQ(p.list(), nullptr) << "no fruit starts with zz";
    auto asked = p.fruits->log.size();
    // Moving the caret changes no text, so it must not cause a query either.
    p.keys("left");
    p.keys("down up");
    EXPECT_EQ(p.fruits->log.size(), asked) << "a popup that Down does not open leaves the keys alone";
    EXPECT_EQ(p.list(), nullptr);
    // Enter with nothing highlighted closes the popup and reaches the input.
    p.keys("ctrl-a");
    // "b" lists banana, but filter has reset the highlight, so Enter finds no item to confirm.
    p.type("b");
    ASSERT_NE(p.list(), nullptr);
    int entered = 0;
    auto sub = p.form->cx().app().subscribe<ui_base::input::state::InputEvent>(p.form->field(),
        [&](const auto&, const ui_base::input::state::InputEvent& e, gui::App&) {
            // Counts only Enter events, as the field may emit other kinds too; the total must be
            // exactly one.
            entered += e.kind == ui_base::input::state::InputEvent::Kind::PressEnter ? 1 : 0;
        });
    p.keys("enter");
    EXPECT_EQ(p.list(), nullptr);
    EXPECT_EQ(entered, 1);
}

TEST(InputListPopup, DownOnAClosedPopupRefreshesAnUnchangedQuery)
{
    Popup p;
    p.type("ap");
    // Cancel empties `shown` but leaves "ap" as the last query, so Down can bring back the same
    // two fruits through refresh, without a new query.
    p.keys("escape");
    ASSERT_EQ(p.list(), nullptr);
    p.keys("down");
    EXPECT_EQ(p.fruits->log.back(), "refresh");
    ASSERT_NE(p.list(), nullptr);
    EXPECT_EQ(p.form->field_state().cursor_offset(), ByteCount(2));
}

TEST(InputListPopup, PressesInsideKeepItPressesOutsideCloseIt)
{
    Popup p;
    p.type("a");
    ASSERT_NE(p.list(), nullptr);
    // The rows carry no click handler of their own, so this checks the press alone: the list stays
    // and the caret remains after the "a".
    p.form->click(p.form->find("fruit:0").bounds.center());
    EXPECT_NE(p.list(), nullptr);
    EXPECT_EQ(p.form->field_state().cursor_offset(), ByteCount(1));
    p.form->click({ gui::px(500), gui::px(350) });
    EXPECT_EQ(p.list(), nullptr);
}

TEST(InputListPopup, ProgrammaticTextOpensNothing)
{
    Popup p;
    p.form->with_field([](auto& s, gui::Window& w, auto& cx) { s.set_value("apple", w, cx); });
    p.form->draw();
    EXPECT_EQ(p.list(), nullptr);
    // An empty log shows that set_value does not even ask the delegate, which would have offered
    // apple.
    EXPECT_TRUE(p.fruits->log.empty());
}

} // namespace
} // namespace ui_components::input
