#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include "app/runtimes/node_install.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"
#include "app/runtimes/node_download.hpp"

namespace {

using namespace app::runtimes;
namespace fs = std::filesystem;
using base::semver::Version;

std::int64_t now_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string memory_of(rnp_output_t output)
{
    std::uint8_t* buffer = nullptr;
    std::size_t length = 0;
    rnp_output_memory_get_buf(output, &buffer, &length, false);
    return std::string(reinterpret_cast<const char*>(buffer), length);
}

// Signing keys made for one test; their public half is the test's keyring.
class TestSigner {
public:
    TestSigner()
    {
        rnp_ffi_create(&m_ffi, "GPG", "GPG");
        // The test must be able to make what the verifier refuses.
        rnp_add_security_rule(m_ffi, RNP_FEATURE_HASH_ALG, "SHA1", RNP_SECURITY_OVERRIDE, 0, RNP_SECURITY_DEFAULT);
        generate("release", 0);
    }
    ~TestSigner() { rnp_ffi_destroy(m_ffi); }
    TestSigner(const TestSigner&) = delete;
    TestSigner& operator=(const TestSigner&) = delete;

    // `expiration` in seconds after creation, 0 for none.
    void generate(const std::string& user, std::uint32_t expiration, const std::string& type = R"("type":"EDDSA")")
    {
        const std::string json = fmt::format(
            R"({{"primary":{{{},"userid":"{}","usage":["sign"],"expiration":{}}}}})", type, user, expiration);
        char* results = nullptr;
        ASSERT_EQ(rnp_generate_key_json(m_ffi, json.c_str(), &results), RNP_SUCCESS);
        rnp_buffer_destroy(results);
    }

    void revoke(const std::string& user)
    {
        rnp_key_handle_t key = nullptr;
        ASSERT_EQ(rnp_locate_key(m_ffi, "userid", user.c_str(), &key), RNP_SUCCESS);
        ASSERT_EQ(rnp_key_revoke(key, 0, "SHA256", "retired", ""), RNP_SUCCESS);
        rnp_key_handle_destroy(key);
    }

    std::string public_keys() const
    {
        rnp_output_t output = nullptr;
        rnp_output_to_memory(&output, 0);
        rnp_save_keys(m_ffi, "GPG", output, RNP_LOAD_SAVE_PUBLIC_KEYS);
        std::string out = memory_of(output);
        rnp_output_destroy(output);
        return out;
    }

    struct Options {
        std::string user { "release" };
        const char* hash { "SHA256" };
        bool armored { false };
        std::int64_t created_offset { 0 };
        int count { 1 };
    };

    std::string sign(std::string_view data, const Options& options) const
    {
        std::string out;
        for (int i = 0; i < options.count; ++i) {
            rnp_input_t input = nullptr;
            rnp_output_t output = nullptr;
            rnp_op_sign_t op = nullptr;
            rnp_key_handle_t key = nullptr;
            rnp_input_from_memory(&input, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), false);
            rnp_output_to_memory(&output, 0);
            rnp_op_sign_detached_create(&op, m_ffi, input, output);
            rnp_locate_key(m_ffi, "userid", options.user.c_str(), &key);
            rnp_op_sign_add_signature(op, key, nullptr);
            rnp_op_sign_set_hash(op, options.hash);
            rnp_op_sign_set_armor(op, options.armored);
            rnp_op_sign_set_creation_time(op, static_cast<std::uint32_t>(now_seconds() + options.created_offset));
            EXPECT_EQ(rnp_op_sign_execute(op), RNP_SUCCESS);
            out += memory_of(output);
            rnp_op_sign_destroy(op);
            rnp_key_handle_destroy(key);
            rnp_output_destroy(output);
            rnp_input_destroy(input);
        }
        return out;
    }

private:
    rnp_ffi_t m_ffi { nullptr };
};

// A release as the distribution publishes it, built by the test: the archive holds
// `<stem>/bin/node`, a script that prints `printed`.
struct Release {
    std::string archive;
    std::string checksums;
};

Release make_release(const base::testing::TempDir& dir, const std::string& version, const std::string& printed,
                     bool node_as_link = false)
{
    const std::string stem = fmt::format("node-v{}-linux-x64", version);
    const fs::path work = dir / "build" / version;
    fs::remove_all(work);
    fs::create_directories(work / stem / "bin");
    dir.write(fs::relative(work / stem / "README.md", dir.path()), "docs\n");
    if (node_as_link) {
        fs::create_symlink("/bin/sh", work / stem / "bin" / "node");
    } else {
        auto node = dir.write(fs::relative(work / stem / "bin" / "node", dir.path()),
                              fmt::format("#!/bin/sh\necho v{}\n", printed));
        fs::permissions(node, fs::perms::owner_all);
    }
    base::SpawnOptions tar;
    tar.program = "tar";
    tar.args = { "-czf", (work / (stem + ".tar.gz")).string(), "-C", work.string(), stem };
    auto made = base::run_captured(tar, "", std::chrono::seconds(30));
    EXPECT_TRUE(made && made->status.success());
    Release out;
    out.archive = *base::read_file(work / (stem + ".tar.gz"));
    out.checksums = fmt::format("{}  {}.tar.gz\n{}  node-v{}-win-x64.zip\n", base::sha256_hex(out.archive), stem,
                                std::string(64, 'a'), version);
    return out;
}

class NodeInstall : public ::testing::Test {
protected:
    NodeInstallContext context()
    {
        NodeInstallContext out;
        out.runtimes_dir = dir / "config" / "runtimes" / "node";
        out.keyring = signer.public_keys();
        return out;
    }
    std::vector<std::string> listing(const fs::path& folder)
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    base::testing::TempDir dir;
    TestSigner signer;
};

TEST_F(NodeInstall, SignaturesPassOnlyFromTheKeyringWithinThePolicy)
{
    const std::string data = "checksums\n";
    TestSigner stranger;
    signer.generate("expiring", 1);
    signer.generate("revoked", 0);
    signer.generate("rsa", 0, R"("type":"RSA","length":2048)");
    struct Case {
        const char* name;
        std::string signature;
        std::string error; // empty: verified
    };
    const std::string invalid = "Invalid Node checksum signature";
    const std::string no_match = "Node checksum signature did not match a bundled release key";
    const Case cases[] = {
        { "binary", signer.sign(data, {}), "" },
        { "armored", signer.sign(data, { .armored = true }), "" },
        { "SHA-512", signer.sign(data, { .hash = "SHA512" }), "" },
        { "29 minutes ahead", signer.sign(data, { .created_offset = 29 * 60 }), "" },
        { "16 signatures", signer.sign(data, { .count = 16 }), "" },
        { "empty", "", invalid },
        { "garbage", "not a signature at all", invalid },
        { "31 minutes ahead", signer.sign(data, { .created_offset = 31 * 60 }), no_match },
        { "17 signatures", signer.sign(data, { .count = 17 }), no_match },
        { "SHA-1", signer.sign(data, { .user = "rsa", .hash = "SHA1" }), no_match },
        { "RSA with SHA-256", signer.sign(data, { .user = "rsa" }), "" },
        { "unknown key", stranger.sign(data, {}), no_match },
        { "expired key", signer.sign(data, { .user = "expiring" }), no_match },
        { "revoked key", signer.sign(data, { .user = "revoked" }), no_match },
    };
    // Revoked after it signed: the keyring knows of the revocation.
    signer.revoke("revoked");
    auto with_keys = context();
    with_keys.keyring = signer.public_keys();
    // The key made to expire after one second has.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (const auto& c : cases) {
        auto verified = verify_node_checksums(with_keys, data, c.signature);
        if (c.error.empty()) {
            EXPECT_TRUE(verified) << c.name << ": " << verified.error().chain();
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error().message(), c.error) << c.name << ": " << verified.error().chain();
        }
    }
    // Altered data fails as well.
    EXPECT_FALSE(verify_node_checksums(with_keys, "checksums!\n", signer.sign(data, {})));
    auto broken = context();
    broken.keyring = "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nnot base64\n-----END PGP PUBLIC KEY BLOCK-----\n";
    auto refused = verify_node_checksums(broken, data, signer.sign(data, {}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid bundled Node release keyring");
}

TEST_F(NodeInstall, CarriesTheReleaseKeysOfTheNodeProject)
{
    // The carried keyring reads as it is, holds each releaser's current primary key, and signs
    // for nobody else: a stranger's signature is refused as not matching, not as a broken keyring.
    rnp_ffi_t ffi = nullptr;
    ASSERT_EQ(rnp_ffi_create(&ffi, "GPG", "GPG"), RNP_SUCCESS);
    const auto keys = bundled_node_release_keys();
    rnp_input_t input = nullptr;
    ASSERT_EQ(rnp_input_from_memory(&input, reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size(), false),
              RNP_SUCCESS);
    EXPECT_EQ(rnp_load_keys(ffi, "GPG", input, RNP_LOAD_SAVE_PUBLIC_KEYS), RNP_SUCCESS);
    rnp_input_destroy(input);
    for (const char* fingerprint : { "8FCCA13FEF1D0C2E91008E09770F7A9A5AE15600",
                                     "C82FA3AE1CBEDC6BE46B9360C43CEC45C17AB93C",
                                     "5BE8A3F6C8A5C01D106C0AD820B1A390B168D356" }) {
        rnp_key_handle_t key = nullptr;
        EXPECT_EQ(rnp_locate_key(ffi, "fingerprint", fingerprint, &key), RNP_SUCCESS);
        EXPECT_NE(key, nullptr) << fingerprint;
        bool valid = false;
        if (key) {
            rnp_key_is_valid(key, &valid);
            rnp_key_handle_destroy(key);
        }
        EXPECT_TRUE(valid) << fingerprint;
    }
    rnp_ffi_destroy(ffi);

    NodeInstallContext carried;
    carried.runtimes_dir = dir / "runtimes";
    const std::string data = "checksums\n";
    auto refused = verify_node_checksums(carried, data, signer.sign(data, {}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Node checksum signature did not match a bundled release key");
}

TEST_F(NodeInstall, InstallsAVerifiedReleaseWithOneRename)
{
    auto release = make_release(dir, "22.15.0", "22.15.0");
    const auto version = *base::semver::parse("22.15.0");
    const auto where = context();
    auto installed = install_node_release(where, version, release.checksums, signer.sign(release.checksums, {}),
                                          release.archive);
    ASSERT_TRUE(installed) << installed.error().chain();
    EXPECT_EQ(*installed, where.runtimes_dir / "22.15.0" / "node");
    EXPECT_EQ(listing(where.runtimes_dir), std::vector<std::string> { "22.15.0" });
    EXPECT_EQ(listing(where.runtimes_dir / "22.15.0"), (std::vector<std::string> { ".ostrel-node", "node" }));
    EXPECT_EQ(*base::read_file(where.runtimes_dir / "22.15.0" / ".ostrel-node"), "new");
    EXPECT_EQ(fs::status(*installed).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(probe_node_versions(*installed)->text(), "22.15.0");

    // Again: refused, the installed runtime as it was.
    ASSERT_TRUE(base::write_file_atomic(where.runtimes_dir / "22.15.0" / ".ostrel-node", "assigned"));
    auto again = install_node_release(where, version, release.checksums, signer.sign(release.checksums, {}),
                                      release.archive);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "Cannot install Node version (already installed?)");
    EXPECT_EQ(*base::read_file(where.runtimes_dir / "22.15.0" / ".ostrel-node"), "assigned");
    EXPECT_EQ(listing(where.runtimes_dir), std::vector<std::string> { "22.15.0" });
}

TEST_F(NodeInstall, RefusesWhatDoesNotMatchAndLeavesNothingBehind)
{
    const auto where = context();
    auto good = make_release(dir, "22.16.0", "22.16.0");
    auto lying = make_release(dir, "22.17.0", "22.99.0");
    auto linked = make_release(dir, "22.18.0", "", true);
    auto old = make_release(dir, "22.14.0", "22.14.0");
    std::string crlf = good.checksums;
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2)
        crlf.replace(at, 1, "\r\n");
    std::string upper = good.checksums;
    std::transform(upper.begin(), upper.begin() + 64, upper.begin(), ::toupper);
    std::string third = good.checksums;
    third.insert(third.find('\n'), " extra");
    struct Case {
        const char* name;
        const char* version;
        const Release* release;
        std::string checksums;
        std::string error; // empty: installs
    };
    const Case cases[] = {
        { "below the minimum", "22.14.0", &old, old.checksums, "Unsupported Node version" },
        { "a pre-release", "24.0.0-rc.1", &good, good.checksums, "Unsupported Node version" },
        { "uppercase digest", "22.16.0", &good, upper, "Node archive checksum mismatch" },
        { "a third field", "22.16.0", &good, third, "Node archive checksum mismatch" },
        { "another release's list", "22.16.0", &good, lying.checksums, "Node archive checksum mismatch" },
        { "prints another version", "22.17.0", &lying, lying.checksums, "Extracted Node executable failed version check" },
        { "node is a link", "22.18.0", &linked, linked.checksums, "Extracted Node executable failed version check" },
        { "line ends with CR LF", "22.16.0", &good, crlf, "" },
    };
    for (const auto& c : cases) {
        auto installed = install_node_release(where, *base::semver::parse(c.version), c.checksums,
                                              signer.sign(c.checksums, {}), c.release->archive);
        if (c.error.empty()) {
            EXPECT_TRUE(installed) << c.name << ": " << installed.error().chain();
        } else {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.error().message(), c.error) << c.name;
        }
        if (fs::exists(where.runtimes_dir)) {
            for (const auto& entry : listing(where.runtimes_dir))
                EXPECT_FALSE(entry.starts_with(".tmp")) << c.name << " left " << entry;
        }
    }
}

TEST_F(NodeInstall, AFolderLeftByARemovalAndOldStagingDoNotBlockAnInstall)
{
    const auto where = context();
    auto release = make_release(dir, "22.15.0", "22.15.0");
    // A removal that could not delete the user's extra file left the folder.
    dir.write("config/runtimes/node/22.15.0/notes.txt", "mine");
    auto young = dir.write("config/runtimes/node/.tmpAbC123/node", "");
    auto old = dir.write("config/runtimes/node/.tmpOld999/node", "");
    fs::last_write_time(old.parent_path(), fs::file_time_type::clock::now() - std::chrono::hours(48));
    auto installed = install_node_release(where, *base::semver::parse("22.15.0"), release.checksums,
                                          signer.sign(release.checksums, {}), release.archive);
    ASSERT_TRUE(installed) << installed.error().chain();
    EXPECT_EQ(listing(where.runtimes_dir / "22.15.0"), (std::vector<std::string> { ".ostrel-node", "node", "notes.txt" }));
    EXPECT_TRUE(is_managed_node_runtime(where.runtimes_dir, *installed));
    EXPECT_EQ(listing(where.runtimes_dir), (std::vector<std::string> { ".tmpAbC123", "22.15.0" }));
}

TEST_F(NodeInstall, ImportsALocalArchiveOrChecksAnExecutable)
{
    const auto where = context();
    auto release = make_release(dir, "22.15.0", "22.15.0");
    const fs::path offline = dir / "offline";
    fs::create_directories(offline);
    auto archive = dir.write("offline/node-v22.15.0-linux-x64.tar.gz", release.archive);
    dir.write("offline/other-name.tar.gz", release.archive);
    dir.write("offline/node-v22.15.0-linux-arm64.tar.gz", release.archive);
    dir.write("offline/node-v23.0.0-rc.1-linux-x64.tar.gz", release.archive);

    // Nothing beside the archive yet.
    auto missing = import_node_archive(where, archive, {}, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Place SHASUMS256.txt beside the archive");
    dir.write("offline/SHASUMS256.txt", release.checksums);
    missing = import_node_archive(where, archive, {}, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Place SHASUMS256.txt.sig beside the archive");
    dir.write("offline/SHASUMS256.txt.sig", signer.sign(release.checksums, {}));

    struct Case {
        fs::path chosen;
        std::vector<std::string> requirements;
        bool is_archive;
        std::string expected; // the start of the error, or "ok"
    };
    auto node20 = dir.write("system/node", "#!/bin/sh\necho v20.11.0\n");
    fs::permissions(node20, fs::perms::owner_all);
    auto node24 = dir.write("system24/node", "#!/bin/sh\necho v24.1.0\n");
    fs::permissions(node24, fs::perms::owner_all);
    const Case cases[] = {
        { offline / "other-name.tar.gz", {}, true, "Select an official Node archive" },
        { offline / "node-v22.15.0-linux-arm64.tar.gz", {}, true, "Expected a compatible linux-x64 Node archive" },
        { offline / "node-v23.0.0-rc.1-linux-x64.tar.gz", {}, true, "Expected a compatible linux-x64 Node archive" },
        { archive, { ">=23" }, true, "Expected a compatible linux-x64 Node archive" },
        { archive, { "banana" }, true, "Invalid engines.node range banana" },
        { node20, {}, false, "Node 20.11.0 does not meet >=22.15 and []" },
        { dir / "nothing", {}, false, "Could not read Node.js version" },
        { node24, { ">=24" }, false, "ok" },
        { archive, {}, true, "ok" },
    };
    for (const auto& c : cases) {
        auto imported = import_node_archive(where, c.chosen, c.requirements, c.is_archive);
        if (c.expected == "ok") {
            ASSERT_TRUE(imported) << c.chosen << ": " << imported.error().chain();
            EXPECT_EQ(imported->checked_executable, !c.is_archive);
            EXPECT_EQ(imported->path, c.is_archive ? where.runtimes_dir / "22.15.0" / "node" : c.chosen);
        } else {
            ASSERT_FALSE(imported) << c.chosen;
            EXPECT_EQ(imported.error().chain().substr(0, c.expected.size()), c.expected) << c.chosen;
        }
    }
}

TEST_F(NodeInstall, RemovesOnlyItsOwnDownloadsAndNoneInUse)
{
    const auto where = context();
    auto release = make_release(dir, "22.15.0", "22.15.0");
    auto installed = *install_node_release(where, *base::semver::parse("22.15.0"), release.checksums,
                                           signer.sign(release.checksums, {}), release.archive);
    const NodeExecutable runtime { *base::semver::parse("22.15.0"), installed, true };

    auto system = dir.write("system/node", "#!/bin/sh\necho v22.15.0\n");
    auto refused = remove_node_runtime(where.runtimes_dir, { runtime.version, system, false });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Only Ostrel downloads can be removed");

    // A running instance holds a shared lock on the marker.
    int lease = ::open((installed.parent_path() / ".ostrel-node").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(lease, LOCK_SH | LOCK_NB), 0);
    auto busy = remove_node_runtime(where.runtimes_dir, runtime);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "Node.js is in use. Retry after restarting Ostrel");
    EXPECT_TRUE(fs::exists(installed));
    ::close(lease);

    dir.write("config/runtimes/node/22.15.0/notes.txt", "mine");
    ASSERT_TRUE(remove_node_runtime(where.runtimes_dir, runtime));
    EXPECT_EQ(listing(installed.parent_path()), std::vector<std::string> { "notes.txt" });
    fs::remove(installed.parent_path() / "notes.txt");
    // Installed again, removed again: the empty folder goes with it.
    installed = *install_node_release(where, *base::semver::parse("22.15.0"), release.checksums,
                                      signer.sign(release.checksums, {}), release.archive);
    ASSERT_TRUE(remove_node_runtime(where.runtimes_dir, runtime));
    EXPECT_FALSE(fs::exists(installed.parent_path()));
}

} // namespace

// ---- Downloads ------------------------------------------------------------------------------

namespace {

class NodeDownload : public NodeInstall {
protected:
    NodeDownloadClient client()
    {
        NodeDownloadClient out;
        out.ca_file = server.ca_file();
        out.read_timeout = std::chrono::seconds(1);
        return out;
    }
    base::testing::TlsServer server { dir.path() };
};

TEST_F(NodeDownload, TheIndexOffersCompatibleReleasesLtsFirst)
{
    base::testing::Route index;
    index.body = R"([
        {"version":"v25.0.0","files":["osx-arm64-tar"],"lts":false},
        {"version":"v24.1.0","files":["linux-x64","win-x64-zip"],"lts":false},
        {"version":"v23.0.0-rc.1","files":["linux-x64"],"lts":false},
        {"version":"22.15.1","files":["linux-x64"],"lts":"Jod"},
        {"version":"v22.16.0","files":["linux-x64"],"lts":"Jod"},
        {"version":"v22.14.0","files":["linux-x64"],"lts":"Jod"},
        {"version":"nope","files":["linux-x64"]},
        {"files":["linux-x64"]}
    ])";
    server.route("/dist/index.json", index);
    const auto versions = [&](const std::vector<std::string>& requirements) -> std::string {
        auto releases = fetch_node_release_index(client(), server.base_url() + "/dist//", requirements);
        if (!releases)
            return releases.error().chain();
        std::string out;
        for (const auto& release : *releases)
            out += release.version.text() + (release.lts ? " lts, " : ", ");
        return out;
    };
    EXPECT_EQ(versions({}), "22.16.0 lts, 22.15.1 lts, 24.1.0, ");
    EXPECT_EQ(versions({ ">=24" }), "24.1.0, ");
    EXPECT_EQ(versions({ "banana" }).substr(0, 33), "Invalid engines.node range banana");
    EXPECT_EQ(versions({ ">=26" }), "No compatible Node release for linux-x64 and [\">=26\"]");
    EXPECT_EQ(server.requests().front(), "/dist/index.json");

    index.body = R"({"version":"v22.16.0"})";
    server.route("/dist/index.json", index);
    EXPECT_NE(versions({}).find("expected a sequence"), std::string::npos) << versions({});
}

TEST_F(NodeDownload, FilesComeOnlyOverHttpsWithinTheirLimit)
{
    const std::string exact(1000, 'x');
    base::testing::Route plain;
    plain.body = exact;
    server.route("/exact", plain);
    plain.body = exact + "x";
    server.route("/over", plain);
    base::testing::Route chunked;
    chunked.body = exact + "x";
    chunked.chunk_size = 300;
    server.route("/chunked", chunked);
    base::testing::Route lying;
    lying.announced_length = 5000;
    server.route("/announced", lying);
    base::testing::Route stalled;
    stalled.body = "late";
    stalled.pause = std::chrono::milliseconds(3500);
    server.route("/stall", stalled);
    server.route("/end", plain);
    for (int i = 10; i > 0; --i)
        server.redirect(fmt::format("/hop{}", i), fmt::format("/hop{}", i - 1));
    server.route("/hop0", base::testing::Route::with_body("arrived"));
    server.redirect("/eleven", "/hop10");
    server.redirect("/to-http", "http://127.0.0.1:1/file");

    struct Case {
        std::string file;
        std::string expected; // the body, or the start of the error
    };
    const Case cases[] = {
        { "exact", exact },
        { "over", "Download exceeds the size limit" },
        { "chunked", "Download exceeds the size limit" },
        { "announced", "Download exceeds the size limit" },
        { "missing", "Download failed (404 Not Found)" },
        { "hop10", "arrived" },
        { "eleven", "" }, // the client's own words for too many redirects
        { "to-http", "" },
        { "stall", "" },
    };
    for (const auto& c : cases) {
        auto got = download_node_file(client(), server.base_url(), c.file, exact.size());
        if (c.expected.empty()) {
            EXPECT_FALSE(got) << c.file;
        } else if (got) {
            EXPECT_EQ(*got, c.expected) << c.file;
        } else {
            EXPECT_EQ(got.error().chain().substr(0, c.expected.size()), c.expected) << c.file << ": " << got.error().chain();
        }
    }
    const auto before = server.requests().size();
    auto http = download_node_file(client(), "http://127.0.0.1:1", "index.json", 10);
    ASSERT_FALSE(http);
    EXPECT_EQ(http.error().message(), "Use an HTTPS Node distribution URL");
    auto blocked = client();
    blocked.downloads_allowed = [] { return false; };
    auto refused = download_node_file(blocked, server.base_url(), "exact", exact.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Node.js downloads are disabled by organization policy");
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(NodeDownload, AReleaseIsFetchedFileByFileAndInstalled)
{
    auto release = make_release(dir, "22.15.0", "22.15.0");
    server.route("/dist/index.json",
                 base::testing::Route::with_body(R"([{"version":"v22.15.0","files":["linux-x64"],"lts":"Jod"}])"));
    server.route("/dist/v22.15.0/SHASUMS256.txt", base::testing::Route::with_body(release.checksums));
    server.route("/dist/v22.15.0/node-v22.15.0-linux-x64.tar.gz", base::testing::Route::with_body(release.archive));

    // No signature published: the archive is never asked for and nothing is written.
    const auto where = context();
    auto unsigned_release = install_latest_node_release(client(), where, "  " + server.base_url() + "/dist/ ", {},
                                                        std::nullopt);
    ASSERT_FALSE(unsigned_release);
    EXPECT_EQ(unsigned_release.error().message(), "Download failed (404 Not Found)");
    EXPECT_EQ(server.requests(), (std::vector<std::string> { "/dist/index.json", "/dist/v22.15.0/SHASUMS256.txt",
                                                             "/dist/v22.15.0/SHASUMS256.txt.sig" }));
    EXPECT_FALSE(fs::exists(where.runtimes_dir));

    server.route("/dist/v22.15.0/SHASUMS256.txt.sig",
                 base::testing::Route::with_body(signer.sign(release.checksums, { .armored = true })));
    auto installed = install_latest_node_release(client(), where, server.base_url() + "/dist", {}, std::nullopt);
    ASSERT_TRUE(installed) << installed.error().chain();
    EXPECT_EQ(*installed, where.runtimes_dir / "22.15.0" / "node");
    EXPECT_EQ(probe_node_versions(*installed)->text(), "22.15.0");
}

} // namespace

namespace {

TEST_F(NodeInstall, DownloadsNoGroupNeedsAreRemovedOnlyOnceAllGroupsAreKnown)
{
    const auto where = context();
    std::vector<NodeExecutable> runtimes;
    for (const char* version : { "24.1.0", "23.1.0", "22.16.0" }) {
        auto release = make_release(dir, version, version);
        auto installed = install_node_release(where, *base::semver::parse(version), release.checksums,
                                              signer.sign(release.checksums, {}), release.archive);
        ASSERT_TRUE(installed) << installed.error().chain();
        runtimes.push_back({ *base::semver::parse(version), *installed, true });
    }
    const auto marker = [&](const char* version) { return *base::read_file(where.runtimes_dir / version / ".ostrel-node"); };
    ASSERT_TRUE(base::write_file_atomic(where.runtimes_dir / "23.1.0" / ".ostrel-node", "assigned"));

    // A group that wants 24 marks it; 23 was assigned once and no group wants it, 22 never was.
    const std::vector<ExtensionGroupRequirements> groups { { "group", { ">=24" } } };
    auto early = assign_node_runtimes(where.runtimes_dir, runtimes, std::nullopt, groups, false);
    EXPECT_EQ(early.size(), 3u);
    EXPECT_EQ(marker("24.1.0"), "assigned");
    EXPECT_EQ(marker("23.1.0"), "assigned");

    auto later = assign_node_runtimes(where.runtimes_dir, runtimes, std::nullopt, groups, true);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].version.text(), "24.1.0");
    EXPECT_EQ(later[1].version.text(), "22.16.0");
    EXPECT_EQ(marker("22.16.0"), "new");
    EXPECT_FALSE(fs::exists(where.runtimes_dir / "23.1.0"));

    // The preferred executable keeps an assigned download that no group needs.
    ASSERT_TRUE(base::write_file_atomic(where.runtimes_dir / "22.16.0" / ".ostrel-node", "assigned"));
    auto preferred = assign_node_runtimes(where.runtimes_dir, later, runtimes[2].path, {}, true);
    // 24, assigned before and wanted by no group now, goes.
    ASSERT_EQ(preferred.size(), 1u);
    EXPECT_EQ(preferred[0].path, runtimes[2].path);
}

} // namespace

namespace {

TEST(NodeMirror, OnlyPlainHttpsAddressesAreSavedAndTheOfficialOneIsNoMirror)
{
    struct Case {
        const char* typed;
        std::optional<std::string> saved; // none: refused
        bool mirror;
    };
    const Case cases[] = {
        { "  https://mirror.example/node/ ", "https://mirror.example/node", true },
        { "https://mirror.example/dist//", "https://mirror.example/dist", true },
        { "https://nodejs.org/dist/", std::nullopt, false },
        { "https://nodejs.org/dist", std::nullopt, false },
        { "http://mirror.example/node", std::nullopt, true },
        { "https://user@mirror.example/node", std::nullopt, true },
        { "https://user:secret@mirror.example/node", std::nullopt, true },
        { "https://mirror.example/node?x=1", std::nullopt, true },
        { "https://mirror.example/node#top", std::nullopt, true },
        { "not a url", std::nullopt, true },
        { "", std::nullopt, true },
    };
    for (const Case& c : cases) {
        auto saved = node_mirror_setting(c.typed);
        if (!c.mirror) {
            ASSERT_TRUE(saved) << c.typed;
            EXPECT_FALSE(*saved) << c.typed << ": the official source is saved as no mirror";
        } else if (c.saved) {
            ASSERT_TRUE(saved) << c.typed << ": " << saved.error().chain();
            EXPECT_EQ(*saved, c.saved) << c.typed;
        } else {
            ASSERT_FALSE(saved) << c.typed;
            EXPECT_EQ(saved.error().chain(), node_mirror_refusal) << c.typed;
        }
    }
}

} // namespace
