// Token chips in a real input: where they sit, hover and press styling, clicks that select
// and activate a token, the 4 px click tolerance, disabled inputs, and the hover that ends
// once when its token is deleted.
#include "ui-components/input/input_token.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ui-components/input/tests/input_fixture.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tests/artefacts.hpp"

namespace ui_components::input {
namespace {

using testing::Area;
using testing::Field;
using testing::FormWindow;
using ui_base::input::state::PresentedToken;
using ui_base::input::state::TokenActivation;
using ui_base::input::state::TokenRenderer;
using ::text::ByteCount;
using ::text::ByteRange;

// The hover ring of a chip: a shadow that spreads past its box.
bool ring_of(const gui::Style& style)
{
    // The positive spread is what tells the ring from an ordinary shadow: a shadow with no spread
    // doesn't count.
    return std::any_of(style.box_shadows.begin(), style.box_shadows.end(), [](const gui::BoxShadow& b) { return b.spread_radius.value > 0; });
}

// The id is built from the token's three identity strings and its hover state. Finding a chip by
// this id therefore also proves that hovering is enabled for it.
constexpr const char* chip_id = "inline-token:mention:1:@bob:hover-enabled";

// An input holding "hi @bob there" with "@bob" as a token, and a record of the callbacks it
// causes. The callbacks store this, so the object must stay where it was built. The form is the
// last member and goes first, before the vectors that the callbacks write to.
struct Chips {
    // Shared with the frame builder, which reads it on each frame. That way the constructor can
    // build the text in an enabled input and disable it afterwards.
    std::shared_ptr<bool> disabled = std::make_shared<bool>(false);
    std::vector<TokenActivation> activated;
    std::vector<PresentedToken> hovers;
    std::unique_ptr<FormWindow> form;

    explicit Chips(bool disabled_input = false)
    {
        auto off = disabled;
        form = std::make_unique<FormWindow>([off](const Field& f, const Area&, gui::Window& w, gui::App& a) {
            std::vector<gui::AnyElement> out;
            out.push_back(Input(f).id("frame").disabled(*off).render(w, a));
            return out;
        });
        auto renderer = std::make_shared<TokenRenderer>();
        renderer->on_activate = [this](const TokenActivation& t, gui::Window&, gui::App&) { activated.push_back(t); };
        renderer->on_hover = [this](const PresentedToken& t, gui::Window&, gui::App&) { hovers.push_back(t); };
        form->with_field([&](auto& s, gui::Window& w, auto& cx) {
            s.set_token_renderer(renderer);
            // Three bytes, so the caret at 3 is at the end. The pending token applies to the next
            // insertion, which makes "@bob" a token over bytes 3 to 7. The text after it is
            // inserted as a plain edit, and the caret then returns to 0, leaving an empty
            // selection.
            s.set_value("hi ", w, cx);
            s.set_caret(ByteCount(3));
            s.set_pending_token({ "mention", "1", "@bob" });
            s.replace_text_in_range(std::nullopt, "@bob", w, cx);
            s.replace_text_in_range(std::nullopt, " there", w, cx);
            s.set_caret(ByteCount(0));
        });
        // A disabled input takes no edits: the token is made first.
        *disabled = disabled_input;
        // Parks the pointer in the far corner of the 600 by 400 window, away from the chip, so
        // that no test starts with a hover.
        form->window().simulate_mouse_move({ gui::px(590), gui::px(390) });
        form->draw();
    }

    ByteRange selection() { return form->field_state().selections().primary_range(); }
    gui::Point<gui::Pixels> chip_center() { return form->find(chip_id).bounds.center(); }
};

// Takes one chip through rest, hover, press and leave, and checks the style and the hover
// callbacks at each stage.
TEST(InputTokenChips, ChipCoversItsTokenAndHoverStylesIt)
{
    Chips chips;
    const auto& s = chips.form->field_state();
    auto text_box = s.bounds_for_range(ByteCount(3), ByteCount(7));
    ASSERT_TRUE(text_box);
    const auto& chip = chips.form->find(chip_id);
    // Centred on the token's text, reaching over its padding and border on each side (the
    // layout rounds boxes to whole pixels).
    EXPECT_NEAR(chip.bounds.center().x.value, text_box->center().x.value, 1);
    // 10 px wider than the text: 4 px of padding and 1 px of border on each side.
    EXPECT_NEAR(chip.bounds.size.width.value, text_box->size.width.value + 10, 1);
    EXPECT_EQ(chip.bounds.size.height, text_box->size.height);
    EXPECT_NE(chips.form->try_find_in(chip_id, "input-token"), nullptr) << "the default chip is an InputToken";
    EXPECT_FALSE(ring_of(chip.style));

    chips.form->window().simulate_mouse_move(chips.chip_center());
    chips.form->draw();
    // Exactly one call for two painted frames: hovering is reported when it begins and not once
    // per frame.
    ASSERT_EQ(chips.hovers.size(), 1u);
    EXPECT_TRUE(chips.hovers[0].shown);
    EXPECT_EQ(chips.hovers[0].token.identity[2], "@bob");
    // The range handed to the callback is in UTF-16 units. The text before the token is plain
    // ASCII, so unit 3 is also byte 3.
    EXPECT_EQ(chips.hovers[0].range_utf16.start, ::text::utf16(3));
    EXPECT_TRUE(ring_of(chips.form->find(chip_id).style)) << "a clickable chip shows a ring on hover";
    ASSERT_TRUE(chips.form->window().save_png(ui_components::testing::artefact_path("input-token-chips.png")));
    chips.form->window().simulate_mouse_down(chips.chip_center());
    chips.form->draw();
    EXPECT_FLOAT_EQ(chips.form->find(chip_id).style.opacity, 0.75f) << "and dims while pressed";
    chips.form->window().simulate_mouse_up(chips.chip_center());
    chips.form->window().simulate_mouse_move({ gui::px(5), gui::px(380) });
    chips.form->draw();
    // The press and release in between have added no entry. The second one is the end of the
    // hover, caused by moving the pointer off the chip.
    ASSERT_EQ(chips.hovers.size(), 2u);
    EXPECT_FALSE(chips.hovers[1].shown);
}

// Checks the chip's place on a row other than the first, where a wrong vertical offset would show.
TEST(InputTokenChips, ATextAreaPutsItsChipsOverTheirTokens)
{
    FormWindow form([](const Field&, const Area& a, gui::Window& w, gui::App& app) {
        std::vector<gui::AnyElement> out;
        out.push_back(Input(a).id("frame").render(w, app));
        return out;
    });
    form.window().update([&](gui::Window& w, gui::App& app) {
        form.area().update(app, [&](TextareaState& s, auto& c) {
            s.set_value("first line\nhi ", w, c);
            // The first line takes 10 bytes, the line break 1 and "hi " 3, so the caret goes to 14
            // and the token covers bytes 14 to 18.
            s.set_caret(ByteCount(14));
            s.set_pending_token({ "mention", "1", "@bob" });
            s.replace_text_in_range(std::nullopt, "@bob", w, c);
        });
    });
    form.draw();
    auto text_box = form.area().read(form.cx().app()).bounds_for_range(ByteCount(14), ByteCount(18));
    ASSERT_TRUE(text_box);
    // No token renderer is set on this state, and the chip's id accordingly ends in
    // hover-disabled.
    const auto& chip = form.find("inline-token:mention:1:@bob:hover-disabled");
    // On the token's text of the second row, not shifted by the area's padding.
    EXPECT_NEAR(chip.bounds.center().x.value, text_box->center().x.value, 1);
    EXPECT_NEAR(chip.bounds.center().y.value, text_box->center().y.value, 1);
}

// Presses on the chip, drags by a set amount and releases. Up to the limit it is a click that
// selects and activates the token; beyond it, it is a drag that does neither.
TEST(InputTokenChips, ClickSelectsAndActivatesWithinFourPixels)
{
    struct Case {
        float moved;
        bool activates;
    };
    for (auto c : { Case { 0, true }, Case { 4, true }, Case { 5, false } }) {
        SCOPED_TRACE(c.moved);
        Chips chips;
        auto at = chips.chip_center();
        auto& window = chips.form->window();
        window.simulate_mouse_move(at);
        window.simulate_mouse_down(at);
        // The movement is split evenly over x and y, so the limit applies to their sum. For 5 it
        // is 2.5 px each way, about 3.5 px in a straight line, which a straight-line limit of 4
        // would still let through.
        gui::Point<gui::Pixels> to { at.x + gui::px(c.moved / 2), at.y + gui::px(c.moved / 2) };
        window.simulate_mouse_move(to, gui::MouseButton::Left);
        window.simulate_mouse_up(to);
        chips.form->cx().run_until_parked();
        chips.form->draw();
        EXPECT_EQ(chips.activated.size(), c.activates ? 1u : 0u);
        if (c.activates) {
            EXPECT_EQ(chips.selection(), (ByteRange { ByteCount(3), ByteCount(7) }));
            EXPECT_EQ(chips.activated[0].trigger, TokenActivation::Trigger::Pointer);
            EXPECT_TRUE(window.window().input().is_focused(chips.form->field_state().focus_handle()));
        } else {
            EXPECT_TRUE(chips.selection().start == chips.selection().end) << "no token selection after a drag";
        }
    }
}

// With two tokens in the text, a click must report the one under the pointer and not the first or
// the latest.
TEST(InputTokenChips, EachChipActivatesItsOwnToken)
{
    Chips chips;
    chips.form->with_field([](auto& s, gui::Window& w, auto& cx) {
        s.set_caret(s.text().len());
        s.set_pending_token({ "ref", "7", "#7" });
        // The inserted text has a leading space that the token's identity "#7" lacks. The token
        // covers everything inserted, which is why the click below selects " #7" with the space.
        s.replace_text_in_range(std::nullopt, " #7", w, cx);
    });
    chips.form->draw();
    const char* second = "inline-token:ref:7:#7:hover-enabled";
    ASSERT_NE(chips.form->try_find(second), nullptr);
    chips.form->click(chips.form->find(second).bounds.center());
    ASSERT_EQ(chips.activated.size(), 1u);
    EXPECT_EQ(chips.activated[0].token.identity[2], "#7");
    EXPECT_EQ(chips.form->field_state().selected_text(), " #7");
    chips.form->click(chips.chip_center());
    ASSERT_EQ(chips.activated.size(), 2u);
    EXPECT_EQ(chips.activated[1].token.identity[2], "@bob");
}

// The last argument is the click count, so the second press arrives as a double click at the same
// point. The selection must still be the token's 3 to 7, with the "@" included.
TEST(InputTokenChips, DoubleClickSelectsExactlyTheToken)
{
    Chips chips;
    auto at = chips.chip_center();
    auto& window = chips.form->window();
    window.simulate_mouse_move(at);
    window.simulate_mouse_down(at, gui::MouseButton::Left, {}, 1);
    window.simulate_mouse_up(at, gui::MouseButton::Left, {}, 1);
    window.simulate_mouse_down(at, gui::MouseButton::Left, {}, 2);
    window.simulate_mouse_up(at, gui::MouseButton::Left, {}, 2);
    chips.form->cx().run_until_parked();
    EXPECT_EQ(chips.selection(), (ByteRange { ByteCount(3), ByteCount(7) }));
    EXPECT_EQ(chips.form->field_state().selected_text(), "@bob");
}

TEST(InputTokenChips, AnEditBetweenPressAndReleaseCancelsTheClick)
{
    Chips chips;
    auto at = chips.chip_center();
    auto& window = chips.form->window();
    window.simulate_mouse_move(at);
    window.simulate_mouse_down(at);
    chips.form->with_field([](auto& s, gui::Window& w, auto& cx) {
        s.set_caret(ByteCount(0));
        // Pushes the token from bytes 3 to 7 on to 4 to 8 while the button is down. The release
        // comes at the point of the press, so it is the edit and not a movement that cancels the
        // activation.
        s.replace_text_in_range(std::nullopt, "x", w, cx);
    });
    window.simulate_mouse_up(at);
    chips.form->cx().run_until_parked();
    EXPECT_TRUE(chips.activated.empty());
}

TEST(InputTokenChips, DisabledInputChipsTakeNoPointer)
{
    // Checks both ids: the hover-enabled chip must be gone and the hover-disabled one painted. The
    // chip is still shown in a disabled input, it just doesn't react.
    Chips chips(true);
    EXPECT_EQ(chips.form->try_find(chip_id), nullptr);
    const auto* chip = chips.form->try_find("inline-token:mention:1:@bob:hover-disabled");
    ASSERT_NE(chip, nullptr);
    auto at = chip->bounds.center();
    chips.form->click(at);
    chips.form->click(at);
    EXPECT_TRUE(chips.activated.empty());
    EXPECT_TRUE(chips.hovers.empty());
    // The constructor left the caret at 0, so an unchanged empty range there shows that neither
    // click reached the text either.
    EXPECT_EQ(chips.selection(), (ByteRange { ByteCount(0), ByteCount(0) }));
}

// The pointer doesn't move after the token is deleted, so no mouse event can end the hover. The
// end has to come from the token's disappearance.
TEST(InputTokenChips, DeletingAHoveredTokenEndsItsHoverOnce)
{
    Chips chips;
    chips.form->window().simulate_mouse_move(chips.chip_center());
    chips.form->draw();
    ASSERT_EQ(chips.hovers.size(), 1u);
    chips.form->with_field([](auto& s, gui::Window& w, auto& cx) {
        s.select_range(ByteCount(3), ByteCount(7), cx);
        s.replace_text_in_range(std::nullopt, "", w, cx);
    });
    // Drawn twice on purpose: the first draw may report the end of the hover, and the second must
    // not report it again.
    chips.form->draw();
    chips.form->draw();
    ASSERT_EQ(chips.hovers.size(), 2u);
    EXPECT_FALSE(chips.hovers[1].shown);
    // The closing call still carries the identity of the token that no longer exists, so a
    // listener can tell which hover to end.
    EXPECT_EQ(chips.hovers[1].token.identity[2], "@bob");
    EXPECT_EQ(chips.form->try_find(chip_id), nullptr);
}

TEST(InputTokenChips, SelectedChipHasNoBorderAgainstItsBackground)
{
    Chips chips;
    // Bytes 0 to 9 cover the whole token at 3 to 7 and reach into the text after it, so the chip
    // is painted as selected.
    chips.form->with_field([](auto& s, gui::Window&, auto& cx) { s.select_range(ByteCount(0), ByteCount(9), cx); });
    chips.form->draw();
    const auto* token = chips.form->try_find_in(chip_id, "input-token");
    ASSERT_NE(token, nullptr);
    const auto& theme = theme::Theme::global(chips.form->cx().app());
    gui::Hsla selection = theme.color(theme::ColorSlot::SelectionBackground);
    // The border is expected in the selection's colour at full opacity, so it doesn't stand out
    // from a selected chip.
    EXPECT_EQ(token->style.border_color, selection.with_alpha(1));
    ASSERT_TRUE(token->style.background);
    // A chip never grows past its token's text: the label is cut instead.
    EXPECT_LE(token->bounds.size.width.value, chips.form->find(chip_id).bounds.size.width.value);
}

// Chips of a few kinds side by side, each in a box of its own.
struct ChipRow {
    gui::AnyElement render(gui::Window& window, gui::Context<ChipRow>& cx)
    {
        gui::Div row = gui::div().flex_col().gap(gui::px(8)).padding(gui::px(10));
        // Each chip has the same id, "input-token". The box around it adds a step to the path, and
        // the lookups in the test below tell the chips apart by it.
        auto boxed = [&](const char* id, InputToken chip) {
            row.child(gui::AnyElement(gui::div().id(id).flex().child(std::move(chip).render(window, cx.app()))));
        };
        boxed("plain", InputToken("@bob").height(20));
        boxed("icon", InputToken("@bob").icon(Icon(IconName::CircleUser)).height(20));
        boxed("long", InputToken("a label far longer than its chip may be").height(20).max_width(80));
        boxed("dimmed", InputToken("@ann").dimmed());
        return gui::AnyElement(std::move(row));
    }
};

// Renders the chips without any input around them, so sizes and colours come from the chip's own
// settings.
TEST(InputTokenChip, LaysOutPaddingIconLabelAndTheWidthLimit)
{
    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    auto window = cx.open_window([](gui::Window&, gui::App& a) { return a.new_entity<ChipRow>([](gui::Context<ChipRow>&) { return ChipRow {}; }); });
    window.draw();
    // Searches for the box's id followed by a slash anywhere in the path, so no box id may be the
    // tail of another. When nothing matches it ends in base::fatal, as there is no element to
    // return a reference to.
    auto chip_in = [&](std::string_view box) -> const gui::ElementRecord& {
        for (const auto& e : window.elements())
            if (e.id == "input-token" && e.global_id.find(std::string(box) + "/") != std::string::npos)
                return e;
        base::fatal("no chip in", std::string(box));
    };
    auto text_in = [&](std::string_view box) -> const gui::ElementRecord& {
        for (const auto& e : window.elements())
            if (e.kind == "text" && e.global_id.find(std::string(box) + "/input-token") != std::string::npos)
                return e;
        base::fatal("no label in", std::string(box));
    };
    const auto& theme = theme::Theme::global(cx.app());
    // Without an icon the label starts right after the border and the 0.25 rem padding.
    const auto& plain = chip_in("plain");
    EXPECT_NEAR(text_in("plain").bounds.left().value, plain.bounds.left().value + 1 + 4, 0.5f);
    EXPECT_FLOAT_EQ(plain.bounds.size.height.value, 20);
    ASSERT_TRUE(plain.style.background);
    EXPECT_EQ(*plain.style.background, gui::Fill(theme.color(theme::ColorSlot::MutedBackground)));
    EXPECT_EQ(plain.style.border_color, theme.color(theme::ColorSlot::Border));
    // With one the label follows a 0.75 rem icon and a 0.25 rem gap.
    EXPECT_NEAR(text_in("icon").bounds.left().value, chip_in("icon").bounds.left().value + 1 + 4 + 12 + 4, 0.5f);
    // A long label is cut with "…" at the chip's maximum width.
    EXPECT_LE(chip_in("long").bounds.size.width.value, 80.5f);
    // The label itself must end in the ellipsis. The width check alone would also hold for a label
    // that is simply clipped at the edge.
    EXPECT_TRUE(text_in("long").text.ends_with("…")) << text_in("long").text;
    EXPECT_LE(text_in("long").bounds.right().value, chip_in("long").bounds.right().value);
    EXPECT_FLOAT_EQ(chip_in("dimmed").opacity, 0.5f);
    EXPECT_FLOAT_EQ(plain.opacity, 1.0f);
    EXPECT_TRUE(window.save_png(ui_components::testing::artefact_path("input-token-chip-kinds.png")));
}

} // namespace
} // namespace ui_components::input
