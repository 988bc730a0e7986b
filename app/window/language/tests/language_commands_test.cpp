// The editor's whole-document language commands in the test window, with real peers: an
// extension's command in the real language host (the "words" fixture) answers a status that
// the window shows only while the editor still holds the text it was asked about; the import
// clean-ups of the real TypeScript checker (through ostrel-typescript) change the editor's
// text, and an edit made meanwhile refuses the answer; the window's state push reaches the
// language host, with the file it serves even where only a folder inside its workspace is
// trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;

using fixtures::LanguageWindow;
using fixtures::settle_long;

TEST(WindowLanguageCommands, AnExtensionCommandOfTheLanguageHostShowsItsStatusOnlyForTheTextItCounted)
{
    LanguageWindow t(std::vector<std::string> { "words" });
    fs::path file = t.w.place.path() / "a.txt";
    std::ofstream(file) << "one two three";
    ASSERT_TRUE(t.open(file)) << "the language host started for the text file";
    auto offered = [&] {
        const Ostrel& o = t.ostrel();
        return language_host_offers_command(o, "words.count");
    };
    ASSERT_TRUE(settle_long(t.w, offered)) << "the host registered words.count";
    EXPECT_TRUE(vscode_command_runnable(t.ostrel(), "vscode:ostrel-tests.words:words.count"));

    // The command runs in the host with the editor's selection; its status replaces the
    // running text.
    // Read before the window's next frame: a quick host may already have answered by then.
    std::string shown_at_start;
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_vscode_command(o, "vscode:ostrel-tests.words:words.count", window, c);
        shown_at_start = o.notices.status_text();
    });
    EXPECT_EQ(shown_at_start, running_language_command);
    ASSERT_TRUE(settle_long(t.w, [&] { return t.status() == "3 words"; })) << t.status();
    EXPECT_FALSE(t.command_waits());

    // Typed in right after the start: the host names the version it counted. When that was
    // the new text, its count shows; when it ran before the edit reached it, the old count
    // is dropped. The count of the old text never shows over the new one.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_vscode_command(o, "vscode:ostrel-tests.words:words.count", window, c);
        t.type(o, window, " four");
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return !t.command_waits(); }));
    EXPECT_TRUE(t.status() == "4 words" || t.status().empty()) << t.status();

    // A notice came up meanwhile: the answer is dropped, and the running text goes with the
    // notice.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_vscode_command(o, "vscode:ostrel-tests.words:words.count", window, c);
        o.push_notice({ "Elsewhere", "Something else happened" }, "Something else happened");
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return !t.command_waits(); }));
    EXPECT_EQ(t.status(), "");
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.dismiss_oldest_notice(c); });

    // Two quick starts: the first one's answer finds the second one waiting and is dropped.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_vscode_command(o, "vscode:ostrel-tests.words:words.count", window, c);
        std::uint64_t first = o.language.commands.active->sequence;
        t.type(o, window, " five");
        run_vscode_command(o, "vscode:ostrel-tests.words:words.count", window, c);
        EXPECT_EQ(o.language.commands.active->sequence, first + 1);
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return !t.command_waits(); }));
    EXPECT_EQ(t.status(), "5 words");

    // A command the host does not offer is not the host's to run; sent all the same (the host
    // withdrew it since it was offered), it is reported and nothing waits for it.
    EXPECT_FALSE(language_host_offers_command(t.ostrel(), "words.none"));
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        auto editor = active_editor(o);
        ASSERT_TRUE(editor);
        EXPECT_TRUE(send_language_command(o, *editor, "words.none", "words.none", c));
    });
    EXPECT_FALSE(t.command_waits());
    EXPECT_NE(t.status(), running_language_command);
    const auto& queue = t.ostrel().notices.queue();
    EXPECT_TRUE(std::any_of(queue.begin(), queue.end(), [](const app::notices::Notice& n) {
        return n.title == "VS Code Extension" && n.text == "Command is no longer available";
    }));
}

// A language host's notification that may be cancelled shows in the bottom bar with what it
// reported, and the palette offers to cancel it; cancelling asks the host once, and the task
// leaves the bar when the host ends it.
TEST(WindowLanguageCommands, ALanguageHostsCancellableProgressShowsInTheBarUntilCancelled)
{
    LanguageWindow t(std::vector<std::string> { "words" });
    fs::path file = t.w.place.path() / "a.txt";
    std::ofstream(file) << "one two three";
    ASSERT_TRUE(t.open(file));
    ASSERT_TRUE(settle_long(t.w, [&] { return language_host_offers_command(t.ostrel(), "words.patient"); }));
    auto bar = [&] {
        std::optional<app::chrome::ExtensionProgress> shown;
        t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            app::chrome::BottomBarInput input;
            app::chrome::BottomBarHandlers handlers;
            fill_vscode_progress(o, input, handlers, c);
            shown = input.progress;
        });
        return shown;
    };
    EXPECT_FALSE(bar());
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_vscode_command(o, "vscode:ostrel-tests.words:words.patient", window, c);
    });
    auto running = [&] {
        const auto& tasks = t.ostrel().language.host_messages.progress;
        return !tasks.empty() && tasks.back().shown.message == "halfway";
    };
    ASSERT_TRUE(settle_long(t.w, running)) << "the task and its report reached the window";
    auto shown = bar();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Counting patiently");
    EXPECT_EQ(shown->message, "halfway");
    EXPECT_EQ(shown->percentage, 50.0);
    EXPECT_TRUE(shown->detailed) << "a notification";
    EXPECT_TRUE(shown->cancellable);
    EXPECT_TRUE(vscode_command_runnable(t.ostrel(), cancel_progress_command));
    std::vector<std::string> titles;
    for (const auto& entry : vscode_palette_entries(t.ostrel(), t.w.cx.app()))
        titles.push_back(entry.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Cancel Counting patiently"), titles.end()) << ::testing::PrintToString(titles);

    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { run_vscode_command(o, cancel_progress_command, window, c); });
    EXPECT_FALSE(vscode_command_runnable(t.ostrel(), cancel_progress_command)) << "the host is asked once";
    ASSERT_TRUE(settle_long(t.w, [&] { return t.status() == "stopped counting"; })) << t.status();
    EXPECT_TRUE(settle_long(t.w, [&] { return t.ostrel().language.host_messages.progress.empty(); })) << "the ended task left the bar";
    EXPECT_FALSE(bar());
}

TEST(WindowLanguageCommands, AFailureIsLoggedEachTimeButQueuedOnce)
{
    fixtures::OpenWindow w;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.notices.set_status_text(std::string(running_language_command));
        base::Error error = base::Error("no host").context("Language server disconnected");
        report_extension_command_failure(o, "words", "words.count", error);
        report_extension_command_failure(o, "words", "words.count", error);
        EXPECT_EQ(o.notices.status_text(), "");
        ASSERT_EQ(o.notices.queue().size(), 1u);
        EXPECT_EQ(o.notices.queue()[0].title, "VS Code Extension");
        EXPECT_EQ(o.notices.queue()[0].text, "Language server disconnected");
        std::size_t lines = 0;
        for (const auto& entry : o.workspace.borrow()->logs()->entries())
            if (entry.source == "words" && entry.channel == "VS Code commands") {
                EXPECT_EQ(entry.text, "words.count: Language server disconnected: no host");
                ++lines;
            }
        EXPECT_EQ(lines, 2u);
    });
}

TEST(WindowLanguageCommands, ImportCleanUpsOfTheCheckerChangeTheTextTheyWereAskedFor)
{
    LanguageWindow t(fixtures::TypeScriptChecker {});
    fs::path folder = t.w.place.path() / "project";
    fs::create_directories(folder);
    std::ofstream(folder / "tsconfig.json") << R"({ "compilerOptions": { "strict": true } })";
    std::ofstream(folder / "m.ts") << "export const a = 1, b = 2, c = 3;\n";
    fs::path file = folder / "x.ts";
    std::ofstream(file) << "import { b, a } from \"./m\";\nimport { c } from \"./m\";\nexport const x = a;\n";
    ASSERT_TRUE(t.open(file));
    auto run = [&](std::string_view command) {
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { run_command(o, command, window, c); });
    };

    // Sort keeps every name; the status is the action's title as the checker sent it.
    run("source.sortImports");
    ASSERT_TRUE(settle_long(t.w, [&] { return t.status() == "Sort Imports"; })) << t.status();
    EXPECT_EQ(t.text(), "import { a, b, c } from \"./m\";\nexport const x = a;\n");
    run("source.organizeImports");
    ASSERT_TRUE(settle_long(t.w, [&] { return t.status() == "Organize Imports"; })) << t.status();
    EXPECT_EQ(t.text(), "import { a } from \"./m\";\nexport const x = a;\n");
    EXPECT_EQ(t.ostrel().notices.queue().size(), 0u);

    // Typed in between the request and its answer: nothing is changed.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        run_command(o, "source.removeUnusedImports", window, c);
        t.type(o, window, "//");
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return !t.ostrel().notices.queue().empty(); }));
    EXPECT_EQ(t.ostrel().notices.queue()[0].title, "Source Action");
    EXPECT_EQ(t.ostrel().notices.queue()[0].text, "Document changed. Run the command again.");
    EXPECT_EQ(t.text(), "import { a } from \"./m\";\nexport const x = a;\n//");
}

} // namespace

namespace {

// The window's state push reaches language hosts too: the extension of the "window-state"
// fixture reports the focus, theme and shell its host mirrors.
TEST(WindowLanguageCommands, ALanguageHostMirrorsTheWindowsFocusThemeAndShellFromItsPushes)
{
    LanguageWindow t(std::vector<std::string> { "window-state" });
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.settings.settings.vscode.configuration = Json { { "ostrel.shell", "/bin/pushed-shell" } };
    });
    t.w.window.simulate_activation(true);
    fs::path file = t.w.place.path() / "a.txt";
    std::ofstream(file) << "text";
    ASSERT_TRUE(t.open(file)) << "the language host started for the text file";
    ASSERT_TRUE(settle_long(t.w, [&] { return language_host_offers_command(t.ostrel(), "windowState.report"); }));
    // Asked until the pushes arrived (they follow the host's start by a frame or two).
    auto report_until = [&](auto done) {
        Json report = Json::object();
        for (int i = 0; i < 20 && !done(report); ++i) {
            t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
                o.notices.set_status_text("");
                run_vscode_command(o, "vscode:ostrel-tests.window-state:windowState.report", window, c);
            });
            EXPECT_TRUE(settle_long(t.w, [&] { return t.status().starts_with("{"); })) << t.status();
            report = Json::parse(t.status(), nullptr, false);
            if (!report.is_object())
                report = Json::object();
        }
        return report;
    };
    Json report = report_until([](const Json& r) { return r.value("shell", "") == "/bin/pushed-shell"; });
    EXPECT_EQ(report.value("shell", ""), "/bin/pushed-shell") << report.dump();
    EXPECT_EQ(report.value("focused", false), true) << report.dump();
    // The window loses the focus: the host's extension hears of it.
    t.w.window.simulate_activation(false);
    report = report_until([](const Json& r) { return r.value("focused", true) == false; });
    EXPECT_EQ(report.value("focused", true), false) << report.dump();
    EXPECT_EQ(report["heard"].value("state", 0), 1) << report.dump();
}

// The language host that serves a file of a trusted folder inside an untrusted workspace
// folder runs for that untrusted folder: the language set-up marks the file's editor with it,
// so the host's pushes carry the file in full (the host serves it anyway).
TEST(WindowLanguageCommands, ALanguageHostOfAnUntrustedWorkspaceFolderIsPushedItsFileInATrustedSubfolder)
{
    LanguageWindow t(std::vector<std::string> { "window-state" });
    fs::path repo = fs::canonical(t.w.place.path()) / "repo", sub = repo / "sub";
    fs::create_directories(sub);
    std::ofstream(repo / "project.marker") << "";
    fs::path file = sub / "a.txt";
    std::ofstream(file) << "text";
    // The program's own extensions are read again (with their root markers) at the first frame
    // after the install: markers set before that scan would be replaced by it.
    ASSERT_TRUE(settle_long(t.w, [&] {
        const Ostrel& o = t.ostrel();
        return o.extensions.discovered && o.extensions.scanned_extensions_revision == o.workspace.borrow()->extensions_revision;
    }));
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.settings.settings.trusted_folders = { sub };
        o.language.root_markers.by_language["text"] = { "project.marker" };
        o.language.root_markers.by_language["plaintext"] = { "project.marker" };
    });
    ASSERT_TRUE(t.open(file)) << "the language host started for the text file";
    const auto& document = *t.ostrel().editors.documents.find(t.id);
    ASSERT_EQ(document.language, "text");
    EXPECT_EQ(document.untrusted_folder, repo);
    std::optional<app::language::WorkspaceScope> scope;
    for (const auto& [key, connection] : t.ostrel().language.registry->servers())
        if (connection.get() == &t.ostrel().language.documents.at(t.id)->connection())
            scope = key.scope;
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->folder, repo);
    EXPECT_FALSE(scope->trusted);
    std::uint64_t tab = t.ostrel().panes.panes[0].active_tab()->id;
    // What the window last pushed to the host, before selections, ranges and snapshots.
    auto detailed = [&] {
        for (const auto& record : t.ostrel().vscode->push_records)
            if (record.editors)
                for (const auto& pane : (*record.editors)["panes"])
                    for (const auto& item : pane)
                        if (item.value("id", std::uint64_t(0)) == tab && item.contains("revision"))
                            return true;
        return false;
    };
    // The host is running: its pushes follow within a few frames.
    for (int i = 0; i < 3 && !detailed(); ++i)
        t.w.settle(detailed);
    EXPECT_TRUE(detailed()) << "the host's pushes carry its document";
}

} // namespace
