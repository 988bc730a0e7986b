// Copies to and from the FTP (plain and with TLS), WebDAV, S3 and SMB test servers through our
// backends against the peers' own clients doing the same: `curl` (FTP; WebDAV; S3 with
// --aws-sigv4), `wget -r` (a folder from FTP) and `smbclient`. One large file and many small
// files each way, the listing of the folder the many files went into, and a copy from the FTP
// server to the SMB share against the two clients one after the other.
// OSTREL_BENCH_REMOTE_MIB (default 1024) and OSTREL_BENCH_REMOTE_FILES (default 10000) size it;
// OSTREL_BENCH_REMOTE_KINDS ("ftp,s3"; default all: ftp, ftps, webdav, s3, smb, ftp-to-smb) picks
// the servers.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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

// Pairs of each one-file copy: a large file's single pair swings 10-20 % with the servers' pace,
// and the FTP one's (a tenth of a second, mostly the server's writing) by half either way, so that
// the median of six pairs still came out anywhere from 0.6 to 1.2 in runs of one tree.
// An even number, so that each side goes first as often as the other (the second of a pair
// comes out a few per cent faster).
constexpr int one_file_pairs = 14;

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
    // The peer's client back: one file of the server into `file`, the folder `remote` (which
    // holds the names of `names`) into the local folder `into`.
    std::function<void(const std::string& remote, const fs::path& file)> get_one;
    std::function<void(const std::string& remote, const std::vector<std::string>& names, const fs::path& into)> get_many;
    // Who fetches a folder, when that is not `tool`.
    std::string folder_tool {};
};

// F5 of `sources` into `destination`, as the window runs it.
void transfer(std::vector<app::remote::TreePlace> sources, app::remote::TreePlace destination,
              std::optional<std::string> name = std::nullopt)
{
    app::remote::RemoteTransfer transfer;
    transfer.sources = std::move(sources);
    transfer.destination = std::move(destination);
    transfer.new_name = std::move(name);
    auto copied = app::remote::run_remote_transfer(std::move(transfer), {}, core::CancelFlag());
    if (!copied)
        std::fprintf(stderr, "transfer: %s\n", copied.error().chain().c_str());
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `copy` holds what `original` does, file for file; a copy that is not is reported.
void check_same(const fs::path& original, const fs::path& copy, const std::string& what)
{
    auto read = [](const fs::path& path) { return base::read_file(path).value_or("\x01missing"); };
    bool same = fs::is_directory(original) ? names_in(original) == names_in(copy) : read(original) == read(copy);
    if (same && fs::is_directory(original))
        for (const auto& name : names_in(original))
            same = same && read(original / name) == read(copy / name);
    if (!same)
        std::fprintf(stderr, "%s: the copy differs from the original\n", what.c_str());
}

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
    // The large file five times each way, in turns, each onto a name nothing holds; the ratio
    // is the median of the pairs' own (the two copies of a pair share one load).
    auto remove_if_there = [&](const std::string& name) {
        auto version = backend.stat(name, core::CancelFlag());
        if (version && *version)
            (void)backend.remove(name, **version, core::CancelFlag());
    };
    // The first upload to a server that just started is 20-40 % slower for either side: one
    // untimed pair first, so that no timed pair meets it cold.
    upload_file(backend, big, "big-ours.bin");
    kind.put_one(big, "big-peer.bin");
    remove_if_there("big-ours.bin");
    remove_if_there("big-peer.bin");
    auto one = bench::paired_times(
        one_file_pairs, [&] { upload_file(backend, big, "big-ours.bin"); }, [&] { kind.put_one(big, "big-peer.bin"); },
        [&] {
            remove_if_there("big-ours.bin");
            remove_if_there("big-peer.bin");
            // Each side starts without the dirty pages of the file written before it.
            ::sync();
        });
    bench::report("remote-" + kind.name + "-copy-one-file", one, kind.tool);

    // The folder goes up as F5 sends it: each destination looked at, then the files. Three
    // pairs in turns, each into a folder of its own, so that neither side alone meets the
    // servers cold; the first pair's folders are the ones listed and fetched below.
    int ours_round = 0;
    int peer_round = 0;
    auto round_name = [](const std::string& name, int& round) {
        return round++ == 0 ? name : name + "-" + std::to_string(round);
    };
    auto [ours, theirs] = bench::median_of_pairs(
        3,
        [&] {
            app::remote::RemoteTransfer transfer;
            transfer.sources = { small_folder };
            transfer.destination = app::remote::RemotePlace { kind.backend, "", kind.name };
            transfer.new_name = round_name("many-ours", ours_round);
            auto copied = app::remote::run_remote_transfer(std::move(transfer), {}, core::CancelFlag());
            if (!copied)
                std::fprintf(stderr, "%s: %s\n", kind.name.c_str(), copied.error().chain().c_str());
        },
        [&] { kind.put_many(small_folder, round_name("many-peer", peer_round)); });
    bench::report("remote-" + kind.name + "-copy-many-files", ours, kind.tool, theirs);

    auto [listed_ours, listed_theirs] = bench::median_of_pairs(
        3, [&] { (void)backend.list("many-ours", core::CancelFlag()); }, [&] { kind.list("many-ours"); });
    bench::report("remote-" + kind.name + "-list-folder", listed_ours, kind.tool, listed_theirs);

    // Back down: the large file, then the folder of many files, each into a folder nothing
    // holds; each copy is checked against its original before the next run clears it.
    fs::path down = big.parent_path() / ("down-" + kind.name);
    auto settle = [&](const fs::path& original, const std::string& name, const std::string& what) {
        return [&, original, name, what] {
            for (const char* side : { "ours", "peer" })
                if (fs::exists(down / side / name))
                    check_same(original, down / side / name, kind.name + " " + side + " " + what);
            fs::remove_all(down);
            fs::create_directories(down / "ours");
            fs::create_directories(down / "peer");
            ::sync();
        };
    };
    remove_if_there("big.bin");
    upload_file(backend, big, "big.bin");
    app::remote::RemotePlace source { kind.backend, "big.bin", kind.name };
    auto after_one = settle(big, "big.bin", "download of one file");
    auto got = bench::paired_times(
        one_file_pairs, [&] { transfer({ source }, down / "ours"); },
        [&] { kind.get_one("big.bin", down / "peer" / "big.bin"); }, after_one);
    after_one();
    bench::report("remote-" + kind.name + "-download-one-file", got, kind.tool);

    source.path = "many-ours";
    auto names = names_in(small_folder);
    auto after_many = settle(small_folder, "many-ours", "download of many files");
    auto [many_ours, many_theirs] = bench::median_of_pairs(
        3, [&] { transfer({ source }, down / "ours"); }, [&] { kind.get_many("many-ours", names, down / "peer"); },
        after_many);
    after_many();
    bench::report("remote-" + kind.name + "-download-many-files", many_ours,
                  kind.folder_tool.empty() ? kind.tool : kind.folder_tool, many_theirs);
    fs::remove_all(down);
}

// `text` as a query value: a continuation token holds "+", "/" and "=", which a query that
// carries them as they are turns into another token.
std::string query_encoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Lines "url = …" / "output = …" for one `curl -K` that fetches every name of `names` below
// `base_url` into `into` on one connection.
fs::path curl_get_config(const fs::path& at, const std::vector<std::string>& names, const std::string& base_url,
                         const fs::path& into)
{
    std::ofstream out(at);
    for (const auto& name : names)
        out << "url = \"" << base_url << name << "\"\noutput = \"" << (into / name).string() << "\"\n";
    return at;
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

// The FTP server's URL of the profile's root, ending in "/": a root that is an absolute folder
// (a server not run as root) starts with "%2F".
std::string ftp_base(const remote_testing::VsftpdServer& server)
{
    const std::string& root = server.profile_root();
    std::string endpoint = server.endpoint();
    if (endpoint.starts_with("ftps://"))
        endpoint = "ftp://" + endpoint.substr(7);
    return endpoint + "/" + (root.starts_with('/') ? "%2F" + root.substr(1) : root) + "/";
}

std::shared_ptr<remote_api::RemoteBackend> ftp_backend(const remote_testing::VsftpdServer& server)
{
    remote_ftp::FtpSettings settings;
    settings.endpoint = server.endpoint();
    settings.root = server.profile_root();
    auto backend = remote_ftp::make_ftp_backend(std::move(settings));
    return backend ? std::shared_ptr<remote_api::RemoteBackend>(std::move(*backend)) : nullptr;
}

// One FTP server's lines, over TLS (explicit, as the backend speaks it) when it has a certificate.
void run_ftp(const remote_testing::VsftpdServer& server, bool tls, const fs::path& dir, const fs::path& big,
             const fs::path& small_folder)
{
    std::string base = ftp_base(server);
    std::vector<std::string> curl { "curl", "-s", "--disable-epsv" };
    if (tls)
        curl.insert(curl.end(), { "--ssl-reqd", "--tlsv1.2", "--tls-max", "1.2", "--cacert", server.ca_file().string() });
    auto with = [&](std::vector<std::string> more) {
        auto argv = curl;
        argv.insert(argv.end(), more.begin(), more.end());
        return argv;
    };
    std::string name = tls ? "ftps" : "ftp";
    Kind kind { name, "curl", ftp_backend(server),
                [&](const fs::path& file, const std::string& remote) { bench::run_quiet(with({ "-T", file.string(), base + remote })); },
                [&](const fs::path& folder, const std::string& remote) {
                    auto config = curl_config(dir / "ftp.curl", folder, base + remote + "/");
                    bench::run_quiet(with({ "--ftp-create-dirs", "-K", config.string() }));
                },
                [&](const std::string& remote) { bench::run_quiet(with({ base + remote + "/" })); },
                [&](const std::string& remote, const fs::path& file) { bench::run_quiet(with({ "-o", file.string(), base + remote })); },
                [&](const std::string& remote, const std::vector<std::string>&, const fs::path& into) {
                    // A folder as `wget -r` mirrors it: its listing, then each file.
                    std::vector<std::string> argv { "wget", "-q", "-r", "-nH",
                                                    "--cut-dirs=" + std::to_string(std::count(base.begin(), base.end(), '/') - 3),
                                                    "-P", into.string() };
                    std::string url = base + remote + "/";
                    if (tls) {
                        argv.insert(argv.end(), { "--secure-protocol=TLSv1_2", "--ca-certificate=" + server.ca_file().string() });
                        url = "ftps://" + url.substr(6);
                    }
                    argv.push_back(url);
                    bench::run_quiet(argv);
                },
                "wget" };
    if (kind.backend)
        run(kind, big, small_folder);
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

    // Kept to the end, as the source of the copy from one server to another.
    remote_testing::VsftpdServer ftp_server;
    std::shared_ptr<remote_api::RemoteBackend> ftp;
    if (ftp_server.error().empty() && chosen("ftp")) {
        run_ftp(ftp_server, false, dir.path(), big, small_folder);
        ftp = ftp_backend(ftp_server);
    }
    if (chosen("ftps")) {
        remote_testing::VsftpdOptions options;
        options.tls = true;
        remote_testing::VsftpdServer server(options);
        if (server.error().empty()) {
            // What our backend trusts, as a user's own CA would be.
            ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
            run_ftp(server, true, dir.path(), big, small_folder);
            ::unsetenv("SSL_CERT_FILE");
        }
    }
    {
        remote_testing::WebDavTestServer server;
        if (server.error().empty()) {
            std::string password = remote_testing::WebDavTestServer::password();
            auto backend = remote_webdav::connect_webdav({ server.endpoint(), "top", "alice", password, false });
            std::string base = server.endpoint() + "top/";
            std::string user = "alice:" + password;
            auto list = [&](const std::string& remote) {
                bench::run_quiet({ "curl", "-s", "-u", user, "-X", "PROPFIND", "-H", "Depth: 1", base + remote + "/" });
            };
            Kind kind { "webdav", "curl", backend ? *backend : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-T", file.string(), base + remote });
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-X", "MKCOL", base + remote + "/" });
                            auto config = curl_config(dir / "webdav.curl", folder, base + remote + "/");
                            bench::run_quiet({ "curl", "-s", "-u", user, "-K", config.string() });
                        },
                        list,
                        [&](const std::string& remote, const fs::path& file) {
                            bench::run_quiet({ "curl", "-s", "-u", user, "-o", file.string(), base + remote });
                        },
                        [&](const std::string& remote, const std::vector<std::string>& names, const fs::path& into) {
                            list(remote);
                            fs::create_directories(into / remote);
                            auto config = curl_get_config(dir / "webdav-get.curl", names, base + remote + "/", into / remote);
                            bench::run_quiet({ "curl", "-s", "-u", user, "-K", config.string() });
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
            auto list = [&](const std::string& remote) {
                // Every page, as a listing needs them all.
                std::string token;
                do {
                    std::string query = (token.empty() ? "" : "continuation-token=" + query_encoded(token) + "&")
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
            };
            Kind kind { "s3", "curl", backend ? *backend : nullptr,
                        [&](const fs::path& file, const std::string& remote) {
                            bench::run_quiet(with({ "-T", file.string(), base + remote }));
                        },
                        [&](const fs::path& folder, const std::string& remote) {
                            auto config = curl_config(dir / "s3.curl", folder, base + remote + "/");
                            bench::run_quiet(with({ "-K", config.string() }));
                        },
                        list,
                        [&](const std::string& remote, const fs::path& file) {
                            bench::run_quiet(with({ "-o", file.string(), base + remote }));
                        },
                        [&](const std::string& remote, const std::vector<std::string>& names, const fs::path& into) {
                            list(remote);
                            fs::create_directories(into / remote);
                            auto config = curl_get_config(dir / "s3-get.curl", names, base + remote + "/", into / remote);
                            bench::run_quiet(with({ "-K", config.string() }));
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
                        [&](const std::string& remote) { bench::run_quiet(with("cd top/" + remote + "; ls")); },
                        [&](const std::string& remote, const fs::path& file) {
                            bench::run_quiet(with("cd top; get \"" + remote + "\" \"" + file.string() + "\""));
                        },
                        [&](const std::string& remote, const std::vector<std::string>&, const fs::path& into) {
                            bench::run_quiet(with("prompt off; recurse on; cd top; lcd \"" + into.string() + "\"; mget " + remote));
                        } };
            if (kind.backend)
                run(kind, big, small_folder);

            // From the FTP server to the share: F5 between two connections against `curl`
            // piped into `smbclient` (one file) and `wget -r` then `smbclient mput` (a folder).
            if (ftp && kind.backend && chosen("ftp-to-smb")) {
                std::string base = ftp_base(ftp_server);
                std::string share = "smbclient -p " + std::to_string(server.port()) + " //127.0.0.1/files -U 'alice%"
                    + password + "' -c ";
                // Each copy is checked against its original before the next run clears it.
                auto remove_copies = [&] {
                    for (const auto& [copy, original] : { std::pair { "cross-ours.bin", big }, std::pair { "cross-peer.bin", big },
                                                          std::pair { "cross-many-ours", small_folder },
                                                          std::pair { "cross-many-peer", small_folder } })
                        if (fs::exists(server.files() / copy))
                            check_same(original, server.files() / copy, std::string("ftp to smb ") + copy);
                    fs::remove(server.files() / "cross-ours.bin");
                    fs::remove(server.files() / "cross-peer.bin");
                    fs::remove_all(server.files() / "cross-many-ours");
                    fs::remove_all(server.files() / "cross-many-peer");
                    fs::remove_all(dir / "cross");
                };
                auto [one_ours, one_theirs] = bench::median_of_pairs(
                    3,
                    [&] {
                        transfer({ app::remote::RemotePlace { ftp, "big.bin", "ftp" } },
                                 app::remote::RemotePlace { kind.backend, "", "smb" }, "cross-ours.bin");
                    },
                    [&] {
                        bench::run_quiet({ "sh", "-c", "curl -s --disable-epsv '" + base + "big.bin' | " + share
                                                           + "'cd top; put /dev/stdin cross-peer.bin'" });
                    },
                    remove_copies);
                remove_copies();
                bench::report("remote-ftp-to-smb-copy-one-file", one_ours, "curl|smbclient", one_theirs);
                auto [many_ours, many_theirs] = bench::median_of_pairs(
                    3,
                    [&] {
                        transfer({ app::remote::RemotePlace { ftp, "many-ours", "ftp" } },
                                 app::remote::RemotePlace { kind.backend, "", "smb" }, "cross-many-ours");
                    },
                    [&] {
                        fs::create_directories(dir / "cross");
                        bench::run_quiet({ "wget", "-q", "-r", "-nH",
                                           "--cut-dirs=" + std::to_string(std::count(base.begin(), base.end(), '/') - 3),
                                           "-P", (dir / "cross").string(), base + "many-ours/" });
                        bench::run_quiet(with("prompt off; cd top; mkdir cross-many-peer; cd cross-many-peer; lcd \""
                                              + (dir / "cross" / "many-ours").string() + "\"; mput *"));
                    },
                    remove_copies);
                bench::report("remote-ftp-to-smb-copy-many-files", many_ours, "wget+smbclient", many_theirs);
                remove_copies();
            }
        }
    }
    return 0;
}
