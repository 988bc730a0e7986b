/*
 * Checks signed provider packages and copies their executables into a per-user cache.
 * `installed_native_package` runs the whole path: it looks up the extension's record, asks the
 * policy, has `verify_native_provider_package` check signature, identity, capability and
 * executable hash, and hands the resulting path and digest to `install_native_provider`. The
 * digest links the two halves: installation hashes the bytes again while copying, so a file
 * swapped after verification is not accepted. File reads go through helpers that refuse links and
 * cap the size. OpenSSL is reached through `base::crypto()`, and its error queue is emptied after
 * use.
 */
#include "app/projection/native_package.hpp"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/projection/native_settings.hpp"
#include "base/crypto_library.hpp"
#include "base/fs.hpp"
#include "base/hex.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/sha256.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view platform = "linux-x64";
constexpr std::string_view typescript_identifier = "ostrelfm.typescript";

base::Error invalid_file(const fs::path& path)
{
    return base::Error(fmt::format("Invalid native package file {}", path.string()));
}

// Takes the oldest queued error and then empties the queue, so that leftovers are not reported by
// a later, unrelated failure. The code is already saved in a local, so clearing first loses
// nothing.
std::string openssl_error_text()
{
    unsigned long code = base::crypto().ERR_get_error();
    base::crypto().ERR_clear_error();
    if (code == 0)
        return "could not decode the publisher key";
    char buffer[256];
    base::crypto().ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { base::crypto().EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Returns an owned key, and only an Ed25519 one. `signature_holds` depends on that: it fixes the
// signature size and passes no digest algorithm.
base::Result<Pkey> publisher_key(const NativeTrust& trust)
{
    if (trust.publisher_key_pem.find("-----BEGIN ") == std::string::npos)
        return base::fail("Missing publisher key");
    // The BIO reads straight from the PEM string without copying it, so `trust` must stay
    // unchanged while the key is parsed. The finished key no longer needs either of them.
    std::unique_ptr<BIO, decltype(&::BIO_free)> bio(base::crypto().BIO_new_mem_buf(trust.publisher_key_pem.data(),
                                                        static_cast<int>(trust.publisher_key_pem.size())),
        base::crypto().BIO_free);
    Pkey key(bio ? base::crypto().PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key)
        return base::fail(openssl_error_text());
    if (base::crypto().EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return base::fail("Invalid publisher key");
    return key;
}

// Checks an Ed25519 signature over the context, a zero byte and the manifest. Every failure gives
// plain false, including a context that could not be allocated.
bool signature_holds(EVP_PKEY* key, std::string_view context, std::string_view manifest, std::string_view signature)
{
    // An Ed25519 signature is exactly 64 bytes long.
    if (signature.size() != 64)
        return false;
    std::string message;
    message.reserve(context.size() + 1 + manifest.size());
    message.append(context);
    // The zero byte marks where the context ends. Context `ab` with manifest `{}` makes five
    // bytes, and without the separator `ab` + `c` would sign the same message as `a` + `bc`.
    message.push_back('\0');
    message.append(manifest);
    std::unique_ptr<EVP_MD_CTX, decltype(&::EVP_MD_CTX_free)> ctx(
        base::crypto().EVP_MD_CTX_new(), base::crypto().EVP_MD_CTX_free);
    // Ed25519 hashes internally, hence the null digest and the single call over the whole message.
    // OpenSSL reports failure as 0 or a negative number, so only a comparison with 1 means
    // success.
    bool ok = ctx && base::crypto().EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1
        && base::crypto().EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char*>(message.data()), message.size())
            == 1;
    base::crypto().ERR_clear_error();
    return ok;
}

// Accepts ASCII letters, digits and hyphens only. The name becomes part of the executable's file
// name, so a slash or a dot must not get through.
bool valid_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Null stands for both a missing key and a value that is not an object, which lets lookups be
// chained without type checks. The pointer is valid only as long as `object` is.
const Value* member(const Value& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

bool string_equals(const Value* value, std::string_view expected)
{
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// A real folder by its own metadata.
base::Result<void> real_folder(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return base::fail(base::Error(base::os_error(errno)).context(path.string()));
    if (!S_ISDIR(st.st_mode))
        return base::fail("Linked native package directories are not allowed");
    return {};
}

// The native cache must stay the user's alone: a folder someone else owns or can write
// could swap a verified executable for another before it runs.
base::Result<void> private_folder(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return base::fail(base::Error(base::os_error(errno)).context(path.string()));
    // The owner must match the effective user, and a mismatch is refused. Wrong mode bits are
    // corrected instead: a folder of this user with mode 0755 is set to 0700 and accepted.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return base::fail(fmt::format("Native cache folder {} is not a private folder of this user", path.string()));
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return base::fail(base::Error(base::os_error(errno)).context(path.string()));
    return {};
}

// The file is opened through `sha256_file_hex`, so a link or an oversized file under the cached
// name fails here too, before any digests are compared.
base::Result<void> verify_cached(const fs::path& target, std::string_view digest)
{
    auto hash = TRY(sha256_file_hex(target));
    if (hash != digest)
        return base::fail("Cached provider failed verification");
    return {};
}

// A dangling link counts as existing. The caller then sends it to `verify_cached`, which refuses
// it, instead of treating the name as free.
bool exists_no_follow(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference can serve as a default
// argument in the header.
const NativeTrust& built_in_trust()
{
    static const NativeTrust trust { std::string(native_publisher_key_pem), std::string(native_signing_context) };
    return trust;
}

base::Result<base::Fd> open_regular_file_limited(const fs::path& path, std::uint64_t limit)
{
    // O_NONBLOCK so that a FIFO put in a file's place cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // With `O_NOFOLLOW`, a link as the last part of the path makes `open` fail with `ELOOP`.
        if (errno == ELOOP)
            return base::fail(invalid_file(path));
        return base::fail(base::Error(base::os_error(errno)).context(path.string()));
    }
    base::Fd file(fd);
    struct stat st {};
    // Type and size are read from the open descriptor, not from the path, so they describe the
    // very file that will be read even if the name is replaced meanwhile.
    if (::fstat(file.get(), &st) != 0)
        return base::fail(base::Error(base::os_error(errno)).context(path.string()));
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit)
        return base::fail(invalid_file(path));
    // Non-blocking mode was needed only for the open. It is switched off so that the caller gets a
    // descriptor with ordinary reads.
    int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

base::Result<std::string> read_file_limited(const fs::path& path, std::uint64_t limit)
{
    auto file = TRY(open_regular_file_limited(path, limit));
    std::string bytes;
    char buffer[64 * 1024];
    while (true) {
        // Asks for at most one byte past the limit, enough to notice growth. With a limit of 64
        // and a 64-byte file, the first call wants 65 and gets 64, the next wants 1 and gets 0.
        // The size never exceeds the limit at this point, so `want` is at least 1 and a result of
        // 0 means the end of the file.
        std::size_t want = std::min<std::uint64_t>(sizeof buffer, limit + 1 - bytes.size());
        auto n = base::read_some(file.get(), buffer, want);
        if (!n)
            return base::fail(base::Error(n.error()).context(path.string()));
        if (*n == 0)
            break;
        bytes.append(buffer, *n);
        if (bytes.size() > limit)
            return base::fail("Oversized native metadata");
    }
    return bytes;
}

base::Result<std::string> sha256_fd_hex(int fd, const fs::path& shown_path)
{
    base::Sha256 hash;
    std::uint64_t total = 0;
    std::string buffer(256 * 1024, '\0');
    std::uint64_t offset = 0;
    while (true) {
        // `pread` takes its own offset, so hashing starts at byte 0 wherever the descriptor stands
        // and leaves its position unchanged for later use.
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return base::fail(base::Error(base::os_error(errno)).context(shown_path.string()));
        }
        if (n == 0)
            break;
        offset += static_cast<std::uint64_t>(n);
        total += static_cast<std::uint64_t>(n);
        if (total > max_native_executable_bytes)
            return base::fail(invalid_file(shown_path)); // it grew past the limit while we read
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    auto digest = hash.finish();
    return base::to_hex(digest);
}

base::Result<std::string> sha256_file_hex(const fs::path& path)
{
    auto file = TRY(open_regular_file_limited(path, max_native_executable_bytes));
    return sha256_fd_hex(file.get(), path);
}

// Returns the executable's path and digest only after every check has passed. The order matters:
// the manifest is not parsed until its signature holds, and the executable is hashed last, against
// a digest taken from the signed manifest.
base::Result<VerifiedProviderPackage> verify_native_provider_package(const fs::path& folder,
                                                                     std::string_view expected_version,
                                                                     std::string_view expected_identifier,
                                                                     const NativeTrust& trust)
{
    auto key = TRY(publisher_key(trust));
    // The manifest is read once, and the same bytes are verified and then parsed. Reading the file
    // a second time could bring in text that was never signed.
    std::string manifest_bytes = TRY(read_file_limited(folder / "package.json", max_native_manifest_bytes));
    std::string signature = TRY(read_file_limited(folder / "package.sig", max_native_signature_bytes));
    if (!signature_holds(key.get(), trust.context, manifest_bytes, signature))
        return base::fail("Invalid provider publisher signature");
    Value manifest = TRY(base::json::parse(manifest_bytes));

    constexpr std::string_view prefix = "ostrelfm.";
    // The prefix test comes first because `substr` throws when its start lies past the end. For
    // `ostrelfm.typescript` the name is `typescript`.
    if (!expected_identifier.starts_with(prefix) || !valid_name(expected_identifier.substr(prefix.size())))
        return base::fail("Expected a signed Ostrel provider");
    std::string_view name = expected_identifier.substr(prefix.size());
    // A valid signature shows only who signed. Comparing name and version as well keeps another
    // signed package, or another release of this one, from taking the place of the one asked for.
    if (!string_equals(member(manifest, "publisher"), "ostrelfm") || !string_equals(member(manifest, "name"), name)
        || !string_equals(member(manifest, "version"), expected_version))
        return base::fail("Signed provider package identity mismatch");
    TRY(base::semver::parse(expected_version));

    const Value* contributes = member(manifest, "contributes");
    // Chooses the capability that the manifest must list further down. The TypeScript identifier
    // decides by itself; otherwise an `ostrelViewer` object means a viewer, and everything else is
    // held to the projection rules.
    std::string_view capability = "projection";
    if (expected_identifier == typescript_identifier)
        capability = "projectedDocuments";
    else if (const Value* viewer = contributes ? member(*contributes, "ostrelViewer") : nullptr; viewer && viewer->is_object())
        capability = "viewer";

    if (capability == "projection") {
        const Value* rules = contributes ? member(*contributes, "ostrelVirtualDocuments") : nullptr;
        if (!rules || !rules->is_array())
            return base::fail("Missing projection rules");
        // An empty rule list leaves both flags false and is refused.
        bool native = false;
        bool version_one = false;
        for (const auto& rule : *rules) {
            const Value* n = member(rule, "native");
            native = native || (n && n->is_boolean() && n->get<bool>());
            const Value* v = member(rule, "version");
            version_one = version_one || (v && v->is_number_integer() && v->get<std::int64_t>() == 1);
        }
        if (!native || !version_one)
            return base::fail("Unsupported native projection version");
    }

    const Value* native = member(manifest, "ostrelNative");
    const Value* protocol = native ? member(*native, "protocol") : nullptr;
    const Value* capabilities = native ? member(*native, "capabilities") : nullptr;
    // The version must be the number 1; the string `"1"` does not pass.
    bool protocol_ok = protocol && protocol->is_number_integer() && protocol->get<std::int64_t>() == 1;
    bool capability_ok = false;
    if (capabilities && capabilities->is_array())
        for (const auto& entry : *capabilities)
            capability_ok = capability_ok || (entry.is_string() && entry.get_ref<const std::string&>() == capability);
    if (!protocol_ok || !capability_ok)
        return base::fail("Incompatible native provider protocol");
    // `native` can be dereferenced here: `protocol_ok` is true only when it was found.
    const Value* platforms = member(*native, "platforms");
    const Value* declared = platforms ? member(*platforms, platform) : nullptr;
    if (!declared || !declared->is_string())
        return base::fail(fmt::format("No provider binary for {}", platform));

    // Each level down to the executable's folder must be a real folder, because opening the
    // executable refuses a link only in the last part of its path.
    TRY(real_folder(folder));
    TRY(real_folder(folder / "bin"));
    TRY(real_folder(folder / "bin" / platform));
    // For the name `typescript` this gives `bin/linux-x64/ostrel-typescript` inside the package.
    fs::path executable = folder / "bin" / platform / ("ostrel-" + std::string(name));
    std::string digest = TRY(sha256_file_hex(executable));
    // Exact text: a digest in upper case is not the one we computed, and signing says which.
    if (digest != declared->get_ref<const std::string&>())
        return base::fail("provider executable does not match the signed package");
    return VerifiedProviderPackage { std::move(executable), std::move(digest) };
}

base::Result<VerifiedProviderPackage> verify_typescript_package(const fs::path& folder, std::string_view expected_version,
                                                                const NativeTrust& trust)
{
    return verify_native_provider_package(folder, expected_version, typescript_identifier, trust);
}

// Puts the file in place by copy, check and link, so that the final name never shows a
// half-written executable. A failure before the link removes the temporary file and leaves the
// target alone.
base::Result<fs::path> install_native_provider(const fs::path& extensions_folder, const VerifiedProviderPackage& package)
{
    fs::path profile = extensions_folder.parent_path();
    // A bare relative name has an empty parent and the root is its own parent; neither leaves a
    // place for the cache.
    if (profile.empty() || profile == extensions_folder)
        return base::fail("Missing profile");
    fs::path cache = profile / "native-cache";
    TRY(base::create_dirs(cache, 0700));
    TRY(private_folder(cache));
    // The name comes from the digest, so different versions of a provider sit side by side and an
    // update never overwrites the old file.
    fs::path target = cache / ("provider-" + package.sha256);
    if (exists_no_follow(target)) {
        TRY(verify_cached(target, package.sha256));
        return target;
    }

    auto source = TRY(open_regular_file_limited(package.executable, max_native_executable_bytes));
    std::string pattern = (cache / "provider-XXXXXX.partial").string();
    // The 8 is the length of `.partial`, which `mkstemps` must keep while it replaces the X
    // characters. The file is made inside the cache because a hard link cannot cross file systems.
    int fd = ::mkstemps(pattern.data(), 8);
    if (fd < 0)
        return base::fail(base::Error(base::os_error(errno)).context(cache.string()));
    base::Fd temporary(fd);
    fs::path temporary_path = pattern;
    // Callers build the error before this runs, so `unlink` cannot overwrite the `errno` they
    // report.
    auto discard = [&](base::Error error) -> base::Result<fs::path> {
        ::unlink(temporary_path.c_str());
        return base::fail(std::move(error));
    };
    base::Sha256 hash;
    std::string buffer(256 * 1024, '\0');
    std::uint64_t total = 0;
    while (true) {
        auto n = base::read_some(source.get(), buffer.data(), buffer.size());
        if (!n)
            return discard(base::Error(n.error()).context(package.executable.string()));
        if (*n == 0)
            break;
        total += *n;
        if (total > max_native_executable_bytes)
            return discard(base::Error("Provider changed during installation"));
        std::string_view chunk(buffer.data(), *n);
        // The hash covers exactly the bytes that are written, so the comparison after the loop
        // also catches a source that changed after it was verified.
        hash.update(chunk);
        if (auto written = base::write_all(temporary.get(), chunk); !written)
            return discard(base::Error(written.error()).context(temporary_path.string()));
    }
    if (base::to_hex(hash.finish()) != package.sha256)
        return discard(base::Error("Provider changed during installation"));
    // The file becomes executable only after its digest matched, and its data is flushed before it
    // gets the final name.
    if (::fchmod(temporary.get(), 0700) != 0 || ::fsync(temporary.get()) != 0)
        return discard(base::Error(base::os_error(errno)).context(temporary_path.string()));
    // Closes the writing descriptor: Linux refuses to execute a file that is still open for
    // writing.
    temporary.reset();
    // A hard link never replaces: when another installation put the file there first, its
    // file is checked and used.
    if (::link(temporary_path.c_str(), target.c_str()) != 0 && errno != EEXIST)
        return discard(base::Error(base::os_error(errno)).context(target.string()));
    ::unlink(temporary_path.c_str());
    // Runs for both outcomes of the link, since after `EEXIST` the target holds bytes that this
    // call did not write.
    TRY(verify_cached(target, package.sha256));
    return target;
}

base::Result<fs::path> installed_native_package(const fs::path& package_folder, std::string_view expected_identifier,
                                                const InstalledExtensions& installed, const NativeTrust& trust)
{
    // The folder layout is fixed: for `/p/extensions/a/extension` the extension folder is
    // `/p/extensions/a`, the profile is `/p` and the cache becomes `/p/native-cache`.
    fs::path extension_folder = package_folder.parent_path();
    if (extension_folder.empty() || extension_folder == package_folder)
        return base::fail("Missing package directory");
    // An unset `record` function is treated as no record and ends in an error.
    auto record = installed.record ? installed.record(extension_folder) : std::nullopt;
    if (!record)
        return base::fail("Missing installed native package");
    // Paths are compared as text, so `package_folder` must be spelled as in the record. The
    // TypeScript package is turned away even when its identity matches.
    if (record->package_folder != package_folder || record->publisher + "." + record->name != expected_identifier
        || expected_identifier == typescript_identifier)
        return base::fail("Projection identity mismatch");
    // The policy is asked before any package file is opened, so a refused extension costs no
    // hashing.
    if (installed.check_policy)
        TRY(installed.check_policy(*record));
    // The version comes from the record, so the signed manifest must agree with what the store
    // says is installed.
    auto verified = TRY(verify_native_provider_package(package_folder, record->version, expected_identifier, trust));
    fs::path extensions = extension_folder.parent_path();
    fs::path profile = extensions.parent_path();
    return install_native_provider(profile / "extensions", verified);
}

} // namespace app::projection
