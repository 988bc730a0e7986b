// What the code editor shows inside its rows besides the text, on the test platform with the
// pinned fonts: inlay hints and inline token chips (the room they take, the label painted in
// it, carets, clicks, keys and selections that step around them) and the inline suggestion of
// a completion provider (a fake that answers as the language client would).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "ui-base/input/element.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/input/tests/editor_window_fixture.hpp"
#include "ui-base/theme/theme.hpp"
#include "ui-components/theme/theme.hpp"

namespace {

using namespace ui_components::input;
using ui_base::input::display_map::Inlay;
namespace cm = ui_base::input::completions;
using ui_base::input::state::EditorState;
using ::text::ByteCount;
using ::text::ByteRange;

// The language client's side of inline suggestions: fixed items, every request recorded.
class FakeInline : public cm::CompletionProvider {
public:
    std::vector<cm::InlineCompletionItem> items;
    std::vector<std::pair<std::size_t, cm::InlineTriggerKind>> requests;
    std::vector<std::string> accepted;
    gui::Task<cm::CompletionList> completions_at(const ::text::Rope&, ByteCount, const cm::CompletionTrigger&, gui::App&) override
    {
        return gui::Task<cm::CompletionList>::ready(std::vector<cm::CompletionItem> { { .label = "menu_item" } });
    }
    bool is_completion_trigger(ByteCount, std::string_view, gui::App&) override { return false; }
    gui::Task<cm::InlineCompletionList> inline_completions(const ::text::Rope&, ByteCount offset, cm::InlineTriggerKind kind, gui::App&) override
    {
        requests.emplace_back(offset.value, kind);
        return gui::Task<cm::InlineCompletionList>::ready(items);
    }
    void accept_inline_completion(const std::string& command, gui::App&) override { accepted.push_back(command); }
};

class InlayWindow : public ui_components::input::testing::EditorTestWindow {
public:
    explicit InlayWindow(std::string_view text, float width = 640)
        : EditorTestWindow(text, { .width = width, .caret_at_start = false })
    {
    }
    // The caret's x (window pixels) at an offset.
    float x_at(std::size_t offset)
    {
        auto box = state().bounds_for_range(ByteCount(offset), ByteCount(offset));
        EXPECT_TRUE(box.has_value());
        return box ? box->origin.x.value : -1.0f;
    }
    float y_mid(std::size_t offset)
    {
        auto box = state().bounds_for_range(ByteCount(offset), ByteCount(offset));
        return box ? (box->origin.y + box->size.height / 2.0f).value : -1.0f;
    }
    void click(float x, float y)
    {
        window().simulate_click({ gui::px(x), gui::px(y) });
        draw();
    }
    std::size_t caret() { return state().cursor_offset().value; }
    // What the editor's owner renders it with.
    void set_disabled(bool on)
    {
        *options().disabled = on;
        refresh();
    }
    void move_pointer(float x, float y)
    {
        window().simulate_mouse_move({ gui::px(x), gui::px(y) });
        draw();
    }
    void type(std::string_view text)
    {
        window().simulate_input(text);
        draw();
    }
    const gui::GlyphRun* run_with_text(std::string_view text)
    {
        for (const auto& p : window().scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p))
                if (run->text == text)
                    return run;
        return nullptr;
    }
};

TEST(EditorInlays, ALabelTakesItsRoomBeforeItsOffsetAndCaretsClicksAndKeysStepAroundIt)
{
    std::string text = "fn f(a: i32) {}\nlet v = f(1);\n";
    std::size_t one = text.find("(1") + 1;
    InlayWindow w(text);
    float before_paren = w.x_at(one - 1), at_one = w.x_at(one), after_one = w.x_at(one + 1);
    float char_width = at_one - before_paren; // "(" in the monospace font
    ASSERT_GT(char_width, 1.0f);
    EXPECT_NEAR(after_one - at_one, char_width, 0.01f);

    w.update([&](EditorState& s, gui::Window& win, auto& c) { s.set_inlay_hints({ Inlay { one, "a:" } }, std::nullopt, win, c); });
    float room = 0;
    w.window().update([&](gui::Window& win, gui::App&) { room = static_cast<float>(w.state().display_map().inlay_width("a:", win.text_system())); });
    EXPECT_GT(room, char_width);
    // A caret at the inlay's offset stands before the label; the character after it moved on.
    EXPECT_NEAR(w.x_at(one), at_one, 0.01f);
    EXPECT_NEAR(w.x_at(one + 1), after_one + room, 0.01f);
    EXPECT_NEAR(w.x_at(one - 1), before_paren, 0.01f);

    // The label is painted, smaller and muted, inside its room.
    const gui::GlyphRun* label = w.run_with_text("a:");
    ASSERT_NE(label, nullptr);
    EXPECT_LT(label->font_size.value, 14.0f);
    EXPECT_GE(label->origin.x.value, at_one);
    EXPECT_LE(label->origin.x.value + label->width.value, at_one + room + 0.01f);
    const gui::GlyphRun* digit = nullptr;
    for (const auto& p : w.window().scene().primitives())
        if (const auto* run = std::get_if<gui::GlyphRun>(&p))
            if (run->text.find('1') != std::string::npos && run->text.find("i32") == std::string::npos)
                digit = run;
    ASSERT_NE(digit, nullptr);

    // Clicks anywhere on the label put the caret at its offset; right of the "1" after it.
    for (float f : { 0.1f, 0.5f, 0.9f }) {
        w.click(at_one + room * f, w.y_mid(one));
        EXPECT_EQ(w.caret(), one) << f;
    }
    w.click(w.x_at(one + 1) - 1, w.y_mid(one));
    EXPECT_EQ(w.caret(), one + 1);

    // Right from before the "(" steps to the inlay's offset, then past the "1".
    w.update([&](EditorState& s, gui::Window&, auto& c) { s.move_to(ByteCount(one - 1), false, c); });
    w.keys("right");
    EXPECT_EQ(w.caret(), one);
    w.keys("right");
    EXPECT_EQ(w.caret(), one + 1);
    // Typing at the offset goes before the label, which moves on with the text.
    w.keys("left");
    w.keys("2");
    EXPECT_EQ(w.state().value().substr(one, 2), "21");
    ASSERT_EQ(w.state().display_map().inlays().all().size(), 1u);
    EXPECT_EQ(w.state().display_map().inlays().all()[0].offset, one + 1);
    EXPECT_NEAR(w.x_at(one + 1), at_one + char_width, 0.01f);
    EXPECT_NEAR(w.x_at(one + 2), after_one + char_width + room, 0.01f);
}

TEST(EditorInlays, OnAWrappedLineAnInlayAtABreakStartsTheNextRowAndOneAtTheEndClosesTheLast)
{
    std::string text = "let numbers = [one, two, three, four, five, six, seven, eight, nine, ten, eleven, twelve];\n";
    InlayWindow w(text, 360);
    w.update([&](EditorState& s, gui::Window&, auto& c) { s.set_soft_wrap(true, c); });
    auto segments = w.state().display_map().wrapper().segments(0);
    ASSERT_GE(segments.size(), 2u) << "the line must wrap in this window";
    std::size_t brk = segments[1];
    std::size_t end = text.size() - 1;
    float row_height = w.y_mid(brk) - w.y_mid(0);
    ASSERT_GT(row_height, 1.0f);
    float left = w.x_at(0), char_width = w.x_at(1) - w.x_at(0);
    w.update([&](EditorState& s, gui::Window& win, auto& c) {
        s.set_inlay_hints({ Inlay { brk, "x:" }, Inlay { end, ": Vec" } }, std::nullopt, win, c);
    });
    ASSERT_EQ(w.state().display_map().wrapper().segments(0)[1], brk) << "the row before the break keeps its width";
    // The label opens the row after the break: the caret before it at the row's start, the
    // next character after it.
    EXPECT_NEAR(w.y_mid(brk) - w.y_mid(0), row_height, 0.5f);
    EXPECT_NEAR(w.x_at(brk), left, 0.5f);
    const gui::GlyphRun* at_break = w.run_with_text("x:");
    ASSERT_NE(at_break, nullptr);
    EXPECT_GT(at_break->origin.y.value, w.y_mid(0));
    EXPECT_GT(w.x_at(brk + 1) - left, char_width * 1.5f);
    // The one at the line end is drawn after the last character, on the last row.
    const gui::GlyphRun* at_end = w.run_with_text(": Vec");
    ASSERT_NE(at_end, nullptr);
    EXPECT_GE(at_end->origin.x.value, w.x_at(end));
    EXPECT_NEAR(at_end->origin.y.value - w.y_mid(end), at_break->origin.y.value - w.y_mid(brk), 1.0f);
}

TEST(EditorInlays, ATokenIsAChipInPlaceOfItsTextThatCaretsAndSelectionsGoAround)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    std::string text = "let who = ;\nnext\n";
    InlayWindow w(text);
    std::size_t at = text.find(" ;") + 1;
    w.update([&](EditorState& s, gui::Window& win, auto& c) {
        s.move_to(ByteCount(at), false, c);
        s.set_pending_token({ "user", "42", "Ada Lovelace" });
        s.replace_text_in_range(std::nullopt, "@ada", win, c);
    });
    const auto* tokens = w.state().inline_tokens();
    ASSERT_TRUE(tokens && tokens->size() == 1);
    const auto token = tokens->front();
    ASSERT_EQ(token.start.value, at);
    ASSERT_EQ(token.end.value, at + 4);
    // The chip's room: the label and the chip's frame, not the width of "@ada".
    float chip = w.x_at(at + 4) - w.x_at(at);
    float char_width = w.x_at(at) - w.x_at(at - 1);
    EXPECT_GT(chip, 12 * char_width * 0.9f);
    EXPECT_NEAR(w.x_at(at + 5) - w.x_at(at + 4), char_width, 0.01f);
    // The token's text is not painted; its label is, inside the chip.
    EXPECT_EQ(w.run_with_text("@ada"), nullptr);
    bool label_found = false;
    for (const auto& e : w.window().elements())
        label_found = label_found || (e.kind == "text" && e.text == "Ada Lovelace");
    EXPECT_TRUE(label_found);

    // A click on the chip selects the token's whole range.
    w.click(w.x_at(at) + chip * 0.25f, w.y_mid(at));
    EXPECT_EQ(w.state().selections().primary().start.value, at);
    EXPECT_EQ(w.state().selections().primary().end.value, at + 4);
    // Keys step over it whole.
    w.update([&](EditorState& s, gui::Window&, auto& c) { s.move_to(ByteCount(at), false, c); });
    w.keys("right");
    EXPECT_EQ(w.caret(), at + 4);
    w.keys("left");
    EXPECT_EQ(w.caret(), at);

    // A selection over the chip leaves the chip uncovered.
    w.update([&](EditorState& s, gui::Window&, auto& c) { s.select_range(ByteCount(at - 4), ByteCount(at + 6), c); });
    float chip_left = w.x_at(at), chip_right = w.x_at(at + 4);
    auto selection = ui_base::theme::Theme::current_or_default(w.app()).colors.selection;
    int covering = 0, selected = 0;
    for (const auto& p : w.window().scene().primitives())
        if (const auto* quad = std::get_if<gui::Quad>(&p)) {
            if (!(quad->background == gui::Fill(selection)))
                continue;
            ++selected;
            float l = quad->bounds.origin.x.value, r = l + quad->bounds.size.width.value;
            // The chip's own selected look is its box; a selection band would run across an edge.
            if ((l < chip_left - 0.5f && r > chip_left + 0.5f) || (l < chip_right - 0.5f && r > chip_right + 0.5f))
                ++covering, ADD_FAILURE() << "band " << l << ".." << r << " over the chip " << chip_left << ".." << chip_right;
        }
    EXPECT_GE(selected, 2);
    EXPECT_EQ(covering, 0);
    w.update([&](EditorState& s, gui::Window& win, auto& c) { s.set_inlay_hints({ Inlay { 7, ": User" } }, std::nullopt, win, c); });
    ASSERT_TRUE(w.window().save_png(pictures.path() / "editor-inlays-and-tokens.png"));
}

// A code editor with four chips side by side (Ada, Bob, Cy, Dee) after a character outside
// the Basic Multilingual Plane, whose owner records every presentation it is told of.
class PresentingEditor {
public:
    InlayWindow w { "let s = \"\U0001F600\"; f();\nnext\n" };
    std::vector<ui_base::input::state::PresentedToken> told;
    std::shared_ptr<ui_base::input::state::TokenRenderer> renderer = std::make_shared<ui_base::input::state::TokenRenderer>();
    std::size_t first = 0;

    PresentingEditor()
    {
        renderer->on_hover = [this](const auto& p, gui::Window&, gui::App&) { told.push_back(p); };
        std::string text = w.state().value();
        first = text.find("()") + 1;
        w.update([&](EditorState& s, gui::Window& win, auto& c) {
            s.set_token_renderer(renderer);
            s.move_to(ByteCount(first), false, c);
            for (const char* name : { "Ada", "Bob", "Cy", "Dee" }) {
                s.set_pending_token({ "user", name, name });
                s.replace_text_in_range(std::nullopt, std::string("@") + name[0], win, c);
            }
        });
        w.draw();
        made = *w.state().inline_tokens();
    }
    std::vector<::text::InlineToken> made;
    const ::text::InlineToken& token(std::size_t k) { return w.state().inline_tokens()->at(k); }
    gui::Point<gui::Pixels> centre(std::size_t k, float f = 0.5f)
    {
        auto box = w.state().bounds_for_range(token(k).start, token(k).end);
        EXPECT_TRUE(box.has_value());
        return box ? gui::Point<gui::Pixels> { box->origin.x + box->size.width * f, box->origin.y + box->size.height / 2.0f } : gui::Point<gui::Pixels> {};
    }
    void point_at(std::size_t k, float f = 0.5f) { w.move_pointer(centre(k, f).x.value, centre(k, f).y.value); }
    void point_away() { w.move_pointer(600, 280); }
    // A hover change as the framework reports it, also ones the pointer alone cannot make
    // (a chip's hover beginning before the last one's ended).
    void hover(std::size_t k, bool on)
    {
        auto t = made.at(k);
        w.window().update([&](gui::Window& win, gui::App& app) { report_inline_token_hover(w.entity(), t, on, win, app); });
        w.draw();
    }
    // What the owner was told, as "+Ada" (presented) and "-Ada" (withdrawn), since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        for (const auto& p : told)
            out.push_back((p.shown ? "+" : "-") + p.token.identity[2]);
        told.clear();
        return out;
    }
};

TEST(EditorTokenPresentation, TheOwnerIsToldOfEachPresentationAndEachWithdrawalOnceInOrder)
{
    using Steps = std::function<void(PresentingEditor&)>;
    struct Case {
        const char* name;
        Steps steps;
        std::vector<std::string> expected;
        std::size_t still_withdrawn { 0 };
    };
    auto remove = [](std::size_t k) {
        return [k](PresentingEditor& e) {
            auto t = e.token(k);
            e.w.update([&](EditorState& s, gui::Window& win, auto& c) {
                s.select_range(t.start, t.end, c);
                s.replace_text_in_range(std::nullopt, "", win, c);
            });
        };
    };
    auto disable = [](PresentingEditor& e) { e.w.set_disabled(true); };
    std::vector<Case> cases = {
        { "enter, move within, leave",
            [](PresentingEditor& e) {
                e.point_at(0, 0.3f);
                e.point_at(0, 0.7f);
                e.point_away();
            },
            { "+Ada", "-Ada" } },
        // Bob is told first when the pointer crosses from Ada straight onto Bob.
        { "the pointer goes from one chip onto the next",
            [](PresentingEditor& e) {
                e.point_at(0);
                e.point_at(1);
                e.point_away();
            },
            { "+Ada", "+Bob", "-Ada", "-Bob" } },
        { "a displaced one ends when its hover ends, never again",
            [](PresentingEditor& e) {
                e.hover(0, true);
                e.hover(1, true);
                e.hover(0, false);
                e.w.draw();
                e.hover(0, false);
            },
            { "+Ada", "+Bob", "-Ada" } },
        { "a displaced one ends at the first frame it is invalid",
            [remove](PresentingEditor& e) {
                e.hover(3, true);
                e.hover(2, true);
                remove(3)(e);
                e.w.draw();
                e.hover(3, false);
            },
            { "+Dee", "+Cy", "-Dee" } },
        { "deleting the presented token withdraws it at the next frame",
            [remove](PresentingEditor& e) {
                e.point_at(3);
                remove(3)(e);
            },
            { "+Dee", "-Dee" } },
        { "three displaced and the presented one invalid at once: oldest first, the presented last",
            [disable](PresentingEditor& e) {
                for (std::size_t k = 0; k < 4; ++k)
                    e.hover(k, true);
                disable(e);
            },
            { "+Ada", "+Bob", "+Cy", "+Dee", "-Ada", "-Bob", "-Cy", "-Dee" } },
        { "a disabled editor presents nothing",
            [disable](PresentingEditor& e) {
                disable(e);
                e.point_at(2);
                e.hover(2, true);
                e.point_away();
            },
            {} },
        // Only Dee's text moves: Cy stays valid in the queue.
        { "an edit that moves one queued token withdraws only that one",
            [](PresentingEditor& e) {
                e.hover(2, true);
                e.hover(3, true);
                e.hover(0, true);
                auto dee = e.token(3);
                e.w.update([&](EditorState& s, gui::Window& win, auto& c) {
                    s.move_to(dee.start, false, c);
                    s.replace_text_in_range(std::nullopt, "x", win, c);
                });
            },
            { "+Cy", "+Dee", "+Ada", "-Dee" }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresentingEditor e;
        ASSERT_EQ(e.w.state().inline_tokens()->size(), 4u);
        e.point_away();
        e.take();
        c.steps(e);
        e.w.draw();
        EXPECT_EQ(e.take(), c.expected);
        EXPECT_EQ(e.w.state().withdrawn_inline_tokens().size(), c.still_withdrawn);
    }
}

TEST(EditorTokenPresentation, ARecordCarriesTheChipsBoxAndTheTokensRangeInUtf16Units)
{
    PresentingEditor e;
    e.point_at(1, 0.4f);
    ASSERT_EQ(e.told.size(), 1u);
    const auto& p = e.told[0];
    auto box = e.w.state().bounds_for_range(e.token(1).start, e.token(1).end);
    ASSERT_TRUE(box);
    EXPECT_NEAR(p.bounds.origin.x.value, box->origin.x.value, 0.5f);
    EXPECT_NEAR(p.bounds.size.width.value, box->size.width.value, 0.5f);
    EXPECT_NEAR(p.bounds.origin.y.value, box->origin.y.value, 0.5f);
    // The emoji before it is four bytes and two UTF-16 units.
    EXPECT_EQ(p.range_utf16.start.value, e.first + 2 - 4 + 2);
    EXPECT_EQ(p.range_utf16.end.value, p.range_utf16.start.value + 2);
    ASSERT_TRUE(e.w.state().presented_inline_token());
    EXPECT_EQ(e.w.state().presented_inline_token()->token, e.token(1));
    // Scrolled out of view, the chip has no area: the presentation is withdrawn.
    e.w.update([](EditorState& s, gui::Window& win, auto& c) {
        std::string many(60, '\n');
        s.move_to(s.text().len(), false, c);
        s.replace_text_in_range(std::nullopt, many, win, c);
        s.scroll_to_offset(s.text().len(), ui_base::input::state::ScrollBound::Either);
    });
    e.w.draw();
    ASSERT_EQ(e.told.size(), 2u);
    EXPECT_FALSE(e.told[1].shown);
    EXPECT_FALSE(e.w.state().presented_inline_token());
}

TEST(EditorTokenPresentation, TwoChipsWithTheSameTextsAreToldApartByWhereTheyStart)
{
    InlayWindow w("f();\n");
    std::vector<ui_base::input::state::PresentedToken> told;
    auto renderer = std::make_shared<ui_base::input::state::TokenRenderer>();
    renderer->on_hover = [&](const auto& p, gui::Window&, gui::App&) { told.push_back(p); };
    w.update([&](EditorState& s, gui::Window& win, auto& c) {
        s.set_token_renderer(renderer);
        s.move_to(ByteCount(2), false, c);
        for (int i = 0; i < 2; ++i) {
            s.set_pending_token({ "user", "7", "Ada" });
            s.replace_text_in_range(std::nullopt, "@a", win, c);
        }
    });
    ASSERT_EQ(w.state().inline_tokens()->size(), 2u);
    for (std::size_t start : { 2u, 4u })
        EXPECT_NE(w.window().try_find("inline-token:" + std::to_string(start) + ":user:7:Ada:hover-enabled"), nullptr) << start;
    auto centre = [&](std::size_t start) {
        auto box = *w.state().bounds_for_range(ByteCount(start), ByteCount(start + 2));
        return box.center();
    };
    w.move_pointer(centre(2).x.value, centre(2).y.value);
    w.move_pointer(centre(4).x.value, centre(4).y.value);
    w.move_pointer(600, 280);
    std::vector<std::pair<std::size_t, bool>> seen;
    for (const auto& p : told)
        seen.emplace_back(p.token.start.value, p.shown);
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, bool>> { { 2, true }, { 4, true }, { 2, false }, { 4, false } }));
}

TEST(EditorTokenPresentation, AClickableChipIsAButtonForAssistiveTechnologyThatActivatesItsToken)
{
    PresentingEditor e;
    std::vector<ui_base::input::state::TokenActivation> activated;
    e.renderer->on_activate = [&](const auto& t, gui::Window&, gui::App&) { activated.push_back(t); };
    auto& input = e.w.window().window().input();
    input.set_assistive_technology_active(true);
    e.w.update([](EditorState&, gui::Window& win, auto&) { win.refresh(); });
    const auto& tree = input.rendered_accessibility_tree();
    auto node = tree.find_by_name("Cy");
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ(tree.node(*node).role, gui::AccessibleRole::Button);
    bool done = *e.w.window().update([&](gui::Window& w, gui::App&) { return w.input().perform_accessible_action(*node, gui::AccessibleAction::Click); });
    EXPECT_TRUE(done);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].token, e.token(2));
    EXPECT_EQ(activated[0].trigger, ui_base::input::state::TokenActivation::Trigger::Keyboard);
    auto box = e.w.state().bounds_for_range(e.token(2).start, e.token(2).end);
    ASSERT_TRUE(box);
    EXPECT_EQ(activated[0].box, *box);
}

TEST(EditorTokenPresentation, AChipShowsTheArrowAndAClickWithShiftOrAltNeitherSelectsItNorActivatesIt)
{
    struct Case {
        const char* name;
        gui::Modifiers modifiers;
        bool activates;
    };
    const Case cases[] = {
        { "plain", {}, true },
        { "ctrl", { .control = true }, true },
        { "shift", { .shift = true }, false },
        { "alt", { .alt = true }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresentingEditor e;
        int activated = 0;
        e.renderer->on_activate = [&](const auto&, gui::Window&, gui::App&) { ++activated; };
        e.w.update([](EditorState&, gui::Window& win, auto&) { win.refresh(); });
        auto t = e.token(1);
        const auto* chip = e.w.window().try_find("inline-token:" + std::to_string(t.start.value) + ":user:Bob:Bob:hover-enabled");
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->style.mouse_cursor, gui::CursorStyle::Arrow);
        // And the pointer over it really shows it: the chip lies above the text's I-beam.
        e.w.window().simulate_mouse_move(e.centre(1));
        e.w.draw();
        EXPECT_EQ(e.w.window().platform_window().cursor_style(), gui::CursorStyle::Arrow);
        e.w.window().simulate_click(e.centre(1), gui::MouseButton::Left, c.modifiers);
        e.w.draw();
        EXPECT_EQ(activated, c.activates ? 1 : 0);
        if (c.activates) {
            EXPECT_EQ(e.w.state().selections().primary_range(), t.range());
        }
    }
}

TEST(EditorTokenPresentation, APressOnAChipReachesTheEditorsOwnPressHandlingWhileTheReleaseStillActivates)
{
    // Each case starts with the caret at 0 and presses on Bob's chip.
    struct Case {
        const char* name;
        gui::Modifiers modifiers;
        float drag_x;          // pointer moved this far right before the release
        std::uint64_t clicks;  // the press's click count
        int activations;
        bool token_selected;   // the release (or the double click) selects exactly the token
        bool selection_from_0; // the editor's Shift press extended the selection from the caret
    };
    const Case cases[] = {
        { "plain click", {}, 0, 1, 1, true, false },
        { "moved 3 px", {}, 3, 1, 1, true, false },
        { "dragged away", {}, 40, 1, 0, false, false },
        { "shift click", { .shift = true }, 0, 1, 0, false, true },
        { "double click", {}, 0, 2, 0, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PresentingEditor e;
        int activated = 0;
        e.renderer->on_activate = [&](const auto&, gui::Window&, gui::App&) { ++activated; };
        e.w.update([](EditorState& s, gui::Window& win, auto& cx) {
            s.move_to(ByteCount(0), false, cx);
            win.refresh();
        });
        auto t = e.token(1);
        auto at = e.centre(1);
        e.w.window().simulate_mouse_down(at, gui::MouseButton::Left, c.modifiers, c.clicks);
        e.w.draw();
        // The editor saw the press: a plain press moved the caret out of the chip to one of its
        // ends and started a selection gesture; Shift extended the selection from the caret.
        const auto& s = e.w.state();
        auto range = s.selections().primary_range();
        if (c.clicks == 1) {
            EXPECT_TRUE(s.selecting());
            if (c.selection_from_0) {
                EXPECT_EQ(range.start.value, 0u);
                EXPECT_TRUE(range.end == t.start || range.end == t.end) << range.end.value;
            } else {
                EXPECT_TRUE(range.empty());
                EXPECT_TRUE(range.start == t.start || range.start == t.end) << range.start.value;
            }
        } else {
            // A double click's selection of the token is not replaced by a word selection.
            EXPECT_EQ(range, t.range());
        }
        gui::Point<gui::Pixels> up { at.x + gui::px(c.drag_x), at.y };
        if (c.drag_x > 0) {
            e.w.window().simulate_mouse_move(up, gui::MouseButton::Left, c.modifiers);
            e.w.draw();
        }
        e.w.window().simulate_mouse_up(up, gui::MouseButton::Left, c.modifiers, c.clicks);
        e.w.draw();
        EXPECT_EQ(activated, c.activations);
        EXPECT_FALSE(e.w.state().selecting());
        auto after = e.w.state().selections().primary_range();
        if (c.token_selected)
            EXPECT_EQ(after, t.range());
        else if (c.selection_from_0)
            EXPECT_EQ(after.start.value, 0u);
        else
            // The drag from the chip selected text through the editor.
            EXPECT_FALSE(after.empty());
    }
}

TEST(InlineSuggestions, TypingAsksOnceAfterTheDebounceAndTabAcceptsTheShownRest)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    InlayWindow w("fn main() {\n    \n}\n");
    auto provider = std::make_shared<FakeInline>();
    provider->items = { { .insert_text = "println!(\"hi\");", .command = "accepted-1" }, { .insert_text = "print!(\"x\")" } };
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().completion_provider = provider;
        s.move_to(ByteCount(16), false, c);
    });
    // Three keys within the debounce: one request, for the caret after the last.
    w.type("p");
    w.wait(std::chrono::milliseconds(100));
    w.type("r");
    w.wait(std::chrono::milliseconds(100));
    w.type("i");
    w.wait(std::chrono::milliseconds(299));
    EXPECT_TRUE(provider->requests.empty());
    w.wait(std::chrono::milliseconds(2));
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].first, 19u);
    EXPECT_EQ(provider->requests[0].second, cm::InlineTriggerKind::Automatic);
    // The items carry no range, so they apply at the caret: "pri" was not typed in their
    // frame, and the whole insert text is what remains.
    const auto& st = w.state().mode_data().inline_completion;
    ASSERT_TRUE(st.current_text.has_value());
    EXPECT_EQ(*st.current_text, "println!(\"hi\");");
    // Painted after the caret, muted and faint.
    const gui::GlyphRun* ghost = w.run_with_text("println!(\"hi\");");
    ASSERT_NE(ghost, nullptr);
    EXPECT_NEAR(ghost->origin.x.value, w.x_at(19), 0.5f);
    EXPECT_LT(ghost->color.a, 0.75f);
    ASSERT_TRUE(w.window().save_png(pictures.path() / "editor-inline-suggestion.png"));
    // Tab inserts it (no indentation), the provider hears of the command; the ghost is gone.
    w.keys("tab");
    EXPECT_EQ(w.state().value(), "fn main() {\n    priprintln!(\"hi\");\n}\n");
    EXPECT_EQ(provider->accepted, std::vector<std::string> { "accepted-1" });
    EXPECT_FALSE(w.state().mode_data().inline_completion.current_text.has_value());
    // Accepting is quiet: it asks for nothing new.
    w.wait(std::chrono::milliseconds(400));
    EXPECT_EQ(provider->requests.size(), 1u);
    // Without a suggestion Tab indents as before.
    w.keys("tab");
    EXPECT_NE(w.state().value().find("\"); "), std::string::npos) << w.state().value();
}

TEST(InlineSuggestions, FurtherLinesAreRowsOfTheirOwnThatPushTheTextBelowDownUntilAcceptedOrDismissed)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    std::string text = "fn main() {\n    \n}\n";
    for (int i = 0; i < 16; ++i)
        text += "let v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    InlayWindow w(text);
    auto provider = std::make_shared<FakeInline>();
    provider->items = { { .insert_text = "let a = 1;\n    let b = 2;\n    let c = 3;" } };
    const std::size_t at = 16, brace = text.find("}\n");
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().completion_provider = provider;
        s.move_to(ByteCount(at), false, c);
    });
    // The text starts at the top (setting the text showed its end).
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.scroll_to_offset(ByteCount(0), ui_base::input::state::ScrollBound::Either);
        c.notify();
    });
    const float lh = w.state().last_layout()->line_height;
    const float caret_y = w.y_mid(at), brace_y = w.y_mid(brace);
    ASSERT_NEAR(brace_y - caret_y, lh, 0.5f);
    const double content = w.state().content_size().height.value;
    // The number of a row in the gutter: the glyph run left of the text showing it.
    auto number_y = [&](std::string_view number) {
        float text_left = w.state().last_layout()->bounds.origin.x.value;
        for (const auto& p : w.window().scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p))
                if (run->text == number && run->origin.x.value < text_left)
                    return run->origin.y.value;
        return -1.0f;
    };
    const float number_step = number_y("3") - number_y("2");
    ASSERT_NEAR(number_step, lh, 0.5f);
    auto offset_at = [&](float y) {
        return ui_base::input::element::offset_for_point(w.state(), { gui::px(w.x_at(at) + 2), gui::px(y) }).value;
    };

    w.update([](EditorState& s, gui::Window& win, auto& c) { s.run_inline_command("inline-trigger", win, c); });
    ASSERT_NE(w.state().shown_inline_suggestion(), nullptr);
    // Two rows of its own under the caret's row: the caret stays, "}" and the rows below
    // stand two rows lower, and so do their numbers; the content grew by two rows.
    EXPECT_NEAR(w.y_mid(at), caret_y, 0.5f);
    EXPECT_NEAR(w.y_mid(brace), brace_y + 2 * lh, 0.5f);
    EXPECT_NEAR(number_y("3") - number_y("2"), 3 * lh, 0.5f);
    EXPECT_NEAR(w.state().content_size().height.value, content + 2 * lh, 0.5f);
    // The suggestion's lines are painted in those rows, at the text's left edge.
    for (auto [line, row] : { std::pair { "    let b = 2;", 1 }, std::pair { "    let c = 3;", 2 } }) {
        const gui::GlyphRun* run = w.run_with_text(line);
        ASSERT_NE(run, nullptr) << line;
        EXPECT_NEAR(run->origin.x.value, w.state().last_layout()->origin.x.value, 0.5f) << line;
        EXPECT_GT(run->origin.y.value, caret_y + (row - 0.5f) * lh) << line;
        EXPECT_LT(run->origin.y.value, caret_y + (row + 0.5f) * lh) << line;
    }
    // A gutter marker on the row of "}" moves down with it.
    w.update([&](EditorState& s, gui::Window& win, auto&) {
        s.mode_data().decorations.gutter_markers.push_back({ ByteCount(brace), ByteCount(brace + 1), gui::Hsla { 0.3f, 1, 0.5f, 1 } });
        win.refresh();
    });
    bool marker_found = false;
    for (const auto& p : w.window().scene().primitives())
        if (const auto* quad = std::get_if<gui::Quad>(&p))
            if (quad->background == gui::Fill(gui::Hsla { 0.3f, 1, 0.5f, 1 })) {
                marker_found = true;
                EXPECT_NEAR(quad->bounds.origin.y.value, w.y_mid(brace) - lh / 2, 0.5f);
                EXPECT_NEAR(quad->bounds.size.height.value, lh, 0.5f);
            }
    EXPECT_TRUE(marker_found);
    // A point on a suggestion row answers the row it continues; "}" is found where it is drawn.
    EXPECT_EQ(offset_at(caret_y), at);
    EXPECT_EQ(offset_at(caret_y + lh), at);
    EXPECT_EQ(offset_at(caret_y + 2 * lh), at);
    EXPECT_EQ(offset_at(brace_y + 2 * lh), brace + 1);
    ASSERT_TRUE(w.window().save_png(pictures.path() / "editor-inline-suggestion-rows.png"));
    // Scrolled to the end, the last row is still inside the view.
    const std::size_t last = text.size() - 2;
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.scroll_to_offset(ByteCount(last), ui_base::input::state::ScrollBound::Either);
        c.notify();
    });
    ASSERT_NE(w.state().shown_inline_suggestion(), nullptr);
    auto bounds = w.state().last_layout()->bounds;
    auto box = w.state().bounds_for_range(ByteCount(last), ByteCount(last));
    ASSERT_TRUE(box);
    EXPECT_LE((box->origin.y + box->size.height).value, bounds.bottom().value + 0.5f);
    EXPECT_GE(box->origin.y.value, bounds.origin.y.value);
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.scroll_to_offset(ByteCount(0), ui_base::input::state::ScrollBound::Either);
        c.notify();
    });

    // Dismissed (the caret moves away): the rows are gone.
    w.keys("left");
    EXPECT_EQ(w.state().shown_inline_suggestion(), nullptr);
    EXPECT_NEAR(w.y_mid(brace), brace_y, 0.5f);
    EXPECT_NEAR(w.state().content_size().height.value, content, 0.5f);
    EXPECT_EQ(offset_at(caret_y + lh), brace + 1);
    // Accepted: the lines are text now, in the same places, and no row is left over.
    w.keys("right");
    w.update([](EditorState& s, gui::Window& win, auto& c) { s.run_inline_command("inline-trigger", win, c); });
    ASSERT_NE(w.state().shown_inline_suggestion(), nullptr);
    w.keys("tab");
    const std::string accepted = "let a = 1;\n    let b = 2;\n    let c = 3;\n}\n";
    EXPECT_EQ(w.state().value().substr(at, accepted.size()), accepted);
    std::size_t moved_brace = w.state().value().find("}\n");
    EXPECT_NEAR(w.y_mid(moved_brace), brace_y + 2 * lh, 0.5f);
    EXPECT_NEAR(w.state().content_size().height.value, content + 2 * lh, 0.5f);
    EXPECT_NEAR(number_y("4") - number_y("3"), lh, 0.5f);
}

TEST(InlineSuggestions, CommandsAskAtOnceAndStepRoundTheAnswer)
{
    InlayWindow w("let s = ab");
    auto provider = std::make_shared<FakeInline>();
    // Ranges over the typed "ab": the rest after it is shown.
    ByteRange word { ByteCount(8), ByteCount(10) };
    provider->items = { { .insert_text = "abc", .range = word }, { .insert_text = "abd", .range = word }, { .insert_text = "abe", .range = word } };
    w.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().completion_provider = provider;
        s.move_to(ByteCount(10), false, c);
    });
    auto shown = [&] {
        const auto* text = w.state().shown_inline_suggestion();
        return text ? *text : std::string("(none)");
    };
    auto run = [&](std::string_view id) { w.update([&](EditorState& s, gui::Window& win, auto& c) { s.run_inline_command(id, win, c); }); };
    // Previous without suggestions asks at once and shows the last.
    run("inline-previous");
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].second, cm::InlineTriggerKind::Invoked);
    EXPECT_EQ(shown(), "e");
    // Next steps round without asking again: the last wraps to the first.
    run("inline-next");
    EXPECT_EQ(shown(), "c");
    run("inline-next");
    EXPECT_EQ(shown(), "d");
    EXPECT_EQ(provider->requests.size(), 1u);
    // Trigger asks again and starts from the first.
    run("inline-trigger");
    EXPECT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(shown(), "c");
    // An answer while the completion list is open is not shown.
    w.update([&](EditorState& s, gui::Window& win, auto& c) { s.show_completions(win, c); });
    ASSERT_TRUE(w.state().mode_data().completion.open);
    EXPECT_EQ(shown(), "(none)");
    provider->items = { { .insert_text = "abz", .range = word } };
    w.update([&](EditorState& s, gui::Window& win, auto& c) { s.request_inline_completions(true, 0, win, c); });
    EXPECT_EQ(shown(), "(none)");
    // A caret move clears a shown suggestion.
    w.keys("escape");
    run("inline-trigger");
    EXPECT_EQ(shown(), "z");
    w.keys("left");
    EXPECT_EQ(shown(), "(none)");
}

} // namespace
