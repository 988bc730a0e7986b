#include <gtest/gtest.h>

#include <set>

#include "app/settings/profile_mutations.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::settings::Settings;
using app::settings::remote::Profile;
using app::settings::remote::Protocol;

Profile connection(Protocol protocol, std::string name, std::string endpoint)
{
    Profile p;
    p.protocol = protocol;
    p.name = std::move(name);
    p.endpoint = std::move(endpoint);
    return p;
}

TEST(ProfileMutations, SavedConnectionReplacesItsNamesakeOfTheSameProtocol)
{
    Settings s;
    s.remote_connections = { connection(Protocol::Ftp, "home", "a"), connection(Protocol::Smb, "office", "b") };
    app::settings::save_connection(s, connection(Protocol::Ftp, "home", "c"));
    app::settings::save_connection(s, connection(Protocol::Webdav, "office", "d"));
    ASSERT_EQ(s.remote_connections.size(), 3u);
    EXPECT_EQ(s.remote_connections[0].name, "office");
    EXPECT_EQ(s.remote_connections[1].endpoint, "c"); // moved to the end, then the WebDAV one
    EXPECT_EQ(s.remote_connections[2].protocol, Protocol::Webdav);

    app::settings::remove_connection(s, connection(Protocol::Ftp, "home", "ignored"));
    ASSERT_EQ(s.remote_connections.size(), 2u);
    EXPECT_EQ(s.remote_connections[0].protocol, Protocol::Smb);
}

TEST(ProfileMutations, TrustedFoldersAreAddedOnceAndRemovedWithTheirLinks)
{
    Settings s;
    s.trusted_folders = { "/work", "/src/lib" };
    s.trust_usage["/work"] = { 10, true, std::nullopt };
    s.trust_usage["/src/lib"] = { 20, false, fs::path("/work") };

    app::settings::trust_folder(s, "/work/project"); // already inside a trusted folder
    app::settings::trust_folder(s, "/other");
    EXPECT_EQ(s.trusted_folders, (std::vector<fs::path> { "/work", "/src/lib", "/other" }));

    // The folder it was added from stops following definitions into it.
    app::settings::remove_trusted_folder(s, "/src//lib/");
    EXPECT_EQ(s.trusted_folders, (std::vector<fs::path> { "/work", "/other" }));
    EXPECT_FALSE(s.trust_usage.contains("/src/lib"));
    EXPECT_FALSE(s.trust_usage.at("/work").follow_definitions);

    app::settings::set_follow_definitions(s, "/work", true);
    app::settings::set_follow_definitions(s, "/nowhere", true);
    EXPECT_TRUE(s.trust_usage.at("/work").follow_definitions);
    EXPECT_FALSE(s.trust_usage.contains("/nowhere"));
}

TEST(ProfileMutations, AFollowedDefinitionTrustsItsWorkspaceOnlyFromAFolderThatFollowsDefinitions)
{
    const std::uint64_t now = 1'000'000;
    struct Case {
        const char* source;
        const char* root;
        bool added;
    } cases[] = {
        { "/srv/work/a.ts", "/deps/lib", true },
        { "/srv/plain/a.ts", "/deps/lib", false },     // its folder does not follow definitions
        { "/elsewhere/a.ts", "/deps/lib", false },     // in no trusted folder
        { "/srv/work/a.ts", "/srv/work/vendor", false }, // trusted already
        { "/srv/work/a.ts", "/srv", false },           // holds the source
        { "/srv/work/a.ts", "/home", false },          // holds the home folder
        { "/srv/work/a.ts", "/home/u", false },
    };
    for (const auto& c : cases) {
        Settings s;
        s.trusted_folders = { "/srv/work", "/srv/plain" };
        s.trust_usage["/srv/work"] = { now - 10, true, std::nullopt };
        s.trust_usage["/srv/plain"] = { now - 10, false, std::nullopt };
        bool added = app::settings::trust_followed_workspace(s, c.source, c.root, now, "/home/u");
        EXPECT_EQ(added, c.added) << c.source << " into " << c.root;
        std::set<fs::path> trusted(s.trusted_folders.begin(), s.trusted_folders.end());
        if (!c.added) {
            EXPECT_EQ(trusted, (std::set<fs::path> { "/srv/work", "/srv/plain" })) << c.root;
            continue;
        }
        EXPECT_EQ(trusted, (std::set<fs::path> { "/srv/work", "/srv/plain", c.root }));
        EXPECT_EQ(s.trust_usage.at(c.root), (app::settings::TrustUsage { now, false, fs::path("/srv/work") }))
            << "the new folder follows nothing itself and names where it came from";
        EXPECT_EQ(s.trust_usage.at("/srv/work").last_used, now);
    }
}

TEST(ProfileMutations, FolderToTrustIsCheckedAgainstWhatThePromptShowed)
{
    base::testing::TempDir dir;
    fs::path real = fs::canonical(dir.path()) / "project";
    fs::create_directories(real);
    fs::create_directory_symlink(real, real.parent_path() / "link");

    EXPECT_EQ(app::settings::folder_to_trust(real, false).value(), real);
    EXPECT_EQ(app::settings::folder_to_trust(real, true).value(), real.parent_path());
    const std::string changed = "This folder changed. Reopen Workspace Trust to review its location.";
    for (const fs::path& p : { real.parent_path() / "link", real / "gone", real / ".." / "project" })
        EXPECT_EQ(app::settings::folder_to_trust(p, false).error().message(), changed) << p;
    EXPECT_EQ(app::settings::folder_to_trust("/", true).error().message(), "This folder has no parent");
}

TEST(ProfileMutations, NodeDistributionSourceAcceptsOnlyPlainHttpsAddresses)
{
    const std::string refused = "Enter an HTTPS distribution URL without credentials, query or fragment.";
    struct Case {
        const char* text;
        std::optional<std::string> stored; // nullopt with `ok` false: refused
        bool ok;
    };
    const Case cases[] = {
        { "  https://mirror.example/node/ ", "https://mirror.example/node", true },
        { "https://mirror.example:8443//", "https://mirror.example:8443", true },
        { "https://nodejs.org/dist/", std::nullopt, true },
        { "http://mirror.example/node", std::nullopt, false },
        { "https://user:secret@mirror.example/node", std::nullopt, false },
        { "https://mirror.example/node?x=1", std::nullopt, false },
        { "https://mirror.example/node#top", std::nullopt, false },
        { "https:///node", std::nullopt, false },
        { "https://mirror.example:port/", std::nullopt, false },
        { "", std::nullopt, false },
    };
    for (const Case& c : cases) {
        auto r = app::settings::node_distribution_source(c.text);
        ASSERT_EQ(bool(r), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(*r, c.stored) << c.text;
        else
            EXPECT_EQ(r.error().message(), refused) << c.text;
    }
}

TEST(ProfileMutations, TogglingAnExtensionRemovesEveryEntryThatNamesIt)
{
    Settings s;
    s.vscode.enabled = { "Publisher.Tool", "other.ext", "publisher.tool" };
    app::settings::toggle_enabled_extension(s, "publisher.tool");
    EXPECT_EQ(s.vscode.enabled, (std::vector<std::string> { "other.ext" }));
    app::settings::toggle_enabled_extension(s, "publisher.tool");
    EXPECT_EQ(s.vscode.enabled, (std::vector<std::string> { "other.ext", "publisher.tool" }));

    auto& policy = app::settings::extension_update_policy(s, "a.b");
    EXPECT_FALSE(policy.automatic);
    EXPECT_EQ(policy.runtime, app::settings::updates::Decision::Ask);
    policy.automatic = true;
    EXPECT_EQ(app::settings::extension_update_policy(s, "a.b").automatic, true);
}

TEST(ProfileMutations, FolderListsCompareWholeComponents)
{
    const std::vector<fs::path> folders = { "/a/proj", "/b" };
    EXPECT_EQ(*app::settings::find_containing_folder(folders, "/a/proj/src"), "/a/proj");
    EXPECT_EQ(*app::settings::find_containing_folder(folders, "/b"), "/b");
    EXPECT_EQ(app::settings::find_containing_folder(folders, "/a/proj-backup"), nullptr);
}

// Trust goes by where a path really leads: a link in a trusted folder to someone else's is
// not trusted, a link from elsewhere to a trusted folder is, and a path that leads nowhere is not.
TEST(ProfileMutations, TrustComparesResolvedPaths)
{
    base::testing::TempDir dir;
    fs::create_directories(dir / "mine" / "src");
    fs::create_directories(dir / "theirs");
    fs::create_directory_symlink(dir / "theirs", dir / "mine" / "vendor");
    fs::create_directory_symlink(dir / "mine", dir / "shortcut");
    fs::create_directories(dir / "mine-backup");
    fs::create_directories(dir / "mine" / "\xff");
    const std::vector<fs::path> folders = { fs::canonical(dir / "mine") };
    struct Case {
        const char* what;
        fs::path path;
        bool trusted;
    } cases[] = {
        { "a folder inside", dir / "mine" / "src", true },
        { "a link inside to another folder", dir / "mine" / "vendor", false },
        { "below that link", dir / "mine" / "vendor" / ".", false },
        { "climbing out with dots", dir / "mine" / "src" / ".." / ".." / "theirs", false },
        { "a link elsewhere to the trusted folder", dir / "shortcut" / "src", true },
        { "a path that does not exist", dir / "mine" / "missing", false },
        { "a sibling whose name begins the same", dir / "mine-backup", false },
        { "a name that is not UTF-8", dir / "mine" / "\xff", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::settings::path_in_folder_list(folders, c.path), c.trusted) << c.what;
    EXPECT_EQ(app::settings::canonical_folder(dir / "mine" / "vendor"), fs::canonical(dir / "theirs"));
    EXPECT_EQ(app::settings::canonical_folder(dir / "mine" / "missing"), std::nullopt);
}

} // namespace
