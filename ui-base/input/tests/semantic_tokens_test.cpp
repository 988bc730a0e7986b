// Semantic tokens of the code editor: decoding the relative stream, when a new list repaints,
// the styles the painter gets for the visible bytes, and the provider asked 100 ms after an
// edit (a fake provider with a real text state on the test platform).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gui/platform/test/test_platform.hpp"
#include "ui-base/input/semantic_tokens.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

namespace st = ui_base::input::semantic_tokens;
using ui_base::input::state::EditorState;

// A raw token's type number is an index into this list: 0 is "variable", 1 is "type" and 2 is
// "parameter".
const st::SemanticTokensLegend legend { { "variable", "type", "parameter" }, {} };

TEST(SemanticTokens, DecodesTheRelativeStreamAndSkipsUnknownTypes)
{
    std::vector<st::RawSemanticToken> raw = {
        { 0, 4, 3, 0 }, // row 0, column 4
        { 0, 6, 2, 1 }, // same row: column 10
        { 2, 1, 5, 3 }, // type 3 is past the legend: skipped, but it moves the position
        { 0, 2, 1, 2 }, // row 2, column 3
    };
    // Each raw token holds a row step, a column step, a length and a type. The column step counts
    // from the previous token's start on the same row, or from 0 on a new row. If the skipped
    // token did not move the position, the last one would land on row 0, column 12 instead of row
    // 2, column 3.
    auto entries = st::decode(legend, raw);
    EXPECT_EQ(entries, (std::vector<st::SemanticTokenEntry> { { 0, 4, 0, 7, "variable" }, { 0, 10, 0, 12, "type" }, { 2, 3, 2, 4, "parameter" } }));
}

TEST(SemanticTokens, RepaintsOnlyForRealChangesAndStylesTheVisibleBytes)
{
    st::SemanticTokens tokens;
    // "nothing" gets a style neither from the lists passed to set nor from the resolver below,
    // which is why visible later returns two of the three entries.
    std::vector<st::SemanticTokenEntry> list = { { 0, 4, 0, 7, "variable" }, { 1, 0, 1, 2, "type" }, { 1, 3, 1, 9, "nothing" } };
    EXPECT_TRUE(tokens.apply(list));
    EXPECT_FALSE(tokens.apply(list)) << "an identical answer";
    gui::HighlightStyle bold { .font_weight = gui::FontWeight { 700 } };
    EXPECT_TRUE(tokens.set(list, { { "variable", bold } }));
    EXPECT_FALSE(tokens.set(list, { { "variable", bold } }));
    EXPECT_TRUE(tokens.set(list, { { "variable", gui::HighlightStyle {} } })) << "one style changed";
    // The entries are the same as before, yet this counts as a change because apply also drops the
    // styles that set had stored.
    EXPECT_TRUE(tokens.apply(list)) << "a provider's answer replaces the program's styles";
    EXPECT_TRUE(tokens.styles().empty());

    // The two forms differ: "type" carries its own style, which wins over the blue the resolver
    // would give, while "variable" has an entry without a style and so takes the resolver's.
    tokens.set(list, { { "type", bold }, { "variable", std::nullopt } });
    gui::Hsla blue { 0.6f, 1, 0.5f, 1 };
    ui_base::input::syntax::StyleResolver resolver = [&](std::string_view name) -> std::optional<gui::HighlightStyle> {
        if (name == "variable" || name == "type")
            return gui::HighlightStyle { .color = blue };
        return std::nullopt;
    };
    ::text::Rope text("let \xC3\xA9xy = 1;\nab cdef\n"); // "éxy" is 4 bytes, 3 characters
    // Character columns 4 to 7 on row 0 cover é, x and y, which are bytes 4 to 8. Row 1 begins at
    // byte 14, after the newline at 13.
    auto visible = tokens.visible(text, { ::text::ByteCount(0), text.len() }, resolver);
    ASSERT_EQ(visible.size(), 2u) << "a name without any style is left out";
    EXPECT_EQ(visible[0].start, 4u);
    EXPECT_EQ(visible[0].end, 8u) << "columns count characters";
    EXPECT_EQ(visible[0].style.color, blue) << "an absent style falls back to the resolver";
    EXPECT_EQ(visible[1].style, bold);
    // The "variable" token ends at byte 8 and "ab" starts at byte 14, the exclusive end of this
    // range, so neither one overlaps it.
    EXPECT_TRUE(tokens.visible(text, { ::text::ByteCount(9), ::text::ByteCount(14) }, resolver).empty()) << "rows outside the range";
}

// Answers the texts it is given with one token over the first word, or an error.
struct FakeProvider : st::SemanticTokensProvider {
    int asked { 0 };
    bool fail { false };
    // The leading :: is needed because inside this method the plain name legend means the method
    // itself, not the constant above.
    st::SemanticTokensLegend legend() const override { return ::legend; }
    gui::Task<base::Result<std::vector<st::RawSemanticToken>>> tokens(const ::text::Rope& snapshot, gui::App&) override
    {
        // Counted before the failure check, so a request that ends in an error is included in the
        // total.
        ++asked;
        if (fail)
            return gui::Task<base::Result<std::vector<st::RawSemanticToken>>>::ready(base::fail("no tokens"));
        // The position of the first space serves as the token length, so the text must contain a
        // space. For ASCII words this byte position equals the character count the token needs.
        auto word = static_cast<std::uint32_t>(snapshot.to_string().find(' '));
        return gui::Task<base::Result<std::vector<st::RawSemanticToken>>>::ready(std::vector<st::RawSemanticToken> { { 0, 0, word, 1 } });
    }
};

TEST(SemanticTokens, TheProviderIsAskedAShortWhileAfterTheLastEdit)
{
    input_test::InputWindow<EditorState> input;
    auto provider = std::make_shared<FakeProvider>();
    input.update([&](EditorState& s, gui::Window& w, auto& cx) {
        s.set_mode(ui_base::input::mode::CodeEditorSetting {});
        s.mode_data().semantic_tokens_provider = provider;
        s.set_value("hello world", w, cx);
        // The caret sits at the end of "hello", so the letters typed later lengthen the first word
        // and the provider's token shows which text it was given.
        s.set_caret(::text::ByteCount(5));
    });
    input.window().draw();
    input.keys("a b");
    input.window().draw();
    input.cx().advance_clock(std::chrono::milliseconds(60));
    input.cx().run_until_parked();
    input.keys("c");
    input.window().draw();
    // This makes 120 ms since "b" but only 60 ms since "c". A wait that was not restarted by the
    // last edit would have run out by now.
    input.cx().advance_clock(std::chrono::milliseconds(60));
    input.cx().run_until_parked();
    EXPECT_EQ(provider->asked, 0) << "each edit restarts the wait";
    // Now 110 ms have passed since "c", beyond the 100 ms wait, and the three typed letters
    // together lead to one request.
    input.cx().advance_clock(std::chrono::milliseconds(50));
    input.cx().run_until_parked();
    EXPECT_EQ(provider->asked, 1);
    // The ASSERT stops the test here if the list is empty, since the next line reads element 0.
    ASSERT_EQ(input.state().mode_data().semantic_tokens.entries().size(), 1u);
    EXPECT_EQ(input.state().mode_data().semantic_tokens.entries()[0], (st::SemanticTokenEntry { 0, 0, 0, 8, "type" })) << "helloabc";

    provider->fail = true;
    input.keys("d");
    input.window().draw();
    input.cx().advance_clock(std::chrono::milliseconds(150));
    input.cx().run_until_parked();
    EXPECT_EQ(provider->asked, 2);
    // Only the number of entries is checked, not where the kept token ends after "d" was typed
    // against its edge at column 8.
    EXPECT_EQ(input.state().mode_data().semantic_tokens.entries().size(), 1u) << "an error keeps what was shown";

    // The clock is not moved after this call, so the old entries must go at once instead of
    // waiting for the provider's next answer.
    input.update([&](EditorState& s, gui::Window& w, auto& cx) { s.set_value("new text", w, cx); });
    EXPECT_TRUE(input.state().mode_data().semantic_tokens.entries().empty()) << "a new text drops the old tokens";
}

TEST(SemanticTokens, TheProgramsTokensFollowEditsUntilTheNextAnswer)
{
    input_test::InputWindow<EditorState> input;
    input.update([&](EditorState& s, gui::Window& w, auto& cx) {
        s.set_mode(ui_base::input::mode::CodeEditorSetting {});
        s.set_value("let a = b;\nlet \xC3\xA9 = a;", w, cx);
        // The test sets no provider and never advances the clock, so the changes to the entries
        // checked below come from the edits themselves.
        s.set_semantic_highlights({ { 0, 4, 0, 5, "s" }, { 0, 8, 0, 9, "s" }, { 1, 4, 1, 5, "s" }, { 1, 8, 1, 9, "s" } },
                                  { { "s", gui::HighlightStyle { .font_weight = gui::FontWeight { 700 } } } }, cx);
    });
    auto entries = [&] { return input.state().mode_data().semantic_tokens.entries(); };
    // The offset is in bytes over the whole text, while the entries hold rows and character
    // columns.
    auto type_at = [&](std::size_t offset, const char* keys) {
        input.update([&](EditorState& s, gui::Window&, auto&) { s.set_caret(::text::ByteCount(offset)); });
        input.keys(keys);
    };
    using E = std::vector<st::SemanticTokenEntry>;
    // Two characters go in at column 6. The token at 4-5 ends before them and stays, the one at 8
    // moves to 10, and row 1 is untouched.
    type_at(6, "x y");
    EXPECT_EQ(entries(), (E { { 0, 4, 0, 5, "s" }, { 0, 10, 0, 11, "s" }, { 1, 4, 1, 5, "s" }, { 1, 8, 1, 9, "s" } })) << "later tokens of the row move";
    // The break goes in at the very start, so rows rise by one while columns stay as they were,
    // including the 10 from the step before.
    type_at(0, "enter");
    EXPECT_EQ(entries(), (E { { 1, 4, 1, 5, "s" }, { 1, 10, 1, 11, "s" }, { 2, 4, 2, 5, "s" }, { 2, 8, 2, 9, "s" } })) << "a new row moves every row down";
    // Row 2 is "let é = a;": é is two bytes but one character.
    input.update([&](EditorState& s, gui::Window&, auto&) { s.set_caret(s.text().row_start(::text::RowCount(2)) + ::text::ByteCount(6)); });
    // Byte 6 of this row is column 5, right after é. Text typed at a token's end does not stretch
    // it: é keeps 4-5, and the token at 8 moves to 9.
    input.keys("z");
    EXPECT_EQ(entries(), (E { { 1, 4, 1, 5, "s" }, { 1, 10, 1, 11, "s" }, { 2, 4, 2, 5, "s" }, { 2, 9, 2, 10, "s" } })) << "columns count characters";
    // Typing inside the first token of row 1 drops it; the styles stay with the others.
    input.update([&](EditorState& s, gui::Window&, auto& cx) { s.select_range(s.text().row_start(::text::RowCount(1)) + ::text::ByteCount(4), s.text().row_start(::text::RowCount(1)) + ::text::ByteCount(5), cx); });
    // One character replaces one, so the row keeps its length and the token at column 10 stays
    // put. The token at 4-5 goes because its own text was overwritten.
    input.keys("q");
    EXPECT_EQ(entries(), (E { { 1, 10, 1, 11, "s" }, { 2, 4, 2, 5, "s" }, { 2, 9, 2, 10, "s" } }));
    // Taking in a provider's answer with apply would have emptied the styles; moving or dropping
    // tokens after an edit must keep them, or the remaining tokens would lose their bold.
    EXPECT_TRUE(input.state().mode_data().semantic_tokens.styles().contains("s"));
}

} // namespace
