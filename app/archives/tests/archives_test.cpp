/*
 * Runs the archive layer on real files: archives are made by the program's own writers or by
 * outside tools, opened through handles, and then listed, read, extracted, rewritten or measured.
 * Most results are judged by names_in(), which lists a whole folder tree, so a forgotten temporary
 * file fails a test just as a missing member does. Opened archives are kept in a list shared by
 * the process, so tests that need a first opening call clear_recently_used() before it. The
 * extraction tests also pin the order of work: a failure or a question finds the earlier files in
 * place and the later ones absent. Tests of outside formats depend on tools that may not be
 * installed, and skip those parts without them.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/archives/bounded.hpp"
#include "app/archives/create_form.hpp"
#include "app/archives/folder_size.hpp"
#include "app/archives/extract.hpp"
#include "app/archives/opened.hpp"
#include "app/archives/unlock.hpp"
#include "app/archives/write.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "app/archives/tests/archive_fixtures.hpp"

using namespace app::archives;
using namespace archive_api::testing;
using app::panels::PanelLocation;
using base::testing::TempDir;

namespace {

using app::archives::testing::plain_context;
using app::archives::testing::PromptAnswerer;
using app::archives::testing::sevenz;
using app::archives::testing::tar;
using app::archives::testing::zip;

std::shared_ptr<const app::panels::ArchiveSource> local_handle(const std::filesystem::path& path,
                                                               const archive_api::ArchiveBackend& backend)
{
    return make_handle(PanelLocation::local(path), backend);
}

// The options go to the backend's writer as they are, such as "compression" = "store" for members
// kept as plain bytes or "password" = "pw" for encrypted ones.
std::filesystem::path write_archive(const TempDir& dir, const std::string& name, const archive_api::ArchiveBackend& backend,
                                    const std::vector<archive_api::ArchiveInputEntry>& entries,
                                    const std::map<std::string, std::string>& options = {})
{
    return dir.write(name, create_bytes(backend, entries, options).value());
}

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    // Hidden entries are listed as well, which is how leftover staging folders and temporary files
    // are noticed.
    for (auto& e : std::filesystem::recursive_directory_iterator(folder))
        out.push_back(std::filesystem::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no fixed order. Expected lists have to be in the same plain string
    // order, where "d/" comes before "d/f0.txt"; tests that build their lists in loops sort them
    // too.
    std::sort(out.begin(), out.end());
    return out;
}

// Folder "d" of a TAR archive opened afresh: a compressed one is decoded once and its
// members written ahead.
ExtractRequest fresh_folder_request(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                    core::ConflictPolicy policy)
{
    // Has to happen before the extraction. An archive still in the recently used list could be
    // reused as already opened, and the members would then not be written during the opening pass,
    // which is the path these tests are about.
    clear_recently_used();
    ExtractRequest request;
    request.archive = local_handle(archive, tar());
    request.members = { "d" };
    request.destination = dest;
    request.context = plain_context();
    request.policy = policy;
    return request;
}

} // namespace

TEST(ArchiveBackends, FileNamesChooseBackendsByTheLongestExtension)
{
    struct Case {
        std::string name;
        std::optional<std::string> id;
    };
    // Case does not matter, and "backup.tar.gz" is matched by its whole "tar.gz". A name needs
    // something before the extension: ".zip" and "zip" choose no backend.
    for (const auto& c : std::vector<Case> { { "backup.tar.gz", "ostrel.tar" }, { "BACKUP.ZIP", "ostrel.zip" },
                                             { "a.TGZ", "ostrel.tar" }, { "disc.ISO", "iso" }, { "a.7z", "ostrel.7z" }, { ".zip", std::nullopt }, { "zip", std::nullopt },
                                             { "x.tar.zst", "ostrel.tar" }, { "notes.txt", std::nullopt } }) {
        const auto* b = backend_for_file_name(c.name);
        EXPECT_EQ(b ? std::optional(b->read_descriptor().id) : std::nullopt, c.id) << c.name;
    }
    EXPECT_EQ(backend_for_id("ostrel.zip"), &zip());
    // Unlike file extensions, ids are compared exactly.
    EXPECT_EQ(backend_for_id("OSTREL.ZIP"), nullptr);
}

TEST(ArchiveListing, EntriesBuildAFolderTreeAndUnsafeNamesAreCounted)
{
    // An entry list that must be refused gives its message in error; otherwise paths holds the
    // resulting tree and unsafe the number of names left out.
    struct Case {
        std::vector<std::pair<std::string, bool>> entries; // name, is_dir
        std::vector<std::string> paths;
        std::uint64_t unsafe { 0 };
        std::string error;
    };
    // Folders that have no entry of their own are added: "a/b/c.txt" alone yields "a" and "a/b" as
    // well. An entry for such a folder may also come after its content, as with "d/e" and then
    // "d/". In the second case six names are left out and counted while "ok" stays. The name with
    // a NUL is built with an explicit length, since a plain literal would end at the NUL.
    std::vector<Case> cases = {
        { { { "a/b/c.txt", false } }, { "a", "a/b", "a/b/c.txt" }, 0, "" },
        { { { "../evil", false }, { "/abs", false }, { "a\\b", false }, { "a//", true }, { "c:d", false }, { std::string("n\0l", 3), false }, { "ok", false } },
          { "ok" }, 6, "" },
        { { { "x/", true }, { "x", false } }, {}, 0, "Conflicting archive entries: x" },
        { { { "f", false }, { "f/g", false } }, {}, 0, "Conflicting archive entries: f" },
        { { { "d/e", false }, { "d/", true } }, { "d", "d/e" }, 0, "" },
        // Any order; "a/b!x" sorts between "a/b" and "a/b/c" and must not hide the conflict.
        { { { "z/y/x", false }, { "a", false }, { "z/y/", true } }, { "a", "z", "z/y", "z/y/x" }, 0, "" },
        { { { "a/b/c", false }, { "a/b!x", false }, { "a/b", false } }, {}, 0, "Conflicting archive entries: a/b" },
        { { { "s", false }, { "s", false } }, {}, 0, "Conflicting archive entries: s" },
        { { { "d1/x", false }, { "d0/y", false }, { "d1/z", false }, { "a/b/c", false }, { "d0/w", false }, { "a/", true } },
          { "a", "a/b", "a/b/c", "d0", "d0/w", "d0/y", "d1", "d1/x", "d1/z" }, 0, "" },
    };
    // A link pointing outside, then a file "under" it: the whole listing is refused.
    {
        ArchiveListing listing;
        archive_api::ArchiveEntry link;
        link.name = "l";
        link.is_symlink = true;
        // Both insertions succeed and the conflict comes out in finish_listing. Entries may arrive
        // in any order, so a listing must not be used before that final step has passed.
        ASSERT_TRUE(insert_entry(listing, link));
        archive_api::ArchiveEntry under;
        under.name = "l/x";
        ASSERT_TRUE(insert_entry(listing, under));
        EXPECT_EQ(finish_listing(listing).error().message(), "Conflicting archive entries: l");
    }
    for (const auto& c : cases) {
        ArchiveListing listing;
        base::Result<void> r;
        // Stops at the first refused entry, so that finish_listing below cannot replace the error
        // of the insertion with its own result.
        for (const auto& [name, dir] : c.entries) {
            archive_api::ArchiveEntry e;
            e.name = name;
            e.is_dir = dir;
            r = insert_entry(listing, e);
            if (!r)
                break;
        }
        if (r)
            r = finish_listing(listing);
        if (!c.error.empty()) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), c.error);
            continue;
        }
        std::vector<std::string> paths;
        // The nodes are visited in path order whatever the order of insertion, which is why the
        // expected paths are written sorted.
        for (auto& [p, n] : listing.nodes)
            paths.push_back(p);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(listing.unsafe_entries, c.unsafe);
    }
}

TEST(ArchiveOpening, ReusesUnchangedArchivesReopensTouchedOnesAndEvictsThe17th)
{
    TempDir dir;
    clear_recently_used();
    auto path = write_archive(dir, "a.zip", zip(), { file_entry("a/b/c.txt", "c") });
    auto handle = local_handle(path, zip());
    auto ctx = plain_context();
    auto first = open_archive_source(handle, ctx, core::new_cancel_flag()).value();
    auto again = open_archive_source(handle, ctx, core::new_cancel_flag()).value();
    // Compares the pointers, not the contents: the second opening must hand back the very same
    // object.
    EXPECT_EQ(first, again);
    // Leaves the access time alone and sets the modification time to a fixed moment in 1970. The
    // archive's bytes stay the same, so the changed time alone must be enough to make it open
    // again.
    struct timespec times[2] = { { 0, UTIME_OMIT }, { 1000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto touched = open_archive_source(handle, ctx, core::new_cancel_flag()).value();
    EXPECT_NE(first, touched);
    auto root = list_archive_folder(handle, "", ctx).value();
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].node.name, "a");
    EXPECT_TRUE(root[0].node.is_dir);
    // The path exists but names a file, and asking for its entries is answered as if the folder
    // were missing.
    EXPECT_EQ(list_archive_folder(handle, "a/b/c.txt", ctx).error().message(), "Archive folder is missing");
    // Starts the count from nothing, so that the 17 archives opened below are the ones that fill
    // the list.
    clear_recently_used();
    std::vector<std::shared_ptr<const app::panels::ArchiveSource>> handles;
    for (int i = 0; i < 17; ++i) {
        // The handles stay in the vector, so the first one can still be looked at after its
        // archive was pushed out of the list.
        handles.push_back(local_handle(write_archive(dir, std::to_string(i) + ".zip", zip(), { file_entry("f", "x") }), zip()));
        ASSERT_TRUE(open_archive_source(handles.back(), ctx, core::new_cancel_flag()));
    }
    // 17 different archives were opened and 16 are kept, so opening the last one dropped one.
    EXPECT_EQ(recently_used_count(), 16u);
    EXPECT_EQ(handles.front()->opened_index() ? 1 : 0, 1); // the state stays; its archive was dropped
}

TEST(ArchiveOpening, NestedArchivesAreReadInPlaceOrInMemoryUpToEightLayers)
{
    TempDir dir;
    auto ctx = plain_context();
    // A TAR stored plainly inside a ZIP is sliced; a tar.gz is read into memory.
    auto inner_tar = create_bytes(tar(), { file_entry("deep.txt", "deep") }).value();
    auto inner_tgz = create_bytes(tar(), { file_entry("z.txt", "zipped") }, { { "compression", "gzip" } }).value();
    // With "store" the outer ZIP holds both inner archives as plain bytes. The TAR can then be
    // read straight from the outer file, while the tar.gz still has to be decompressed first.
    auto outer = write_archive(dir, "outer.zip", zip(),
                               { file_entry("in.tar", inner_tar), file_entry("in.tar.gz", inner_tgz) },
                               { { "compression", "store" } });
    auto handle = local_handle(outer, zip());
    auto tar_handle = make_handle(PanelLocation::archive(handle, "in.tar"), tar());
    auto tgz_handle = make_handle(PanelLocation::archive(handle, "in.tar.gz"), tar());
    auto tar_opened = open_archive_source(tar_handle, ctx, core::new_cancel_flag()).value();
    // A cost of 0 shows that no memory was taken for the inner TAR: it is a slice of the outer
    // file.
    EXPECT_EQ(tar_opened->cost, 0u);
    EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(tar_handle, "deep.txt"), ctx).value(), "deep");
    EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(tgz_handle, "z.txt"), ctx).value(), "zipped");
    // Nine layers of ZIPs: the ninth fails, eight open.
    std::string bytes = create_bytes(zip(), { file_entry("leaf.txt", "leaf") }).value();
    // Starts from one ZIP and wraps it eight times, which gives nine layers in one file. Storing
    // keeps the inner ones uncompressed, so the size limit on compressed inner archives has no
    // part in the result.
    for (int i = 0; i < 8; ++i)
        bytes = create_bytes(zip(), { file_entry("n.zip", bytes) }, { { "compression", "store" } }).value();
    auto h = local_handle(dir.write("nest.zip", bytes), zip());
    // The handle of the file itself is layer 1, so this loop adds layers 2 to 9.
    for (int depth = 2; depth <= 9; ++depth)
        h = make_handle(PanelLocation::archive(h, "n.zip"), zip());
    EXPECT_EQ(h->depth(), 9u);
    EXPECT_EQ(open_archive_source(h, ctx, core::new_cancel_flag()).error().message(), "Archive nesting is limited to 8 layers");
    // The location of a nested handle is a member of its parent archive, so that member's source
    // is the handle one layer up, here the eighth. The cast gets back the type that
    // open_archive_source takes.
    auto eight = std::dynamic_pointer_cast<const app::panels::ArchiveSource>(h->location().as_archive()->source);
    EXPECT_TRUE(open_archive_source(eight, ctx, core::new_cancel_flag()).has_value());
    // A compressed inner archive over 64 MiB is refused before it is read into memory.
    archive_api::ArchiveInputEntry huge;
    huge.path = "huge.zip";
    // One byte over the limit, which is 64 MiB = 67108864 bytes. Zeros compress to very little, so
    // the ZIP on disk stays small and the refusal has to come from the size of the member once
    // unpacked.
    huge.size = (64ull << 20) + 1;
    // The zeros are made when the writer asks for them and live as long as this call, so the
    // consumer has to be done with them when it returns.
    huge.content = [](const archive_api::ContentConsumer& consume) {
        auto zeros = archive_api::VirtualFile::from_bytes(std::string((64u << 20) + 1, '\0'));
        return consume(zeros);
    };
    auto big = local_handle(write_archive(dir, "big.zip", zip(), { huge }, { { "compression", "fast" } }), zip());
    auto inner = make_handle(PanelLocation::archive(big, "huge.zip"), zip());
    EXPECT_EQ(open_archive_source(inner, ctx, core::new_cancel_flag()).error().message(),
              "Compressed or encrypted archive entries over 64 MiB cannot be opened in memory");
}

TEST(BoundedReads, LimitsAreCheckedBeforeReadingAndDeclaredSizesAreNotTrusted)
{
    TempDir dir;
    auto ctx = plain_context();
    // The limit is inclusive: 1048576 bytes pass a limit of 1048576 and 1048577 do not.
    auto exact = dir.write("exact", std::string(1048576, 'e'));
    auto over = dir.write("over", std::string(1048577, 'o'));
    auto cancel = core::new_cancel_flag();
    EXPECT_EQ(read_with_size_checks(PanelLocation::local(exact), ctx, 1048576, cancel).value().size(), 1048576u);
    EXPECT_EQ(read_with_size_checks(PanelLocation::local(over), ctx, 1048576, cancel).error().message(),
              "File exceeds the 1 MiB preview limit");
    EXPECT_EQ(read_with_size_checks(PanelLocation::local(dir.write("empty", "")), ctx, 10, cancel).value(), "");
    auto path = write_archive(dir, "a.zip", zip(), { folder_entry("d"), file_entry("d/f", std::string(2 << 20, 'f')) });
    auto handle = local_handle(path, zip());
    // The limit of 1 GiB rules out size as the cause: a folder member is refused for what it is.
    EXPECT_EQ(read_with_size_checks(PanelLocation::archive(handle, "d"), ctx, 1 << 30, cancel).error().message(),
              "Archive entry is not a regular file");
    // The member has 2 MiB against a limit of 1 MiB. Members and local files have messages of
    // their own for this.
    EXPECT_EQ(read_with_size_checks(PanelLocation::archive(handle, "d/f"), ctx, 1 << 20, cancel).error().message(),
              "Archive previews are limited to 1 MiB");
    EXPECT_EQ(read_with_size_checks(PanelLocation::archive(handle, "nope"), ctx, 1 << 20, cancel).error().message(),
              "Archive entry is missing");
    // Set last, as the flag is shared by the calls above. The file that was read without trouble
    // before now fails, even though its limit is far larger.
    cancel.set();
    EXPECT_EQ(read_with_size_checks(PanelLocation::local(exact), ctx, 1 << 30, cancel).error().message(), "File read cancelled");
    auto out = nested_archive_output();
    EXPECT_TRUE(out.write(archive_api::as_bytes(std::string(1024, 'x'))).has_value());
}

TEST(UnlockService, PromptsOncePerWorkAndRemembersSealedPasswordsForTheirLifetime)
{
    TempDir dir;
    // Both members are encrypted with one password, so an answer given for "a" can also open "b".
    auto path = write_archive(dir, "enc.zip", zip(), { file_entry("a", "A"), file_entry("b", "B") }, { { "password", "pw" } });
    {
        // Minutes 0: nothing cached, yet one piece of work asks once.
        PromptAnswerer window({ "pw", "pw" });
        // The context is declared after the window on purpose. It is destroyed first and lets go
        // of its share of the service, so the window's destructor can drop the last sender. Were
        // one still held, the answering thread would wait for requests and the join would not
        // return.
        FileSystemContext ctx { window.make_service(0), nullptr, true };
        // One clone serves both reads and so counts as one piece of work: the password given for
        // "a" is used again for "b". The window has a second answer ready, so an extra prompt
        // would be answered and would show in the count.
        auto work = ctx.clone();
        auto handle = local_handle(path, zip());
        EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(handle, "a"), work).value(), "A");
        EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(handle, "b"), work).value(), "B");
        EXPECT_EQ(window.prompts.load(), 1);
        EXPECT_EQ(window.service->cached_entries(), 0u);
    }
    {
        // The first read uses "wrong" and then "pw", which makes two prompts, the second marked as
        // following a wrong password. The last "pw" is for the prompt after the cached password
        // has expired.
        PromptAnswerer window({ "wrong", "pw", "pw" });
        FileSystemContext ctx { window.make_service(5), nullptr, true };
        auto handle = local_handle(path, zip());
        // Each read gets a clone of its own and so is separate work. A password it does not have
        // to ask for can then have come from the service's cache alone.
        EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(handle, "a"), ctx.clone()).value(), "A");
        EXPECT_EQ(window.prompts.load(), 2);
        EXPECT_EQ(window.wrong_flags.load(), 1);
        // Just the password that worked is kept, not the wrong one.
        EXPECT_EQ(window.service->cached_entries(), 1u);
        EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(handle, "b"), ctx.clone()).value(), "B");
        EXPECT_EQ(window.prompts.load(), 2); // from the sealed cache
        // Moves the entries 6 minutes into the past against a lifetime of 5, so the test need not
        // wait. After the purge the next read has to ask again, which makes the third prompt.
        window.service->age_entries_for_test(std::chrono::minutes(6));
        window.service->purge_expired_entries();
        EXPECT_EQ(window.service->cached_entries(), 0u);
        EXPECT_EQ(read_file_bounded_16mib(PanelLocation::archive(handle, "b"), ctx.clone()).value(), "B");
        EXPECT_EQ(window.prompts.load(), 3);
    }
    {
        // With no answers the reply channel is dropped, and the read ends as a cancelled unlock.
        PromptAnswerer window({}); // dismisses
        FileSystemContext ctx { window.make_service(5), nullptr, true };
        auto handle = local_handle(path, zip());
        auto r = read_file_bounded_16mib(PanelLocation::archive(handle, "a"), ctx.clone());
        ASSERT_FALSE(r);
        EXPECT_TRUE(archive_api::is_unlock_cancelled(r.error()));
        // The same service with prompts turned off: the error now says that a password is
        // required, not that the user cancelled. Callers can tell the two apart.
        FileSystemContext quiet { window.service, nullptr, false };
        EXPECT_TRUE(archive_api::is_unlock_required(read_file_bounded_16mib(PanelLocation::archive(handle, "a"), quiet.clone()).error()));
    }
}

TEST(Extraction, PlansMembersWritesThroughTemporariesAndReportsUnsafeNames)
{
    TempDir dir;
    auto ctx = plain_context();
    // Unsafe names go in through a TAR written by hand with our writer.
    auto path = write_archive(dir, "a.tar", tar(),
                              { folder_entry("a"), file_entry("a/b", "bee"), file_entry("a/c/d", "dee"), file_entry("x/f", "xf"),
                                file_entry("y/f", "yf"), file_entry("../evil", "no"), file_entry("/abs", "no") });
    auto handle = local_handle(path, tar());
    auto dest = dir / "out";
    std::filesystem::create_directory(dest);
    ExtractRequest request;
    request.archive = handle;
    // A selected member lands under its last name. "a" brings its tree as a/b and a/c/d, while
    // "a/b", selected as well, lands again as "b" beside it.
    request.members = { "a", "a/b" };
    request.destination = dest;
    request.context = ctx;
    auto result = extract_archive_entries(request).value();
    EXPECT_EQ(names_in(dest), (std::vector<std::string> { "a/", "a/b", "a/c/", "a/c/d", "b" }));
    EXPECT_EQ(result.kept, (std::vector<std::string> { "a", "a/b" }));
    // The two are "../evil" and "/abs". They are reported although neither was selected.
    EXPECT_EQ(result.notice.value(), "2 archive entries with unsafe names were not extracted");
    EXPECT_EQ(base::read_file(dest / "a/c/d").value(), "dee");

    ExtractRequest same;
    same.archive = handle;
    // Both would land as out2/f. This is found while planning, so the folder stays empty.
    same.members = { "x/f", "y/f" };
    same.destination = dir / "out2";
    std::filesystem::create_directory(dir / "out2");
    same.context = ctx;
    EXPECT_EQ(extract_archive_entries(same).error().message(), "Selected archive entries have the same extraction path");
    EXPECT_TRUE(names_in(dir / "out2").empty());

    // A skipped file keeps its selected member out of the result.
    ExtractRequest skip;
    skip.archive = handle;
    skip.members = { "a" };
    skip.destination = dest;
    skip.context = ctx;
    // The extraction above already wrote a/b and a/c/d here, so every file of "a" is skipped and
    // "a" cannot count as extracted.
    skip.policy = core::ConflictPolicy::Skip;
    EXPECT_TRUE(extract_archive_entries(skip).value().kept.empty());
    ExtractRequest rename;
    rename.archive = handle;
    rename.members = { "a/b" };
    rename.destination = dest;
    rename.context = ctx;
    // "b" exists from the first extraction, so this copy gets the first free number, "b (1)".
    rename.policy = core::ConflictPolicy::Rename;
    ASSERT_TRUE(extract_archive_entries(rename));
    EXPECT_EQ(base::read_file(dest / "b (1)").value(), "bee");
    // Append keeps what was there and adds the member's bytes after it.
    ExtractRequest append = rename;
    append.policy = core::ConflictPolicy::Append;
    ASSERT_TRUE(extract_archive_entries(append));
    EXPECT_EQ(base::read_file(dest / "b").value(), "beebee");
    ExtractRequest missing;
    missing.archive = handle;
    missing.members = { "zz" };
    missing.destination = dest;
    missing.context = ctx;
    EXPECT_EQ(extract_archive_entries(missing).error().message(), "Archive entry is missing: zz");
    // Looks through the whole temporary folder, so it covers leftovers of the successful and the
    // refused extractions alike.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
}

TEST(Extraction, KeepsPermissionBitsAndTimesOfWhatThePeersArchived)
{
    struct Peer {
        std::string tool;
        std::vector<std::string> args; // the archive path and "." follow
        std::string extension;
    };
    // A tool that is not installed is left out, so how many formats are checked depends on the
    // machine.
    std::vector<Peer> peers = {
        { "zip", { "-q", "-r" }, "zip" },
        { "7z", { "a", "-bd" }, "7z" },
        { "tar", { "-czf" }, "tar.gz" },
        { "bsdtar", { "--zstd", "-cf" }, "tar.zst" },
        { "xorriso", { "-as", "mkisofs", "-quiet", "-R", "-o" }, "iso" },
    };
    // New files get their permission bits through this mask, so it is set to a known value. It
    // belongs to the whole process and is put back after the loop.
    mode_t old_mask = ::umask(022);
    TempDir dir;
    dir.write("src/d/private.txt", "mine");
    dir.write("src/d/run.sh", "#!/bin/sh\n");
    ::chmod((dir / "src/d/private.txt").c_str(), 0600);
    ::chmod((dir / "src/d/run.sh").c_str(), 04755); // set-id is never given back
    // An even number of seconds, which a ZIP time in steps of two seconds can hold exactly.
    const time_t then = 981173106; // 2001-02-03 04:05:06 UTC
    // The times are set once the files are in place, because creating a file in "d" would change
    // the folder's own time again.
    for (const char* f : { "src/d/private.txt", "src/d/run.sh", "src/d" }) {
        timespec times[2] = { { then, 0 }, { then, 0 } };
        ::utimensat(AT_FDCWD, (dir / f).c_str(), times, 0);
    }
    auto ctx = plain_context();
    for (const auto& peer : peers) {
        if (!have_tool(peer.tool))
            continue;
        auto archive = dir / ("a." + peer.extension);
        auto args = peer.args;
        args.push_back(archive.string());
        // xorriso maps the content of the folder it is given to the root of the image, so it gets
        // "src". The others run inside "src" and are given "d". Either way the member to extract
        // is called "d".
        args.push_back(peer.tool == "xorriso" ? (dir / "src").string() : "d");
        run_peer(peer.tool, args, dir / "src");
        const auto* backend = backend_for_file_name(archive.filename().string());
        ASSERT_TRUE(backend) << peer.tool;
        auto dest = dir / ("out-" + peer.tool);
        std::filesystem::create_directory(dest);
        ExtractRequest request;
        request.archive = local_handle(archive, *backend);
        request.members = { "d" };
        request.destination = dest;
        request.context = ctx;
        auto r = extract_archive_entries(request);
        ASSERT_TRUE(r) << peer.tool << ": " << r.error().chain();
        struct stat p {}, x {}, d {};
        ASSERT_EQ(::stat((dest / "d/private.txt").c_str(), &p), 0) << peer.tool;
        ASSERT_EQ(::stat((dest / "d/run.sh").c_str(), &x), 0) << peer.tool;
        ASSERT_EQ(::stat((dest / "d").c_str(), &d), 0) << peer.tool;
        // The wider mask 07777 takes in the set-id bits as well: 04755 at the source has to come
        // out as exactly 0755, and 0600 must not widen to what the umask would allow.
        EXPECT_EQ(p.st_mode & 07777, 0600u) << peer.tool;
        EXPECT_EQ(x.st_mode & 07777, 0755u) << peer.tool;
        // ZIP keeps DOS times of two seconds, read as local time: equal here as the
        // test keeps an even second.
        EXPECT_EQ(p.st_mtim.tv_sec, then) << peer.tool;
        // Files created in a folder change its time, so this holds just when the folder's time is
        // set after its content was written.
        EXPECT_EQ(d.st_mtim.tv_sec, then) << peer.tool;
    }
    ::umask(old_mask);
    // A Rock Ridge link lists as a link, and extraction refuses it as for every format.
    if (have_tool("xorriso")) {
        std::filesystem::create_directories(dir / "links/l");
        // The target need not exist: the link is recorded as a link and not followed.
        std::filesystem::create_symlink("../d/run.sh", dir / "links/l/link");
        run_peer("xorriso", { "-as", "mkisofs", "-quiet", "-R", "-J", "-o", (dir / "links.iso").string(), (dir / "links").string() });
        ExtractRequest request;
        request.archive = local_handle(dir / "links.iso", *backend_for_id("iso"));
        request.members = { "l" };
        request.destination = dir / "out-links";
        std::filesystem::create_directory(dir / "out-links");
        request.context = ctx;
        EXPECT_EQ(extract_archive_entries(request).error().message(), "Archive contains a symbolic link: l/link");
        EXPECT_TRUE(names_in(dir / "out-links").empty());
    }
}

TEST(Extraction, DamagedStreamsAndLeftOutTarEntriesAreNeverPassedAsWhole)
{
    if (!have_tool("tar"))
        GTEST_SKIP() << "tar missing";
    TempDir dir;
    dir.write("src/ok.txt", "fine");
    // The byte 0xff cannot occur in UTF-8, so this name cannot be shown as text.
    dir.write("src/bad\xff", "a name that is not UTF-8");
    {
        dir.write("src/sparse", "");
        int fd = ::open((dir / "src/sparse").c_str(), O_WRONLY);
        // Four bytes written at offset 50000 leave a hole before them, and tar's -S option then
        // stores the file as a sparse entry.
        ASSERT_EQ(::pwrite(fd, "data", 4, 50000), 4);
        ::close(fd);
    }
    base::testing::ProcessOptions o;
    o.cwd = dir / "src";
    o.env["LC_ALL"] = "C";
    ASSERT_EQ(base::testing::run_process("/usr/bin/tar", { "--format=pax", "-S", "-czf", (dir / "a.tar.gz").string(), "bad\xff", "sparse", "ok.txt" }, o).exit_code, 0);
    auto ctx = plain_context();
    auto dest = dir / "out";
    std::filesystem::create_directory(dest);
    ExtractRequest request;
    request.archive = local_handle(dir / "a.tar.gz", tar());
    request.members = { "ok.txt" };
    request.destination = dest;
    request.context = ctx;
    auto result = extract_archive_entries(request).value();
    // Counts the name that is not UTF-8 and the sparse file. Neither was selected, yet the result
    // says that they were left out.
    EXPECT_EQ(result.notice.value(), "2 archive entries with unsafe names were not extracted");
    EXPECT_EQ(base::read_file(dest / "ok.txt").value(), "fine");

    // One byte of the gzip CRC-32 flipped: nothing is extracted and the entry is named.
    auto bytes = base::read_file(dir / "a.tar.gz").value();
    // A gzip stream ends with four bytes of CRC-32 and four bytes of length, so the seventh byte
    // from the end is the second one of the CRC. The compressed data itself is untouched:
    // everything decodes, and the damage shows at the very end of the stream.
    bytes[bytes.size() - 7] = static_cast<char>(bytes[bytes.size() - 7] ^ 4);
    dir.write("damaged.tar.gz", bytes);
    auto dest2 = dir / "out2";
    std::filesystem::create_directory(dest2);
    ExtractRequest damaged = request;
    damaged.archive = local_handle(dir / "damaged.tar.gz", tar());
    damaged.destination = dest2;
    auto failed = extract_archive_entries(damaged);
    ASSERT_FALSE(failed);
    // The whole chain of errors is searched, as the entry's name may stand in a cause below the
    // outermost message.
    EXPECT_NE(failed.error().chain().find("Damaged TAR entry: ok.txt"), std::string::npos) << failed.error().chain();
    EXPECT_TRUE(names_in(dest2).empty());
}

// A .tar.zst not opened before is decoded once: the selected members' data is written
// ahead while the opening pass lists the archive and published only after the stream's
// checks held, under each conflict answer as from an opened archive.
TEST(Extraction, ACompressedTarDecodedOnceStillPublishesOnlyWholeCheckedMembers)
{
    if (!have_tool("zstd"))
        GTEST_SKIP() << "zstd missing";
    TempDir dir;
    std::string big(300000, 'x');
    // Changes every 97th byte, so that the content is not one repeated letter and bytes that end
    // up in the wrong place can be noticed.
    for (std::size_t i = 0; i < big.size(); i += 97)
        big[i] = static_cast<char>('a' + i % 26);
    write_archive(dir, "t.tar", tar(),
                  { folder_entry("d"), file_entry("d/big.bin", big), file_entry("d/small.txt", "small"),
                    file_entry("other.txt", "not selected") });
    // The zstd tool writes each frame's content checksum.
    run_peer("zstd", { "-q", "-f", (dir / "t.tar").string(), "-o", (dir / "t.tar.zst").string() });
    auto ctx = plain_context();
    auto extract = [&](const std::filesystem::path& archive, const std::filesystem::path& dest,
                       core::ConflictPolicy policy) {
        clear_recently_used(); // opened afresh each time
        ExtractRequest request;
        request.archive = local_handle(archive, tar());
        request.members = { "d" };
        request.destination = dest;
        request.context = ctx;
        request.policy = policy;
        return extract_archive_entries(request);
    };
    struct Case {
        core::ConflictPolicy policy;
        std::string small_after; // d/small.txt held "old" before
        std::string renamed {};  // where the member went instead
    };
    // Before each run d/small.txt holds "old". Overwrite leaves "small", Skip leaves "old", Append
    // gives "oldsmall", and Rename leaves "old" and puts "small" into "d/small (1).txt".
    for (const Case& c : { Case { core::ConflictPolicy::Overwrite, "small" }, Case { core::ConflictPolicy::Skip, "old" },
                           Case { core::ConflictPolicy::Append, "oldsmall" },
                           Case { core::ConflictPolicy::Rename, "old", "d/small (1).txt" } }) {
        // A folder of its own for each policy, so no case sees files of an earlier one.
        auto dest = dir / ("out-" + std::to_string(static_cast<int>(c.policy)));
        dir.write(dest.filename().string() + "/d/small.txt", "old");
        auto r = extract(dir / "t.tar.zst", dest, c.policy);
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(base::read_file(dest / "d/big.bin").value(), big);
        EXPECT_EQ(base::read_file(dest / "d/small.txt").value(), c.small_after);
        std::vector<std::string> names { "d/", "d/big.bin", "d/small.txt" };
        if (!c.renamed.empty()) {
            EXPECT_EQ(base::read_file(dest / c.renamed).value(), "small");
            names.push_back(c.renamed);
            // The new name does not belong at the end: a space sorts before a dot, so "d/small
            // (1).txt" comes before "d/small.txt".
            std::sort(names.begin(), names.end());
        }
        EXPECT_EQ(names_in(dest), names);
    }
    // A folder where the member would go is refused as a file's destination, not replaced.
    auto blocked = dir / "out-blocked";
    std::filesystem::create_directories(blocked / "d/small.txt");
    auto refused = extract(dir / "t.tar.zst", blocked, core::ConflictPolicy::Overwrite);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Extraction destination is not a regular file: " + (blocked / "d/small.txt").string());
    // d/big.bin stands before the blocked member in the archive, so it is already in place when
    // the extraction fails and it stays there.
    EXPECT_EQ(names_in(blocked), (std::vector<std::string> { "d/", "d/big.bin", "d/small.txt/" })); // nothing left aside

    // The last byte of the frame's checksum flipped: the members decoded before the check
    // failed are published nowhere, and no temporary file stays.
    auto bytes = base::read_file(dir / "t.tar.zst").value();
    // The frame's checksum stands at its end, so the data before it decodes without an error. By
    // the time the check fails both members have been decoded completely, and still not even the
    // folder "d" may appear.
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    dir.write("damaged.tar.zst", bytes);
    auto dest = dir / "out-damaged";
    std::filesystem::create_directory(dest);
    auto failed = extract(dir / "damaged.tar.zst", dest, core::ConflictPolicy::Overwrite);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().chain().find("checksum"), std::string::npos) << failed.error().chain();
    EXPECT_TRUE(names_in(dest).empty());
}

// An extraction from a compressed TAR killed once its opening pass wrote the members
// ahead leaves them in one marked folder of ours, which the next extraction there sweeps:
// nothing hidden stays among the user's files.
TEST(Extraction, AKilledCompressedTarExtractionLeavesNothingTheNextOneKeeps)
{
    if (!have_tool("zstd"))
        GTEST_SKIP() << "zstd missing";
    TempDir dir;
    std::vector<archive_api::ArchiveInputEntry> entries { folder_entry("d") };
    for (int i = 0; i < 20; ++i)
        entries.push_back(file_entry("d/f" + std::to_string(i) + ".txt", "member " + std::to_string(i)));
    write_archive(dir, "t.tar", tar(), entries);
    run_peer("zstd", { "-q", "-f", (dir / "t.tar").string(), "-o", (dir / "t.tar.zst").string() });
    const auto dest = dir / "out";
    std::filesystem::create_directory(dest);
    dir.write("out/mine.txt", "the user's");
    // A function and not a ready request, because child and parent each need one that starts from
    // a cleared list of opened archives.
    auto request_for = [&] { return fresh_folder_request(dir / "t.tar.zst", dest, core::ConflictPolicy::Overwrite); };
    // The extraction has to die in a process of its own so that the test can go on and look at
    // what it left behind.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first report comes once the opening pass is over, before anything is published.
        auto request = request_for();
        // SIGKILL cannot be caught, so no destructor and no cleanup code runs. If no progress were
        // ever reported, the child would end with _exit(0) and the check for the signal below
        // would fail.
        request.progress = [](const ExtractionProgress&) { ::raise(SIGKILL); };
        (void)extract_archive_entries(request);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::filesystem::path> left;
    // Leaves out the user's file and the folder "d", so what remains is what the killed extraction
    // had put aside.
    for (auto& e : std::filesystem::directory_iterator(dest))
        if (e.path().filename() != "mine.txt" && e.path().filename() != "d")
            left.push_back(e.path());
    EXPECT_TRUE(std::filesystem::is_empty(dest / "d")); // killed as its first member was to be published
    ASSERT_EQ(left.size(), 1u) << names_in(dest).size();
    EXPECT_EQ(left[0].filename().string().rfind(".ostrel-copy-", 0), 0u) << left[0];
    std::size_t files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(left[0]))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 21u) << "the marker and 20 members";

    // The program is started again later.
    auto age = [](const std::filesystem::path& p) {
        struct stat st {};
        ASSERT_EQ(::lstat(p.c_str(), &st), 0);
        timespec times[2] = { { st.st_atim.tv_sec - 3600, 0 }, { st.st_mtim.tv_sec - 3600, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // The files inside are aged as well as the folder, so that nothing in it looks freshly
    // written.
    for (auto& e : std::filesystem::directory_iterator(left[0]))
        age(e.path());
    age(left[0]);
    auto request = request_for();
    auto r = extract_archive_entries(request);
    ASSERT_TRUE(r) << r.error().chain();
    std::vector<std::string> expected { "d/", "mine.txt" };
    for (int i = 0; i < 20; ++i)
        expected.push_back("d/f" + std::to_string(i) + ".txt");
    std::sort(expected.begin(), expected.end());
    // An exact comparison: the leftover folder must be gone, the 20 members present and the user's
    // file still there.
    EXPECT_EQ(names_in(dest), expected);
    EXPECT_EQ(base::read_file(dest / "d/f7.txt").value(), "member 7");
    EXPECT_EQ(base::read_file(dest / "mine.txt").value(), "the user's");
}

// Members written ahead by several writers at once land as one writer would leave them:
// each whole at its own name, and of two members of one path the later wins, whether
// either is small enough to be handed to the writers or large enough to be written as
// it is decoded.
TEST(Extraction, MembersWrittenAheadTogetherKeepTheArchivesOrder)
{
    if (!have_tool("zstd"))
        GTEST_SKIP() << "zstd missing";
    TempDir dir;
    // At 1.5 MiB these are the large members, written while they are decoded. Two different
    // letters show which of the two versions ended up in the file.
    const std::string big_first(1536 * 1024, 'a'), big_later(1536 * 1024, 'b');
    const int count = 2400; // batches enough to fill the writers many times over
    // Pairs one after the other, and one pair far apart.
    std::vector<archive_api::ArchiveInputEntry> entries {
        folder_entry("d"),
        file_entry("d/small-then-big", "first"),  file_entry("d/small-then-big", big_later),
        file_entry("d/big-then-small", big_first), file_entry("d/big-then-small", "later"),
        file_entry("d/small-then-small", "first"), file_entry("d/small-then-small", "later"),
        file_entry("d/far-apart", "first"),
    };
    for (int i = 0; i < count; ++i)
        entries.push_back(file_entry("d/f" + std::to_string(i), "member " + std::to_string(i)));
    // 2400 members after its first version, so the two are unlikely to be in the same batch.
    entries.push_back(file_entry("d/far-apart", "later"));
    write_archive(dir, "t.tar", tar(), entries);
    run_peer("zstd", { "-q", "-f", (dir / "t.tar").string(), "-o", (dir / "t.tar.zst").string() });
    const auto dest = dir / "out";
    std::filesystem::create_directory(dest);
    // The policy is Ask but the request is given no ask function: two members with one path are
    // settled by their order in the archive and not by a question.
    auto request = fresh_folder_request(dir / "t.tar.zst", dest, core::ConflictPolicy::Ask);
    auto r = extract_archive_entries(request);
    ASSERT_TRUE(r) << r.error().chain();
    // Compared with == inside EXPECT_TRUE, so that a failure does not print 1.5 MiB of text.
    EXPECT_TRUE(base::read_file(dest / "d/small-then-big").value() == big_later);
    EXPECT_EQ(base::read_file(dest / "d/big-then-small").value(), "later");
    EXPECT_EQ(base::read_file(dest / "d/small-then-small").value(), "later");
    EXPECT_EQ(base::read_file(dest / "d/far-apart").value(), "later");
    // A path that occurs twice in the archive is listed once, as one file is left of it.
    std::vector<std::string> expected { "d/", "d/big-then-small", "d/far-apart", "d/small-then-big", "d/small-then-small" };
    for (int i = 0; i < count; ++i) {
        expected.push_back("d/f" + std::to_string(i));
        ASSERT_EQ(base::read_file(dest / ("d/f" + std::to_string(i))).value(), "member " + std::to_string(i)) << i;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dest), expected); // no temporary folder or file stays
}

// Members written ahead into a folder the extraction makes take their names several runs at
// once, each whole with its mode and time. A name in such a folder taken meanwhile (here by
// the user once the folder is made) is answered as it would be one file at a time: a
// question about it finds the files before it committed and none after.
TEST(Extraction, MembersWrittenAheadIntoNewFoldersKeepEachAnswer)
{
    if (!have_tool("zstd"))
        GTEST_SKIP() << "zstd missing";
    TempDir dir;
    const int count = 300, taken = 150;
    // Adding 1000 gives every number four digits, from f1000 to f1299, so the sorted names follow
    // the order in the archive.
    auto name = [](int i) { return "d/f" + std::to_string(1000 + i); };
    std::vector<archive_api::ArchiveInputEntry> entries { folder_entry("d") };
    for (int i = 0; i < count; ++i) {
        // Odd members get mode 0600, even ones 0640, and each has a time one second after the one
        // before. A mode or time given to the wrong file would therefore show.
        auto e = file_entry(name(i), "member " + std::to_string(i), i % 2 ? 0600 : 0640);
        e.modified = archive_api::Timestamp { 1700000000 + i, 0 };
        entries.push_back(std::move(e));
    }
    write_archive(dir, "t.tar", tar(), entries);
    run_peer("zstd", { "-q", "-f", (dir / "t.tar").string(), "-o", (dir / "t.tar.zst").string() });
    struct Case {
        core::ConflictPolicy policy;
        bool take; // the user writes a file at one member's name once the folder is made
        std::string at_taken;
        bool asked;
    };
    // The first case has no file in the way. In the others the user's file appears at member 150:
    // Overwrite replaces it, Skip keeps "mine", and Ask gets the answer "overwrite" from the
    // callback below.
    const std::vector<Case> cases {
        { core::ConflictPolicy::Overwrite, false, "member 150", false },
        { core::ConflictPolicy::Overwrite, true, "member 150", false },
        { core::ConflictPolicy::Skip, true, "mine", false },
        { core::ConflictPolicy::Ask, true, "member 150", true },
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(n);
        auto dest = dir / ("out-" + std::to_string(n));
        std::filesystem::create_directory(dest);
        // "before" is the folder with members 0 to 149, which is what must be in place when the
        // question about member 150 comes; "all" is the finished extraction.
        std::vector<std::string> before { "d/" };
        for (int i = 0; i < taken; ++i)
            before.push_back(name(i));
        std::vector<std::string> all = before;
        for (int i = taken; i < count; ++i)
            all.push_back(name(i));
        for (auto* v : { &before, &all })
            std::sort(v->begin(), v->end());
        auto request = fresh_folder_request(dir / "t.tar.zst", dest, c.policy);
        bool wrote = false, asked = false;
        // Writes the user's file from inside the extraction. That is the moment the test needs:
        // the folder "d" was made by the extraction, yet one of the names in it is already taken.
        request.progress = [&](const ExtractionProgress&) {
            if (c.take && !wrote) { // the first report: the folder is made, no file yet
                wrote = true;
                dir.write(dest.filename().string() + "/" + name(taken), "mine");
            }
        };
        // The question must name the taken path and come while exactly the members before it are
        // there, along with the user's own file.
        request.ask = [&](const std::string&, const std::filesystem::path& shown) {
            asked = true;
            EXPECT_EQ(shown, dest / name(taken));
            auto expected = before;
            expected.push_back(name(taken));
            std::sort(expected.begin(), expected.end());
            auto names = names_in(dest); // the members still to be published wait out of sight
            // The staging folder may still exist at this point, so it and its content are taken
            // out of the comparison. After the extraction the names are compared without this.
            std::erase_if(names, [](const std::string& n) { return n.starts_with(".ostrel-copy-"); });
            EXPECT_EQ(names, expected) << "when asked";
            return core::ConflictAnswer::overwrite();
        };
        auto r = extract_archive_entries(request);
        ASSERT_TRUE(r) << r.error().chain();
        EXPECT_EQ(wrote, c.take);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(names_in(dest), all); // no temporary or staging folder stays
        for (int i = 0; i < count; ++i) {
            auto path = dest / name(i);
            ASSERT_EQ(base::read_file(path).value(), i == taken ? c.at_taken : "member " + std::to_string(i)) << i;
            // With Skip this is still the user's file, whose mode and time are not the archive's.
            if (i == taken && c.at_taken == "mine")
                continue;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, i % 2 ? 0600u : 0640u) << i;
            EXPECT_EQ(st.st_mtim.tv_sec, 1700000000 + i) << i;
            // One link means that the file has no second name left in a staging folder.
            EXPECT_EQ(st.st_nlink, 1u) << i;
        }
    }
}

// Files decoded member by member are committed one after the other in the archive's
// order, though their data is written while later ones are decoded (and a 7z archive's
// blocks of one file are decoded several at once): a failure or a question at one file
// finds every file before it committed and none after it begun.
TEST(Extraction, FilesBeforeAFailureOrAQuestionAreCommittedAndNoneAfter)
{
    TempDir dir;
    const int count = 40, stop = 20;
    // Pads to two digits, so that a/f00 to a/f39 sort in the order of the archive.
    auto name = [](int i) { return std::string(i < 10 ? "a/f0" : "a/f") + std::to_string(i); };
    // Compressed, so that they are decoded ahead; large ones take a while to write, small
    // ones are handed to the writers many at a time.
    auto content = [](int i, std::size_t size) {
        // Starts with the member's number, so files do not pass for one another even where the
        // fill letter repeats after 26 members.
        return "member " + std::to_string(i) + std::string(size, static_cast<char>('a' + i % 26));
    };
    struct Case {
        core::ConflictPolicy policy;
        bool folder_in_the_way; // else a file of the user's, asked about
        std::size_t size;
        const archive_api::ArchiveBackend* backend;
        std::string extension;
    };
    // Both sizes matter, as large members and small ones reach the disk in different ways, and so
    // do both formats, as their decoding differs. A folder in the way causes a failure at a/f20; a
    // file there causes a question.
    const std::vector<Case> cases {
        { core::ConflictPolicy::Overwrite, true, 768 * 1024, &zip(), "zip" },
        { core::ConflictPolicy::Ask, false, 768 * 1024, &zip(), "zip" },
        { core::ConflictPolicy::Overwrite, true, 100, &zip(), "zip" },
        { core::ConflictPolicy::Overwrite, true, 768 * 1024, &sevenz(), "7z" },
        { core::ConflictPolicy::Ask, false, 100, &sevenz(), "7z" },
        { core::ConflictPolicy::Overwrite, true, 100, &sevenz(), "7z" },
    };
    for (const Case& c : cases) {
        std::vector<archive_api::ArchiveInputEntry> entries { folder_entry("a") };
        for (int i = 0; i < count; ++i)
            entries.push_back(file_entry(name(i), content(i, c.size)));
        auto tag = std::to_string(c.size) + "." + c.extension;
        auto archive = write_archive(dir, "t-" + tag, *c.backend, entries);
        auto dest = dir / ((c.folder_in_the_way ? "out-failed-" : "out-asked-") + tag);
        // These calls also make the destination and its folder "a", since the obstacle stands
        // inside it.
        if (c.folder_in_the_way)
            std::filesystem::create_directories(dest / name(stop));
        else
            dir.write(dest.filename().string() + "/" + name(stop), "mine");
        // The folder, the obstacle and a/f00 to a/f19. The same list is used at the time of the
        // question and after the end, so nothing may be added or lost in between.
        std::vector<std::string> expected { "a/", name(stop) + (c.folder_in_the_way ? "/" : "") };
        for (int i = 0; i < stop; ++i)
            expected.push_back(name(i));
        std::sort(expected.begin(), expected.end());
        bool asked = false;
        ExtractRequest request;
        request.archive = local_handle(archive, *c.backend);
        request.members = { "a" };
        request.destination = dest;
        request.context = plain_context();
        request.policy = c.policy;
        request.ask = [&](const std::string&, const std::filesystem::path& shown) {
            asked = true;
            EXPECT_EQ(shown, dest / name(stop));
            // Checked inside the callback: while the user is thinking, the files before must
            // already be in place and later ones must not show, although their data may have been
            // decoded.
            EXPECT_EQ(names_in(dest), expected) << "when asked";
            return core::ConflictAnswer::cancel();
        };
        auto r = extract_archive_entries(request);
        if (c.folder_in_the_way) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message(), "Extraction destination is not a regular file: " + (dest / name(stop)).string());
        } else {
            // Cancelling at a question is no error. The result is a success with nothing in
            // "kept", as the selected folder "a" was not extracted completely.
            ASSERT_TRUE(r) << r.error().chain();
            EXPECT_TRUE(asked);
            EXPECT_TRUE(r->kept.empty());
            EXPECT_EQ(base::read_file(dest / name(stop)).value(), "mine");
        }
        EXPECT_EQ(names_in(dest), expected) << tag; // no temporary file either
        for (int i = 0; i < stop; ++i)
            EXPECT_TRUE(base::read_file(dest / name(i)).value() == content(i, c.size)) << tag << " " << i;
    }
}

// 7z members decoded ahead (blocks of one file each, on several threads; a solid block's
// members in turn, on a thread of their own) fail an extraction only when their file is
// reached: a damaged member finds the files before it committed and none after, and one
// whose file is skipped fails nothing of its own block (in a solid block, the next file,
// decoded through it, fails). A cancellation while later files are being decoded (their
// decodes cut short) commits none of them. An empty file and one too large to be decoded
// ahead, read by the loop itself, keep the archive's order and bytes.
TEST(Extraction, SevenZipFilesDecodedAheadFailAndStopWhereTheyAreReached)
{
    TempDir dir;
    // Member 20 is where the extraction is stopped or damaged, member 10 is empty and member 150
    // is too large to be decoded ahead.
    const int count = 200, stop = 20, empty = 10, large = 150;
    auto name = [](int i) { return "a/f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i); };
    // Random bytes: the compressor stores them as they are, so the damage lands in one member.
    std::mt19937 rng(5);
    std::vector<std::string> contents;
    std::vector<archive_api::ArchiveInputEntry> entries { folder_entry("a") };
    for (int i = 0; i < count; ++i) {
        std::string bytes(i == empty ? 0 : i == large ? 1536 * 1024 : 3000, '\0');
        for (auto& ch : bytes)
            ch = static_cast<char>(rng());
        contents.push_back(bytes);
        entries.push_back(file_entry(name(i), bytes));
        // The same files on disk too, as input for the 7z tool below.
        dir.write("src/" + name(i), bytes);
    }
    struct Kind {
        std::string label;
        std::filesystem::path sound;
        bool solid;
    };
    std::vector<Kind> kinds { { "blocks", write_archive(dir, "sound.7z", sevenz(), entries), false } };
    if (have_tool("7z")) {
        // Packs the files into solid blocks, in which a member can be reached just by decoding
        // those before it. The program's own writer gives the other layout, with one file in each
        // block.
        run_peer("7z", { "a", "-ms=on", "-mx=1", (dir / "solid.7z").string(), "a" }, dir / "src");
        kinds.push_back({ "solid", dir / "solid.7z", true });
    }
    enum class Outcome { Fails, Succeeds, Cancelled };
    struct Case {
        std::string label;
        bool damaged;
        core::ConflictPolicy policy; // a file of the user's stands at the stopping member's name
        Outcome outcome;
    };
    const std::vector<Case> cases {
        { "damaged", true, core::ConflictPolicy::Overwrite, Outcome::Fails },
        { "damaged-skipped", true, core::ConflictPolicy::Skip, Outcome::Succeeds },
        { "skipped", false, core::ConflictPolicy::Skip, Outcome::Succeeds },
        // Asked about it, the user cancels the operation and lets the question's answer be "overwrite".
        { "cancelled", false, core::ConflictPolicy::Ask, Outcome::Cancelled },
    };
    for (const Kind& k : kinds) {
        auto bytes = base::read_file(k.sound).value();
        // Looks for 64 bytes from the middle of member 20. As random data is stored unchanged they
        // can be found in the archive as they are, and 64 random bytes are not going to turn up
        // anywhere else.
        auto at = bytes.find(contents[stop].substr(1000, 64));
        ASSERT_NE(at, std::string::npos) << k.label;
        // A single flipped bit: the data is still read to its end, and the member's CRC is what
        // gives the damage away.
        bytes[at] = static_cast<char>(bytes[at] ^ 1);
        auto broken = dir.write("damaged-" + k.label + ".7z", bytes);
        for (const Case& c : cases) {
            SCOPED_TRACE(k.label + " " + c.label);
            // The next member of a solid block is decoded through the damaged one.
            Outcome outcome = k.solid && c.damaged ? Outcome::Fails : c.outcome;
            // Names the member the error must mention. If a/f020 is skipped its own damage does
            // not matter, but in a solid block a/f021 is decoded through it and is the one that
            // fails; otherwise it is a/f020 itself.
            int failing = c.policy == core::ConflictPolicy::Skip ? stop + 1 : stop;
            auto dest = dir / ("out-" + k.label + "-" + c.label);
            // The user's file stands at the name of member 20 in every case. It must still hold
            // "mine" at the end, including where the policy or the answer is to overwrite.
            dir.write(dest.filename().string() + "/" + name(stop), "mine");
            clear_recently_used();
            ExtractRequest request;
            request.archive = local_handle(c.damaged ? broken : k.sound, sevenz());
            request.members = { "a" };
            request.destination = dest;
            request.context = plain_context();
            request.policy = c.policy;
            // Raises the cancel flag and then answers "overwrite". The cancellation has to win, so
            // the file keeps "mine".
            request.ask = [&request](const std::string&, const std::filesystem::path&) {
                request.cancel.set();
                return core::ConflictAnswer::overwrite();
            };
            auto r = extract_archive_entries(request);
            std::vector<std::string> expected { "a/", name(stop) };
            // After a success all 200 members are there; after a failure or a cancellation just
            // those before number 20. That one is already in the list as the user's file.
            for (int i = 0; i < (outcome == Outcome::Succeeds ? count : stop); ++i)
                if (i != stop)
                    expected.push_back(name(i));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(names_in(dest), expected); // no temporary file either
            EXPECT_EQ(base::read_file(dest / name(stop)).value(), "mine");
            for (int i = 0; i < (outcome == Outcome::Succeeds ? count : stop); ++i)
                EXPECT_TRUE(i == stop || base::read_file(dest / name(i)).value() == contents[static_cast<std::size_t>(i)]) << i;
            if (outcome == Outcome::Fails) {
                ASSERT_FALSE(r);
                EXPECT_NE(r.error().chain().find(name(failing)), std::string::npos) << r.error().chain();
                EXPECT_NE(r.error().chain().find("CRC"), std::string::npos) << r.error().chain();
            } else {
                // A cancelled extraction is reported as a success as well, so the files on disk
                // are what tells the two apart here.
                EXPECT_TRUE(r) << r.error().chain();
            }
        }
    }
}

// A member far larger than the decoder runs ahead, written chunk by chunk as it is
// decoded: whole when the stream is sound; damage in its middle fails the extraction and
// leaves neither the part written nor a temporary file.
TEST(Extraction, ALargeCompressedTarMemberIsWrittenWholeOrNotAtAll)
{
    if (!have_tool("zstd"))
        GTEST_SKIP() << "zstd missing";
    TempDir dir;
    std::mt19937 rng(5);
    static const char* const words[] = { "tar ", "chunk ", "frame ", "ring ", "\n", "decode ", "write " };
    std::string big;
    // 24 MiB of words picked at random: it compresses, but not to almost nothing as a single
    // repeated letter would, so the compressed stream stays long enough to be damaged in its
    // middle.
    while (big.size() < 24u * 1024 * 1024)
        big += words[rng() % std::size(words)];
    write_archive(dir, "t.tar", tar(), { folder_entry("d"), file_entry("d/big.txt", big) });
    run_peer("zstd", { "-q", "-f", (dir / "t.tar").string(), "-o", (dir / "t.tar.zst").string() });
    auto bytes = base::read_file(dir / "t.tar.zst").value();
    // By then a good part of the member has been decoded and written, so the test covers taking
    // back a file that was begun.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    dir.write("damaged.tar.zst", bytes);
    auto ctx = plain_context();
    // Both archives go through the same steps, so the damage is the one difference between them.
    for (const char* name : { "t.tar.zst", "damaged.tar.zst" }) {
        clear_recently_used();
        auto dest = dir / (std::string("out-") + name);
        std::filesystem::create_directory(dest);
        ExtractRequest request;
        request.archive = local_handle(dir / name, tar());
        request.members = { "d" };
        request.destination = dest;
        request.context = ctx;
        auto r = extract_archive_entries(request);
        if (std::string(name) == "t.tar.zst") {
            ASSERT_TRUE(r) << r.error().chain();
            EXPECT_TRUE(base::read_file(dest / "d/big.txt").value() == big);
            EXPECT_EQ(names_in(dest), (std::vector<std::string> { "d/", "d/big.txt" }));
        } else {
            ASSERT_FALSE(r);
            EXPECT_NE(r.error().chain().find("Zstandard stream is corrupt"), std::string::npos) << r.error().chain();
            // Not even the folder "d" is left, although it comes before the damaged member in the
            // archive.
            EXPECT_TRUE(names_in(dest).empty());
        }
    }
}

TEST(Extraction, HostileArchivesAndDestinationsWriteNothingOutside)
{
    TempDir dir;
    auto ctx = plain_context();
    auto dest = dir / "dest";
    auto outside = dir / "outside";
    std::filesystem::create_directories(dest);
    std::filesystem::create_directories(outside);
    struct Case {
        std::string name;
        std::vector<archive_api::ArchiveInputEntry> entries;
        std::vector<std::string> select;
        std::function<void()> prepare;
        std::string error;
    };
    // In the first case p is a link to another folder, and following it would write p/f outside
    // the destination. In the others a file stands where a folder must go, or a folder where a
    // file must go. Neither may be replaced.
    std::vector<Case> cases = {
        { "link planted in the destination", { folder_entry("p"), file_entry("p/f", "x") }, { "p" },
          [&] { std::filesystem::create_directory_symlink(outside, dest / "p"); },
          "Extraction destination is not a regular folder: " + (dest / "p").string() },
        { "file where a folder must go", { folder_entry("q"), file_entry("q/f", "x") }, { "q" },
          [&] { ASSERT_TRUE(base::write_file_atomic(dest / "q", "file")); },
          "Extraction destination is not a regular folder: " + (dest / "q").string() },
        { "existing special destination", { file_entry("s", "x") }, { "s" },
          [&] { std::filesystem::create_directory(dest / "s"); },
          "Extraction destination is not a regular file: " + (dest / "s").string() },
    };
    for (auto& c : cases) {
        auto path = write_archive(dir, c.name + ".zip", zip(), c.entries);
        // Runs after the archive is written and before the extraction, so the obstacle is already
        // there when the destination is looked at.
        c.prepare();
        ExtractRequest request;
        request.archive = local_handle(path, zip());
        request.members = c.select;
        request.destination = dest;
        request.context = ctx;
        // The most permissive policy, to show that overwriting covers regular files and does not
        // extend to links or folders.
        request.policy = core::ConflictPolicy::Overwrite;
        auto r = extract_archive_entries(request);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    EXPECT_TRUE(names_in(outside).empty());
    // A symbolic link member (a TAR hard link lists as one) is refused as a whole.
    if (have_tool("tar")) {
        dir.write("src/l/f", "x");
        // The extraction has to refuse the link itself, whether or not its target exists, and it
        // does so for the whole folder "l" that was selected.
        ASSERT_EQ(::symlink("/etc", (dir / "src/l/out").c_str()), 0);
        base::testing::run_process("/usr/bin/tar", { "-cf", (dir / "links.tar").string(), "l" }, { {}, "", dir / "src" });
        ExtractRequest request;
    request.archive = local_handle(dir / "links.tar", tar());
    request.members = { "l" };
    request.destination = dest;
        request.context = ctx;
        EXPECT_EQ(extract_archive_entries(request).error().message(), "Archive contains a symbolic link: l/out");
    }
    // Extracting the archive onto itself.
    auto self = write_archive(dir, "self.zip", zip(), { file_entry("self.zip", "x") });
    ExtractRequest request;
    request.archive = local_handle(self, zip());
    request.members = { "self.zip" };
    request.destination = dir.path();
    request.context = ctx;
    request.policy = core::ConflictPolicy::Overwrite;
    EXPECT_EQ(extract_archive_entries(request).error().message(), "Extraction would overwrite the source archive");
    // A flipped data byte: a CRC error and nothing at the destination.
    auto good = create_bytes(zip(), { file_entry("crc.txt", std::string(4000, 'c')) }, { { "compression", "store" } }).value();
    // A ZIP starts with a local header of 30 bytes and then the name, 7 bytes here. Byte 100 is
    // therefore among the 4000 stored bytes of the member, and the flip breaks its CRC-32 but not
    // the structure of the archive.
    good[100] ^= 1;
    ExtractRequest flipped;
    flipped.archive = local_handle(dir.write("flip.zip", good), zip());
    flipped.members = { "crc.txt" };
    flipped.destination = dest;
    flipped.context = ctx;
    EXPECT_NE(extract_archive_entries(flipped).error().chain().find("CRC-32"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dest / "crc.txt"));
    for (auto& e : std::filesystem::recursive_directory_iterator(dest))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos) << e.path();
}

TEST(Extraction, FreeSpaceIsCheckedBeforeAnythingIsWritten)
{
    TempDir dir;
    // A GNU sparse member may declare any real size without carrying data.
    std::string tar_bytes = create_bytes(tar(), { file_entry("huge", "") }).value();
    // The header is the first 512 bytes of the TAR, and byte 156 is the type of the entry: 'S'
    // marks a GNU sparse file.
    tar_bytes[156] = 'S';
    // The real size is a field of 12 bytes at offset 483. The high bit in its first byte says that
    // a binary number follows; the remaining 11 are cleared and byte 488 is set to 4. Six bytes
    // stand after it, so the value is 4 * 256^6 = 2^50.
    tar_bytes[483] = static_cast<char>(0x80); // base-256 real size: 2^50
    std::memset(tar_bytes.data() + 484, 0, 11);
    tar_bytes[488] = 4;
    // The header's checksum is taken with its own 8 bytes read as blanks, so they are blanked
    // before the sum. It has to be computed after the changes above, or the header would be
    // rejected and the size never looked at.
    std::memset(tar_bytes.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += static_cast<unsigned char>(tar_bytes[i]);
    // Writes six octal digits and a NUL and leaves the eighth byte as the blank set before.
    std::snprintf(tar_bytes.data() + 148, 8, "%06o", sum);
    auto path = dir.write("huge.tar", tar_bytes);
    ExtractRequest request;
    request.archive = local_handle(path, tar());
    request.members = { "huge" };
    request.destination = dir.path();
    request.context = plain_context();
    auto r = extract_archive_entries(request);
    ASSERT_FALSE(r);
    // Checks how the message begins and leaves the rest open.
    EXPECT_EQ(r.error().message().rfind("Not enough free space at the destination", 0), 0u) << r.error().chain();
    EXPECT_FALSE(std::filesystem::exists(dir / "huge"));
}

TEST(ArchiveWriting, CreatesFromLocalSourcesAndRefusesLinksAndCollisions)
{
    TempDir dir;
    dir.write("src/docs/a.txt", "alpha");
    dir.write("src/docs/sub/b.txt", "bee");
    dir.write("src/x/same", "1");
    dir.write("src/y/same", "2");
    dir.write("src/odd:name", "colon");
    // The byte 0xe9 is an accented letter in Latin-1 but is not valid UTF-8 on its own here.
    dir.write("src/latin/caf\xe9.txt", "latin-1 name");
    auto ctx = plain_context();
    CreateArchiveRequest request { { PanelLocation::local(dir / "src/docs") }, dir / "docs.zip", &zip(), {}, ctx };
    ASSERT_TRUE(create_archive(request, core::new_cancel_flag()).has_value());
    if (have_tool("unzip")) {
        // Lets another program test the archive, so that a mistake shared by our writer and our
        // reader would still be noticed.
        EXPECT_EQ(base::testing::run_process("/usr/bin/unzip", { "-tq", (dir / "docs.zip").string() }).exit_code, 0);
    }
    auto listing = open_archive_and_list(local_handle(dir / "docs.zip", zip()), ctx).value();
    EXPECT_TRUE(listing->nodes.count("docs/sub/b.txt"));
    // An existing file at the path stays untouched.
    auto again = create_archive(request, core::new_cancel_flag());
    ASSERT_FALSE(again);
    struct Case {
        std::vector<PanelLocation> sources;
        std::string error;
    };
    // Added after the good archive was made, so the same folder that was accepted above is now
    // refused.
    std::filesystem::create_symlink("a.txt", dir / "src/docs/link");
    // Both files called "same" would become one member of that name at the root. In the message
    // for the Latin-1 name the bad byte appears as the three bytes of the Unicode replacement
    // character, so that the message itself is valid UTF-8.
    std::vector<Case> cases = {
        { { PanelLocation::local(dir / "src/docs") }, "Cannot archive a symbolic link or special file: " + (dir / "src/docs/link").string() },
        { { PanelLocation::local(dir / "src/x/same"), PanelLocation::local(dir / "src/y/same") }, "Selected entries have the same name" },
        { { PanelLocation::local(dir / "src/odd:name") }, "Invalid archive path: odd:name" },
        { { PanelLocation::local(dir / "src/latin") }, "Invalid archive member path: " + (dir / "src/latin/caf\xef\xbf\xbd.txt").string() },
        { {}, "Select files or folders to archive" },
    };
    for (const auto& c : cases) {
        CreateArchiveRequest bad { c.sources, dir / "bad.zip", &zip(), {}, ctx };
        auto r = create_archive(bad, core::new_cancel_flag());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.error);
        // A refused creation must leave no partial file at the chosen path.
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.zip"));
    }
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp", 0), std::string::npos);
}

TEST(ArchiveWriting, RewritesKeepModesRefuseOutsideChangesAndReachNestedArchives)
{
    TempDir dir;
    auto ctx = plain_context();
    auto path = write_archive(dir, "a.zip", zip(), { folder_entry("docs"), file_entry("docs/a", "a"), file_entry("docs2/x", "x") });
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    auto handle = local_handle(path, zip());
    {
        // Gives the path of the file on disk and a fingerprint of its present state. A rewrite is
        // handed the fingerprint so that it can tell whether the file has changed since.
        auto [p, fp] = archive_local_source(PanelLocation::archive(handle, "")).value();
        // Held for both rewrites and released at the end of the block. delete_archive_entries is
        // called below without it.
        std::lock_guard lock(archive_write_lock());
        archive_api::ArchiveEdit edit;
        edit.additions.push_back(file_entry("new.txt", "new"));
        auto newfp = rewrite_archive(handle, edit, fp, ctx, core::new_cancel_flag()).value();
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mode was set to 0640 before the rewrite and must still be that afterwards, so that
        // changing a member does not open the archive to more users.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // The old fingerprint no longer matches: the rewrite is refused.
        auto stale = rewrite_archive(handle, edit, fp, ctx, core::new_cancel_flag());
        // The first rewrite changed the file, so the old fingerprint now describes a version that
        // is gone. Refusing protects changes made by someone else in the meantime.
        ASSERT_FALSE(stale);
        EXPECT_EQ(stale.error().message(), core::source_changed_message(path));
        (void)newfp;
    }
    ASSERT_TRUE(delete_archive_entries({ PanelLocation::archive(handle, "docs") }, ctx, core::new_cancel_flag()));
    auto listing = open_archive_and_list(handle, ctx).value();
    std::vector<std::string> paths;
    for (auto& [p, n] : listing->nodes)
        paths.push_back(p);
    // Deleting "docs" takes docs/a with it but leaves docs2: the match is on the whole folder name
    // and not on its first letters.
    EXPECT_EQ(paths, (std::vector<std::string> { "docs2", "docs2/x", "new.txt" }));
    EXPECT_EQ(delete_archive_entries({ PanelLocation::archive(handle, "gone") }, ctx, core::new_cancel_flag()).error().message(),
              "Archive entry is missing: gone");
    // Three levels: the innermost changes, the outer file is replaced once.
    auto l3 = create_bytes(zip(), { file_entry("leaf", "old") }).value();
    auto l2 = create_bytes(zip(), { file_entry("l3.zip", l3) }).value();
    auto l1 = write_archive(dir, "l1.zip", zip(), { file_entry("l2.zip", l2) });
    auto h1 = local_handle(l1, zip());
    auto h2 = make_handle(PanelLocation::archive(h1, "l2.zip"), zip());
    auto h3 = make_handle(PanelLocation::archive(h2, "l3.zip"), zip());
    // The deleted member lies two archives deep, so l3.zip changes first, then l2.zip that holds
    // it, then l1.zip on disk.
    ASSERT_TRUE(delete_archive_entries({ PanelLocation::archive(h3, "leaf") }, ctx, core::new_cancel_flag()));
    // Builds the chain of handles anew from the file on disk, so that the check does not lean on
    // anything the old handles still hold.
    auto fresh = make_handle(PanelLocation::archive(make_handle(PanelLocation::archive(local_handle(l1, zip()), "l2.zip"), zip()), "l3.zip"), zip());
    EXPECT_TRUE(open_archive_and_list(fresh, ctx).value()->nodes.empty());
    // TAR archives are read-only.
    auto t = local_handle(write_archive(dir, "t.tar", tar(), { file_entry("f", "x") }), tar());
    EXPECT_EQ(delete_archive_entries({ PanelLocation::archive(t, "f") }, ctx, core::new_cancel_flag()).error().message(),
              "This archive is read-only");
}

TEST(ArchiveWorkers, DeleteAndCreateEndWithOneFinishedEvent)
{
    TempDir dir;
    dir.write("src/f.txt", "f");
    auto [tx, rx] = base::channel<core::OperationEvent>();
    // The sender is moved into the thread, so the worker owns it alone and its end closes the
    // channel. The folder is used by reference, which holds because the thread is joined before
    // the folder is removed.
    std::thread worker([tx = std::move(tx), &dir]() mutable {
        CreateArchiveRequest request { { PanelLocation::local(dir / "src/f.txt") }, dir / "out.tar", &tar(), { { "compression", "xz" } },
                                       plain_context() };
        run_create_archive_operation(std::move(request), std::move(tx), core::new_cancel_flag());
    });
    worker.join();
    std::vector<core::OperationEvent> events;
    // The worker has ended by now, so its events are already in the channel and try_recv is
    // enough.
    while (auto e = rx.try_recv())
        events.push_back(std::move(*e));
    ASSERT_FALSE(events.empty());
    auto* finished = std::get_if<core::Finished>(&events.back());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, core::FinishStatus::Succeeded);
    // With the sender gone nothing can come after Finished, and a receiver can stop waiting there.
    EXPECT_TRUE(rx.disconnected());
    auto [tx2, rx2] = base::channel<core::OperationEvent>();
    // A local file is no archive member, so the request fails at once. The failure too arrives as
    // a Finished event, here as the first one, and carries the error.
    run_delete_archive_entries_operation({ PanelLocation::local(dir / "src/f.txt") }, plain_context(), std::move(tx2),
                                         core::new_cancel_flag());
    auto last = rx2.try_recv();
    ASSERT_TRUE(last);
    EXPECT_EQ(std::get<core::Finished>(*last).error->message(), "Expected an archive source");
}

TEST(FolderSize, CountsFilesSkipsLinksAndReportsOneChange)
{
    TempDir dir;
    dir.write("tree/a", std::string(100, 'a'));
    dir.write("tree/sub/b", std::string(23, 'b'));
    dir.write("big", std::string(5000, 'x'));
    // Links to a file of 5000 bytes outside the tree. Were it followed, the total would be 5123
    // and not 100 + 23 = 123.
    std::filesystem::create_symlink(dir / "big", dir / "tree/link");
    std::filesystem::create_directory(dir / "empty");
    // Returns the receiver along with the events, as a change of the folder is reported through
    // the same channel after the scan has returned. Dropping it would lose that event.
    auto scan = [&](PanelLocation location, core::CancelFlag cancel = core::new_cancel_flag()) {
        auto [tx, rx] = base::channel<FolderSizeEvent>();
        FolderSizeRequest request { std::move(location) };
        request.context = plain_context();
        request.cancel = cancel;
        request.request = 7;
        request.events = std::move(tx);
        scan_folder_size(std::move(request));
        std::vector<FolderSizeEvent> events;
        while (auto e = rx.try_recv())
            events.push_back(std::move(*e));
        return std::pair { std::move(events), std::move(rx) };
    };
    {
        auto [events, rx] = scan(PanelLocation::local(dir / "tree"));
        ASSERT_EQ(events.size(), 1u);
        auto result = std::get<FolderSizeResult>(std::move(events.back()));
        EXPECT_EQ(result.total.value(), 123u);
        // Reading is no change; writing is, and is told once.
        (void)base::read_file(dir / "tree/a");
        // Waits a little so that a report caused by the read would have time to arrive. An empty
        // channel checked at once would prove nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(rx.try_recv());
        // Two changes follow each other, one of them in a subfolder, and a single event must come
        // for both.
        ASSERT_TRUE(base::write_file_atomic(dir / "tree/sub/new", "n"));
        dir.write("tree/a", "changed again");
        std::optional<FolderSizeEvent> changed = rx.recv_for(std::chrono::seconds(5));
        ASSERT_TRUE(changed);
        // The event carries the number given in the request, so a receiver can tell which scan it
        // belongs to.
        EXPECT_EQ(std::get<FolderSizeChanged>(*changed).request, 7u);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(rx.try_recv());
    }
    {
        auto [events, rx] = scan(PanelLocation::local(dir / "empty"));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<FolderSizeResult>(events[0]).total.value(), 0u);
    }
    {
        auto cancel = core::new_cancel_flag();
        // Cancelled before it starts: the scan still sends a result, with an error in place of the
        // total.
        cancel.set();
        auto [events, rx] = scan(PanelLocation::local(dir / "tree"), cancel);
        EXPECT_EQ(std::get<FolderSizeResult>(events.back()).total.error().message(), "Scan cancelled");
    }
    auto zip_path = write_archive(dir, "a.zip", zip(), { file_entry("d/x", std::string(10, 'x')), file_entry("d/e/y", std::string(5, 'y')), file_entry("z", "zz") });
    auto handle = local_handle(zip_path, zip());
    {
        auto [events, rx] = scan(PanelLocation::archive(handle, "d"));
        // 10 bytes of d/x and 5 of d/e/y; "z" lies outside the folder and is not counted.
        EXPECT_EQ(std::get<FolderSizeResult>(events.back()).total.value(), 15u);
    }
    {
        auto [events, rx] = scan(PanelLocation::archive(handle, "z"));
        // "z" is a file, so there is no folder of that name to measure.
        EXPECT_EQ(std::get<FolderSizeResult>(events.back()).total.error().message(), "Archive folder is missing");
    }
}

TEST(ArchiveOpeningDeathTest, OpeningOnTheUiThreadStopsTheProgram)
{
    TempDir dir;
    auto path = write_archive(dir, "a.zip", zip(), { file_entry("f", "x") });
    // The block runs in a child process, so the mark made by set_ui_thread() does not reach the
    // other tests, which open archives on this thread.
    EXPECT_DEATH(
        {
            set_ui_thread();
            (void)open_archive_source(local_handle(path, zip()), plain_context(), core::new_cancel_flag());
        },
        "UI thread");
}

TEST(ArchiveOpening, PanelsListArchiveFoldersThroughTheListingHook)
{
    TempDir dir;
    auto path = write_archive(dir, "a.zip", zip(), { file_entry("docs/a.txt", "a"), file_entry("docs/sub/b", "b"), file_entry(".hidden", "h") });
    // Connects the panels' listing with the archive layer. The panel code is then asked for the
    // folder in the same way as for any other location.
    auto context = listing_context(plain_context());
    auto handle = local_handle(path, zip());
    auto entries = app::panels::list_folder_entries(PanelLocation::archive(handle, "docs"), context,
                                                    app::panels::ShowHidden::No, app::panels::SortKey::Name)
                       .value();
    std::vector<std::string> names;
    for (auto& e : entries)
        names.push_back(e.name + (e.directory ? "/" : ""));
    // The way up comes first, then folders, then files, so "sub/" stands before "a.txt" although
    // its name sorts later.
    EXPECT_EQ(names, (std::vector<std::string> { "../", "sub/", "a.txt" }));
}

// The Create Archive form over the real TAR backend's descriptors: the extension its
// compression choice selects, the output switched between extensions, and the checks of
// an accepted output against real folders.
TEST(CreateArchiveForm, ExtensionsAndTheChecksOfTheOutput)
{
    const auto& create = *tar().create_descriptor();
    const auto& read = tar().read_descriptor().extensions;
    // Holds one value for each option, at the same index, which is how selected_extension matches
    // them.
    std::vector<std::string> values;
    for (const auto& option : create.options)
        values.push_back(option.default_value);
    EXPECT_EQ(selected_extension(create, values), "tar");
    for (std::size_t i = 0; i < create.options.size(); ++i)
        if (create.options[i].key == "compression")
            values[i] = "gzip";
    EXPECT_EQ(selected_extension(create, values), "tar.gz");

    // The old extension is replaced whatever its case. A name that does not end in it, such as
    // "x.archive", is taken as the user's own choice and left alone.
    EXPECT_EQ(switch_extension("x.zip", "zip", "7z"), "x.7z");
    EXPECT_EQ(switch_extension("x.ZIP", "zip", "7z"), "x.7z");
    EXPECT_EQ(switch_extension("x.archive", "zip", "7z"), "x.archive");
    EXPECT_EQ(switch_extension("x.tar", "tar", "tar"), "x.tar");

    TempDir dir;
    dir.write("taken.tar.gz", "x");
    dir.write("folder/keep", "x");
    struct Case {
        std::string typed;
        std::string result; // the file name made, or the message
        bool ok;
    };
    // With "tar.gz" selected, "backup.tar" ends in another extension of the TAR backend and has it
    // replaced. "backup.zip" does not, so the name is kept and the suffix added. "backup.TAR.GZ"
    // already fits and keeps its spelling. "taken" is refused because the completed name,
    // taken.tar.gz, already exists.
    const Case cases[] = {
        { "backup", "backup.tar.gz", true },
        { "backup.TAR.GZ", "backup.TAR.GZ", true },
        { "backup.tar", "backup.tar.gz", true },
        { "backup.zip", "backup.zip.tar.gz", true },
        { ".tar.gz", "Enter a name before the .tar.gz suffix", false },
        { "folder", "Enter a file name or path for the archive", false },
        { "folder/", "Enter a file name or path for the archive", false },
        { "", "Enter a file name or path for the archive", false },
        { "missing/backup", "Destination folder does not exist", false },
        { "taken", "Archive already exists: " + (dir.path() / "taken.tar.gz").string(), false },
    };
    for (const auto& c : cases) {
        // Takes the text as typed and also the full path it stands for. The text still shows a
        // trailing slash or an empty entry.
        auto made = archive_destination(c.typed, dir.path() / c.typed, read, "tar.gz");
        if (c.ok) {
            ASSERT_TRUE(made) << c.typed << ": " << made.error().message();
            EXPECT_EQ(*made, dir.path() / c.result) << c.typed;
        } else {
            ASSERT_FALSE(made) << c.typed;
            EXPECT_EQ(made.error().message(), c.result) << c.typed;
        }
    }
}

TEST(ReadBounded, OpensLocalFilesAndStoredMembersInPlaceAndExtractsCompressedOnes)
{
    TempDir dir;
    auto ctx = plain_context();
    auto cancel = core::new_cancel_flag();
    const std::string text(100'000, 'x');
    // The same content twice: stored as plain bytes, and compressed by the writer's default.
    auto stored = local_handle(write_archive(dir, "s.zip", zip(), { file_entry("a.txt", text) }, { { "compression", "store" } }),
                               zip());
    auto packed = local_handle(write_archive(dir, "p.zip", zip(), { file_entry("a.txt", text) }), zip());
    for (const auto& handle : { stored, packed }) {
        auto file = read_bounded(PanelLocation::archive(handle, "a.txt"), ctx, cancel).value();
        ASSERT_EQ(file.length(), text.size());
        std::string tail(10, '\0');
        // Reads the last 10 of 100000 bytes, so that reading away from the start works for both
        // kinds.
        ASSERT_TRUE(file.read_exact_at(text.size() - 10, std::span(reinterpret_cast<std::uint8_t*>(tail.data()), tail.size())).has_value());
        EXPECT_EQ(tail, std::string(10, 'x'));
        // The compressed member has to be unpacked into memory, while the stored one is read where
        // it lies in the archive.
        EXPECT_EQ(file.in_memory(), handle == packed);
    }
    EXPECT_EQ(read_bounded(PanelLocation::archive(stored, "missing"), ctx, cancel).error().message(),
              "Archive entry is missing");

    EXPECT_EQ(read_bounded(PanelLocation::local(dir.write("empty", "")), ctx, cancel).value().length(), 0u);
    EXPECT_EQ(read_bounded(PanelLocation::local(dir.path()), ctx, cancel).error().message(), "Expected a regular file");
    // Exists and can be opened, but it is a device and has no content of a fixed length.
    EXPECT_EQ(read_bounded(PanelLocation::local("/dev/null"), ctx, cancel).error().message(), "Expected a regular file");
    // Set after the other reads, as they share the flag. The local file and the member then both
    // fail with the same message.
    cancel.set();
    EXPECT_EQ(read_bounded(PanelLocation::local(dir / "empty"), ctx, cancel).error().message(), "File read cancelled");
    EXPECT_EQ(read_bounded(PanelLocation::archive(stored, "a.txt"), ctx, cancel).error().message(), "File read cancelled");
}
