/*
 * Runs check_desktop_update against a local TLS server that plays both the mirror and the release
 * host, with a signing key generated for each fixture. A test publishes a signed feed, routes
 * package bytes, then calls check, which flattens the result into one string to compare. The feed
 * is JSON inside JSON: the payload travels as a string, so the signature covers its exact bytes.
 * SSL_CERT_FILE is set for the whole process while a fixture lives, so two fixtures must not
 * overlap.
 */
#include "app/packages/desktop_update.hpp"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/base64.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

// Standard alphabet with padding. A 64-byte signature is 21 groups of three and one byte over, so
// it encodes to 88 characters ending in two '='.
std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The bound adds to i because the size is unsigned: size() - 2 would wrap for inputs of zero
    // or one byte.
    for (; i + 2 < bytes.size(); i += 3) {
        // Plain char may be signed, so without the casts a byte such as 0xFF would sign-extend and
        // overwrite the higher bits of v.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(v >> s) & 63];
    }
    // One or two bytes are left. For "M" alone v is 0x4D0000, giving indexes 19 and 16 and so
    // "TQ=="; a second byte fills the third character and leaves one '='.
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (i + 1 < bytes.size() ? (unsigned char)bytes[i + 1] << 8 : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A signing key made for the test, so no private key lives in the tree.
struct Signer {
    // The shared_ptr carries EVP_PKEY_free as its deleter, so copies of a Signer share one key and
    // the last of them frees it.
    std::shared_ptr<EVP_PKEY> key { EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free };
    std::string public_pem() const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_PUBKEY(bio.get(), key.get());
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, so the bytes must be copied out before bio
        // is freed on return.
        long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, std::size_t(n));
    }
    std::string sign(std::string_view message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        // The digest argument stays null because Ed25519 hashes internally and OpenSSL refuses a
        // separate digest for it.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        // Ed25519 works only through this one-shot call, not through update and final. length goes
        // in as the room available, 64 bytes, and comes back as the size written.
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return signature;
    }
};

// Member order matters: server is given dir's path, so dir must be built before it and destroyed
// after it. config needs the server's address and the signer's key, so the constructor body fills
// it last.
struct UpdateServer {
    TempDir dir;
    TlsServer server { dir.path() };
    Signer signer;
    std::string package = std::string(4096, 'A') + "the new program";
    DesktopUpdateConfig config;

    UpdateServer()
    {
        ::setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
        // Two prefixes on one server stand for the two sources, so a test can break one and leave
        // the other working. The last value is the version taken as running: a feed with 2.9.9 is
        // "current", one with 3.0.0 is an update.
        config = { signer.public_pem(), server.base_url() + "/mirror", server.base_url() + "/releases", "2.9.9" };
    }
    ~UpdateServer() { ::unsetenv("SSL_CERT_FILE"); }

    // Size and digest are passed in rather than taken from package, so a test can publish metadata
    // that does not fit the bytes served.
    std::string payload(std::string version, std::string sha256, std::uint64_t size, std::string product = "io.ostrel.native") const
    {
        return base::json::Value { { "product", product }, { "channel", "stable" }, { "version", version },
                                   { "packages", { { std::string(appimage_name), { { "size", size }, { "sha256", sha256 } } } } } }
            .dump();
    }
    // Without signed_text the payload itself is signed. With it, the envelope is well formed but
    // its signature belongs to other bytes. Only the mirror's feed is set here.
    void publish(const std::string& payload_text, std::optional<std::string> signed_text = std::nullopt)
    {
        std::string envelope = base::json::Value { { "payload", payload_text },
                                                   { "signature", base64(signer.sign(signed_text.value_or(payload_text))) } }
                                   .dump();
        server.route("/mirror/updates/stable.json", Route::with_body(envelope));
    }
    // An error gives its message chain, an empty result "current", and an update its version, with
    // the file name added only when the package is on disk.
    std::string check(bool download = true)
    {
        auto result = check_desktop_update(config, download, dir / "desktop-updates", true);
        if (!result)
            return result.error().chain();
        if (!*result)
            return "current";
        return "update " + (*result)->version + ((*result)->path ? " at " + (*result)->path->filename().string() : "");
    }
};

TEST(DesktopUpdate, ReleaseVersionsAreThreePlainNumbers)
{
    EXPECT_EQ(parse_release_version("2.10.0").value(), (ReleaseVersion { 2, 10, 0 }));
    // As text "2.10.0" would sort before "2.9.9", since '1' is less than '9'.
    EXPECT_GT(parse_release_version("2.10.0").value(), parse_release_version("2.9.9").value());
    // In order: a leading zero, two parts, four parts, a letter prefix, a sign, a blank before, a
    // blank after, and a number too large for 64 bits.
    for (const char* text : { "2.02.0", "2.2", "2.2.1.0", "v2.2.1", "2.2.-1", " 2.2.1", "2.2.1 ", "99999999999999999999.0.0" })
        EXPECT_EQ(parse_release_version(text).error().message(), "Invalid release version") << text;
}

TEST(DesktopUpdate, OnlyASignedFeedForThisProductCountsAndItsPackageIsVerifiedBeforeItIsKept)
{
    UpdateServer u;
    const std::string digest = base::sha256_hex(u.package);
    u.server.route("/mirror/v3.0.0/Ostrel-Linux-x86_64.AppImage", Route::with_body(u.package));

    u.publish(u.payload("2.9.9", digest, u.package.size()));
    EXPECT_EQ(u.check(), "current");
    std::string feed = u.payload("3.0.0", digest, u.package.size());
    // Both texts parse to the same value but differ in whitespace, so the check has to verify the
    // payload string as received and not a form it dumped again.
    u.publish(feed, base::json::Value::parse(feed).dump(2));
    EXPECT_EQ(u.check(), "Invalid Ostrel update signature") << "signed over a re-indented payload";
    u.publish(u.payload("3.0.0", digest, u.package.size(), "io.ostrel.other"));
    EXPECT_EQ(u.check(), "Wrong product or channel");
    // The values just outside each end of the accepted range.
    for (std::uint64_t size : { std::uint64_t(0), max_update_package_size + 1 }) {
        u.publish(u.payload("3.0.0", digest, size));
        EXPECT_EQ(u.check(), "Invalid package metadata") << size;
    }
    // Dropping one digit leaves 63 hex characters where a SHA-256 has 64.
    u.publish(u.payload("3.0.0", digest.substr(1), u.package.size()));
    EXPECT_EQ(u.check(), "Invalid package metadata");

    // Checked but not fetched, then fetched into its version folder.
    u.publish(u.payload("3.0.0", digest, u.package.size()));
    EXPECT_EQ(u.check(false), "update 3.0.0");
    EXPECT_EQ(u.check(), "update 3.0.0 at Ostrel-Linux-x86_64.AppImage");
    const fs::path kept = u.dir / "desktop-updates/v3.0.0/Ostrel-Linux-x86_64.AppImage";
    EXPECT_EQ(base::read_file(kept).value(), u.package);
    // Counted after the download, so the next check may add one request for the feed; fetching the
    // package again would make it two.
    auto requests = u.server.requests().size();
    EXPECT_EQ(u.check(false), "update 3.0.0 at Ostrel-Linux-x86_64.AppImage") << "a valid package on disk is reused";
    EXPECT_EQ(u.server.requests().size(), requests + 1) << "only the feed is asked for";
}

TEST(DesktopUpdate, APackageThatIsNotTheOneTheFeedNamesIsNeverKept)
{
    UpdateServer u;
    std::string upper = base::sha256_hex(u.package);
    for (char& c : upper)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    struct Case {
        std::string served;
        std::string digest;
        std::string outcome;
    };
    // The first case serves the right bytes, but an upper-case digest does not match the
    // lower-case one computed. The second is four bytes over the 4111 the feed states, the third
    // one byte short.
    const std::vector<Case> cases {
        { u.package, upper, "Ostrel package checksum mismatch" },
        { u.package + "more", base::sha256_hex(u.package), "Download exceeds the size limit" },
        { u.package.substr(1), base::sha256_hex(u.package), "Incomplete Ostrel package" },
    };
    for (const auto& c : cases) {
        // Both sources serve the same wrong bytes, so the fallback cannot rescue the download and
        // its reason appears in the error.
        u.server.route("/mirror/v3.0.0/Ostrel-Linux-x86_64.AppImage", Route::with_body(c.served));
        u.server.route("/releases/download/v3.0.0/Ostrel-Linux-x86_64.AppImage", Route::with_body(c.served));
        u.publish(u.payload("3.0.0", c.digest, u.package.size()));
        std::string outcome = u.check();
        EXPECT_NE(outcome.find("GitHub fallback failed: " + c.outcome), std::string::npos) << outcome;
        EXPECT_FALSE(fs::exists(u.dir / "desktop-updates/v3.0.0/Ostrel-Linux-x86_64.AppImage"));
        // The iterator throws if the folder is absent, so this also expects the version folder
        // itself to remain, with no partial download in it.
        for (const auto& entry : fs::directory_iterator(u.dir / "desktop-updates/v3.0.0"))
            ADD_FAILURE() << "left behind: " << entry.path();
    }

    // The mirror down, the fallback serving the feed and the package: a normal result.
    u.server.route("/mirror/updates/stable.json", [] { Route r; r.status = 503; r.reason = "Service Unavailable"; return r; }());
    std::string feed = u.payload("3.0.0", base::sha256_hex(u.package), u.package.size());
    u.server.route("/releases/latest/download/stable.json",
                   Route::with_body(base::json::Value { { "payload", feed }, { "signature", base64(u.signer.sign(feed)) } }.dump()));
    // The mirror still serves the short package from the last case, so this result can only come
    // from the fallback's copy.
    u.server.route("/releases/download/v3.0.0/Ostrel-Linux-x86_64.AppImage", Route::with_body(u.package));
    EXPECT_EQ(u.check(), "update 3.0.0 at Ostrel-Linux-x86_64.AppImage");
}

} // namespace
