// Installed VS Code language extensions in the test window, installed and enabled as a user
// does it: the enabled extension that serves a file's language runs in its own language host
// for the editor of that file; in an untrusted folder one that needs trust says so and puts
// the folder forward instead.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "app/window/core/keys.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/settings/project_settings.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using fixtures::OpenWindow;
using fixtures::settle_long;

// A few frames go by.
void settle_frames(OpenWindow& w)
{
    // The predicate is false for counts 0, 1 and 2 and true on its fourth call. Tests use this
    // before asserting that a dialog did not open, since a check made at once could simply be too
    // early.
    int frames = 0;
    w.settle([&] { return frames++ >= 3; });
}

// Pairs a test window with the id of the editor under inspection. served() and diagnostics()
// answer for whatever editor id names at the moment of the call, so a test switches editors by
// assigning id.
struct ExtensionWindow {
    OpenWindow w;
    // Zero stands for no editor found yet; open() waits until this is something else.
    std::uint64_t id { 0 };

    // A destructor body runs before the members are destroyed, so the servers are stopped while
    // the window still exists to run the call.
    ~ExtensionWindow()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    }
    // Reads through the view on every call, so a predicate that calls it while waiting sees the
    // state as it is then.
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    // Opens the file in an editor of the left pane, as F4 does.
    void open(const fs::path& file)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
        // The editor may know the file by its real path.
        fs::path real = fs::weakly_canonical(file);
        // Waits until the language side has considered the editor, whether or not a server was
        // chosen. After that a null served() is an answer and not a look taken too early.
        settle_long(w, [&] {
            // Matching either spelling matters for files opened through a link, such as
            // link/src/a.txt. id keeps its former value until a match is found.
            for (const auto& [editor, document] : ostrel().editors.documents)
                if (document.path == file || document.path == real)
                    id = editor;
            return id != 0 && ostrel().language.considered.contains(id);
        });
    }
    // Null means that no server document is registered under the current id, which several tests
    // expect. It covers the main document; a linter that serves beside it is reached through
    // editor_server_documents.
    std::shared_ptr<app::language::SyncedDocument> served()
    {
        auto found = ostrel().language.documents.find(id);
        return found == ostrel().language.documents.end() ? nullptr : found->second;
    }
    // Needs id to name an editor that is still open, because the lookup result is used directly.
    // The messages keep the order of the stored diagnostics, which counts where a test compares
    // the whole vector.
    std::vector<std::string> diagnostics()
    {
        std::vector<std::string> out;
        for (const auto& diagnostic : ostrel().editors.documents.find(id)->view.read(w.cx.app()).mode_data().diagnostics.all())
            out.push_back(diagnostic.message);
        return out;
    }
};

TEST(WindowLanguageExtensions, AnInstalledEnabledExtensionServesTheFilesOfItsLanguageInItsLanguageHost)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "project";
    fs::create_directories(project);
    fs::path other = project / "b.txt";
    // The temporary stream is destroyed at the end of the statement, so the text is written out
    // before the editor opens the file. The other tests create their files the same way.
    std::ofstream(other) << "alpha";
    // The last list holds the folders to trust. Tests that leave it out run their project as an
    // untrusted folder.
    auto ids = fixtures::install_fixture_extensions(t.w, { "words" }, { project });
    // This has to be fatal: ids[0] is read just below and would be out of range on an empty list.
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.words" }));
    // Installed but disabled again: nothing serves the file.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) { toggle_extension_enabled(o, ids[0], window); });
    t.open(other);
    EXPECT_EQ(t.served(), nullptr) << "a disabled extension serves nothing";

    // The call flips the current state, so its place in the order matters: the fixture leaves the
    // extension enabled, the first toggle turned it off and this one turns it on again.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) { toggle_extension_enabled(o, ids[0], window); });
    fs::path file = project / "a.txt";
    std::ofstream(file) << "teh alpha";
    t.open(file);
    // Fatal because the lines below dereference served(); the status text is printed since it can
    // say why nothing was chosen.
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    EXPECT_EQ(t.served()->language_id(), "plaintext");
    // The comparison takes in the whole list, so a repeated message or a complaint about "alpha"
    // would keep it from holding. From "teh alpha" exactly one message is expected.
    ASSERT_TRUE(settle_long(t.w, [&] { return t.served()->ready && t.diagnostics() == std::vector<std::string> { "Misspelled word: teh" }; }))
        << t.ostrel().notices.status_text();
    // The file opened while the extension was disabled is served now too.
    std::uint64_t first = std::exchange(t.id, 0);
    for (const auto& [editor, document] : t.ostrel().editors.documents)
        if (document.path == other)
            t.id = editor;
    ASSERT_TRUE(settle_long(t.w, [&] { return t.served() && t.served()->ready; }));
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    // Points the helpers back at the editor of a.txt.
    t.id = first;
}

TEST(WindowLanguageExtensions, ALinterBesideATypeScriptClientShowsItsDiagnosticsWithTheClientsAndGoesWithTheEditor)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "project";
    fs::create_directories(project / ".git");
    fs::path file = project / "a.ts";
    std::ofstream(file) << "// TODO: type it\nconst n: number = \"one\";\n";
    // The client serves TypeScript by its language alone; the linter serves several languages
    // and so serves beside it.
    auto ids = fixtures::install_fixture_extensions(t.w, { "scripted-client", "todo-lint" }, { project },
        base::json::Value { { "scriptedClient.server", OSTREL_TYPESCRIPT_EXE }, { "scriptedClient.args", { "--ostrel-v1", "serve" } } });
    ASSERT_EQ(ids.size(), 2u);
    t.open(file);
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.scripted-client");
    // Lists the ids of the servers attached to the editor t.id names when it is called, so the
    // same lambda later answers for b.ts and then for a.ts again.
    auto servers = [&] {
        std::vector<std::string> out;
        for (const auto& synced : editor_server_documents(t.ostrel(), t.id))
            out.push_back(synced->connection().server_id());
        return out;
    };
    // The order is part of the expectation: the client chosen for the language comes first, the
    // linter beside it second.
    EXPECT_EQ(servers(), (std::vector<std::string> { "ostrel-tests.scripted-client", "ostrel-tests.todo-lint" }));
    // Looks for two fragments anywhere among the messages, in no fixed order and with other
    // messages allowed, because the two services report independently of each other.
    auto shows = [&](std::string_view a, std::string_view b) {
        auto all = t.diagnostics();
        bool first = false, second = false;
        for (const auto& message : all) {
            first = first || message.find(a) != std::string::npos;
            second = second || message.find(b) != std::string::npos;
        }
        return first && second;
    };
    ASSERT_TRUE(settle_long(t.w, [&] { return shows("TODO left in the code", "not assignable"); })) << base::json::Value(t.diagnostics()).dump();
    // Typed text reaches both: a second TODO is the linter's, the checker's error stays.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        o.editors.documents.find(t.id)->view.update(c.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& ec) {
            // The caret goes to the end first, as no range is given for the replacement. The file
            // ends in a newline, so the new comment gets a line of its own and leaves the faulty
            // declaration untouched.
            s.move_to(s.text().len(), false, ec);
            s.replace_text_in_range(std::nullopt, "// TODO again\n", window, ec);
        });
    });
    auto count = [&](std::string_view what) {
        // Kept in a local because diagnostics() returns a new vector per call, and begin and end
        // must come from the same one.
        auto all = t.diagnostics();
        return std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.find(what) != std::string::npos; });
    };
    ASSERT_TRUE(settle_long(t.w, [&] { return count("TODO left in the code") == 2 && count("not assignable") == 1; }))
        << base::json::Value(t.diagnostics()).dump();
    // The status line names both services.
    auto status = editor_language_status(t.ostrel(), t.id).value_or("");
    EXPECT_NE(status.find("Scripted Client"), std::string::npos) << status;
    EXPECT_NE(status.find("TODO Lint"), std::string::npos) << status;
    // Closing an editor closes both of its documents; the other editor keeps its own.
    std::uint64_t first = t.id;
    fs::path other = project / "b.ts";
    std::ofstream(other) << "// TODO: more\nexport const b = 1;\n";
    t.open(other);
    // open() leaves id as it was until it finds the new document, so this confirms that the checks
    // below are about b.ts and not still about a.ts.
    ASSERT_NE(t.id, first);
    ASSERT_TRUE(settle_long(t.w, [&] { return servers().size() == 2 && count("TODO left in the code") == 1; }));
    // The id is saved before the close, because the wait below has to look for an editor that is
    // no longer there.
    std::uint64_t closing = t.id;
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { request_close_tab(o, 0, o.panes.panes[0].active_tab()->id, c); });
    // The client's document and the linter's are held in separate maps under the same editor id,
    // so both have to lose the entry.
    ASSERT_TRUE(settle_long(t.w, [&] {
        return !t.ostrel().language.documents.contains(closing) && !t.ostrel().language.additional.contains(closing);
    }));
    t.id = first;
    EXPECT_EQ(servers().size(), 2u);
}

TEST(WindowLanguageExtensions, AViewOfALanguageExtensionOpensInItsOwnHostWhateverEditorIsActive)
{
    ExtensionWindow t;
    fs::path project = fs::canonical(t.w.place.path()) / "project";
    fs::create_directories(project);
    fs::path file = project / "a.txt";
    std::ofstream(file) << "alpha";
    auto ids = fixtures::install_fixture_extensions(t.w, { "words", "word-tree" }, { project });
    ASSERT_EQ(ids.size(), 2u);
    // The tree's extension starts with the window, in its language host for the folder.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::local(project), c);
        o.panes.layout.active_pane = 0;
        // The scan has to come before the flag is written, since o.vscode may still be null in a
        // window that has not scanned for extensions.
        if (!o.vscode)
            scan_vscode_extensions(o, c.app());
        // With the flag down, the window goes through its startup activation again, now that the
        // project is the folder of the active pane.
        o.vscode->startup_activated = false;
    });
    // Gives the rows of the prompt a language host has put up, or null when there is none. The
    // null is used further down to tell that the prompt has closed.
    auto rows = [&] {
        app::language::Json out = app::language::Json::object();
        t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { inspect_language_host_window(o, out, c.app()); });
        return out.contains("host_prompt") ? out["host_prompt"]["rows"] : app::language::Json(nullptr);
    };
    // The tree's rows, indented by their depth.
    const app::language::Json words = app::language::Json::array({ "  alpha", "  beta", "  gamma" });
    // Runs the view's command and waits for exactly the expected rows. It returns the result
    // instead of asserting, so that each caller can stop its own test and print what was shown.
    auto open_view = [&] {
        t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            run_vscode_command(o, "vscode:ostrel-tests.word-tree:ostrel.view.wordTree.words", window, c);
        });
        return settle_long(t.w, [&] { return rows() == words; });
    };
    ASSERT_TRUE(open_view()) << rows().dump() << " " << t.ostrel().notices.status_text();
    t.w.window.simulate_keystrokes("escape");
    // Waiting for the prompt to go is what makes the second open_view() meaningful; otherwise the
    // rows of the first could satisfy it at once.
    ASSERT_TRUE(settle_long(t.w, [&] { return rows().is_null(); }));
    // An editor served by another extension's host: the view still goes to its own.
    t.open(file);
    // The other extension's host is up and serving the active editor before the view is asked for
    // again, so picking the host by editor would give the wrong one.
    ASSERT_TRUE(settle_long(t.w, [&] { return t.served() && t.served()->ready; }));
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    ASSERT_TRUE(open_view()) << rows().dump() << " " << t.ostrel().notices.status_text();
}

TEST(WindowLanguageExtensions, AnExtensionThatNeedsTrustIsUnavailableInAnUntrustedFolderAndAsksForIt)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "untrusted";
    fs::create_directories(project / ".git");
    // This one declares no support for untrusted workspaces.
    fixtures::install_fixture_extensions(t.w, { "language-models" });
    fs::path file = project / "a.txt";
    std::ofstream(file) << "teh";
    t.open(file);
    EXPECT_EQ(t.served(), nullptr);
    EXPECT_EQ(t.ostrel().notices.status_text(), "language-models unavailable in Restricted Mode");
    // The frame asks the question it put forward: Workspace Trust opens on the folder.
    const auto& state = t.ostrel().modal.surface.state;
    // Checked before the optional is dereferenced. The get_if below then gives null if some other
    // dialog is open, which the next assertion reports.
    ASSERT_TRUE(state);
    const auto* trust = std::get_if<app::dialogs::WorkspaceTrustModal>(&*state);
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->folder, fs::canonical(project).string());
    // Opening the dialog uses up the queued question. While another dialog blocks it, the folder
    // stays pending instead, as the next test checks.
    EXPECT_FALSE(t.ostrel().language.services.trust.pending());

    // Asked once: dismissed, a second file of the same folder does not ask again.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // The dialog is closed without an answer, so the folder is still untrusted. The notify
        // brings a new frame, which is where a queued question would be opened.
        o.modal.surface.close();
        c.notify();
    });
    fs::path second = project / "b.txt";
    std::ofstream(second) << "teh";
    t.open(second);
    // A repeated question would appear in a later frame, so a few are let through before its
    // absence is checked.
    settle_frames(t.w);
    EXPECT_FALSE(t.ostrel().modal.surface.state);
}

// A folder put forward while another dialog is open is asked about once that dialog closes,
// unless it was trusted meanwhile.
TEST(WindowLanguageExtensions, AQueuedTrustQuestionWaitsForTheOpenDialogAndIsDroppedOnceTrusted)
{
    // The window is built inside the loop, so the folder trusted in the second round cannot
    // influence the first, and each round starts with a question not yet asked.
    for (bool trusted_meanwhile : { false, true }) {
        ExtensionWindow t;
        fs::path project = t.w.place.path() / "untrusted";
        fs::create_directories(project / ".git");
        fixtures::install_fixture_extensions(t.w, { "language-models" });
        // Any unrelated dialog would do here; it has to be open before the file is, so that the
        // trust question finds the place taken.
        t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.modal.surface.open(app::dialogs::NodeRuntimesModal {}); });
        fs::path file = project / "a.txt";
        std::ofstream(file) << "teh";
        t.open(file);
        settle_frames(t.w);
        ASSERT_TRUE(t.ostrel().modal.surface.state);
        EXPECT_TRUE(std::holds_alternative<app::dialogs::NodeRuntimesModal>(*t.ostrel().modal.surface.state));
        // The queue holds the folder as the editor reached it, while the dialog further down shows
        // its canonical path.
        EXPECT_EQ(t.ostrel().language.services.trust.pending(), project);
        t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            // The folder is trusted in the same update that closes the dialog, before the next
            // frame can look at the queue. That frame therefore already finds it trusted.
            if (trusted_meanwhile)
                o.settings.settings.trusted_folders.push_back(fs::canonical(project));
            o.modal.surface.close();
            c.notify();
        });
        settle_frames(t.w);
        const auto& state = t.ostrel().modal.surface.state;
        // The queue is emptied in both rounds: once because the question was asked, once because
        // it was no longer needed.
        EXPECT_FALSE(t.ostrel().language.services.trust.pending());
        if (trusted_meanwhile) {
            EXPECT_FALSE(state) << "a folder trusted meanwhile is not asked about";
        } else {
            ASSERT_TRUE(state);
            const auto* trust = std::get_if<app::dialogs::WorkspaceTrustModal>(&*state);
            ASSERT_NE(trust, nullptr);
            EXPECT_EQ(trust->folder, fs::canonical(project).string());
        }
    }
}

TEST(WindowLanguageExtensions, TheTrustDialogFromAnEditorOffersTheEditorsOwnWorkspaceWithLinksResolved)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "untrusted";
    fs::create_directories(project / ".git");
    // The file lies one level below the directory that holds .git, so a dialog offering the file's
    // own directory would be told apart from one offering the workspace.
    fs::create_directories(project / "src");
    fs::create_symlink(project, t.w.place.path() / "link");
    fixtures::install_fixture_extensions(t.w, { "language-models" });
    // Reached as link/src/a.txt, the file really is untrusted/src/a.txt, and the dialog is
    // expected to offer untrusted: neither link nor src.
    fs::path file = t.w.place.path() / "link/src/a.txt";
    std::ofstream(file) << "teh";
    // The pane's folder stays elsewhere: the editor tab in front decides.
    t.open(file);
    EXPECT_EQ(t.ostrel().notices.status_text(), "language-models unavailable in Restricted Mode");
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { run_command(o, "manage-workspace-trust", window, c); });
    const auto& state = t.ostrel().modal.surface.state;
    ASSERT_TRUE(state);
    const auto* trust = std::get_if<app::dialogs::WorkspaceTrustModal>(&*state);
    ASSERT_NE(trust, nullptr);
    EXPECT_EQ(trust->folder, fs::canonical(project).string());
}

TEST(WindowLanguageExtensions, InAnUntrustedFolderAnExtensionThatRunsUntrustedServesInsteadOfOneThatNeedsTrust)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "untrusted";
    fs::create_directories(project / ".git");
    // Both serve plain text alike; the first in the list needs trust.
    auto ids = fixtures::install_fixture_extensions(t.w, { "language-models", "words" });
    // The order is checked because the test depends on it: with the extension that needs trust
    // listed first, serving from "words" shows that the first one was passed over.
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.language-models", "ostrel-tests.words" }));
    fs::path file = project / "a.txt";
    std::ofstream(file) << "teh";
    t.open(file);
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    std::optional<app::language::WorkspaceScope> scope;
    // The scope is part of the registry's key, so it is found by comparing the address of the
    // connection. It stays empty if the connection is not registered, which the assertion below
    // catches.
    for (const auto& [key, connection] : t.ostrel().language.registry->servers())
        if (connection.get() == &t.served()->connection())
            scope = key.scope;
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->folder, project);
    EXPECT_FALSE(scope->trusted);
    // Beyond being chosen, the extension has to do its work in the restricted scope: the
    // misspelling is reported there as well.
    EXPECT_TRUE(settle_long(t.w, [&] { return t.diagnostics() == std::vector<std::string> { "Misspelled word: teh" }; }));
}

// A host started for a trusted folder never serves a folder that is not: neither one opened
// beside it nor one reached through a link inside the trusted folder.
TEST(WindowLanguageExtensions, AHostOfATrustedFolderNeverServesAnUntrustedOne)
{
    ExtensionWindow t;
    fs::path mine = t.w.place.path() / "mine";
    fs::path sent = t.w.place.path() / "Downloads" / "sent";
    fs::create_directories(mine / ".git");
    fs::create_directories(sent / ".git");
    // Through this link the text of mine/vendor/c.txt begins with the trusted folder although the
    // file lies in Downloads/sent. A comparison of path prefixes alone would take it for trusted.
    fs::create_directory_symlink(sent, mine / "vendor");
    fixtures::install_fixture_extensions(t.w, { "words" }, { mine });
    // Finds the folder and trust a served document's host was started with, by matching its
    // connection against the registry. An empty result means that the connection is not
    // registered.
    auto scope_of = [&](const app::language::SyncedDocument& served) {
        std::optional<app::language::WorkspaceScope> scope;
        for (const auto& [key, connection] : t.ostrel().language.registry->servers())
            if (connection.get() == &served.connection())
                scope = key.scope;
        return scope;
    };

    std::ofstream(mine / "a.txt") << "teh";
    t.open(mine / "a.txt");
    // Holding the document in a local keeps the first connection at hand for comparison while t.id
    // moves on to other editors.
    auto trusted = t.served();
    ASSERT_NE(trusted, nullptr) << t.ostrel().notices.status_text();
    ASSERT_TRUE(settle_long(t.w, [&] { return trusted->ready; }));
    ASSERT_TRUE(scope_of(*trusted));
    // The starting point has to be a host that really is trusted; otherwise the differences
    // checked below would prove nothing.
    EXPECT_TRUE(scope_of(*trusted)->trusted);

    std::ofstream(sent / "b.txt") << "teh";
    std::ofstream(sent / "c.txt") << "teh";
    for (const fs::path& file : { sent / "b.txt", mine / "vendor" / "c.txt" }) {
        SCOPED_TRACE(file.string());
        // An id left from an editor already considered would satisfy the wait in open() before the
        // new document is listed.
        t.id = 0;
        t.open(file);
        auto served = t.served();
        ASSERT_NE(served, nullptr) << t.ostrel().notices.status_text();
        // Addresses are compared because both hosts run the same extension and so have the same
        // server id.
        EXPECT_NE(&served->connection(), &trusted->connection());
        auto scope = scope_of(*served);
        ASSERT_TRUE(scope);
        EXPECT_FALSE(scope->trusted);
        // Both paths end in the same scope: b.txt directly, c.txt after the link is resolved.
        EXPECT_EQ(scope->folder, sent);
    }
}

// What the language-state fixture wrote beside a document, once it has.
std::optional<base::json::Value> written_json(const fs::path& file)
{
    // A file that is absent and one that does not parse, for example because it is half written,
    // both give nullopt, so a waiting test simply tries again.
    auto text = base::read_file(file);
    if (!text)
        return std::nullopt;
    // With exceptions turned off, a parse error comes back as a discarded value, which the next
    // line turns into nullopt.
    auto value = base::json::Value::parse(*text, nullptr, false);
    return value.is_discarded() ? std::nullopt : std::optional<base::json::Value>(std::move(value));
}

std::optional<std::string> written_text(const fs::path& file)
{
    // Nullopt means that the file could not be read. One test waits for that to end, and also uses
    // it to show that no settings file was created.
    auto text = base::read_file(file);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The rows of `extension_state` of one extension, scope and key to value text.
std::map<std::pair<std::string, std::string>, std::string> stored_mementos(const fs::path& database, const std::string& extension)
{
    std::map<std::pair<std::string, std::string>, std::string> rows;
    sqlite3* db = nullptr;
    // Opened for reading, the database is not created when it is missing, so the check fails
    // instead of looking into a new empty file.
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT scope, key, value FROM extension_state WHERE extension = ?", -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_text(statement, 1, extension.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // SQLite owns the returned text and may reuse it at the next step, so it is copied into a
        // string at once. Columns count from 0, while the bound parameter above counts from 1.
        auto column = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))); };
        rows[{ column(0), column(1) }] = column(2);
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

TEST(WindowLanguageExtensions, ALanguageHostKeepsMementosAndStorageInTheProfileAcrossStartsReadsTheFolderSettingsAndSeesVSCodeIds)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "project";
    fs::create_directories(project / ".git");
    fs::create_directories(project / ".vscode");
    std::ofstream(project / ".vscode/settings.json")
        << R"({ "languageState.limit": 4, "languageState.program": "/bin/tool", "languageState.cache": "/tmp/cache" })";
    auto ids = fixtures::install_fixture_extensions(t.w, { "language-state" }, { project });
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.language-state" }));
    fs::path profile = t.ostrel().workspace.borrow()->settings_path().parent_path();
    // The extension's storage directory is named by the hash of its id; the one for a workspace
    // lies below it, named by the hash of the folder's path.
    fs::path global = profile / "vscode-storage" / base::sha256_hex(ids[0]);

    std::ofstream(project / "a.txt") << "alpha";
    t.open(project / "a.txt");
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    std::optional<base::json::Value> seen;
    // The assignment inside the predicate keeps the very value that ended the wait, so the checks
    // below need not read the file again.
    ASSERT_TRUE(settle_long(t.w, [&] { return (seen = written_json(project / "a.txt.state.json")).has_value(); }))
        << t.ostrel().notices.status_text();
    EXPECT_EQ((*seen)["language"], "plaintext");
    EXPECT_EQ((*seen)["starts"], 1);
    EXPECT_EQ((*seen)["here"], 1);
    EXPECT_EQ((*seen)["folders"], base::json::Value::array({ project.string() }));
    EXPECT_EQ((*seen)["globalStorage"], global.string());
    EXPECT_EQ((*seen)["storage"], (global / "workspace" / base::sha256_hex(project.string())).string());
    // The folder's settings, the trusted folder's restricted one among them; a machine
    // setting stays the user's.
    EXPECT_EQ((*seen)["limit"], 4);
    EXPECT_EQ((*seen)["program"], "/bin/tool");
    EXPECT_EQ((*seen)["cache"], "none");
    EXPECT_EQ(written_text(global / "kept.txt"), "1");
    // The rows are read while the host is still running, which shows that the values are stored as
    // they are set and not just when the host stops.
    auto rows = stored_mementos(profile / "state.sqlite3", ids[0]);
    using Rows = std::map<std::pair<std::string, std::string>, std::string>;
    // Both rows have the key "starts" and differ in scope, which is why the map is keyed by the
    // pair. The workspace scope carries the folder's path.
    EXPECT_EQ(rows, (Rows { { { "global", "starts" }, "1" }, { { "workspace:" + project.string(), "starts" }, "1" } }));

    // A new host for the same folder reads what the first one stored.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    // A shell script reaches the host by the id extensions select shell scripts by.
    std::ofstream(project / "build.sh") << "echo beta";
    t.open(project / "build.sh");
    ASSERT_TRUE(settle_long(t.w, [&] { return (seen = written_json(project / "build.sh.state.json")).has_value(); }))
        << t.ostrel().notices.status_text();
    EXPECT_EQ((*seen)["language"], "shellscript");
    // The first host stored 1 and this one adds 1. A result of 1 would mean that the new host had
    // started from empty mementos.
    EXPECT_EQ((*seen)["starts"], 2);
    EXPECT_EQ((*seen)["here"], 2);
    EXPECT_EQ(written_text(global / "kept.txt"), "2");
}

TEST(WindowLanguageExtensions, ALanguageHostsSettingUpdateIsWrittenToItsFolderBeforeItSucceedsAndRefusedWhereTheFolderMayNotSetIt)
{
    ExtensionWindow t;
    fs::path trusted = t.w.place.path() / "trusted";
    fs::path untrusted = t.w.place.path() / "untrusted";
    for (const auto& folder : { trusted, untrusted })
        fs::create_directories(folder / ".git");
    fs::create_directories(trusted / ".vscode");
    std::ofstream(trusted / ".vscode/settings.json") << "{\n  // kept\n  \"languageState.limit\": 4\n}\n";
    fixtures::install_fixture_extensions(t.w, { "language-state" }, { trusted });

    // One request and what must come of it. An empty settings field means that the folder must
    // still have no settings file afterwards.
    struct Case {
        fs::path folder;
        std::string asks;
        std::string outcome;
        std::optional<base::json::Value> settings;
    };
    // The order matters for the untrusted folder: the refused request expects no settings file
    // there, and the accepted one after it creates that file.
    const std::vector<Case> cases {
        { trusted, "set limit 7", "written 7", base::json::Value { { "languageState.limit", 7 } } },
        // The extension runs in Restricted Mode here: its restricted setting is not the folder's to set.
        { untrusted, "set program 3", "failed: This setting cannot be updated in this workspace", std::nullopt },
        { untrusted, "set limit 2", "written 2", base::json::Value { { "languageState.limit", 2 } } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string() + ": " + c.asks);
        // A new number per case gives a new document and its own result file, asks1.txt.update.txt
        // and so on, so an earlier outcome cannot end a later wait.
        fs::path file = c.folder / ("asks" + std::to_string(++n) + ".txt");
        std::ofstream(file) << c.asks;
        t.open(file);
        std::optional<std::string> outcome;
        ASSERT_TRUE(settle_long(t.w, [&] { return (outcome = written_text(file.string() + ".update.txt")).has_value(); }))
            << t.ostrel().notices.status_text();
        EXPECT_EQ(outcome, c.outcome);
        // Read right after the outcome appears and without another wait: a settings file written
        // later than the reported success would fail here.
        auto text = written_text(c.folder / ".vscode/settings.json");
        if (!c.settings) {
            EXPECT_EQ(text, std::nullopt);
            continue;
        }
        ASSERT_TRUE(text);
        auto read = app::settings::parse_settings_object(*text);
        ASSERT_TRUE(read) << *text;
        // The parsed values are compared because the text may be laid out differently. In the
        // trusted folder 7 has to replace the 4 that was there.
        EXPECT_EQ(*read, *c.settings);
        if (c.folder == trusted) {
            EXPECT_NE(text->find("// kept"), std::string::npos) << "the file keeps its comments";
        }
    }
}

TEST(WindowLanguageExtensions, AnExtensionEnabledAfterTheWindowStartedStartsAsItWouldHaveWithTheWindow)
{
    ExtensionWindow t;
    fs::path project = fs::canonical(t.w.place.path()) / "project";
    fs::create_directories(project);
    auto ids = fixtures::install_fixture_extensions(t.w, { "startup-panel" }, { project });
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.startup-panel" }));
    // The window started with nothing enabled; the extension was enabled since, as on the
    // Extensions page.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::local(project), c);
        o.panes.layout.active_pane = 0;
        if (!o.vscode)
            scan_vscode_extensions(o, c.app());
        // This is the state of a window that is past its startup with no extension enabled then.
        // Clearing the flag instead would test the ordinary startup, as the next test does.
        o.vscode->startup_activated = true;
        o.vscode->startup_enabled = {};
    });
    EXPECT_TRUE(settle_long(t.w, [&] { return fs::exists(project / "activated.json"); })) << t.ostrel().notices.status_text();
}

TEST(WindowLanguageExtensions, ALanguageExtensionActivatesRestoresItsPanelAndTakesALinkInItsLanguageHostWithNoDocumentOpen)
{
    ExtensionWindow t;
    fs::path project = fs::canonical(t.w.place.path()) / "project";
    fs::create_directories(project);
    auto ids = fixtures::install_fixture_extensions(t.w, { "startup-panel" }, { project });
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.startup-panel" }));
    // Reads a note the extension leaves in the project. A missing or unparsable file gives
    // nullopt, so the result may be dereferenced once a wait on has_value() has succeeded.
    auto noted = [&](const char* name) -> std::optional<app::language::Json> {
        auto text = base::read_file(project / name);
        if (!text)
            return std::nullopt;
        auto value = app::language::Json::parse(*text, nullptr, false);
        return value.is_discarded() ? std::nullopt : std::optional(value);
    };
    // The window starts in the project (the flag as a new window has it): the extension that
    // starts with the window activates in its language host for the folder.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::local(project), c);
        o.panes.layout.active_pane = 0;
        if (!o.vscode)
            scan_vscode_extensions(o, c.app());
        o.vscode->startup_activated = false;
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return noted("activated.json").has_value(); })) << t.ostrel().notices.status_text();
    EXPECT_EQ((*noted("activated.json"))["folders"], (app::language::Json::array({ project.string() })));
    // No editor has been opened so far, so the host was started by the activation itself and not
    // by a document that needed serving.
    EXPECT_TRUE(t.ostrel().editors.documents.empty());

    // A panel of the last session: its serializer in that host restores it.
    std::uint64_t tab_id = 0;
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        app::state::WebviewTab saved;
        saved.path = app::state::SavedLocation::local_path(project.string());
        saved.owner = "ostrel-tests.startup-panel";
        saved.title = "Saved Panel";
        saved.view_type = "startupPanel.view";
        saved.state = app::language::Json { { "n", 1 } };
        app::state::PaneTab tab;
        // The id comes from the window's own counter, so it cannot clash with an open tab. It is
        // also kept outside, because the tab is moved away below and its webview is looked up by
        // this id.
        tab.id = tab_id = o.panes.take_tab_id();
        tab.saved = saved;
        o.panes.panes[1].tabs.push_back(std::move(tab));
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return noted("restored.json").has_value(); })) << t.ostrel().notices.status_text();
    EXPECT_EQ(*noted("restored.json"), (app::language::Json { { "title", "Saved Panel" }, { "state", { { "n", 1 } } } }));
    EXPECT_FALSE(t.ostrel().webviews.tabs.at(tab_id)->restore_failed);

    // A link for the extension, opened at the window's question: its URI handler gets it there.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        PendingUrl url { "ostrel-tests.startup-panel", "ostrel://ostrel-tests.startup-panel/done?x=1", std::nullopt, std::chrono::steady_clock::now() };
        // A fatal assertion returns from the enclosing function, which here is the lambda, so the
        // test itself goes on to the wait below.
        ASSERT_TRUE(ask_about_forwarded_url(o, std::move(url), window, c));
        // The choice has to be set before the accept, which acts on the current selection.
        o.modal.surface.selection = 1; // "Open"
        EXPECT_TRUE(accept_vscode_message(o, window, c));
    });
    ASSERT_TRUE(settle_long(t.w, [&] { return noted("called-back.json").has_value(); })) << t.ostrel().notices.status_text();
    // In the link the extension's id takes the place of the host name, so the handler sees "/done"
    // as the path and "x=1" as the query, without the question mark.
    EXPECT_EQ(*noted("called-back.json"), (app::language::Json { { "path", "/done" }, { "query", "x=1" } }));

    // All of it in the one host of the folder.
    std::size_t hosts = 0;
    // Each match adds 1, and a stopped connection adds nothing. A separate host started for the
    // panel or the link would bring the sum to 2.
    for (const auto& [key, connection] : t.ostrel().language.registry->servers())
        hosts += key.server_id == "ostrel-tests.startup-panel" && connection->running();
    EXPECT_EQ(hosts, 1u);
}

} // namespace
