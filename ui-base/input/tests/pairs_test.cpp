#include <gtest/gtest.h>

#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using input_test::InputWindow;
using ui_base::input::state::TextareaState;

struct Case {
    const char* name;
    std::string start;
    std::vector<std::string> typed; // each entry is one platform text input
    std::string expected;
};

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
    run({ "auto-pairs off", "|", { "(", ")" }, "()|" }, false);
    run({ "auto-pairs off inserts plainly", "|", { "(" }, "(|" }, false);
}

TEST(CodeEditorPairs, RecordsFollowEditsAndDrop)
{
    InputWindow<TextareaState> input;
    input.update([&](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::CodeEditorSetting { .rows = 6 }); });
    input.set("x |");
    input.window().simulate_input("(");
    using Pair = ui_base::input::state::AutoClosedPair;
    using ::text::ByteCount;
    EXPECT_EQ(input.state().auto_closed_pairs(), (std::vector<Pair> { { ByteCount(2), ByteCount(3), ByteCount(3), ByteCount(4) } }));
    input.window().simulate_input("ab");
    EXPECT_EQ(input.state().auto_closed_pairs().front().close_start, ByteCount(5));
    input.keys("home");
    input.window().simulate_input("y");
    EXPECT_EQ(input.state().auto_closed_pairs().front().open_start, ByteCount(3)) << "moves whole";
    input.keys("end backspace");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty()) << "an edit over the close drops it";
    input.set("|");
    input.window().simulate_input("(");
    input.keys("backspace");
    EXPECT_TRUE(input.state().auto_closed_pairs().empty()) << "so does one over the opening";
}

} // namespace
