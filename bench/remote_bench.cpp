// Copies to the FTP, WebDAV, S3 and SMB test servers through our backends against the peers'
// own clients doing the same: `curl` (FTP; WebDAV; S3 with --aws-sigv4) and `smbclient`. One
// large file, many small files, and the listing of the folder the many files went into.
// OSTREL_BENCH_REMOTE_MIB (default 1024) and OSTREL_BENCH_REMOTE_FILES (default 10000) size it;
// OSTREL_BENCH_REMOTE_KINDS ("ftp,s3"; default all) picks the servers.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/remote/transfer.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/vsftpd_server.hpp"
#include "remote/ftp/ftp_backend.hpp"
#include "remote/s3/s3_backend.hpp"
#include "remote/smb/smb_backend.hpp"
#include "remote/webdav/webdav_backend.hpp"

namespace {

namespace fs = std::filesystem;

// A local file as an upload source, read in the caller's pieces.
class FileSource final : public remote_api::UploadSource {
public:
    explicit FileSource(const fs::path& path)
        : m_in(path, std::ios::binary)
    {
    }
    base::Result<std::size_t> read(std::span<unsigned char> out) override
    {
        m_in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return static_cast<std::size_t>(m_in.gcount());
    }
    base::Result<void> rewind() override
    {
        m_in.clear();
        m_in.seekg(0);
        return {};
    }

private:
    std::ifstream m_in;
};

std::uint64_t env_number(const char* name, std::uint64_t fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

double seconds_of(const std::function<void()>& body)
{
    auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool upload_file(const remote_api::RemoteBackend& backend, const fs::path& local, const std::string& remote)
{
    FileSource source(local);
    remote_api::UploadRequest request { &source, {}, fs::file_size(local), std::nullopt };
    auto done = backend.upload(remote, std::move(request), core::CancelFlag());
    if (!done)
        std::fprintf(stderr, "upload %s: %s\n", remote.c_str(), done.error().message().c_str());
    return bool(done);
}

// What one server kind runs on each side.
struct Kind {
    std::string name;
    std::string tool;
    std::shared_ptr<remote_api::RemoteBackend> backend;
    // The peer's client: one large file, the many files of `folder`, a listing of `remote`.
    std::function<void(const fs::path& file, const std::string& remote)> put_one;
    std::function<void(const fs::path& folder, const std::string& remote)> put_many;
    std::function<void(const std::string& remote)> list;
};

bool chosen(const std::string& kind)
{
    const char* kinds = std::getenv("OSTREL_BENCH_REMOTE_KINDS");
    if (!kinds || !*kinds)
        return true;
    std::string list = "," + std::string(kinds) + ",";
    return list.find("," + kind + ",") != std::string::npos;
}

void run(const Kind& kind, const fs::path& big, const fs::path& small_folder)
{
    if (!chosen(kind.name))
        return;
    const auto& backend = *kind.backend;
    // The large file three times each way, in turns, each onto a name nothing holds.
    auto remove_if_there = [&](const std::string& name) {
        auto version = backend.stat(name, core::CancelFlag());
        if (version && *version)
            (void)backend.remove(name, **version, core::CancelFlag());
    };
    auto [one_ours, one_theirs] = bench::median_of_pairs(
        3, [&] { upload_file(backend, big, "big-ours.bin"); }, [&] { kind.put_one(big, "big-peer.bin"); },
        [&] {
            remove_if_there("big-ours.bin");
            remove_if_there("big-peer.bin");
        });
    bench::report("remote-" + kind.name + "-copy-one-file", one_ours, kind.tool, one_theirs);

    double ours = 0;
    double theirs = 0;

    // The folder goes up as F5 sends it: each destination looked at, then the files.
    ours = seconds_of([&] {
        app::remote::RemoteTransfer transfer;
        transfer.sources = { small_folder };
        transfer.destination = app::remote::RemotePlace { kind.backend, "", kind.name };
        transfer.new_name = "many-ours";
        auto copied = app::remote::run_remote_transfer(std::move(transfer), {}, core::CancelFlag());
        if (!copied)
            std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), copied.error().chain().c_str());
    });
    theirs = seconds_of([&] { kind.put_many(small_folder, "many-peer"); });
    bench::report("remote-" + kind.name + "-copy-many-files", ours, kind.tool, theirs);

    auto [listed_ours, listed_theirs] = bench::median_of_pairs(
        3, [&] { (void)backend.list("many-ours", core::CancelFlag()); }, [&] { kind.list("many-ours"); });
    bench::report("remote-" + kind.name + "-list-folder", listed_ours, kind.tool, listed_theirs);
}

// Lines "upload-file = …" / "url = …" for one `curl -K` that reuses its connection.
fs::path curl_config(const fs::path& at, const fs::path& folder, const std::string& base_url)
{
    std::ofstream out(at);
    for (const auto& entry : fs::directory_iterator(folder))
        out << "upload-file = \"" << entry.path().string() << "\"\nurl = \"" << base_url << entry.path().filename().string()
            << "\"\n";
    return at;
}

} // namespace

int main()
{
    if (!bench::have_program("curl"))
        return 0;
    std::uint64_t mib = env_number("OSTREL_BENCH_REMOTE_MIB", 1024);
    std::uint64_t count = env_number("OSTREL_BENCH_REMOTE_FILES", 10000);
    base::testing::TempDir dir;
    fs::path big = dir / "big.bin";
    if (!bench::write_file(big.string(), bench::random_block(), mib << 20))
        return 1;
    fs::path small_folder = dir / "small";
    fs::create_directories(small_folder);
    auto block = bench::random_block();
    for (std::uint64_t i = 0; i < count; ++i) {
        fs::path file = small_folder / ("f" + std::to_string(i));
        std::ofstream(file, std::ios::binary).write(block.data(), static_cast<std::streamsize>(1024 + (i * 7919) % 15360));
    }

    {
        remote_testing::VsftpdServer server;
        if (server.error().empty()) {
            remote_ftp::FtpSettings settings;
            settings.endpoint = server.endpoint();
            settings.root = server.profile_root();
            auto backend = remote_ftp::make_ftp_backend(std::move(settings));
            // A root that is an absolute folder (a server not run as root) starts with "%2F".
            const std::string& root = server.profile_root();
            std::string base = server.endpoint() + "/" + (root.starts_with('/') ? "%2F" + root.substr(1) : root) + "/";
            Kind kind { "ftp", "curl", backend ? std::shared_ptr<remote_api::RemoteBackend>(std::move(*backend)) : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "--disable-epsv", "-T", file.string(), base + remote });
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            auto config = curl_config(dir / "ftp.curl", folder, base + remote + "/");
                            bench::run_quiet({ "curl", "-s", "--disable-epsv", "--ftp-create-dirs", "-K", config.string() });
                        },
                        [&](const std::string& remote) { bench::run_quiet({ "curl", "-s", "--disable-epsv", base + remote + "/" }); } };
            if (kind.backend)
                run(kind, big, small_folder);
        }
    }
    {
        remote_testing::WebDavTestServer server;
        if (server.error().empty()) {
            std::string password = remote_testing::WebDavTestServer::password();
            auto backend = remote_webdav::connect_webdav({ server.endpoint(), "top", "alice", password, false });
            std::string base = server.endpoint() + "top/";
            std::string user = "alice:" + password;
            Kind kind { "webdav", "curl", backend ? *backend : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-T", file.string(), base + remote });
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-X", "MKCOL", base + remote + "/" });
                            auto config = curl_config(dir / "webdav.curl", folder, base + remote + "/");
                            bench::run_quiet({ "curl", "-s", "-u", user, "-K", config.string() });
                        },
                        [&](const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-X", "PROPFIND", "-H", "Depth: 1", base + remote + "/" });
                        } };
            if (kind.backend)
                run(kind, big, small_folder);
        }
    }
    {
        remote_testing::S3TestServer server;
        if (server.error().empty()) {
            auto backend = remote_s3::connect_s3({ server.endpoint(), "bucket", "top", "", "S3RVER", "S3RVER" });
            std::string base = server.endpoint() + "/bucket/top/";
            std::vector<std::string> sign { "curl", "-s", "--aws-sigv4", "aws:amz:us-east-1:s3", "-u", "S3RVER:S3RVER",
                                            "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD" };
            auto with = [&](std::vector<std::string> more) {
                auto argv = sign;
                argv.insert(argv.end(), more.begin(), more.end());
                return argv;
            };
            Kind kind { "s3", "curl", backend ? *backend : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet(with({ "-T", file.string(), base + remote }));
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            auto config = curl_config(dir / "s3.curl", folder, base + remote + "/");
                            bench::run_quiet(with({ "-K", config.string() }));
                        },
                        [&](const std::string& remote) {
                            // Every page, as a listing needs them all.
                            std::string token;
                            do {
                                std::string query = (token.empty() ? "" : "continuation-token=" + token + "&")
                                    + "delimiter=%2F&list-type=2&prefix=top%2F" + remote + "%2F";
                                fs::path page = dir / "page.xml";
                                bench::run_quiet(with({ "-o", page.string(), server.endpoint() + "/bucket?" + query }));
                                std::string body = base::read_file(page).value_or("");
                                auto at = body.find("<NextContinuationToken>");
                                token.clear();
                                if (at != std::string::npos && body.find("<IsTruncated>true") != std::string::npos) {
                                    auto end = body.find("</NextContinuationToken>", at);
                                    token = body.substr(at + 23, end - at - 23);
                                }
                            } while (!token.empty());
                        } };
            if (kind.backend)
                run(kind, big, small_folder);
        }
    }
    {
        remote_testing::SambaTestServer server;
        if (server.error().empty() && bench::have_program("smbclient")) {
            std::string password = remote_testing::SambaTestServer::password();
            auto backend = remote_smb::connect_smb(
                { server.endpoint(), "files", "top", "alice", password, remote_api::remote_step_deadline, OSTREL_SMB_WORKER },
                core::CancelFlag());
            std::vector<std::string> client { "smbclient", "-p", std::to_string(server.port()), "//127.0.0.1/files",
                                              "-U", "alice%" + password, "-c" };
            auto with = [&](const std::string& commands) {
                auto argv = client;
                argv.push_back(commands);
                return argv;
            };
            Kind kind { "smb", "smbclient", backend ? *backend : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet(with("cd top; put \"" + file.string() + "\" \"" + remote + "\""));
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            bench::run_quiet(with("prompt off; cd top; mkdir " + remote + "; cd " + remote + "; lcd \""
                                                  + folder.string() + "\"; mput *"));
                        },
                        [&](const std::string& remote) { bench::run_quiet(with("cd top/" + remote + "; ls")); } };
            if (kind.backend)
                run(kind, big, small_folder);
        }
    }
    return 0;
}
