/*
 * Runs the VSIX functions on archives from `make_vsix`, on plain files and on one archive made by
 * the `zip` tool. It checks the size cap and hash, the reading of the manifest, and extraction:
 * what gets unpacked, what is refused before the first write, and what fails only while writing.
 * `open_bytes` turns fixture bytes into an archive, while `tree` and `mode_of` describe what
 * reached the disk.
 */
#include "app/packages/vsix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/packages/package_folder.hpp"
#include "app/packages/tests/vsix_fixture.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using app::packages::tests::FixtureEntry;
using app::packages::tests::folder;
using app::packages::tests::make_vsix;
using base::testing::TempDir;

app::packages::VsixArchive open_bytes(std::string bytes)
{
    return app::packages::open_vsix_archive(archive_api::VirtualFile::from_bytes(std::move(bytes))).value();
}

// Lists paths relative to `root`, with a slash after folders. Sorted, because directory iteration
// has no fixed order.
std::vector<std::string> tree(const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Uses `lstat`, so a link would be reported as itself. The mask keeps the set-user-id bit, so a
// file left at 04755 would not pass for 0755.
mode_t mode_of(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(VsixSize, HashesUpToTheCapAndRefusesOneByteMoreLeavingTheFileAtItsStart)
{
    TempDir dir;
    auto small = dir.write("small.vsix", "package bytes");
    int fd = ::open(small.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Starts in the middle of the file: getting the hash of all 13 bytes proves that the function
    // goes back to the start before reading, and the check after it that it rewinds again.
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    EXPECT_EQ(app::packages::check_vsix_size(fd).value(), base::sha256_hex("package bytes"));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);

    for (auto [size, accepted] :
        { std::pair { app::packages::max_vsix_size, true }, std::pair { app::packages::max_vsix_size + 1, false } }) {
        auto path = dir / "big.vsix";
        int big = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(big, 0);
        // Sets the length without writing data, which keeps a file of the maximum size cheap. The
        // descriptor alone is passed on, so the size must be found through it.
        ASSERT_EQ(::ftruncate(big, static_cast<off_t>(size)), 0);
        auto digest = app::packages::check_vsix_size(big);
        if (accepted) {
            ASSERT_TRUE(digest.has_value()) << digest.error().chain();
            EXPECT_EQ(digest->size(), 64u);
            EXPECT_EQ(digest->find_first_not_of("0123456789abcdef"), std::string::npos);
        } else {
            ASSERT_FALSE(digest.has_value());
            EXPECT_EQ(digest.error().message(), "VSIX exceeds size limit");
        }
        ::close(big);
        fs::remove(path);
    }
}

TEST(VsixManifest, ReadsTheRootEntryWithinOneMebibyte)
{
    // Exactly the limit, which must still be read; the first case below adds one byte and must
    // fail.
    const std::string exact(app::packages::max_vsix_manifest_size, 'x');
    auto read = [](std::vector<FixtureEntry> entries) {
        return app::packages::read_vsix_manifest(open_bytes(make_vsix(entries)));
    };
    EXPECT_EQ(read({ { "extension.vsixmanifest", exact } }).value(), exact);
    EXPECT_EQ(read({ { "extension/package.json", "{}" }, { "extension.vsixmanifest", "<a/>" } }).value(), "<a/>");

    struct Case {
        std::vector<FixtureEntry> entries;
        std::vector<std::string> messages; // outermost first; a prefix of the chain
    };
    // The entry must stand at the archive root and match in case. The byte 0xff cannot occur in
    // UTF-8, so that manifest is found but not readable as text.
    const std::vector<Case> cases {
        { { { "extension.vsixmanifest", exact + "x" } }, { "VSIX manifest exceeds the size limit" } },
        { { { "extension/extension.vsixmanifest", "<a/>" } },
            { "Missing extension.vsixmanifest", "ZIP entry is missing" } },
        { { { "Extension.vsixmanifest", "<a/>" } }, { "Missing extension.vsixmanifest" } },
        { { { "extension.vsixmanifest", "<a>\xff</a>" } }, { "Could not read the VSIX manifest" } },
    };
    for (const auto& c : cases) {
        auto text = read(c.entries);
        ASSERT_FALSE(text.has_value()) << c.entries[0].name;
        const auto& chain = text.error().messages();
        // Checked first so that the loop stays within the chain, which may be longer than the
        // expected prefix.
        ASSERT_GE(chain.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(chain[i], c.messages[i]) << c.entries[0].name;
    }
}

TEST(VsixExtract, UnpacksTheExtensionTreeWithOnlyExecuteBitsKept)
{
    TempDir dir;
    ::umask(022);
    // Only names below lower-case `extension/` are unpacked, with that prefix removed; the others
    // are passed over without an error.
    auto bytes = make_vsix({
        { "[Content_Types].xml", "<Types/>" },
        { "extension.vsixmanifest", "<PackageManifest/>" },
        { "extension/", "", folder },
        { "extension/package.json", R"({"name":"x"})" },
        { "extension/bin/run", "#!/bin/sh\n", 0104755 }, // set-user-id dropped, execute kept
        { "extension/lib/util.js", "exports.a = 1;\n", 0100666 },
        { "extension/media/", "", folder },
        { "extension/legacy.txt", "dos", 0, /*unix_modes=*/false },
        { "other/readme.md", "ignored" },
        { "Extension/shadow.js", "ignored" },
    });
    auto dest = dir / "out";
    fs::create_directory(dest);
    auto done = app::packages::extract_vsix_tree(open_bytes(bytes), dest);
    ASSERT_TRUE(done.has_value()) << done.error().chain();
    // `bin/` and `lib/` have no entries of their own, so extraction has to create the parents of a
    // file. `media/` exists only because of its folder entry.
    EXPECT_EQ(tree(dest),
        (std::vector<std::string> {
            "bin/", "bin/run", "legacy.txt", "lib/", "lib/util.js", "media/", "package.json" }));
    EXPECT_EQ(base::read_file(dest / "bin/run").value(), "#!/bin/sh\n");
    EXPECT_EQ(base::read_file(dest / "lib/util.js").value(), "exports.a = 1;\n");
    // Of the stored mode only execute permission matters: 0104755 becomes 0755, 0100666 becomes
    // 0644, and an entry without a mode becomes 0644. The umask set above keeps these values
    // independent of the caller's shell.
    EXPECT_EQ(mode_of(dest / "bin/run"), 0755u);
    EXPECT_EQ(mode_of(dest / "lib/util.js"), 0644u);
    EXPECT_EQ(mode_of(dest / "legacy.txt"), 0644u);
    EXPECT_EQ(mode_of(dest / "media"), 0755u);
}

TEST(VsixExtract, RefusesABadPackageWholeBeforeWritingAnything)
{
    constexpr std::uint64_t mib = 1024 * 1024;
    struct Case {
        FixtureEntry bad;
        std::string message;
    };
    // Names that climb above the archive root or contain a NUL get the first message.
    // `extension/a/../b.js` stays inside the root but is still refused, with the second message,
    // as are names with a trailing dot or space, a colon or a backslash. The NUL case passes its
    // length, 17, because the literal would otherwise end at the NUL.
    const std::vector<Case> cases {
        { { "extension/../../evil.js", "x" }, "Invalid path in VSIX" },
        { { "extension/a/../../../evil.js", "x" }, "Invalid path in VSIX" },
        { { std::string("extension/nul\0.js", 17), "x" }, "Invalid path in VSIX" },
        { { "extension/a/../b.js", "x" }, "Invalid extension file path" },
        { { "extension/../b.js", "x" }, "Invalid extension file path" },
        { { "extension/./b.js", "x" }, "Invalid extension file path" },
        { { "extension/b.", "x" }, "Invalid extension file path" },
        { { "extension/b ", "x" }, "Invalid extension file path" },
        { { "extension/C:x", "x" }, "Invalid extension file path" },
        { { "extension/a\\b.js", "x" }, "Invalid extension file path" },
        { { "extension/link", "/etc/passwd", 0120777 }, "Unsupported file type in VSIX" },
        { { "extension/tty", "", 0020666 }, "Unsupported file type in VSIX" },
        { { "extension/disk", "", 0060666 }, "Unsupported file type in VSIX" },
        { { "extension/pipe", "", 0010644 }, "Unsupported file type in VSIX" },
        { { "extension/sock", "", 0140755 }, "Unsupported file type in VSIX" },
        // 700 MiB already counted by the first entry: 400 MiB more pass the 1 GiB budget.
        { { "extension/second.bin", "y", 0100644, true, 400 * mib }, "VSIX exceeds the extraction size limit" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto dest = dir / "out";
        fs::create_directory(dest);
        // Holds one byte but declares 700 MiB, so the budget is reached through declared sizes:
        // 700 + 400 = 1100 MiB, above 1024.
        FixtureEntry first { "extension/first.bin", "z", 0100644, true, 700 * mib };
        // The bad entry comes last. An extraction that checked entries as it wrote them would
        // already have left `package.json` in `dest`.
        auto bytes = make_vsix({ { "extension/package.json", "{}" }, first, { "extension/sub/", "", folder }, c.bad });
        auto done = app::packages::extract_vsix_tree(open_bytes(bytes), dest);
        ASSERT_FALSE(done.has_value()) << c.bad.name;
        EXPECT_EQ(done.error().message(), c.message) << c.bad.name;
        EXPECT_TRUE(fs::is_empty(dest)) << c.bad.name;
        // Looks one and two levels above `dest`, where the climbing names could have landed.
        EXPECT_FALSE(fs::exists(dir / "evil.js"));
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.js"));
    }
}

TEST(VsixExtract, RefusesALinkStoredByInfoZip)
{
    if (!archive_api::testing::have_tool("zip"))
        GTEST_SKIP() << "zip is not installed";
    TempDir dir;
    dir.write("src/extension/package.json", "{}");
    fs::create_symlink("/etc", dir / "src" / "extension" / "etc");
    // `-y` stores the link as a link and not the files it points to. Running inside `src` makes
    // the names start with `extension/`.
    archive_api::testing::run_peer("zip", { "-q", "-r", "-y", (dir / "tool.vsix").string(), "extension" }, dir / "src");
    auto dest = dir / "out";
    fs::create_directory(dest);
    auto file = archive_api::VirtualFile::open_local(dir / "tool.vsix").value();
    auto done = app::packages::extract_vsix_tree(app::packages::open_vsix_archive(std::move(file)).value(), dest);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), "Unsupported file type in VSIX");
    EXPECT_TRUE(fs::is_empty(dest));
}

TEST(VsixExtract, FailsOnAFileNamedTwiceAndOnDataLongerThanItsRecord)
{
    TempDir dir;
    auto twice = dir / "twice";
    fs::create_directory(twice);
    // Both entries are valid by themselves; the clash appears only when the second is written, so
    // here the first file stays behind after the failure.
    auto bytes = make_vsix({ { "extension/a.js", "one" }, { "extension/a.js", "two" } });
    auto done = app::packages::extract_vsix_tree(open_bytes(bytes), twice);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(base::read_file(twice / "a.js").value(), "one"); // never overwritten

    // A record that declares fewer bytes than the member holds.
    auto longer = dir / "longer";
    fs::create_directory(longer);
    // Declares 4 bytes for 12. Only the failure is required, not a particular message.
    bytes = make_vsix({ { "extension/a.js", "twelve bytes", 0100644, true, 4 } });
    done = app::packages::extract_vsix_tree(open_bytes(bytes), longer);
    ASSERT_FALSE(done.has_value());
}

TEST(VsixExtract, AnArchiveWithOnlyACapitalisedTreeUnpacksToNothingAndHasNoIdentity)
{
    TempDir dir;
    auto dest = dir / "extension";
    fs::create_directory(dest);
    auto bytes = make_vsix({ { "Extension/package.json", R"({"publisher":"a","name":"b","version":"1.0.0"})" } });
    // Success does not mean that a package was found: with nothing below `extension/` the folder
    // stays empty, and only `read_identity` reports the lack.
    ASSERT_TRUE(app::packages::extract_vsix_tree(open_bytes(bytes), dest).has_value());
    EXPECT_TRUE(fs::is_empty(dest));
    EXPECT_FALSE(app::packages::read_identity(dest).has_value());
}

} // namespace
