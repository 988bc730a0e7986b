// The input actions through their key bindings, each on a small fixture, in single-line
// fields and text areas, with multi-byte and astral text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace input_test;
using ui_base::input::state::TextareaState;
using ui_base::input::state::TextInputState;

// One table row: a marked text, the keys pressed on it and the marked text expected. `|` is a
// caret and brackets enclose a selection, with the caret at the end that moves: "ab|cd" with
// shift-left gives "a[|b]cd". Several `|` outside brackets are several carets.
struct ActionCase {
    // A literal is split after a hex escape when the next character is itself a hex digit, as in
    // "\xAC" "b"; unsplit, the b would be read as part of the escape.
    const char* before;
    // Keystrokes separated by spaces and pressed in order, as in "up up".
    const char* keys;
    const char* after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ActionCase. It makes a failing row show its text and keys.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.before << " + " << c.keys; }

// "€" is 3 bytes, "😀" 4 bytes (two UTF-16 units), "é" written as e + U+0301 one grapheme.
const ActionCase kSingleLine[] = {
    { "a|\xE2\x82\xAC" "b", "right", "a\xE2\x82\xAC|b" },
    { "a\xF0\x9F\x98\x80|b", "left", "a|\xF0\x9F\x98\x80" "b" },
    { "a|e\xCC\x81x", "right", "ae\xCC\x81|x" },
    { "[abc|]", "left", "|abc" },
    { "[|abc]", "right", "abc|" },
    { "ab|cd", "home", "|abcd" },
    { "ab|cd", "end", "abcd|" },
    { "ab|c", "ctrl-home", "|abc" },
    { "ab|c", "ctrl-end", "abc|" },
    { "foo  bar, baz|", "ctrl-left", "foo  bar, |baz" },
    { "foo  bar|, baz", "ctrl-left", "foo  |bar, baz" },
    { "|foo  bar", "ctrl-right", "foo|  bar" },
    { "foo|  bar, baz", "ctrl-right", "foo  bar|, baz" },
    { "ab|cd", "shift-left", "a[|b]cd" },
    { "ab|cd", "shift-right", "ab[c|]d" },
    { "ab|c", "shift-home", "[|ab]c" },
    { "ab|c", "shift-end", "ab[c|]" },
    { "a[b|]cd", "shift-home", "[|a]bcd" },
    { "a|bc", "ctrl-shift-end", "a[bc|]" },
    { "ab|c", "ctrl-shift-home", "[|ab]c" },
    { "foo ba|r", "ctrl-shift-left", "foo [|ba]r" },
    { "f|oo bar", "ctrl-shift-right", "f[oo|] bar" },
    { "ab|c", "ctrl-a", "[abc|]" },
    { "ab|c", "backspace", "a|c" },
    { "a\xE2\x82\xAC|b", "backspace", "a|b" },
    { "e\xCC\x81|x", "backspace", "|x" },
    { "a\xF0\x9F\x98\x80|", "backspace", "a|" },
    { "|abc", "backspace", "|abc" },
    { "ab[cd|]", "backspace", "ab|" },
    { "a|bc", "delete", "a|c" },
    { "a|\xF0\x9F\x98\x80", "delete", "a|" },
    { "abc|", "delete", "abc|" },
    { "foo bar|", "ctrl-backspace", "foo |" },
    { "|foo   bar", "ctrl-delete", "|   bar" },
    { "|   bar", "ctrl-delete", "|bar" },
    { "ab|c", "x", "abx|c" },
    { "[ab|]c", "x", "x|c" },
    { "ab|c", "enter", "ab|c" },
    { "a|b", "tab", "a|b" },
};

// Vertical moves remember their column: in "abcd\nx\nab|cd", "up up" passes the one-character row
// and still lands at column 2 of the first. A "\r\n" pair is crossed or deleted as one unit, and
// edits apply at every caret.
const ActionCase kTextarea[] = {
    { "ab\nc|d", "up", "a|b\ncd" },
    { "a|b\ncd", "down", "ab\nc|d" },
    { "|ab\ncd", "up", "|ab\ncd" },
    { "ab\nc|d", "down", "ab\nc|d" },
    { "abcd\nx\nab|cd", "up up", "ab|cd\nx\nabcd" },
    // A selection collapses upwards to the column where it starts.
    { "abcd\nef[gh|]", "up", "ab|cd\nefgh" },
    { "[|ab]cd\nefgh", "down", "abcd\nef|gh" },
    { "ab\nc|d", "shift-up", "a[|b\nc]d" },
    { "a|b\ncd", "shift-down", "a[b\nc|]d" },
    { "a|b\ncd", "shift-up", "[|a]b\ncd" },
    { "ab\nc|d", "shift-down", "ab\nc[d|]" },
    { "ab\nc|d", "home", "ab\n|cd" },
    { "ab\nc|d", "end", "ab\ncd|" },
    { "a|b\ncd", "shift-end", "a[b|]\ncd" },
    { "ab\nc|d", "shift-home", "ab\n[|c]d" },
    { "a|b\ncd\nef", "shift-alt-down", "a|b\nc|d\nef" },
    { "ab\ncd\ne|f", "shift-alt-up", "ab\nc|d\ne|f" },
    { "a|b\nc|d", "x", "ax|b\ncx|d" },
    { "a|b\nc|d", "backspace", "|b\n|d" },
    { "a|b\nc|d", "delete", "a|\nc|" },
    { "ab|", "enter", "ab\n|" },
    { "a|b\nc|d", "enter", "a\n|b\nc\n|d" },
    { "ab|", "shift-enter", "ab\n|" },
    { "ab|", "ctrl-enter", "ab|" },
    { "ab|\ncd", "delete", "ab|cd" },
    { "ab\r|\ncd", "right", "ab\r\n|cd" },
    { "ab|\r\ncd", "delete", "ab|cd" },
    { "ab|\ncd", "ctrl-delete", "ab|cd" },
    { "ab  |  \ncd", "ctrl-delete", "ab  |\ncd" },
    { "|ab\ncd", "ctrl-]", "  |ab\ncd" },
    { "  |ab\ncd", "ctrl-[", "|ab\ncd" },
    { "[ab\nc|]d", "ctrl-]", "  [ab\n  c|]d" },
    { "ab|", "tab", "ab  |" },
    { "  ab|", "shift-tab", "ab|" },
    { "a|b\nc|d", "escape", "a|b\ncd" },
    { "|ab\ncd", "ctrl-end", "ab\ncd|" },
    { "a|b\nc|d", "ctrl-a", "[ab\ncd|]" },
    { "a|b\nc|d", "ctrl-shift-end", "a[b\ncd|]" },
};

// Each table needs its own fixture type, because a parameterized suite takes its rows by suite
// name and the two run on different input states.
class SingleLineActions : public testing::TestWithParam<ActionCase> { };
class TextareaActions : public testing::TestWithParam<ActionCase> { };

TEST_P(SingleLineActions, KeysGiveTheExpectedTextAndCarets)
{
    // Every row builds a new window, so no caret, history or remembered column carries over from
    // the row before.
    InputWindow<TextInputState> input(GetParam().before);
    input.keys(GetParam().keys);
    // marked() gives the state in the table's notation, so one comparison covers the text, the
    // carets and the direction of a selection.
    EXPECT_EQ(input.marked(), GetParam().after);
}

TEST_P(TextareaActions, KeysGiveTheExpectedTextAndCarets)
{
    InputWindow<TextareaState> input(GetParam().before);
    input.keys(GetParam().keys);
    EXPECT_EQ(input.marked(), GetParam().after);
}

// Cases are numbered by their position in the array, so a row inserted in the middle renumbers
// those after it in test names and filters.
INSTANTIATE_TEST_SUITE_P(Table, SingleLineActions, testing::ValuesIn(kSingleLine));
INSTANTIATE_TEST_SUITE_P(Table, TextareaActions, testing::ValuesIn(kTextarea));

TEST(InputActions, EveryInputActionIsRegisteredAndEnterHasNoJsonForm)
{
    gui::TestAppContext cx;
    ui_base::input::init(cx.app());
    auto names = cx.app().action_registry().names();
    auto inputs = std::count_if(names.begin(), names.end(), [](std::string_view n) { return n.starts_with("input::"); });
    // An exact count: adding or removing an action whose name starts with "input::" means changing
    // this number too.
    EXPECT_EQ(inputs, 53);
    auto enter = cx.app().action_registry().build("input::Enter", nlohmann::json::object());
    // Stops the test here if the build succeeds, since error() may be read only from a failed
    // result.
    ASSERT_FALSE(enter);
    EXPECT_EQ(enter.error().message(), "input::Enter cannot be built from JSON");
}

TEST(InputActions, BoundaryKeysPassOnToTheEnclosingView)
{
    InputWindow<TextInputState> input("|ab");
    // Sent straight to handle_input because its result is what matters: false means the input did
    // not consume the key, here since the caret already stands at the start.
    EXPECT_FALSE(input.window().window().input().handle_input(gui::KeyDownEvent { *gui::Keystroke::parse("left") }));
    EXPECT_TRUE(input.window().window().input().handle_input(gui::KeyDownEvent { *gui::Keystroke::parse("right") }));
    // The handled "right" left the caret between a and b, so it is placed at the end to reach the
    // other boundary.
    input.set("ab|");
    EXPECT_FALSE(input.window().window().input().handle_input(gui::KeyDownEvent { *gui::Keystroke::parse("right") }));
    // Single-line inputs leave vertical keys to the enclosing list or dialog.
    EXPECT_FALSE(input.window().window().input().handle_input(gui::KeyDownEvent { *gui::Keystroke::parse("up") }));
}

TEST(InputActions, MaskedInputsMoveByWholeTextAndNeverCopy)
{
    InputWindow<TextInputState> input;
    input.update([](auto& s, auto&, auto& c) { s.set_masked(true, c); });
    input.set("secret wo|rd");
    input.keys("ctrl-right");
    EXPECT_EQ(input.marked(), "secret word|");
    // The telling step: the caret passes the space and goes to the very start, where an unmasked
    // field would stop before "word".
    input.keys("ctrl-left");
    EXPECT_EQ(input.marked(), "|secret word");
    // A known value goes in first, so a copy or cut that wrote anything would replace "before" and
    // show up.
    input.cx().platform().set_clipboard(gui::ClipboardItem { "before" });
    input.keys("ctrl-a ctrl-c ctrl-x");
    EXPECT_EQ(input.cx().platform().clipboard()->text, "before");
    // Everything was selected when ctrl-x arrived, so an unchanged value shows that the cut
    // removed nothing either.
    EXPECT_EQ(input.state().value(), "secret word");
}

TEST(InputActions, ReadOnlyInputsMoveButDoNotEdit)
{
    InputWindow<TextareaState> input("ab|c");
    input.update([](auto& s, auto&, auto& c) { s.set_read_only(true, c); });
    // Lets work queued by the change to read-only finish before the keys arrive.
    input.cx().run_until_parked();
    // "left" takes the caret from "ab|c" to "a|bc". If the other two keys had edited, the result
    // would be "x|bc".
    input.keys("left backspace x");
    EXPECT_EQ(input.marked(), "a|bc");
}

} // namespace
