/*
 * Starts real shells and programs through TerminalSession::spawn and checks their launch settings,
 * reported events, screen and threads. The program and the session's own threads run at their own
 * pace, so tests poll with a time limit instead of expecting an effect at once. Environments and
 * home folders are made for each test, which keeps the startup files of whoever runs it out of the
 * result. The last test uses a pseudo session, which has no process: output is fed in by hand and
 * typed input is collected.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/terminal/session.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::terminal;
using base::testing::TempDir;
using nlohmann::json;

// Polls until `done` holds (the shell answers in its own time), at most 20 s.
bool eventually(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Runs many times, so a condition may do work of its own, such as collecting events, as
        // long as repeating it does no harm.
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, for a condition that came true during the final sleep.
    return done();
}

std::vector<std::string> base_environment(const TempDir& home, const std::string& shell)
{
    return { "HOME=" + home.path().string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "SHELL=" + shell };
}

// Host events of a session until one holds `code`, gathered.
struct Events {
    std::vector<json> all;
    bool has_code(int code) const
    {
        // The check for the key has to come first, since reading a missing key of a constant JSON
        // object is undefined. A status of null equals no number.
        for (const auto& e : all)
            if (e.contains("code") && e["code"] == code)
                return true;
        return false;
    }
    bool has_line(const std::string& line) const
    {
        for (const auto& e : all)
            if (e.contains("line") && e["line"] == line)
                return true;
        return false;
    }
};

std::string screen_text(const TerminalSession& session)
{
    // The text is built inside the callback and returned as a string, so no reference to the
    // screen outlives the call. Every row ends in a newline, which lets callers search for
    // neighbouring rows such as "199999\n200000\n".
    return session.with_screen([](const TerminalScreen& term) {
        std::string out;
        for (int row = 0; row < term.rows(); ++row)
            out += term.row_text(row) + "\n";
        return out;
    });
}

// Sends each character as a key whose name and text are both that character, then enter.
// ASSERT_TRUE needs a function that returns void, and a failure leaves this function but not the
// test that called it.
void type(TerminalSession& session, const std::string& text)
{
    for (char c : text)
        ASSERT_TRUE(session.key({ std::string(1, c), std::string(1, c) }).value());
    ASSERT_TRUE(session.key({ "enter" }).value());
}

TEST(TerminalSession, BashAndZshReportEachCommandItsStatusAndFolderAndRunTheUsersOwnStartupFiles)
{
    for (const std::string shell : { "/bin/bash", "/usr/bin/zsh" }) {
        TempDir home;
        TempDir work;
        // The user's own files run (bash as a login shell reads ~/.profile; zsh its .zshrc).
        home.write(".profile", "export OWN_STARTUP=yes\n");
        home.write(".zshrc", "export OWN_STARTUP=yes\n");
        ShellStart start { 1, work.path().string(), nullptr, "", {}, base_environment(home, shell) };
        auto session = TerminalSession::spawn(start);
        ASSERT_TRUE(session) << session.error().chain();
        auto& s = **session;
        EXPECT_TRUE(s.launched().integration) << shell;
        // Copied now, because its removal is checked after the session has been destroyed.
        auto folder = s.integration_folder();
        ASSERT_TRUE(folder);

        Events events;
        // Adds new events to those already seen, since one sync may hold just a part of them, and
        // returns the folder of this sync.
        auto gather = [&] {
            auto sync = s.host_sync();
            events.all.insert(events.all.end(), sync.events.begin(), sync.events.end());
            return sync.cwd;
        };
        // The first prompt reports the folder. Waiting for it makes sure that the shell has
        // finished starting before anything is typed.
        ASSERT_TRUE(eventually([&] { return gather() == work.path().string(); })) << shell << screen_text(s);
        type(s, "printf hi > made-in-terminal");
        // The comma runs gather for its effect and then tests what has been gathered. The first
        // prompt's own status can't satisfy this, as a finish without a start makes no event.
        ASSERT_TRUE(eventually([&] { return gather(), events.has_code(0); })) << shell << screen_text(s);
        EXPECT_TRUE(events.has_line("printf hi > made-in-terminal")) << shell;
        EXPECT_EQ(base::read_file(work / "made-in-terminal").value(), "hi");
        // The user's startup file ran, and zsh's ZDOTDIR is the user's again (unset here).
        type(s, "printf %s \"$OWN_STARTUP${ZDOTDIR+ set}\" > seen");
        // Waits on the file because a status of 0 is already among the gathered events and would
        // match at once. ${ZDOTDIR+ set} adds " set" even when the variable is empty, so plain
        // "yes" means it is unset. The file may be missing or still empty on early polls.
        ASSERT_TRUE(eventually([&] { return base::read_file(work / "seen").value_or("") == "yes"; }))
            << shell << screen_text(s);

        // A child shell exits with 3, so the status is reported while the shell under test goes
        // on.
        type(s, "sh -c 'exit 3'");
        ASSERT_TRUE(eventually([&] { return gather(), events.has_code(3); })) << shell << screen_text(s);

        type(s, "exit");
        // The notice is delivered once; the second, short wait must find nothing.
        ASSERT_TRUE(s.exit_notice().recv_for(std::chrono::seconds(20)));
        EXPECT_TRUE(s.exited());
        EXPECT_EQ(s.exit_notice().recv_for(std::chrono::milliseconds(50)), std::nullopt);
        // Destroys the session, and its integration folder with it. s refers to that session and
        // must not be used from here on.
        session->reset();
        EXPECT_FALSE(std::filesystem::exists(*folder)) << shell;
    }
}

TEST(TerminalSession, ABashPromptCommandArrayKeepsAllItsElements)
{
    TempDir home;
    home.write(".profile", "PROMPT_COMMAND=('touch \"$HOME/one\"' 'touch \"$HOME/two\"')\n");
    ShellStart start { 1, home.path().string(), nullptr, "", {}, base_environment(home, "/bin/bash") };
    auto session = TerminalSession::spawn(start).value();
    // Waits for the second file and then expects the first to be there too, since bash runs the
    // elements in order.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(home / "two"); })) << screen_text(*session);
    EXPECT_TRUE(std::filesystem::exists(home / "one"));
    // The user's prompt commands and the shell integration must work side by side, so a command
    // still has to report its status.
    type(*session, "true");
    Events events;
    EXPECT_TRUE(eventually([&] {
        auto sync = session->host_sync();
        events.all.insert(events.all.end(), sync.events.begin(), sync.events.end());
        return events.has_code(0);
    }));
}

TEST(TerminalSession, ChoosesTheProgramArgumentsAndEnvironment)
{
    struct Case {
        std::string name;
        // Null stands for no options.
        json options;
        std::string setting;
        std::string shell_env; // "" leaves SHELL out
        std::string program;
        std::vector<std::string> arguments; // "<rc>" stands for the bash startup file
        std::vector<std::string> present; // environment entries that must be there
        std::vector<std::string> absent; // variable names that must not
    };
    // The setting wins over SHELL, and with neither the program is /bin/sh. A login shell is asked
    // for with -l, except that bash with a startup file gets OSTREL_LOGIN instead. In env a string
    // sets a variable and null removes one, while the number given for B sets nothing. With strict
    // the inherited variables and TERM are gone and just A is left.
    const std::vector<Case> cases {
        { "the user's bash as a login shell", nullptr, "", "/bin/bash", "/bin/bash", { "--rcfile", "<rc>" },
          { "OSTREL_LOGIN=1", "TERM=xterm-256color" }, {} },
        { "no SHELL: /bin/sh with -l", nullptr, "", "", "/bin/sh", { "-l" }, { "TERM=xterm-256color" }, { "OSTREL_LOGIN" } },
        { "the setting chooses, no login", nullptr, "/bin/bash", "/bin/sh", "/bin/bash", { "--rcfile", "<rc>" }, {},
          { "OSTREL_LOGIN" } },
        { "arguments turn integration off", { { "shell", "/bin/bash" }, { "args", json::array({ "-c", "exit 0" }) } }, "",
          "", "/bin/bash", { "-c", "exit 0" }, {}, {} },
        { "one string is one argument", { { "shell", "/bin/sh" }, { "args", "-c exit 0" } }, "", "", "/bin/sh",
          { "-c exit 0" }, {}, {} },
        { "env sets and removes", { { "shell", "/bin/sh" }, { "env", { { "A", "1" }, { "HOME", nullptr }, { "B", 2 } } } },
          "", "", "/bin/sh", {}, { "A=1" }, { "HOME", "B" } },
        { "strict starts empty", { { "shell", "/bin/sh" }, { "strict", true }, { "env", { { "A", "1" } } } }, "", "",
          "/bin/sh", {}, { "A=1" }, { "TERM", "HOME", "PATH" } },
    };
    for (const auto& c : cases) {
        TempDir home;
        std::vector<std::string> env { "HOME=" + home.path().string(), "PATH=/usr/bin:/bin" };
        if (!c.shell_env.empty())
            env.push_back("SHELL=" + c.shell_env);
        ShellStart start { 7, home.path().string(), c.options, c.setting, {}, env };
        auto session = TerminalSession::spawn(start);
        ASSERT_TRUE(session) << c.name << ": " << session.error().chain();
        const auto& launched = (*session)->launched();
        EXPECT_EQ(launched.program, c.program) << c.name;
        // A copy, because the startup file's path is not known beforehand and is swapped for the
        // table's "<rc>".
        std::vector<std::string> arguments = launched.arguments;
        for (auto& a : arguments)
            if (a.ends_with("/bashrc"))
                a = "<rc>";
        EXPECT_EQ(arguments, c.arguments) << c.name;
        for (const auto& p : c.present)
            EXPECT_NE(std::ranges::find(launched.environment, p), launched.environment.end()) << c.name << " " << p;
        // The "=" makes the whole name match, so a longer name that starts the same way doesn't
        // count.
        for (const auto& name : c.absent)
            for (const auto& e : launched.environment)
                EXPECT_FALSE(e.starts_with(name + "=")) << c.name << " " << e;
    }
}

TEST(TerminalSession, AMissingProgramFailsToStartAndLeavesNothingBehind)
{
    TempDir home;
    ShellStart start { 1, home.path().string(), { { "shell", (home / "no-such-shell").string() } }, "", {},
                       std::vector<std::string> { "HOME=" + home.path().string() } };
    auto session = TerminalSession::spawn(start);
    ASSERT_FALSE(session);
    // The system's own error reaches the caller as the message; 2 is ENOENT.
    EXPECT_EQ(session.error().chain(), "No such file or directory (os error 2)");
}

TEST(TerminalSession, ExtensionMutatorsReplaceAppendAndPrepend)
{
    TempDir home;
    // The number picks the change: 1 replaces, 2 appends and 3 prepends, so B becomes "b-end" and
    // C "start-c". 9 is no known kind and leaves D as it was.
    ShellStart start { 1, home.path().string(), { { "shell", "/bin/sh" } }, "",
                       { { "A", 1, "new" }, { "B", 2, "-end" }, { "C", 3, "start-" }, { "D", 9, "x" } },
                       std::vector<std::string> { "A=old", "B=b", "C=c", "D=d" } };
    auto session = TerminalSession::spawn(start).value();
    const auto& env = session->launched().environment;
    for (std::string want : { "A=new", "B=b-end", "C=start-c", "D=d" })
        EXPECT_NE(std::ranges::find(env, want), env.end()) << want;
}

TEST(TerminalSession, WritingBringsAScrolledViewBackAndWheelDeltasRoundAwayFromZero)
{
    TempDir home;
    // After its hundred lines the script runs cat, which keeps the program alive and reading while
    // the test scrolls and writes.
    ShellStart start { 1, home.path().string(), { { "shell", "/bin/sh" }, { "args", json::array({ "-c", "seq 1 100; cat" }) } },
                       "", {}, std::vector<std::string> { "PATH=/usr/bin:/bin" } };
    auto session = TerminalSession::spawn(start).value();
    ASSERT_TRUE(eventually([&] { return session->with_screen([](auto& t) { return t.scrollback_size() >= 80; }); }));
    session->scroll_lines(5);
    EXPECT_EQ(session->with_screen([](auto& t) { return t.scroll_offset(); }), 5u);
    ASSERT_TRUE(session->write("x"));
    EXPECT_EQ(session->with_screen([](auto& t) { return t.scroll_offset(); }), 0u);
    EXPECT_TRUE(session->interacted());
    // Both directions round alike, 27 to 2 and -27 to -2, and a delta as small as 8 moves nothing.
    EXPECT_EQ(wheel_lines(27), 2);
    EXPECT_EQ(wheel_lines(-27), -2);
    EXPECT_EQ(wheel_lines(8), 0);
}

} // namespace

namespace {

TEST(TerminalSession, TheScreenShowsTheEndOfAFloodOnceTheOutputPausesOrEnds)
{
    TempDir home;
    // 200,000 lines are many reads of the pseudo-terminal; the screen must show the last one
    // both while the program waits afterwards and once it has ended.
    for (const char* script : { "seq 1 200000; exec cat", "seq 1 200000" }) {
        // With "exec cat" the program stays open after the last line; without it the program ends,
        // and the same checks must hold on the screen it leaves behind.
        ShellStart start { 1, home.path().string(), { { "shell", "/bin/sh" }, { "args", json::array({ "-c", script }) } }, "", {},
                           std::vector<std::string> { "PATH=/usr/bin:/bin" } };
        auto session = TerminalSession::spawn(start).value();
        EXPECT_TRUE(eventually([&] { return screen_text(*session).find("199999\n200000\n") != std::string::npos; }))
            << script << "\n" << screen_text(*session);
        EXPECT_GE(session->with_screen([](auto& t) { return t.scrollback_size(); }), initial_rows);
        // What the UI does to the screen shows at once, without waiting for new output.
        session->resize(8, 40);
        EXPECT_EQ(session->size(), std::pair(8, 40));
        auto row = [&](int r) { return session->with_screen([&](auto& t) { return t.row_text(r); }); };
        std::string top = row(0);
        // Three rows further back, the line that was on top must appear in row 3.
        session->scroll_lines(3);
        EXPECT_EQ(row(3), top) << script;
    }
}

std::set<int> this_process_threads()
{
    // Linux lists one folder per thread here, named by its thread id.
    std::set<int> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        out.insert(std::stoi(entry.path().filename().string()));
    return out;
}

TEST(TerminalSession, ItsParserStepsBehindTheUiThreadWhileItsReaderAndTheShellKeepTheProgramsPriority)
{
    TempDir home;
    ShellStart start { 1, home.path().string(), { { "shell", "/bin/sh" }, { "args", json::array({ "-c", "exec cat" }) } }, "", {},
                       std::vector<std::string> { "PATH=/usr/bin:/bin" } };
    const int ours = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // Must be taken before the spawn, since the session's threads are found as those missing from
    // this set.
    const std::set<int> before = this_process_threads();
    auto session = TerminalSession::spawn(start).value();
    // The threads the session started, once they run (the parser lowers itself as it starts):
    // the parser a few steps behind, the pseudo-terminal's reader at the program's priority.
    EXPECT_TRUE(eventually([&] {
        // Counted afresh on each poll, because a new thread may not have lowered itself yet.
        int lowered = 0;
        int kept = 0;
        for (int tid : this_process_threads())
            if (!before.contains(tid)) {
                int priority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
                // On Linux a thread id gives that thread's own nice value, and a larger value
                // means less priority. With ours at 0, the parser must be at 1, 2 or 3 and the
                // reader at 0.
                lowered += priority > ours && priority <= ours + 3;
                kept += priority == ours;
            }
        return lowered == 1 && kept == 1;
    }));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(session->child())), ours);
    // Output still flows through the lowered reader.
    ASSERT_TRUE(session->write("echo\r"));
    // The word appears twice: first as the pseudo-terminal's echo of the typed line, then as cat's
    // copy of it.
    EXPECT_TRUE(eventually([&] { return screen_text(*session).find("echo\necho") != std::string::npos; })) << screen_text(*session);
}

TEST(TerminalSession, APseudoTerminalShowsWhatItsExtensionWritesAndKeepsWhatIsTyped)
{
    auto session = TerminalSession::pseudo(7, "Fixture", "/tmp");
    EXPECT_TRUE(session->is_pseudo());
    EXPECT_EQ(session->child(), -1);
    EXPECT_EQ(session->title(), "Fixture");
    // The title sequence sits between the two lines and must leave no trace in the text, so
    // "second" directly follows the first line.
    session->feed_pseudo("hello from the extension\r\n\x1b]0;Renamed\x07second");
    std::string screen = screen_text(*session);
    EXPECT_NE(screen.find("hello from the extension\nsecond"), std::string::npos) << screen;
    EXPECT_EQ(session->title(), "Renamed");

    ASSERT_TRUE(session->key({ "a", "a" }).value());
    ASSERT_TRUE(session->key({ "enter" }).value());
    session->paste("pasted");
    // Each key or paste is an entry of its own, in the order made, with enter as a carriage
    // return. Taking the entries empties the list.
    EXPECT_EQ(session->take_pseudo_input(), (std::vector<std::string> { "a", "\r", "pasted" }));
    EXPECT_TRUE(session->take_pseudo_input().empty());

    session->resize(5, 30);
    EXPECT_EQ(session->size(), std::pair(5, 30));
    EXPECT_FALSE(session->exit_status());
    session->end_pseudo(3);
    // The first status stands: 3 is kept and the later 9 is ignored.
    session->end_pseudo(9);
    EXPECT_TRUE(session->exited());
    EXPECT_EQ(session->exit_status(), 3);
    // Once ended, the session refuses input and doesn't queue it either.
    EXPECT_FALSE(session->write("late"));
    EXPECT_TRUE(session->take_pseudo_input().empty());
}

} // namespace
