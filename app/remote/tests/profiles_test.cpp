/*
 * Checks the rules a remote connection profile must meet, the location built from its name, and
 * the cases where signing in would send a password readable over the network. Tests start from a
 * helper that fills in protocol, name and endpoint, change the fields a case is about, and compare
 * the answer with a table row. No server is started, so the hosts are just text to parse.
 * Validation and the cleartext check both answer with an optional, where empty means there is
 * nothing to report.
 */
#include <gtest/gtest.h>

#include "app/remote/profiles.hpp"

namespace {

using namespace app::remote;

// Sets a name that passes validation and leaves share, root, user and credential at their
// defaults, so an error comes from the endpoint or from a field the case sets itself. SMB and S3
// profiles need a share on top before they are valid.
Profile profile(Protocol protocol, std::string endpoint)
{
    Profile p;
    p.protocol = protocol;
    p.name = "home";
    p.endpoint = std::move(endpoint);
    return p;
}

// The order of rules counts where a profile breaks two of them: the S3 endpoint without a region
// also lacks keys and an AWS profile, yet the region message is the one expected. Once the region
// is given, the next row gets the message about keys.
TEST(RemoteProfiles, ValidationGivesTheFirstFailingRule)
{
    struct Case {
        std::string what;
        Profile profile;
        std::string error; // empty: valid
    };
    // Takes the profile by value and changes that copy, so the three base profiles below stay
    // valid for the rows that follow.
    auto with = [](Profile p, auto change) {
        change(p);
        return p;
    };
    // One valid base per protocol. An S3 profile may leave the endpoint empty, which means AWS
    // itself; the rules on region and keys for a custom endpoint apply once one is set.
    Profile ftp = profile(Protocol::Ftp, "ftp://example.org");
    Profile smb = with(profile(Protocol::Smb, "smb://server"), [](Profile& p) { p.share = "docs"; });
    Profile s3 = with(profile(Protocol::S3, ""), [](Profile& p) { p.share = "bucket"; });
    const std::vector<Case> cases = {
        { "plain ftp", ftp, "" },
        { "name of spaces and letters", with(ftp, [](Profile& p) { p.name = "my home box"; }), "" },
        { "name with slash", with(ftp, [](Profile& p) { p.name = "a/b"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name with backslash", with(ftp, [](Profile& p) { p.name = "a\\b"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name with tab", with(ftp, [](Profile& p) { p.name = "a\tb"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name with @", with(ftp, [](Profile& p) { p.name = "me@home"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name with #", with(ftp, [](Profile& p) { p.name = "a#b"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name with ?", with(ftp, [](Profile& p) { p.name = "a?"; }), "Enter a connection name without slashes or URL delimiters" },
        { "name ..", with(ftp, [](Profile& p) { p.name = ".."; }), "Enter a connection name without slashes or URL delimiters" },
        { "root with outer slashes", with(ftp, [](Profile& p) { p.root = "/pub/files/"; }), "" },
        { "lone slash root", with(ftp, [](Profile& p) { p.root = "/"; }), "" },
        { "root with double slash", with(ftp, [](Profile& p) { p.root = "pub//files"; }), "Invalid remote root path" },
        { "root with ..", with(ftp, [](Profile& p) { p.root = "pub/../etc"; }), "Invalid remote root path" },
        { "ftp with a folder", profile(Protocol::Ftp, "ftp://example.org/pub"), "Enter the remote root or share separately" },
        { "ftp with one slash", profile(Protocol::Ftp, "ftp://example.org/"), "" },
        { "upper-case scheme", profile(Protocol::Ftp, "FTPS://example.org"), "" },
        { "webdav with a path", profile(Protocol::Webdav, "https://example.org/dav/files"), "" },
        { "sftp for ftp", profile(Protocol::Ftp, "sftp://example.org"), "Expected a ftps or ftp server URL" },
        { "http for smb", profile(Protocol::Smb, "http://server"), "Expected a smb server URL" },
        { "not a url", profile(Protocol::Webdav, "example.org"), "Enter a complete server URL" },
        { "user in url", profile(Protocol::Webdav, "https://me@example.org"), "Use the credential fields for sign-in details" },
        { "password in url", profile(Protocol::Ftp, "ftp://me:pw@example.org"), "Use the credential fields for sign-in details" },
        { "query", profile(Protocol::Webdav, "https://example.org/?a=1"), "Use the credential fields for sign-in details" },
        { "fragment", profile(Protocol::Webdav, "https://example.org/#x"), "Use the credential fields for sign-in details" },
        { "smb with share", smb, "" },
        { "smb without share", with(smb, [](Profile& p) { p.share = ""; }), "Enter a bucket or share name" },
        { "smb password without user", with(smb, [](Profile& p) { p.credential_id = "id"; }), "Enter a username for the saved password" },
        { "smb password with user", with(smb, [](Profile& p) { p.credential_id = "id"; p.user = "me"; }), "" },
        { "s3 on aws with default keys", s3, "" },
        { "s3 key id without secret", with(s3, [](Profile& p) { p.user = "AKIA"; }), "Enter both the S3 access key ID and secret access key, or use an AWS profile" },
        { "s3 secret without key id", with(s3, [](Profile& p) { p.credential_id = "id"; }), "Enter both the S3 access key ID and secret access key, or use an AWS profile" },
        { "s3 endpoint without region", with(s3, [](Profile& p) { p.endpoint = "http://127.0.0.1:9000"; }), "Enter the region for the S3 endpoint" },
        { "s3 endpoint without keys or aws profile", with(s3, [](Profile& p) { p.endpoint = "http://127.0.0.1:9000"; p.region = "us-east-1"; }), "Choose an AWS profile or enter access keys for the custom endpoint" },
        { "s3 endpoint with aws profile", with(s3, [](Profile& p) { p.endpoint = "http://127.0.0.1:9000"; p.region = "us-east-1"; p.aws_profile = "dev"; }), "" },
        { "s3 bad bucket", with(s3, [](Profile& p) { p.share = "a/b"; }), "Enter a bucket or share name" },
    };
    for (const Case& c : cases) {
        auto error = validate_profile(c.profile);
        // The chain is read only when the expectation fails, which is when an error exists to read
        // it from.
        if (c.error.empty())
            EXPECT_FALSE(error) << c.what << ": " << error->chain();
        else {
            // Must be fatal: the next line dereferences the optional.
            ASSERT_TRUE(error) << c.what;
            EXPECT_EQ(error->message(), c.error) << c.what;
        }
    }
    // The table compares the outermost message alone; this looks at the whole list for the same
    // malformed URL.
    auto bad_url = validate_profile(profile(Protocol::Webdav, "example.org"));
    ASSERT_TRUE(bad_url);
    EXPECT_EQ(bad_url->messages().size(), 2u) << "the parser's reason is kept as the cause";
}

// The name goes in as a single component with its space unescaped, and the server's host appears
// nowhere in the location.
TEST(RemoteProfiles, AConnectionsRootIsItsProtocolsSchemeAndItsName)
{
    Profile p = profile(Protocol::Webdav, "https://example.org");
    p.name = "work files";
    auto location = connection_location(p);
    EXPECT_EQ(location.scheme, "webdav");
    EXPECT_EQ(location.components, std::vector<std::string> { "work files" });
}

} // namespace

namespace {

// A host is named only if a password is saved, the scheme is unencrypted, the protocol sends the
// password itself, and the server is not this machine. The rows drop one of these conditions at a
// time.
TEST(RemoteProfiles, APasswordCrossesTheNetworkInTheClearOnlyOverPlainSchemesToAnotherHost)
{
    struct Case {
        Protocol protocol;
        std::string endpoint;
        bool signs_in;
        std::optional<std::string> host;
    };
    const std::vector<Case> cases = {
        { Protocol::Ftp, "ftp://files.example.org", true, "files.example.org" },
        { Protocol::Webdav, "HTTP://dav.example.org:8080/dav", true, "dav.example.org" },
        { Protocol::S3, "http://10.0.0.5:9000", true, std::nullopt }, // signs, never sends its secret
        { Protocol::Ftp, "ftps://files.example.org", true, std::nullopt },
        { Protocol::Webdav, "https://dav.example.org", true, std::nullopt },
        { Protocol::Ftp, "ftp://127.0.0.1:2121", true, std::nullopt },
        { Protocol::Webdav, "http://localhost/dav", true, std::nullopt },
        { Protocol::Webdav, "http://[::1]:8080", true, std::nullopt },
        { Protocol::Ftp, "ftp://files.example.org", false, std::nullopt }, // anonymous: no password
        { Protocol::Ftp, "not a url", true, std::nullopt },
    };
    for (const auto& c : cases) {
        Profile p = profile(c.protocol, c.endpoint);
        // User and credential are set together; without them the same FTP address that names a
        // host in the first row names none.
        if (c.signs_in) {
            p.user = "me";
            p.credential_id = "id";
        }
        EXPECT_EQ(cleartext_password_host(p), c.host) << c.endpoint;
    }
}

} // namespace
