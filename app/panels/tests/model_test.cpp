/*
 * Checks how locations on disk, inside archives and at providers are compared, shown, walked up to
 * their parents, joined with typed text, and saved and restored. An archive location holds a
 * shared source, which in turn holds the location of the archive itself, so archives nest and
 * several answers depend on the whole chain. Most tests work on paths that need not exist;
 * restoring saved locations does look at the disk and therefore uses a temporary directory.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/panels/model.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::panels;

namespace {

PanelLocation local(const std::string& path) { return PanelLocation::local(path); }

// Each call makes a new source object, so equality between two results cannot rest on the pointer.
// The backend lookup is dereferenced unchecked and needs a registered id.
std::shared_ptr<const ArchiveSource> zip_at(const std::string& path)
{
    return make_archive_source(local(path), *archive_backend_by_id("ostrel.zip"));
}

SavedLocation saved_local(const std::string& path) { return SavedLocation { SavedLocation::Local { path } }; }

} // namespace

TEST(PanelLocation, LocalEqualityAndHashIgnoreSlashesAndDots)
{
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    // Doubled slashes and "." are ignored, but ".." stays: if /a is a symbolic link, /a/../b can
    // be a different file from /b.
    const Row rows[] = {
        { "/a//b/", "/a/b", true },
        { "/a/./b/.", "/a/b", true },
        { "/a/b", "/a/B", false },
        { "/a/b", "a/b", false },
        { "/a/../b", "/b", false }, // ".." is not resolved
        { "/", "//", true },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(local(row.a) == local(row.b), row.equal) << row.a << " vs " << row.b;
        // Equal locations must share a hash, or the set lookup below would miss; unequal ones may
        // collide, so they are not checked.
        if (row.equal) {
            EXPECT_EQ(local(row.a).hash(), local(row.b).hash()) << row.a;
        }
    }
    std::unordered_set<PanelLocation> set { local("/x/y/") };
    EXPECT_TRUE(set.contains(local("/x//y")));
}

TEST(PanelLocation, ArchivesOpenedSeparatelyAreEqual)
{
    auto a = PanelLocation::archive(zip_at("/home/u/a.zip"), "dir/file");
    auto b = PanelLocation::archive(zip_at("/home/u//a.zip"), "dir//file");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // The same path opened with another backend is a different location, so the format takes part
    // in equality as well.
    auto tar = PanelLocation::archive(make_archive_source(local("/home/u/a.zip"), *archive_backend_by_id("ostrel.tar")),
                                      "dir/file");
    EXPECT_NE(a, tar);
    EXPECT_NE(a, PanelLocation::archive(zip_at("/home/u/a.zip"), "dir"));
}

TEST(PanelLocation, DisplayTextsNamesAndParents)
{
    auto source = zip_at("/home/u/a.zip");
    auto member = PanelLocation::archive(source, "dir/file");
    auto root = PanelLocation::archive(source, "");
    EXPECT_EQ(member.to_display_string(), "/home/u/a.zip!/dir/file");
    EXPECT_EQ(root.to_display_string(), "/home/u/a.zip!/");
    EXPECT_EQ(root.display_name(), "a.zip");
    EXPECT_EQ(member.display_name(), "file");
    EXPECT_EQ(*member.parent(), PanelLocation::archive(source, "dir"));
    EXPECT_EQ(*PanelLocation::archive(source, "dir").parent(), root);
    // Going up from the archive root skips the archive file and lands in the folder that holds it,
    // whereas root_local_path gives the file itself.
    EXPECT_EQ(*root.parent(), local("/home/u"));
    EXPECT_EQ(*root.root_local_path(), "/home/u/a.zip");

    EXPECT_EQ(local("/").display_name(), "/");
    EXPECT_FALSE(local("/").parent());
    // Trailing slashes and "." are skipped to find the last real component; the root has none, and
    // ".." does not count as a name.
    EXPECT_FALSE(local("/").file_name());
    EXPECT_EQ(*local("/a/b/").file_name(), "b");
    EXPECT_EQ(*local("/a/b/.").file_name(), "b");
    EXPECT_FALSE(local("/a/..").file_name());
    EXPECT_EQ(*local("/a//b/./").file_name(), "b");
    EXPECT_FALSE(local("/./.").file_name());
    EXPECT_EQ(*local("/a/b").parent(), local("/a"));
    EXPECT_EQ(*local("/a").parent(), local("/"));

    // Raw bytes stay in the location; only the display text is lossy.
    std::string raw = "/tmp/bad\xff";
    EXPECT_EQ(local(raw).to_display_string(), "/tmp/bad\xEF\xBF\xBD");
    EXPECT_EQ(*local(raw).file_name(), "bad\xff");

    auto provider = PanelLocation::provider(ProviderPath { "ftp", { "host", "a b" } });
    EXPECT_EQ(provider.to_display_string(), "ftp://host/a%20b");
    EXPECT_EQ(provider.display_name(), "a b");
    auto provider_root = PanelLocation::provider(ProviderPath { "ftp", {} });
    EXPECT_EQ(provider_root.display_name(), "ftp://");
    EXPECT_FALSE(provider_root.parent());
    EXPECT_FALSE(provider.root_local_path());
}

TEST(PanelLocation, AReloadConcernsTheFolderAndItsDirectEntriesOnly)
{
    auto source = zip_at("/a/p.zip");
    struct Case {
        PanelLocation folder;
        PanelLocation location;
        bool matches;
    };
    // A location matches when it or its parent equals the folder. The root of /a/p.zip has /a as
    // parent and so matches it, while member "d" has the archive root as parent and does not.
    // "/a/b/c" is one level too deep.
    const Case cases[] = {
        { local("/a"), local("/a"), true },
        { local("/a"), local("/a/b"), true },
        { local("/a"), local("/a//b/"), true },
        { local("/a"), local("/a/b/c"), false },
        { local("/a"), local("/b"), false },
        { local("/"), local("/"), true },
        { local("/a/b"), local("/a"), false },
        { local("/a"), PanelLocation::archive(source, ""), true },
        { PanelLocation::archive(source, ""), PanelLocation::archive(source, "d"), true },
        { PanelLocation::archive(source, ""), PanelLocation::archive(source, "d/e"), false },
        { local("/a"), PanelLocation::archive(source, "d"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(location_or_parent_matches(c.folder, c.location), c.matches)
            << c.folder.to_display_string() << " / " << c.location.to_display_string();
}

TEST(SavedLocation, RestoresFoldersFilesAndNestedArchives)
{
    base::testing::TempDir dir;
    auto file = dir.write("a.zip", "zip bytes").string();
    auto folder = dir.path().string();

    EXPECT_EQ(*from_saved_folder(saved_local(folder)), local(folder));
    EXPECT_FALSE(from_saved_folder(saved_local(file))); // a folder that became a file
    // from_saved_top accepts a plain file, which from_saved_folder has just refused for the same
    // path.
    EXPECT_EQ(*from_saved_top(saved_local(file)), local(file));
    EXPECT_FALSE(from_saved_folder(saved_local(folder + "/gone")));

    // The older forms carry no format id and are restored as zip; the result equals a location
    // built directly with that backend.
    auto legacy = from_saved_folder(SavedLocation { SavedLocation::LegacyZip { file, "" } });
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->as_archive()->source->backend().id, "ostrel.zip");
    EXPECT_EQ(*legacy, PanelLocation::archive(zip_at(file), ""));

    auto nested_legacy = from_saved_folder(
        SavedLocation { SavedLocation::LegacyNestedZip { std::make_shared<SavedLocation>(saved_local(file)), "m" } });
    ASSERT_TRUE(nested_legacy);
    EXPECT_EQ(nested_legacy->as_archive()->member, "m");

    // The archive file exists, so the refusal comes from the format id.
    EXPECT_FALSE(from_saved_folder(SavedLocation { SavedLocation::Archive {
        "ostrel.rar", std::make_shared<SavedLocation>(saved_local(file)), "" } }));

    // Builds from the innermost file outwards. For two levels, the first wraps the file with
    // member "inner.zip" and the second wraps that with an empty member, so the result points at
    // the root of the last archive.
    auto nest = [&](int levels) {
        SavedLocation saved = saved_local(file);
        for (int i = 0; i < levels; ++i)
            saved = SavedLocation { SavedLocation::Archive { "ostrel.zip", std::make_shared<SavedLocation>(saved),
                                                             i + 1 < levels ? "inner.zip" : "" } };
        return saved;
    };
    // Eight levels are the limit and nine are refused. The file holds just "zip bytes", so
    // restoring cannot depend on reading the archive's contents.
    auto eight = from_saved_folder(nest(8));
    ASSERT_TRUE(eight);
    EXPECT_EQ(eight->as_archive()->source->depth(), 8u);
    EXPECT_FALSE(from_saved_folder(nest(9)));

    // Round trip through the saved form.
    EXPECT_EQ(to_saved(*eight), nest(8));
    auto provider = PanelLocation::provider(ProviderPath { "ftp", { "h", "a b" } });
    EXPECT_EQ(*from_saved_folder(to_saved(provider)), provider);
}

TEST(JoinLocation, ComponentRules)
{
    auto source = zip_at("/a.zip");
    auto in_archive = PanelLocation::archive(source, "x/y");
    // Components are applied one by one from x/y: "." stays, ".." goes up to x, and "z" gives x/z.
    EXPECT_EQ(*join_location(in_archive, "./../z"), PanelLocation::archive(source, "x/z"));
    EXPECT_EQ(join_location(in_archive, "").value(), in_archive);
    EXPECT_EQ(*join_location(local("/home"), "u/docs"), local("/home/u/docs"));
    auto provider = PanelLocation::provider(ProviderPath { "ftp", { "h" } });
    EXPECT_EQ(*join_location(provider, "a/./b/.."), PanelLocation::provider(ProviderPath { "ftp", { "h", "a" } }));
    EXPECT_EQ(*join_location(provider, "a%20b/"), PanelLocation::provider(ProviderPath { "ftp", { "h", "a b" } }));
    // A tab, an empty component in the middle and an encoded slash are each refused; decoded,
    // "a%2Fb" would put a slash inside a single component. A trailing slash, as in "a%20b/" above,
    // is accepted.
    for (const char* typed : { "a\tb", "a//b", "a%2Fb" }) {
        auto bad = join_location(provider, typed);
        ASSERT_FALSE(bad) << typed;
        EXPECT_EQ(bad.error().message(), "Invalid filesystem path component") << typed;
    }

    // Member paths are checked, not tidied: "..", a leading slash and an empty component each
    // fail.
    EXPECT_TRUE(validate_member_path("a/b"));
    EXPECT_FALSE(validate_member_path("a/../b"));
    EXPECT_FALSE(validate_member_path("/a"));
    EXPECT_EQ(validate_member_path("a//b").error().message(), "Invalid archive member path");
}

namespace {

using app::panels::PanelLocation;

TEST(LocationOperations, InnermostPathsExtensionsAndTextForms)
{
    auto source = zip_at("/home/u/a.zip");
    auto member = PanelLocation::archive(source, "docs/readme.md");
    // path_str gives the innermost path: at an archive root that is the archive's own path, below
    // it the member alone.
    EXPECT_EQ(PanelLocation::archive(source, "").path_str(), "/home/u/a.zip");
    EXPECT_EQ(member.path_str(), "docs/readme.md");
    EXPECT_EQ(member.to_input_text(), "/home/u/a.zip!/docs/readme.md");
    EXPECT_EQ(member.archive_member(), "docs/readme.md");
    EXPECT_FALSE(member.local_path());
    EXPECT_EQ(PanelLocation::local("/a/b").local_path(), std::filesystem::path("/a/b"));
    struct Case {
        const char* path;
        std::optional<std::string> extension;
    };
    // The case of the extension is kept. A trailing dot yields an empty extension, which differs
    // from having none, as with ".bashrc" or "..".
    const Case cases[] = { { "/a/notes.TXT", "TXT" }, { "/a/.bashrc", std::nullopt }, { "/a/..", std::nullopt },
        { "/a/Makefile", std::nullopt }, { "/a/archive.tar.gz", "gz" }, { "/a/trailing.", "" } };
    for (const Case& c : cases)
        EXPECT_EQ(PanelLocation::local(c.path).extension(), c.extension) << c.path;
    EXPECT_EQ(member.extension(), "md");
    // A component may itself contain a slash: the display text escapes it as %2F, so it does not
    // read as a separator, and path_str gives it raw.
    auto provider = PanelLocation::provider(app::panels::ProviderPath { "mem", { "a b/c" } });
    EXPECT_EQ(provider.to_display_string(), "mem://a%20b%2Fc");
    EXPECT_EQ(provider.path_str(), "a b/c");
    EXPECT_EQ(PanelLocation::provider(app::panels::ProviderPath { "mem", {} }).path_str(), "");
}

TEST(LocationOperations, WritableInPlaceOnlyThroughWritableFormatsDownToALocalFile)
{
    auto zip = zip_at("/home/u/a.zip");
    auto tar = make_archive_source(PanelLocation::local("/home/u/b.tar"), *archive_backend_by_id("ostrel.tar"));
    auto zip_in_zip = make_archive_source(PanelLocation::archive(zip, "inner.zip"), *archive_backend_by_id("ostrel.zip"));
    auto zip_in_tar = make_archive_source(PanelLocation::archive(tar, "inner.zip"), *archive_backend_by_id("ostrel.zip"));
    auto remote = PanelLocation::provider(app::panels::ProviderPath { "sftp", { "host", "a.zip" } });
    auto zip_on_remote = make_archive_source(remote, *archive_backend_by_id("ostrel.zip"));
    struct Case {
        PanelLocation location;
        bool writable;
    };
    // Every archive on the way out must have a writable format and the chain must end at a local
    // file. Zip in zip passes, zip in tar fails because of the outer tar, and a zip at a provider
    // fails because its container is remote.
    const Case cases[] = {
        { PanelLocation::local("/home/u"), true },
        { PanelLocation::archive(zip, "docs"), true },
        { PanelLocation::archive(tar, "docs"), false },
        { PanelLocation::archive(zip_in_zip, "x"), true },
        { PanelLocation::archive(zip_in_tar, "x"), false },
        { remote, false },
        { PanelLocation::archive(zip_on_remote, "x"), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.location.is_writable(), c.writable) << c.location.to_display_string();
}

} // namespace
