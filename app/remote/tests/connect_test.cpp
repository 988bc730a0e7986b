/*
 * Runs saved remote connections against servers started on this machine and checks what they
 * connect to, list and refuse. Profiles built in memory go to a SavedConnection, to
 * connect_profile or to the shared registry, and a listing through the resulting backend shows
 * whether endpoint, root and credentials got through. The registry and the process environment
 * outlive a single test, so tests that fill the registry empty it as their last step, and
 * environment changes live in a scope object that undoes them. The credential lookup and the
 * overlap rule between locations are checked from tables of cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "app/remote/connect.hpp"
#include "app/remote/connections.hpp"
#include "base/testing/temp_dir.hpp"
#include "remote/s3/aws_credentials.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using app::remote::SavedConnection;
using app::settings::remote::Profile;
using app::settings::remote::Protocol;

// No user or credential is set, and the name is fixed to "Files", which the registry tests look
// up. A test that needs another name overwrites it afterwards.
Profile ftp_profile(std::string endpoint, std::string root)
{
    Profile profile;
    profile.protocol = Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = std::move(endpoint);
    profile.root = std::move(root);
    return profile;
}

// Two threads ask one SavedConnection for its backend, and both must get the very same object, so
// pointers are compared and not contents.
TEST(SavedConnection, ConnectsOnceAndEveryUserSharesTheBackend)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("hello.txt", "hi");
    SavedConnection saved(ftp_profile(server.endpoint(), server.profile_root()));
    core::CancelFlag cancel;
    std::shared_ptr<remote_api::RemoteBackend> first;
    std::shared_ptr<remote_api::RemoteBackend> second;
    // Only this thread writes `first`, and it is read after the join, so the result needs no lock.
    std::thread other([&] { first = *saved.connect("/config", cancel); });
    // Called before the join, so that the two calls can overlap.
    auto mine = saved.connect("/config", cancel);
    // Joined before the first ASSERT that follows: a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    other.join();
    ASSERT_TRUE(mine);
    second = *mine;
    EXPECT_EQ(first, second);
    auto listed = second->list("", cancel);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "hello.txt");
}

// A URL with the wrong scheme is refused by connect itself, while a dead server shows up only when
// something is listed.
TEST(SavedConnection, AnInvalidProfileOrAnUnreachableServerIsToldWhereItShows)
{
    SavedConnection invalid(ftp_profile("sftp://127.0.0.1", ""));
    auto refused = invalid.connect("/config", core::CancelFlag {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Expected a ftps or ftp server URL");

    // Nothing listens there: connecting sends nothing, the first listing fails.
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    // Copied while the server still runs: after the kill it is a well-formed address that no
    // longer has a server behind it.
    std::string endpoint = server.endpoint();
    server.kill();
    SavedConnection gone(ftp_profile(endpoint, ""));
    auto backend = gone.connect("/config", core::CancelFlag {});
    ASSERT_TRUE(backend) << backend.error().message();
    EXPECT_FALSE((*backend)->list("", core::CancelFlag {}));
}

} // namespace

namespace {

// In a location the first segment names the saved connection and the rest is the folder below that
// connection's root, so "Files", "docs" lists docs on the server.
TEST(Connections, AConnectionsLocationListsItsServerFolder)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("docs/a.txt", "abc");
    server.make_folder("docs/sub");
    auto& registry = app::remote::connections();
    registry.update({ ftp_profile(server.endpoint(), server.profile_root()) }, "/config");
    // Kept to be compared after the second update, where the same object has to come back.
    auto first = registry.find({ "ftp", { "Files" } });
    ASSERT_TRUE(first);

    auto listed = app::remote::list_connection_folder({ "ftp", { "Files", "docs" } }, core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    // The server may list in any order, and the checks below go by index: sorted by name, "a.txt"
    // comes before "sub".
    std::sort(listed->begin(), listed->end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ((*listed)[0].name, "a.txt");
    // The file was written with "abc", hence three bytes.
    EXPECT_EQ((*listed)[0].size, 3u);
    EXPECT_FALSE((*listed)[0].directory);
    EXPECT_TRUE((*listed)[1].directory);

    // Unchanged profiles keep their connection; another scheme or name is no connection.
    registry.update({ ftp_profile(server.endpoint(), server.profile_root()) }, "/config");
    EXPECT_EQ(registry.find({ "ftp", { "Files" } }), first);
    EXPECT_EQ(registry.find({ "smb", { "Files" } }), nullptr);
    auto unknown = app::remote::list_connection_folder({ "ftp", { "Other" } }, core::CancelFlag {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Unknown connection: Other");
    // Without any segment there is no name to look up, so the message asks for a selection and
    // does not report an unknown connection.
    auto root = app::remote::list_connection_folder({ "ftp", {} }, core::CancelFlag {});
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "Select a saved connection");
    // Extensions' URIs carry the name lower-cased; it still reaches the server.
    auto lowered = app::remote::list_connection_folder({ "ftp", { "files", "docs" } }, core::CancelFlag {});
    ASSERT_TRUE(lowered) << lowered.error().message();
    EXPECT_EQ(lowered->size(), 2u);
    // The server ends with this test, so its connection must not stay behind in the shared
    // registry.
    registry.update({}, "/config");
}

// Each row saves some names, asks for one and gives the index that must win. An exact match beats
// one that differs in case, and within either kind the later entry wins. With "Files" and "files"
// saved, "Files" finds 0 by exact match, while "FILES" matches neither exactly and so finds the
// later one, 1.
TEST(Connections, ANameMatchesWithoutCaseTheExactNameFirstAndOfTwoThatDifferOnlyInCaseTheLaterOne)
{
    struct Case {
        std::vector<std::string> saved;
        std::string asked;
        std::optional<std::size_t> found; // index into `saved`
    };
    const std::vector<Case> cases {
        { { "Files" }, "Files", 0 },
        { { "Files" }, "files", 0 },
        { { "Files" }, "FILES", 0 },
        { { "Öffentlich" }, "öffentlich", 0 }, // lower-cased beyond ASCII, as JavaScript does
        { { "Files", "files" }, "files", 1 },
        { { "Files", "files" }, "Files", 0 },
        { { "Files", "files" }, "FILES", 1 }, // one name but for case: the later one, as below
        { { "Files" }, "Filesx", std::nullopt },
        { { "Other", "Files" }, "files", 1 },
        // Two connections of one name: the later one is used, also by a lower-cased name.
        { { "Files", "Other", "Files" }, "Files", 2 },
        { { "Files", "Files" }, "files", 1 },
    };
    auto& registry = app::remote::connections();
    for (const Case& c : cases) {
        std::vector<Profile> profiles;
        for (std::size_t i = 0; i < c.saved.size(); ++i) {
            profiles.push_back(ftp_profile("ftp://127.0.0.1:" + std::to_string(i + 1), ""));
            profiles.back().name = c.saved[i];
        }
        registry.update(profiles, "/config");
        // The extra "docs" segment shows that only the first segment decides which connection is
        // found.
        auto found = registry.find({ "ftp", { c.asked, "docs" } });
        // No match becomes the same text on both sides, so one comparison covers found and not
        // found without reading through a null result.
        std::string expected = c.found ? profiles[*c.found].endpoint : "(none)";
        EXPECT_EQ(found ? found->profile().endpoint : "(none)", expected) << c.asked;
    }
    // Another scheme is another connection, whatever its case.
    EXPECT_EQ(registry.find({ "smb", { "other" } }), nullptr);
    registry.update({}, "/config");
}

} // namespace

namespace {

// The secret is handed to connect_profile beside the profile, since the profile itself holds only
// the user name.
TEST(SavedConnection, AWebDavProfileConnectsWithItsRootUserAndSecret)
{
    remote_testing::WebDavTestServer server;
    // Asked before the error, so that a machine which cannot run this server reports a skipped
    // test and not a failed one.
    if (!server.skip_reason().empty())
        GTEST_SKIP() << server.skip_reason();
    ASSERT_EQ(server.error(), "");
    std::filesystem::create_directories(server.files());
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before the server is asked for the folder.
    std::ofstream(server.files() / "note.txt") << "hi";
    Profile profile;
    profile.protocol = Protocol::Webdav;
    profile.name = "Dav";
    profile.endpoint = server.endpoint();
    profile.root = "top";
    profile.user = "alice";
    auto backend = app::remote::connect_profile(profile, remote_testing::WebDavTestServer::password(), core::CancelFlag {});
    ASSERT_TRUE(backend) << backend.error().message();
    auto listed = (*backend)->list("", core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "note.txt");
}

} // namespace

namespace {

// Sets the variables of one case and puts back what was there.
class ScopedEnvironment {
public:
    // All the listed variables are cleared first, so the AWS settings of whoever runs the tests
    // cannot decide a case. Only names in this list are put back later, so a variable used in
    // `values` has to be in the list as well.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values)
    {
        for (const char* name : { "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
                                  "AWS_REGION", "AWS_DEFAULT_REGION", "AWS_SHARED_CREDENTIALS_FILE", "AWS_CONFIG_FILE",
                                  "AWS_EC2_METADATA_SERVICE_ENDPOINT", "AWS_EC2_METADATA_DISABLED", "HOME" }) {
            const char* old = std::getenv(name);
            // The text is copied before unsetenv, after which the pointer from getenv may no
            // longer be valid. A variable that was not set is kept as nullopt, which differs from
            // one set to an empty text.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        // Has to follow the clearing loop, which would otherwise remove the values of the case
        // again.
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early or a loop goes
    // on with `continue`. Variables that did not exist before are removed, not set to an empty
    // text.
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    // One entry for each name cleared by the constructor; nullopt means it was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// An S3 connection without an access key ID signs with its AWS profile: the test's server
// checks every signature against its one key pair, so a listing that works says the right
// profile was read, and a refusal that a wrong one was.
TEST(SavedConnection, AnS3ProfileWithoutKeysSignsWithItsAwsProfile)
{
    remote_testing::S3TestServer server;
    if (!server.skip_reason().empty())
        GTEST_SKIP() << server.skip_reason();
    ASSERT_EQ(server.error(), "");
    ASSERT_TRUE(server.put("top/note.txt", "hi"));
    // Stands in for the home directory: the cases point HOME here, so that the .aws folder written
    // below is the one read.
    base::testing::TempDir home;
    // "wrong" has the right key ID with another secret, so the profile is found and read, and only
    // the server can turn it down.
    home.write(".aws/credentials", "[default]\naws_access_key_id = S3RVER\naws_secret_access_key = S3RVER\n\n"
                                   "[wrong]\naws_access_key_id=S3RVER\naws_secret_access_key=not it\n");
    // In this file a named profile has the word "profile" in its section header, while default
    // stands alone. The secret of "work" comes after the indented s3 block, so a reader that
    // stopped there or took the following line as part of it would lose the key. "empty" exists
    // but has only a region, which separates a missing profile from one without keys.
    home.write(".aws/config", "[default]\nregion = us-east-1\n[profile work]\nregion = eu-west-1\n"
                              "aws_access_key_id = S3RVER\ns3 =\n  addressing_style = path\naws_secret_access_key = S3RVER\n"
                              "[profile empty]\nregion = us-east-1\n");
    // Lies outside .aws, so it is reached only through AWS_SHARED_CREDENTIALS_FILE; that case also
    // points HOME to a folder that does not exist.
    home.write("other/credentials", "[moved]\naws_access_key_id = S3RVER\naws_secret_access_key = S3RVER\n");
    std::string h = home.path().string();
    // Leaves user and credential_id empty, which is what sends the connection to its AWS profile
    // for keys.
    auto s3_profile = [&](std::string aws_profile) {
        Profile profile;
        profile.protocol = Protocol::S3;
        profile.name = "Bucket";
        profile.endpoint = server.endpoint();
        profile.share = "bucket";
        profile.root = "top";
        profile.region = "us-east-1";
        profile.aws_profile = std::move(aws_profile);
        return profile;
    };
    struct Case {
        std::string aws_profile;
        std::vector<std::pair<std::string, std::string>> environment;
        // Empty when the listing works; else the error, or "403" for a refused signature.
        std::string error;
    };
    const Case cases[] = {
        { "default", { { "HOME", h } }, "" },
        { "wrong", { { "HOME", h } }, "403" },
        { "work", { { "HOME", h } }, "" }, // the config file's keys, around a nested setting
        { "moved", { { "HOME", "/nonexistent" }, { "AWS_SHARED_CREDENTIALS_FILE", h + "/other/credentials" } }, "" },
        { "absent", { { "HOME", h } }, "AWS profile not found: absent" },
        { "empty", { { "HOME", h } }, "AWS profile has no access key: empty" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aws_profile);
        // Lives to the end of the pass, so the case's variables are in place for both the connect
        // and the listing.
        ScopedEnvironment environment(c.environment);
        auto backend = app::remote::connect_profile(s3_profile(c.aws_profile), "", core::CancelFlag {});
        // A profile that is missing or has no key fails here, before anything is listed. A row
        // that should have worked also fails here, since its expected text is empty and the
        // message is not.
        if (!backend) {
            EXPECT_EQ(backend.error().message(), c.error);
            continue;
        }
        auto listed = (*backend)->list("", core::CancelFlag {});
        if (c.error.empty()) {
            ASSERT_TRUE(listed) << listed.error().message();
            ASSERT_EQ(listed->size(), 1u);
            EXPECT_EQ((*listed)[0].name, "note.txt");
        } else {
            // A wrong secret cannot be noticed while connecting, so it comes back from the server
            // as a refused listing. Only the start of the message is compared.
            ASSERT_FALSE(listed);
            EXPECT_TRUE(listed.error().message().starts_with("S3 answered 403")) << listed.error().message();
        }
    }
    // Typed keys win over any profile.
    ScopedEnvironment environment({ { "HOME", h } });
    // The profile "wrong" was refused in the table above, so a listing that works now can only
    // have been signed with the typed pair.
    Profile typed = s3_profile("wrong");
    typed.user = "S3RVER";
    typed.credential_id = "saved";
    auto backend = app::remote::connect_profile(typed, "S3RVER", core::CancelFlag {});
    ASSERT_TRUE(backend) << backend.error().message();
    EXPECT_TRUE((*backend)->list("", core::CancelFlag {})) << "the typed keys sign";
}

// A connection to AWS itself with neither keys nor a profile takes what the AWS tools
// would: the environment first, then AWS_PROFILE or the default profile of the files, then
// the role of the machine from its instance metadata service.
TEST(SavedConnection, AwsDefaultCredentialsComeFromTheEnvironmentThenTheFiles)
{
    // Plays the instance metadata service; the rows that reach it expect its role keys, session
    // token and region.
    remote_testing::InstanceMetadataServer metadata;
    ASSERT_EQ(metadata.error(), "");
    // Nothing listens there: a machine without the service.
    std::string no_service = "http://127.0.0.1:" + std::to_string(remote_testing::free_loopback_port());
    base::testing::TempDir home;
    // Each source has its own key names (FILEKEY, TEMPKEY, ENVKEY), so the result shows where it
    // was taken from.
    home.write(".aws/credentials", "[default]\naws_access_key_id = FILEKEY\naws_secret_access_key = filesecret\n"
                                   "[temp]\naws_access_key_id = TEMPKEY\naws_secret_access_key = tempsecret\n"
                                   "aws_session_token = token\n");
    home.write(".aws/config", "[default]\nregion = eu-central-1\n[profile temp]\nregion = ap-south-1\n");
    std::string h = home.path().string();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        // access key, secret, token, region; or the error.
        std::array<std::string, 4> found;
        std::string error;
    };
    // Keys and region are found separately: the default profile joins keys from one file with the
    // region from the other, and AWS_REGION replaces the instance's region while its keys stay. An
    // access key without its secret in the environment is passed over, so FILEKEY is found and not
    // ENVKEY. An AWS_PROFILE that does not exist is an error, with no fall back to the default
    // profile that is there.
    const Case cases[] = {
        { "the default profile", { { "HOME", h } }, { "FILEKEY", "filesecret", "", "eu-central-1" }, "" },
        { "the environment first",
          { { "HOME", h }, { "AWS_ACCESS_KEY_ID", "ENVKEY" }, { "AWS_SECRET_ACCESS_KEY", "envsecret" }, { "AWS_SESSION_TOKEN", "t" },
            { "AWS_REGION", "us-west-2" } },
          { "ENVKEY", "envsecret", "t", "us-west-2" }, "" },
        { "one key in the environment is none", { { "HOME", h }, { "AWS_ACCESS_KEY_ID", "ENVKEY" } },
          { "FILEKEY", "filesecret", "", "eu-central-1" }, "" },
        { "AWS_PROFILE", { { "HOME", h }, { "AWS_PROFILE", "temp" } }, { "TEMPKEY", "tempsecret", "token", "ap-south-1" }, "" },
        { "AWS_PROFILE not there", { { "HOME", h }, { "AWS_PROFILE", "gone" } }, {}, "AWS profile not found: gone" },
        { "the instance's role", { { "HOME", "/nonexistent" }, { "AWS_EC2_METADATA_SERVICE_ENDPOINT", metadata.endpoint() } },
          { "S3RVER", "S3RVER", "role-session", "eu-north-1" }, "" },
        { "the instance's role in the environment's region",
          { { "HOME", "/nonexistent" }, { "AWS_EC2_METADATA_SERVICE_ENDPOINT", metadata.endpoint() + "/" }, { "AWS_REGION", "us-west-2" } },
          { "S3RVER", "S3RVER", "role-session", "us-west-2" }, "" },
        { "the files before the instance", { { "HOME", h }, { "AWS_EC2_METADATA_SERVICE_ENDPOINT", metadata.endpoint() } },
          { "FILEKEY", "filesecret", "", "eu-central-1" }, "" },
        { "the instance's service turned off",
          { { "HOME", "/nonexistent" }, { "AWS_EC2_METADATA_SERVICE_ENDPOINT", metadata.endpoint() }, { "AWS_EC2_METADATA_DISABLED", "true" } },
          {}, "No AWS credentials found: enter an access key ID or an AWS profile" },
        { "nothing anywhere", { { "HOME", "/nonexistent" }, { "AWS_EC2_METADATA_SERVICE_ENDPOINT", no_service } }, {},
          "No AWS credentials found: enter an access key ID or an AWS profile" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment environment(c.environment);
        auto found = remote_s3::aws_default_credentials();
        if (!c.error.empty()) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(found) << found.error().message();
        // Compared as one array, so a failure prints all four values together.
        EXPECT_EQ((std::array<std::string, 4> { found->access_key, found->secret_key, found->session_token, found->region }),
                  c.found);
    }
}

} // namespace

namespace {

// The overlap test of transfers: two saved connections may name one server under other
// roots, and SMB names match without regard to case where FTP's do not.
TEST(Connections, ALocationLiesInsideAnotherOnTheSameServerWhicheverConnectionsNameThem)
{
    auto profile = [](Protocol protocol, std::string name, std::string endpoint, std::string share, std::string root) {
        Profile p;
        p.protocol = protocol;
        p.name = std::move(name);
        p.endpoint = std::move(endpoint);
        p.share = std::move(share);
        p.root = std::move(root);
        return p;
    };
    auto& registry = app::remote::connections();
    // "Top" and "Deep" name one server and share in different spellings: a trailing slash on the
    // endpoint, another case in the share, and doubled and outer slashes in the root. "Other"
    // differs from "Top" only in its share.
    registry.update({ profile(Protocol::Smb, "Top", "smb://nas", "Files", ""),
                      profile(Protocol::Smb, "Deep", "smb://nas/", "files", "/Projects//Web/"),
                      profile(Protocol::Smb, "Other", "smb://nas", "media", ""),
                      profile(Protocol::Ftp, "Up", "ftp://host", "", "pub"),
                      profile(Protocol::Ftp, "Sub", "ftp://host", "", "pub/Docs") },
                    "/config");
    // The relation has a direction: `inside` says whether `inner` is `outer` or lies below it.
    struct Case {
        app::locations::ProviderPath inner, outer;
        bool inside;
    };
    // Deep's root plus "site" gives Projects/Web/site, which lies in Top's projects/web because
    // SMB ignores case. Sub's pub/Docs/a lies in Up's pub/Docs but not in pub/docs, as FTP keeps
    // case. Whole segments are compared, so "Dirs" is not inside "Dir" although the text begins
    // the same.
    const Case cases[] = {
        { { "smb", { "Top", "Dir", "sub" } }, { "smb", { "Top", "Dir" } }, true },
        { { "smb", { "Top", "dir", "sub" } }, { "smb", { "Top", "Dir" } }, true },
        { { "smb", { "Top", "Dir" } }, { "smb", { "Top", "dir" } }, true },
        { { "smb", { "Top", "Dirs" } }, { "smb", { "Top", "Dir" } }, false },
        { { "smb", { "Deep", "site" } }, { "smb", { "Top", "projects", "web" } }, true },
        { { "smb", { "Top", "Projects" } }, { "smb", { "Deep", "site" } }, false },
        { { "smb", { "Other", "Dir" } }, { "smb", { "Top", "Dir" } }, false },
        { { "ftp", { "Sub", "a" } }, { "ftp", { "Up", "Docs" } }, true },
        { { "ftp", { "Sub", "a" } }, { "ftp", { "Up", "docs" } }, false },
        { { "ftp", { "Up", "Dir" } }, { "smb", { "Top", "Dir" } }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner.to_uri() + " in " + c.outer.to_uri());
        // The order of the arguments matters, inner first. No test server runs for these
        // endpoints, so the answer has to come from the saved profiles.
        EXPECT_EQ(app::remote::same_remote_endpoint(c.inner, c.outer), c.inside);
    }
    registry.update({}, "/config");
}

} // namespace
