// Restarting and re-applying what the window's editors got when they opened: tree servers
// stopped by a refresh, editors of renamed files attached again, editors refused for an
// untrusted folder set up again once it is trusted, grammars and semantic tokens re-applied. On the test platform with the scripted server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "app/settings/profile_mutations.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/language/host_diagnostics.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_reattach.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/tests/language_fixture.hpp"
#include "base/file_uri.hpp"
#include "base/semver.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using namespace std::chrono_literals;

using fixtures::opened_on_server;

// A window whose TypeScript files are served by an installed language client extension that
// starts the scripted server, logging to `log`.
struct ServedWindow : fixtures::OpenWindow {
    // Set up from the base class's temporary folder before the constructor's body runs, which
    // hands the path to the server through the environment.
    fs::path log = place.path() / "server.log";
    ServedWindow()
    {
        ::setenv("FAKE_MODE", "normal", 1);
        ::setenv("FAKE_LOG", log.c_str(), 1);
        // The variables are set before this, because the extension's host and the server it starts
        // are child processes that inherit the environment found at their start. A test that needs
        // FAKE_CAPS or FAKE_ANSWERS likewise sets them before it opens its first file.
        fixtures::install_scripted_client(*this, { place.path() });
    }
    // Frames go by until `done` holds or about a minute passed: the extension's host starts
    // Node.js, activates the client, and the client starts the server.
    template <typename D>
    void settle(D done)
    {
        // Nothing is returned, so running out of time shows up in the checks that follow a call.
        // The base version has to be named in full: this template hides it, and a plain
        // settle(done) would call itself without end.
        for (int i = 0; i < 30 && !done(); ++i)
            OpenWindow::settle(done);
    }
    // The body runs while the base window still exists, which stopping the servers needs. The
    // variables are process-wide and are removed here, so that capabilities or answers set by one
    // test do not reach the server of the next.
    ~ServedWindow()
    {
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
        for (const char* name : { "FAKE_LOG", "FAKE_CAPS", "FAKE_ANSWERS" })
            ::unsetenv(name);
    }
    // Opens `file` in the left pane; the editor's id.
    std::uint64_t open_file(const fs::path& file)
    {
        in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
        // 0 stands for no editor yet, and is what the caller gets if the file did not show in
        // time.
        std::uint64_t id = 0;
        settle([&] {
            for (const auto& [editor, document] : view.read(cx.app()).editors.documents)
                if (document.path == file)
                    id = editor;
            return id != 0;
        });
        return id;
    }
    // Null while the editor has no server document. The pointer belongs to the window's map and is
    // good until the document is dropped or replaced, so tests fetch it again after frames have
    // gone by. Comparing two such pointers tells whether the document was set up anew.
    const app::language::SyncedDocument* served(std::uint64_t id)
    {
        const auto& documents = view.read(cx.app()).language.documents;
        auto found = documents.find(id);
        return found == documents.end() ? nullptr : found->second.get();
    }
    // The ids of the editor's code-action providers, in order.
    std::vector<std::string> code_action_ids(std::uint64_t id)
    {
        // The editor must be open: the lookup below is used without a check.
        std::vector<std::string> ids;
        for (const auto& provider : view.read(cx.app()).editors.documents.find(id)->view.read(cx.app()).mode_data().code_action_providers)
            ids.push_back(provider->id());
        return ids;
    }
};

// Two servers run side by side: the one that serves the open a.ts, and a tree server started by
// hand for an archive. Refreshing must end the second and drop its unsaved text while the first
// goes on undisturbed.
TEST(LanguageRestart, RefreshStopsTheTreeServersOnlyAndForgetsTheirUnsavedTexts)
{
    ServedWindow w;
    fs::path file = w.place.path() / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    std::uint64_t id = w.open_file(file);
    w.settle([&] { return w.served(id) != nullptr; });
    ASSERT_TRUE(w.served(id));
    // The generation identifies a connection: a server started again has another number, so an
    // equal number later proves that the server was kept.
    std::uint64_t generation = w.served(id)->connection().generation();

    std::shared_ptr<app::language::LanguageConnection> tree;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // The tree server is the scripted one run directly, with its mode in the command's own
        // environment, so no extension host is involved. The inner lambda copies the command,
        // because it outlives the function whose local it is.
        tree = o.language.registry->start_tree_server("/x/a.zip!/", "ostrel.typescript", { "/.ostrel-archive-test", std::nullopt, true }, [] {
            app::language::ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" } } };
            return app::language::ServerLaunch { "Tree", [command] { return base::Result<app::language::ServerCommand>(command); } };
        });
        auto& unsaved = *o.language.services.unsaved;
        // The unsaved texts are shared under this mutex. The lock lasts to the end of the lambda
        // and covers the insertion below.
        std::lock_guard lock(unsaved.mutex);
        unsaved.texts[app::panels::PanelLocation::local("/x/a.zip")] = ::text::Rope("edited");
    });
    ASSERT_TRUE(tree);
    // Refresh Folder in the other pane's listing.
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        // The refresh command works on the active pane, so pane 1 is made active first. Pane 0
        // holds the editor whose server must survive.
        o.activate_pane(1, c);
        run_command(o, "refresh", window, c);
    });
    // This blocks the test's thread for up to 20 seconds without running frames. The share held in
    // `tree` keeps the connection alive for the wait after the registry has let go of it.
    EXPECT_TRUE(tree->wait_until_ended(20s)) << "the tree's server stopped";
    const Ostrel& o = w.view.read(w.cx.app());
    EXPECT_TRUE(o.language.registry->tree_servers().empty());
    EXPECT_TRUE(o.language.services.unsaved->texts.empty());
    ASSERT_TRUE(w.served(id)) << "the folder's editor keeps its document";
    EXPECT_EQ(w.served(id)->connection().generation(), generation) << "on the same server";
    EXPECT_TRUE(w.served(id)->connection().running());
}

// Takes one editor through three renames: a.ts to b.ts keeps the server and changes the document's
// name, b.ts to b.txt leaves the server, which then ends, and b.txt to c.ts gets a new connection.
// The editor's id stays the same throughout, so every check looks at the same editor.
TEST(LanguageRestart, ARenamedFileIsOpenedUnderItsNewNameAndAnotherExtensionLeavesTheServer)
{
    ServedWindow w;
    fs::path a = w.place.path() / "a.ts";
    std::ofstream(a) << "let a = 1;\n";
    // The folder is the server's workspace, whatever its files are called.
    std::ofstream(w.place.path() / "tsconfig.json") << "{}";
    std::uint64_t id = w.open_file(a);
    auto uri = [](const fs::path& path) { return *base::path_to_file_uri(path); };
    // The wait goes by the server's log, not by the window's state: the document counts as open
    // once the server has received didOpen for it.
    w.settle([&] { return opened_on_server(w.log) == std::set { uri(a) }; });
    ASSERT_EQ(opened_on_server(w.log), std::set { uri(a) });
    std::uint64_t generation = w.served(id)->connection().generation();
    using ids = std::vector<std::string>;
    EXPECT_EQ(w.code_action_ids(id), ids { code_action_provider_id(generation) }) << "one provider, named by its connection";

    // What a finished move does: the editor follows its file, then the window looks again.
    auto rename = [&](const fs::path& from, const fs::path& to) {
        // The order matters: the file moves on disk, the editor takes the new path, and then the
        // window compares each editor's language with what its path now asks for. The ASSERT
        // leaves this lambda and not the test, so the checks after the call still run.
        fs::rename(from, to);
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            ASSERT_TRUE(follow_moved_entry(o, from, to));
            reattach_changed_languages(o, c.app());
        });
    };
    fs::path b = w.place.path() / "b.ts";
    rename(a, b);
    // The set equals b.ts alone only after both a didClose of a.ts and a didOpen of b.ts were
    // logged. With just the second, it would hold two names.
    w.settle([&] { return opened_on_server(w.log) == std::set { uri(b) } && w.served(id); });
    EXPECT_EQ(opened_on_server(w.log), std::set { uri(b) }) << "the server closed the old name and opened the new one";
    ASSERT_TRUE(w.served(id));
    EXPECT_EQ(w.served(id)->connection().generation(), generation) << "the same server";
    EXPECT_EQ(w.code_action_ids(id), ids { code_action_provider_id(generation) }) << "set up again, still one provider";
    EXPECT_EQ(w.view.read(w.cx.app()).editors.documents.find(id)->language, "typescript");
    // Nothing changed since: the editor stays where it is.
    const auto* kept = w.served(id);
    // The pointer is compared next, not the generation: a document that was needlessly closed and
    // opened again on the same server would keep its generation but be a new object.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) { reattach_changed_languages(o, cx.app()); });
    EXPECT_EQ(w.served(id), kept);

    // Takes a share of the one running connection before the editor leaves it, so that its end can
    // still be waited for once the registry has dropped it.
    std::shared_ptr<app::language::LanguageConnection> server;
    for (const auto& [key, connection] : w.view.read(w.cx.app()).language.registry->servers())
        server = connection;
    ASSERT_TRUE(server);
    // A hover of the server shows when the editor leaves it.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
        o.editors.documents.find(id)->view.update(cx.app(), [](app::editor::EditorState& s, gui::Context<app::editor::EditorState>&) {
            // Planted by hand, with no request behind it. Bytes 4 to 5 are the variable's name in
            // "let a = 1;". If the hover stayed, the editor would show an answer of a server it no
            // longer has.
            s.mode_data().hover = ui_base::input::hover::ShownHover { "let b: number", { ::text::ByteCount(4), ::text::ByteCount(5) }, 1 };
        });
    });
    fs::path text = w.place.path() / "b.txt";
    rename(b, text);
    w.settle([&] { return opened_on_server(w.log).empty(); });
    EXPECT_TRUE(opened_on_server(w.log).empty());
    EXPECT_EQ(w.view.read(w.cx.app()).editors.documents.find(id)->language, "text") << "the language the new name names";
    EXPECT_FALSE(w.served(id));
    EXPECT_FALSE(w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).mode_data().hover) << "its hover went with it";
    EXPECT_TRUE(server->wait_until_ended(20s)) << "no editor chooses the server any more";
    EXPECT_TRUE(w.code_action_ids(id).empty()) << "no code actions without a server";

    // Served again by a new connection: an action listed by the old one finds no provider.
    fs::path again = w.place.path() / "c.ts";
    rename(text, again);
    w.settle([&] { return w.served(id) != nullptr; });
    ASSERT_TRUE(w.served(id));
    // Provider ids are made from the generation. A list of actions fetched under the old
    // connection names an id that no provider carries now, so its actions cannot run against the
    // new server.
    std::uint64_t renewed = w.served(id)->connection().generation();
    EXPECT_NE(renewed, generation);
    EXPECT_EQ(w.code_action_ids(id), ids { code_action_provider_id(renewed) });
}

// A TypeScript file of an untrusted folder gets no bundled server; trusting the folder sets
// its editor up again (no reopening), and the editor no longer carries the folder.
TEST(LanguageRestart, AnEditorRefusedForAnUntrustedFolderIsSetUpAgainOnceTheFolderIsTrusted)
{
    fixtures::OpenWindow w;
    // The path is made canonical because it is compared below with the folder that the window
    // recorded. A temporary directory reached through a link would otherwise differ in spelling.
    fs::path folder = fs::canonical(w.place.path()) / "project";
    fs::create_directories(folder);
    fs::path file = folder / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    // Empty when no refusal is recorded for the editor, which is also the answer while `id` is
    // still 0.
    auto refusal = [&]() -> std::string {
        const auto& refusals = w.view.read(w.cx.app()).language.services.refusals;
        auto found = refusals.find(id);
        return found == refusals.end() ? std::string() : found->second;
    };
    // The id is looked up first in each round, since the refusal is filed under it.
    w.settle([&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            if (document.path == file)
                id = editor;
        return !refusal().empty();
    });
    ASSERT_EQ(refusal(), "Bundled TypeScript requires workspace trust");
    EXPECT_EQ(w.view.read(w.cx.app()).editors.documents.find(id)->untrusted_folder, folder);

    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        // The shared settings change and their revision goes up by one, but nothing here calls
        // into the window to apply them. It has to pick up the new revision by itself while frames
        // go by, which is what the next wait is for.
        auto workspace = o.workspace.borrow_mut();
        workspace->settings().settings.trusted_folders = { folder };
        workspace->settings().revision += 1;
    });
    // The wait is for this refusal to go, not for a server to run: a refusal for another reason
    // would also end it. The test is about trust and does not depend on the bundled server being
    // able to start.
    w.settle([&] { return refusal() != "Bundled TypeScript requires workspace trust"; });
    EXPECT_NE(refusal(), "Bundled TypeScript requires workspace trust");
    EXPECT_NE(w.view.read(w.cx.app()).notices.status_text(), "Bundled TypeScript requires workspace trust");
    EXPECT_EQ(w.view.read(w.cx.app()).editors.documents.find(id)->untrusted_folder, std::nullopt);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
}

// The server document of the editor `id`, if it has one.
const app::language::SyncedDocument* served_document(fixtures::OpenWindow& w, std::uint64_t id)
{
    const auto& documents = w.view.read(w.cx.app()).language.documents;
    auto found = documents.find(id);
    return found == documents.end() ? nullptr : found->second.get();
}

// Frames go by until `done` holds, for as long as a language host takes to start and end.
template <typename D>
void settle_long(fixtures::OpenWindow& w, D done)
{
    for (int i = 0; i < 30 && !done(); ++i)
        w.settle(done);
}

// A language host of an untrusted folder hears the grant when the folder becomes trusted,
// tells its extension, and ends without an error notice; the editor is then served by a host
// of the trusted folder.
TEST(LanguageRestart, ALanguageHostOfAFolderThatBecomesTrustedHearsTheGrantAndMakesWayForATrustedOne)
{
    // Two hosts follow each other here and both append to the same log. The test holds on to the
    // first connection, grants trust through the profile's settings, and then reads from the log
    // and the registry that the first made way for the second.
    fixtures::OpenWindow w;
    fs::path folder = fs::canonical(w.place.path()) / "project";
    fs::create_directories(folder);
    std::ofstream(folder / "tsconfig.json") << "{}";
    fs::path file = folder / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    fs::path log = w.place.path() / "trust.log";
    ::setenv("LANGUAGE_TRUST_LOG", log.c_str(), 1);
    // Installed after the log's variable is set, so that the language host and its extension
    // inherit it when they start.
    fixtures::install_fixture_extensions(w, { "language-trust" });
    // Reads the whole log again at each call. Before the extension has written anything there is
    // no file, and the result is simply empty.
    auto noted = [&] {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    };
    auto served = [&](std::uint64_t id) { return served_document(w, id); };
    auto settle = [&](auto done) { settle_long(w, done); };
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    // Readiness and the log line are waited for together, because the extension writes its line
    // apart from the document becoming ready, and either may come first.
    settle([&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            if (document.path == file)
                id = editor;
        return served(id) && served(id)->ready && !noted().empty();
    });
    ASSERT_TRUE(served(id) && served(id)->ready);
    // Each line pairs an event with the trust that held at that moment, so this one says that the
    // extension was activated without trust.
    ASSERT_EQ(noted(), std::vector<std::string> { "activated false" });
    std::shared_ptr<app::language::LanguageConnection> untrusted;
    for (const auto& [key, connection] : w.view.read(w.cx.app()).language.registry->servers())
        if (connection.get() == &served(id)->connection()) {
            EXPECT_FALSE(key.scope.trusted);
            // The share does more than let the test wait for the end. It keeps the object
            // allocated, so the new connection cannot be given the same address, and the
            // comparison of addresses further down means what it says.
            untrusted = connection;
        }
    ASSERT_TRUE(untrusted);

    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        {
            // The inner block ends the mutable borrow of the workspace before apply_settings runs,
            // so the window can borrow it again there.
            auto ws = o.workspace.borrow_mut();
            ASSERT_TRUE(app::settings::mutate_profile_settings(ws->settings(), app::settings::unix_now(),
                [&](app::settings::Settings& s) { s.trusted_folders.push_back(folder); }));
        }
        o.apply_settings(window);
    });
    // The test stops nothing itself: the trust change alone has to bring the host to its end.
    EXPECT_TRUE(untrusted->wait_until_ended(20s)) << "the host ended by itself";
    settle([&] { return served(id) && served(id)->ready && noted().size() == 4; });
    // The first three lines come from the old host and the last from its successor. "deactivated
    // true" shows that the old one had learned of the trust before it went, and the order shows
    // that it had shut down before the new one was activated.
    EXPECT_EQ(noted(), (std::vector<std::string> { "activated false", "granted true", "deactivated true", "activated true" }));
    // It ended as asked: no error stands over the window and takes the next key.
    const auto& notices = w.view.read(w.cx.app()).notices;
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached on an empty queue.
    EXPECT_TRUE(notices.empty()) << notices.queue().front().title << ": " << notices.queue().front().text;
    ASSERT_TRUE(served(id));
    EXPECT_NE(&served(id)->connection(), untrusted.get());
    for (const auto& [key, connection] : w.view.read(w.cx.app()).language.registry->servers()) {
        EXPECT_NE(connection, untrusted) << "the ended host left the registry";
        if (connection.get() == &served(id)->connection()) {
            EXPECT_TRUE(key.scope.trusted);
        }
    }
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    ::unsetenv("LANGUAGE_TRUST_LOG");
}

// A trusted folder swapped for a link to an untrusted one while its editor is open: the
// document leaves the trusted language host (which ends, without a notice) and is served
// again under the trust of where its file now leads, with the edits made since.
TEST(LanguageRestart, AnEditorWhoseTrustedFolderBecomesALinkToAnUntrustedOneLeavesTheTrustedHost)
{
    // The editor's path stays the same throughout and only what it leads to changes. The trust
    // must therefore follow the real location of the file, not the spelling of the path it was
    // opened by.
    fixtures::OpenWindow w;
    fs::path base = fs::canonical(w.place.path());
    fs::path mine = base / "mine", theirs = base / "theirs";
    // Both folders get their own tsconfig.json, which makes each a workspace, and a file with the
    // same text. After the swap the trust is then what tells them apart.
    for (const fs::path& folder : { mine, theirs }) {
        fs::create_directories(folder);
        std::ofstream(folder / "tsconfig.json") << "{}";
    }
    std::ofstream(mine / "a.ts") << "let a = 1;\n";
    std::ofstream(theirs / "a.ts") << "let a = 1;\n";
    fs::path log = base / "trust.log";
    ::setenv("LANGUAGE_TRUST_LOG", log.c_str(), 1);
    fixtures::install_fixture_extensions(w, { "language-trust" });
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        {
            auto ws = o.workspace.borrow_mut();
            // Only `mine` is trusted. `theirs` is left out, so a host serving the file through the
            // link must run without trust.
            ASSERT_TRUE(app::settings::mutate_profile_settings(ws->settings(), app::settings::unix_now(),
                [&](app::settings::Settings& s) { s.trusted_folders.push_back(mine); }));
        }
        o.apply_settings(window);
    });
    auto served = [&](std::uint64_t id) { return served_document(w, id); };
    // Looks a connection up by address and returns a copy of its key, or nothing once the registry
    // has dropped it. The pointer is compared and not followed.
    auto key_of = [&](const app::language::LanguageConnection* connection) -> std::optional<app::language::ServerKey> {
        for (const auto& [key, running] : w.view.read(w.cx.app()).language.registry->servers())
            if (running.get() == connection)
                return key;
        return std::nullopt;
    };
    auto settle = [&](auto done) { settle_long(w, done); };
    fs::path file = mine / "a.ts";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    settle([&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            if (document.path == file)
                id = editor;
        return served(id) && served(id)->ready;
    });
    ASSERT_TRUE(served(id) && served(id)->ready);
    const app::language::LanguageConnection* trusted = &served(id)->connection();
    ASSERT_TRUE(key_of(trusted) && key_of(trusted)->scope.trusted);
    // Keeps the trusted connection allocated while its raw address is compared with later ones,
    // and allows waiting for its end after the registry has let it go.
    std::shared_ptr<app::language::LanguageConnection> held;
    for (const auto& [key, connection] : w.view.read(w.cx.app()).language.registry->servers())
        if (connection.get() == trusted)
            held = connection;

    fs::rename(mine, base / "mine-before");
    fs::create_directory_symlink(theirs, mine);
    // The document is checked for null first in every round, because the editor may have none
    // between leaving one host and being set up on the other.
    settle([&] { return served(id) && &served(id)->connection() != trusted && served(id)->ready; });
    ASSERT_TRUE(served(id));
    EXPECT_NE(&served(id)->connection(), trusted) << "the trusted host still serves the file";
    ASSERT_TRUE(key_of(&served(id)->connection()));
    EXPECT_FALSE(key_of(&served(id)->connection())->scope.trusted);
    // The folder recorded is `mine`, the name under which the file is open, and not the link's
    // target.
    EXPECT_EQ(w.view.read(w.cx.app()).editors.documents.find(id)->untrusted_folder, mine);
    EXPECT_FALSE(key_of(trusted)) << "the trusted host stays in the registry";
    EXPECT_TRUE(held->wait_until_ended(20s)) << "the trusted host still runs";
    // A few frames for its end to reach the window.
    w.settle([n = 0]() mutable { return ++n > 30; });
    const auto& notices = w.view.read(w.cx.app()).notices;
    EXPECT_TRUE(notices.empty()) << notices.queue().front().title << ": " << notices.queue().front().text;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    ::unsetenv("LANGUAGE_TRUST_LOG");
}

// Puts two editors side by side: one whose path names C++, and a .txt file whose language is set
// to C++ by hand. Both lose their highlighters, and the reload has to give each one back by the
// editor's language.
TEST(LanguageRestart, GrammarsAreChosenAgainForEveryEditorKeepingTheLanguageSetForIt)
{
    fixtures::OpenWindow w;
    fs::path a = w.place.path() / "a.cpp";
    fs::path b = w.place.path() / "b.txt";
    std::ofstream(a) << "int main() { return 0; }\n";
    std::ofstream(b) << "int x = 1;\n";
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        open_editor_file(o, 0, a, false, window, c);
        open_editor_file(o, 1, b, false, window, c);
    });
    for (const auto& [id, document] : w.view.read(w.cx.app()).editors.documents)
        (document.path == a ? first : second) = id;
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Reports the TextMate scope the editor shows, or "none" if it has no highlighter to inspect.
    // The same helper therefore shows both the loss and the return.
    auto scope = [&](std::uint64_t id) -> std::string {
        const auto& o = w.view.read(w.cx.app());
        auto shown = textmate_inspection(*o.editors.documents.find(id), w.cx.app());
        return shown ? (*shown)["scope"].get<std::string>() : "none";
    };
    ASSERT_EQ(scope(first), "source.cpp");
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // From here b.txt is a C++ editor by choice. Going by its path again during the reload
        // would lose that choice, and the last check would see another scope.
        editor_set_language(o, second, "cpp", c.app());
        // As if the grammars went away: both editors lose their highlighters.
        for (std::uint64_t id : { first, second })
            o.editors.documents.find(id)->view.update(c.app(), [](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& sc) {
                s.set_line_highlighter(nullptr, sc);
            });
    });
    ASSERT_EQ(scope(first), "none");
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { reload_grammar_registry(o, c.app()); });
    EXPECT_EQ(scope(first), "source.cpp");
    EXPECT_EQ(scope(second), "source.cpp") << "the language set for the editor, not its path's";
}

TEST(LanguageRestart, ClearingSemanticHighlightsEmptiesEveryEditorsTokensAndItsLastRequest)
{
    fixtures::OpenWindow w;
    fs::path a = w.place.path() / "a.ts";
    std::ofstream(a) << "let a = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, a, false, window, c); });
    // One file is open, so the first entry is its editor.
    std::uint64_t id = w.view.read(w.cx.app()).editors.documents.begin()->first;
    auto entries = [&] { return w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).mode_data().semantic_tokens.entries().size(); };
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.editors.documents.find(id)->view.update(c.app(), [](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& sc) {
            // Both the token and the request records below are planted by hand, so the test needs
            // no server and knows exactly what has to vanish.
            s.set_semantic_highlight_entries({ { 0, 0, 0, 3, "keyword" } }, sc);
        });
        o.language.semantic_tokens[id] = { 7, 3 };
        // The id is one that no open editor has. Clearing must empty the whole map and not just
        // walk the open editors, or records of closed ones would pile up.
        o.language.semantic_tokens[id + 1000] = { 7, 1 }; // an editor that went
    });
    ASSERT_EQ(entries(), 1u);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { clear_semantic_highlights(o, c.app()); });
    EXPECT_EQ(entries(), 0u);
    EXPECT_TRUE(w.view.read(w.cx.app()).language.semantic_tokens.empty());
}

// The requests the scripted command host recorded, once there are `count` of them.
std::vector<Json> recorded_requests(const fs::path& file, std::size_t count)
{
    std::vector<Json> out;
    // Polls for up to 20 seconds (800 rounds of 25 ms). When time runs out it returns what there
    // is, so callers check the size before they index.
    for (int i = 0; i < 800 && out.size() < count; ++i) {
        // Each round starts over from the top of the file. A last line caught half written does
        // not parse and is skipped, and the next round reads it whole.
        out.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded())
                out.push_back(std::move(parsed));
        if (out.size() < count)
            std::this_thread::sleep_for(25ms);
    }
    return out;
}

// Works on a host registry of its own, with no window. The scripted host records the requests it
// receives, and the test tells from the recorded order which broadcasts were sent.
TEST(LanguageRestart, AFolderSettingsChangeReachesTheExtensionHostsOfThatFolderOnly)
{
    base::testing::TempDir temp;
    auto [sender, items] = base::channel<app::hosts::HostItem>();
    app::hosts::ExtensionHostRegistry hosts(temp / "hosts", temp / "state.sqlite3",
        [sender](app::hosts::HostItem item) { sender.send(std::move(item)); }, std::make_shared<app::state::ExtensionLogs>());
    fs::path folder = temp / "w";
    // Set before the start, because the host is told its workspace as part of starting.
    hosts.set_workspace_directory(folder);
    app::hosts::StartContext context;
    context.enabled = { "pub.one" };
    context.discover = [] {
        // Offers the scripted host as the Node.js to run, with a version to go with it, so the
        // test does not depend on what is installed on the machine.
        return std::vector<app::runtimes::NodeExecutable> { { *base::semver::parse("22.20.0"), fs::path(OSTREL_FAKE_COMMAND_HOST), false } };
    };
    // The script is one instruction: record the requests received in this file, which
    // recorded_requests then reads.
    std::string script = "record " + (temp / "requests").string() + "\n";
    context.script = script;
    app::hosts::HostCandidate candidate;
    candidate.identifier = "pub.one";
    candidate.package = Json { { "extension", "pub.one" }, { "root", "/ext/pub.one" }, { "main", "./extension.js" } };
    candidate.untrusted_supported = true;
    ASSERT_TRUE(hosts.start(context, { candidate }));
    // Waiting for these two first fixes the numbering: whatever is sent next is at index 2.
    ASSERT_EQ(recorded_requests(temp / "requests", 2).size(), 2u) << "initialize and the start's workspace";

    Json merged { { "editor.tabSize", 4 } };
    // Sends in order: had either of the first two gone out, it would be the third request.
    broadcast_folder_configuration(hosts, std::nullopt, folder, Json { { "editor.tabSize", 1 } }); // hosts without a folder
    // A folder below the host's own is a different folder and gets nothing. The values 1, 2 and 4
    // differ so that a wrong delivery shows which call it came from.
    broadcast_folder_configuration(hosts, (folder / "app").string(), folder, Json { { "editor.tabSize", 2 } });
    // The trailing slash must not keep the folder from matching. The request recorded below names
    // the directory without it.
    broadcast_folder_configuration(hosts, folder.string() + "/", folder, merged);
    auto requests = recorded_requests(temp / "requests", 3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2], (Json { { "type", "workspace" }, { "directory", folder.string() }, { "values", merged } }));
    // Answering true for every host retires them all while the temporary folder they record into
    // still exists.
    hosts.retire_hosts([](std::uint64_t, const app::hosts::CommandHost&) { return true; });
}

// Uses the records of semantic token requests as a sign: the test plants one, applies settings,
// and sees from whether it is gone if the window took them for a change.
TEST(LanguageRestart, AFolderSettingsChangeEmptiesTheEditorsSemanticTokensOncePerChange)
{
    fixtures::OpenWindow w;
    fs::path a = w.place.path() / "a.ts";
    std::ofstream(a) << "let a = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, a, false, window, c); });
    std::uint64_t id = w.view.read(w.cx.app()).editors.documents.begin()->first;
    auto asked = [&] {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.language.semantic_tokens[id] = { 1, 1 }; });
    };
    // Returns true when the settings emptied the records. With tab sizes 2, 2 and 8 the results
    // are true, false and true: the repeated 2 equals what was applied before and leaves the
    // planted record alone.
    auto apply = [&](Json settings) {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { apply_folder_configuration(o, w.place.path(), settings); });
        return w.view.read(w.cx.app()).language.semantic_tokens.empty();
    };
    asked();
    EXPECT_TRUE(apply(Json { { "editor.tabSize", 2 } }));
    asked();
    EXPECT_FALSE(apply(Json { { "editor.tabSize", 2 } })) << "the same settings again change nothing";
    EXPECT_TRUE(apply(Json { { "editor.tabSize", 8 } }));
}

// A language host's diagnostics are its own: the other hosts keep seeing them after the
// document's editor closed (its client keeps them, as a closed file's problems stay listed),
// and hear them gone once the host ends.
TEST(LanguageRestart, ALanguageHostsDiagnosticsOutliveTheEditorAndGoWithTheHost)
{
    // Follows the diagnostics of two files through three stages, as a second host hears them:
    // while the editor is open, after it has closed, and after the language host has ended.
    ServedWindow w;
    fs::path a = w.place.path() / "a.ts";
    fs::path b = w.place.path() / "b.ts";
    std::ofstream(a) << "let a = 1;\nlet ERR = 2;\n";
    std::ofstream(b) << "let ERR = 3;\n";
    // One workspace, so that one host serves both files.
    std::ofstream(w.place.path() / "tsconfig.json") << "{}";
    std::string a_uri = *base::path_to_file_uri(a);
    std::string b_uri = *base::path_to_file_uri(b);
    std::vector<Json> heard;
    // Plays the part of another extension host: the window sends it events as it would to a real
    // one, and the diagnostics among them are kept in the order they came.
    auto host = std::make_shared<app::hosts::HostSink>([&](Json event) {
        if (event.value("kind", "") == "diagnostics")
            heard.push_back(std::move(event));
    });
    // What the other host was last told of `uri`.
    auto told = [&](const std::string& uri) -> std::optional<Json> {
        // Searches from the newest event back, since a later one replaces what was said before. No
        // result means the host was told nothing about the file, while an empty array means it was
        // told that there are no problems. The checks below depend on that difference.
        for (auto it = heard.rbegin(); it != heard.rend(); ++it)
            if ((*it)["uri"] == uri)
                return (*it)["items"];
        return std::nullopt;
    };
    std::uint64_t id = w.open_file(a);
    w.settle([&] { return w.served(id) && w.served(id)->ready; });
    ASSERT_TRUE(w.served(id) && w.served(id)->ready);
    // Held as a share so that the connection can be compared and stopped after the editor that
    // used it has closed.
    std::shared_ptr<app::language::LanguageConnection> connection;
    for (const auto& [key, running] : w.view.read(w.cx.app()).language.registry->servers())
        if (running.get() == &w.served(id)->connection())
            connection = running;
    ASSERT_TRUE(connection);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        ASSERT_TRUE(o.vscode);
        app::hosts::Catalog catalog;
        catalog.trusted = !o.is_restricted(app::panels::PanelLocation::local(w.place.path()));
        catalog.root = w.place.path().string();
        o.vscode->routes.on_catalog(host, catalog);
        // The files were diagnosed before this host was known, so what is already there is pushed
        // to it now.
        push_diagnostics_to_hosts(o);
    });
    w.settle([&] { return told(a_uri).has_value(); });
    ASSERT_TRUE(told(a_uri));
    ASSERT_EQ(told(a_uri)->size(), 1u);
    EXPECT_EQ((*told(a_uri))[0]["message"], "ERR found");

    // The editor closes; the server hears of it. A document the host serves afterwards is a
    // barrier: what the host said of a.ts on its close came before b.ts's diagnostics.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { request_close_tab(o, 0, o.panes.panes[0].active_tab()->id, c); });
    // Waits for didClose to reach the server's log. Closing the tab in the window alone would not
    // show that the server knows.
    w.settle([&] { return opened_on_server(w.log).empty(); });
    EXPECT_FALSE(w.view.read(w.cx.app()).editors.documents.find(id));
    ASSERT_TRUE(opened_on_server(w.log).empty()) << "the server heard the close";
    std::uint64_t other = w.open_file(b);
    w.settle([&] { return told(b_uri).has_value(); });
    ASSERT_TRUE(told(b_uri)) << "served by the same host";
    EXPECT_EQ(&w.served(other)->connection(), connection.get());
    ASSERT_TRUE(told(a_uri));
    EXPECT_EQ(told(a_uri)->size(), 1u) << "the closed document's diagnostics stay";

    // The host ends: the other host hears that both documents have none.
    connection->stop();
    // Both files must have been told an empty list. The null checks come first because `told` has
    // no value for a file not yet mentioned.
    w.settle([&] { return told(a_uri) && told(a_uri)->empty() && told(b_uri) && told(b_uri)->empty(); });
    EXPECT_EQ(told(a_uri), Json::array());
    EXPECT_EQ(told(b_uri), Json::array());
}

TEST(LanguageRestart, ALanguageHostsDiagnosticsReachTheOtherHostsOnce)
{
    ServedWindow w;
    fs::path file = w.place.path() / "a.ts";
    std::ofstream(file) << "let a = 1;\nlet ERR = 2;\n";
    // The host shares its documents' diagnostics itself; the window does not share them again.
    std::vector<Json> heard;
    // Keeps every diagnostics event without merging those for the same file, so a second report of
    // the same problem would show as a second entry.
    auto host = std::make_shared<app::hosts::HostSink>([&](Json event) {
        if (event.value("kind", "") == "diagnostics")
            heard.push_back(std::move(event));
    });
    std::uint64_t id = w.open_file(file);
    w.settle([&] { return w.served(id) && w.served(id)->ready; });
    ASSERT_TRUE(w.served(id) && w.served(id)->ready);
    // A command host of the folder gives its catalog once the window runs its extensions (the
    // hosts of an older extension list retire), and hears the diagnostics known so far.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        ASSERT_TRUE(o.vscode);
        app::hosts::Catalog catalog;
        catalog.trusted = !o.is_restricted(app::panels::PanelLocation::local(w.place.path()));
        catalog.root = w.place.path().string();
        o.vscode->routes.on_catalog(host, catalog);
        push_diagnostics_to_hosts(o);
    });
    w.settle([&] { return !heard.empty(); });
    // One event for the one file: a window that also passed on what the language host shares
    // itself would make it two.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0]["uri"], *base::path_to_file_uri(file));
    ASSERT_EQ(heard[0]["items"].size(), 1u) << heard[0].dump();
    const Json& item = heard[0]["items"][0];
    EXPECT_EQ(item["message"], "ERR found");
    // The language server protocol counts an error as 1 and VS Code's extension API as 0, so the
    // number is converted on its way to the hosts.
    EXPECT_EQ(item["severity"], 0) << "hosts count an error as 0";
    // Lines and characters count from zero and the end is exclusive. In "let ERR = 2;", the second
    // line, ERR takes characters 4, 5 and 6, which gives 4 to 7.
    EXPECT_EQ(item["range"], (Json { { "start", { { "line", 1 }, { "character", 4 } } }, { "end", { { "line", 1 }, { "character", 7 } } } }));
}

// Asks for the same rename four times and changes something different before each answer: nothing,
// the text, the server, and the editor itself. Only the first may alter the text, and only the
// second may say anything.
TEST(LanguageResults, ARenameAnswerAppliesOnlyToTheEditorTextAndServerItWasAskedOf)
{
    ServedWindow w;
    // The server renames whatever is asked to "c" at the first line's fifth character.
    fs::path file = w.place.path() / "a.ts";
    std::string uri = *base::path_to_file_uri(file);
    Json rename { { "changes", { { uri, Json::array({ { { "range", { { "start", { { "line", 0 }, { "character", 4 } } },
                                                                { "end", { { "line", 0 }, { "character", 5 } } } } },
                                                        { "newText", "c" } } }) } } } };
    ::setenv("FAKE_CAPS", Json { { "textDocumentSync", 2 }, { "renameProvider", true } }.dump().c_str(), 1);
    ::setenv("FAKE_ANSWERS", Json { { "textDocument/rename", rename } }.dump().c_str(), 1);
    std::ofstream(file) << "let a = 1;\n";
    std::uint64_t id = w.open_file(file);
    // The answers stay set: the server starts once the extension's host has activated it.
    w.settle([&] { return w.served(id) != nullptr; });
    ASSERT_TRUE(w.served(id));
    auto text = [&] { return ::text::rope_to_string(w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).text()); };
    // What the window said: notices it holds until their OK, and cards of its notification list.
    auto notices = [&] {
        std::vector<std::string> out;
        for (const auto& notice : w.view.read(w.cx.app()).notices.queue())
            out.push_back(notice.text);
        return out;
    };
    // Joins both places where the window can speak, so an empty result rules out either. Calling
    // `notices` by itself tells a notice from a card.
    auto errors = [&] {
        std::vector<std::string> out = notices();
        (void)w.handle.update(w.cx.app(), [&](gui::Window& window, gui::App& app) {
            // Null when the window has no notification list, in which case there are no cards to
            // add.
            if (auto list = ui_components::notification::window_notifications(window, app))
                for (const auto& entry : list->read(app).queue().entries())
                    out.push_back(entry.item.entity.read(app).message.value_or(""));
        });
        return out;
    };
    // Asks for the rename, and does `meanwhile` before the answer can come.
    auto rename_in = [&](std::uint64_t editor, const std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)>& meanwhile) {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            // Syncing first makes sure the server has the present text, and yields the URI and
            // version that go with the request. The answer is later held against that version to
            // see whether the text is still the one it was worked out for.
            auto [asked_uri, version] = sync_editor_document(o, editor, c.app());
            send_symbol_rename(o, app::prompts::SendSymbolRename { { editor, asked_uri, version, 0, 4 }, "c" }, c);
            meanwhile(o, window, c);
        });
    };
    auto rename_with = [&](const std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)>& meanwhile) { rename_in(id, meanwhile); };

    rename_with([](Ostrel&, gui::Window&, gui::Context<Ostrel>&) {});
    w.settle([&] { return text() == "let c = 1;\n"; });
    EXPECT_EQ(text(), "let c = 1;\n");
    EXPECT_TRUE(errors().empty());

    rename_with([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        o.editors.documents.find(id)->view.update(c.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& sc) {
            // Typing at the very start moves everything by one. The answer still means character
            // 4, which is now the blank before the name, so applying it would give "xletcc = 1;".
            s.apply_edits({ { ::text::ByteRange { ::text::ByteCount(0), ::text::ByteCount(0) }, "x" } }, window, sc);
        });
    });
    w.settle([&] { return !errors().empty(); });
    EXPECT_EQ(errors(), (std::vector<std::string> { "Document changed. Run the command again." }));
    EXPECT_TRUE(notices().empty()) << "a card in the notification list, not a notice that holds the window";
    EXPECT_EQ(text(), "xlet c = 1;\n") << "only what was typed";

    // An answer from a server that was replaced meanwhile is dropped: nothing is applied or said.
    rename_with([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { reset_language_servers(o, c.app()); });
    w.settle([&] { return w.served(id) != nullptr; });
    ASSERT_TRUE(w.served(id));
    // Frames for the dropped answer to come and go.
    auto pump = [&] { w.fixtures::OpenWindow::settle([] { return false; }); };
    pump();
    // The one card is still the message from the typed change, so the dropped answer added none.
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(text(), "xlet c = 1;\n");

    // A clean editor of another file closes while its rename is out: dropped the same way.
    fs::path other = w.place.path() / "b.ts";
    std::ofstream(other) << "let b = 1;\n";
    std::uint64_t closing = w.open_file(other);
    w.settle([&] { return w.served(closing) != nullptr; });
    // The file just opened is the active tab of pane 0, so it is the one that closes. The scripted
    // answer holds edits for a.ts whichever file is asked about, so an answer wrongly applied
    // would show in the text of the editor that is still open.
    rename_in(closing, [&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { request_close_tab(o, 0, o.panes.panes[0].active_tab()->id, c); });
    w.settle([&] { return !w.view.read(w.cx.app()).editors.documents.find(closing); });
    pump();
    EXPECT_FALSE(w.view.read(w.cx.app()).editors.documents.find(closing));
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(text(), "xlet c = 1;\n") << "the answer, edits of a.ts, was dropped";
}

// Goes the whole way of a quick fix: the server's diagnostic, the provider's list, performing the
// action, and the command arriving at the server. The scripted action carries a command and no
// edit, so nothing but sending that command can carry it out.
TEST(LanguageResults, ACodeActionsCommandReachesTheServerOnceTheActionIsPerformed)
{
    ServedWindow w;
    Json action { { "title", "Fix it" }, { "command", { { "title", "Fix it" }, { "command", "fake.fix" }, { "arguments", { 1 } } } } };
    ::setenv("FAKE_CAPS", Json { { "textDocumentSync", 2 }, { "codeActionProvider", true },
        { "executeCommandProvider", { { "commands", { "fake.fix" } } } } }.dump().c_str(), 1);
    ::setenv("FAKE_ANSWERS", Json { { "textDocument/codeAction", Json::array({ action }) }, { "workspace/executeCommand", nullptr } }.dump().c_str(), 1);
    fs::path file = w.place.path() / "a.ts";
    // The name ERR is what makes the scripted server report a diagnostic.
    std::ofstream(file) << "let ERR = 1;\n";
    std::uint64_t id = w.open_file(file);
    // Quick fixes are asked for where a diagnostic is.
    w.settle([&] { return w.served(id) && !w.served(id)->diagnostics().empty(); });
    ASSERT_TRUE(w.served(id));
    std::shared_ptr<ui_base::input::completions::CodeActionProvider> provider;
    // The provider is picked by the generation of the present connection, so it is the one that
    // talks to this editor's server. Other providers on the editor are passed over.
    for (const auto& candidate : w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).mode_data().code_action_providers)
        if (candidate->id() == code_action_provider_id(w.served(id)->connection().generation()))
            provider = candidate;
    ASSERT_TRUE(provider);
    std::optional<ui_base::input::completions::CodeActionList> listed;
    std::optional<base::Result<void>> performed;
    auto text = w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).text();
    // The coroutine runs on the app's executor while frames go by and writes into locals of the
    // test through references. The wait below therefore comes before those locals are read.
    w.cx.app().spawn([&](gui::AsyncApp&) -> gui::Task<void> {
        // Bytes 4 to 7 cover ERR, the place of the diagnostic.
        auto asking = provider->code_actions(text, { ::text::ByteCount(4), ::text::ByteCount(7) }, w.cx.app());
        listed = co_await asking;
        // A failed or empty list leaves `performed` without a value. The wait then runs out, and
        // the checks on `listed` say which of the two it was.
        if (*listed && !(*listed)->empty()) {
            auto performing = provider->perform_code_action((**listed)[0], w.cx.app());
            performed = co_await performing;
        }
    }).detach();
    w.settle([&] { return performed.has_value(); });
    ASSERT_TRUE(listed && *listed) << (listed ? (*listed).error().message() : "no list");
    ASSERT_EQ((*listed)->size(), 1u);
    ASSERT_TRUE(performed && *performed);
    std::vector<Json> commands;
    std::ifstream in(w.log);
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded() && parsed.value("method", "") == "workspace/executeCommand")
            commands.push_back(parsed["params"]);
    // Counted in the server's own log, so a command lost on the way or sent twice would show.
    ASSERT_EQ(commands.size(), 1u) << "the command went out";
    EXPECT_EQ(commands[0], (Json { { "command", "fake.fix" }, { "arguments", { 1 } } }));
}

} // namespace

// A definition followed into another project trusts that project's workspace only when the
// trusted folder of the editor's file follows definitions, and records where it came from.
TEST(LanguageResults, AFollowedDefinitionTrustsItsWorkspaceOnlyFromAFolderThatFollowsDefinitions)
{
    // Follows the same definition twice, first while the editor's folder does not follow
    // definitions and then after it was set to. The jump must work both times, and the trust may
    // come with the second alone.
    ServedWindow w;
    base::testing::TempDir elsewhere;
    // Lies in a temporary directory apart from the window's, so it is no part of the editor's
    // project. The path is canonical because the trusted folders are compared with it exactly.
    fs::path dependency = fs::canonical(elsewhere.path()) / "dependency";
    fs::create_directories(dependency / "src");
    // The tsconfig.json sits above src, so the workspace of the target is `dependency` and not the
    // folder that directly holds lib.ts.
    std::ofstream(dependency / "tsconfig.json") << "{}";
    fs::path target = dependency / "src" / "lib.ts";
    std::ofstream(target) << "export const x = 1;\n";
    fs::path file = w.place.path() / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    std::uint64_t id = w.open_file(file);
    w.settle([&] { return w.served(id) != nullptr; });
    ASSERT_TRUE(w.served(id));
    auto trusted = [&] {
        const auto& folders = w.view.read(w.cx.app()).settings.settings.trusted_folders;
        return std::find(folders.begin(), folders.end(), dependency) != folders.end();
    };
    auto target_open = [&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            if (document.path == target)
                return true;
        return false;
    };
    // The source editor active again, then its definition in the other project followed.
    auto follow = [&] {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            // Opening a file that is already open brings its editor to the front, as the check of
            // the id confirms. This is needed for the second round, when the target's editor is
            // the active one.
            open_editor_file(o, 0, file, false, window, c);
            ASSERT_EQ(active_editor(o), id);
            // The handler set on the editor is called directly, with a target that names the file
            // and an empty range. No server has to answer a definition request for this.
            auto handler = o.editors.documents.find(id)->view.read(c.app()).mode_data().location_handler;
            ASSERT_TRUE(handler);
            ui_base::input::definitions::LocationTarget at { *base::path_to_file_uri(target), {} };
            EXPECT_TRUE(handler(at, {}, window, c.app()));
        });
        w.settle(target_open);
        ASSERT_TRUE(target_open()) << "the jump goes on";
    };

    follow();
    EXPECT_FALSE(trusted()) << "the folder does not follow definitions";

    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
        {
            auto ws = o.workspace.borrow_mut();
            ASSERT_TRUE(app::settings::mutate_profile_settings(ws->settings(), app::settings::unix_now(), [&](app::settings::Settings& s) {
                app::settings::set_follow_definitions(s, w.place.path(), true);
            }));
        }
        o.apply_settings(window);
    });
    follow();
    EXPECT_TRUE(trusted()) << "the target's workspace, the folder of its tsconfig.json";
    // Reads the file back from disk, so the check covers what was saved and not just the settings
    // in memory.
    auto written = app::settings::load_settings_file(w.settings_path(), [](std::string_view, std::string_view) {});
    ASSERT_FALSE(written.problem);
    ASSERT_TRUE(written.settings.trust_usage.contains(dependency.native())) << "written to settings.json";
    const auto& usage = written.settings.trust_usage.at(dependency.native());
    // The permission is not passed on: the newly trusted workspace does not itself follow
    // definitions, so trust cannot spread from it to a third project.
    EXPECT_FALSE(usage.follow_definitions);
    EXPECT_EQ(usage.added_from, w.place.path());
}
