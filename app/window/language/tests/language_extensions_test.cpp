// Installed VS Code language extensions in the test window, installed and enabled as a user
// does it: the enabled extension that serves a file's language runs in its own language host
// for the editor of that file; in an untrusted folder one that needs trust says so and puts
// the folder forward instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/window/editor/editor.hpp"
#include "app/window/extensions/tests/installed_fixture.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using fixtures::OpenWindow;
using fixtures::settle_long;

struct ExtensionWindow {
    OpenWindow w;
    std::uint64_t id { 0 };

    ExtensionWindow() { ::unsetenv("OSTREL_TEST_LANGUAGE_SERVERS"); }
    ~ExtensionWindow()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    }
    const Ostrel& ostrel() { return w.view.read(w.cx.app()); }
    // Opens the file in an editor of the left pane, as F4 does.
    void open(const fs::path& file)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, 0, file, false, window, c); });
        settle_long(w, [&] {
            for (const auto& [editor, document] : ostrel().editors.documents)
                if (document.path == file)
                    id = editor;
            return id != 0 && ostrel().language.considered.contains(id);
        });
    }
    std::shared_ptr<app::language::SyncedDocument> served()
    {
        auto found = ostrel().language.documents.find(id);
        return found == ostrel().language.documents.end() ? nullptr : found->second;
    }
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
    std::ofstream(other) << "alpha";
    auto ids = fixtures::install_fixture_extensions(t.w, { "words" }, { project });
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.words" }));
    // Installed but disabled again: nothing serves the file.
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) { toggle_extension_enabled(o, ids[0], window); });
    t.open(other);
    EXPECT_EQ(t.served(), nullptr) << "a disabled extension serves nothing";

    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) { toggle_extension_enabled(o, ids[0], window); });
    fs::path file = project / "a.txt";
    std::ofstream(file) << "teh alpha";
    t.open(file);
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    EXPECT_EQ(t.served()->language_id(), "plaintext");
    ASSERT_TRUE(settle_long(t.w, [&] { return t.served()->ready && t.diagnostics() == std::vector<std::string> { "Misspelled word: teh" }; }))
        << t.ostrel().notices.status_text();
    // The file opened while the extension was disabled is served now too.
    std::uint64_t first = std::exchange(t.id, 0);
    for (const auto& [editor, document] : t.ostrel().editors.documents)
        if (document.path == other)
            t.id = editor;
    ASSERT_TRUE(settle_long(t.w, [&] { return t.served() && t.served()->ready; }));
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    t.id = first;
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
    EXPECT_EQ(t.ostrel().language.services.trust.pending(), project);
}

TEST(WindowLanguageExtensions, InAnUntrustedFolderAnExtensionThatRunsUntrustedServesInsteadOfOneThatNeedsTrust)
{
    ExtensionWindow t;
    fs::path project = t.w.place.path() / "untrusted";
    fs::create_directories(project / ".git");
    // Both serve plain text alike; the first in the list needs trust.
    auto ids = fixtures::install_fixture_extensions(t.w, { "language-models", "words" });
    ASSERT_EQ(ids, (std::vector<std::string> { "ostrel-tests.language-models", "ostrel-tests.words" }));
    fs::path file = project / "a.txt";
    std::ofstream(file) << "teh";
    t.open(file);
    ASSERT_NE(t.served(), nullptr) << t.ostrel().notices.status_text();
    EXPECT_EQ(t.served()->connection().server_id(), "ostrel-tests.words");
    std::optional<app::language::WorkspaceScope> scope;
    for (const auto& [key, connection] : t.ostrel().language.registry->servers())
        if (connection.get() == &t.served()->connection())
            scope = key.scope;
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->folder, project);
    EXPECT_FALSE(scope->trusted);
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
    fs::create_directory_symlink(sent, mine / "vendor");
    fixtures::install_fixture_extensions(t.w, { "words" }, { mine });
    auto scope_of = [&](const app::language::SyncedDocument& served) {
        std::optional<app::language::WorkspaceScope> scope;
        for (const auto& [key, connection] : t.ostrel().language.registry->servers())
            if (connection.get() == &served.connection())
                scope = key.scope;
        return scope;
    };

    std::ofstream(mine / "a.txt") << "teh";
    t.open(mine / "a.txt");
    auto trusted = t.served();
    ASSERT_NE(trusted, nullptr) << t.ostrel().notices.status_text();
    ASSERT_TRUE(settle_long(t.w, [&] { return trusted->ready; }));
    ASSERT_TRUE(scope_of(*trusted));
    EXPECT_TRUE(scope_of(*trusted)->trusted);

    std::ofstream(sent / "b.txt") << "teh";
    std::ofstream(sent / "c.txt") << "teh";
    for (const fs::path& file : { sent / "b.txt", mine / "vendor" / "c.txt" }) {
        SCOPED_TRACE(file.string());
        t.id = 0;
        t.open(file);
        auto served = t.served();
        ASSERT_NE(served, nullptr) << t.ostrel().notices.status_text();
        EXPECT_NE(&served->connection(), &trusted->connection());
        auto scope = scope_of(*served);
        ASSERT_TRUE(scope);
        EXPECT_FALSE(scope->trusted);
        EXPECT_EQ(scope->folder, sent);
    }
}

} // namespace
