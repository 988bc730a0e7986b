// What the program hands the code editor from outside: diagnostics by source, fold ranges of
// its own, and a highlighter in place of the built-in one.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui-base/input/diagnostics.hpp"
#include "ui-base/input/syntax_adapter.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace input_test;
using ui_base::input::state::EditorState;
using ::text::ByteCount;
namespace dg = ui_base::input::diagnostics;
namespace sx = ui_base::input::syntax;

// An input window switched to code editor mode at construction, before a test puts text in.
// Folding is a parameter because one test needs it off.
struct Editor {
    InputWindow<EditorState> input;
    explicit Editor(bool folding = true)
    {
        input.update([&](EditorState& s, gui::Window&, auto&) {
            ui_base::input::mode::CodeEditorSetting setting;
            setting.rows = 10;
            setting.folding = folding;
            s.set_mode(setting);
        });
    }
    const EditorState& state() { return input.state(); }
};

// Severity is always 1 here, so a later change to 2 can only come from restyling. The range is
// passed on unchecked, which lets tests hand in backwards ones.
dg::EditorDiagnostic at(std::uint64_t start, std::uint64_t end, std::string message)
{
    return dg::EditorDiagnostic { .range = { ByteCount(start), ByteCount(end) }, .severity = 1, .message = std::move(message) };
}

// Folds rows 0–3 and 5–6, and colours nothing.
class FixedHighlighter : public sx::SyntaxInputAdapter {
public:
    // The count lives outside the highlighter because the editor takes ownership of it; the test's
    // integer must stay alive as long as updates can arrive.
    explicit FixedHighlighter(int* updates) : m_updates(updates) { }
    std::string language_name() const override { return "fixed"; }
    void update(const std::optional<ui_base::input::mode::InputEdit>&, const ::text::Rope&, std::uint64_t, bool, sx::EditorContext&) override
    {
        ++*m_updates;
    }
    // Single and batched edits raise the same counter, so a test counts calls no matter which of
    // the two the editor picks.
    void update_many(const std::vector<ui_base::input::mode::InputEdit>&, std::uint64_t, bool, sx::EditorContext&) override { ++*m_updates; }
    std::vector<gui::Highlight> styles(::text::ByteRange, const sx::StyleResolver&) const override { return {}; }
    // The ranges are fixed and ignore the text, so a test must supply enough rows for them, at
    // least seven here. Asking for part of the text gives the full list as well.
    std::vector<sx::FoldCandidate> fold_ranges() const override { return { { 0, 3 }, { 5, 6 } }; }
    std::vector<sx::FoldCandidate> fold_ranges_in(ByteCount, ByteCount) const override { return fold_ranges(); }
    ui_base::input::language::SyntaxContextKind context_at(ByteCount) const override { return ui_base::input::language::SyntaxContextKind::Code; }
    bool pending() const override { return false; }

private:
    int* m_updates;
};

TEST(EditorHooks, DiagnosticsAreTakenOnlyForListedSourcesFittedToTheTextAndShownMerged)
{
    Editor editor;
    // The bar marks the caret and is not part of the text, which is 12 bytes long.
    editor.input.set("héllo world|"); // "é" is two bytes: 1..3
    bool taken = true;
    // The variable starts as true so that the false checked below must come from the call. A
    // refused set also leaves the stored list and the generation as they were.
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) { taken = s.set_source_diagnostics("lint", { at(0, 2, "early") }, cx); });
    EXPECT_FALSE(taken) << "a source the editor does not list";
    EXPECT_TRUE(editor.state().mode_data().diagnostics.empty());
    EXPECT_EQ(editor.state().diagnostics_generation(), 0u);

    // Sources have to be listed before their diagnostics are accepted, so both names are added
    // first.
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
        s.add_diagnostic_source("server");
        s.add_diagnostic_source("lint");
        // Two of five survive: 7..20 is cut to 7..12, and 2..3, which starts in the middle of "é",
        // grows to 1..3. The empty, the backwards and the out-of-text ones are dropped, yet the
        // call still reports success.
        EXPECT_TRUE(s.set_source_diagnostics("server",
            {
                at(7, 20, "world"), // its end past the text is cut to it
                at(2, 2, "empty"),
                at(5, 3, "backwards"),
                at(40, 44, "past the end"),
                at(2, 3, "inside é, widened to it"),
            },
            cx));
        EXPECT_TRUE(s.set_source_diagnostics("lint", { at(0, 1, "h") }, cx));
    });
    // Writes each one as message@start-end, so order, text and fitted range are compared at once.
    // The "lint" entry at 0 comes first although its source was added second: the merged list goes
    // by position.
    std::vector<std::string> shown;
    for (const auto& d : editor.state().mode_data().diagnostics.all())
        shown.push_back(d.message + "@" + std::to_string(d.range.start.value) + "-" + std::to_string(d.range.end.value));
    EXPECT_EQ(shown, (std::vector<std::string> { "h@0-1", "inside é, widened to it@1-3", "world@7-12" }));

    // A restyled source keeps its ranges; a removed one leaves the others.
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
        // Restyling sets the severity of the diagnostics "server" already has to 2, without
        // handing them in again.
        EXPECT_TRUE(s.restyle_source_diagnostics("server", 2, cx));
        EXPECT_TRUE(s.remove_diagnostic_source("lint", cx));
        EXPECT_FALSE(s.remove_diagnostic_source("lint", cx));
        // Once a source is removed its name is unknown again, so an answer that arrives late is
        // refused and cannot bring its diagnostics back.
        EXPECT_FALSE(s.set_source_diagnostics("lint", { at(0, 1, "late answer") }, cx));
    });
    const auto& left = editor.state().mode_data().diagnostics.all();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].severity, 2);
    EXPECT_EQ(left[1].message, "world");
    // Only a lower bound is checked: the generation has gone past the two accepted sets, without
    // tying the test to how far each later call moves it.
    EXPECT_GT(editor.state().diagnostics_generation(), 2u);
}

TEST(EditorHooks, TheProgramsFoldRangesWinOverTheHighlightersOnTheirRowsAndNeedFolding)
{
    // Reads the ranges a user could fold, not those folded at the moment.
    auto foldable = [](Editor& editor) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        for (const auto& f : editor.state().display_map().fold_map().foldable())
            out.emplace_back(f.start, f.end);
        return out;
    };
    using Rows = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // The same calls run with folding off and on, so the empty result in the first round is due to
    // the setting alone.
    for (bool folding : { false, true }) {
        SCOPED_TRACE(folding ? "folding on" : "folding off");
        Editor editor(folding);
        editor.input.set("a\nb\nc\nd\ne\nf\ng\nh|");
        int updates = 0;
        editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
            s.set_line_highlighter(std::make_unique<FixedHighlighter>(&updates), cx);
            // The highlighter offers 0..3 and 5..6. Its 0..3 gives way to the program's 0..1 on
            // the same starting row, 5..6 stays because the program claims nothing there, and the
            // backwards 3..2 is dropped.
            s.set_fold_ranges({ { 0, 1 }, { 2, 4 }, { 3, 2 } }, cx);
        });
        if (folding)
            EXPECT_EQ(foldable(editor), (Rows { { 0, 1 }, { 2, 4 }, { 5, 6 } }));
        else
            EXPECT_TRUE(foldable(editor).empty());
    }
}

TEST(EditorHooks, AHighlighterOfTheProgramReplacesTheBuiltInOneUntilRemoved)
{
    Editor editor;
    editor.input.set("x = 1|");
    int updates = 0;
    // Kept to compare identity after ownership has moved into the editor; it is never
    // dereferenced.
    const sx::SyntaxInputAdapter* installed = nullptr;
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
        s.set_line_highlighter(nullptr, cx); // none installed: nothing to do
        EXPECT_FALSE(s.has_line_highlighter());
        auto mine = std::make_unique<FixedHighlighter>(&updates);
        installed = mine.get();
        s.set_line_highlighter(std::move(mine), cx);
        // A factory set later (a language change) keeps the program's highlighter.
        s.set_syntax_adapter_factory(nullptr, cx);
    });
    EXPECT_EQ(editor.state().syntax_adapter(), installed);
    EXPECT_EQ(updates, 1) << "it was given the text once";
    // One key press is one edit and must give one more update, from 1 to 2.
    editor.input.keys("space");
    EXPECT_EQ(updates, 2) << "and follows each edit";

    // Passing null removes the highlighter. The factory was set to null above, so no other adapter
    // takes its place and the pointer checked below is null.
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) { s.set_line_highlighter(nullptr, cx); });
    EXPECT_FALSE(editor.state().has_line_highlighter());
    EXPECT_EQ(editor.state().syntax_adapter(), nullptr);

    // Only the code editor takes one.
    InputWindow<ui_base::input::state::TextareaState> area;
    // A text area accepts the call but keeps nothing, so code shared by several kinds of input can
    // make it without asking first.
    area.update([&](auto& s, gui::Window&, auto& cx) { s.set_line_highlighter(std::make_unique<FixedHighlighter>(&updates), cx); });
    EXPECT_FALSE(area.state().has_line_highlighter());
}

// An offered highlighter goes only where none is: a second offer leaves the first in place,
// a set one replaces it, and inputs other than the code editor take none.
TEST(EditorHooks, AnOfferedHighlighterIsTakenOnlyWhereNoneIsYet)
{
    Editor editor;
    editor.input.set("x = 1|");
    // Separate counters tell which of the three highlighters was given the text; a shared one
    // could not show that the second stayed unused.
    int first_updates = 0, second_updates = 0, third_updates = 0;
    const sx::SyntaxInputAdapter* first = nullptr;
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
        auto mine = std::make_unique<FixedHighlighter>(&first_updates);
        first = mine.get();
        // The first offer finds the place empty, so it is installed and given the text at once,
        // which is the single update checked below.
        s.offer_line_highlighter(std::move(mine), cx);
        s.offer_line_highlighter(std::make_unique<FixedHighlighter>(&second_updates), cx);
    });
    EXPECT_EQ(editor.state().syntax_adapter(), first);
    EXPECT_EQ(first_updates, 1);
    EXPECT_EQ(second_updates, 0) << "the second offer was dropped unused";
    const sx::SyntaxInputAdapter* third = nullptr;
    // Setting, unlike offering, does not ask whether one is installed: the third takes the first
    // one's place.
    editor.input.update([&](EditorState& s, gui::Window&, auto& cx) {
        auto mine = std::make_unique<FixedHighlighter>(&third_updates);
        third = mine.get();
        s.set_line_highlighter(std::move(mine), cx);
    });
    EXPECT_EQ(editor.state().syntax_adapter(), third);

    InputWindow<ui_base::input::state::TextareaState> area;
    // Offering follows the same rule as setting here: an input that is not a code editor keeps
    // none, even though its place is empty.
    area.update([&](auto& s, gui::Window&, auto& cx) { s.offer_line_highlighter(std::make_unique<FixedHighlighter>(&second_updates), cx); });
    EXPECT_FALSE(area.state().has_line_highlighter());
}

} // namespace
