/*
 * Checks how typed keys turn into actions. A keymap collects bindings in batches and, for a path
 * of contexts, ranks the matching ones by depth and then by later registration; the same ranking
 * drives the lookup from an action back to its keys. A matcher on top of it handles sequences,
 * holding keystrokes while a longer binding is still possible. The sequence tests feed it made-up
 * times, so time-outs are exact and nothing sleeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/keymap.hpp"

namespace {

using namespace std::chrono_literals;
using gui::Action;
using gui::KeyBinding;
using gui::KeyContext;
using gui::Keymap;
using gui::KeystrokeMatcher;

using Cancel = gui::UnitAction<"ui::Cancel">;
// An action that carries data: its bindings share one name and differ by id. The equality is what
// lets a lookup find the bindings for "copy" and not those for "paste".
struct RunCommand {
    static constexpr std::string_view action_name = "ostrel::RunCommand";
    std::string id;
    bool operator==(const RunCommand&) const = default;
};

// Root first, focused element last. The result of parse is used unchecked, so every text passed in
// must be valid.
std::vector<KeyContext> path_of(std::initializer_list<const char*> contexts)
{
    std::vector<KeyContext> out;
    for (const char* c : contexts)
        out.push_back(*KeyContext::parse(c));
    return out;
}

// Splits text such as "ctrl-k ctrl-s" into its keystrokes. As above, the text must parse.
std::vector<gui::Keystroke> keys(const char* text) { return *gui::Keystroke::parse_sequence(text); }

// "id" for a RunCommand, the action name otherwise; "-" for nothing.
std::string describe(const std::vector<Action>& actions)
{
    std::string out;
    for (const auto& a : actions) {
        if (!out.empty())
            out += ",";
        // Actions come out in rank order, so comparing the joined string checks their precedence
        // as well as their presence.
        out += a.is<RunCommand>() ? a.get<RunCommand>().id : std::string(a.name());
    }
    return out.empty() ? "-" : out;
}

// Leaving the context out makes a binding that applies everywhere.
KeyBinding run(const char* keystrokes, const char* id, std::optional<std::string_view> context = {})
{
    return KeyBinding::make(keystrokes, RunCommand { id }, context);
}

// The batches are added in order of growing precedence among equals, so the order of these calls
// is part of what is tested.
TEST(Keymap, PrecedenceByDepthThenLaterRegistration)
{
    Keymap keymap;
    keymap.add_bindings({
        run("ctrl-shift-p", "palette", "Ostrel"),
        run("delete", "trash", "FilePane"),
        run("f5", "copy", "FilePane"),
        run("f5", "preview-copy", "PreviewPane"),
        run("f1", "help"),
        run("enter", "input-enter", "Input"),
    });
    keymap.add_bindings({
        KeyBinding::make("enter", Cancel {}, "Popover"),
        KeyBinding::make("escape", Cancel {}, "Popover"),
        KeyBinding::make("enter", gui::NoAction {}, "PopoverContent"),
        run("space", "confirm", "Select && !Input"),
        // Equally deep as the input's own binding, and registered later.
        run("enter", "next", "ListingFilter > Input"),
    });
    // The user's file, last.
    keymap.add_bindings({
        run("f5", "move", "FilePane"),
        run("f5", "wide-move", "Ostrel"),
        run("f1", "user-help", "Ostrel"),
    });

    // For f5 on Ostrel, FilePane, "move" and "copy" both match at depth 2 and the later "move"
    // leads. "wide-move" was registered after both but matches at depth 1, so it comes last. Depth
    // decides first, and registration only breaks ties.
    struct Case {
        const char* keys;
        std::vector<KeyContext> path;
        const char* actions;
    } cases[] = {
        { "f5", path_of({ "Ostrel", "FilePane" }), "move,copy,wide-move" },
        { "f5", path_of({ "Ostrel" }), "wide-move" },
        { "f5", path_of({ "Ostrel", "PreviewPane" }), "preview-copy,wide-move" },
        { "f5", path_of({ "Ostrel", "ExtensionPane" }), "wide-move" },
        { "ctrl-shift-p", path_of({ "Ostrel", "FilePane", "Input" }), "palette" },
        { "delete", path_of({ "Ostrel" }), "-" },
        // An unrestricted binding ranks below every context, even the root's.
        { "f1", path_of({ "Ostrel", "FilePane" }), "user-help,help" },
        { "f1", {}, "help" },
        // NoAction in the inner context disables the outer binding there.
        { "enter", path_of({ "Root", "Popover" }), "ui::Cancel" },
        { "enter", path_of({ "Root", "Popover", "PopoverContent" }), "-" },
        { "escape", path_of({ "Root", "Popover", "PopoverContent" }), "ui::Cancel" },
        { "space", path_of({ "Root", "Select" }), "confirm" },
        { "space", path_of({ "Root", "Select", "Input" }), "-" },
        { "enter", path_of({ "Ostrel", "ListingFilter", "Input" }), "next,input-enter" },
        { "enter", path_of({ "Ostrel", "Input" }), "input-enter" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(keymap.actions_for(keys(c.keys), c.path)), c.actions) << c.keys << " " << c.path.size();

    // The list of actions is empty both for a key with no binding and for one switched off by
    // NoAction; match tells the two apart through its disabled flag.
    auto disabled = keymap.match(keys("enter"), path_of({ "Root", "Popover", "PopoverContent" }));
    EXPECT_TRUE(disabled.disabled);
    EXPECT_TRUE(disabled.bindings.empty());
}

// The version rises by one for each batch or clear, not for each binding: two batches holding four
// bindings give 2, the clear gives 3 and the rebuild 4.
TEST(Keymap, BatchesVersionsClearAndIndexes)
{
    Keymap keymap;
    EXPECT_EQ(keymap.version(), 0u);
    keymap.add_bindings({ run("f5", "copy", "FilePane"), run("ctrl-c", "copy", "Ostrel"),
        KeyBinding::make("enter", gui::NoAction {}, "PopoverContent") });
    auto user = run("f6", "move");
    user.source = 0;
    keymap.add_bindings({ user });
    EXPECT_EQ(keymap.version(), 2u);
    EXPECT_EQ(keymap.bindings().size(), 4u);
    // Without a path this lookup ignores contexts, so it finds both "copy" bindings, f5 and
    // ctrl-c.
    EXPECT_EQ(keymap.bindings_for_action(RunCommand { "copy" }).size(), 2u);
    EXPECT_EQ(keymap.bindings_for_action(RunCommand { "paste" }).size(), 0u);
    EXPECT_EQ(keymap.no_action_bindings().size(), 1u);
    EXPECT_EQ(keymap.bindings().back().source, 0u);

    // Rebuild as a caller does: copy the bindings out, clear, bind again in a new order.
    std::vector<KeyBinding> kept(keymap.bindings().rbegin(), keymap.bindings().rend());
    // The kept bindings are copies made before this call, so clearing does not touch them. The
    // clear must empty the lookups by action too, not just the list.
    keymap.clear();
    EXPECT_EQ(keymap.version(), 3u);
    EXPECT_TRUE(keymap.bindings().empty());
    EXPECT_TRUE(keymap.bindings_for_action(RunCommand { "copy" }).empty());
    EXPECT_TRUE(keymap.no_action_bindings().empty());
    keymap.add_bindings(std::move(kept));
    EXPECT_EQ(keymap.version(), 4u);
    // The bindings were copied in reverse, so the last one added, "move", is now first.
    EXPECT_EQ(describe({ keymap.bindings().front().action }), "move");
    EXPECT_EQ(keymap.bindings_for_action(RunCommand { "copy" }).size(), 2u);
}

// A key is listed for an action only if pressing it on that path would really run the action, so
// shadowed and disabled bindings drop out.
TEST(Keymap, ReverseLookupGivesTheBindingThatWouldDispatch)
{
    Keymap keymap;
    keymap.add_bindings({
        run("ctrl-c", "copy", "Ostrel"),
        run("f5", "copy", "FilePane"),
        run("ctrl-c", "copy-path", "FilePane"),
        run("ctrl-k ctrl-c", "copy", "Ostrel"),
        KeyBinding::make("ctrl-x", gui::NoAction {}, "Input"),
        run("ctrl-x", "cut", "Ostrel"),
    });
    auto pane = path_of({ "Ostrel", "FilePane" });
    // On this path ctrl-c matches "copy" at depth 1 and "copy-path" at depth 2, so it no longer
    // stands for copy. f5 matches at depth 2 and ranks above the sequence at depth 1.
    auto found = keymap.bindings_for_action(RunCommand { "copy" }, pane);
    // ctrl-c is taken by copy-path in the pane, so f5 first, then the sequence.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(gui::to_string(found[0]->keystrokes), "f5");
    EXPECT_EQ(gui::to_string(found[1]->keystrokes), "ctrl-k ctrl-c");
    // Equally deep: the later registration ranks first.
    EXPECT_EQ(gui::to_string(keymap.highest_precedence_binding(RunCommand { "copy" }, path_of({ "Ostrel" }))->keystrokes),
        "ctrl-k ctrl-c");
    EXPECT_EQ(keymap.bindings_for_action(RunCommand { "copy" }, path_of({ "Ostrel" })).size(), 2u);
    // Null is the answer when no binding applies, so callers must test the pointer before using
    // it.
    EXPECT_EQ(keymap.highest_precedence_binding(RunCommand { "copy" }, path_of({ "Other" })), nullptr);
    // A binding that NoAction disables on this path is not shown.
    EXPECT_EQ(keymap.highest_precedence_binding(RunCommand { "cut" }, path_of({ "Ostrel", "Input" })), nullptr);
    // The same binding is found once Input is off the path, which shows that NoAction hid it there
    // and did not remove it.
    EXPECT_NE(keymap.highest_precedence_binding(RunCommand { "cut" }, path_of({ "Ostrel" })), nullptr);
}

// Bindings written in the code use make, which ends the process on bad text, while load hands the
// error back to the caller.
TEST(Keymap, BuiltInTextThatDoesNotParseStopsTheProgram)
{
    // EXPECT_DEATH runs the statement in a child process and matches its error output against a
    // regular expression, hence the escaped parentheses.
    EXPECT_DEATH(KeyBinding::make("ctrl-", Cancel {}), "called `Result::unwrap\\(\\)` on an `Err` value");
    EXPECT_DEATH(KeyBinding::make("f5", Cancel {}, "FilePane >"), "called `Result::unwrap\\(\\)` on an `Err` value");
    auto loaded = KeyBinding::load("f5", Cancel {}, std::string_view("ListingFilter >"));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message().find("invalid key-context predicate"), std::string::npos);
}

// Sequences: a fixture keymap and a list of (time, keystroke or timer) steps with what
// each step dispatches.
class Sequences : public ::testing::Test {
protected:
    // ctrl-k is both a binding and the start of longer ones, so it has to wait. A single g is only
    // a start, and ctrl-w begins nothing longer.
    Sequences()
    {
        m_keymap.add_bindings({
            run("ctrl-k", "k", "Ostrel"),
            run("ctrl-k ctrl-s", "save-all", "Ostrel"),
            run("ctrl-k ctrl-s ctrl-x", "three", "Ostrel"),
            run("g g", "top", "FilePane"),
            run("ctrl-w", "close", "FilePane"),
            run("ctrl-w", "close-editor", "TextEditor"),
        });
    }

    // One event for the matcher and the state expected after it. Times are absolute within a test,
    // and pending says whether keystrokes are still held.
    struct Step {
        int at_ms;
        const char* key; // nullptr: the timer fired
        const char* dispatched; // "keys=actions;..." or "" for nothing
        bool pending;
    };

    // Runs all steps through one matcher, so held keystrokes carry over from step to step. The
    // path stays the same throughout.
    void run_steps(std::vector<KeyContext> path, std::initializer_list<Step> steps)
    {
        KeystrokeMatcher matcher;
        for (const auto& s : steps) {
            gui::Instant now { std::chrono::milliseconds(s.at_ms) };
            // A step is a single keystroke, hence front; a sequence is spread over several steps
            // so that each has its own time.
            auto out = s.key ? matcher.push(m_keymap, keys(s.key).front(), path, now)
                             : matcher.expire(m_keymap, path, now);
            std::string got;
            for (const auto& d : out.dispatches) {
                if (!got.empty())
                    got += ";";
                // One step can cause several dispatches, as when held keys are released:
                // "ctrl-k=k;ctrl-s=-" is two, the second with no action bound.
                got += gui::to_string(d.keystrokes) + "=" + describe(d.actions);
            }
            EXPECT_EQ(got, s.dispatched) << "at " << s.at_ms << " ms, " << (s.key ? s.key : "timer");
            EXPECT_EQ(out.pending, s.pending) << "at " << s.at_ms << " ms";
            EXPECT_EQ(matcher.is_pending(), s.pending);
            // Only a keystroke sets a new deadline. A timer step that finds the matcher still
            // waiting leaves the old one, so it is not compared here.
            if (s.pending && s.key) {
                EXPECT_EQ(matcher.deadline(), now + gui::pending_keystroke_timeout);
            }
        }
    }

    Keymap m_keymap;
};

// ctrl-k and ctrl-s each complete a binding on the way but stay silent, since a longer one is
// still possible. ctrl-x completes the longest, so it dispatches at once without waiting for the
// timer.
TEST_F(Sequences, CompleteSequenceDispatchesOnce)
{
    run_steps(path_of({ "Ostrel" }), {
        { 0, "ctrl-k", "", true },
        // The Control key pressed again for the next chord is no keystroke of the sequence.
        { 100, "control", "", true },
        { 300, "ctrl-s", "", true },
        { 400, "ctrl-control", "", true },
        { 600, "ctrl-x", "ctrl-k ctrl-s ctrl-x=three", false },
    });
}

TEST_F(Sequences, TimeOutDispatchesWhatWasTyped)
{
    // The wait is 1000 ms and its end counts as expired: 999 still holds, 1000 dispatches. In the
    // second part ctrl-s at 2900 moves the deadline from 3000 to 3900.
    run_steps(path_of({ "Ostrel" }), {
        { 0, "ctrl-k", "", true },
        { 999, nullptr, "", true },
        { 1000, nullptr, "ctrl-k=k", false },
        // Each keystroke restarts the wait.
        { 2000, "ctrl-k", "", true },
        { 2900, "ctrl-s", "", true },
        { 3800, nullptr, "", true },
        { 3900, nullptr, "ctrl-k ctrl-s=save-all", false },
    });
}

// Here no timer step runs between the keys, so the push itself has to notice that the deadline at
// 1000 has passed. It first dispatches the held ctrl-k, then treats ctrl-s as a new start, which
// matches nothing.
TEST_F(Sequences, AKeystrokeAfterTheDeadlineStartsAfresh)
{
    run_steps(path_of({ "Ostrel" }), {
        { 0, "ctrl-k", "", true },
        { 1500, "ctrl-s", "ctrl-k=k;ctrl-s=-", false },
    });
}

TEST_F(Sequences, AKeystrokeThatLeadsNowhereReplaysTheHeldOnes)
{
    // No binding continues ctrl-k with ctrl-w, so ctrl-k runs alone and ctrl-w follows in the same
    // step. In the last row the held g is let go without an action while ctrl-k starts a new wait,
    // so one step both dispatches and stays pending.
    run_steps(path_of({ "Ostrel", "FilePane" }), {
        { 0, "ctrl-k", "", true },
        { 100, "ctrl-w", "ctrl-k=k;ctrl-w=close", false },
        { 200, "g", "", true },
        { 300, "x", "g=-;x=-", false },
        { 400, "g", "", true },
        { 500, "g", "g g=top", false },
        { 600, "g", "", true },
        { 700, "ctrl-k", "g=-", true },
    });
}

TEST_F(Sequences, ADeeperCompleteBindingDoesNotWait)
{
    Keymap& keymap = m_keymap;
    // This binding matches at depth 2, while the sequences starting with ctrl-k match at depth 1.
    // A longer but shallower binding could not win, so there is nothing to wait for; with equal
    // depths, as in the tests above, ctrl-k is held.
    keymap.add_bindings({ run("ctrl-k", "editor-k", "TextEditor") });
    run_steps(path_of({ "Ostrel", "TextEditor" }), {
        { 0, "ctrl-k", "ctrl-k=editor-k,k", false },
        { 100, "ctrl-w", "ctrl-w=close-editor", false },
    });
}

} // namespace
