/*
 * Turns a Node.js release, downloaded or chosen from disk, into a runtime folder named after its
 * version. A local archive and a download both end in install_node_release, which checks the
 * signature over the checksum list, then the archive's digest, and only then writes. The work
 * happens in a temporary folder inside the runtimes folder, so that one rename publishes it. A
 * marker file beside the executable carries the later state: "new" after installation, "assigned"
 * once something chooses the runtime, and removal locks it to find out whether the runtime is in
 * use.
 */
#include "app/runtimes/node_install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "app/runtimes/rnp_library.hpp"
#include "archive/tar/codecs.hpp"
#include "archive/tar/tar_format.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"

extern const std::string_view node_release_keys;

namespace app::runtimes {

namespace {

namespace fs = std::filesystem;
using base::semver::Version;

// A signature file with more than this is refused as a whole; its first 16 are not tried.
constexpr std::size_t max_signatures = 16;
constexpr std::int64_t accepted_skew_seconds = 1800;
// Applied to algorithm names starting with "RSA"; exactly 2048 bits passes, and other algorithms
// are not judged by size.
constexpr std::uint32_t smallest_rsa_bits = 2048;
// Compared exactly with the name the library reports. A signature over another hash, such as SHA1,
// is rejected even when the library itself finds it valid.
constexpr std::array<std::string_view, 6> accepted_hashes { "SHA224", "SHA256", "SHA384", "SHA512", "SHA3-256", "SHA3-512" };
constexpr auto staging_age_limit = std::chrono::hours(24);

// Like the other calls through rnp() here, it is reached only after load_rnp() has succeeded in
// verify_node_checksums.
std::string rnp_text(rnp_result_t result) { return rnp().rnp_result_to_string(result); }

// Owners of the verifier's handles.
struct Ffi {
    rnp_ffi_t handle { nullptr };
    ~Ffi()
    {
        if (handle)
            rnp().rnp_ffi_destroy(handle);
    }
};
struct Input {
    rnp_input_t handle { nullptr };
    ~Input()
    {
        if (handle)
            rnp().rnp_input_destroy(handle);
    }
};
struct Verify {
    rnp_op_verify_t handle { nullptr };
    ~Verify()
    {
        if (handle)
            rnp().rnp_op_verify_destroy(handle);
    }
};
struct Key {
    rnp_key_handle_t handle { nullptr };
    ~Key()
    {
        if (handle)
            rnp().rnp_key_handle_destroy(handle);
    }
};

// Takes over a string the library allocated: copied first, then released with the library's own
// function, so the caller must not use the pointer again. Null becomes an empty string.
std::string take_rnp_string(char* text)
{
    std::string out = text ? text : "";
    rnp().rnp_buffer_destroy(text);
    return out;
}

base::Result<void> open_input(Input& input, std::string_view bytes)
{
    // The final false tells the library not to copy, so the input refers to the caller's memory.
    // The bytes must outlive the Input.
    auto result = rnp().rnp_input_from_memory(
        &input.handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), false);
    if (result != RNP_SUCCESS)
        return base::fail(rnp_text(result));
    return {};
}

// Why one signature is not accepted, or none when it is.
std::optional<std::string> rejection(rnp_op_verify_signature_t signature, std::int64_t now)
{
    // The library's own verdict comes first, so the checks below can only narrow what it accepts
    // and never rescue a signature it refused.
    auto status = rnp().rnp_op_verify_signature_get_status(signature);
    if (status != RNP_SUCCESS)
        return rnp_text(status);
    char* hash = nullptr;
    if (rnp().rnp_op_verify_signature_get_hash(signature, &hash) != RNP_SUCCESS)
        return "unknown hash algorithm";
    const std::string hash_name = take_rnp_string(hash);
    if (std::find(accepted_hashes.begin(), accepted_hashes.end(), hash_name) == accepted_hashes.end())
        return fmt::format("hash algorithm {} is not accepted", hash_name);
    Key key;
    if (rnp().rnp_op_verify_signature_get_key(signature, &key.handle) != RNP_SUCCESS || !key.handle)
        return "signing key not found";
    char* algorithm = nullptr;
    std::uint32_t bits = 0;
    if (rnp().rnp_key_get_alg(key.handle, &algorithm) != RNP_SUCCESS
        || rnp().rnp_key_get_bits(key.handle, &bits) != RNP_SUCCESS)
        return "signing key unreadable";
    const std::string algorithm_name = take_rnp_string(algorithm);
    // A signature made while the key was good does not keep an expired or revoked key trusted.
    std::uint64_t valid_till = 0;
    // Compared with the real time, not the shifted one the library verifies with. A key valid till
    // 1000 is refused at 1000 and accepted at 999. The cast holds because verify_node_checksums
    // has already turned away a negative time.
    if (rnp().rnp_key_valid_till64(key.handle, &valid_till) != RNP_SUCCESS
        || valid_till <= static_cast<std::uint64_t>(now))
        return "the signing key is expired or revoked";
    if (algorithm_name.starts_with("RSA") && bits < smallest_rsa_bits)
        return fmt::format("RSA key of {} bits is too small", bits);
    return std::nullopt;
}

// Removes a staging folder with everything in it unless the installation went through.
class StagingGuard {
public:
    explicit StagingGuard(fs::path path)
        : m_path(std::move(path))
    {
    }
    // Errors are swallowed because a destructor must not throw; a folder that stays behind is
    // picked up by sweep_old_staging once it is old enough.
    ~StagingGuard()
    {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    // An empty path is what tells the destructor to leave the disk alone. Call it only after the
    // folder has been renamed away.
    void keep() { m_path.clear(); }

private:
    fs::path m_path;
};

// Must match the names make_staging creates: ".tmp" and six letters or digits, ten characters
// together. If one changes and the other does not, leftovers are never swept, or foreign folders
// are.
bool is_staging_name(const std::string& name)
{
    return name.size() == 10 && name.starts_with(".tmp")
        && std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Staging folders a crash left behind, once they are a day old (no installation runs that long).
void sweep_old_staging(const fs::path& runtimes_dir)
{
    std::error_code error;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(runtimes_dir, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        // is_directory follows links, so a link to a folder needs the separate is_symlink test. An
        // error on one entry does not end the sweep, since the increment sets `error` afresh
        // before the loop looks at it.
        if (!is_staging_name(it->path().filename().string()) || !it->is_directory(error) || it->is_symlink(error))
            continue;
        auto written = fs::last_write_time(it->path(), error);
        if (!error && now - written > staging_age_limit) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

base::Result<fs::path> make_staging(const fs::path& runtimes_dir)
{
    // Made absolute so that the staging path keeps its meaning whatever the working directory is
    // when it is used.
    const fs::path base = runtimes_dir.is_absolute() ? runtimes_dir : fs::current_path() / runtimes_dir;
    for (int attempt = 0; attempt < 65'536; ++attempt) {
        fs::path candidate = base / (".tmp" + base::random_alnum(6));
        // mkdir both tests and claims the name in one step, so two installations at once cannot
        // get the same folder. Only a name already taken is worth another try; other errors, such
        // as a missing permission, end the loop at once.
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST)
            return base::fail(fmt::format("{} at path \"{}\"", base::os_error(errno), candidate.string()));
    }
    return base::fail(fmt::format("too many temporary files exist at path \"{}\"", runtimes_dir.string()));
}

class SpanReader final : public archive_api::Reader {
public:
    explicit SpanReader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // m_at never passes the end of the bytes, so the subtraction cannot wrap. At the end the
        // count is 0, which readers take as end of data.
        const std::size_t count = std::min(out.size(), m_bytes.size() - m_at);
        std::memcpy(out.data(), m_bytes.data() + m_at, count);
        m_at += count;
        return count;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at { 0 };
};

// Copies "<stem>/bin/node" out of the gzip-compressed tar into `out`; stops right after it.
base::Result<void> extract_node(std::string_view archive, const std::string& stem, int out)
{
    auto decoder = extensions::tar::make_decoder(extensions::tar::Compression::Gzip,
                                                 std::make_unique<SpanReader>(archive));
    extensions::tar::TarWalker walker(*decoder, nullptr);
    // The whole path has to match, so a "node" elsewhere in the archive, or under another
    // version's top folder, is passed over.
    const fs::path wanted = fs::path(stem) / "bin" / "node";
    for (;;) {
        auto entry = TRY(walker.next());
        // An archive without the wanted entry is no error here and leaves `out` empty; the version
        // check in install_node_release has to judge the result.
        if (!entry)
            return {};
        // Tar marks a regular file with '0', or with a zero byte in the old format. Links and
        // folders of the same name are skipped.
        if ((entry->type != '0' && entry->type != '\0') || fs::path(entry->path) != wanted)
            continue;
        auto content = walker.content();
        std::array<std::uint8_t, 8192> buffer {};
        for (;;) {
            auto count = TRY(content->read(buffer));
            if (count == 0)
                return {};
            if (auto written = base::write_all(out, std::string_view(reinterpret_cast<const char*>(buffer.data()), count));
                !written)
                return base::fail(base::os_error(written.error().code));
        }
    }
}

// True when one line consists of exactly this digest and this name, separated by any ASCII
// whitespace. For "ab12  node-v22.15.0-linux-x64.tar.gz" the fields are "ab12" and the name. Both
// are compared byte for byte, so a digest in other letter case or a name with a folder before it
// does not count.
bool checksum_listed(std::string_view list, std::string_view digest, std::string_view name)
{
    std::size_t at = 0;
    // The comparison includes the end position so that a last line without a newline is handled
    // like the others; an empty one yields no fields and matches nothing.
    while (at <= list.size()) {
        std::size_t end = list.find('\n', at);
        std::string_view line = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && base::utf8::is_ascii_space(line[i]))
                ++i;
            std::size_t start = i;
            while (i < line.size() && !base::utf8::is_ascii_space(line[i]))
                ++i;
            if (i > start)
                fields.push_back(line.substr(start, i - start));
        }
        if (fields.size() == 2 && fields[0] == digest && fields[1] == name)
            return true;
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return false;
}

} // namespace

std::string node_platform_tag() { return "linux-x64"; }

std::string node_archive_name(const Version& version)
{
    return fmt::format("node-v{}-{}.tar.gz", version.text(), node_platform_tag());
}

base::Result<bool> release_is_compatible(const Version& version, const std::vector<std::string>& requirements)
{
    // A false result does not end the loop: the remaining ranges are still parsed, so a malformed
    // one is reported whatever the version is. With no requirements the baseline alone decides.
    bool compatible = meets_node_baseline(version);
    for (const auto& requirement : requirements) {
        auto range = base::semver::parse_range(requirement);
        if (!range)
            return base::fail(std::move(range.error()).context(fmt::format("Invalid engines.node range {}", requirement)));
        if (!range->contains(version))
            compatible = false;
    }
    return compatible;
}

std::string_view bundled_node_release_keys() { return node_release_keys; }

base::Result<void> verify_node_checksums(const NodeInstallContext& context, std::string_view checksums,
                                         std::string_view signature)
{
    // Without a clock in the context the system clock is used.
    const std::int64_t now = context.now
        ? context.now()
        : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The time is cast to unsigned further down, where a negative value would wrap to a huge one.
    if (now < 0)
        return base::fail("the clock is set before 1970");

    TRY(load_rnp());
    Ffi ffi;
    if (auto result = rnp().rnp_ffi_create(&ffi.handle, "GPG", "GPG"); result != RNP_SUCCESS)
        return base::fail(rnp_text(result));
    // With an empty keyring nothing is loaded, so no signature can find its key and the
    // verification ends in a rejection.
    if (!context.keyring.empty()) {
        Input keys;
        TRY_CONTEXT(open_input(keys, context.keyring), "Invalid bundled Node release keyring");
        if (auto result = rnp().rnp_load_keys(ffi.handle, "GPG", keys.handle, RNP_LOAD_SAVE_PUBLIC_KEYS);
            result != RNP_SUCCESS)
            return base::fail(base::Error(rnp_text(result)).context("Invalid bundled Node release keyring"));
    }
    // Verified as of half an hour from now: a signature up to that far ahead of our clock passes,
    // and nothing that expires before then does.
    rnp().rnp_set_timestamp(ffi.handle, static_cast<std::uint64_t>(now + accepted_skew_seconds));

    if (signature.empty())
        return base::fail(base::Error("the signature file is empty").context("Invalid Node checksum signature"));
    // The order of declaration matters: locals are destroyed in reverse, so the verify operation
    // goes before the inputs it reads, and the Ffi they all belong to goes last.
    Input data;
    Input signatures;
    TRY(open_input(data, checksums));
    TRY(open_input(signatures, signature));
    Verify verify;
    if (auto result = rnp().rnp_op_verify_detached_create(&verify.handle, ffi.handle, data.handle, signatures.handle);
        result != RNP_SUCCESS)
        return base::fail(base::Error(rnp_text(result)).context("Invalid Node checksum signature"));
    // The overall result does not decide, because it may report failure over one signature while
    // another is good. It only supplies the error text when no signature could be read at all.
    const auto executed = rnp().rnp_op_verify_execute(verify.handle);
    std::size_t count = 0;
    rnp().rnp_op_verify_get_signature_count(verify.handle, &count);
    // Success with zero signatures is reported as a bad format, as the text for success would make
    // a senseless error message.
    if (count == 0)
        return base::fail(base::Error(rnp_text(executed == RNP_SUCCESS ? rnp_result_t(RNP_ERROR_BAD_FORMAT) : executed))
                              .context("Invalid Node checksum signature"));
    const std::string no_match = "Node checksum signature did not match a bundled release key";
    if (count > max_signatures)
        return base::fail(base::Error(fmt::format("{} signatures, at most {} are read", count, max_signatures))
                              .context(no_match));
    // One accepted signature is enough, so others by unknown or expired keys do no harm. Only when
    // all fail is the first reason given to the user.
    std::optional<std::string> first_rejection;
    for (std::size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t one = nullptr;
        if (rnp().rnp_op_verify_get_signature_at(verify.handle, i, &one) != RNP_SUCCESS)
            continue;
        auto why = rejection(one, now);
        if (!why)
            return {};
        if (!first_rejection)
            first_rejection = std::move(why);
    }
    return base::fail(base::Error(first_rejection.value_or("no signature")).context(no_match));
}

base::Result<fs::path> install_node_release(const NodeInstallContext& context, const Version& version,
                                            std::string_view checksums, std::string_view signature,
                                            std::string_view archive)
{
    if (!meets_node_baseline(version))
        return base::fail("Unsupported Node version");
    const std::string archive_name = node_archive_name(version);
    TRY(verify_node_checksums(context, checksums, signature));
    if (!base::utf8::is_valid(checksums))
        return base::fail("stream did not contain valid UTF-8");
    // The digest is taken from the same bytes in memory that are unpacked below, so a change to
    // the file on disk in between has no effect. Nothing has been written up to this point.
    if (!checksum_listed(checksums, base::sha256_hex(archive), archive_name))
        return base::fail("Node archive checksum mismatch");

    TRY(base::create_dirs(context.runtimes_dir));
    sweep_old_staging(context.runtimes_dir);
    // Inside the runtimes folder rather than the system's temporary one: rename works only within
    // one filesystem.
    const fs::path staging = TRY(make_staging(context.runtimes_dir));
    StagingGuard guard(staging);

    const fs::path staged_node = staging / "node";
    {
        // The block closes the descriptor before the version check, since Linux refuses to execute
        // a file that is still open for writing (ETXTBSY).
        base::Fd out(::open(staged_node.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out)
            return base::fail(base::os_error(errno));
        // "node-v22.15.0-linux-x64.tar.gz" loses its last 7 characters, and
        // "node-v22.15.0-linux-x64" is the archive's top folder.
        const std::string stem = archive_name.substr(0, archive_name.size() - std::string_view(".tar.gz").size());
        TRY(extract_node(archive, stem, out.get()));
        // Set explicitly because the mode given to open has no execute bits and is cut by the
        // umask.
        if (::fchmod(out.get(), 0755) != 0)
            return base::fail(base::os_error(errno));
    }
    auto probed = probe_node_versions(staged_node);
    if (!probed || *probed != version)
        return base::fail("Extracted Node executable failed version check");
    // Written only after the version check, so the marker stands beside a working executable.
    // "new" protects the runtime from assign_node_runtimes, which removes only what was "assigned"
    // before.
    TRY(base::write_file_atomic(staging / ".ostrel-node", "new"));

    const fs::path target = context.runtimes_dir / version.text();
    // Renaming a folder onto an existing empty one succeeds; onto one with content it fails with
    // ENOTEMPTY or EEXIST.
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        // Saved at once, because the calls below may overwrite errno and the message is to name
        // the first failure.
        const int error = errno;
        // A folder that a failed removal left with files of its own (no executable, no marker)
        // takes the runtime in beside them; the marker comes last, so discovery sees it whole.
        struct stat info {};
        // lstat and symlink_status do not follow links: a link in place of the folder is refused,
        // and a dangling link named "node" counts as present, so it is not replaced.
        const bool leftover = (error == ENOTEMPTY || error == EEXIST) && ::lstat(target.c_str(), &info) == 0
            && S_ISDIR(info.st_mode) && !fs::exists(fs::symlink_status(target / "node"))
            && !fs::exists(fs::symlink_status(target / ".ostrel-node"));
        if (!leftover || ::rename(staged_node.c_str(), (target / "node").c_str()) != 0
            || ::rename((staging / ".ostrel-node").c_str(), (target / ".ostrel-node").c_str()) != 0)
            return base::fail(base::Error(base::os_error(error)).context("Cannot install Node version (already installed?)"));
    } else {
        // Only here has the staging folder itself moved. When its two files were moved singly, the
        // guard still has to delete the emptied folder.
        guard.keep();
    }
    return target / "node";
}

base::Result<LocalNode> import_node_archive(const NodeInstallContext& context, const fs::path& chosen,
                                            const std::vector<std::string>& requirements, bool is_archive)
{
    // A chosen executable is used where it lies: it is neither copied nor checked against a
    // signature, only asked for its version.
    if (!is_archive) {
        auto version = probe_node_versions(chosen);
        if (!version)
            return base::fail("Could not read Node.js version");
        if (!TRY(release_is_compatible(*version, requirements)))
            return base::fail(fmt::format("Node {} does not meet >=22.15 and {}", version->text(),
                                          requirement_list_text(requirements)));
        return LocalNode { chosen, true };
    }
    const std::string name = chosen.filename().string();
    if (name.empty() || !base::utf8::is_valid(name))
        return base::fail("Missing archive name");
    if (!name.starts_with("node-v"))
        return base::fail("Select an official Node archive");
    // Skips the six characters of "node-v": "node-v22.15.0-linux-x64.tar.gz" leaves "22.15.0"
    // before the first "-".
    std::string_view rest = std::string_view(name).substr(6);
    auto version = TRY(base::semver::parse(rest.substr(0, rest.find('-'))));
    const std::string expected = fmt::format("Expected a compatible {} Node archive", node_platform_tag());
    // The name is rebuilt from the parsed version and compared whole, which catches what the parse
    // ignored: another platform, another extension or a prerelease suffix.
    // "node-v22.15.0-darwin-arm64.tar.gz" parses as 22.15.0 but fails here.
    if (name != node_archive_name(version) || !TRY(release_is_compatible(version, requirements)))
        return base::fail(expected);
    auto checksums = base::read_file(chosen.parent_path() / "SHASUMS256.txt");
    if (!checksums)
        return base::fail(std::move(checksums.error()).context("Place SHASUMS256.txt beside the archive"));
    auto signature = base::read_file(chosen.parent_path() / "SHASUMS256.txt.sig");
    if (!signature)
        return base::fail(std::move(signature.error()).context("Place SHASUMS256.txt.sig beside the archive"));
    auto archive = TRY(base::read_file(chosen));
    auto installed = TRY(install_node_release(context, version, *checksums, *signature, archive));
    return LocalNode { std::move(installed), false };
}

base::Result<void> remove_node_runtime(const fs::path& runtimes_dir, const NodeExecutable& runtime)
{
    // The flag in the record is not enough; the path is checked against the runtimes folder as
    // well before anything is deleted.
    if (!runtime.managed || !is_managed_node_runtime(runtimes_dir, runtime.path))
        return base::fail("Only Ostrel downloads can be removed");
    const fs::path folder = runtime.path.parent_path();
    const fs::path marker = folder / ".ostrel-node";
    base::Fd file(::open(marker.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return base::fail(base::os_error(errno));
    // An exclusive lock is refused while another descriptor holds a lock on the marker, and
    // LOCK_NB makes that an immediate error instead of a wait. The lock is held through both
    // deletions.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return base::fail(base::Error(base::os_error(errno)).context("Node.js is in use. Retry after restarting Ostrel"));
    // The executable goes before the marker. With both gone, a folder kept alive by other files is
    // one that install_node_release can fill again.
    if (::unlink(runtime.path.c_str()) != 0)
        return base::fail(base::os_error(errno));
    if (::unlink(marker.c_str()) != 0)
        return base::fail(base::os_error(errno));
    // Closes the marker and with it gives up the lock.
    file = base::Fd();
    ::rmdir(folder.c_str()); // stays when it holds files of someone else's
    return {};
}

} // namespace app::runtimes

namespace app::runtimes {

std::vector<NodeExecutable> assign_node_runtimes(const std::filesystem::path& runtimes_dir,
                                                 std::vector<NodeExecutable> runtimes,
                                                 const std::optional<std::filesystem::path>& preferred,
                                                 const std::vector<ExtensionGroupRequirements>& groups,
                                                 bool groups_known)
{
    // Paths to keep, as a set, because several groups and the preferred setting may choose the
    // same runtime.
    std::set<std::filesystem::path> kept;
    if (preferred)
        kept.insert(*preferred);
    for (const auto& group : groups) {
        auto chosen = node_requirement_for_extensions(runtimes, preferred, group.requirements);
        // The choice is an index into `runtimes`, so the list must not change before the loop
        // ends. A group with an error or no match keeps nothing.
        if (chosen && *chosen)
            kept.insert(runtimes[**chosen].path);
    }
    for (const auto& runtime : runtimes) {
        if (!runtime.managed)
            continue;
        const auto marker = runtime.path.parent_path() / ".ostrel-node";
        auto text = base::read_file(marker);
        // A missing or unreadable marker counts as not assigned, so such a runtime is never
        // removed here, and gets a marker if it is chosen.
        const bool assigned = text && *text == "assigned";
        // For example, a "new" runtime nobody chooses stays "new" and stays on disk; once chosen
        // it becomes "assigned", and the first later call with groups known and no choice for it
        // removes it.
        if (kept.contains(runtime.path)) {
            if (!assigned)
                (void)base::write_file_atomic(marker, "assigned");
        } else if (assigned && groups_known) {
            (void)remove_node_runtime(runtimes_dir, runtime);
        }
    }
    // Looks at the disk instead of the removal results, so a runtime whose removal failed stays
    // listed if its file is still there, and one that vanished for another reason drops out too.
    std::erase_if(runtimes, [](const NodeExecutable& runtime) {
        std::error_code error;
        return !std::filesystem::is_regular_file(runtime.path, error);
    });
    return runtimes;
}

} // namespace app::runtimes
