// The window's language glue with the scripted server on the test platform: a folder's
// workspace settings reach the language hosts of that folder once per change.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_reattach.hpp"
#include "base/file_uri.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/window/language/tests/language_fixture.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using namespace std::chrono_literals;
using fixtures::opened_on_server;

// Reads the whole log afresh at each call and returns the params of the settings messages in the
// order they were logged, so a caller can poll it while the server still writes. A log that does
// not exist yet gives an empty list, as getline fails at once.
std::vector<Json> settings_received(const fs::path& log)
{
    std::vector<Json> out;
    std::ifstream in(log);
    // Parsing without exceptions turns a half-written last line into a discarded value, which is
    // skipped and read again at the next poll. The discarded check has to come before value(),
    // which throws on anything but an object.
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Json::parse(line, nullptr, false);
            !parsed.is_discarded() && parsed.value("method", "") == "ostrel/configurationChanged")
            out.push_back(parsed["params"]);
    return out;
}

TEST(WindowLanguage, AFolderSettingsChangeReachesItsHostsOncePerChange)
{
    fixtures::OpenWindow w;
    fs::path folder = w.place.path() / "w";
    fs::create_directories(folder);
    fs::path log = w.place.path() / "host.log";
    Json first { { "editor.tabSize", 4 } };
    Json second { { "editor.tabSize", 8 } };
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.language.registry = std::make_unique<app::language::LanguageServerRegistry>(app::language::LogSink {}, app::language::EventSink {});
        // The inner lambda copies the command because that is a local of the outer one and is gone
        // once the launch is returned. The folder given here is the one the settings below are
        // applied to.
        o.language.registry->start_server("ext.one", { folder, std::nullopt, true }, [&] {
            app::language::ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, { { "FAKE_MODE", "normal" }, { "FAKE_LOG", log.string() } } };
            app::language::ServerLaunch launch { "Host", [command] { return base::Result<app::language::ServerCommand>(command); } };
            launch.is_language_host = true;
            return launch;
        });
        // Three calls are to give two messages, tab size 4 and then 8. The middle call differs
        // only by a trailing slash, so comparing folders as plain strings would let 4 through
        // twice.
        apply_folder_configuration(o, folder, first);
        apply_folder_configuration(o, folder.string() + "/", first); // the same folder, the same settings
        apply_folder_configuration(o, folder, second);
    });
    // The wait ends at two messages or after 20 seconds, whichever is first. Running out of time
    // is not an error here: the count below reports it.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (settings_received(log).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    // The log is read again after the stop instead of keeping the loop's last result, so a third
    // message logged after the loop ended still breaks the count of 2.
    auto received = settings_received(log);
    // This has to be an ASSERT, since the next two lines index the list and must not run on a
    // shorter one.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
}

} // namespace

namespace {

// One editor, and so one id, goes through every step: a.ts, then b.ts, then a language without a
// server, then b.ts again, and last a reset. Each step starts from the state the step before has
// waited for.
TEST(WindowLanguage, ANewLanguageOrFileReattachesTheEditorAndAResetStartsItsServerAgain)
{
    fixtures::OpenWindow w;
    fs::path log = w.place.path() / "server.log";
    ::setenv("FAKE_MODE", "normal", 1);
    ::setenv("FAKE_LOG", log.c_str(), 1);
    fixtures::install_scripted_client(w, { w.place.path() });
    fs::path a = w.place.path() / "a.ts";
    fs::path b = w.place.path() / "b.ts";
    std::ofstream(a) << "let a = 1;\n";
    std::ofstream(b) << "let b = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, a, false, window, c); });
    // Zero stands for "no editor seen yet". The probes capture id by reference, so they can be
    // defined before it is known.
    std::uint64_t id = 0;
    // True when the window and the server agree: the editor has a language document with the
    // path's URI, and that URI is the only one open in the server's log. If b.ts were opened
    // without closing a.ts, the set would hold two URIs and this would stay false. The contains
    // test comes first because at() throws for an unknown id.
    auto attached_to = [&](const fs::path& path) {
        return w.view.read(w.cx.app()).language.documents.contains(id)
            && w.view.read(w.cx.app()).language.documents.at(id)->uri() == *base::path_to_file_uri(path)
            && opened_on_server(log) == std::set<std::string> { *base::path_to_file_uri(path) };
    };
    // The wait also finds the id: only one file was opened, so the last entry the loop visits is
    // its editor.
    fixtures::settle_long(w, [&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            id = editor;
        return id != 0 && attached_to(a);
    });
    ASSERT_TRUE(attached_to(a)) << "the editor of a.ts has a server document";
    std::uint64_t generation = w.view.read(w.cx.app()).language.documents.at(id)->connection().generation();

    // As a Save as does: the same editor now edits b.ts, its language chosen again.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // The path is changed before the language is chosen again, so that the reattachment this
        // sets off sees b.ts and not a.ts.
        o.editors.documents.find(id)->path = b;
        editor_set_language(o, id, std::nullopt, c.app());
    });
    fixtures::settle_long(w, [&] { return attached_to(b); });
    EXPECT_TRUE(attached_to(b)) << "the server closed a.ts and opened b.ts";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { editor_set_language(o, id, "plaintext", c.app()); });
    // The close is waited for in the server's log, and the window's own entry is checked after it,
    // so both sides must have let go of the document.
    fixtures::settle_long(w, [&] { return opened_on_server(log).empty(); });
    EXPECT_TRUE(opened_on_server(log).empty()) << "a language without a server leaves none open";
    EXPECT_FALSE(w.view.read(w.cx.app()).language.documents.contains(id));

    // Passing no language takes back the explicit "plaintext", and the file gets its server again.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { editor_set_language(o, id, std::nullopt, c.app()); });
    fixtures::settle_long(w, [&] { return attached_to(b); });
    ASSERT_TRUE(attached_to(b));
    // Read just before the reset, from the connection in use by then, so that a greater number
    // afterwards can only belong to a connection made later.
    generation = w.view.read(w.cx.app()).language.documents.at(id)->connection().generation();
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { reset_language_servers(o, c.app()); });
    // The URI is b.ts both before and after the reset, so attached_to alone could be true of the
    // old server. The generation tells the two apart.
    auto new_server = [&] {
        return attached_to(b) && w.view.read(w.cx.app()).language.documents.at(id)->connection().generation() > generation;
    };
    fixtures::settle_long(w, new_server);
    ASSERT_TRUE(new_server()) << "a new server with a number of its own";
    ASSERT_TRUE(attached_to(b)) << "the editor is attached again after the reset";
    EXPECT_TRUE(w.view.read(w.cx.app()).language.registry);
    EXPECT_EQ(w.view.read(w.cx.app()).language.registry->servers().size(), 1u) << "one new server; the old one stopped";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    ::unsetenv("FAKE_LOG");
}

} // namespace

namespace {

// The same open file is served in turn from its own folder, from the project folder and by another
// extension. After each change the test calls the reattach function for that kind of change
// itself.
TEST(WindowLanguage, EditorsMoveToTheServerAndScopeThatServeThemNow)
{
    fixtures::OpenWindow w;
    fs::path log = w.place.path() / "server.log";
    ::setenv("FAKE_MODE", "normal", 1);
    ::setenv("FAKE_LOG", log.c_str(), 1);
    fixtures::install_scripted_client(w, { w.place.path() });
    fs::path project = w.place.path() / "project";
    fs::create_directories(project / "src");
    fs::path file = project / "src" / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    // Looks the connection up anew at each call and gives null while the editor has none. The
    // pointer is not owned, and a reattachment can put another connection in its place, so call
    // this again after each step and do not keep its result.
    auto served = [&]() -> const app::language::LanguageConnection* {
        const auto& documents = w.view.read(w.cx.app()).language.documents;
        auto found = id ? documents.find(id) : documents.end();
        return found == documents.end() ? nullptr : &found->second->connection();
    };
    fixtures::settle_long(w, [&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            id = editor;
        return served() != nullptr;
    });
    ASSERT_TRUE(served());
    EXPECT_EQ(served()->root(), project / "src") << "no marker: the file's own folder";

    // A tsconfig.json makes the project the workspace: the editor gets a session there.
    std::ofstream(project / "tsconfig.json") << "{}";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) { reattach_changed_scopes(o, c.app()); });
    // The root is to move up from project/src to project. The null test guards the moment in which
    // the editor may have no connection.
    fixtures::settle_long(w, [&] { return served() && served()->root() == project; });
    ASSERT_TRUE(served());
    EXPECT_EQ(served()->root(), project);
    // This number stands for the connection rooted at the project: it shows below that nothing
    // moved, and then picks that connection out of the registry.
    std::uint64_t generation = served()->generation();

    // Unchanged scopes and servers leave the editor where it is.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // Nothing has changed since the last reattachment, so an equal generation afterwards shows
        // that neither call replaced the connection.
        reattach_changed_scopes(o, c.app());
        reattach_changed_languages(o, c.app());
    });
    ASSERT_TRUE(served());
    EXPECT_EQ(served()->generation(), generation);

    // Another extension serves the language once the first is disabled: the editor moves to
    // it and the old one stops.
    EXPECT_EQ(served()->label(), "Scripted Client");
    // A shared pointer keeps the connection object alive after the registry and the editor let go
    // of it, so its end can still be waited for below. The plain pointer from served() could
    // dangle by then.
    std::shared_ptr<app::language::LanguageConnection> old;
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        for (const auto& [key, connection] : o.language.registry->servers())
            if (connection->generation() == generation)
                old = connection;
    });
    ASSERT_TRUE(old);
    // The second extension is installed before the first is disabled, so that the language has
    // another server to go to when the editors are reattached.
    fixtures::install_fixture_extensions(w, { "other-client" });
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        EXPECT_TRUE(toggle_extension_enabled(o, "ostrel-tests.scripted-client", window));
        reattach_changed_languages(o, c.app());
    });
    fixtures::settle_long(w, [&] { return served() && served()->label() == "Other Client"; });
    ASSERT_TRUE(served());
    EXPECT_EQ(served()->label(), "Other Client");
    EXPECT_TRUE(old->wait_until_ended(20s)) << "the server no editor chooses stopped";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    ::unsetenv("FAKE_LOG");
}

} // namespace

namespace {

// An edit names the connection it came from and the text version it was made for. One good edit
// goes in, then three follow that are each wrong in a single way, and these must be answered
// "false" and leave the text alone.
TEST(WindowLanguage, AHostsEditGoesIntoTheActiveEditorOfItsDocumentOnly)
{
    fixtures::OpenWindow w;
    ::setenv("FAKE_MODE", "normal", 1);
    ::unsetenv("FAKE_LOG");
    fixtures::install_scripted_client(w, { w.place.path() });
    fs::path file = w.place.path() / "a.ts";
    std::ofstream(file) << "let a = 1;\n";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    fixtures::settle_long(w, [&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            id = editor;
        return id != 0 && w.view.read(w.cx.app()).language.documents.contains(id);
    });
    ASSERT_TRUE(w.view.read(w.cx.app()).language.documents.contains(id));
    std::uint64_t generation = w.view.read(w.cx.app()).language.documents.at(id)->connection().generation();

    using app::language::event::EditorEdit;
    // Read at each call rather than stored once, so the cases sent through edit() carry the
    // present version and are refused for the one thing they get wrong.
    auto version = [&] { return w.view.read(w.cx.app()).language.documents.at(id)->version(); };
    // Hands the event straight to the window's handler in place of a host, with an outlet that
    // writes into a local channel, and returns the "result" of the answer as JSON text.
    auto edit_at = [&](std::uint64_t connection, std::int32_t at, std::vector<app::language::Edit> edits) {
        auto [writer, answers] = base::channel<Json>();
        EditorEdit event { connection, id, at, std::move(edits), { std::make_shared<app::language::HostOutlet>(writer), "editor-edit:1" } };
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            handle_language_event(o, std::any(app::language::LanguageEvent(std::move(event))), window, c);
        });
        // This does not wait, so the handler must have answered by the time in_window returns.
        // Silence gives "no answer", which matches neither "true" nor "false" and so fails the
        // check.
        auto answer = answers.try_recv();
        return answer ? (*answer)["result"].dump() : std::string("no answer");
    };
    auto edit = [&](std::uint64_t connection, std::vector<app::language::Edit> edits) { return edit_at(connection, version(), std::move(edits)); };
    auto text = [&] { return ::text::rope_to_string(w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).text()); };

    // "let" becomes "const" (UTF-16 columns 0 to 3 of the first line).
    EXPECT_EQ(edit(generation, { { { 0, 0 }, { 0, 3 }, "const" } }), "true");
    EXPECT_EQ(text(), "const a = 1;\n");
    // Columns 0 to 5 cover the "const" now in the text, so the edit itself would fit. Only the
    // connection number is wrong.
    EXPECT_EQ(edit(generation + 1, { { { 0, 0 }, { 0, 5 }, "var" } }), "false") << "another connection's edit";
    EXPECT_EQ(edit(generation, { { { 5, 0 }, { 5, 1 }, "x" } }), "false") << "a position past the text";
    EXPECT_EQ(edit_at(generation, version() - 1, { { { 0, 0 }, { 0, 5 }, "var" } }), "false") << "made for an older text";
    // Had one of the refused edits gone in, "const" would read "var" or an "x" would have
    // appeared.
    EXPECT_EQ(text(), "const a = 1;\n");
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
}

} // namespace

namespace {

TEST(WindowLanguage, ATypedTriggerCharacterAsksTheServerForEditsThatGoIn)
{
    fixtures::OpenWindow w;
    ::setenv("FAKE_MODE", "normal", 1);
    ::unsetenv("FAKE_LOG");
    ::setenv("FAKE_CAPS", Json { { "textDocumentSync", 2 }, { "documentOnTypeFormattingProvider", { { "firstTriggerCharacter", ";" } } } }.dump().c_str(), 1);
    // Whatever it is asked, the server puts a mark at the start.
    Json mark = Json::array({ { { "range", { { "start", { { "line", 0 }, { "character", 0 } } }, { "end", { { "line", 0 }, { "character", 0 } } } } },
        { "newText", "/*f*/" } } });
    ::setenv("FAKE_ANSWERS", Json { { "textDocument/onTypeFormatting", mark } }.dump().c_str(), 1);
    fixtures::install_scripted_client(w, { w.place.path() });
    fs::path file = w.place.path() / "a.ts";
    std::ofstream(file) << "let   a=1";
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
    std::uint64_t id = 0;
    // The trigger characters come with the server's features, so typing before this holds could go
    // by without a request.
    auto ready = [&] {
        const auto& documents = w.view.read(w.cx.app()).language.documents;
        return id != 0 && documents.contains(id) && documents.at(id)->features && documents.at(id)->ready;
    };
    fixtures::settle_long(w, [&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            id = editor;
        return ready();
    });
    ASSERT_TRUE(ready()) << "the server said what it offers";
    // Puts the cursor at the end and then enters the keys one by one, each as an insertion of its
    // own, so that every character can be tested as a trigger.
    auto type = [&](std::vector<std::string> keys) {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            o.editors.documents.find(id)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
                s.move_to(s.text().len(), false, c);
                for (const auto& key : keys)
                    s.replace_text_in_range(std::nullopt, key, window, c);
            });
        });
    };
    auto text = [&] { return ::text::rope_to_string(w.view.read(w.cx.app()).editors.documents.find(id)->view.read(w.cx.app()).text()); };

    // "x" is no trigger; the ";" typed after it is, and its answer goes in.
    type({ "x", ";" });
    fixtures::settle_long(w, [&] { return text().starts_with("/*f*/"); });
    // The exact text also shows that just one answer went in: a request for the "x" as well would
    // have put a second mark at the start.
    EXPECT_EQ(text(), "/*f*/let   a=1x;");
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    // The environment belongs to the whole test process, so these values would otherwise reach the
    // servers of later tests.
    for (const char* name : { "FAKE_CAPS", "FAKE_ANSWERS" })
        ::unsetenv(name);
}

} // namespace
