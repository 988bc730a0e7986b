/*
 * Opens a VSIX as a ZIP archive, hashes the file, reads its manifest and unpacks its extension
 * tree. Opening parses the central directory once, and the manifest reader and the extraction both
 * work from that record. Extraction runs in two passes: each member under the tree prefix becomes
 * a checked plan entry, then the plan is carried out in archive order. Sizes are enforced twice,
 * first as declared against a shared budget and then against the bytes that are really read.
 */
#include "app/packages/vsix.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "app/packages/package_folder.hpp"
#include "base/fs.hpp"
#include "base/hex.hpp"
#include "base/io.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;
using extensions::zip::ZipMember;

namespace {

constexpr std::size_t block_size = 8192;
constexpr std::string_view manifest_entry = "extension.vsixmanifest";
constexpr std::string_view tree_prefix = "extension/";

// One "extension/" entry that passed every check, and where it goes.
struct PlannedEntry {
    // Points into the archive's member list, so a plan must not outlive the archive it was made
    // from.
    const ZipMember* member;
    fs::path target;
    bool folder;
    mode_t mode;
};

// The name's components, or none when it is absolute, holds a NUL or climbs above the
// archive root at any point.
std::optional<std::vector<std::string_view>> enclosed_components(std::string_view name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> parts;
    // Depth below the archive root so far: `a/../../b` goes 1, 0, -1 and is refused, while
    // `a/../b` passes here.
    int depth = 0;
    std::size_t at = 0;
    while (at <= name.size()) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view part = name.substr(at, end - at);
        // After the last part this becomes size + 1, which ends the loop; a trailing or doubled
        // slash yields an empty part that is skipped.
        at = end + 1;
        if (part.empty())
            continue;
        if (part == "..") {
            if (--depth < 0)
                return std::nullopt;
        } else if (part != ".") {
            ++depth;
        }
        parts.push_back(part);
    }
    return parts;
}

// Stricter than the check on the whole name: even a `..` that stays inside the tree is refused as
// a target component.
bool is_plain_name(std::string_view part) { return part != "." && part != ".." && is_valid_path_component(part); }

// Returns an empty optional for a member outside the tree, a planned entry for one to unpack, and
// an error that rejects the whole package. `budget` is the unpacked size still allowed and shrinks
// with each file.
Result<std::optional<PlannedEntry>> plan_entry(
    const ZipMember& member, const fs::path& destination, std::uint64_t& budget)
{
    const std::string& name = member.name;
    if (!name.starts_with(tree_prefix))
        return std::optional<PlannedEntry>();
    auto parts = enclosed_components(name);
    if (!parts)
        return fail("Invalid path in VSIX");
    fs::path target = destination;
    // Starts at 1 to drop the `extension` component: `extension/out/main.js` becomes `out/main.js`
    // under the destination.
    for (std::size_t i = 1; i < parts->size(); ++i) {
        if (!is_plain_name((*parts)[i]))
            return fail("Invalid extension file path");
        target /= std::string((*parts)[i]);
    }
    auto mode = member.unix_mode();
    if (mode) {
        // The file type bits of a Unix mode. Zero means none were recorded; a directory or a
        // regular file passes, while a symbolic link (0120000) does not.
        std::uint32_t type = *mode & 0170000;
        if (type != 0 && type != 0040000 && type != 0100000)
            return fail("Unsupported file type in VSIX");
    }
    if (name.back() == '/' || name.back() == '\\')
        return std::optional<PlannedEntry>(PlannedEntry { &member, std::move(target), true, 0777 });
    // Compared before it is subtracted, so the unsigned budget can't wrap below zero. With 100
    // bytes left, a 60-byte file leaves 40 and a 50-byte one after it fails.
    if (member.size > budget)
        return fail("VSIX exceeds the extraction size limit");
    budget -= member.size;
    if (parts->size() < 2 || !target.has_parent_path())
        return fail("Missing extension file parent");
    // Only the execute bits carry over: set-id, sticky and write bits of the archive are dropped.
    mode_t file_mode = (mode && (*mode & 0111)) ? 0755 : 0644;
    return std::optional<PlannedEntry>(PlannedEntry { &member, std::move(target), false, file_mode });
}

Result<void> write_entry(const VsixArchive& archive, const PlannedEntry& entry)
{
    // An archive need not list a folder before its files, so the parents are made here.
    TRY(base::create_dirs(entry.target.parent_path(), 0777));
    auto stream = TRY(extensions::zip::open_member(archive.source, *entry.member, std::nullopt));
    // O_EXCL makes a second entry of the same path fail instead of overwriting the first, and
    // O_NOFOLLOW keeps a link at that path from being written through.
    int raw = ::open(entry.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
    if (raw < 0)
        return fail(
            base::Error(base::os_error(errno)).context(fmt::format("Could not create '{}'", entry.target.string())));
    base::Fd fd(raw);
    std::array<std::uint8_t, block_size> buffer {};
    const std::uint64_t declared = entry.member->size;
    std::uint64_t written = 0;
    // Reading one byte past the declared size is enough to see a member that is longer.
    while (written <= declared) {
        // For 10000 declared bytes the first read asks for 8192 and, when that is filled, the next
        // for 1809: the remaining 1808 and the one extra.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), declared + 1 - written));
        std::size_t n = TRY(stream->read(std::span(buffer.data(), want)));
        if (n == 0)
            break;
        TRY(base::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(buffer.data()), n)));
        written += n;
    }
    if (written != declared)
        return fail("VSIX file size did not match its directory entry");
    TRY(fd.close_checked());
    return {};
}

} // namespace

Result<std::string> check_vsix_size(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return fail(base::Error(base::os_error(errno)));
    struct stat st { };
    if (::fstat(fd, &st) != 0)
        return fail(base::Error(base::os_error(errno)));
    if (static_cast<std::uint64_t>(st.st_size) > max_vsix_size)
        return fail("VSIX exceeds size limit");
    base::Sha256 digest;
    std::array<char, block_size> buffer {};
    for (;;) {
        std::size_t n = TRY(base::read_some(fd, buffer.data(), buffer.size()));
        if (n == 0)
            break;
        digest.update(std::string_view(buffer.data(), n));
    }
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return fail(base::Error(base::os_error(errno)));
    auto bytes = digest.finish();
    return base::to_hex(bytes);
}

Result<VsixArchive> open_vsix_archive(archive_api::VirtualFile source)
{
    auto directory = TRY(extensions::zip::read_central_directory(source));
    return VsixArchive { std::move(source), std::move(directory) };
}

Result<std::string> read_vsix_manifest(const VsixArchive& archive)
{
    auto index = archive.directory.index.find(archive.directory.members, manifest_entry);
    if (!index)
        return fail(base::Error("ZIP entry is missing").context("Missing extension.vsixmanifest"));
    const ZipMember& member = archive.directory.members[*index];
    std::string text;
    auto read = [&]() -> Result<void> {
        auto stream = TRY(extensions::zip::open_member(archive.source, member, std::nullopt));
        std::array<std::uint8_t, block_size> buffer {};
        while (text.size() <= max_vsix_manifest_size) {
            std::size_t want = std::min<std::size_t>(buffer.size(), max_vsix_manifest_size + 1 - text.size());
            std::size_t n = TRY(stream->read(std::span(buffer.data(), want)));
            if (n == 0)
                break;
            text.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
        // An oversized text was cut at an arbitrary byte, perhaps inside a character, so it skips
        // this check and gets the size error below.
        if (text.size() <= max_vsix_manifest_size && !base::utf8::is_valid(text))
            return fail("The manifest is not valid UTF-8");
        return {};
    };
    if (auto done = read(); !done)
        return fail(std::move(done).error().context("Could not read the VSIX manifest"));
    if (text.size() > max_vsix_manifest_size)
        return fail("VSIX manifest exceeds the size limit");
    return text;
}

Result<void> extract_vsix_tree(const VsixArchive& archive, const fs::path& destination)
{
    // Every entry is judged before anything is written: a package that holds one escaping
    // name, link or device leaves no trace.
    std::vector<PlannedEntry> plan;
    std::uint64_t budget = max_unpacked_size;
    for (const ZipMember& member : archive.directory.members) {
        auto entry = TRY(plan_entry(member, destination, budget));
        if (entry)
            plan.push_back(std::move(*entry));
    }
    for (const PlannedEntry& entry : plan) {
        if (entry.folder)
            TRY(base::create_dirs(entry.target, entry.mode));
        else
            TRY(write_entry(archive, entry));
    }
    return {};
}

} // namespace app::packages
