// The code editor's menus and popovers on the test platform, with fake providers in place of
// the language client: the completion list opened by typing and by Ctrl+Space, its keys (and
// that the keys it takes go no further), accepting, stale answers; code actions performed by
// the provider that offered them; hover with its wait; diagnostics under the pointer and
// stepped to by F8; the Ctrl definition link; the placement rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/input/tests/editor_window_fixture.hpp"
#include "ui-components/tests/artefacts.hpp"
#include "ui-components/theme/theme.hpp"

namespace {

using namespace ui_components::input;
using namespace std::chrono_literals;
using ui_base::input::state::EditorState;
using ::text::ByteCount;
using ::text::ByteRange;
namespace cm = ui_base::input::completions;
namespace hv = ui_base::input::hover;
namespace dg = ui_base::input::diagnostics;

class FakeCompletions : public cm::CompletionProvider {
public:
    std::vector<cm::CompletionItem> items;
    std::vector<cm::CompletionTrigger> triggers;
    std::vector<ByteCount> offsets;
    // Answers only after this long (0: at once).
    std::chrono::milliseconds delay { 0 };
    std::optional<std::string> failure;

    gui::Task<cm::CompletionList> completions_at(const ::text::Rope&, ByteCount offset, const cm::CompletionTrigger& trigger, gui::App&) override
    {
        triggers.push_back(trigger);
        offsets.push_back(offset);
        return answer(items, delay, failure);
    }
    bool is_completion_trigger(ByteCount, std::string_view inserted, gui::App&) override
    {
        return !inserted.empty() && (std::isalnum(static_cast<unsigned char>(inserted[0])) || inserted[0] == '.' || inserted[0] == '_');
    }

private:
    static gui::Task<cm::CompletionList> answer(std::vector<cm::CompletionItem> items, std::chrono::milliseconds delay, std::optional<std::string> failure)
    {
        if (delay.count() > 0)
            co_await gui::timer(delay);
        if (failure)
            co_return base::fail(*failure);
        co_return items;
    }
};

class FakeCodeActions : public cm::CodeActionProvider {
public:
    FakeCodeActions(std::string id, std::vector<cm::CodeAction> actions)
        : m_id(std::move(id))
        , m_actions(std::move(actions))
    {
    }
    std::string id() const override { return m_id; }
    gui::Task<cm::CodeActionList> code_actions(const ::text::Rope&, ByteRange range, gui::App&) override
    {
        m_last_range = range;
        return gui::Task<cm::CodeActionList>::ready(m_actions);
    }
    gui::Task<base::Result<void>> perform_code_action(const cm::CodeAction& action, gui::App&) override
    {
        performed.push_back(action.title);
        return gui::Task<base::Result<void>>::ready(base::Result<void> {});
    }
    bool holds_actions(ByteRange range) const override { return m_last_range == range && !m_actions.empty(); }
    void remember(ByteRange range) { m_last_range = range; }
    std::vector<std::string> performed;

private:
    std::string m_id;
    std::vector<cm::CodeAction> m_actions;
    std::optional<ByteRange> m_last_range;
};

class FakeHover : public hv::HoverProvider {
public:
    std::vector<ByteCount> asked;
    std::optional<hv::Hover> answer; // none: a signature and one sentence
    std::optional<std::string> failure;
    std::chrono::milliseconds delay { 0 }; // how long the server takes to answer
    gui::Task<hv::HoverAnswer> hover(const ::text::Rope&, ByteCount offset, gui::App&) override
    {
        asked.push_back(offset);
        if (failure)
            return gui::Task<hv::HoverAnswer>::ready(base::fail(*failure));
        hv::Hover h { { { "fn count(text: &str)", "rust" }, { "Counts the words." } }, std::nullopt };
        if (answer)
            h = *answer;
        if (delay.count() > 0)
            return later(h, delay);
        return gui::Task<hv::HoverAnswer>::ready(hv::HoverAnswer(std::optional<hv::Hover>(h)));
    }

private:
    static gui::Task<hv::HoverAnswer> later(hv::Hover h, std::chrono::milliseconds delay)
    {
        co_await gui::timer(delay);
        co_return std::optional<hv::Hover>(h);
    }
};

class FakeDefinitions : public ui_base::input::definitions::DefinitionProvider {
public:
    gui::Task<ui_base::input::definitions::Definitions> definitions(const ::text::Rope&, ByteCount, gui::App&) override
    {
        std::vector<ui_base::input::definitions::LocationLink> links { { "file:///src/lib.rs", { ByteCount(0), ByteCount(3) } } };
        return gui::Task<ui_base::input::definitions::Definitions>::ready(links);
    }
};

// The editor in a taller window whose owner view counts the Escape and Enter actions that
// reach it, with the caret and pointer helpers these tests use.
class PopoverWindow : public ui_components::input::testing::EditorTestWindow {
public:
    explicit PopoverWindow(std::string_view text, gui::Size<gui::Pixels> size = { gui::px(640), gui::px(420) })
        : EditorTestWindow(text, { .width = size.width.value, .height = size.height.value, .caret_at_start = false, .draw_passes = 2, .counts_actions = true })
    {
    }

    void caret_at(std::size_t offset)
    {
        update([&](EditorState& s, gui::Window&, auto& c) { s.move_to(ByteCount(offset), false, c); });
    }
    // The window point over the character at `offset`.
    gui::Point<gui::Pixels> point_at(std::size_t offset)
    {
        auto box = state().bounds_for_range(ByteCount(offset), ByteCount(offset + 1));
        if (!box)
            base::fatal("offset not on screen", std::to_string(offset) + " scroll " + std::to_string(state().scroll_y()) + " layout " + std::to_string(state().last_layout().has_value()));
        return box->center();
    }
    void move_mouse(gui::Point<gui::Pixels> p, gui::Modifiers modifiers = {})
    {
        window().simulate_mouse_move(p, std::nullopt, modifiers);
        draw();
    }
    bool shows(std::string_view id) { return window().try_find(id) != nullptr; }
    // The completion rows the last frame built, and those wholly inside the list's box.
    struct Rows {
        std::vector<std::size_t> built;
        std::vector<std::size_t> in_view;
    };
    Rows completion_rows()
    {
        Rows out;
        auto list = window().find("completion-list").bounds;
        for (const auto& e : window().elements()) {
            if (!e.id.starts_with("completion:"))
                continue;
            auto row = static_cast<std::size_t>(std::stoul(e.id.substr(11)));
            out.built.push_back(row);
            if (e.bounds.top().value >= list.top().value - 0.5f && e.bounds.bottom().value <= list.bottom().value + 0.5f)
                out.in_view.push_back(row);
        }
        std::sort(out.built.begin(), out.built.end());
        std::sort(out.in_view.begin(), out.in_view.end());
        return out;
    }
};

std::vector<std::size_t> row_span(std::size_t first, std::size_t last)
{
    std::vector<std::size_t> rows;
    for (std::size_t i = first; i <= last; ++i)
        rows.push_back(i);
    return rows;
}

const char* source = "fn main() {\n    let fo\n}\n";

std::vector<cm::CompletionItem> three_items()
{
    return {
        { .label = "foo", .detail = "i32", .documentation = "The foo value.\nSecond line." },
        { .label = "fooBar", .detail = "fn() -> u8", .deprecated = true },
        { .label = "format", .insert_text = "!(\"{}\", x)" },
    };
}

std::shared_ptr<FakeCompletions> install_completions(PopoverWindow& editor)
{
    auto fake = std::make_shared<FakeCompletions>();
    fake->items = three_items();
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().completion_provider = fake; });
    return fake;
}

TEST(CompletionMenu, TypingOpensTheListAndItsKeysStayWithIt)
{
    PopoverWindow editor(source);
    auto fake = install_completions(editor);
    std::string text = editor.state().value();
    editor.caret_at(text.find("fo") + 2);
    // Typing "o" continues the word "fo": the query is the whole word.
    editor.keys("o");
    ASSERT_EQ(fake->triggers.size(), 1u);
    EXPECT_EQ(fake->triggers[0].kind, cm::TriggerKind::Typed);
    ASSERT_TRUE(editor.state().mode_data().completion.open);
    EXPECT_TRUE(editor.shows("completion-list"));
    EXPECT_TRUE(editor.shows("completion:2"));
    // The selected item's documentation stands beside the list.
    EXPECT_NE(editor.window().text_in("doc").find("The foo value."), std::string::npos);

    // Up from the first row wraps to the last, Down from the last to the first.
    struct Step {
        const char* keys;
        std::size_t selected;
    };
    const Step steps[] = { { "up", 2 }, { "down", 0 }, { "down", 1 }, { "down", 2 }, { "down", 0 } };
    for (const auto& step : steps) {
        editor.keys(step.keys);
        EXPECT_EQ(editor.state().mode_data().completion.selected, step.selected) << step.keys;
    }
    // The caret did not move while the list had the arrows.
    EXPECT_EQ(editor.state().cursor_offset(), ByteCount(text.find("fo") + 3));

    // Escape closes the list and is not passed on to the view around the editor.
    editor.keys("escape");
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_FALSE(editor.shows("completion-list"));
    EXPECT_EQ(editor.host().escapes, 0);

    // Ctrl+Space asks again for the word at the caret; Enter accepts the selected row in
    // place of the word and types no line break, and the window never sees it.
    editor.keys("ctrl-space");
    ASSERT_EQ(fake->triggers.size(), 2u);
    EXPECT_EQ(fake->triggers[1].kind, cm::TriggerKind::Invoked);
    EXPECT_EQ(editor.state().mode_data().completion.query, "foo");
    editor.keys("down enter");
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let fooBar\n}\n");
    EXPECT_EQ(editor.state().cursor_offset(), ByteCount(text.find("fo") + 6));
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_EQ(editor.host().enters, 0);
    // One undo takes the accepted item back to the typed word.
    editor.keys("ctrl-z");
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let foo\n}\n");
}

TEST(CompletionMenu, TheListShowsNineRowsAroundTheSelectionAndTheWheelAndClicksWorkOnIt)
{
    base::testing::TempDir pictures;
    PopoverWindow editor(source, { gui::px(1000), gui::px(600) });
    auto fake = install_completions(editor);
    fake->items.clear();
    for (int i = 0; i < 20; ++i)
        fake->items.push_back({ .label = "fo" + std::to_string(i), .detail = i == 12 ? std::optional<std::string>("number") : std::nullopt,
            .documentation = i == 12 ? std::optional<std::string>(" number ") : std::nullopt });
    editor.caret_at(std::string(source).find("fo") + 2);
    editor.keys("ctrl-space");
    ASSERT_TRUE(editor.state().mode_data().completion.open);
    for (int i = 0; i < 12; ++i)
        editor.keys("down");
    ASSERT_EQ(editor.state().mode_data().completion.selected, 12u);
    // Past the first page the selection stays on the last of nine rows.
    EXPECT_EQ(editor.completion_rows().in_view, row_span(4, 12));
    auto list = editor.window().find("completion-list").bounds;
    EXPECT_FLOAT_EQ(list.size.width.value, 320);
    auto row = editor.window().find("completion:12").bounds;
    EXPECT_FLOAT_EQ(row.size.height.value, 27);
    // The documentation equal to the detail shows once, beside the list and level with the row.
    EXPECT_EQ(editor.window().try_find("completion-markdown"), nullptr);
    const auto* info = editor.window().try_find("completion-info-scroll");
    ASSERT_NE(info, nullptr);
    auto pane = info->bounds;
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "completion-popup.png"));
    EXPECT_GE(pane.origin.x.value, list.origin.x.value + list.size.width.value);
    // A press on the documentation pane leaves the list open.
    editor.window().simulate_click({ pane.origin.x + gui::px(5), pane.origin.y + gui::px(5) });
    editor.wait(0ms);
    EXPECT_TRUE(editor.state().mode_data().completion.open);

    // Three lines of wheel up move the selection up three rows.
    gui::Point<gui::Pixels> on_list { list.origin.x + gui::px(20), list.origin.y + gui::px(40) };
    editor.window().simulate_scroll(on_list, gui::ScrollDelta::pixels(gui::px(0), gui::px(81)));
    editor.wait(0ms);
    EXPECT_EQ(editor.state().mode_data().completion.selected, 9u);
    // A click on a row accepts that item.
    auto pick = editor.window().find("completion:6").bounds;
    editor.window().simulate_click({ pick.origin.x + gui::px(10), pick.origin.y + gui::px(10) });
    editor.wait(0ms);
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_NE(editor.state().value().find("let fo6\n"), std::string::npos) << editor.state().value();
}

TEST(CompletionMenu, AListOfThousandsBuildsOnlyItsVisibleRowsAndTheKeysKeepTheSelectionInView)
{
    PopoverWindow editor(source, { gui::px(1000), gui::px(600) });
    auto fake = install_completions(editor);
    fake->items.clear();
    for (int i = 0; i < 5000; ++i)
        fake->items.push_back({ .label = "fo" + std::to_string(i), .detail = "item " + std::to_string(i),
            .documentation = "Documentation of " + std::to_string(i) + "." });
    editor.caret_at(std::string(source).find("fo") + 2);
    editor.keys("ctrl-space");
    ASSERT_TRUE(editor.state().mode_data().completion.open);
    auto rows = editor.completion_rows();
    EXPECT_EQ(rows.in_view, row_span(0, 8));
    // Nine rows in view and at most one past either edge are built, never the other thousands.
    EXPECT_LE(rows.built.size(), 11u);
    EXPECT_NE(editor.window().text_in("doc").find("Documentation of 0."), std::string::npos);

    // Up from the first row wraps to the last, which comes into view at the list's bottom,
    // and the documentation follows it, level with its row.
    editor.keys("up");
    ASSERT_EQ(editor.state().mode_data().completion.selected, 4999u);
    rows = editor.completion_rows();
    EXPECT_EQ(rows.in_view, row_span(4991, 4999));
    EXPECT_LE(rows.built.size(), 11u);
    auto list = editor.window().find("completion-list").bounds;
    auto last = editor.window().find("completion:4999").bounds;
    EXPECT_NEAR(last.bottom().value, list.bottom().value - 1, 0.5f);
    EXPECT_NE(editor.window().text_in("doc").find("Documentation of 4999."), std::string::npos);
    auto pane = editor.window().find("completion-info").bounds;
    EXPECT_GE(pane.origin.x.value, list.origin.x.value + list.size.width.value);
    EXPECT_NEAR(pane.top().value, last.top().value - 1, 0.5f) << "level with the selected row";
    EXPECT_TRUE(editor.window().save_png(ui_components::testing::artefact_path("completion-list-end.png")));

    // Up within the view moves the selection and leaves the rows where they are; Down from
    // the last row wraps to the first, at the list's top.
    editor.keys("up up");
    EXPECT_EQ(editor.completion_rows().in_view, row_span(4991, 4999));
    editor.keys("down down down");
    ASSERT_EQ(editor.state().mode_data().completion.selected, 0u);
    EXPECT_EQ(editor.completion_rows().in_view, row_span(0, 8));
    auto first = editor.window().find("completion:0").bounds;
    EXPECT_NEAR(first.top().value, list.top().value + 1, 0.5f);

    // A click on a row selects and accepts it.
    auto pick = editor.window().find("completion:3").bounds;
    editor.window().simulate_click(pick.center());
    editor.wait(0ms);
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_NE(editor.state().value().find("let fo3\n"), std::string::npos) << editor.state().value();
    // The keys stay with the editor after the click.
    editor.keys("x");
    EXPECT_NE(editor.state().value().find("let fo3x\n"), std::string::npos) << editor.state().value();
}

TEST(CompletionMenu, AnItemsInsertTextEditAndLabelGoWhereTheyBelong)
{
    // An item with an edit replaces the edit's range, one with insert text goes after the
    // typed word, one with neither replaces the word with its label.
    struct Case {
        cm::CompletionItem item;
        const char* after;
    };
    const Case cases[] = {
        { { .label = "format", .insert_text = "!()" }, "fn main() {\n    let fo!()\n}\n" },
        { { .label = "food" }, "fn main() {\n    let food\n}\n" },
        { { .label = "x", .text_edit = cm::TextEdit { { ByteCount(16), ByteCount(22) }, "const fox" } }, "fn main() {\n    const fox\n}\n" },
        { { .label = "bar", .additional_edits = { { { ByteCount(3), ByteCount(7) }, "start" } } }, "fn start() {\n    let bar\n}\n" },
    };
    for (const auto& c : cases) {
        PopoverWindow editor(source);
        auto fake = install_completions(editor);
        fake->items = { c.item };
        editor.caret_at(std::string(source).find("fo") + 2);
        editor.keys("ctrl-space enter");
        EXPECT_EQ(editor.state().value(), c.after) << c.item.label;
    }
}

TEST(CompletionMenu, AnAnswerForAnOlderKeystrokeOrAFailureShowsNothing)
{
    PopoverWindow editor(source);
    auto fake = install_completions(editor);
    fake->delay = 50ms;
    editor.caret_at(std::string(source).find("fo") + 2);
    editor.keys("o");
    // One more keystroke before the answer: the first answer is for a caret that moved.
    editor.keys("b");
    editor.wait(30ms);
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    editor.wait(30ms);
    ASSERT_EQ(fake->triggers.size(), 2u);
    EXPECT_EQ(*fake->triggers[1].text, "foob");
    EXPECT_TRUE(editor.state().mode_data().completion.open);
    // A provider error closes the list instead of showing an empty one.
    fake->delay = 0ms;
    fake->failure = "server gone";
    editor.keys("a");
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_FALSE(editor.shows("completion-list"));
    // So does an answer without items: no list to read from, and the keys stay the editor's.
    fake->failure.reset();
    fake->items.clear();
    editor.keys("r");
    EXPECT_FALSE(editor.state().mode_data().completion.open);
    EXPECT_FALSE(editor.shows("completion-list"));
    editor.keys("enter");
    EXPECT_NE(editor.state().value().find("foobar\n"), std::string::npos) << editor.state().value();
}

TEST(CompletionMenu, ALabelDescriptionFollowsTheLabelCutToItsShareOfTheRow)
{
    PopoverWindow editor(source, { gui::px(1000), gui::px(600) });
    auto fake = install_completions(editor);
    fake->items = { { .label = "foo", .label_detail = "(x: number)", .label_description = std::string(60, 'm') + "/module" },
        { .label = "fooBar" } };
    editor.caret_at(std::string(source).find("fo") + 2);
    editor.keys("ctrl-space");
    ASSERT_TRUE(editor.state().mode_data().completion.open);
    const auto* description = editor.window().try_find("completion-description:0");
    ASSERT_NE(description, nullptr) << "the description stands in its row";
    auto list = editor.window().find("completion-list").bounds;
    auto row = editor.window().find("completion:0").bounds;
    EXPECT_LE(description->bounds.size.width.value, 0.4f * list.size.width.value + 0.5f) << "cut at 0.4 of the list's width";
    EXPECT_GT(description->bounds.size.width.value, 0.0f);
    EXPECT_GE(description->bounds.origin.x.value, row.origin.x.value + row.size.width.value / 2) << "after the label";
    EXPECT_LE(description->bounds.origin.x.value + description->bounds.size.width.value, row.origin.x.value + row.size.width.value);
    EXPECT_EQ(editor.window().try_find("completion-description:1"), nullptr) << "an item without one has none";
    EXPECT_TRUE(editor.window().save_png(ui_components::testing::artefact_path("completion-description.png")));
}

// A completion item whose snippet has a choice placeholder, accepted with Ctrl+Space Enter.
PopoverWindow& accept_choice_snippet(PopoverWindow& editor)
{
    auto fake = install_completions(editor);
    std::size_t fo = std::string(source).find("fo");
    fake->items = { { .label = "log",
        .text_edit = cm::TextEdit { { ByteCount(fo), ByteCount(fo + 2) }, "log(${1|info,warn,error|}, $1)$2" },
        .snippet = true } };
    editor.caret_at(fo + 2);
    editor.keys("ctrl-space enter");
    return editor;
}

TEST(SnippetChoices, ThePlaceholdersChoicesShowUnderTheCaretAndTheKeysPickOne)
{
    PopoverWindow editor(source);
    accept_choice_snippet(editor);
    ASSERT_EQ(editor.state().value(), "fn main() {\n    let log(info, info)\n}\n");
    ASSERT_TRUE(editor.shows("snippet-options"));
    EXPECT_TRUE(editor.shows("choice:0"));
    EXPECT_TRUE(editor.shows("choice:2"));
    EXPECT_EQ(editor.window().text_in("choice:1"), "warn");
    auto caret = editor.state().bounds_for_range(editor.state().cursor_offset(), editor.state().cursor_offset());
    ASSERT_TRUE(caret);
    auto list = editor.window().find("snippet-options").bounds;
    EXPECT_FLOAT_EQ(list.origin.y.value, caret->origin.y.value + caret->size.height.value) << "right under the caret";
    EXPECT_TRUE(editor.window().save_png(ui_components::testing::artefact_path("snippet-choices.png")));

    // Up from the first wraps to the last; Down and Up step; Enter takes the marked one into
    // the placeholder and its mirror, and the next stop is current.
    struct Step {
        const char* keys;
        std::size_t marked;
    };
    const Step steps[] = { { "up", 2 }, { "down", 0 }, { "down", 1 } };
    for (const auto& step : steps) {
        editor.keys(step.keys);
        ASSERT_TRUE(editor.state().tab_stops());
        EXPECT_EQ(editor.state().tab_stops()->choice, step.marked) << step.keys;
    }
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let log(info, info)\n}\n") << "the arrows only mark";
    editor.keys("enter");
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let log(warn, warn)\n}\n");
    EXPECT_EQ(editor.host().enters, 0) << "Enter went to the list";
    EXPECT_FALSE(editor.shows("snippet-options")) << "the next stop offers no choices";
    EXPECT_EQ(editor.state().cursor_offset(), ByteCount(std::string("fn main() {\n    let log(warn, warn)").size()));
    // One undo gives the first choice back.
    editor.keys("ctrl-z");
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let log(info, info)\n}\n");
}

TEST(SnippetChoices, EscapePutsTheListAwayAndAPressOnAChoicePicksIt)
{
    {
        PopoverWindow editor(source);
        accept_choice_snippet(editor);
        ASSERT_TRUE(editor.shows("snippet-options"));
        editor.keys("escape");
        EXPECT_FALSE(editor.shows("snippet-options"));
        EXPECT_EQ(editor.host().escapes, 0) << "the list took Escape";
        EXPECT_TRUE(editor.state().tab_stops().has_value()) << "the snippet goes on";
        // With the list away, Enter is the editor's again.
        editor.keys("enter");
        EXPECT_NE(editor.state().value().find("log(\n"), std::string::npos) << editor.state().value();
    }
    PopoverWindow editor(source);
    accept_choice_snippet(editor);
    auto row = editor.window().find("choice:2").bounds;
    editor.window().simulate_mouse_down({ row.origin.x + gui::px(4), row.origin.y + gui::px(4) });
    editor.wait(0ms);
    EXPECT_EQ(editor.state().value(), "fn main() {\n    let log(error, error)\n}\n");
    EXPECT_FALSE(editor.shows("snippet-options"));
}

TEST(CodeActionMenu, CtrlDotListsEveryProvidersActionsAndTheOfferingProviderPerformsTheChoice)
{
    PopoverWindow editor(source);
    auto first = std::make_shared<FakeCodeActions>("ostrel-lsp-1", std::vector<cm::CodeAction> { { .title = "Add missing import" } });
    auto second = std::make_shared<FakeCodeActions>("ostrel-lsp-12", std::vector<cm::CodeAction> { { .title = "Rename to foo" }, { .title = "Inline variable" } });
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().code_action_providers = { first, second }; });
    editor.keys("ctrl-.");
    ASSERT_TRUE(editor.state().mode_data().code_actions.open);
    EXPECT_TRUE(editor.shows("code-action-menu"));
    EXPECT_NE(editor.window().text_in("code-action-menu").find("Inline variable"), std::string::npos);
    // The arrows wrap; Enter performs the row with the provider whose id is exactly its own.
    editor.keys("up enter");
    EXPECT_FALSE(editor.state().mode_data().code_actions.open);
    EXPECT_TRUE(first->performed.empty());
    EXPECT_EQ(second->performed, std::vector<std::string> { "Inline variable" });
    EXPECT_EQ(editor.host().enters, 0);
    EXPECT_EQ(editor.state().value(), source);

    // A provider removed after listing performs nothing and nothing complains.
    editor.keys("ctrl-.");
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().code_action_providers = { first }; });
    editor.keys("down enter");
    EXPECT_EQ(second->performed.size(), 1u);
    EXPECT_TRUE(first->performed.empty());

    // Escape closes it without reaching the window; a second Ctrl+. closes it too.
    editor.keys("ctrl-.");
    editor.keys("escape");
    EXPECT_FALSE(editor.state().mode_data().code_actions.open);
    EXPECT_EQ(editor.host().escapes, 0);
    editor.keys("ctrl-. ctrl-.");
    EXPECT_FALSE(editor.state().mode_data().code_actions.open);
}

TEST(CodeActionMenu, ALongListScrollsAndTheKeysKeepTheSelectedRowInView)
{
    PopoverWindow editor(source);
    std::vector<cm::CodeAction> many;
    for (int i = 0; i < 60; ++i)
        many.push_back({ .title = "Action " + std::to_string(i) });
    auto provider = std::make_shared<FakeCodeActions>("ostrel-lsp-1", many);
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().code_action_providers = { provider }; });
    editor.keys("ctrl-.");
    ASSERT_TRUE(editor.shows("code-action-menu"));
    auto menu = editor.window().find("code-action-menu").bounds;
    EXPECT_LE(menu.size.height.value, 480.5f + 2 * 4) << "at most 480 px of rows";
    EXPECT_LE(menu.bottom().value, 420.5f) << "the menu stays inside the window";
    auto inside = [&](std::size_t row) {
        auto b = editor.window().find("code-action:" + std::to_string(row)).bounds;
        return b.top().value >= menu.top().value - 0.5f && b.bottom().value <= menu.bottom().value + 0.5f;
    };
    EXPECT_TRUE(inside(0));
    EXPECT_FALSE(inside(59));
    // Up from the first row wraps to the last, which scrolls into view; Down wraps back.
    editor.keys("up");
    EXPECT_EQ(editor.state().mode_data().code_actions.selected, 59u);
    EXPECT_TRUE(inside(59));
    EXPECT_FALSE(inside(0));
    EXPECT_TRUE(editor.window().save_png(ui_components::testing::artefact_path("editor-code-actions-scrolled.png")));
    editor.keys("down");
    EXPECT_TRUE(inside(0));
    // The wheel scrolls the list too, and Enter performs the row the keys chose.
    for (int i = 0; i < 30; ++i) {
        editor.window().simulate_scroll(menu.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-100)));
        editor.draw();
    }
    EXPECT_TRUE(inside(59));
    editor.keys("up up enter");
    EXPECT_EQ(provider->performed, std::vector<std::string> { "Action 58" });
}

TEST(CodeActionMenu, TheQuickButtonShowsForAFocusedEditorWithActionsForItsSelectionAndOpensTheMenu)
{
    PopoverWindow editor(source);
    auto provider = std::make_shared<FakeCodeActions>("ostrel-lsp-3", std::vector<cm::CodeAction> { { .title = "Fix it" } });
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().code_action_providers = { provider }; });
    EXPECT_FALSE(editor.shows("editor-quick-actions"));
    // Cached actions for another range show no button; for the caret's own range they do.
    provider->remember({ ByteCount(1), ByteCount(2) });
    editor.draw();
    EXPECT_FALSE(editor.shows("editor-quick-actions"));
    ByteCount caret = editor.state().cursor_offset();
    provider->remember({ caret, caret });
    editor.update([](EditorState&, gui::Window&, auto& c) { c.notify(); });
    ASSERT_TRUE(editor.shows("editor-quick-actions"));
    // It sits left of the text on the caret's line.
    auto button = editor.window().find("editor-quick-actions").bounds;
    auto line = *editor.state().bounds_for_range(caret, caret);
    EXPECT_LT(button.origin.x, editor.state().last_layout()->bounds.origin.x);
    EXPECT_NEAR(button.center().y.value, line.center().y.value, 1.0);
    editor.window().simulate_click(button.center());
    editor.draw();
    EXPECT_TRUE(editor.state().mode_data().code_actions.open);
}

TEST(HoverPopover, ShowsItsTextAsFormattedMarkdown)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    PopoverWindow editor("let counts = count_words(text);\n");
    auto fake = std::make_shared<FakeHover>();
    fake->answer = hv::Hover { { { "**Counts** the `words` of a text:\n\n- one\n- two" } }, std::nullopt };
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().hover_provider = fake; });
    editor.move_mouse(editor.point_at(15));
    editor.wait(200ms);
    ASSERT_TRUE(editor.shows("hover-popover"));
    std::string shown = editor.window().text_in("hover-popover");
    EXPECT_NE(shown.find("Counts the words of a text:"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('*'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('`'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("- one"), std::string::npos) << "a list, not its source: " << shown;
    EXPECT_NE(shown.find("one"), std::string::npos);
    EXPECT_NE(shown.find("two"), std::string::npos);
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-hover-markdown.png"));
}

TEST(HoverPopover, AnAnswerForTextTypedOverSinceIsNotShown)
{
    PopoverWindow editor("let counts = count_words(text);\n");
    auto fake = std::make_shared<FakeHover>();
    fake->delay = 300ms;
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().hover_provider = fake; });
    editor.keys("ctrl-k ctrl-i");
    ASSERT_EQ(fake->asked.size(), 1u);
    editor.keys("x");
    editor.wait(400ms);
    EXPECT_FALSE(editor.shows("hover-popover"));
    // Asked again over the text as it is now, the answer shows.
    editor.keys("ctrl-k ctrl-i");
    editor.wait(400ms);
    EXPECT_TRUE(editor.shows("hover-popover"));
}

TEST(HoverPopover, WaitsOnlyWhileNoneIsShownAndFollowsThePointer)
{
    PopoverWindow editor("let counts = count_words(text);\nlet other = 1;\n");
    auto fake = std::make_shared<FakeHover>();
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().hover_provider = fake; });
    editor.move_mouse(editor.point_at(5));
    EXPECT_TRUE(fake->asked.empty());
    editor.wait(159ms);
    EXPECT_TRUE(fake->asked.empty());
    editor.wait(2ms);
    ASSERT_EQ(fake->asked.size(), 1u);
    ASSERT_TRUE(editor.shows("hover-popover"));
    // The pieces' texts with a blank line between them; the language is dropped.
    EXPECT_EQ(editor.state().mode_data().hover->text, "fn count(text: &str)\n\nCounts the words.");
    EXPECT_EQ(editor.state().mode_data().hover->range, (ByteRange { ByteCount(4), ByteCount(10) }));
    // Inside the hovered word nothing more is asked; the next word is asked at once.
    editor.move_mouse(editor.point_at(8));
    EXPECT_EQ(fake->asked.size(), 1u);
    editor.move_mouse(editor.point_at(15));
    EXPECT_EQ(fake->asked.size(), 2u);
    EXPECT_EQ(editor.state().mode_data().hover->range, (ByteRange { ByteCount(13), ByteCount(24) }));
    // Above the word with room above, the popover's bottom touches the word's top.
    auto popover = editor.window().find("hover-popover-content").bounds;
    auto word = *editor.state().bounds_for_range(ByteCount(13), ByteCount(24));
    EXPECT_TRUE(popover.bottom() <= word.top() + gui::px(0.5f) || popover.top() >= word.bottom() - gui::px(0.5f));
    // A press elsewhere closes it; so does Escape after the keyboard's own hover.
    editor.window().simulate_click({ gui::px(600), gui::px(400) });
    editor.draw();
    EXPECT_FALSE(editor.shows("hover-popover"));
    std::size_t asked = fake->asked.size();
    editor.keys("ctrl-k ctrl-i");
    ASSERT_EQ(fake->asked.size(), asked + 1);
    EXPECT_EQ(fake->asked.back(), editor.state().cursor_offset());
    EXPECT_TRUE(editor.shows("hover-popover"));
    editor.keys("escape");
    EXPECT_FALSE(editor.shows("hover-popover"));
    EXPECT_EQ(editor.host().escapes, 0);
    // With Alt held the hover is hidden and stays hidden.
    editor.move_mouse(editor.point_at(5));
    editor.wait(200ms);
    EXPECT_TRUE(editor.shows("hover-popover"));
    editor.move_mouse(editor.point_at(15), gui::Modifiers { .alt = true });
    editor.wait(200ms);
    EXPECT_FALSE(editor.shows("hover-popover"));
}

TEST(HoverPopover, TheLanguagesAnswerComesBeforeMessagesOnTheTextAndAFailedRequestKeepsWhatIsShown)
{
    PopoverWindow editor("let counts = count_words(text);\nlet other = 1;\n");
    auto fake = std::make_shared<FakeHover>();
    editor.update([&](EditorState& s, gui::Window&, auto&) {
        s.mode_data().hover_provider = fake;
        std::vector<ui_base::input::decorations::HighlightDecoration> marks {
            { .range = { ByteCount(4), ByteCount(10) }, .hover_message = std::make_shared<const std::string>("unused variable") },
        };
        s.mode_data().decorations.insert_layer(std::move(marks), s.text());
    });
    editor.move_mouse(editor.point_at(5));
    editor.wait(200ms);
    ASSERT_TRUE(editor.shows("hover-popover"));
    EXPECT_EQ(editor.state().mode_data().hover->text, "fn count(text: &str)\n\nCounts the words.\n\nunused variable");

    // The server fails for the next word: the hover of the first one stays as it was.
    fake->failure = "the server went away";
    editor.move_mouse(editor.point_at(15));
    editor.wait(200ms);
    EXPECT_EQ(fake->asked.size(), 2u);
    ASSERT_TRUE(editor.state().mode_data().hover.has_value());
    EXPECT_EQ(editor.state().mode_data().hover->range, (ByteRange { ByteCount(4), ByteCount(10) }));
    EXPECT_TRUE(editor.shows("hover-popover"));
}

TEST(HoverPopover, TextTallerThanThePopoverScrollsUnderTheWheel)
{
    PopoverWindow editor("let counts = count_words(text);\n", { gui::px(640), gui::px(420) });
    auto fake = std::make_shared<FakeHover>();
    std::string doc;
    for (int i = 1; i <= 40; ++i)
        doc += "Paragraph " + std::to_string(i) + " of the documentation.\n\n";
    fake->answer = hv::Hover { { { doc } }, std::nullopt };
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().hover_provider = fake; });
    editor.move_mouse(editor.point_at(5));
    editor.wait(200ms);
    ASSERT_TRUE(editor.shows("hover-popover"));
    auto box = editor.window().find("hover-popover-content").bounds;
    EXPECT_LE(box.size.height.value, 320.5f);
    // The text view paints only the blocks in view.
    EXPECT_NE(editor.window().text_in("hover-popover").find("Paragraph 1 "), std::string::npos);
    EXPECT_EQ(editor.window().text_in("hover-popover").find("Paragraph 40"), std::string::npos) << "below the limit at first";
    editor.move_mouse(box.center());
    for (int i = 0; i < 40; ++i) {
        editor.window().simulate_scroll(box.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-120)));
        editor.draw();
    }
    ASSERT_TRUE(editor.shows("hover-popover")) << "the wheel over the popover keeps it";
    EXPECT_NE(editor.window().text_in("hover-popover").find("Paragraph 40"), std::string::npos) << "scrolled into the popover";
    EXPECT_EQ(editor.window().text_in("hover-popover").find("Paragraph 1 "), std::string::npos);
    EXPECT_TRUE(editor.window().save_png(ui_components::testing::artefact_path("editor-hover-scrolled.png")));
}

TEST(DiagnosticPopover, FollowsThePointerAndTheProblemKeys)
{
    PopoverWindow editor("let a = 1;\nlet b = c;\nlet d = e;\n");
    editor.update([](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().set_diagnostics({
            dg::EditorDiagnostic { .range = { ByteCount(19), ByteCount(20) }, .severity = 1, .message = "cannot find value `c`" },
            dg::EditorDiagnostic { .range = { ByteCount(30), ByteCount(31) }, .severity = 2, .message = "unused value `e`" },
        });
        c.notify();
    });
    EXPECT_FALSE(editor.shows("diagnostic-popover"));
    // F8 steps to the next problem (round past the last), Shift+F8 back.
    struct Step {
        const char* keys;
        std::size_t caret;
        const char* message;
    };
    // The messages are formatted text: their code spans show without the backticks.
    const Step steps[] = { { "f8", 19, "cannot find value c" }, { "f8", 30, "unused value e" }, { "f8", 19, "cannot find value c" },
        { "shift-f8", 30, "unused value e" } };
    for (const auto& step : steps) {
        editor.keys(step.keys);
        EXPECT_EQ(editor.state().cursor_offset(), ByteCount(step.caret)) << step.keys;
        ASSERT_TRUE(editor.shows("diagnostic-popover")) << step.keys;
        EXPECT_EQ(editor.window().text_in("diagnostic-popover"), step.message);
    }
    editor.keys("escape");
    EXPECT_FALSE(editor.shows("diagnostic-popover"));
    // Under the pointer: shown over the character, kept while on it, gone beside it.
    editor.move_mouse(editor.point_at(19));
    ASSERT_TRUE(editor.shows("diagnostic-popover"));
    auto shown = editor.state().mode_data().diagnostic_popover;
    editor.move_mouse(editor.point_at(19) + gui::Point<gui::Pixels> { gui::px(1), gui::px(0) });
    EXPECT_EQ(editor.state().mode_data().diagnostic_popover, shown);
    editor.move_mouse(editor.point_at(16));
    EXPECT_FALSE(editor.shows("diagnostic-popover"));
}

TEST(HoverPopover, ShowHoverAtTheCaretListsTheProblemsThereAfterTheTypeErrorsFirst)
{
    // "let b = count;": a warning over the whole statement, an error and a hint over "count".
    PopoverWindow editor("let a = 1;\nlet b = count;\n");
    auto fake = std::make_shared<FakeHover>();
    editor.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().hover_provider = fake;
        s.mode_data().set_diagnostics({
            dg::EditorDiagnostic { .range = { ByteCount(11), ByteCount(25) }, .severity = 2, .message = "statement has no effect" },
            dg::EditorDiagnostic { .range = { ByteCount(19), ByteCount(24) }, .severity = 4, .message = "consider counting" },
            dg::EditorDiagnostic { .range = { ByteCount(19), ByteCount(24) }, .severity = 1, .message = "cannot find value count" },
            dg::EditorDiagnostic { .range = { ByteCount(4), ByteCount(5) }, .severity = 1, .message = "unused a" },
        });
        c.notify();
    });
    using Problems = std::vector<hv::HoverProblem>;
    const Problems on_count { { 1, "cannot find value count" }, { 2, "statement has no effect" }, { 4, "consider counting" } };
    struct Case {
        const char* keys;      // from the start of the text
        bool server;           // whether the language answers
        std::string text;      // what the hover says first
        Problems problems;
    };
    const Case cases[] = {
        // F8 goes to the problem; Show Hover there gives the type and every problem over the word.
        { "f8 f8 f8", true, "fn count(text: &str)\n\nCounts the words.", on_count },
        // Anywhere in the word.
        { "down end left left", true, "fn count(text: &str)\n\nCounts the words.", on_count },
        // A word without problems: the type alone.
        { "", true, "fn count(text: &str)\n\nCounts the words.", {} },
        // A server that fails, or none: the problems still show.
        { "down right right right right right right right right", false, "", on_count },
    };
    for (const auto& c : cases) {
        editor.keys("ctrl-home");
        if (*c.keys)
            editor.keys(c.keys);
        editor.update([&](EditorState& s, gui::Window&, auto&) {
            if (c.server) {
                fake->failure.reset();
                s.mode_data().hover_provider = fake;
            } else {
                s.mode_data().hover_provider = nullptr;
            }
        });
        editor.keys("ctrl-k ctrl-i");
        editor.wait(10ms);
        ASSERT_TRUE(editor.state().mode_data().hover.has_value()) << c.keys;
        EXPECT_EQ(editor.state().mode_data().hover->text, c.text) << c.keys;
        EXPECT_EQ(editor.state().mode_data().hover->problems, c.problems) << c.keys;
        ASSERT_TRUE(editor.shows("hover-popover")) << c.keys;
        std::string shown = editor.window().text_in("hover-popover");
        for (const auto& p : c.problems)
            EXPECT_NE(shown.find(std::string(hv::severity_label(p.severity)) + " \u2014 " + p.message), std::string::npos) << shown;
        if (!c.problems.empty()) {
            EXPECT_FALSE(editor.shows("diagnostic-popover")) << "the hover holds the problems once: " << c.keys;
            // Each problem's text is inset from the popup's edge, not flush against it.
            float edge = editor.window().find("hover-popover-content").bounds.origin.x.value;
            std::optional<float> text_left;
            for (const auto& e : editor.window().elements())
                if (e.kind == "text" && e.global_id.find("hover-problem:0") != std::string::npos)
                    text_left = std::min(text_left.value_or(e.bounds.origin.x.value), e.bounds.origin.x.value);
            ASSERT_TRUE(text_left) << c.keys;
            EXPECT_GE(*text_left - edge, 10.0f) << c.keys;
        }
        editor.keys("escape");
        EXPECT_FALSE(editor.shows("hover-popover")) << c.keys;
    }
    // A failed request on a word with problems shows them; on one without, nothing.
    fake->failure = "the server went away";
    editor.keys("ctrl-home down right right right right right right right right ctrl-k ctrl-i");
    editor.wait(10ms);
    ASSERT_TRUE(editor.state().mode_data().hover.has_value());
    EXPECT_EQ(editor.state().mode_data().hover->problems, on_count);
    editor.keys("escape ctrl-home ctrl-k ctrl-i");
    editor.wait(10ms);
    EXPECT_FALSE(editor.shows("hover-popover"));
}

TEST(DiagnosticPopover, ALongMessageScrollsAndTheNextProblemStartsAtItsTop)
{
    PopoverWindow editor("let a = 1;\nlet b = c;\nlet d = e;\n");
    auto long_message = [](const char* name) {
        std::string m;
        for (int i = 1; i <= 30; ++i)
            m += std::string(name) + " note " + std::to_string(i) + ".\n\n";
        return m;
    };
    editor.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().set_diagnostics({
            dg::EditorDiagnostic { .range = { ByteCount(19), ByteCount(20) }, .severity = 1, .message = long_message("first") },
            dg::EditorDiagnostic { .range = { ByteCount(30), ByteCount(31) }, .severity = 2, .message = long_message("second") },
        });
        c.notify();
    });
    editor.keys("f8");
    ASSERT_TRUE(editor.shows("diagnostic-popover"));
    auto box = editor.window().find("hover-popover-content").bounds;
    EXPECT_EQ(editor.window().text_in("diagnostic-popover").find("first note 30"), std::string::npos);
    editor.move_mouse(box.center());
    for (int i = 0; i < 30; ++i) {
        editor.window().simulate_scroll(box.center(), gui::ScrollDelta::pixels(gui::px(0), gui::px(-120)));
        editor.draw();
    }
    EXPECT_NE(editor.window().text_in("diagnostic-popover").find("first note 30"), std::string::npos);
    editor.keys("f8");
    ASSERT_TRUE(editor.shows("diagnostic-popover"));
    EXPECT_NE(editor.window().text_in("diagnostic-popover").find("second note 1."), std::string::npos);
}

TEST(DiagnosticPopover, SeverityColoursFallBackToTheThemesBaseColours)
{
    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    cx.update([](gui::App& app) {
        namespace th = ui_components::theme;
        th::Theme::update(app, [](th::Theme& t) { t.highlight_theme.reset(); });
        const auto& theme = th::Theme::global(app);
        const std::pair<std::uint8_t, th::ColorSlot> table[] = { { 1, th::ColorSlot::BaseRed }, { 2, th::ColorSlot::BaseYellow },
            { 3, th::ColorSlot::BaseBlue }, { 4, th::ColorSlot::BaseCyan } };
        for (auto [severity, slot] : table) {
            auto look = diagnostic_look(severity, app);
            EXPECT_EQ(look.color, theme.color(slot)) << int(severity);
            EXPECT_EQ(look.border, theme.color(slot)) << int(severity);
            gui::Hsla bg = theme.color(th::ColorSlot::Background);
            EXPECT_EQ(look.background, gui::mix_rgba(bg.with_alpha(1), look.color.with_alpha(1), 0.2f).with_alpha(bg.a)) << int(severity);
        }
    });
}

TEST(DefinitionLink, CtrlOverAWordUnderlinesItUntilCtrlIsLetGo)
{
    PopoverWindow editor("let counts = count_words(text);\n");
    editor.update([](EditorState& s, gui::Window&, auto&) { s.mode_data().definition_provider = std::make_shared<FakeDefinitions>(); });
    editor.move_mouse(editor.point_at(15), gui::Modifiers { .control = true });
    EXPECT_EQ(editor.state().mode_data().definition_link, (ByteRange { ByteCount(13), ByteCount(24) }));
    editor.move_mouse(editor.point_at(16));
    EXPECT_FALSE(editor.state().mode_data().definition_link);
}

// The link keeps the definitions its answer brought: moving inside the word asks nothing
// more, a Ctrl+click on it goes to the first one without asking again; the pointer is a hand
// over the link and the word takes the theme's link colour until Ctrl is let go.
TEST(DefinitionLink, TheLinkKeepsItsAnswerForTheClickAndShowsAHandInTheLinkColour)
{
    class CountingDefinitions : public ui_base::input::definitions::DefinitionProvider {
    public:
        int asked { 0 };
        gui::Task<ui_base::input::definitions::Definitions> definitions(const ::text::Rope&, ByteCount, gui::App&) override
        {
            ++asked;
            // Two answers: only the first is visited, here in the same text.
            std::vector<ui_base::input::definitions::LocationLink> links { { "file:///same.rs", { ByteCount(0), ByteCount(3) } },
                { "file:///same.rs", { ByteCount(4), ByteCount(10) } } };
            return gui::Task<ui_base::input::definitions::Definitions>::ready(links);
        }
    };
    PopoverWindow editor("let counts = count_words(text);\n");
    auto provider = std::make_shared<CountingDefinitions>();
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().definition_provider = provider; });
    gui::Modifiers ctrl { .control = true };
    editor.move_mouse(editor.point_at(5), ctrl);
    ASSERT_EQ(editor.state().mode_data().definition_link, (ByteRange { ByteCount(4), ByteCount(10) }));
    EXPECT_EQ(editor.window().platform_window().cursor_style(), gui::CursorStyle::PointingHand);
    auto link_style = editor.state().mode_data().style_resolver("link_text");
    ASSERT_TRUE(link_style && link_style->color) << "the default theme has a link style";
    auto word_colour = [&]() -> std::optional<gui::Hsla> {
        for (const auto& p : editor.window().scene().primitives())
            if (const auto* run = std::get_if<gui::GlyphRun>(&p))
                if (run->text.starts_with("counts"))
                    return run->color;
        return std::nullopt;
    };
    EXPECT_EQ(word_colour(), link_style->color->with_alpha(1));
    editor.move_mouse(editor.point_at(8), ctrl);
    EXPECT_EQ(provider->asked, 1) << "the pointer stayed on the link";

    auto at = editor.point_at(7);
    editor.window().simulate_mouse_down(at, gui::MouseButton::Left, ctrl);
    editor.window().simulate_mouse_up(at, gui::MouseButton::Left, ctrl);
    editor.cx().run_until_parked();
    editor.draw();
    EXPECT_EQ(provider->asked, 1) << "the click took the link's answer";
    EXPECT_EQ(editor.state().selections().primary_range(), (ByteRange { ByteCount(0), ByteCount(3) }));

    editor.move_mouse(editor.point_at(6));
    EXPECT_FALSE(editor.state().mode_data().definition_link);
    EXPECT_FALSE(editor.state().mode_data().definition_links);
    EXPECT_EQ(editor.window().platform_window().cursor_style(), gui::CursorStyle::IBeam);
    EXPECT_NE(word_colour(), link_style->color->with_alpha(1));
}

TEST(EditorTouchHandles, EndsCrossWithoutCollapsingAndTheTextScrollsUnderAHandleAtTheEdge)
{
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "let value_" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    PopoverWindow editor(text);
    auto touch = [&](gui::TouchPhase phase, gui::Point<gui::Pixels> at) {
        editor.window().simulate_event(gui::TouchEvent { .phase = phase, .start_position = at, .position = at });
        editor.draw();
    };
    editor.caret_at(0);
    // A tap on "value_1" of the second line selects the word.
    std::size_t word = text.find("value_1 ");
    touch(gui::TouchPhase::Started, editor.point_at(word + 2));
    touch(gui::TouchPhase::Ended, editor.point_at(word + 2));
    ASSERT_EQ(editor.state().selected_text(), "value_1");
    ByteRange selected = editor.state().selections().primary_range();
    auto end_handle = [&] {
        auto box = *editor.state().bounds_for_range(editor.state().selections().primary_range().end, editor.state().selections().primary_range().end);
        return box.center();
    };
    auto& window = editor.window();
    auto grab = end_handle();
    window.simulate_mouse_move(grab);
    window.simulate_mouse_down(grab);
    // Onto the start exactly: the selection stays as it was, never a caret.
    auto onto_start = *editor.state().bounds_for_range(selected.start, selected.start);
    window.simulate_mouse_move({ onto_start.origin.x, onto_start.center().y }, gui::MouseButton::Left);
    editor.draw();
    EXPECT_EQ(editor.state().selections().primary_range(), selected);
    // Past the start: the selection turns around and the finger holds its start now.
    auto before = *editor.state().bounds_for_range(selected.start - ByteCount(4), selected.start - ByteCount(4));
    window.simulate_mouse_move({ before.origin.x + gui::px(1), before.center().y }, gui::MouseButton::Left);
    editor.draw();
    EXPECT_EQ(editor.state().selections().primary_range(), (ByteRange { selected.start - ByteCount(4), selected.start }));
    // Held below the text: the text scrolls every 16 ms and the selection grows with it.
    auto bounds = editor.state().last_layout()->bounds;
    gui::Point<gui::Pixels> below { bounds.origin.x + gui::px(40), bounds.bottom() + gui::px(100) };
    window.simulate_mouse_move(below, gui::MouseButton::Left);
    editor.draw();
    double top = editor.state().scroll_y();
    ByteCount end = editor.state().selections().primary_range().end;
    editor.wait(160ms);
    EXPECT_LT(editor.state().scroll_y(), top - 300) << "64 px a tick past the edge zone";
    EXPECT_GT(editor.state().selections().primary_range().end, end);
    // Lifting the finger stops it at once.
    window.simulate_mouse_up(below);
    editor.draw();
    double stopped = editor.state().scroll_y();
    editor.wait(100ms);
    EXPECT_EQ(editor.state().scroll_y(), stopped);
}

TEST(EditorContextMenu, TheMenuThatTakesTheKeysIsRecordedUntilTheyComeBack)
{
    PopoverWindow editor("let counts = 1;\n");
    auto& window = editor.window();
    window.simulate_click(editor.point_at(5), gui::MouseButton::Right);
    editor.draw();
    const auto& record = editor.state().mode_data().context_menu_focus;
    bool focus_in_menu = false;
    window.update([&](gui::Window& w, gui::App&) {
        focus_in_menu = record && w.input().focused() == record && editor.state().is_focus_within(w)
            && !w.input().is_focused(editor.state().focus_handle());
    });
    EXPECT_TRUE(focus_in_menu) << "the open menu has the keys, the editor still counts as focused";
    editor.keys("escape");
    EXPECT_FALSE(editor.state().mode_data().context_menu_focus);
    bool back = false;
    window.update([&](gui::Window& w, gui::App&) { back = w.input().is_focused(editor.state().focus_handle()); });
    EXPECT_TRUE(back);
}

TEST(EditorPopoverPlacement, MenusAtTheCaretAndPopoversAtTheirText)
{
    // Menus: 4 px left of the caret and below its line, above it only when it does not fit
    // below and there is more room above; never above the window's top.
    struct MenuCase {
        float caret_x, line_top, line_height, menu_h, viewport_h;
        float x, y;
    };
    const MenuCase menus[] = {
        { 100, 20, 20, 100, 400, 96, 44 }, // room below
        { 100, 370, 20, 100, 400, 96, 266 }, // last line: above, bottom 4 px over the line
        { 100, 40, 20, 300, 150, 96, 64 }, // neither fits, less room above: below
        { 2, 200, 20, 500, 300, -2, 0 }, // too tall for both, more room above: top at 0; x may be negative
    };
    for (const auto& c : menus) {
        auto p = caret_menu_origin(c.caret_x, c.line_top, c.line_height, { gui::px(200), gui::px(c.menu_h) }, c.viewport_h);
        EXPECT_FLOAT_EQ(p.x.value, c.x) << c.line_top;
        EXPECT_FLOAT_EQ(p.y.value, c.y) << c.line_top;
    }
    // Popovers: above when they fit under the top with 8 px to spare, right-aligned when they
    // would pass the right edge less 8 px.
    struct PopoverCase {
        float ax, ay, w, h, window_w;
        float x, y;
        float view_top { 0 };
    };
    const PopoverCase popovers[] = {
        { 500, 40, 300, 100, 1000, 500, 60 }, // top of the window: below the word
        { 500, 240, 300, 100, 1000, 500, 140 }, // room above: its bottom on the word's top
        { 500, 108, 300, 100, 1000, 500, 8 }, // exactly ay - 8 high still goes above
        { 800, 240, 300, 100, 1000, 550, 140 }, // 300 > 1000 - 800 - 8: right-aligned
        // The first row of an editor whose view starts 120 px down (tabs, breadcrumbs above):
        // below the word, not over the breadcrumbs, though the window has room above.
        { 500, 130, 300, 20, 1000, 500, 150, 120 },
        { 500, 240, 300, 100, 1000, 500, 140, 120 }, // room above inside the view: above
        { 500, 200, 300, 100, 1000, 500, 220, 120 }, // 100 > 200 - 120 - 8: below
    };
    for (const auto& c : popovers) {
        gui::Bounds<gui::Pixels> anchor { { gui::px(c.ax), gui::px(c.ay) }, { gui::px(50), gui::px(20) } };
        auto p = range_popover_origin(anchor, { gui::px(c.w), gui::px(c.h) }, { gui::px(c.window_w), gui::px(600) }, c.view_top);
        EXPECT_FLOAT_EQ(p.x.value, c.x) << c.ax << "," << c.ay;
        EXPECT_FLOAT_EQ(p.y.value, c.y) << c.ax << "," << c.ay;
    }
    struct LimitCase {
        float w, h, max_w, max_h;
    };
    const LimitCase limits[] = { { 1000, 800, 500, 320 }, { 400, 300, 384, 284 }, { 200, 300, 200, 284 } };
    for (const auto& c : limits) {
        auto l = range_popover_limits({ gui::px(c.w), gui::px(c.h) });
        EXPECT_FLOAT_EQ(l.width.value, c.max_w) << c.w;
        EXPECT_FLOAT_EQ(l.height.value, c.max_h) << c.w;
    }
    // The documentation needs room for two 320 px panels and their gaps.
    EXPECT_FALSE(documentation_below(1000, 100, 320));
    EXPECT_TRUE(documentation_below(700, 100, 320));
}

TEST(EditorPopovers, ScreenshotsOfTheMenusAndPopovers)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    PopoverWindow editor(source);
    install_completions(editor);
    editor.caret_at(std::string(source).find("fo") + 2);
    editor.keys("o");
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-completion-menu.png"));
    editor.keys("escape");
    auto actions = std::make_shared<FakeCodeActions>("ostrel-lsp-1", std::vector<cm::CodeAction> { { .title = "Add missing import" }, { .title = "Inline variable" } });
    editor.update([&](EditorState& s, gui::Window&, auto& c) {
        s.mode_data().code_action_providers = { actions };
        s.mode_data().set_diagnostics({ dg::EditorDiagnostic { .range = { ByteCount(20), ByteCount(22) }, .severity = 1, .message = "cannot find value `fo` in this scope" } });
        c.notify();
    });
    editor.keys("ctrl-.");
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-code-actions.png"));
    editor.keys("escape f8");
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-diagnostic-popover.png"));
    editor.keys("escape");
    auto hover = std::make_shared<FakeHover>();
    editor.update([&](EditorState& s, gui::Window&, auto&) { s.mode_data().hover_provider = hover; });
    editor.move_mouse(editor.point_at(4));
    editor.wait(200ms);
    EXPECT_TRUE(editor.shows("hover-popover"));
    EXPECT_TRUE(editor.window().save_png(pictures.path() / "editor-hover-popover.png"));
}

} // namespace
