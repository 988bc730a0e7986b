// The command line below the panels in a real window: Ctrl+L and typed lines, "cd" moving the
// active pane, other lines run by a real shell in the window's terminal, and the refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "app/window/panes/command_line.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

namespace fs = std::filesystem;
using app::panels::PanelLocation;
using app::window::Ostrel;

TEST(CommandLine, ALineIsIgnoredAFolderChangeOrAShellCommand)
{
    using namespace app::window;
    struct Case {
        const char* text;
        CommandLineRequest request;
    };
    const Case cases[] = {
        { "", CommandLineIgnored {} },
        { "   ", CommandLineIgnored {} },
        { "cd", CommandLineChangeFolder { "~" } },
        { "cd    some/where  ", CommandLineChangeFolder { "some/where" } },
        { "cd ", CommandLineChangeFolder { "" } },
        { "cdx", CommandLineShell { "cdx" } },
        { "cd/tmp", CommandLineShell { "cd/tmp" } },
        { " cd x", CommandLineShell { " cd x" } },
        { "ls -l", CommandLineShell { "ls -l" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_command_line(c.text), c.request) << '"' << c.text << '"';
}

// The shell the window starts is the plain /bin/sh while a test runs: the user's own shell
// would read the machine's start-up files, which may wait on anything.
struct PlainShell {
    std::optional<std::string> before;
    PlainShell()
    {
        if (const char* shell = std::getenv("SHELL"))
            before = shell;
        ::setenv("SHELL", "/bin/sh", 1);
    }
    ~PlainShell()
    {
        if (before)
            ::setenv("SHELL", before->c_str(), 1);
        else
            ::unsetenv("SHELL");
    }
};

struct CommandLineWindow {
    PlainShell shell;
    app::window::fixtures::OpenWindow w;
    fs::path root { fs::canonical(w.place.path()) };

    CommandLineWindow()
    {
        w.place.write("sub/listed.txt", "listed");
        go(PanelLocation::local(root));
    }
    Ostrel& ostrel() { return const_cast<Ostrel&>(w.view.read(w.cx.app())); }
    void go(PanelLocation location)
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { o.navigate_folder(0, std::move(location), c); });
        w.settle([&] { return !ostrel().pane_folder_view(0)->entries->empty() || !ostrel().notices.empty(); });
    }
    std::string pane_folder() { return ostrel().pane_folder_view(0)->location.to_display_string(); }
    bool listed(std::string_view name)
    {
        const app::panels::FolderView* view = ostrel().pane_folder_view(0);
        for (std::size_t i = 0; view && i < view->entries->size(); ++i)
            if ((*view->entries)[i].name == name)
                return true;
        return false;
    }
    std::string typed()
    {
        return w.view.read(w.cx.app()).command_line.input->read(w.cx.app()).value();
    }
    // Ctrl+L, the text, Enter: as the user types it.
    void enter(const std::string& text)
    {
        w.window.simulate_keystrokes("ctrl-l");
        w.cx.run_until_parked();
        w.window.draw();
        w.window.simulate_input(text);
        w.window.simulate_keystrokes("enter");
        w.cx.run_until_parked();
        w.window.draw();
    }
    std::vector<app::notices::Notice> notices() { return { ostrel().notices.queue().begin(), ostrel().notices.queue().end() }; }
    void dismiss_notices()
    {
        w.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            while (!o.notices.empty())
                o.notices.dismiss(o.notices.queue().front());
        });
    }
    // Real time for the shell to start and run the line, however busy the machine is.
    template <typename D>
    void wait_for(D done)
    {
        for (int i = 0; i < 3000 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            w.cx.run_until_parked();
            w.cx.advance_clock(std::chrono::milliseconds(33));
            w.window.draw();
        }
    }
    std::string read(const fs::path& path)
    {
        std::ifstream in(path);
        std::stringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

TEST(CommandLine, CdMovesTheActivePaneAndAFolderThatIsNotThereKeepsTheLine)
{
    CommandLineWindow t;
    t.enter("cd   sub  ");
    EXPECT_EQ(t.pane_folder(), (t.root / "sub").string());
    EXPECT_EQ(t.typed(), "");
    EXPECT_TRUE(t.notices().empty());

    t.enter("cd nowhere");
    EXPECT_EQ(t.notices(), (std::vector<app::notices::Notice> { { "Error", "Folder does not exist" } }));
    EXPECT_EQ(t.pane_folder(), (t.root / "sub").string());
    t.dismiss_notices();
    EXPECT_EQ(t.typed(), "cd nowhere");

    // An archive is no folder to change into here.
    t.w.place.write("a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                 { archive_api::testing::file_entry("in.txt", "in") }).value());
    t.w.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        o.command_line.input->update(c.app(), [&](auto& field, auto& fc) { field.set_value("", w, fc); });
    });
    t.enter("cd " + (t.root / "a.zip").string());
    EXPECT_EQ(t.notices(), (std::vector<app::notices::Notice> { { "Error", "Folder does not exist" } }));
}

// Typed fast after Ctrl+L, before a frame has drawn the keys in the line (the line itself is
// drawn all along): the letters wait for that frame instead of being lost.
TEST(CommandLine, LettersTypedRightAfterCtrlLReachTheLine)
{
    CommandLineWindow t;
    t.w.window.draw();
    auto sequence = gui::Keystroke::parse_sequence("ctrl-l c d space x", t.w.cx.platform().secondary_modifier());
    ASSERT_TRUE(sequence);
    for (const gui::Keystroke& k : *sequence) {
        gui::KeyDownEvent down { k };
        if (k.key == "space")
            down.keystroke.key_char = " ";
        else if (k.key.size() == 1 && !k.modifiers.any_command())
            down.keystroke.key_char = k.key;
        t.w.window.platform_window().simulate_input(down);
        t.w.window.platform_window().simulate_input(gui::KeyUpEvent { k });
        t.w.cx.dispatcher().run_until_parked();
    }
    t.w.settle([&] {
        const auto& held = t.ostrel().commands.held;
        return held.presses.empty() && !held.scheduled && t.typed() == "cd x";
    });
    EXPECT_EQ(t.typed(), "cd x");
}

TEST(CommandLine, AShellLineStartsATerminalInThePanesFolderOrTheFolderHoldingItsArchive)
{
    for (bool in_archive : { false, true }) {
        CommandLineWindow t;
        fs::path folder = in_archive ? t.root : t.root / "sub";
        if (in_archive) {
            t.w.place.write("a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                         { archive_api::testing::file_entry("in.txt", "in") }).value());
            std::optional<PanelLocation> zip;
            t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
                zip = *app::window::resolve_typed_location(o, (t.root / "a.zip").string(), std::nullopt,
                                                            app::window::TypedArchives::Open);
            });
            t.go(*zip);
        } else {
            t.go(PanelLocation::local(folder));
        }
        ASSERT_TRUE(t.ostrel().terminals.sessions.empty());
        t.enter("echo ran > out.txt");
        EXPECT_EQ(t.typed(), "");
        ASSERT_EQ(t.ostrel().terminals.sessions.size(), 1u);
        EXPECT_TRUE(t.ostrel().panes.layout.terminal_visible);
        t.wait_for([&] { return t.read(folder / "out.txt") == "ran\n"; });
        EXPECT_EQ(t.read(folder / "out.txt"), "ran\n") << in_archive;

        // The same terminal takes the next line once the keys are back in the pane (the
        // terminal keeps Ctrl+L for itself).
        t.w.window.simulate_keystrokes("f12");
        t.w.cx.run_until_parked();
        EXPECT_FALSE(t.ostrel().panes.layout.terminal_visible);
        t.enter("echo again >> out.txt");
        EXPECT_TRUE(t.ostrel().panes.layout.terminal_visible);
        EXPECT_EQ(t.ostrel().terminals.sessions.size(), 1u);
        t.wait_for([&] { return t.read(folder / "out.txt") == "ran\nagain\n"; });
        EXPECT_EQ(t.read(folder / "out.txt"), "ran\nagain\n") << in_archive;
        EXPECT_TRUE(t.notices().empty());
    }
}

TEST(CommandLine, AShellLineInARemoteFolderIsRefusedAndStartsNoTerminal)
{
    CommandLineWindow t;
    t.go(PanelLocation::provider(**app::locations::ProviderPath::parse("nowhere://host/folder")));
    t.dismiss_notices();
    t.enter("touch made.txt");
    EXPECT_EQ(t.notices(), (std::vector<app::notices::Notice> { { "Error", "Shell commands require a local folder" } }));
    EXPECT_TRUE(t.ostrel().terminals.sessions.empty());
    t.dismiss_notices();
    EXPECT_EQ(t.typed(), "touch made.txt");
}

// On a saved FTP connection (a real server here) a relative "cd" stays on the connection: it
// goes into the pane's folder there, up with "..", and a folder the server lacks says so in
// the listing, not as a local folder that is missing.
TEST(CommandLine, CdWithARelativePathInARemotePaneMovesWithinTheConnection)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("docs/deeper/two.txt", "2");
    server.put("top.txt", "1");
    CommandLineWindow t;
    auto profile = app::window::fixtures::ftp_profile(server, "Files");
    app::remote::connections().update({ profile }, "/config");
    struct Forget {
        ~Forget() { app::remote::connections().update({}, "/config"); }
    } forget;
    PanelLocation root = PanelLocation::provider(app::remote::connection_location(profile));
    t.go(root);
    t.wait_for([&] { return t.listed("top.txt"); });
    ASSERT_TRUE(t.listed("top.txt")) << testing::PrintToString(t.notices());

    t.enter("cd docs/deeper");
    EXPECT_TRUE(t.notices().empty()) << testing::PrintToString(t.notices());
    EXPECT_EQ(t.pane_folder(), root.to_display_string() + "/docs/deeper");
    t.wait_for([&] { return t.listed("two.txt"); });
    EXPECT_TRUE(t.listed("two.txt"));
    EXPECT_EQ(t.typed(), "");

    t.enter("cd ../..");
    EXPECT_EQ(t.pane_folder(), root.to_display_string());
    t.wait_for([&] { return t.listed("top.txt"); });
    EXPECT_TRUE(t.listed("top.txt"));
}

} // namespace
