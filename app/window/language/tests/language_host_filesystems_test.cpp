// Language hosts' file systems in the test window, with real language hosts (the "language-fs"
// fixture): a scheme one host registers is listed as the panels list it and edited as the
// editors edit it, read and written by another host, whose watcher hears the changes the
// provider reports, and it goes with its host; a host writes into a saved connection on a
// real FTP server only while the window trusts its folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/hosts/vscode_filesystem.hpp"
#include "app/remote/connections.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/tests/language_host_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/fs.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using app::language::Json;
using fixtures::LanguageWindow;
using fixtures::settle_long;

app::locations::ProviderPath provider_path(const char* uri) { return **app::locations::ProviderPath::parse(uri); }

// Runs the fixture's command in the host of the active editor with these arguments, and
// returns the status it reported.
Json run(LanguageWindow& t, const char* command, const Json& args)
{
    std::ofstream(t.w.place.path() / "language-fs-args.json") << args.dump();
    std::string id = std::string("vscode:ostrel-tests.language-fs:") + command;
    EXPECT_TRUE(settle_long(t.w, [&] { return language_host_offers_command(t.ostrel(), command); })) << command;
    t.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        o.notices.set_status_text("");
        run_vscode_command(o, id, window, c);
    });
    EXPECT_TRUE(settle_long(t.w, [&] { return t.status().starts_with("{"); })) << command << ": " << t.status();
    Json status = Json::parse(t.status(), nullptr, false);
    return status.is_discarded() ? Json(t.status()) : status;
}

TEST(LanguageHostFilesystems, ASchemeOfOneLanguageHostIsListedReachedAndWatchedByAnotherAndGoesWithItsHost)
{
    // One extension for both files, each file in a language host of its own.
    LanguageWindow t(std::vector<std::string> { "language-fs" });
    fs::path text = t.w.place.path() / "a.txt";
    fs::path markdown = t.w.place.path() / "b.md";
    std::ofstream(text) << "text";
    std::ofstream(markdown) << "# markdown";
    ASSERT_TRUE(t.open(text, 0)) << "the text file's language host started";
    EXPECT_EQ(run(t, "languageFs.provide", { { "scheme", "langfs" } }), (Json { { "provided", "langfs" } }));
    ASSERT_TRUE(settle_long(t.w, [&] { return extension_scheme_served(provider_path("langfs://")); }));
    EXPECT_TRUE(extension_scheme_writable(provider_path("langfs://docs")));

    // The panels' listing asks the host from this thread while no frame runs: its answer is
    // taken on the connection's thread.
    core::CancelFlag never;
    auto listed = list_extension_folder(provider_path("langfs://"), never);
    ASSERT_TRUE(listed) << listed.error().chain();
    std::vector<std::pair<std::string, bool>> rows;
    for (const auto& entry : *listed)
        rows.emplace_back(entry.name, entry.directory);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>> { { "docs", true }, { "hello.txt", false } }));

    // An editor of its text file saves back into the provider.
    auto loaded = load_extension_document(provider_path("langfs://docs/readme.md"), {});
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->text, "# Docs\n");
    EXPECT_TRUE(save_extension_document(provider_path("langfs://docs/readme.md"), "# Edited\n", loaded->stamp.encoding));
    EXPECT_EQ(app::hosts::read_provider_file(extension_schemes(), provider_path("langfs://docs/readme.md"), 1024, never).value_or(""),
              "# Edited\n");

    // The Markdown file's host reaches the scheme through workspace.fs, and its watcher hears
    // the provider's own change events, relayed by the window.
    ASSERT_TRUE(t.open(markdown, 1)) << "the Markdown file's language host started";
    EXPECT_EQ(run(t, "languageFs.read", { { "uri", "langfs:/hello.txt" } }), (Json { { "value", "from the language host\n" } }));
    EXPECT_EQ(run(t, "languageFs.read", { { "uri", "langfs:/gone.txt" } }).value("error", ""), "FileNotFound");
    EXPECT_EQ(run(t, "languageFs.watch", { { "uri", "langfs:/" } }), (Json { { "watching", "langfs:/" } }));
    EXPECT_EQ(run(t, "languageFs.write", { { "uri", "langfs:/made.txt" }, { "text", "made by the watcher" } }), (Json { { "value", nullptr } }));
    auto bytes = app::hosts::read_provider_file(extension_schemes(), provider_path("langfs://made.txt"), 1024, never);
    EXPECT_EQ(bytes.value_or("(unread)"), "made by the watcher");
    Json heard = Json::object();
    for (int i = 0; i < 20 && heard.value("heard", Json::array()).empty(); ++i)
        heard = run(t, "languageFs.heard", Json::object());
    EXPECT_EQ(heard, (Json { { "heard", { "create langfs:/made.txt" } } }));

    // The hosts end: the scheme is no longer served, and the next host may provide it.
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { stop_language_servers(o); });
    EXPECT_TRUE(settle_long(t.w, [&] { return !extension_scheme_served(provider_path("langfs://")); }));
    fs::path again = t.w.place.path() / "c.txt";
    std::ofstream(again) << "again";
    ASSERT_TRUE(t.open(again, 0)) << "a new language host started";
    EXPECT_EQ(run(t, "languageFs.provide", { { "scheme", "langfs" } }), (Json { { "provided", "langfs" } }));
    ASSERT_TRUE(settle_long(t.w, [&] { return extension_scheme_served(provider_path("langfs://")); }));
    auto relisted = list_extension_folder(provider_path("langfs://docs"), never);
    ASSERT_TRUE(relisted) << relisted.error().chain();
    ASSERT_EQ(relisted->size(), 1u);
    EXPECT_EQ(relisted->front().name, "readme.md");
}

TEST(LanguageHostFilesystems, ALanguageHostWritesIntoASavedConnectionOnlyWhileTheWindowTrustsItsFolder)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    app::settings::remote::Profile profile;
    profile.protocol = app::settings::remote::Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    LanguageWindow t(std::vector<std::string> { "language-fs" });
    // After the window's start, which sets the saved connections from its own settings.
    app::remote::connections().update({ profile }, "/config");
    struct Forget {
        ~Forget() { app::remote::connections().update({}, "/config"); }
    } forget;
    fs::path text = t.w.place.path() / "a.txt";
    std::ofstream(text) << "text";
    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders.clear(); });
    ASSERT_TRUE(t.open(text));
    Json note { { "uri", "ftp:/Files/note.txt" }, { "text", "written by a language host" } };
    Json refused = run(t, "languageFs.write", note);
    EXPECT_EQ(refused.value("error", ""), "NoPermissions") << refused.dump();
    EXPECT_NE(refused.value("message", "").find("Trust this workspace before changing remote files"), std::string::npos) << refused.dump();
    EXPECT_FALSE(fs::exists(server.files() / "note.txt"));

    t.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { t.w.place.path() }; });
    // The editor's file is trusted now, so it moves to a trusted host; a command sent while it
    // moves is answered by the host it left, and that answer no longer counts.
    ASSERT_TRUE(settle_long(t.w, [&] {
        const Ostrel& o = t.ostrel();
        auto found = o.language.documents.find(t.id);
        if (found == o.language.documents.end() || !found->second->ready || !o.language.registry)
            return false;
        for (const auto& [key, connection] : o.language.registry->servers())
            if (connection.get() == &found->second->connection())
                return key.scope.trusted;
        return false;
    })) << "the editor is served by a trusted host";
    EXPECT_EQ(run(t, "languageFs.write", note), (Json { { "value", nullptr } }));
    EXPECT_EQ(base::read_file(server.files() / "note.txt").value_or("(none)"), "written by a language host");
    EXPECT_EQ(run(t, "languageFs.read", { { "uri", "ftp:/Files/note.txt" } }), (Json { { "value", "written by a language host" } }));
}

} // namespace
