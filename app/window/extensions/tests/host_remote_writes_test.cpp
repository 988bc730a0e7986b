// Hosts writing into saved remote connections through the program's own providers: uploads
// (read back from the server), folders, deletes and renames on a real FTP server, with what is refused: the roots, the
// built-in providers, other connections, untrusted workspaces, transfers into themselves.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/vscode_filesystem.hpp"
#include "app/remote/connections.hpp"
#include "app/window/operations/host_filesystem_requests.hpp"
#include "app/window/operations/providers.hpp"
#include "base/base64.hpp"
#include "base/fs.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

namespace fs = std::filesystem;
using app::settings::remote::Profile;
using app::settings::remote::Protocol;
using base::json::Value;

// The marker text keeps an unreadable file distinct from one that exists but is empty.
std::string read(const fs::path& path) { return base::read_file(path).value_or("(unreadable)"); }

// Both callbacks capture `this`, so the object must not be copied or moved once built. `trusted`
// is read when the bridge asks, not when it is constructed, which lets a test switch trust between
// requests on the same bridge.
struct Requester {
    std::vector<Value> sent;
    bool trusted { true };
    std::shared_ptr<app::hosts::FilesystemProviderBridge> bridge
        = std::make_shared<app::hosts::FilesystemProviderBridge>([this](Value message) { sent.push_back(std::move(message)); });
    Requester() { bridge->set_trust([this] { return trusted; }); }
    // The reply is read as soon as the serving call returns, so a remote operation has to be
    // finished by then. Any number of messages other than one gives a `replies` object, which
    // can't equal `ok` and has no `code`.
    Value ask(Value params)
    {
        sent.clear();
        app::window::serve_host_filesystem_request(bridge, Value { { "op", "request" }, { "id", 9 }, { "params", std::move(params) } });
        return sent.size() == 1 ? sent.front() : Value { { "replies", sent.size() } };
    }
    // Contents travel as base64, so bytes that JSON text can't carry directly, such as a NUL,
    // survive the request.
    Value write(const std::string& uri, const std::string& bytes)
    {
        return ask(Value { { "method", "writeFile" }, { "uri", uri }, { "data", base::encode_base64(bytes) } });
    }
    // Without `overwrite` the options are left out entirely, so the refusals cover a request that
    // says nothing about replacing.
    Value move(const char* method, const std::string& from, const std::string& to, bool overwrite = false)
    {
        Value params { { "method", method }, { "uri", from }, { "target", to } };
        if (overwrite)
            params["options"] = Value { { "overwrite", true } };
        return ask(std::move(params));
    }
};

Profile ftp_profile(const remote_testing::VsftpdServer& server, std::string name)
{
    Profile profile;
    profile.protocol = Protocol::Ftp;
    profile.name = std::move(name);
    profile.endpoint = server.endpoint();
    profile.root = server.profile_root();
    return profile;
}

// Compared against whole replies, so an extra or differing field fails the test too. The id has to
// match the 9 that `ask` sends.
const Value ok { { "op", "result" }, { "id", 9 }, { "value", nullptr } };

class HostRemoteWrites : public testing::Test {
protected:
    // Both servers start with the fixture's members; a start-up error stops here, before the
    // connection list is touched and before the test body runs.
    void SetUp() override
    {
        ASSERT_EQ(server.error(), "");
        ASSERT_EQ(other.error(), "");
        app::remote::connections().update({ ftp_profile(server, "Files"), ftp_profile(other, "Other") }, "/config");
    }
    // The connection list outlives the fixture while the servers do not, so it is emptied here.
    // GoogleTest calls this even when SetUp failed.
    void TearDown() override { app::remote::connections().update({}, "/config"); }

    remote_testing::VsftpdServer server;
    remote_testing::VsftpdServer other;
    Requester host;
};

TEST_F(HostRemoteWrites, FilesGoUpThroughTheConnectionAndReplaceWhatIsThere)
{
    EXPECT_EQ(host.write("ftp://Files/new.txt", "first bytes\n"), ok);
    EXPECT_EQ(read(server.files() / "new.txt"), "first bytes\n");
    // The explicit length is needed: 6 letters, the NUL and 5 letters make 12 bytes, whereas
    // building from the literal alone would stop at the NUL and give only "second".
    EXPECT_EQ(host.write("ftp:/Files/new.txt", std::string("second\0bytes", 12)), ok) << "one slash names the same place";
    EXPECT_EQ(read(server.files() / "new.txt"), std::string("second\0bytes", 12));
    Value back = host.ask(Value { { "method", "readFile" }, { "uri", "ftp://Files/new.txt" } });
    EXPECT_EQ(back.value("value", ""), base::encode_base64(std::string("second\0bytes", 12))) << "read back from the server: " << back.dump();
    // A file the server does not have is FileNotFound, whatever the server's words for it.
    Value missing = host.ask(Value { { "method", "readFile" }, { "uri", "ftp://Files/missing.txt" } });
    EXPECT_EQ(missing.value("code", ""), "FileNotFound") << missing.dump();
    // What a panel listing would show: no staging file left beside it.
    std::vector<std::string> names;
    // The whole directory is compared with a single name, so this has to come before the folder
    // and the other files are added below.
    for (const auto& entry : fs::directory_iterator(server.files()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "new.txt" });

    server.make_folder("box");
    Value onto_folder = host.write("ftp://Files/box", "x");
    EXPECT_EQ(onto_folder.value("code", ""), "FileIsADirectory") << onto_folder.dump();
    EXPECT_TRUE(fs::is_directory(server.files() / "box"));
    // The `data` field is absent here, which is not the same as empty contents; the request is
    // refused and no file appears on the server.
    EXPECT_EQ(host.ask(Value { { "method", "writeFile" }, { "uri", "ftp://Files/a.txt" } }).value("error", ""), "Missing file contents");
    EXPECT_FALSE(fs::exists(server.files() / "a.txt"));
    // An extension's URI carries the connection's name lower-cased in its authority.
    EXPECT_EQ(host.write("ftp://files/lower.txt", "by any case\n"), ok);
    EXPECT_EQ(read(server.files() / "lower.txt"), "by any case\n");
}

TEST_F(HostRemoteWrites, TheRootsTheBuiltInProvidersAndUntrustedHostsMayNotWrite)
{
    // Keeps the registry that was installed, so the end of the test can put it back. It may be
    // null, in which case an empty registry is installed.
    auto before = app::window::provider_registry();
    app::window::ProviderRegistry builtin;
    builtin.emplace("ext-logs", std::make_shared<const app::window::ExtensionLogsProvider>(std::make_shared<app::state::ExtensionLogs>()));
    app::window::install_provider_registry(std::move(builtin));
    // The third URI is an ordinary file below the connection's root, so trust alone is what
    // refuses it. The first two are asked with trust granted, so their refusal comes from the
    // place itself.
    struct Case {
        const char* name;
        const char* uri;
        bool trusted;
    } cases[] = {
        { "a connection's root", "ftp://Files", true },
        { "a built-in provider", "ext-logs:/ostrel.log", true },
        { "an untrusted workspace's host", "ftp://Files/x.txt", false },
    };
    for (const Case& c : cases) {
        host.trusted = c.trusted;
        for (const char* method : { "writeFile", "createDirectory", "delete", "rename", "copy" }) {
            // The same parameters serve all five methods, so contents and a target are present
            // even where a method has no use for them. No case can then fail on a missing field
            // before the permission check is reached.
            Value reply = host.ask(Value { { "method", method }, { "uri", c.uri }, { "data", "eA==" }, { "target", "ftp://Files/y.txt" } });
            EXPECT_EQ(reply.value("code", ""), "NoPermissions") << c.name << " " << method << ": " << reply.dump();
        }
    }
    // The checks in the loop are EXPECTs, so a failure there still reaches this line and the
    // replaced registry does not leak into other tests.
    app::window::install_provider_registry(before ? *before : app::window::ProviderRegistry {});
    EXPECT_FALSE(fs::exists(server.files() / "x.txt"));
    EXPECT_FALSE(fs::exists(server.files() / "y.txt"));
}

TEST_F(HostRemoteWrites, FoldersAreMadeAndEntriesDeletedOnlyWhenEmptyOrFiles)
{
    EXPECT_EQ(host.ask(Value { { "method", "createDirectory" }, { "uri", "ftp://Files/made" } }), ok);
    EXPECT_TRUE(fs::is_directory(server.files() / "made"));
    // This one upload also gives the server its `full` folder, with a file in it to make the
    // delete below a non-empty one.
    server.put("full/inner.txt", "kept");
    Value full = host.ask(Value { { "method", "delete" }, { "uri", "ftp://Files/full" } });
    EXPECT_EQ(full.value("error", ""), "Removal of non-empty remote folders through workspace.fs is unsupported");
    EXPECT_EQ(read(server.files() / "full" / "inner.txt"), "kept");
    EXPECT_EQ(host.ask(Value { { "method", "delete" }, { "uri", "ftp://Files/full/inner.txt" } }), ok);
    EXPECT_FALSE(fs::exists(server.files() / "full" / "inner.txt"));
    EXPECT_EQ(host.ask(Value { { "method", "delete" }, { "uri", "ftp://Files/made" } }), ok);
    EXPECT_FALSE(fs::exists(server.files() / "made"));
    // The folder was deleted just above, so a second delete is reported as an error and not
    // quietly accepted.
    EXPECT_EQ(host.ask(Value { { "method", "delete" }, { "uri", "ftp://Files/made" } }).value("code", ""), "FileNotFound");
}

TEST_F(HostRemoteWrites, RenamesMoveOnTheServerWithinOneConnectionAsTheRulesSay)
{
    server.put("a.txt", "A");
    server.put("b.txt", "B");
    server.make_folder("dir");
    struct Case {
        const char* name;
        const char* method;
        const char* from;
        const char* to;
        const char* code;  // or empty
        const char* error; // a part of the error text, or empty
    } refusals[] = {
        { "onto an existing file", "rename", "ftp://Files/a.txt", "ftp://Files/b.txt", "FileExists", "" },
        { "into another connection", "rename", "ftp://Files/a.txt", "ftp://Other/a.txt", "Unavailable", "Transfer requires the same connection" },
        { "into its own folder", "rename", "ftp://Files/dir", "ftp://Files/dir/inner", "Unavailable", "The destination is inside the source" },
        { "a missing source", "rename", "ftp://Files/none.txt", "ftp://Files/c.txt", "FileNotFound", "" },
        { "a copy onto itself", "copy", "ftp://Files/a.txt", "ftp:/Files/a.txt", "FileExists", "" },
        { "a copy FTP cannot make on the server", "copy", "ftp://Files/a.txt", "ftp://Files/c.txt", "Unavailable", "Native transfer is unavailable" },
        { "a destination that is no place", "rename", "ftp://Files/a.txt", "nowhere", "Unavailable", "Invalid destination URI" },
    };
    for (const Case& c : refusals) {
        Value reply = host.move(c.method, c.from, c.to);
        EXPECT_EQ(reply.value("code", ""), c.code) << c.name << ": " << reply.dump();
        // For a row with an empty error text, `find("")` returns 0 and never npos, so this check
        // passes and only the code is compared.
        EXPECT_NE(reply.value("error", "").find(c.error), std::string::npos) << c.name << ": " << reply.dump();
    }
    EXPECT_EQ(read(server.files() / "a.txt"), "A");
    EXPECT_EQ(read(server.files() / "b.txt"), "B");
    // The refused transfer between connections must not have left a partial result on the second
    // server either.
    EXPECT_FALSE(fs::exists(other.files() / "a.txt"));

    // A rename onto itself succeeds without the overwrite option, unlike the copy onto itself in
    // the table, which is answered with FileExists.
    EXPECT_EQ(host.move("rename", "ftp://Files/a.txt", "ftp:/Files/a.txt"), ok) << "onto itself: nothing to do";
    EXPECT_EQ(host.move("rename", "ftp://Files/a.txt", "ftp://Files/c.txt"), ok);
    EXPECT_EQ(read(server.files() / "c.txt"), "A");
    EXPECT_FALSE(fs::exists(server.files() / "a.txt"));
    // The same kind of rename was refused with FileExists in the table; only the overwrite option
    // differs. c.txt holds "A" from the step before, which is why b.txt must read "A" afterwards.
    EXPECT_EQ(host.move("rename", "ftp://Files/c.txt", "ftp://Files/b.txt", true), ok) << "overwrite replaces";
    EXPECT_EQ(read(server.files() / "b.txt"), "A");
    EXPECT_FALSE(fs::exists(server.files() / "c.txt"));
}

} // namespace
