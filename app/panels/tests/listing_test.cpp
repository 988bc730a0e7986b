/*
 * Exercises the path from a location to the sorted rows and cell texts of a folder table. Local
 * folders are listed from real temporary directories, while provider and archive folders go
 * through callbacks set on a ListingContext, so no server or archive file is needed. The sorting
 * and text tests work on entries built in memory and touch no disk. Results are mostly compared as
 * lists of names, which checks filtering and order in one step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "app/panels/listing.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"

using namespace app::panels;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

// The location under /x need not exist, because sorting and labelling read just the fields set
// here; modified is in milliseconds since 1970.
FolderEntry entry(std::string name, bool directory = false, std::uint64_t size = 0, double modified = 0)
{
    FolderEntry e { name, PanelLocation::local("/x/" + name) };
    e.directory = directory;
    e.size = size;
    e.modified = modified;
    return e;
}

using Names = std::vector<std::string>;

} // namespace

TEST(ListFolderEntries, LocalFolderWithLinksHiddenAndRawNames)
{
    base::testing::TempDir dir;
    dir.write("b.txt", "0123456789");
    dir.write("Sub/inner", "");
    dir.write(".profile", "");
    dir.write("bad\xff.txt", "");
    fs::create_symlink(dir / "Sub", dir / "link-to-sub");
    fs::create_symlink(dir / "missing", dir / "dangling");

    auto listed = list_folder_entries(PanelLocation::local(dir.path()), {}, ShowHidden::No, SortKey::Name);
    ASSERT_TRUE(listed) << listed.error().message();
    // The parent comes first, then directories, then files, each group ordered without regard to
    // case: "link-to-sub" precedes "Sub", although "S" is the smaller byte. A link to a directory
    // is grouped with directories, a dangling one with files, and ".profile" is left out.
    EXPECT_EQ(names(*listed), (Names { "..", "link-to-sub", "Sub", "b.txt", "bad\uFFFD.txt", "dangling" }));
    const auto& e = *listed;
    EXPECT_TRUE(e[0].parent && e[0].directory);
    EXPECT_EQ(e[0].location, PanelLocation::local(dir.path().parent_path()));
    EXPECT_TRUE(e[1].link && e[1].directory);
    EXPECT_EQ(entry_kind_label(e[1]), "Link");
    EXPECT_EQ(e[3].size, 10u);
    EXPECT_TRUE(S_ISREG(e[3].mode));
    // The shown name is lossy; the location keeps the bytes, so operations hit the real file.
    const auto& raw_path = e[4].location.as_local()->path;
    EXPECT_EQ(raw_path.filename().native(), "bad\xff.txt");
    EXPECT_TRUE(fs::exists(raw_path));
    // A dangling link is listed among the files with no metadata.
    EXPECT_TRUE(e[5].link && !e[5].directory);
    EXPECT_EQ(e[5].size, 0u);
    EXPECT_EQ(e[5].mode, 0u);

    auto with_hidden = list_folder_entries(PanelLocation::local(dir.path()), {}, ShowHidden::Yes, SortKey::Name);
    ASSERT_TRUE(with_hidden);
    // Index 3 is the first place after the parent and the two directories; the dot sorts before
    // letters, so ".profile" leads the files.
    EXPECT_EQ((*with_hidden)[3].name, ".profile");
    EXPECT_TRUE((*with_hidden)[3].hidden);
}

TEST(ListFolderEntries, RootAndEmptyFolderAndErrors)
{
    base::testing::TempDir dir;
    fs::create_directory(dir / "empty");
    auto empty = list_folder_entries(PanelLocation::local(dir / "empty"), {}, ShowHidden::No, SortKey::Name);
    ASSERT_TRUE(empty);
    EXPECT_EQ(names(*empty), Names { ".." });

    auto root = list_folder_entries(PanelLocation::local("/"), {}, ShowHidden::No, SortKey::Name);
    ASSERT_TRUE(root);
    // The root has nothing above it, so it gets no ".." row, unlike the empty folder, where ".."
    // is the one row.
    for (const auto& e : *root)
        EXPECT_FALSE(e.parent);

    auto missing = list_folder_entries(PanelLocation::local(dir / "gone"), {}, ShowHidden::No, SortKey::Name);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    // This folder was never created, yet the error is about its encoding and not os error 2, so
    // the name decides first. An entry with such a name is listed; a folder with one cannot be
    // opened.
    auto non_utf8 = list_folder_entries(PanelLocation::local(dir / "bad\xfe"), {}, ShowHidden::No, SortKey::Name);
    ASSERT_FALSE(non_utf8);
    EXPECT_EQ(non_utf8.error().message(), "Folder is not valid UTF-8");
}

TEST(ListFolderEntries, UnreadableFolderAndEntries)
{
    base::testing::TempDir dir;
    dir.write("locked/inside/file", "");
    dir.write("open.txt", "abc");
    base::testing::Unprivileged nobody(dir.path());
    // Root ignores permission bits, so without dropped rights the chmod calls below would not make
    // the reads fail.
    if (!nobody.effective())
        GTEST_SKIP() << "cannot drop root rights";
    ::chmod((dir / "locked").c_str(), 0);
    auto folder = list_folder_entries(PanelLocation::local(dir / "locked"), {}, ShowHidden::No, SortKey::Name);
    // An entry whose metadata cannot be read (inside a folder without search right) is
    // still listed, with zero metadata.
    ::chmod((dir / "locked").c_str(), 0444);
    // Mode 0444 allows reading the names but not reaching the entries, so "inside" is found while
    // its metadata cannot be read.
    auto entries = list_folder_entries(PanelLocation::local(dir / "locked"), {}, ShowHidden::No, SortKey::Name);
    ::chmod((dir / "locked").c_str(), 0755);
    // The checks wait until 0755 is restored, because a failing ASSERT leaves the test at once and
    // the folder would stay locked.
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Permission denied (os error 13)");
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(names(*entries), (Names { "..", "inside" }));
    EXPECT_EQ((*entries)[1].mode, 0u);
}

TEST(SortFolderEntries, KeyTable)
{
    struct Row {
        SortKey key;
        std::vector<FolderEntry> input;
        Names expected;
    };
    // Size and Modified run from largest and newest down, with directories still ahead of files.
    // Equal sizes fall back to the bytes of the name, so "B" comes before "b", whereas Name
    // compares lower-cased text and leaves equal names in read order. "é" starts with byte 0xC3 in
    // UTF-8, above "z", so "Émile" is last. Extensions compare by byte with case kept, "C" then
    // "a" then "c", after the names that have none or an empty one.
    const Row rows[] = {
        { SortKey::Name, { entry("a.txt"), entry("B", true), entry("Zeta"), entry("alpha") }, { "B", "a.txt", "alpha", "Zeta" } },
        { SortKey::Name, { entry("apple"), entry("Apple"), entry("APPLE") }, { "apple", "Apple", "APPLE" } }, // read order
        { SortKey::Name, { entry("Émile"), entry("eve"), entry("zed") }, { "eve", "zed", "Émile" } }, // lower-case bytes
        { SortKey::Size,
          { entry("zero", false, 0), entry("ten", false, 10), entry("b", false, 5), entry("B", false, 5),
            entry("d1", true, 1), entry("d2", true, 7) },
          { "d2", "d1", "ten", "B", "b", "zero" } },
        { SortKey::Modified, { entry("old", false, 0, 1000), entry("new", false, 0, 5000), entry("mid", false, 0, 3000) },
          { "new", "mid", "old" } },
        { SortKey::Extension, { entry("a.c"), entry("Makefile"), entry("b.C"), entry("x."), entry("d.a") },
          { "Makefile", "x.", "b.C", "d.a", "a.c" } },
    };
    for (const auto& row : rows) {
        auto entries = row.input;
        sort_folder_entries(entries, row.key);
        EXPECT_EQ(names(entries), row.expected) << static_cast<int>(row.key);
    }
}

TEST(KindOrder, KindOneComesFirstAndKindZeroLastWithTiesInTheirOrder)
{
    struct Item {
        std::uint8_t kind;
        int id;
    };
    std::vector<Item> items { { 0, 1 }, { 3, 2 }, { 1, 3 }, { 2, 4 }, { 0, 5 }, { 1, 6 }, { 3, 7 } };
    // The kinds come out as 1, 2, 3, 0. The comparator sees no difference between equal kinds, so
    // the stable sort keeps ids 3 and 6, 2 and 7, and 1 and 5 in input order.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return kind_order_less(a.kind, b.kind); });
    std::vector<int> ids;
    for (const Item& item : items)
        ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<int> { 3, 6, 4, 2, 7, 1, 5 }));
    // Standard sorts need a strict order: an element that counted as less than its equal would
    // make their behaviour undefined.
    EXPECT_FALSE(kind_order_less(2, 2));
    EXPECT_TRUE(kind_order_less(3, 0));
}

TEST(FolderEntryTexts, KindAndDate)
{
    struct KindRow {
        const char* name;
        const char* kind;
    };
    // The label is the upper-cased part after the last dot. A leading dot alone or a trailing dot
    // gives no extension, hence "File", and upper-casing may lengthen the text, as "ß" becomes
    // "SS".
    const KindRow kinds[] = {
        { "archive.tar.gz", "GZ" }, { ".bashrc", "File" }, { "name.", "File" }, { "plain", "File" },
        { "straße.ß", "SS" }, { "x.txt", "TXT" },
    };
    for (const auto& row : kinds)
        EXPECT_EQ(entry_kind_label(entry(row.name)), row.kind) << row.name;
    EXPECT_EQ(entry_kind_label(entry("dir", true)), "Folder");
    EXPECT_EQ(entry_kind_label(parent_entry(PanelLocation::local("/"))), "Parent");

    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Dates are shown in local time, so the zone is set to UTC first, and it stays so for the rest
    // of the process. 1970 has 365 days, so 366 days after its start is 2 January 1971.
    EXPECT_EQ(format_entry_date(entry("f", false, 0, 86400000.0 * 366 + 3600000 * 13 + 60000 * 5)), "02.01.1971 13:05");
    EXPECT_EQ(format_entry_date(entry("f")), "01.01.1970 00:00"); // local entries always show a date
    FolderEntry remote { "r", PanelLocation::provider(ProviderPath { "ftp", { "h", "r" } }) };
    EXPECT_EQ(format_entry_date(remote), "");
    EXPECT_EQ(format_entry_date(parent_entry(PanelLocation::local("/"))), "");
    // A time far beyond any calendar range gives an empty text instead of being converted.
    EXPECT_EQ(format_entry_date(entry("f", false, 0, 1e300)), "");
}

TEST(ListFolderEntries, ProviderAndArchiveFoldersThroughTheContext)
{
    ListingContext context;
    context.list_provider = [](const ProviderPath& folder, const CancelFlag&) -> base::Result<std::vector<ProviderEntry>> {
        EXPECT_EQ(folder.to_uri(), "mem://root/sub");
        return std::vector<ProviderEntry> { { "b.txt", false, 4, std::nullopt }, { ".git", true, {}, {} },
                                            { "a", true, std::nullopt, 1000 } };
    };
    auto folder = PanelLocation::provider(ProviderPath { "mem", { "root", "sub" } });
    auto listed = list_folder_entries(folder, context, ShowHidden::No, SortKey::Name);
    ASSERT_TRUE(listed);
    EXPECT_EQ(names(*listed), (Names { "..", "a", "b.txt" }));
    // A child's location is the folder's components with the entry name appended as one more.
    EXPECT_EQ((*listed)[2].location, PanelLocation::provider(ProviderPath { "mem", { "root", "sub", "b.txt" } }));
    EXPECT_EQ((*listed)[2].size, 4u);
    EXPECT_EQ(format_entry_date((*listed)[2]), "");

    auto source = make_archive_source(PanelLocation::local("/a.zip"), *archive_backend_by_id("ostrel.zip"));
    context.list_archive = [](const std::shared_ptr<const ArchiveSource>& src, const std::string& member,
                              const CancelFlag&) -> base::Result<std::vector<FolderEntry>> {
        std::vector<FolderEntry> out;
        out.push_back(FolderEntry { ".hidden", PanelLocation::archive(src, member + "/.hidden") });
        out.push_back(FolderEntry { "m.txt", PanelLocation::archive(src, member + "/m.txt") });
        return out;
    };
    // The callback returns ".hidden" as well; the listing drops it and adds the ".." row itself,
    // which here leads to the archive root, the empty member.
    auto in_archive = list_folder_entries(PanelLocation::archive(source, "dir"), context, ShowHidden::No, SortKey::Name);
    ASSERT_TRUE(in_archive);
    EXPECT_EQ(names(*in_archive), (Names { "..", "m.txt" }));
    EXPECT_EQ((*in_archive)[0].location, PanelLocation::archive(source, ""));

    // An empty context has no callback to ask, so the listing fails with an error that names just
    // the scheme.
    auto no_reader = list_folder_entries(folder, {}, ShowHidden::No, SortKey::Name);
    ASSERT_FALSE(no_reader);
    EXPECT_EQ(no_reader.error().message(), "No filesystem provider for mem://");
}

TEST(ListingRows, ColumnOrder)
{
    auto row = [](std::optional<std::variant<std::uint64_t, std::int64_t, double>> n, std::string text) {
        return std::vector<ListingCell> { ListingCell { n, std::move(text) } };
    };
    using N = std::variant<std::uint64_t, std::int64_t, double>;
    // The cells mix all three number types. The two largest values both round to 2^64 as doubles,
    // and -3 turned into an unsigned number would be huge, so integers must be compared without
    // either conversion.
    std::vector<std::vector<ListingCell>> rows = {
        row(N { std::uint64_t { 18446744073709551615ULL } }, "max"),
        row(N { std::uint64_t { 18446744073709551614ULL } }, "max-1"), // exact, though equal as floats
        row(N { std::int64_t { -3 } }, "neg"),
        row(std::nullopt, "none"),
        row(N { 2.5 }, "b"),
        row(N { 2.5 }, "a"),
    };
    auto sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return compare_listing_rows(a, b, 0, false); });
    std::vector<std::string> texts;
    for (const auto& r : sorted)
        texts.push_back(r[0].text);
    // The two cells with 2.5 tie and are ordered by their text, which puts "a" before "b" against
    // the input order.
    EXPECT_EQ(texts, (std::vector<std::string> { "none", "neg", "a", "b", "max-1", "max" }));
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return compare_listing_rows(a, b, 0, true); });
    EXPECT_EQ(sorted.front()[0].text, "max");
    EXPECT_EQ(sorted[2][0].text, "b"); // the tie-break is reversed too
    // This comparison goes by bytes, not by letters regardless of case: "B" is 0x42 and "a" is
    // 0x61.
    EXPECT_TRUE(compare_rows_by_first_text(row(std::nullopt, "B"), row(std::nullopt, "a")));
}
