/*
 * Looks for a newer AppImage of the program and fetches it when asked. check_desktop_update drives
 * the work: it downloads a small JSON envelope, checks the Ed25519 signature over the payload text
 * inside it, and only then parses that text as the feed. The version, size and digest from the
 * feed decide whether there is an update and what the file on disk must match. A download is
 * hashed under a temporary name before it gets its final one. Between calls the only state is the
 * update folder, where an earlier package is found and hashed again.
 */
#include "app/packages/desktop_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "app/packages/registry_client.hpp"
#include "app/settings/policy_checks.hpp"
#include "base/base64.hpp"
#include "base/crypto_library.hpp"
#include "base/fs.hpp"
#include "base/hex.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

constexpr std::string_view product_id = "io.ostrel.native";

// An Ed25519 key in this form is 12 header bytes plus 32 key bytes, which makes 60 base64
// characters and fits on one PEM line. The first line of a longer key, such as RSA, has 64
// characters, decodes to 48 bytes and fails the size test.
Result<std::string> signing_key(const std::string& pem)
{
    // The second line of the PEM block holds the 44-byte SubjectPublicKeyInfo; the key is its
    // last 32 bytes, after the fixed algorithm header.
    auto first_end = pem.find('\n');
    if (first_end == std::string::npos)
        return fail("Missing signing key");
    auto second_end = pem.find('\n', first_end + 1);
    // If the first newline ends the text, this start equals the text's size, which substr accepts;
    // the line is then empty and refused below.
    std::string_view line = std::string_view(pem).substr(first_end + 1, second_end == std::string::npos ? std::string::npos
                                                                                                          : second_end - first_end - 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.empty())
        return fail("Missing signing key");
    std::string bytes = TRY(base::decode_base64(line));
    if (bytes.size() != 44)
        return fail("Invalid signing key");
    return bytes.substr(12);
}

// Gives false for a wrong signature and for a failure inside the library alike, so the caller sees
// one kind of refusal. The message must be the exact bytes that were signed; reformatted JSON
// would not match.
bool signature_holds(const std::string& key, const std::string& signature, std::string_view message)
{
    if (signature.size() != 64)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&::EVP_PKEY_free)> pkey(
        base::crypto().EVP_PKEY_new_raw_public_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()),
        base::crypto().EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> context(
        base::crypto().EVP_MD_CTX_new(), base::crypto().EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest is named here and the message goes in with a
    // single call instead of piece by piece.
    if (!pkey || !context
        || base::crypto().EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // The library can return a negative number for errors other than a mismatch, so the result is
    // compared with 1; a plain truth test would take such an error for a match.
    return base::crypto().EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

// Only reads the two fields; check_desktop_update judges their ranges before the package is used.
Result<UpdatePackage> read_package(const base::json::Node& node)
{
    auto record = TRY(base::json::ObjectReader::open(node, "Package"));
    UpdatePackage package;
    TRY(record.required("size", package.size));
    TRY(record.required("sha256", package.sha256));
    return package;
}

std::string tag_of(const std::string& version) { return "v" + version; }

} // namespace

// The result is an array, so versions compare number by number from the left: 1.10.0 is above
// 1.9.9, which a comparison of the texts would get wrong.
Result<ReleaseVersion> parse_release_version(std::string_view text)
{
    ReleaseVersion out {};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? text.find('.', start) : text.size();
        if (dot == std::string_view::npos)
            return fail("Invalid release version");
        std::string_view part = text.substr(start, dot - start);
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out[std::size_t(i)]);
        if (part.empty() || ec != std::errc {} || end != part.data() + part.size())
            return fail("Invalid release version");
        start = dot + 1;
    }
    // The text must be its own rendering: no leading zeros, no extra parts.
    if (fmt::format("{}.{}.{}", out[0], out[1], out[2]) != text)
        return fail("Invalid release version");
    return out;
}

fs::path desktop_updates_directory(const fs::path& config_folder) { return config_folder / "desktop-updates"; }

Result<void> verify_update_package(const fs::path& path, const UpdatePackage& package)
{
    base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(base::Error(base::os_error(errno)).context("Could not open " + path.string()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(base::Error(base::os_error(errno)));
    // Comparing sizes first spares hashing a truncated file and gives it an error of its own.
    if (std::uint64_t(st.st_size) != package.size)
        return fail("Incomplete Ostrel package");
    base::Sha256 digest;
    TRY(base::read_chunks(fd.get(), [&](std::string_view chunk) -> Result<void> {
        digest.update(chunk);
        return {};
    }));
    if (base::to_hex(digest.finish()) != package.sha256)
        return fail("Ostrel package checksum mismatch");
    return {};
}

// Fetches into a temporary file and renames it to the target only after it has passed
// verification. The version folder must exist already.
Result<void> download_desktop_update(bool user_initiated, const fs::path& version_folder, const UpdatePackage& package,
                                     const fs::path& target, std::string_view address)
{
    TRY(settings::check_application_updates_allowed(user_initiated));
    // The temporary file is made in the version folder, beside the target, because rename works
    // only within one filesystem. mkostemp writes the chosen name into this string, so the path is
    // built from it afterwards.
    std::string pattern = (version_folder / ".download-XXXXXX").string();
    int raw = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (raw < 0)
        return fail(base::Error(base::os_error(errno)).context("Could not create a file in " + version_folder.string()));
    base::Fd file(raw);
    const fs::path temporary(pattern);
    // Run at once as a lambda so that each early return in it ends up in `done`, and the temporary
    // file is removed in one place.
    auto done = [&]() -> Result<void> {
        TRY(download_update_package(address, package.size, user_initiated, file.get()));
        // Flushed before the rename, so that a crash does not leave the final name on data that
        // never reached the disk.
        if (::fsync(file.get()) != 0)
            return fail(base::Error(base::os_error(errno)).context("Could not write " + temporary.string()));
        TRY(verify_update_package(temporary, package));
        // The transfer can take long enough for the settings to change, so they are asked again
        // before the package is kept.
        TRY(settings::check_application_updates_allowed(user_initiated));
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return fail(base::Error(base::os_error(errno)).context("Could not keep " + target.string()));
        return {};
    }();
    if (!done)
        ::unlink(temporary.c_str());
    return done;
}

Result<std::optional<DesktopUpdate>> check_desktop_update(const DesktopUpdateConfig& config, bool download,
                                                          const fs::path& updates_folder, bool user_initiated)
{
    // The key is read before any request, so a build without a usable one fails without touching
    // the network.
    const std::string key = TRY(signing_key(config.signing_key_pem));
    TRY(settings::check_application_updates_allowed(user_initiated));
    auto body = download_update_file(config.update_server + "/updates/stable.json", update_feed_limit, user_initiated);
    if (!body) {
        // Asked again so that updates turned off during the first request are reported as such and
        // the release page is not contacted.
        TRY(settings::check_application_updates_allowed(user_initiated));
        body = download_update_file(config.release_page + "/latest/download/stable.json", update_feed_limit, user_initiated);
        if (!body)
            return fail(std::move(body.error()));
    }

    auto envelope_node = TRY(base::json::parse_document(*body));
    auto envelope = TRY(base::json::ObjectReader::open(envelope_node, "Envelope"));
    std::string payload, signature_text;
    TRY(envelope.required("payload", payload));
    TRY(envelope.required("signature", signature_text));
    std::string signature = TRY(base::decode_base64(signature_text));
    // The signature covers the decoded payload string, not the envelope around it. This test has
    // to stay ahead of the parsing below.
    if (!signature_holds(key, signature, payload))
        return fail("Invalid Ostrel update signature");

    auto feed_node = TRY(base::json::parse_document(payload));
    auto feed = TRY(base::json::ObjectReader::open(feed_node, "Feed"));
    std::string product, channel, version;
    TRY(feed.required("product", product));
    TRY(feed.required("channel", channel));
    TRY(feed.required("version", version));
    const base::json::Node* packages = TRY(feed.find("packages"));
    if (!packages)
        return fail("missing field `packages`");
    if (!packages->is_object())
        return fail("invalid type: expected a map of packages");
    if (product != product_id || channel != "stable")
        return fail("Wrong product or channel");
    // An equal or older version in the feed means there is nothing to offer, so a stale feed does
    // not lead to a downgrade.
    if (TRY(parse_release_version(version)) <= TRY(parse_release_version(config.running_version)))
        return std::optional<DesktopUpdate> {};

    const base::json::Node* appimage = nullptr;
    for (const auto& member : packages->members)
        if (member.key == appimage_name)
            appimage = &member.value;
    if (!appimage)
        return fail("Missing platform package");
    UpdatePackage package = TRY(read_package(*appimage));
    // The upper limit is 1 GiB, and 64 is the length of a SHA-256 in hex. Only the length is
    // tested here; text that is not hex would fail the later digest comparison.
    if (package.size < 1 || package.size > max_update_package_size || package.sha256.size() != 64)
        return fail("Invalid package metadata");

    DesktopUpdate update { version, package, std::nullopt };
    // The version has passed the strict parse, so it holds just digits and two dots and its tag,
    // such as "v1.4.0", is a single folder name.
    const fs::path version_folder = updates_folder / tag_of(version);
    const fs::path target = version_folder / appimage_name;
    // A missing file and a damaged one both count as not downloaded; the error is dropped. Without
    // `download` the update is then returned with no path, which tells the caller that it is
    // available but not ready.
    if (verify_update_package(target, package)) {
        update.path = target;
        return std::optional<DesktopUpdate> { std::move(update) };
    }
    if (!download)
        return std::optional<DesktopUpdate> { std::move(update) };
    TRY(base::create_dirs(version_folder));
    const std::string primary = fmt::format("{}/{}/{}", config.update_server, tag_of(version), appimage_name);
    // Any failure of the first source leads to the second, a checksum mismatch included. The
    // package must match the same signed size and digest wherever it comes from, and if both fail
    // the error names both causes.
    if (auto fetched = download_desktop_update(user_initiated, version_folder, package, target, primary); !fetched) {
        const std::string fallback = fmt::format("{}/download/{}/{}", config.release_page, tag_of(version), appimage_name);
        if (auto second = download_desktop_update(user_initiated, version_folder, package, target, fallback); !second)
            return fail(std::move(second.error())
                            .context(fmt::format("Mirror failed ({}), GitHub fallback failed", fetched.error().message())));
    }
    update.path = target;
    return std::optional<DesktopUpdate> { std::move(update) };
}

} // namespace app::packages
