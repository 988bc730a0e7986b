// The operations every backend does alike, run against a real server of each kind. A new
// kind adds its row to `server_kinds()`: a server started in the test's own folder and a
// backend connected to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "app/remote/bounded.hpp"
#include "app/remote/documents.hpp"
#include "app/remote/transfer.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/http.hpp"
#include "remote/api/object_reader.hpp"
#include "remote/api/runtime.hpp"
#include "remote/api/testing/memory_source.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/vsftpd_server.hpp"
#include "remote/ftp/ftp_backend.hpp"
#include "remote/s3/s3_backend.hpp"
#include "remote/smb/smb_backend.hpp"
#include "remote/webdav/webdav_backend.hpp"

namespace {

namespace fs = std::filesystem;
using remote_api::RemoteBackend;
using remote_api::RemoteVersion;
using remote_testing::MemorySource;

std::vector<std::string> names_below(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_local(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One running server and what a test checks of it on the server's own side.
class ServerUnderTest {
public:
    virtual ~ServerUnderTest() = default;
    // Empty when the server runs.
    virtual std::string error() const = 0;
    // A backend on it whose steps end with "Remote server timed out" after `stall`.
    virtual std::shared_ptr<RemoteBackend> connect(std::chrono::milliseconds stall = remote_api::remote_step_deadline) const = 0;
    // Why this kind cannot run here (a missing program, no root); empty when it can.
    virtual std::string skip_reason() const { return {}; }
    // Whether the server moves a file itself (object stores leave moves to the caller).
    virtual bool moves_files() const { return true; }
    // Whether a write the server fails on its own side (a full disk) leaves nothing of it:
    // s3rver writes objects in place, where the service it stands in for stores whole ones.
    virtual bool fails_writes_whole() const { return true; }
    // Whether the server is done with an upload it saw aborted before it answers the next
    // request (webdav-server may still create the file of an aborted PUT afterwards).
    virtual bool settles_aborted_uploads() const { return true; }
    // Stores a file as another client would, and reads what the server holds (none when
    // nothing is there).
    virtual void put(const std::string& path, const std::string& bytes) const = 0;
    virtual std::optional<std::string> stored(const std::string& path) const = 0;
    // The names the server holds in a folder, whatever the backend shows of them.
    virtual std::vector<std::string> stored_names(const std::string& folder) const = 0;
    // How many files and folders the server keeps on its disk, read on the server's side.
    virtual std::size_t stored_count() const = 0;
    virtual void kill() = 0;
    // Stops the server where it is (SIGSTOP) and lets it go on again.
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// A server that keeps its files in a folder on this machine.
class FolderServer : public ServerUnderTest {
public:
    std::optional<std::string> stored(const std::string& path) const override
    {
        std::ifstream in(folder() / path, std::ios::binary);
        if (!in || fs::is_directory(folder() / path))
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> stored_names(const std::string& path) const override
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder() / path, ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t stored_count() const override
    {
        std::size_t count = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder(), ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            ++count;
        return count;
    }

protected:
    virtual fs::path folder() const = 0;
};

class FtpServer final : public FolderServer {
public:
    explicit FtpServer(const remote_testing::ServerOptions& options)
        : m_server(vsftpd_options(options))
    {
    }
    static remote_testing::VsftpdOptions vsftpd_options(const remote_testing::ServerOptions& given)
    {
        remote_testing::VsftpdOptions options;
        options.tls = given.tls;
        options.expired_certificate = given.expired_certificate;
        options.disk_kib = given.disk_kib;
        return options;
    }
    std::string error() const override { return m_server.error(); }
    std::shared_ptr<RemoteBackend> connect(std::chrono::milliseconds stall) const override
    {
        remote_ftp::FtpSettings settings;
        settings.endpoint = m_server.endpoint();
        settings.root = m_server.profile_root();
        settings.stall = stall;
        auto backend = remote_ftp::make_ftp_backend(std::move(settings));
        EXPECT_TRUE(backend) << backend.error().message();
        return backend ? std::move(*backend) : nullptr;
    }
    void put(const std::string& path, const std::string& bytes) const override { m_server.put(path, bytes); }
    void kill() override { m_server.kill(); }
    void pause() override { m_server.pause(); }
    void resume() override { m_server.resume(); }

private:
    fs::path folder() const override { return m_server.files(); }
    remote_testing::VsftpdServer m_server;
};

class WebDavServer final : public FolderServer {
public:
    explicit WebDavServer(const remote_testing::ServerOptions& options)
        : m_server(options)
    {
    }
    std::string error() const override { return m_server.error(); }
    bool settles_aborted_uploads() const override { return false; }
    std::string skip_reason() const override { return m_server.skip_reason(); }
    std::shared_ptr<RemoteBackend> connect(std::chrono::milliseconds stall) const override
    {
        auto backend = remote_webdav::connect_webdav(
            { m_server.endpoint(), "top", "alice", remote_testing::WebDavTestServer::password(), false, stall });
        EXPECT_TRUE(backend) << backend.error().message();
        return backend ? *backend : nullptr;
    }
    void put(const std::string& path, const std::string& bytes) const override { write_below(folder(), path, bytes); }
    void kill() override { m_server.kill(); }
    void pause() override { m_server.pause(); }
    void resume() override { m_server.resume(); }
    static void write_below(const fs::path& top, const std::string& path, const std::string& bytes)
    {
        fs::create_directories((top / path).parent_path());
        std::ofstream(top / path, std::ios::binary) << bytes;
    }

private:
    fs::path folder() const override { return m_server.files(); }
    remote_testing::WebDavTestServer m_server;
};

class SmbServer final : public FolderServer {
public:
    explicit SmbServer(const remote_testing::ServerOptions& options)
        : m_server(options)
    {
    }
    std::string error() const override { return m_server.error(); }
    std::string skip_reason() const override { return m_server.skip_reason(); }
    std::shared_ptr<RemoteBackend> connect(std::chrono::milliseconds stall) const override
    {
        auto backend = remote_smb::connect_smb(
            { m_server.endpoint(), "files", "top", "alice", remote_testing::SambaTestServer::password(), stall, OSTREL_SMB_WORKER },
            core::CancelFlag());
        EXPECT_TRUE(backend) << backend.error().message();
        return backend ? *backend : nullptr;
    }
    void put(const std::string& path, const std::string& bytes) const override
    {
        WebDavServer::write_below(folder(), path, bytes);
    }
    void kill() override { m_server.kill(); }
    void pause() override { m_server.pause(); }
    void resume() override { m_server.resume(); }

private:
    fs::path folder() const override { return m_server.files(); }
    remote_testing::SambaTestServer m_server;
};

class S3Server final : public ServerUnderTest {
public:
    explicit S3Server(const remote_testing::ServerOptions& options)
        : m_server(options)
    {
    }
    std::string error() const override { return m_server.error(); }
    std::string skip_reason() const override { return m_server.skip_reason(); }
    bool moves_files() const override { return false; }
    bool fails_writes_whole() const override { return false; }
    std::shared_ptr<RemoteBackend> connect(std::chrono::milliseconds stall) const override
    {
        remote_s3::S3Settings settings { m_server.endpoint(), "bucket", "top", "", "S3RVER", "S3RVER" };
        settings.stall = stall;
        auto backend = remote_s3::connect_s3(settings);
        EXPECT_TRUE(backend) << backend.error().message();
        return backend ? *backend : nullptr;
    }
    void put(const std::string& path, const std::string& bytes) const override
    {
        EXPECT_TRUE(m_server.put(key(path), bytes)) << path;
    }
    std::optional<std::string> stored(const std::string& path) const override { return m_server.get(key(path)); }
    std::vector<std::string> stored_names(const std::string& folder) const override
    {
        std::vector<std::string> names;
        for (std::string name : m_server.names(folder.empty() ? "top/" : "top/" + folder + "/")) {
            if (name.ends_with("/"))
                name.pop_back();
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::size_t stored_count() const override { return m_server.stored_file_count(); }
    void kill() override { m_server.kill(); }
    void pause() override { m_server.pause(); }
    void resume() override { m_server.resume(); }

private:
    static std::string key(const std::string& path) { return "top/" + remote_api::aws_uri_encode(path, true); }
    remote_testing::S3TestServer m_server;
};

struct ServerKind {
    std::string name;
    std::function<std::unique_ptr<ServerUnderTest>(remote_testing::ServerOptions)> start;
    // Whether the kind can be served over TLS (SMB carries no certificates; plain FTP's TLS
    // form is the "ftps" row).
    bool speaks_tls { true };
    friend void PrintTo(const ServerKind& kind, std::ostream* out) { *out << kind.name; }
};

std::vector<ServerKind> server_kinds()
{
    using remote_testing::ServerOptions;
    return {
        { "ftp", [](ServerOptions options) { return std::make_unique<FtpServer>(options); }, false },
        { "ftps", [](ServerOptions options) {
             options.tls = true;
             return std::make_unique<FtpServer>(options);
         } },
        { "webdav", [](ServerOptions options) { return std::make_unique<WebDavServer>(options); } },
        { "s3", [](ServerOptions options) { return std::make_unique<S3Server>(options); } },
        { "smb", [](ServerOptions options) { return std::make_unique<SmbServer>(options); }, false },
    };
}

// Bytes no text conversion leaves alone, longer than one upload chunk.
std::string binary_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    bytes.replace(0, 6, "a\r\nb\n\0", 6);
    return bytes;
}

std::string read_all(remote_api::RemoteReader& reader)
{
    std::string out;
    unsigned char buffer[100'000];
    while (true) {
        auto got = reader.read(buffer);
        EXPECT_TRUE(got) << got.error().message();
        if (!got || *got == 0)
            return out;
        out.append(reinterpret_cast<char*>(buffer), *got);
    }
}

base::Result<void> upload(const RemoteBackend& backend, const std::string& path, MemorySource& source,
                          std::optional<RemoteVersion> expected = {}, core::CancelFlag cancel = {})
{
    remote_api::UploadRequest request;
    request.reader = &source;
    request.size = source.size();
    request.expected = std::move(expected);
    return backend.upload(path, std::move(request), cancel);
}

remote_api::CopyMoveRequest move_of(const RemoteVersion& source, bool move = true)
{
    remote_api::CopyMoveRequest request;
    request.source = source;
    request.move = move;
    return request;
}

bool no_staging_file(const ServerUnderTest& server, const std::string& folder)
{
    auto names = server.stored_names(folder);
    return std::none_of(names.begin(), names.end(),
                        [](const std::string& name) { return name.starts_with(".ostrel-upload-"); });
}

// A local folder "many" of `count` small files f00, f01, … with bytes of their own, and
// those named in `large` of 2 MB; what each holds, by name.
std::map<std::string, std::string> many_files(const fs::path& at, std::size_t count, const std::set<std::string>& large = {})
{
    std::map<std::string, std::string> files;
    fs::create_directories(at / "many");
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
        std::string bytes = binary_bytes(large.contains(name) ? 2'000'000 : 1'000 + i * 997 % 9'000);
        bytes.replace(6, name.size(), name);
        std::ofstream(at / "many" / name, std::ios::binary) << bytes;
        files[name] = bytes;
    }
    return files;
}

class BackendOperations : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        server = GetParam().start({});
        if (!server->skip_reason().empty())
            GTEST_SKIP() << server->skip_reason();
        ASSERT_EQ(server->error(), "");
        backend = server->connect();
        ASSERT_TRUE(backend);
    }
    std::unique_ptr<ServerUnderTest> server;
    std::shared_ptr<RemoteBackend> backend;
    core::CancelFlag cancel;
};

TEST_P(BackendOperations, FolderUploadListStatAndReadKeepEveryByte)
{
    ASSERT_TRUE(backend->create_folder("dir", cancel));
    std::string bytes = binary_bytes(700'000);
    MemorySource source(bytes);
    std::vector<std::uint64_t> progress;
    remote_api::UploadRequest request;
    request.reader = &source;
    request.progress = [&](std::uint64_t sent) { progress.push_back(sent); };
    request.size = bytes.size();
    auto sent = backend->upload("dir/a b.bin", std::move(request), cancel);
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_TRUE(server->stored("dir/a b.bin") == bytes);
    EXPECT_TRUE(no_staging_file(*server, "dir"));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), bytes.size());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    auto root = backend->list("", cancel);
    ASSERT_TRUE(root) << root.error().message();
    ASSERT_EQ(root->size(), 1u);
    EXPECT_EQ((*root)[0].name, "dir");
    EXPECT_TRUE((*root)[0].is_dir);
    auto inside = backend->list("dir", cancel);
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 1u);
    EXPECT_EQ((*inside)[0].name, "a b.bin");
    EXPECT_EQ((*inside)[0].size, bytes.size());
    EXPECT_FALSE((*inside)[0].is_dir);
    EXPECT_GT((*inside)[0].modified, 0);

    auto version = backend->stat("dir/a b.bin", cancel);
    ASSERT_TRUE(version && *version);
    EXPECT_EQ((*version)->size, bytes.size());
    EXPECT_FALSE((*version)->is_dir);
    auto folder = backend->stat("dir", cancel);
    ASSERT_TRUE(folder && *folder);
    EXPECT_TRUE((*folder)->is_dir);
    auto missing = backend->stat("dir/none", cancel);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);

    auto read = backend->read_for_transfer("dir/a b.bin", **version, cancel);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->size, bytes.size());
    EXPECT_TRUE(read_all(*read->reader) == bytes);
    // A seek back reads from there again.
    ASSERT_TRUE(read->reader->seek(650'000));
    EXPECT_TRUE(read_all(*read->reader) == bytes.substr(650'000));
}

TEST_P(BackendOperations, ReadsRefuseWhatIsMissingChangedOrNoFile)
{
    server->put("f.txt", "first");
    ASSERT_TRUE(backend->create_folder("dir", cancel));
    auto version = backend->stat("f.txt", cancel);
    ASSERT_TRUE(version && *version);
    RemoteVersion stale = **version;
    stale.size += 1;
    struct Case {
        std::function<base::Result<remote_api::RemoteRead>()> read;
        std::string error;
    };
    const Case cases[] = {
        { [&] { return backend->read("none.txt", cancel); }, "" },
        { [&] { return backend->read("dir", cancel); }, "Expected a remote file" },
        { [&] { return backend->read_for_transfer("f.txt", stale, cancel); }, "Remote source changed: f.txt" },
        { [&] { return backend->read("../f.txt", cancel); }, "Invalid remote file" },
    };
    for (const auto& c : cases) {
        auto read = c.read();
        ASSERT_FALSE(read) << c.error;
        if (!c.error.empty()) {
            EXPECT_EQ(read.error().message(), c.error);
        }
    }
    // Rewritten with as many bytes, maybe within the same second: where versions carry a tag,
    // the tag tells the change, also from a server that does not check If-Match on reads.
    if (!version->value().etag.empty()) {
        server->put("f.txt", "fir5t");
        auto rewritten = backend->read_for_transfer("f.txt", **version, cancel);
        ASSERT_FALSE(rewritten);
        EXPECT_EQ(rewritten.error().message(), "Remote source changed: f.txt");
    }
    // A file larger than one range comes in one stream, checked by the answer it starts with.
    std::string large = binary_bytes(remote_api::RemoteObjectReader::default_range + 300'000);
    server->put("large.bin", large);
    auto large_version = backend->stat("large.bin", cancel);
    ASSERT_TRUE(large_version && *large_version);
    auto whole = backend->read_for_transfer("large.bin", **large_version, cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(read_all(*whole->reader) == large);
    if (!large_version->value().etag.empty()) {
        large[5] ^= 1;
        server->put("large.bin", large);
        auto rewritten = backend->read_for_transfer("large.bin", **large_version, cancel);
        ASSERT_FALSE(rewritten);
        EXPECT_EQ(rewritten.error().message(), "Remote source changed: large.bin");
    }
    core::CancelFlag cancelled;
    cancelled.set();
    auto refused = backend->list("", cancelled);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Remote operation cancelled");
}

// A file that grows after the transfer was planned: its download would be cut to the
// planned size and still be published, so the transfer stops at it. The first file is large,
// so that it comes down alone and the second is not read before it is done.
TEST_P(BackendOperations, ADownloadStopsAtASourceThatChangedSinceItWasPlanned)
{
    base::testing::TempDir local;
    server->put("a.txt", binary_bytes(5'000'000));
    server->put("b.txt", "planned");
    app::remote::RemoteTransfer transfer;
    transfer.sources = { app::remote::RemotePlace { backend, "a.txt", "Server" }, app::remote::RemotePlace { backend, "b.txt", "Server" } };
    transfer.destination = local.path();
    app::remote::TransferCallbacks callbacks;
    // Once a.txt is done, b.txt grows before it is read.
    bool grown = false;
    callbacks.progress = [&](const app::remote::TransferProgress& progress) {
        if (progress.entries_done == 1 && !std::exchange(grown, true))
            server->put("b.txt", "planned, and then written on for a while");
    };
    auto done = app::remote::run_remote_transfer(transfer, callbacks, cancel);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().chain(), "Transferring Server:/b.txt: Remote source changed: Server:/b.txt");
    EXPECT_EQ(names_below(local.path()), std::vector<std::string> { "a.txt" });
}

// Small files come down side by side, yet a prompt about an existing local file comes in its
// turn: with every file before it in place and none after it begun. A cancel keeps the files
// that are whole and leaves no partial one.
TEST_P(BackendOperations, ManySmallFilesComeDownWholeAndEachConflictIsAskedInItsTurn)
{
    base::testing::TempDir local;
    base::testing::TempDir made;
    auto files = many_files(made.path(), 120);
    // Made first, so that an object store holds the folder as its own marker.
    ASSERT_TRUE(backend->create_folder("many", cancel));
    for (const auto& [name, bytes] : files)
        server->put("many/" + name, bytes);
    fs::path into = local.path() / "many";
    fs::create_directories(into);
    for (const char* name : { "f05", "f25", "f80" })
        std::ofstream(into / name) << "mine";
    app::remote::RemoteTransfer transfer;
    transfer.sources = { app::remote::RemotePlace { backend, "many", "Server" } };
    transfer.destination = local.path();
    std::vector<std::string> asked;
    app::remote::TransferCallbacks callbacks;
    callbacks.ask_conflict = [&](const std::string& source, const std::string& target) {
        std::string name = fs::path(target).filename().string();
        asked.push_back(name);
        EXPECT_EQ(source, "Server:/many/" + name);
        auto held = names_below(into);
        for (const auto& other : held)
            EXPECT_FALSE(other.starts_with(".tmp")) << other << " while asking about " << name;
        for (const auto& [other, bytes] : files) {
            if (other == "f05" || other == "f25" || other == "f80")
                continue;
            bool there = std::binary_search(held.begin(), held.end(), other);
            if (other < name)
                EXPECT_TRUE(there) << other << " before " << name;
            else
                EXPECT_FALSE(there) << other << " after " << name;
        }
        app::remote::ConflictAnswer answer;
        answer.choice = name == "f05" ? app::remote::ConflictAnswer::Choice::Skip
                                      : app::remote::ConflictAnswer::Choice::Overwrite;
        return answer;
    };
    std::vector<std::uint32_t> done;
    callbacks.progress = [&](const app::remote::TransferProgress& progress) { done.push_back(progress.entries_done); };
    auto copied = app::remote::run_remote_transfer(transfer, callbacks, cancel);
    ASSERT_TRUE(copied) << copied.error().chain();
    EXPECT_EQ(asked, (std::vector<std::string> { "f05", "f25", "f80" }));
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(read_local(into / name) == (name == "f05" ? "mine" : bytes)) << name;
    EXPECT_EQ(names_below(into).size(), files.size());
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), 121u);

    // Cancelled midway into a folder of its own.
    transfer.destination = local.path() / "again";
    callbacks.ask_conflict = nullptr;
    callbacks.progress = [&](const app::remote::TransferProgress& progress) {
        if (progress.entries_done >= 30)
            cancel.set();
    };
    auto stopped = app::remote::run_remote_transfer(transfer, callbacks, cancel);
    ASSERT_TRUE(stopped) << stopped.error().chain();
    auto kept = names_below(local.path() / "again" / "many");
    EXPECT_GE(kept.size(), 29u);
    EXPECT_LT(kept.size(), files.size());
    for (const auto& name : kept)
        EXPECT_TRUE(files.contains(name) && read_local(local.path() / "again" / "many" / name) == files[name]) << name;
}

// A folder copied into a folder below itself would copy what it makes: refused before
// anything is written, below a name of another case too where the server's names fold it.
TEST_P(BackendOperations, ACopyIntoAFolderBelowItselfIsRefusedBeforeAnythingIsWritten)
{
    server->put("Dir/a.txt", "first");
    server->put("Dir/sub/b.txt", "second");
    bool folds = GetParam().name == "smb";
    for (const char* into : { "Dir/sub", "dir/sub" }) {
        SCOPED_TRACE(into);
        app::remote::RemoteTransfer transfer;
        transfer.sources = { app::remote::RemotePlace { backend, "Dir", "Server", folds } };
        transfer.destination = app::remote::RemotePlace { backend, into, "Server", folds };
        auto done = app::remote::run_remote_transfer(transfer, {}, cancel);
        if (std::string(into) == "Dir/sub" || folds) {
            ASSERT_FALSE(done);
            EXPECT_EQ(done.error().message(), "Source and destination overlap: Server:/Dir");
            EXPECT_EQ(server->stored_names("Dir/sub"), std::vector<std::string> { "b.txt" });
        }
    }
}

// Small files go up side by side, yet a prompt about an existing destination comes in its turn:
// with every file before it on the server and none after it. Enough files that the runs sent
// side by side grow past their first length, and a conflict falls inside a grown one.
TEST_P(BackendOperations, ManySmallFilesGoUpWholeAndEachConflictIsAskedInItsTurn)
{
    base::testing::TempDir local;
    auto files = many_files(local.path(), 200);
    // Made first, so that an object store holds the folder as its own marker.
    ASSERT_TRUE(backend->create_folder("many", cancel));
    server->put("many/f05", "theirs 5");
    server->put("many/f25", "theirs 25");
    server->put("many/f80", "theirs 80");
    app::remote::RemoteTransfer transfer;
    transfer.sources = { local.path() / "many" };
    transfer.destination = app::remote::RemotePlace { backend, "", "Server" };
    std::vector<std::string> asked;
    app::remote::TransferCallbacks callbacks;
    callbacks.ask_conflict = [&](const std::string& source, const std::string& target) {
        std::string name = fs::path(source).filename().string();
        asked.push_back(name);
        EXPECT_EQ(target, "Server:/many/" + name);
        // Read in one listing: an upload is published whole under its name, and every file's
        // bytes are checked once the copy is done.
        auto held = server->stored_names("many");
        for (const auto& [other, bytes] : files) {
            if (other == "f05" || other == "f25" || other == "f80")
                continue;
            bool there = std::binary_search(held.begin(), held.end(), other);
            if (other < name)
                EXPECT_TRUE(there) << other << " before " << name;
            else
                EXPECT_FALSE(there) << other << " after " << name;
        }
        app::remote::ConflictAnswer answer;
        answer.choice = name == "f05" ? app::remote::ConflictAnswer::Choice::Skip
                                      : app::remote::ConflictAnswer::Choice::Overwrite;
        return answer;
    };
    std::vector<std::uint32_t> done;
    callbacks.progress = [&](const app::remote::TransferProgress& progress) { done.push_back(progress.entries_done); };
    auto copied = app::remote::run_remote_transfer(transfer, callbacks, cancel);
    ASSERT_TRUE(copied) << copied.error().chain();
    EXPECT_EQ(asked, (std::vector<std::string> { "f05", "f25", "f80" }));
    for (const auto& [name, bytes] : files)
        EXPECT_TRUE(server->stored("many/" + name) == (name == "f05" ? "theirs 5" : bytes)) << name;
    EXPECT_TRUE(no_staging_file(*server, "many"));
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done.back(), 201u);

    // Into a folder the copy makes, files go up without a look; one that another client puts
    // there meanwhile stays theirs, and the copy fails at it.
    transfer.new_name = "fresh";
    callbacks.progress = [&](const app::remote::TransferProgress& progress) {
        if (progress.entries_done == 1)
            server->put("fresh/f30", "theirs 30");
    };
    auto fresh = app::remote::run_remote_transfer(transfer, callbacks, cancel);
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().message(), "Transferring " + (local.path() / "many" / "f30").string()) << fresh.error().chain();
    EXPECT_EQ(server->stored("fresh/f30"), "theirs 30");
    for (const auto& [name, bytes] : files) {
        if (name < "f30") {
            EXPECT_TRUE(server->stored("fresh/" + name) == bytes) << name;
        }
    }
    EXPECT_TRUE(no_staging_file(*server, "fresh"));
    EXPECT_EQ(asked.size(), 3u);
}

// A named destination that is a folder takes the copy inside, also on S3, where a folder
// may be only the prefix of the keys below it.
TEST_P(BackendOperations, ACopyOntoAFolderKnownOnlyByWhatItHoldsGoesIntoIt)
{
    server->put("box/inner.txt", "inside");
    base::testing::TempDir local;
    std::ofstream(local.path() / "up.txt") << "going up";
    app::remote::RemoteTransfer transfer;
    transfer.sources = { local.path() / "up.txt" };
    transfer.destination = app::remote::RemotePlace { backend, "box", "Server" };
    ASSERT_TRUE(app::remote::name_single_copy(transfer, cancel));
    EXPECT_FALSE(transfer.new_name);
    auto done = app::remote::run_remote_transfer(transfer, {}, cancel);
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_EQ(server->stored("box/up.txt"), "going up");
    EXPECT_EQ(server->stored("box/inner.txt"), "inside");
}

TEST_P(BackendOperations, UploadPublishesOnlyOverTheExpectedDestination)
{
    server->put("f.txt", "old");
    auto old = backend->stat("f.txt", cancel);
    ASSERT_TRUE(old && *old);
    MemorySource replacement("new bytes");
    auto replaced = upload(*backend, "f.txt", replacement, **old);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(server->stored("f.txt"), "new bytes");

    // Nothing was expected there, or something else was: the other's file stays as it is.
    MemorySource mine("mine");
    auto refused = upload(*backend, "f.txt", mine);
    ASSERT_FALSE(refused);
    MemorySource again("mine");
    auto stale = upload(*backend, "f.txt", again, **old);
    ASSERT_FALSE(stale);
    EXPECT_EQ(server->stored("f.txt"), "new bytes");
    EXPECT_TRUE(no_staging_file(*server, ""));
}

// An edited file goes back over the version the editor read, and each save's handle carries
// the next one; a file another client changed meanwhile is refused and keeps its bytes.
TEST_P(BackendOperations, AnEditedFileSavesOverWhatWasReadAndNeverOverAnotherClientsChange)
{
    bool object_store = GetParam().name == "s3";
    server->put("notes.txt", "one\n");
    app::remote::RemotePlace place { backend, "notes.txt", "Work", false };
    auto read = app::remote::read_remote_document(place, object_store, cancel);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->bytes, "one\n");

    auto saved = app::remote::write_remote_document(place, read->handle, "second\n", cancel);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(server->stored("notes.txt"), "second\n");
    auto again = app::remote::write_remote_document(place, *saved, "third\n", cancel);
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(server->stored("notes.txt"), "third\n");

    // The first handle names a version that is gone, as does the last once another client writes.
    auto stale = app::remote::write_remote_document(place, read->handle, "stale\n", cancel);
    ASSERT_FALSE(stale);
    server->put("notes.txt", "theirs!\n");
    auto refused = app::remote::write_remote_document(place, *again, "mine\n", cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), object_store ? "The S3 object changed. Your edits are still open."
                                                      : "The remote file changed. Your edits are still open.");
    EXPECT_EQ(server->stored("notes.txt"), "theirs!\n");
    EXPECT_TRUE(no_staging_file(*server, ""));

    // A folder is no file to edit, and neither is a name nothing holds.
    ASSERT_TRUE(backend->create_folder("dir", cancel));
    EXPECT_FALSE(app::remote::read_remote_document({ backend, "dir", "Work", false }, object_store, cancel));
    EXPECT_FALSE(app::remote::read_remote_document({ backend, "none.txt", "Work", false }, object_store, cancel));
}

// A whole read holds the server's announced size both ways, and an archive source reads
// the file at the offsets the archive reader asks for, backwards as well as forwards.
TEST_P(BackendOperations, WholeReadsHoldToTheAnnouncedSizeAndArchiveSourcesReadAnywhere)
{
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i)
        bytes += std::to_string(i) + ",";
    server->put("data.bin", bytes);
    auto first = backend->read("data.bin", cancel);
    ASSERT_TRUE(first) << first.error().message();
    auto whole = app::remote::read_remote_bounded(std::move(*first), 1 << 20, cancel);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(*whole, bytes);

    struct Case {
        std::int64_t announced_off_by;
        std::uint64_t limit;
        const char* message;
    };
    for (const Case& c : { Case { 0, 1000, "Remote file exceeds the preview limit" },
                           Case { +1, 1 << 20, "Remote file changed during the read" },
                           Case { -1, 1 << 20, "Remote file changed during the read" } }) {
        auto read = backend->read("data.bin", cancel);
        ASSERT_TRUE(read) << read.error().message();
        read->size = static_cast<std::uint64_t>(static_cast<std::int64_t>(read->size) + c.announced_off_by);
        auto refused = app::remote::read_remote_bounded(std::move(*read), c.limit, cancel);
        ASSERT_FALSE(refused) << c.announced_off_by;
        EXPECT_EQ(refused.error().message(), c.message) << c.announced_off_by;
    }

    auto read = backend->read("data.bin", cancel);
    ASSERT_TRUE(read) << read.error().message();
    archive_api::VirtualFile source = app::remote::remote_archive_source(std::move(*read));
    EXPECT_EQ(source.length(), bytes.size());
    for (std::uint64_t offset : { std::uint64_t { 150000 }, std::uint64_t { 10 }, bytes.size() - 7, std::uint64_t { 0 } }) {
        std::string part(7, '\0');
        auto got = source.read_exact_at(offset, std::span(reinterpret_cast<std::uint8_t*>(part.data()), part.size()));
        ASSERT_TRUE(got) << offset << ": " << got.error().message();
        EXPECT_EQ(part, bytes.substr(offset, 7)) << offset;
    }
}

// A file longer than one fetch reads whole, however the backend brings it (in ranges or in one
// stream), and from anywhere after a seek.
TEST_P(BackendOperations, AFileLongerThanOneFetchReadsWholeAndFromAnywhere)
{
    std::string bytes = binary_bytes(9'000'000);
    server->put("long.bin", bytes);
    auto version = backend->stat("long.bin", cancel);
    ASSERT_TRUE(version && *version);
    auto read = backend->read_for_transfer("long.bin", **version, cancel);
    ASSERT_TRUE(read) << read.error().message();
    // Every other piece through bytes the reader lends where it does (`lending`), as the
    // memory of what was taken goes on to hold what comes next.
    auto read_from = [&](std::uint64_t at, std::size_t most, bool lending = false) {
        std::string out;
        std::vector<unsigned char> piece(lending ? 300'000 : 1 << 20);
        EXPECT_TRUE(read->reader->seek(at));
        for (bool lend = lending; out.size() < most; lend = lending && !lend) {
            std::size_t want = std::min(piece.size(), most - out.size());
            if (auto lent = lend ? read->reader->lend(want) : std::nullopt) {
                EXPECT_TRUE(*lent) << lent->error().message();
                if (!*lent || (*lent)->empty())
                    break;
                EXPECT_LE((*lent)->size(), want);
                out.append(reinterpret_cast<const char*>((*lent)->data()), (*lent)->size());
                continue;
            }
            auto got = read->reader->read(std::span(piece.data(), want));
            EXPECT_TRUE(got) << got.error().message();
            if (!got || *got == 0)
                break;
            out.append(reinterpret_cast<const char*>(piece.data()), *got);
        }
        return out;
    };
    EXPECT_TRUE(read_from(0, bytes.size()) == bytes);
    EXPECT_TRUE(read_from(8'500'000, bytes.size()) == bytes.substr(8'500'000));
    EXPECT_EQ(read_from(100, 10), bytes.substr(100, 10));
    EXPECT_TRUE(read_from(200'000, bytes.size()) == bytes.substr(200'000));
    EXPECT_TRUE(read_from(0, bytes.size(), true) == bytes);
    EXPECT_TRUE(read_from(3'000'000, 6'000'000, true) == bytes.substr(3'000'000));
    EXPECT_EQ(read_from(100, 10, true), bytes.substr(100, 10));
    // A download writes what the reader brings, lent or read, byte for byte.
    base::testing::TempDir local;
    app::remote::RemoteTransfer transfer;
    transfer.sources = { app::remote::RemotePlace { backend, "long.bin", "Server" } };
    transfer.destination = local.path();
    auto done = app::remote::run_remote_transfer(transfer, {}, cancel);
    ASSERT_TRUE(done) << done.error().chain();
    EXPECT_TRUE(base::read_file(local.path() / "long.bin").value_or("") == bytes);
}

TEST_P(BackendOperations, CancelledUploadLeavesNothingBehind)
{
    core::CancelFlag flag;
    std::string bytes = binary_bytes(3'000'000);
    MemorySource source(bytes, [&](std::size_t sent) {
        if (sent > 600'000)
            flag.set();
    });
    auto sent = upload(*backend, "big.bin", source, std::nullopt, flag);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "Remote operation cancelled");
    EXPECT_EQ(server->stored("big.bin"), std::nullopt);
    if (server->settles_aborted_uploads()) {
        EXPECT_TRUE(no_staging_file(*server, ""));
    }
}

TEST_P(BackendOperations, RemoveTakesOnlyTheVersionThatWasSeen)
{
    server->put("f.txt", "one");
    ASSERT_TRUE(backend->create_folder("empty", cancel));
    auto seen = backend->stat("f.txt", cancel);
    ASSERT_TRUE(seen && *seen);
    server->put("f.txt", "changed");
    auto refused = backend->remove("f.txt", **seen, cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(server->stored("f.txt"), "changed");

    auto now = backend->stat("f.txt", cancel);
    ASSERT_TRUE(now && *now);
    ASSERT_TRUE(backend->remove("f.txt", **now, cancel));
    EXPECT_EQ(server->stored("f.txt"), std::nullopt);
    auto folder = backend->stat("empty", cancel);
    ASSERT_TRUE(folder && *folder);
    auto removed = backend->remove("empty", **folder, cancel);
    ASSERT_TRUE(removed) << removed.error().message();
    auto gone = backend->stat("empty", cancel);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(*gone);
}

TEST_P(BackendOperations, MoveOfAFileIsDoneOnTheServerAndACopyIsLeftToTheCaller)
{
    server->put("a.txt", "moved bytes");
    ASSERT_TRUE(backend->create_folder("to", cancel));
    auto version = backend->stat("a.txt", cancel);
    ASSERT_TRUE(version && *version);

    auto copied = backend->copy_or_move("a.txt", "to/copy.txt", move_of(**version, false), cancel);
    ASSERT_TRUE(copied);
    if (!*copied) {
        EXPECT_EQ(server->stored("to/copy.txt"), std::nullopt);
    }

    auto moved = backend->copy_or_move("a.txt", "to/b.txt", move_of(**version), cancel);
    ASSERT_TRUE(moved) << moved.error().message();
    if (!server->moves_files()) {
        // Declined without a change: the caller copies and removes the source itself.
        EXPECT_FALSE(*moved);
        EXPECT_EQ(server->stored("a.txt"), "moved bytes");
        EXPECT_EQ(server->stored("to/b.txt"), std::nullopt);
        return;
    }
    ASSERT_TRUE(*moved);
    EXPECT_EQ(server->stored("a.txt"), std::nullopt);
    EXPECT_EQ(server->stored("to/b.txt"), "moved bytes");

    // The source is gone now: a second move of it is refused and changes nothing.
    auto again = backend->copy_or_move("a.txt", "to/c.txt", move_of(**version), cancel);
    ASSERT_FALSE(again);
    EXPECT_EQ(server->stored("to/c.txt"), std::nullopt);
}

TEST_P(BackendOperations, AServerKilledDuringAnUploadIsAnErrorAndPublishesNothing)
{
    std::string bytes = binary_bytes(4'000'000);
    bool killed = false;
    MemorySource source(bytes, [&](std::size_t sent) {
        if (sent > 500'000 && !killed) {
            killed = true;
            server->kill();
        }
    });
    auto sent = upload(*backend, "big.bin", source);
    ASSERT_FALSE(sent);
    EXPECT_FALSE(sent.error().message().empty());
    EXPECT_EQ(server->stored("big.bin"), std::nullopt);
    // And the backend answers at once when asked again, with an error.
    EXPECT_FALSE(backend->list("", cancel));
}

// Faults on the server's side, each started for the test that needs it: every one a clear
// error, nothing published, what the server held before untouched.
class BackendFaults : public testing::TestWithParam<ServerKind> {
protected:
    // Starts the kind with `options` and connects; false when the test cannot go on.
    bool start(remote_testing::ServerOptions options, std::chrono::milliseconds stall = remote_api::remote_step_deadline)
    {
        server = GetParam().start(options);
        if (!server->skip_reason().empty())
            return false;
        EXPECT_EQ(server->error(), "");
        if (!server->error().empty())
            return false;
        backend = server->connect(stall);
        return backend != nullptr;
    }
    std::unique_ptr<ServerUnderTest> server;
    std::shared_ptr<RemoteBackend> backend;
    core::CancelFlag cancel;
};

TEST_P(BackendFaults, AServerThatFallsSilentTimesOutAndPublishesNothing)
{
    // Long enough that the steps that must go through (logins of the upload's lanes included)
    // fit within it beside a full test run, far below the default.
    const std::chrono::milliseconds stall = std::chrono::seconds(5);
    if (!start({}, stall))
        GTEST_SKIP() << (server ? server->skip_reason() : "");
    server->put("kept.txt", "kept");
    server->pause();
    auto started = std::chrono::steady_clock::now();
    auto listed = backend->list("", cancel);
    auto waited = std::chrono::steady_clock::now() - started;
    server->resume();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().message(), "Remote server timed out");
    // The backend's own bound ended the wait, not the default one.
    EXPECT_LT(waited, remote_api::remote_step_deadline);

    // Silent in the middle of an upload larger than one object-store part: no byte moves for
    // the stall time, the upload ends with the same error and the destination never appears.
    std::string bytes = binary_bytes(12 << 20);
    bool paused = false;
    MemorySource source(bytes, [&](std::size_t sent) {
        if (sent > 1'000'000 && !paused) {
            paused = true;
            server->pause();
        }
    });
    auto sent = upload(*backend, "big.bin", source);
    server->resume();
    ASSERT_TRUE(paused);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "Remote server timed out");
    EXPECT_EQ(server->stored("big.bin"), std::nullopt);
    EXPECT_EQ(server->stored("kept.txt"), "kept");
    // The server speaks again: so does the backend.
    auto again = backend->list("", cancel);
    EXPECT_TRUE(again) << again.error().message();
}

TEST_P(BackendFaults, AFullServerDiskIsAnErrorAndKeepsWhatWasThere)
{
    remote_testing::ServerOptions options;
    options.disk_kib = 1024;
    if (!start(options))
        GTEST_SKIP() << (server ? server->skip_reason() : "");
    server->put("kept.txt", "kept");
    std::string bytes = binary_bytes(4'000'000);
    MemorySource source(bytes);
    auto sent = upload(*backend, "big.bin", source);
    ASSERT_FALSE(sent);
    // The server's own words where it sends any; vsftpd's reply races the connection's reset.
    const std::map<std::string, std::vector<std::string>> said {
        { "ftp", { "451", "Connection reset by peer", "Broken pipe" } },
        { "ftps", { "451", "Connection reset by peer", "Broken pipe" } },
        { "webdav", { "The WebDAV server answered 500 Internal Server Error" } },
        { "s3", { "S3 answered 500 Internal Server Error: We encountered an internal error. Please try again." } },
        { "smb", { "No space left on device" } },
    };
    const auto& words = said.at(GetParam().name);
    std::string chain = sent.error().chain();
    EXPECT_TRUE(std::any_of(words.begin(), words.end(), [&](const std::string& w) { return chain.find(w) != std::string::npos; }))
        << chain;
    if (!server->fails_writes_whole())
        return;
    EXPECT_FALSE(server->stored("big.bin").has_value());

    // Replacing a file with more than fits fails the same way, and the old file stays.
    auto old = backend->stat("kept.txt", cancel);
    ASSERT_TRUE(old && *old);
    MemorySource larger(bytes);
    ASSERT_FALSE(upload(*backend, "kept.txt", larger, **old));
    EXPECT_EQ(server->stored("kept.txt"), "kept");
    EXPECT_TRUE(no_staging_file(*server, ""));
    EXPECT_TRUE(backend->list("", cancel));
}

TEST_P(BackendFaults, AnExpiredCertificateIsRefusedBeforeAnythingIsSent)
{
    if (!GetParam().speaks_tls)
        GTEST_SKIP() << GetParam().name << " is not served over TLS here";
    remote_testing::ServerOptions options;
    options.tls = true;
    options.expired_certificate = true;
    if (!start(options))
        GTEST_SKIP() << (server ? server->skip_reason() : "");
    std::size_t held = server->stored_count();
    auto listed = backend->list("", cancel);
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().chain().find("expired"), std::string::npos) << listed.error().chain();
    MemorySource source("secret bytes");
    auto sent = upload(*backend, "s.txt", source);
    ASSERT_FALSE(sent);
    EXPECT_NE(sent.error().chain().find("expired"), std::string::npos) << sent.error().chain();
    EXPECT_EQ(server->stored_count(), held);
}

// Among small files going up side by side, uploads the server fails replace nothing, leave no
// staging file and end the transfer with the first of them in order.
TEST_P(BackendFaults, FailedUploadsAmongManySmallFilesReplaceNothing)
{
    remote_testing::ServerOptions options;
    options.disk_kib = 1024;
    if (!start(options))
        GTEST_SKIP() << (server ? server->skip_reason() : "");
    base::testing::TempDir local;
    auto files = many_files(local.path(), 16, { "f06", "f09" });
    ASSERT_TRUE(backend->create_folder("many", cancel));
    server->put("many/f06", "old 6");
    server->put("many/f09", "old 9");
    app::remote::RemoteTransfer transfer;
    transfer.sources = { local.path() / "many" };
    transfer.destination = app::remote::RemotePlace { backend, "", "Server" };
    transfer.policy = app::remote::ConflictPolicy::Overwrite;
    auto copied = app::remote::run_remote_transfer(transfer, {}, cancel);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message(), "Transferring " + (local.path() / "many" / "f06").string());
    if (server->fails_writes_whole()) {
        EXPECT_EQ(server->stored("many/f06"), "old 6");
        EXPECT_EQ(server->stored("many/f09"), "old 9");
    }
    for (const auto& [name, bytes] : files) {
        auto held = server->stored("many/" + name);
        if (name < "f06") {
            EXPECT_TRUE(held == bytes) << name;
        } else if (name != "f06" && name != "f09" && held && server->fails_writes_whole()) {
            EXPECT_TRUE(held == bytes) << name << " is there but not whole";
        }
    }
    EXPECT_TRUE(no_staging_file(*server, "many"));
}

INSTANTIATE_TEST_SUITE_P(Servers, BackendFaults, testing::ValuesIn(server_kinds()),
                         [](const testing::TestParamInfo<ServerKind>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Servers, BackendOperations, testing::ValuesIn(server_kinds()),
                         [](const testing::TestParamInfo<ServerKind>& info) { return info.param.name; });

} // namespace
