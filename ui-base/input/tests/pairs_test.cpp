/*
 * Drives the code editor's handling of brackets, quotes and Enter through simulated input in a
 * text area, then compares the outcome with a marked string in which | stands for the caret.
 * Besides the text, the tests watch the list of auto-closed pairs, whose records hold the byte
 * ranges of an opening and a closing bracket and must follow edits, undo and redo. Table cases get
 * a window of their own, so no caret, history or pair record passes from one to the next.
 */
#include <gtest/gtest.h>

#include "search/regex.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using input_test::InputWindow;
using ui_base::input::state::TextareaState;

// Both start and expected are marked strings, so a case fixes the caret's position as well as the
// text.
struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> typed; // each entry is one platform text input
    std::string expected;
};

// Plays one case in a fresh editor. The entries "<backspace>" and "<left>" are sent as key
// presses, anything else as platform text input, which is the path the pairing cases exercise.
void run(const Case& c, bool auto_pairs = true)
{
    InputWindow<TextareaState> input;
    input.update([&](auto& s, auto&, auto&) {
        ui_base::input::mode::CodeEditorSetting setting;
        setting.rows = 6;
        setting.auto_pairs = auto_pairs;
        s.set_mode(setting);
    });
    input.set(c.start);
    for (const auto& text : c.typed) {
        if (text == "<backspace>")
            input.keys("backspace");
        else if (text == "<left>")
            input.keys("left");
        else
            input.window().simulate_input(text);
    }
    EXPECT_EQ(input.marked(), c.expected) << c.name;
}

TEST(CodeEditorPairs, TypingClosesAndTypesOverPairs)
{
    // A quote depends on the character before the caret and an opening bracket on the one after
    // it. Typing over looks at the text rather than at a record: the bracket already present in
    // "(|)" is passed, while one after a backslash is not, so a second one is inserted.
    const std::vector<Case> cases = {
        { "an opening bracket closes before whitespace", "|", { "(" }, "(|)" },
        { "and types over its closing bracket", "|", { "(", ")" }, "()|" },
        { "typing inside moves the recorded close", "|", { "(", "a", ")" }, "(a)|" },
        { "nested pairs", "|", { "[", "{", "}", "]" }, "[{}]|" },
        { "before a close-before character", "|;", { "(" }, "(|);" },
        { "not before a word", "|x", { "(" }, "(|x" },
        { "quotes close when not after a word", "|", { "\"" }, "\"|\"" },
        { "but not after a letter", "a|", { "'" }, "a'|" },
        { "nor after a backslash", "\\|", { "\"" }, "\\\"|" },
        { "a closing bracket the user typed is typed over too", "(|)", { ")" }, "()|" },
        { "an escaped closing bracket is not", "(\\|)", { ")" }, "(\\)|)" },
        { "deleting the opening keeps the close", "|", { "(", "<backspace>" }, "|)" },
    };
    for (const auto& c : cases)
        run(c);
    // This result is the same with pairing on, so it alone would not tell the settings apart. The
    // next case does, since pairing would give "(|)" there.
    run({ "auto-pairs off", "|", { "(", ")" }, "()|" }, false);
    run({ "auto-pairs off inserts plainly", "|", { "(" }, "(|" }, false);
}

TEST(CodeEditorPairs, RecordsFollowEditsAndDrop)
{
    InputWindow<TextareaState> input;
    // The setting leaves auto_pairs at its default, and the records checked below depend on that
    // default being on.
    input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6 }); });
    input.set("x |");
    input.window().simulate_input("(");
    using Pair = ui_base::input::state::AutoClosedPair;
    using ::text::ByteCount;
    // The bracket typed at offset 2 of "x " gives "x ()", so the opening spans 2 to 3 and the
    // closing 3 to 4.
    EXPECT_EQ(input.state().auto_closed_pairs(), (std::vector<Pair> { { ByteCount(2), ByteCount(3), ByteCount(3), ByteCount(4) } }));
    input.window().simulate_input("ab");
    // Two characters typed between the brackets move the closing one from 3 to 5.
    EXPECT_EQ(input.state().auto_closed_pairs().front().close_start, ByteCount(5));
    input.keys("home");
    input.window().simulate_input("y");
    // Text inserted before the pair shifts the opening from 2 to 3.
    EXPECT_EQ(input.state().auto_closed_pairs().front().open_start, ByteCount(3)) << "moves whole";
    input.keys("end backspace");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty()) << "an edit over the close drops it";
    input.set("|");
    input.window().simulate_input("(");
    // Only the record goes here; the closing bracket stays in the text, as the table above shows.
    input.keys("backspace");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty()) << "so does one over the opening";
}

TEST(CodeEditorPairs, UndoAndRedoBringBackThePairRecordsOfTheirStep)
{
    InputWindow<TextareaState> input;
    input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6 }); });
    input.set("x |");
    using Pair = ui_base::input::state::AutoClosedPair;
    using ::text::ByteCount;
    const std::vector<Pair> pair { { ByteCount(2), ByteCount(3), ByteCount(3), ByteCount(4) } };
    input.window().simulate_input("(");
    ASSERT_EQ(input.state().auto_closed_pairs(), pair);
    // An edit over the closing bracket drops the record; undoing it brings the record back.
    input.keys("shift-right");
    // The closing bracket is selected at this point, so the typed one replaces it.
    input.window().simulate_input("]");
    EXPECT_EQ(input.marked(), "x (]|");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty());
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "x ()");
    EXPECT_EQ(input.state().auto_closed_pairs(), pair);
    // Undoing the pair's own step leaves no record; redoing it restores the record with it.
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "x ");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty());
    input.keys("ctrl-y");
    EXPECT_EQ(input.marked(), "x (|)");
    EXPECT_EQ(input.state().auto_closed_pairs(), pair);
    // The second redo replays the replacement, and the record disappears with it again. A step
    // therefore has to carry the records for both directions, not only for undo.
    input.keys("ctrl-y");
    EXPECT_EQ(input.state().value(), "x (]");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty());
}

TEST(CodeEditorEnter, IndentsFromTheBufferLine)
{
    namespace lang = ui_base::input::language;
    // Replaces only the increase pattern and keeps the default decrease pattern. Passing null
    // gives rules that have no increase pattern at all.
    auto with_rules = [](std::shared_ptr<const search::Regex> increase) {
        lang::LanguageSettings settings;
        settings.indent_rules = lang::IndentRules { std::move(increase), lang::default_indent_rules().decrease };
        return std::make_shared<const lang::LanguageSettings>(std::move(settings));
    };
    auto python_def = std::make_shared<const search::Regex>(*search::Regex::compile(R"(^\s*def .*:$)"));
    // Null settings leave the editor's own language settings in place, which is how the plain
    // bracket test is reached.
    struct Case {
        const char* name;
        std::string start;
        std::shared_ptr<const lang::LanguageSettings> settings;
        std::string expected;
    };
    // One unit is 4 columns: a line indented by 2 that ends in an opening bracket continues at 6,
    // and a closing bracket after 8 spaces drops to 4. Once indent rules are given, they decide
    // alone, so a missing or non-matching increase pattern keeps the indentation at 2 even after a
    // bracket.
    const std::vector<Case> cases = {
        { "keeps the line's indentation", "    foo|", nullptr, "    foo\n    |" },
        { "an opening bracket adds a unit", "  if (x) {|", nullptr, "  if (x) {\n      |" },
        { "trailing spaces after it too", "  call(  |", nullptr, "  call(  \n      |" },
        { "the increase pattern", "for x in y:|", with_rules(lang::default_indent_rules().increase), "for x in y:\n    |" },
        { "a pattern that does not match skips the bracket test", "  if (x) {|", with_rules(python_def),
            "  if (x) {\n  |" },
        { "a closing bracket after the caret takes a unit off", "        |}", with_rules(lang::default_indent_rules().increase),
            "        \n    |}" },
        { "rules with only a decrease pattern skip the bracket test too", "  if (x) {|", with_rules(nullptr), "  if (x) {\n  |" },
    };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input;
        input.update([&](auto& s, auto&, auto&) {
            s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6, .tab_size = 4 });
            if (c.settings)
                s.set_auto_pairs(c.settings);
        });
        input.set(c.start);
        input.keys("enter");
        EXPECT_EQ(input.marked(), c.expected) << c.name;
    }

    // On a soft-wrapped line the indentation is the buffer line's, not the display row's.
    std::string words;
    for (int i = 0; i < 80; ++i)
        words += "word ";
    InputWindow<TextareaState> input;
    input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6 }); });
    // Every word takes 5 bytes, so byte 200 falls right after a space and the text behind the
    // caret starts with a letter. Any space beyond the line's own three would therefore come from
    // a wrong indentation.
    input.set("   " + words.substr(0, 200) + "|" + words.substr(200));
    // Without a wrap, the display row and the buffer line would be the same and the checks below
    // would prove nothing.
    ASSERT_GT(input.state().display_map().wrapper().segments(0).size(), 1u);
    input.keys("enter");
    auto value = input.state().value();
    EXPECT_EQ(value.substr(value.find('\n'), 4), "\n   ");
    EXPECT_NE(value.substr(value.find('\n') + 4, 1), " ");
}

TEST(CodeEditorEnter, OpensABracketPairOntoItsOwnLines)
{
    struct Case {
        const char* name;
        std::string start;
        std::string expected;
    };
    // With an empty pair, the caret's line gets one unit more than the original line and the
    // closing bracket returns to the original indentation, here 8 and 4 columns. With two carets
    // the bracket still adds its unit, but the closing bracket stays on the caret's line.
    const std::vector<Case> cases = {
        { "parentheses, the line's indentation plus a unit inside", "    call(|)", "    call(\n        |\n    )" },
        { "braces at the start of the text", "{|}", "{\n    |\n}" },
        { "a bracket with text between stays an ordinary line break", "  f(a|b)", "  f(a\n  |b)" },
        { "two carets: ordinary line breaks", "(|)\n(|)", "(\n    |)\n(\n    |)" },
    };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input;
        input.update([&](auto& s, auto&, auto&) {
            s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6, .tab_size = 4 });
            s.set_auto_pairs(ui_base::input::language::default_settings());
        });
        input.set(c.start);
        input.keys("enter");
        EXPECT_EQ(input.marked(), c.expected) << c.name;
        // One undo takes the whole expansion back.
        input.keys("ctrl-z");
        // parse_marked strips the caret marks from the start string, leaving the bare text that
        // undo has to restore.
        EXPECT_EQ(input.state().value(), input_test::parse_marked(c.start).text) << c.name;
    }
}

} // namespace
