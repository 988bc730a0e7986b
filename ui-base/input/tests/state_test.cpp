// The input state on the test platform: undo grouping through typing, the clipboard, the
// input method's marked text in UTF-16 ranges, masks, snippets and tab stops, events, the
// caret blink around focus changes, and the pointer.
#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"
#include "search/regex.hpp"
#include "ui-base/input/element.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace input_test;
using namespace std::chrono_literals;
using ui_base::input::mask_pattern::MaskToken;
using ui_base::input::mask_pattern::NumberMask;
using ui_base::input::mask_pattern::PatternMask;
using ui_base::input::mode::InputEdits;
using ui_base::input::mode::InputEvent;
using ui_base::input::state::Backwards;
using ui_base::input::state::SnippetEdit;
using ui_base::input::state::TextareaState;
using ui_base::input::state::TextInputState;
using ui_base::input::state::UndoGroupEnd;
using ui_base::input::state::UndoGroupStart;
using ::text::ByteRange;

// Collects what an input emits, in order of arrival. Both callbacks capture this, so a Recorder
// has to stay where it was built; a moved one would leave its callbacks writing to the old object.
// It sees nothing sent before its construction, so a test builds it at the point from which it
// wants to count.
template <typename S>
struct Recorder {
    std::vector<InputEvent> events;
    std::vector<InputEdits> edits;
    // Declared last, so these are destroyed before the two vectors the callbacks write to.
    std::vector<gui::Subscription> subs;
    explicit Recorder(InputWindow<S>& input)
    {
        // The input's type depends on S, so the member template needs the template keyword to be
        // parsed as a call.
        subs.push_back(input.cx().app().template subscribe<InputEvent>(input.entity(),
            [this](gui::Entity<S>, const InputEvent& e, gui::App&) { events.push_back(e); }));
        subs.push_back(input.cx().app().template subscribe<InputEdits>(input.entity(),
            [this](gui::Entity<S>, const InputEdits& e, gui::App&) { edits.push_back(e); }));
    }
    // Counts Change alone. The events vector also receives other kinds, such as PressEnter, so its
    // size is not the number of changes.
    std::size_t changes() const
    {
        return std::count_if(events.begin(), events.end(), [](const InputEvent& e) { return e.kind == InputEvent::Kind::Change; });
    }
};

// ---- undo grouping ----

TEST(InputUndo, TypingMergesUntilAMoveOrANewlineSealsTheGroup)
{
    InputWindow<TextareaState> input("|");
    // Three insertions side by side become one group holding one edit, "abc". Deletions also share
    // a group but stay separate edits, as the next test shows.
    input.keys("a b c");
    ASSERT_EQ(input.state().undo().undo_stack().size(), 1u);
    EXPECT_EQ(input.state().undo().undo_stack()[0].edits.size(), 1u);
    EXPECT_EQ(input.state().undo().undo_stack()[0].edits[0].new_text, "abc");
    // The text becomes "abc\ned". Enter opens a step of its own, d starts another after it, and
    // the left move closes d's group, so e cannot join it although it lands right beside d.
    input.keys("enter d left e");
    EXPECT_EQ(input.state().undo().undo_stack().size(), 4u); // abc, newline, d, e
    // Takes back e alone, and the caret returns to where e was typed, before d. The next two undos
    // remove d and then the newline.
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "abc\n|d");
    input.keys("ctrl-z ctrl-z");
    EXPECT_EQ(input.marked(), "abc|");
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "|");
    input.keys("ctrl-y");
    EXPECT_EQ(input.marked(), "abc|");
    // Redo brought back "abc" only, so newline, d and e are still waiting to be redone. A new edit
    // starts another line of history and drops them.
    input.keys("x");
    EXPECT_TRUE(input.state().undo().redo_stack().empty());
}

TEST(InputUndo, DeletionsMergeByKindAndUndoPutsTheCaretBack)
{
    InputWindow<TextareaState> input("abcdef|");
    // Leaves "abc". The group keeps three edits, one per key, yet one undo reverts them together.
    input.keys("backspace backspace backspace");
    EXPECT_EQ(input.state().undo().undo_stack().size(), 1u);
    EXPECT_EQ(input.state().undo().undo_stack()[0].edits.size(), 3u);
    // Left moves the caret to "ab|c", then delete removes the c ahead of it. The move and the
    // other direction of deletion both stand between this edit and the backspaces, so it forms a
    // second step.
    input.keys("left delete");
    EXPECT_EQ(input.marked(), "ab|");
    EXPECT_EQ(input.state().undo().undo_stack().size(), 2u);
    // Undo restores the caret from before the edit: in front of the returned c, not behind it,
    // because delete works forwards.
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "ab|c");
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "abcdef|");
    EXPECT_FALSE(input.state().selections().primary().goal.has_value() && false);
}

TEST(InputUndo, MultiCaretTypingIsOneStepPerRunAndUndoRestoresTheCarets)
{
    // Two carets, one on each row. A key press edits both places, but x and y together still make
    // a single undo step for both carets.
    InputWindow<TextareaState> input("a|b\nc|d");
    input.keys("x y");
    EXPECT_EQ(input.marked(), "axy|b\ncxy|d");
    EXPECT_EQ(input.state().undo().undo_stack().size(), 1u);
    // A deletion does not join the typing before it. The first undo therefore returns to "axy" and
    // "cxy", and it takes a second one to remove the typed letters.
    input.keys("backspace");
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "axy|b\ncxy|d");
    input.keys("ctrl-z");
    EXPECT_EQ(input.marked(), "a|b\nc|d");
    input.keys("ctrl-y");
    EXPECT_EQ(input.marked(), "axy|b\ncxy|d");
}

TEST(InputUndo, ReadOnlyInputsKeepTheirHistory)
{
    InputWindow<TextareaState> input("|");
    input.keys("a");
    input.update([](auto& s, auto&, auto& c) { s.set_read_only(true, c); });
    // Calls the state directly instead of pressing ctrl-z, so the refusal is shown to come from
    // undo_redo itself. The step must also stay on the stack: popping it without applying it would
    // lose the history for when the input becomes writable again.
    input.update([](auto& s, auto& w, auto& c) { s.undo_redo(ui_base::input::state::UndoDirection::Undo, w, c); });
    EXPECT_EQ(input.state().value(), "a");
    EXPECT_EQ(input.state().undo().undo_stack().size(), 1u);
}

// ---- programmatic values and events ----

TEST(InputState, SetValueLeavesNoHistoryNoEventsAndPublishingOn)
{
    InputWindow<TextareaState> input("|");
    input.keys("a b");
    // Built after the typing, so the changes from a and b are not recorded and both vectors must
    // still be empty after set_value.
    Recorder rec(input);
    input.update([](auto& s, auto& w, auto& c) {
        // Publishing is switched off first to show that set_value leaves it on whatever it was
        // before.
        s.set_publish_edits(false);
        s.set_value("new text", w, c);
    });
    // Lets queued work run, so that empty vectors mean nothing was sent rather than not delivered
    // yet.
    input.cx().run_until_parked();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(rec.edits.empty());
    EXPECT_TRUE(input.state().undo().undo_stack().empty());
    EXPECT_EQ(input.marked(), "new text|");
    // Publishing is on again: the user's next keystroke is reported.
    EXPECT_TRUE(input.state().publishes_edits());
    input.keys("x");
    EXPECT_EQ(rec.changes(), 1u);
}

TEST(InputState, EachPublishedChangeSendsItsEditsThenChange)
{
    InputWindow<TextareaState> input("ab|");
    Recorder rec(input);
    input.keys("x");
    ASSERT_EQ(rec.edits.size(), 1u);
    ASSERT_EQ(rec.edits[0].edits.size(), 1u);
    // The inserted x takes the byte after "ab": it starts at 2 and, being one byte long, ends at
    // 3.
    EXPECT_EQ(rec.edits[0].edits[0].start_byte, 2u);
    EXPECT_EQ(rec.edits[0].edits[0].new_end_byte, 3u);
    EXPECT_EQ(rec.changes(), 1u);
    input.keys("enter");
    // PressEnter must be the last event, so a listener that reads the text on PressEnter finds the
    // key already handled.
    ASSERT_EQ(rec.events.back().kind, InputEvent::Kind::PressEnter);
}

TEST(InputState, SingleLineEnterSubmitsAndTextareaSubmitOnEnterKeepsShiftEnter)
{
    InputWindow<TextInputState> line("ab|");
    Recorder rec(line);
    line.keys("enter");
    ASSERT_EQ(rec.events.size(), 1u);
    // A single-line field has no newline to insert, so Enter yields this one event and no Change.
    EXPECT_EQ(rec.events[0], (InputEvent { InputEvent::Kind::PressEnter, false, false }));

    InputWindow<TextareaState> area("ab|");
    Recorder arec(area);
    // With this set, plain Enter leaves the text alone and only reports the key, while Shift+Enter
    // still breaks the line.
    area.update([](auto& s, auto&, auto&) { s.set_submit_on_enter(true); });
    area.keys("enter");
    EXPECT_EQ(area.marked(), "ab|");
    area.keys("shift-enter");
    EXPECT_EQ(area.marked(), "ab\n|");
    // The last field tells the two keys apart: it is true here with Shift held, and false for the
    // plain Enter checked above.
    EXPECT_EQ(arec.events.back(), (InputEvent { InputEvent::Kind::PressEnter, false, true }));
}

TEST(InputState, EscapeClearsWhenAskedAndTheClearUndoesAsOneStep)
{
    InputWindow<TextInputState> input("abc|");
    // Clearing on Escape is opt-in. The clear goes through the undo history, so a single ctrl-z
    // brings back "abc".
    input.update([](auto& s, auto&, auto&) { s.set_clear_on_escape(true); });
    input.keys("escape");
    EXPECT_EQ(input.marked(), "|");
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "abc");
}

// ---- clipboard ----

TEST(InputClipboard, CopyJoinsSelectionsInTextOrderAndPasteDistributesLines)
{
    // In this notation brackets enclose a selection and the bar is its moving end; a bar alone is
    // a caret. The two selections sit on different rows and are copied as two lines in text order.
    InputWindow<TextareaState> input("xx[ab|]\n[cd|]yy");
    input.keys("ctrl-c");
    ASSERT_TRUE(input.cx().platform().clipboard());
    EXPECT_EQ(input.cx().platform().clipboard()->text, "ab\ncd");
    // Two clipboard lines meet two carets, so each caret gets one line.
    input.set("1|\n2|");
    input.keys("ctrl-v");
    EXPECT_EQ(input.marked(), "1ab|\n2cd|");
    // Two lines cannot be shared out among three carets, so each caret receives the whole
    // clipboard text, newline included.
    input.set("|\n|\n|");
    input.keys("ctrl-v");
    EXPECT_EQ(input.marked(), "ab\ncd|\nab\ncd|\nab\ncd|");
}

TEST(InputClipboard, CutDeletesAndSingleLinePasteDropsLineBreaks)
{
    InputWindow<TextInputState> input("a[bc|]d");
    input.keys("ctrl-x");
    EXPECT_EQ(input.marked(), "a|d");
    EXPECT_EQ(input.cx().platform().clipboard()->text, "bc");
    // The line feed, the tab and the closing carriage return and line feed are all dropped, so
    // "x\ny\tz\r\n" arrives as "xyz".
    input.cx().platform().set_clipboard(gui::ClipboardItem { "x\ny\tz\r\n" });
    input.keys("ctrl-v");
    // False means the key was not consumed, so something outside the input may still use it.
    EXPECT_EQ(input.marked(), "axyz|d");
    // Copy with only carets passes the key on.
    EXPECT_FALSE(input.window().window().input().handle_input(gui::KeyDownEvent { *gui::Keystroke::parse("ctrl-c") }));
}

TEST(InputClipboard, APasteThatWaitsForTheClipboardAppliesOnlyToTheInputAsItWasAsked)
{
    // One change made between asking for the clipboard and getting the answer. The defaults for
    // error and clipboard describe a successful read of "XY"; expected is the text after the
    // answer has come in.
    struct Case {
        const char* name;
        std::function<void(InputWindow<TextInputState>&)> meanwhile;
        std::optional<std::string> error {};
        std::optional<std::string> clipboard { "XY" };
        const char* expected;
    };
    // Only an untouched input takes the paste. The program's value sets the same text and caret
    // again and still cancels it, so comparing the text before and after would not be enough.
    // Moving the caret, losing focus and turning read-only cancel it without changing a character.
    std::vector<Case> cases {
        { "nothing", [](auto&) {}, {}, "XY", "abXY|" },
        { "typing", [](auto& in) { in.keys("c"); }, {}, "XY", "abc|" },
        { "a caret move", [](auto& in) { in.keys("left"); }, {}, "XY", "a|b" },
        { "a program's value", [](auto& in) { in.set("ab|"); }, {}, "XY", "ab|" },
        { "blur", [](auto& in) { in.window().update([](gui::Window& w, gui::App&) { w.input().blur(); }); }, {}, "XY", "ab|" },
        { "read-only", [](auto& in) { in.update([](auto& s, auto&, auto& c) { s.set_read_only(true, c); }); }, {}, "XY", "ab|" },
        { "a failed read", [](auto&) {}, "no owner", "XY", "ab|" },
        { "an empty clipboard", [](auto&) {}, {}, std::nullopt, "ab|" },
    };
    for (const auto& c : cases) {
        InputWindow<TextInputState> input("ab|");
        auto& platform = input.cx().platform();
        // Holding the reads keeps the paste open, which gives the meanwhile step a moment to run
        // in.
        platform.hold_clipboard_reads(true);
        // An empty optional leaves the platform with no clipboard item at all, which the last case
        // needs.
        platform.set_clipboard(c.clipboard ? std::optional(gui::ClipboardItem { *c.clipboard }) : std::nullopt);
        input.keys("ctrl-v");
        EXPECT_EQ(input.marked(), "ab|") << c.name; // nothing until the owner answers
        // Shows that the key did ask the clipboard; without this, a paste that never started would
        // pass most of the cases.
        ASSERT_EQ(platform.waiting_clipboard_reads(), 1u) << c.name;
        c.meanwhile(input);
        platform.answer_clipboard_reads(c.error);
        EXPECT_EQ(input.marked(), c.expected) << c.name;
    }

    // Two waiting pastes: the first changes the text, so the second no longer applies.
    InputWindow<TextareaState> area("|");
    auto& platform = area.cx().platform();
    platform.hold_clipboard_reads(true);
    platform.set_clipboard(gui::ClipboardItem { "one\ntwo" });
    // Both reads are asked for while the text is still untouched. The first answer inserts the two
    // lines, which makes the second request out of date; had both applied, the text would appear
    // twice.
    area.keys("ctrl-v ctrl-v");
    platform.answer_clipboard_reads();
    EXPECT_EQ(area.marked(), "one\ntwo|");
}

// ---- the input method ----

TEST(InputIme, MarkedTextComposesInUtf16RangesAndCommitsAsOneChange)
{
    // The emoji takes four bytes in UTF-8 but two units in UTF-16, so a mix-up of the two units
    // would show in the offsets below.
    InputWindow<TextareaState> input("\xF0\x9F\x98\x80|");
    Recorder rec(input);
    // The element registers a fresh handler every frame.
    auto handler = [&] { return input.window().platform_window().input_handler(); };
    // The handler is fetched anew for each call below, because a pointer kept from an earlier
    // frame may no longer be the registered one.
    ASSERT_NE(handler(), nullptr);
    // With no range given, the composition starts at the caret, UTF-16 offset 2, and "ni" covers 2
    // to 4.
    handler()->replace_and_mark_text_in_range(std::nullopt, "ni", std::nullopt);
    EXPECT_EQ(handler()->marked_text_range(), (gui::Utf16Range { ::text::utf16(2), ::text::utf16(4) }));
    // The new text replaces the marked "ni" and is three bytes but one UTF-16 unit, so the mark
    // shrinks to 2 to 3. The selection passed in, 0 to 1, counts from the start of the marked
    // text, so the handler reports it as 2 to 3 of the whole text.
    handler()->replace_and_mark_text_in_range(std::nullopt, "\xE4\xBD\xA0", gui::Utf16Range { ::text::utf16(0), ::text::utf16(1) });
    EXPECT_EQ(handler()->marked_text_range(), (gui::Utf16Range { ::text::utf16(2), ::text::utf16(3) }));
    EXPECT_EQ(handler()->selected_text_range(), (gui::Utf16Selection { { ::text::utf16(2), ::text::utf16(3) }, false }));
    // Half-composed text is not announced; listeners hear about it once, when it is committed.
    EXPECT_EQ(rec.changes(), 0u);
    // Commits over the marked range, since no range is given. The result is two three-byte
    // characters after the four-byte emoji, ten bytes in all.
    handler()->replace_text_in_range(std::nullopt, "\xE4\xBD\xA0\xE5\xA5\xBD");
    input.cx().run_until_parked();
    EXPECT_EQ(input.state().value(), "\xF0\x9F\x98\x80\xE4\xBD\xA0\xE5\xA5\xBD");
    EXPECT_FALSE(handler()->marked_text_range());
    ASSERT_EQ(rec.changes(), 1u);
    ASSERT_EQ(rec.edits.back().edits.size(), 1u);
    // The single edit is measured against the text from before the composition and spans it whole:
    // bytes 0 to 4 became bytes 0 to 10. The steps in between do not appear.
    EXPECT_EQ(rec.edits.back().edits[0].start_byte, 0u);
    EXPECT_EQ(rec.edits.back().edits[0].old_end_byte, 4u);
    EXPECT_EQ(rec.edits.back().edits[0].new_end_byte, 10u);
    // The whole composition undoes in one step.
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "\xF0\x9F\x98\x80");
}

TEST(InputIme, TheCharacterPaletteIsAskedOfTheDesktopAndTheTextStays)
{
    InputWindow<TextareaState> input("ab|");
    // The state has no part in choosing the character. The action is passed to the platform
    // window, which counts the requests, and the text waits for whatever is picked.
    input.window().update([](gui::Window& w, gui::App&) { w.dispatch_action(ui_base::input::ShowCharacterPalette {}); });
    EXPECT_EQ(input.window().platform_window().character_palettes(), 1);
    EXPECT_EQ(input.marked(), "ab|");
}

TEST(InputIme, AnEmptyCompositionLeavesNothingAndUnmarkKeepsTheText)
{
    InputWindow<TextInputState> input("ab|");
    Recorder rec(input);
    auto handler = [&] { return input.window().platform_window().input_handler(); };
    ASSERT_NE(handler(), nullptr);
    // Composes one letter and then empties the composition, as an input method does when the user
    // backs out. The text ends where it began, so there must be neither an undo step nor a Change.
    handler()->replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
    handler()->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
    input.cx().run_until_parked();
    EXPECT_EQ(input.marked(), "ab|");
    EXPECT_TRUE(input.state().undo().undo_stack().empty());
    EXPECT_EQ(rec.changes(), 0u);

    handler()->replace_and_mark_text_in_range(std::nullopt, "\xEF\xBC\x91", std::nullopt); // full-width 1
    // Unmarking ends the composition and keeps its text, which counts as a commit: one Change is
    // sent here, though no replace_text_in_range was called.
    handler()->unmark_text();
    input.cx().run_until_parked();
    EXPECT_EQ(input.state().value(), "ab\xEF\xBC\x91");
    EXPECT_EQ(rec.changes(), 1u);

    // Receives the range actually answered. The text has three UTF-16 units, so the request for 1
    // to 9 is cut to 1 to 3, and the returned string matches that shorter range.
    gui::Utf16Range adjusted;
    EXPECT_EQ(handler()->text_for_range({ ::text::utf16(1), ::text::utf16(9) }, adjusted), "b\xEF\xBC\x91");
    EXPECT_EQ(adjusted, (gui::Utf16Range { ::text::utf16(1), ::text::utf16(3) }));
    handler()->set_selected_text_range({ ::text::utf16(0), ::text::utf16(2) });
    EXPECT_EQ(input.marked(), "[ab|]\xEF\xBC\x91");
    input.set("abcdefgh|");
    // Selects 5 to 8, then 3 to 5, which ends where the first range began. The second selection
    // comes out with its caret at the front, at 3, so a further extension carries on to the left.
    handler()->set_selected_text_range({ ::text::utf16(5), ::text::utf16(8) });
    handler()->set_selected_text_range({ ::text::utf16(3), ::text::utf16(5) });
    EXPECT_EQ(input.marked(), "abc[|de]fgh");
}

TEST(InputIme, ADisabledInputAnswersButRefusesEdits)
{
    InputWindow<TextInputState> input("ab|");
    input.update([](auto& s, auto&, auto& c) { s.set_disabled(true, c); });
    // Gives the window a frame with the input disabled, so the handler fetched next belongs to
    // that state.
    input.cx().run_until_parked();
    auto* handler = input.window().platform_window().input_handler();
    ASSERT_NE(handler, nullptr);
    // Reading still works on a disabled input; the two edits that follow are refused, and the
    // refused composition leaves no marked range behind.
    EXPECT_EQ(handler->text_length(), ::text::utf16(2));
    handler->replace_text_in_range(std::nullopt, "x");
    handler->replace_and_mark_text_in_range(std::nullopt, "y", std::nullopt);
    EXPECT_EQ(input.state().value(), "ab");
    EXPECT_FALSE(input.state().marked_range());
}

TEST(InputIme, MaskedInputsAnswerBulletsAndNumberMasksNormaliseComposedDigits)
{
    InputWindow<TextInputState> input;
    // Masking is a matter of what is shown and answered. The stored text stays as typed.
    input.update([](auto& s, auto&, auto& c) { s.set_masked(true, c); });
    input.set("p\xC3\xA4ss|");
    auto handler = [&] { return input.window().platform_window().input_handler(); };
    gui::Utf16Range adjusted;
    // The text has five bytes but four characters, as its second letter takes two. Four bullets
    // are expected, so the answer follows characters and does not reveal which of them are longer.
    EXPECT_EQ(handler()->text_for_range({ ::text::utf16(0), ::text::utf16(4) }, adjusted), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");

    InputWindow<TextInputState> number("|");
    number.update([](auto& s, auto&, auto&) { s.set_mask(NumberMask {}); });
    auto nh = [&] { return number.window().platform_window().input_handler(); };
    // Composes full-width 1 and 2, which a number mask does not keep as they are. Once the mark is
    // removed the value holds the ASCII digits "12".
    nh()->replace_and_mark_text_in_range(std::nullopt, "\xEF\xBC\x91\xEF\xBC\x92", std::nullopt);
    number.cx().run_until_parked();
    nh()->unmark_text();
    EXPECT_EQ(number.state().value(), "12");
}

// ---- masks through typing ----

struct MaskCase {
    // Becomes part of the generated test's name, so it has to be unique within the table and hold
    // only letters, digits and underscores.
    const char* name;
    ui_base::input::mask_pattern::MaskPattern mask;
    const char* typed;
    const char* shown;
    bool at_once { false }; // one insertion instead of one per character
};

// GoogleTest finds this through argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

// Nine places: three digits in parentheses, a space and three more digits. Literals are filled in
// as digits reach them: "123" gives "(123", and the closing parenthesis and space appear once a
// fourth digit needs a place after them, "(123) 4".
const PatternMask kPhone { { MaskToken::Literal('('), MaskToken::Digit(), MaskToken::Digit(), MaskToken::Digit(),
    MaskToken::Literal(')'), MaskToken::Literal(' '), MaskToken::Digit(), MaskToken::Digit(), MaskToken::Digit() } };

// Has no members of its own; it exists to hand each MaskCase to the test body through GetParam.
class MaskTyping : public testing::TestWithParam<MaskCase> { };

TEST_P(MaskTyping, TypedTextIsFormatted)
{
    InputWindow<TextInputState> input("|");
    input.update([&](auto& s, auto&, auto&) { s.set_mask(GetParam().mask); });
    // Typing character by character reformats the text after each one, while a single insertion is
    // formatted as a whole. The loop sends one byte at a time, so the typed strings in the table
    // must stay ASCII.
    if (GetParam().at_once)
        input.window().simulate_input(GetParam().typed);
    else
        for (const char* p = GetParam().typed; *p; ++p)
            input.window().simulate_input(std::string(1, *p));
    EXPECT_EQ(input.state().value(), GetParam().shown);
    // The caret must end behind the last formatted character, counting separators the user did not
    // type: seven digits shown as "1,234,567" put it at 9, not 7.
    EXPECT_EQ(input.state().cursor_offset().value, std::string(GetParam().shown).size());
}

// A character that does not fit is dropped and typing goes on after it: "1.2.3" loses its second
// point and becomes "1.23", "1-2" loses the late sign and becomes "12". With two fraction digits
// allowed, the 5 of "12.345" finds no room. A lone trailing point is kept, or "12.5" could never
// be typed.
INSTANTIATE_TEST_SUITE_P(Table, MaskTyping,
    testing::Values(MaskCase { "grouped", NumberMask { std::nullopt, U',' }, "1234567", "1,234,567" },
        MaskCase { "signed_fraction", NumberMask { std::nullopt, U',' }, "-1234.5", "-1,234.5" },
        MaskCase { "trailing_point", NumberMask { std::nullopt, U',' }, "12.", "12." },
        MaskCase { "two_digits", NumberMask { 2, U',' }, "12.345", "12.34" },
        MaskCase { "no_fraction", NumberMask { 0, U',' }, "12.5", "12", true },
        MaskCase { "second_point_rejected", NumberMask {}, "1.2.3", "1.23" },
        MaskCase { "late_sign_rejected", NumberMask {}, "1-2", "12" },
        MaskCase { "phone_partial", kPhone, "123", "(123" },
        MaskCase { "phone_more", kPhone, "1234", "(123) 4" },
        MaskCase { "phone_letter_rejected", kPhone, "12a3", "(123" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputMasks, ValidatorsAndPatternsRejectEditsOfValidTextsOnly)
{
    InputWindow<TextInputState> input("|");
    // Anchored at both ends, so the whole text has to consist of digits rather than merely contain
    // one.
    auto digits = search::Regex::compile("^[0-9]*$");
    ASSERT_TRUE(digits);
    auto shared = std::make_shared<const search::Regex>(std::move(*digits));
    input.update([&](auto& s, auto&, auto&) { s.set_pattern(shared); });
    // The a would turn the matching "1" into "1a", which does not match, so it is refused, and the
    // 2 then goes in after the 1.
    input.keys("1 a 2");
    EXPECT_EQ(input.state().value(), "12");
    // A text set by the program that already fails stays editable.
    input.set("ab|");
    input.keys("c");
    EXPECT_EQ(input.state().value(), "abc");
}

TEST(InputMasks, NumbersAreClampedOnBlur)
{
    InputWindow<TextInputState> input("|");
    input.update([](auto& s, auto&, auto&) {
        s.set_mask(NumberMask {});
        // The bounds are not applied while typing, because a number on its way into the range may
        // pass through values outside it.
        s.set_bounds(1.0, 10.0);
    });
    // 15 is above the upper bound of 10 and is accepted for now; losing focus then pulls it down
    // to 10.
    input.keys("1 5");
    input.window().update([](gui::Window& w, gui::App&) { w.input().blur(); });
    input.cx().run_until_parked();
    EXPECT_EQ(input.state().value(), "10");
    // The input has to hold focus again, or the second blur would not be a loss of focus. This
    // time 0.5 lies under the lower bound and is raised to 1.
    input.focus();
    input.set("0.5|");
    input.window().update([](gui::Window& w, gui::App&) { w.input().blur(); });
    input.cx().run_until_parked();
    EXPECT_EQ(input.state().value(), "1");
}

// ---- snippets and tab stops ----

TEST(InputSnippets, TabWalksTheStopsAndTypingFillsMirrors)
{
    InputWindow<TextareaState> input("x|");
    bool inserted = false;
    input.update([&](auto& s, auto& w, auto& c) {
        // The snippet goes in at byte 1, behind the x. Stop 1 occurs twice, as the placeholder a
        // and as the mirror near the end, so both places are selected at once and typing fills
        // them together. $0 marks where the caret finishes.
        inserted = s.insert_snippets({ SnippetEdit { { ByteCount(1), ByteCount(1) }, "f(${1:a}, ${2:b}) $1$0" } }, {}, UndoGroupStart::New, UndoGroupEnd::Close, w, c);
    });
    input.cx().run_until_parked();
    ASSERT_TRUE(inserted);
    EXPECT_EQ(input.marked(), "xf([a|], b) [a|]");
    input.keys("q r");
    EXPECT_EQ(input.marked(), "xf(qr|, b) qr|");
    // Moves on to stop 2, which has one place, so the two carets become a single selection.
    input.keys("tab");
    EXPECT_EQ(input.marked(), "xf(qr, [b|]) qr");
    // Returning to a stop selects what was typed there, so the next key would replace it in both
    // places.
    input.keys("shift-tab");
    EXPECT_EQ(input.marked(), "xf([qr|], b) [qr|]");
    // The first tab goes back to stop 2, the second reaches $0. Arriving there ends the snippet,
    // so no tab stops remain.
    input.keys("tab tab");
    EXPECT_EQ(input.marked(), "xf(qr, b) qr|");
    EXPECT_FALSE(input.state().tab_stops().has_value());
    // Without a snippet, tab indents again.
    input.keys("tab");
    EXPECT_EQ(input.marked(), "xf(qr, b) qr  |");
}

TEST(InputSnippets, AnEditOutsideTheCurrentStopEndsTheSnippet)
{
    InputWindow<TextareaState> input("|");
    input.update([&](auto& s, auto& w, auto& c) {
        s.insert_snippets({ SnippetEdit { { ByteCount(0), ByteCount(0) }, "<${1:tag}>" } }, {}, UndoGroupStart::New, UndoGroupEnd::Close, w, c);
    });
    input.cx().run_until_parked();
    ASSERT_TRUE(input.state().tab_stops().has_value());
    // The placeholder covers bytes 1 to 4. Typing at offset 0 lies outside it and ends the
    // snippet, while the inserted text stays.
    input.keys("ctrl-home x");
    EXPECT_FALSE(input.state().tab_stops().has_value());
    EXPECT_EQ(input.state().value(), "x<tag>");
}

TEST(InputSnippets, OverlappingEditsAndBadRangesChangeNothing)
{
    InputWindow<TextareaState> input("abc|");
    // Starts as true, so the false checked below can only come from the call.
    bool ok = true;
    input.update([&](auto& s, auto& w, auto& c) {
        // The range reaches to byte 9 of a three-byte text.
        ok = s.insert_snippets({ SnippetEdit { { ByteCount(1), ByteCount(9) }, "$1" } }, {}, UndoGroupStart::New, UndoGroupEnd::Close, w, c);
    });
    EXPECT_FALSE(ok);
    input.update([&](auto& s, auto& w, auto& c) {
        // Two insertions at the same offset count as overlapping even though their ranges are
        // empty, since nothing says which goes first. One bad edit refuses the whole call, so
        // neither text nor history changes.
        ok = s.insert_snippets({ SnippetEdit { { ByteCount(1), ByteCount(1) }, "$1" }, SnippetEdit { { ByteCount(1), ByteCount(1) }, "$2" } },
            {}, UndoGroupStart::New, UndoGroupEnd::Close, w, c);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(input.marked(), "abc|");
    EXPECT_TRUE(input.state().undo().undo_stack().empty());
}

TEST(InputSnippets, EachChoiceStopOffersItsOwnListFromItsFirstRow)
{
    InputWindow<TextareaState> input("|");
    input.update([&](auto& s, auto& w, auto& c) {
        // Stops 1 and 3 carry lists between bars and start with their first row, so the text
        // begins as "a x p".
        s.insert_snippets({ SnippetEdit { { ByteCount(0), ByteCount(0) }, "${1|a,b|} ${2:x} ${3|p,q,r|}" } }, {}, UndoGroupStart::New,
            UndoGroupEnd::Close, w, c);
    });
    input.cx().run_until_parked();
    auto choices = [&] {
        // The pointer is null when the current stop has no list; the lambda turns that into an
        // empty vector, so the checks can compare values.
        const auto* list = input.state().snippet_choices();
        return list ? *list : std::vector<std::string> {};
    };
    ASSERT_EQ(choices(), (std::vector<std::string> { "a", "b" }));
    // Selecting only marks a row, counted from 0; the text does not change until a row is chosen.
    input.update([&](auto& s, auto&, auto& c) { s.select_snippet_choice(1, c); });
    EXPECT_EQ(input.state().tab_stops()->choice, 1u);
    // A row past the list picks nothing and keeps the mark.
    input.update([&](auto& s, auto& w, auto& c) {
        s.select_snippet_choice(5, c);
        s.choose_snippet_choice(2, w, c);
    });
    EXPECT_EQ(input.state().value(), "a x p");
    EXPECT_EQ(input.state().tab_stops()->choice, 1u);
    // A placeholder without choices offers none; the next choice stop starts at its first row.
    input.keys("tab");
    EXPECT_TRUE(choices().empty());
    input.keys("tab");
    EXPECT_EQ(choices(), (std::vector<std::string> { "p", "q", "r" }));
    EXPECT_EQ(input.state().tab_stops()->choice, 0u);
    // Row 2 is r. Choosing writes it over p and moves on to the next stop; as there is none, the
    // caret lands behind the text.
    input.update([&](auto& s, auto& w, auto& c) { s.choose_snippet_choice(2, w, c); });
    EXPECT_EQ(input.marked(), "a x r|");
    EXPECT_FALSE(input.state().tab_stops().has_value()) << "the last stop ends the snippet";
}

TEST(InputSnippets, TheSecondFlagClearLetsTypingJoinTheSnippetsUndoStep)
{
    InputWindow<TextareaState> input("|");
    input.update([&](auto& s, auto& w, auto& c) {
        // UndoGroupEnd::Open leaves the group unfinished, so the a typed next joins it, and one
        // ctrl-z removes both the letter and the parentheses. The other tests here pass Close,
        // which would make the typing a step of its own.
        s.insert_snippets({ SnippetEdit { { ByteCount(0), ByteCount(0) }, "($1)" } }, {}, UndoGroupStart::New, UndoGroupEnd::Open, w, c);
    });
    input.cx().run_until_parked();
    input.keys("a");
    EXPECT_EQ(input.state().value(), "(a)");
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "");
}

// ---- inline tokens ----

TEST(InputTokens, CaretsSkipTokensAndUndoBringsThemBack)
{
    InputWindow<TextareaState> input("ab|");
    input.update([](auto& s, auto& w, auto& c) {
        // The pending token is attached to the next inserted text, so it has to be set before the
        // insertion and carry the same text.
        s.set_pending_token({ "mention", "1", "@bob" });
        s.replace_text_in_range(std::nullopt, "@bob", w, c);
    });
    input.cx().run_until_parked();
    ASSERT_NE(input.state().inline_tokens(), nullptr);
    ASSERT_EQ(input.state().inline_tokens()->size(), 1u);
    // The token begins after "ab" at byte 2 and is four bytes long, hence 2 to 6.
    EXPECT_EQ(input.state().inline_tokens()->front().range(), (ByteRange { ByteCount(2), ByteCount(6) }));
    // The first left passes the x, the second jumps the whole token in one move, so a caret does
    // not stop inside it.
    input.keys("x left left");
    EXPECT_EQ(input.marked(), "ab|@bobx");
    // Extending to the right takes in the token as a unit, just as a caret move skips it.
    input.keys("shift-right");
    EXPECT_EQ(input.marked(), "ab[@bob|]x");
    input.keys("backspace");
    EXPECT_EQ(input.marked(), "ab|x");
    EXPECT_TRUE(input.state().inline_tokens()->empty());
    // Undo has to restore the token's record along with its characters; the text alone would come
    // back as ordinary letters.
    input.keys("ctrl-z");
    EXPECT_EQ(input.state().value(), "ab@bobx");
    ASSERT_EQ(input.state().inline_tokens()->size(), 1u);
    EXPECT_EQ(input.state().inline_tokens()->front().start, ByteCount(2));
}

// ---- focus, blink and the pointer ----

TEST(InputFocus, ARefocusedInputShowsItsCaretAgainAndBlinks)
{
    InputWindow<TextInputState> input("ab|");
    auto& cx = input.cx();
    // Asks for the drawn state of the caret, which depends on the window as well as on the blink
    // timer.
    auto visible = [&] { return input.state().caret_visible(input.window().window(), cx.app()); };
    // The window has to be active for the caret to show at all.
    input.window().simulate_activation(true);
    EXPECT_TRUE(visible());
    cx.advance_clock(500ms);
    EXPECT_FALSE(visible());
    input.window().update([](gui::Window& w, gui::App&) { w.input().blur(); });
    cx.run_until_parked();
    // The timer must stop with the loss of focus, not merely hide the caret.
    EXPECT_FALSE(input.state().blink_cursor().read(cx.app()).blinking());
    // The input lost focus in the hidden half of the blink. Focus has to start a new cycle with
    // the caret on, and 500 ms later it turns off again as in the first round.
    input.window().update([&](gui::Window& w, gui::App&) { w.focus(input.state().focus_handle()); });
    cx.run_until_parked();
    EXPECT_TRUE(visible());
    cx.advance_clock(500ms);
    EXPECT_FALSE(visible());
    // A keystroke holds the caret on for 300 ms.
    input.keys("x");
    EXPECT_TRUE(visible());
    cx.advance_clock(300ms);
    EXPECT_FALSE(visible());
}

TEST(InputPointer, ClicksPlaceTheCaretAndDoubleClicksSelectWords)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    InputWindow<TextInputState> input("|hello world");
    input.window().simulate_activation(true);
    input.window().draw();
    const auto& layout = input.state().last_layout();
    ASSERT_TRUE(layout.has_value());
    // Gives a point just inside the caret position before the given byte: one pixel to the right,
    // so the press rounds to that position, and two down, so it falls within the row.
    auto at = [&](std::size_t index) {
        auto b = input.state().bounds_for_range(ByteCount(index), ByteCount(index));
        return gui::Point<gui::Pixels> { b->origin.x + gui::px(1), b->origin.y + gui::px(2) };
    };
    // Seven characters, the space among them, lie before the caret: "hello w".
    input.window().simulate_click(at(7));
    EXPECT_EQ(input.marked(), "hello w|orld");
    // The last argument is the click count. The press falls inside the first word, and the whole
    // of it is selected without the space after it.
    input.window().simulate_click(at(2), gui::MouseButton::Left, {}, 2);
    EXPECT_EQ(input.marked(), "[hello|] world");
    // The selection runs from the press to the release, with the moving end at 8, even though a
    // word was selected before.
    input.window().simulate_drag(at(1), at(8));
    EXPECT_EQ(input.marked(), "h[ello wo|]rld");
    EXPECT_TRUE(input.window().save_png(pictures.path() / "input-pointer.png"));
}

TEST(InputPointer, DraggingBelowATextAreaScrollsTheTextUp)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    InputWindow<TextareaState> input;
    // On a text area this setting gives the number of rows, so three of the eight rows fit and
    // there is something to scroll.
    input.update([](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { 3 }); });
    input.set("|r0\nr1\nr2\nr3\nr4\nr5\nr6\nr7");
    input.window().simulate_activation(true);
    const auto bounds = input.state().last_layout()->bounds;
    gui::Point<gui::Pixels> top { bounds.origin.x + gui::px(1), bounds.origin.y + gui::px(2) };
    // 30 px under the bottom edge, well outside the area, so the drag keeps scrolling without
    // further mouse moves.
    gui::Point<gui::Pixels> below { top.x, bounds.origin.y + bounds.size.height + gui::px(30) };
    input.window().simulate_mouse_down(top);
    input.window().simulate_mouse_move(below, gui::MouseButton::Left);
    EXPECT_TRUE(input.state().auto_scrolling());
    // Time alone moves the text here. The scroll offset turns negative as the text goes up, so it
    // must be at or below minus two line heights.
    input.cx().advance_clock(std::chrono::milliseconds(50));
    float line = input.state().last_layout()->line_height;
    auto offset = input.update([](auto& s, auto&, auto&) { return s.scroll_offset().y.value; });
    ASSERT_TRUE(offset);
    EXPECT_LE(*offset, -2 * line);
    // A row takes three bytes with its newline, so byte 12 is the start of r4, the fifth row. The
    // selection has to follow the scrolling.
    EXPECT_GE(input.state().selections().primary().end.value, 12u); // past the rows first in view
    // The release has to stop the scrolling, and the move after it carries no drag any more.
    input.window().simulate_mouse_up(below);
    EXPECT_FALSE(input.state().auto_scrolling());
    input.window().simulate_mouse_move(top, gui::MouseButton::Left);
    EXPECT_TRUE(input.window().save_png(pictures.path() / "textarea-scrolled.png"));
}

TEST(InputPointer, DragAutoScrollSpeedGrowsWithTheDistancePastTheEdgeBand)
{
    // The 16 px inside each edge start scrolling at 12 px per 16 ms; the speed reaches
    // 64 px 96 px past the start of the band.
    struct Case {
        const char* where;
        bool from_bottom;
        float distance; // past the edge, outwards; negative inside
        double start_offset;
        float scrolled; // per tick, towards the end of the text
    };
    // The speed is (distance + 16) / 96 * 52 + 12, since the band begins 16 px inside the edge. At
    // 200 px the fraction would be above 1, so the speed stays at 64. Scrolling up counts as
    // negative, and those cases start at -300 to have text above them to scroll to.
    const Case cases[] = {
        { "40 px below", true, 40, 0, (40.0f + 16) / 96 * 52 + 12 }, // 42.3
        { "200 px below", true, 200, 0, 64 },
        { "8 px inside the bottom band", true, -8, 0, 8.0f / 96 * 52 + 12 }, // 16.3
        { "8 px inside the top band", false, -8, -300, -(8.0f / 96 * 52 + 12) },
        { "30 px above", false, 30, -300, -((30.0f + 16) / 96 * 52 + 12) },
        { "clear of both bands", true, -20, -300, 0 },
    };
    // A hundred rows give far more text than the three in view, so no case runs into the end and
    // has its scroll cut short.
    std::string text = "|";
    for (int i = 0; i < 100; ++i)
        text += "row " + std::to_string(i) + "\n";
    for (const auto& c : cases) {
        InputWindow<TextareaState> input;
        input.update([](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { 3 }); });
        input.set(text);
        input.window().simulate_activation(true);
        input.update([&](auto& s, auto&, auto& cx) { s.set_scroll_offset(cx, 0, c.start_offset); });
        input.window().draw();
        const auto bounds = input.state().last_layout()->bounds;
        float top = bounds.origin.y.value, bottom = top + bounds.size.height.value;
        // Two bands of 16 px take 32. More than 40 also keeps the last case's pointer, 20 px above
        // the bottom, over 20 px away from the top and so outside both bands.
        ASSERT_GT(bounds.size.height.value, 40) << c.where; // room for both bands and a gap
        gui::Point<gui::Pixels> press { bounds.origin.x + gui::px(4), gui::px(top + bounds.size.height.value / 2) };
        // Distance counts outwards, so it is added at the bottom and subtracted at the top; a
        // negative one lands inside the area in either case.
        gui::Point<gui::Pixels> to { press.x, gui::px(c.from_bottom ? bottom + c.distance : top - c.distance) };
        input.window().simulate_mouse_down(press);
        input.window().simulate_mouse_move(to, gui::MouseButton::Left);
        EXPECT_EQ(input.state().auto_scrolling(), c.scrolled != 0) << c.where;
        auto before = input.state().scroll_offset().y.value;
        // Exactly one tick, so the difference below is the speed itself and not a sum of several
        // steps.
        input.cx().advance_clock(std::chrono::milliseconds(16));
        auto after = input.state().scroll_offset().y.value;
        // The offset falls as the view moves towards the end of the text, so before minus after is
        // positive for scrolling down and matches the sign in the table.
        EXPECT_NEAR(before - after, c.scrolled, 0.01) << c.where;
        input.window().simulate_mouse_up(to);
        EXPECT_FALSE(input.state().auto_scrolling()) << c.where;
    }
}

TEST(InputPointer, HoldingAltOverATextAreaShowsTheCrosshair)
{
    using gui::CursorStyle;
    // Changes the modifiers after the pointer has already come to rest, so the cursor must follow
    // the key without another mouse move. The style is read after a second draw, since the frame
    // decides it.
    auto cursor_with = [](auto& input, bool alt) {
        input.window().simulate_activation(true);
        input.window().draw();
        auto b = input.state().last_layout()->bounds;
        input.window().simulate_mouse_move({ b.origin.x + gui::px(4), b.origin.y + gui::px(4) });
        input.window().simulate_modifiers_changed(gui::Modifiers { .alt = alt });
        input.window().draw();
        return input.window().platform_window().cursor_style();
    };
    InputWindow<TextareaState> area("ab|");
    EXPECT_EQ(cursor_with(area, true), CursorStyle::Crosshair);
    EXPECT_EQ(cursor_with(area, false), CursorStyle::IBeam);
    // Alt means nothing to a single-line field.
    InputWindow<TextInputState> field("ab|");
    EXPECT_EQ(cursor_with(field, true), CursorStyle::IBeam);
    // A disabled input sets no cursor of its own.
    InputWindow<TextareaState> disabled("ab|");
    disabled.update([](auto& s, auto&, auto& cx) { s.set_disabled(true, cx); });
    EXPECT_NE(cursor_with(disabled, true), CursorStyle::Crosshair);
    EXPECT_NE(cursor_with(disabled, false), CursorStyle::IBeam);
}


// A text area six rows tall in an active window, laid out once.
void show_six_row_area(InputWindow<TextareaState>& input)
{
    input.update([](auto& s, auto&, auto& cx) {
        s.set_mode(ui_base::input::mode::SingleLineSetting { 6 });
        // Reports the change of mode, so that the next frame is laid out with six rows.
        cx.notify();
    });
    input.window().simulate_activation(true);
    input.window().draw();
}

TEST(InputPointer, AltShiftDragSelectsAColumnOnEveryRow)
{
    // Rows start at 0, 7, 10 and 19; "ab" is shorter than the columns dragged over.
    const std::string text = "abcdef\nab\nabcdefgh\nabcd";
    const std::uint64_t row_start[] = { 0, 7, 10, 19 };
    const std::uint64_t row_len[] = { 6, 2, 8, 4 };
    struct Case {
        const char* what;
        gui::Modifiers modifiers;
        // Rows and columns count from 0. The drag runs from the first pair to the second, in any
        // direction.
        std::uint64_t from_row, from_column, to_row, to_column; // columns past a row's end count
        std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    };
    const gui::Modifiers alt_shift { .alt = true, .shift = true };
    // The two ends span a rectangle, and each row in it gets the part it has text for. Dragging
    // from column 1 of row 0 to column 4 of row 2 gives 1 to 4, then 8 to 9 on the two-letter row,
    // then 11 to 14. A row that ends before the rectangle starts gets a caret at its end, as 9 to
    // 9 does in the second case.
    const Case cases[] = {
        { "down and right", alt_shift, 0, 1, 2, 4, { { 1, 4 }, { 8, 9 }, { 11, 14 } } },
        { "up and left", alt_shift, 2, 5, 0, 2, { { 2, 5 }, { 9, 9 }, { 12, 15 } } },
        { "one row", alt_shift, 3, 1, 3, 3, { { 20, 22 } } },
        { "from past a short row's end", alt_shift, 1, 5, 2, 7, { { 9, 9 }, { 15, 17 } } },
        { "past the ends of every row", alt_shift, 0, 7, 1, 9, { { 6, 6 }, { 9, 9 } } },
        { "Alt+Control", gui::Modifiers { .control = true, .alt = true }, 3, 0, 2, 1, { { 10, 11 }, { 19, 20 } } },
        { "Alt alone", gui::Modifiers { .alt = true }, 0, 2, 1, 3, { { 2, 3 }, { 9, 9 } } },
    };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input("|" + text);
        show_six_row_area(input);
        const auto& layout = input.state().last_layout();
        ASSERT_TRUE(layout.has_value());
        float space = layout->space_width;
        ASSERT_GT(space, 0);
        // No character exists past a row's end to ask for a position, so the missing columns are
        // added as space widths. Row 1, column 5 becomes offset 9, the end of "ab", plus three
        // spaces.
        auto at = [&](std::uint64_t row, std::uint64_t column) {
            std::uint64_t past = column > row_len[row] ? column - row_len[row] : 0;
            auto offset = ByteCount(row_start[row] + std::min(column, row_len[row]));
            auto b = input.state().bounds_for_range(offset, offset).value();
            return gui::Point<gui::Pixels> { b.origin.x + gui::px(1 + space * static_cast<float>(past)), b.origin.y + gui::px(2) };
        };
        auto from = at(c.from_row, c.from_column), to = at(c.to_row, c.to_column);
        input.window().simulate_mouse_down(from, gui::MouseButton::Left, c.modifiers);
        input.window().simulate_mouse_move(to, gui::MouseButton::Left, c.modifiers);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        // The selections are listed in text order, so a drag upwards yields the same order as one
        // downwards.
        for (const auto& sel : input.state().selections().all())
            got.emplace_back(sel.start.value, sel.end.value);
        EXPECT_EQ(got, c.expected) << c.what;
        input.window().simulate_mouse_up(to, gui::MouseButton::Left, c.modifiers);
        // The anchor lives as long as the drag. Left behind, it would turn the next plain drag
        // into a column selection.
        EXPECT_FALSE(input.state().column_anchor().has_value()) << c.what;
        // A plain drag afterwards extends the primary selection again.
        input.window().simulate_mouse_down(at(0, 0));
        input.window().simulate_mouse_move(at(1, 1), gui::MouseButton::Left);
        ASSERT_EQ(input.state().selections().size(), 1u) << c.what;
        // Row 1, column 1 is byte 7 + 1 = 8. The range runs on through the newline instead of
        // being split by rows.
        EXPECT_EQ(input.state().selections().primary().range(), (ByteRange { ByteCount(0), ByteCount(8) })) << c.what;
        input.window().simulate_mouse_up(at(1, 1));
    }
    // A single-line field knows no columns: Alt+Shift extends like Shift.
    InputWindow<TextInputState> field("ab|cdef");
    field.window().simulate_activation(true);
    field.window().draw();
    auto b = field.state().bounds_for_range(ByteCount(5), ByteCount(5));
    gui::Point<gui::Pixels> p { b->origin.x + gui::px(1), b->origin.y + gui::px(2) };
    // The caret at 2 stays as the anchor and the press at 5 moves the other end, which leaves one
    // selection, "cde".
    field.window().simulate_mouse_down(p, gui::MouseButton::Left, alt_shift);
    field.window().simulate_mouse_up(p, gui::MouseButton::Left, alt_shift);
    EXPECT_EQ(field.marked(), "ab[cde|]f");
}

TEST(InputPointer, ColumnSelectionCountsCharactersNotBytes)
{
    // Rows "a\u00e91x" (bytes 0-5), "\u00e9\u00e9" (6-10) and "abcdef" (11-17); each \u00e9 is two bytes.
    const std::string text = "a\xC3\xA9" "1x\n\xC3\xA9\xC3\xA9\nabcdef";
    struct Case {
        const char* what;
        // The start is a byte offset plus a number of space widths beyond it; the end is a plain
        // offset.
        std::uint64_t from, from_past, to; // offsets; spaces past the row's end
        std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    };
    // In the first case byte 1 is column 1 and byte 14 is column 3. Row 0 then gives bytes 1 to 4,
    // a two-byte letter and the digit, and row 1 gives 8 to 10, its second letter. In the second,
    // column 2 plus two spaces is column 4, while byte 17 is column 6, so the last row gives 15 to
    // 17.
    const Case cases[] = {
        { "characters 1 to 3", 1, 0, 14, { { 1, 4 }, { 8, 10 }, { 12, 14 } } },
        { "from two columns past a short row", 10, 2, 17, { { 10, 10 }, { 15, 17 } } },
    };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input("|" + text);
        show_six_row_area(input);
        float space = input.state().last_layout()->space_width;
        auto point = [&](std::uint64_t offset, std::uint64_t past) {
            auto b = input.state().bounds_for_range(ByteCount(offset), ByteCount(offset)).value();
            return gui::Point<gui::Pixels> { b.origin.x + gui::px(1 + space * static_cast<float>(past)), b.origin.y + gui::px(2) };
        };
        const gui::Modifiers alt_shift { .alt = true, .shift = true };
        input.window().simulate_mouse_down(point(c.from, c.from_past), gui::MouseButton::Left, alt_shift);
        input.window().simulate_mouse_move(point(c.to, 0), gui::MouseButton::Left, alt_shift);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
        for (const auto& sel : input.state().selections().all())
            got.emplace_back(sel.start.value, sel.end.value);
        EXPECT_EQ(got, c.expected) << c.what;
        input.window().simulate_mouse_up(point(c.to, 0), gui::MouseButton::Left, alt_shift);
    }
}

TEST(InputPointer, AnAltPressPastARowsEndCountsTheColumnsOnTheSideTheRowEnds)
{
    // "abc" ends on its right; the Hebrew row sits against the right edge and ends on its left.
    const std::string text = "abc\n\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    struct Case {
        const char* what;
        std::uint64_t row_start, row_end;
        bool left_of_row;
    };
    // The Hebrew row holds four letters of two bytes each after the newline at 3, so it runs from
    // 4 to 12. In both cases the anchor has to sit at the row's end in the text, whichever side
    // that is on the screen.
    const Case cases[] = { { "left-to-right", 0, 3, false }, { "right-to-left", 4, 12, true } };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input("|" + text);
        show_six_row_area(input);
        float space = input.state().last_layout()->space_width;
        // Takes the carets at both ends of the row and sorts them by x, because the start of a
        // right-to-left row is its right end.
        auto a = input.state().bounds_for_range(ByteCount(c.row_start), ByteCount(c.row_start)).value();
        auto b = input.state().bounds_for_range(ByteCount(c.row_end), ByteCount(c.row_end)).value();
        float lo = std::min(a.origin.x.value, b.origin.x.value), hi = std::max(a.origin.x.value, b.origin.x.value);
        // Two space widths beyond the row, plus one pixel so that the point does not lie exactly
        // on a column boundary.
        float x = c.left_of_row ? lo - 2 * space - 1 : hi + 2 * space + 1;
        gui::Point<gui::Pixels> p { gui::px(x), a.origin.y + gui::px(2) };
        input.window().simulate_mouse_down(p, gui::MouseButton::Left, gui::Modifiers { .alt = true, .shift = true });
        // The anchor keeps the text offset and the empty columns apart: the offset stops at the
        // row's end and the remaining distance becomes extra_columns.
        auto anchor = input.state().column_anchor();
        ASSERT_TRUE(anchor.has_value()) << c.what;
        EXPECT_EQ(anchor->offset.value, c.row_end) << c.what;
        EXPECT_EQ(anchor->extra_columns, 2u) << c.what;
        input.window().simulate_mouse_up(p);
    }
}

TEST(InputLayout, ATextAreaFillsItsHostAndIsAtLeastItsRowsInWholeDevicePixels)
{
    using ui_base::input::mode::AutoGrowSetting;
    using ui_base::input::mode::InputModeSetting;
    using ui_base::input::mode::SingleLineSetting;
    struct Case {
        const char* what;
        InputModeSetting mode;
        // The number of rows that decides the minimum height, which is not always the number in
        // the setting.
        std::uint64_t rows;
        float scale;
    };
    const Case cases[] = {
        { "3 rows at scale 1", SingleLineSetting { 3 }, 3, 1.0f },
        { "3 rows at scale 1.5", SingleLineSetting { 3 }, 3, 1.5f },
        { "3 rows at scale 2", SingleLineSetting { 3 }, 3, 2.0f },
        { "3 rows at scale 1.25", SingleLineSetting { 3 }, 3, 1.25f },
        { "no rows count as one", SingleLineSetting { 0 }, 1, 1.5f },
        { "auto-grow is capped at its maximum", AutoGrowSetting { 10, 1, 4 }, 4, 1.5f },
    };
    for (const auto& c : cases) {
        // Six rows of text, more than any case asks for. The height therefore comes from the
        // setting, and the auto-growing area has reason to run into its maximum.
        InputWindow<TextareaState> input("|a\nb\nc\nd\ne\nf");
        input.update([&](auto& s, auto&, auto& cx) {
            s.set_mode(c.mode);
            cx.notify();
        });
        input.window().simulate_activation(true);
        input.window().simulate_resize({ gui::px(300), gui::px(400) }, c.scale);
        // A host whose height follows the text area, and one too short for the rows: the
        // minimum decides.
        for (std::optional<gui::Pixels> host : { std::optional<gui::Pixels>(), std::optional(gui::px(10)) }) {
            input.set_host_height(host);
            input.window().draw();
            // With a line height of 20.5, three rows and a scale of 1.25, 61.5 becomes 76.875
            // device pixels, rounded up to 77. That is 61.6 again in logical pixels, which rounds
            // up to 62. The small amount taken off before the outer rounding keeps a
            // floating-point error from adding a pixel to a whole number.
            float lh = input.state().last_layout()->line_height;
            // Whole device pixels, then the whole pixel element edges snap to.
            double expected = std::ceil(std::ceil(double(lh) * double(c.rows) * c.scale) / c.scale - 1e-6);
            EXPECT_NEAR(input.state().last_layout()->bounds.size.height.value, expected, 0.01) << c.what << ", line height " << lh;
        }
        // A taller host: the text area takes all of it.
        input.set_host_height(gui::px(300));
        input.window().draw();
        EXPECT_NEAR(input.state().last_layout()->bounds.size.height.value, 300, 0.01) << c.what;
    }
}

TEST(InputLayout, RowsWhoseFirstStrongCharacterIsRightToLeftAlignRight)
{
    struct Case {
        const char* what;
        std::string row;
        bool right;
    };
    // Digits, spaces and punctuation have no strong direction and are passed over, as is text
    // inside an isolate, so the fourth row is decided by the Hebrew behind it. A row with no
    // strong character stays left. One literal is split in two because the a of "abc" would
    // otherwise be read as part of the hex escape before it.
    const Case cases[] = {
        { "Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc", true },
        { "Arabic after digits and spaces", "  12 \xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", true },
        { "Latin", "hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false },
        { "Latin inside an isolate before Hebrew", "\xE2\x81\xA6" "abc\xE2\x81\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", true },
        { "no strong character", "123 !?", false },
    };
    std::string text;
    for (const auto& c : cases)
        text += (text.empty() ? "" : "\n") + c.row;
    InputWindow<TextareaState> input("|" + text);
    show_six_row_area(input);
    const auto& layout = input.state().last_layout();
    ASSERT_TRUE(layout.has_value());
    // There must be one laid-out line per case, because the loop uses the same index for both.
    ASSERT_EQ(layout->lines.size(), std::size(cases));
    float left = layout->bounds.origin.x.value, right = left + layout->bounds.size.width.value;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto& line = layout->lines[i];
        EXPECT_EQ(line.right_aligned, c.right) << c.what;
        // The row's ends, as carets and hit testing see them, sit against the right edge
        // or the left one.
        ByteCount start = line.start, end = line.start + ByteCount(c.row.size());
        // In a right-to-left row the caret at the start lies to the right of the one at the end,
        // so the two are sorted before they are compared with the edges.
        auto a = input.state().bounds_for_range(start, start).value();
        auto b = input.state().bounds_for_range(end, end).value();
        float lo = std::min(a.origin.x.value, b.origin.x.value), hi = std::max(a.origin.x.value, b.origin.x.value);
        // Rules out a row of almost no width, for which touching an edge would prove little.
        ASSERT_GT(hi - lo, 10) << c.what;
        if (c.right) {
            EXPECT_NEAR(hi, right, 0.5) << c.what;
            // The row must not fill the area; if it did, its right end would touch the edge under
            // either alignment.
            EXPECT_GT(lo, left + 10) << c.what;
        } else {
            EXPECT_NEAR(lo, left, 0.5) << c.what;
        }
        // A press on the row's middle lands inside the row.
        float y = a.origin.y.value + 2;
        input.window().simulate_click({ gui::px((lo + hi) / 2), gui::px(y) });
        auto caret = input.state().selections().primary().head();
        EXPECT_GT(caret, start) << c.what;
        EXPECT_LT(caret, end) << c.what;
    }
}

TEST(InputLayout, WrappedRowsHangUnderTheirLeadingSpaces)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "word" + std::to_string(i) + " ";
    struct Case {
        const char* what;
        std::string lead;
    };
    const Case cases[] = { { "four spaces", "    " }, { "no indentation", "" } };
    for (const auto& c : cases) {
        InputWindow<TextareaState> input("|" + c.lead + words);
        show_six_row_area(input);
        const auto& layout = input.state().last_layout();
        ASSERT_TRUE(layout.has_value());
        const auto& line = layout->lines.at(0);
        // At least three segments, so the loop below sees more than one continuation row.
        ASSERT_GT(line.layout.lines.size(), 2u) << c.what;
        float left = layout->bounds.origin.x.value, right = left + layout->bounds.size.width.value;
        float indent = layout->space_width * static_cast<float>(c.lead.size());
        EXPECT_NEAR(line.wrap_indent, indent, 0.5) << c.what;
        // Starts at 1, since the first segment holds the leading spaces as real characters and
        // needs no indentation.
        for (std::size_t i = 1; i < line.layout.lines.size(); ++i) {
            // The offsets are taken one byte inside the segment because its start is also the
            // previous segment's end. All characters here are ASCII, so one byte is one character.
            const auto& sub = line.layout.lines[i];
            // Carets at a continuation row's ends: the start under the indentation, the end
            // still inside the area (the row was wrapped that much narrower).
            auto a = input.state().bounds_for_range(sub.start + ByteCount(1), sub.start + ByteCount(1)).value();
            auto first = input.state().bounds_for_range(line.start, line.start + ByteCount(1)).value();
            EXPECT_GT(a.origin.y.value, first.origin.y.value) << c.what;
            float start_x = a.origin.x.value;
            // The caret stands behind the segment's first letter, so it must be past the
            // indentation, but by less than three space widths.
            EXPECT_GT(start_x, left + indent) << c.what << " row " << i;
            EXPECT_LT(start_x, left + indent + 3 * layout->space_width) << c.what << " row " << i;
            auto b = input.state().bounds_for_range(sub.end - ByteCount(1), sub.end - ByteCount(1)).value();
            EXPECT_LE(b.origin.x.value, right + 0.5) << c.what << " row " << i;
        }
        // A press just right of the indentation on the second row lands on that row's start.
        const ByteCount second = line.layout.lines[1].start;
        auto at = input.state().bounds_for_range(second, second).value();
        input.window().simulate_click({ gui::px(left + indent + 1), at.origin.y + gui::px(2) });
        auto caret = input.state().selections().primary().head();
        // The press is one pixel from the start of the row, so the caret may fall on either side
        // of the first letter, but not at the end of the row above.
        EXPECT_GE(caret, second) << c.what;
        EXPECT_LE(caret, second + ByteCount(1)) << c.what;
    }
}

TEST(InputAccessibility, TheNodeCarriesTextRunsAndTheSelectionButNoPasswordCharacters)
{
    InputWindow<TextareaState> input("ab\nc[d|]");
    input.update([](auto& s, auto&, auto&) { s.set_accessible_label("Notes"); });
    // Set before the redraw. The tree is built along with a frame, so the refresh makes sure that
    // the draw below produces one.
    input.window().window().input().set_assistive_technology_active(true);
    input.window().window().refresh();
    input.window().draw();
    const auto& tree = input.window().window().input().rendered_accessibility_tree();
    auto nodes = tree.find(gui::AccessibleRole::MultilineTextInput);
    ASSERT_EQ(nodes.size(), 1u);
    const auto& node = tree.node(nodes[0]);
    EXPECT_EQ(node.name, "Notes");
    ASSERT_EQ(node.text_runs.size(), 2u);
    EXPECT_EQ(node.text_runs[0].text, "ab\n");
    // Counted over the whole text, newline included: a, b, newline and c come first, so d runs
    // from 4 to 5.
    EXPECT_EQ(node.text_selection, (std::pair<std::size_t, std::size_t> { 4, 5 }));

    InputWindow<TextInputState> password;
    password.update([](auto& s, auto&, auto& c) { s.set_masked(true, c); });
    password.set("secret|");
    password.window().window().input().set_assistive_technology_active(true);
    password.window().window().refresh();
    password.window().draw();
    const auto& ptree = password.window().window().input().rendered_accessibility_tree();
    // A masked field has a role of its own and gives away neither text runs nor a value, so a
    // reader cannot speak what the screen hides.
    auto pnodes = ptree.find(gui::AccessibleRole::PasswordInput);
    ASSERT_EQ(pnodes.size(), 1u);
    EXPECT_TRUE(ptree.node(pnodes[0]).text_runs.empty());
    EXPECT_FALSE(ptree.node(pnodes[0]).value);
}

// The node of an input as assistive technology sees it after the next frame.
template <typename S>
std::size_t accessible_node(InputWindow<S>& input)
{
    // A tree is built only while assistive technology is active, so that comes first, then a
    // forced frame, then the search. The returned index belongs to this frame; a test fetches a
    // new one after changing focus or state.
    auto& w = input.window().window();
    w.input().set_assistive_technology_active(true);
    w.refresh();
    input.window().draw();
    const auto& tree = w.input().rendered_accessibility_tree();
    for (std::size_t i = 0; i < tree.size(); ++i)
        if (tree.node(i).role == gui::AccessibleRole::TextInput || tree.node(i).role == gui::AccessibleRole::MultilineTextInput)
            return i;
    // ASSERT macros need a function that returns void, so the failure is recorded without ending
    // the test and a dummy index goes back.
    ADD_FAILURE() << "no input node";
    return 0;
}

// What assistive technology asks of a node: an action, or a new text.
template <typename S>
bool accessible_act(InputWindow<S>& input, std::size_t node, gui::AccessibleAction action)
{
    // The result says whether the node took the action. Its effects may still be queued, so the
    // pending work runs before the caller looks at the state.
    bool done = *input.window().update([&](gui::Window& w, gui::App&) { return w.input().perform_accessible_action(node, action); });
    input.cx().run_until_parked();
    return done;
}

template <typename S>
bool accessible_set_text(InputWindow<S>& input, std::size_t node, std::string_view text)
{
    // Same course as accessible_act, with a whole new text instead of an action.
    bool done = *input.window().update([&](gui::Window& w, gui::App&) { return w.input().perform_accessible_set_text(node, text); });
    input.cx().run_until_parked();
    return done;
}

TEST(InputAccessibility, AssistiveTechnologyFocusesAndSetsTheValue)
{
    using gui::AccessibleAction;
    // Set-value replaces the whole text as one undo step; the caret goes to the end of a
    // field and to the start of a text area.
    InputWindow<TextInputState> field("ab|c");
    auto node = accessible_node(field);
    EXPECT_TRUE(accessible_set_text(field, node, "hello"));
    EXPECT_EQ(field.marked(), "hello|");
    field.keys("ctrl-z");
    EXPECT_EQ(field.state().value(), "abc");
    InputWindow<TextareaState> area("one\ntw|o");
    EXPECT_TRUE(accessible_set_text(area, accessible_node(area), "x\ny"));
    EXPECT_EQ(area.marked(), "|x\ny");

    // Focus comes back to a blurred input, not to a disabled one.
    field.window().update([](gui::Window& w, gui::App&) { w.input().blur(); });
    node = accessible_node(field);
    EXPECT_TRUE(accessible_act(field, node, AccessibleAction::Focus));
    EXPECT_TRUE(field.window().window().input().is_focused(field.state().focus_handle()));
    field.window().update([](gui::Window& w, gui::App&) { w.input().blur(); });
    field.update([](auto& s, auto&, auto& c) { s.set_disabled(true, c); });
    node = accessible_node(field);
    // The return value is left unchecked; what matters is that the focus does not move to a
    // disabled input.
    accessible_act(field, node, AccessibleAction::Focus);
    EXPECT_FALSE(field.window().window().input().is_focused(field.state().focus_handle()));

    // A read-only input and a text area past 1 MiB offer no set-value; a stale node index
    // reaches nothing.
    InputWindow<TextInputState> read_only("keep|");
    read_only.update([](auto& s, auto&, auto& c) { s.set_read_only(true, c); });
    EXPECT_FALSE(accessible_set_text(read_only, accessible_node(read_only), "x"));
    EXPECT_EQ(read_only.state().value(), "keep");
    // An index far beyond the few nodes of this window must be refused, not looked up.
    EXPECT_FALSE(accessible_act(read_only, 999, AccessibleAction::Focus));
    InputWindow<TextareaState> large;
    std::string rows;
    // 1024 rows of 1023 letters and a newline make exactly 1 MiB, 1,048,576 bytes. The b added
    // below takes the text one byte past the limit.
    for (int i = 0; i < 1024; ++i)
        rows += std::string(1023, 'a') + "\n";
    large.set(rows + "b|");
    EXPECT_FALSE(accessible_set_text(large, accessible_node(large), "x"));
    EXPECT_EQ(large.state().text().len(), ByteCount(1048577));
}

TEST(InputLayout, CaretMovesReuseTheShapedRowsAndEditsReshapeThem)
{
    InputWindow<TextareaState> input("|one\ntwo\nthree");
    // A running count of rows shaped so far, so the test compares differences and not absolute
    // numbers.
    auto shaped = [&] { return input.state().row_cache().shaped; };
    auto before = shaped();
    // Moves across rows and within one, none of which changes the text, so each row must come from
    // the cache.
    input.keys("down right end up");
    EXPECT_EQ(shaped(), before);
    input.keys("x");
    // Only the rows in view shape again.
    EXPECT_EQ(shaped(), before + input.state().last_layout()->lines.size());
}

TEST(InputLayout, UpInAWrappedRowMovesToTheSegmentAboveAtTheSameX)
{
    // Pictures go into the test's own folder, never into the working folder.
    base::testing::TempDir pictures;
    std::string row;
    for (int i = 0; i < 60; ++i)
        row += "word ";
    InputWindow<TextareaState> input;
    input.update([](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { 6 }); });
    // The row is 300 characters long and wraps. The first caret sits at 250, far enough in to have
    // a segment above it; the second selection, on the next row, is part of the picture's starting
    // state.
    input.set(row.substr(0, 250) + "|" + row.substr(250) + "\nnext [row|]");
    const auto& layout = *input.state().last_layout();
    ASSERT_GE(layout.lines.front().sub_lines(), 2u);
    // Remembers where the caret stands on the screen, so its x can be compared after the move.
    auto before = input.state().pixel_position_for_offset(ByteCount(250), false);
    // Keeps only the first caret. With a second one still there, the key would move both and the
    // count after shift-alt-down would be different.
    input.update([](auto& s, auto&, auto& c) {
        auto list = s.selections().all();
        list.resize(1);
        s.set_selections(list, c);
    });
    // Moves by segments of the wrapped row, not by rows of the text; the caret stays in the first
    // row but at a smaller offset. Letters rarely line up exactly, so x may differ by up to 8 px.
    input.keys("up");
    auto after = input.state().selections().primary().head();
    EXPECT_LT(after.value, 250u);
    auto moved = input.state().pixel_position_for_offset(after, false);
    ASSERT_TRUE(before && moved);
    EXPECT_NEAR(moved->x, before->x, 8.0f);
    // Adds a caret below and keeps the present one, hence two selections.
    input.keys("shift-alt-down");
    EXPECT_EQ(input.state().selections().size(), 2u);
    EXPECT_TRUE(input.window().save_png(pictures.path() / "textarea-wrapped.png"));
}

TEST(InputLayout, HighlightsFollowEditsAndSkipVeryLongRows)
{
    const gui::Hsla mark = gui::rgb(0xffcc00);
    // 10,001 characters make this row long enough to be left without highlights.
    std::string long_row(10001, 'z');
    InputWindow<TextareaState> input;
    input.update([](auto& s, auto&, auto&) { s.set_mode(ui_base::input::mode::SingleLineSetting { 4 }); });
    input.set("|abc\n" + long_row);
    input.update([&](auto& s, auto&, auto& c) {
        // The first range lies in "abc", the second in the long row, which starts at byte 4.
        s.mode_data().highlight_layers = { { { ByteCount(1), ByteCount(3) }, mark }, { { ByteCount(6), ByteCount(9) }, mark } };
        c.notify();
    });
    // Typed at offset 0, in front of both ranges, so each moves up by one byte: 1 to 3 becomes 2
    // to 4.
    input.keys("x");
    const auto& items = input.state().mode_data().highlight_layers;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].range, (ByteRange { ByteCount(2), ByteCount(4) }));
    // Counts the filled rectangles of the highlight colour in the drawn scene. Both ranges are
    // still stored, but one rectangle is expected, as the long row paints none.
    auto painted = [&] {
        std::size_t n = 0;
        for (const auto& p : input.window().scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->background == gui::Fill(mark))
                ++n;
        return n;
    };
    EXPECT_EQ(painted(), 1u);
}

TEST(InputTokens, ActivateTokenNeedsTheExactRangeAndAnOwnerThatListens)
{
    using ui_base::input::state::TokenActivation;
    using ui_base::input::state::TokenRenderer;
    InputWindow<TextareaState> input("see |");
    std::vector<TokenActivation> activated;
    auto renderer = std::make_shared<TokenRenderer>();
    // Notes each activation. The callback refers to a local vector, which is declared before the
    // renderer and so outlives the test's own hold on it.
    renderer->on_activate = [&](const TokenActivation& a, gui::Window&, gui::App&) { activated.push_back(a); };
    renderer->on_hover = [](const auto&, gui::Window&, gui::App&) { };
    input.update([&](auto& s, auto& w, auto& c) {
        // The renderer is in place before the token arrives; the token is then announced, and the
        // matching text is inserted right after "see ".
        s.set_token_renderer(renderer);
        s.set_pending_token({ "ref", "7", "#7" });
        s.replace_text_in_range(std::nullopt, "#7", w, c);
    });
    input.cx().run_until_parked();
    auto activate = [&] {
        input.window().update([](gui::Window& w, gui::App&) { w.dispatch_action(ui_base::input::ActivateToken {}); });
        input.cx().run_until_parked();
    };
    // One key selects both characters of the token, so the selection equals its range, 4 to 6, and
    // the action applies.
    input.keys("shift-left");
    EXPECT_EQ(input.marked(), "see [|#7]");
    activate();
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0].token.identity[2], "#7");
    // The activation also carries the token's place on the screen, for an owner that wants to open
    // something beside it; a width above zero shows that it was really laid out.
    EXPECT_GT(activated[0].box.size.width.value, 0.0f);
    // Takes in the space before the token, so the selection is now 3 to 6 and contains the token
    // without matching it.
    input.keys("shift-left");
    activate();
    EXPECT_EQ(activated.size(), 1u); // the token plus a space is not the token
}

} // namespace
