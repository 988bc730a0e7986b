/*
 * Checks how a media gallery steps between neighbours, words its position badge and lists a
 * folder. The first two tests work on galleries built by hand, with paths that need not exist; the
 * last one reads a real temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/viewers/gallery.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::viewers::list_media_gallery;
using app::viewers::MediaGallery;
namespace fs = std::filesystem;

TEST(MediaGallery, NeighboursStopAtTheEndsAndAFileOutsideStepsToTheFirstOrLast)
{
    MediaGallery gallery { { "/d/a.png", "/d/b.png", "/d/c.png" }, std::nullopt };
    struct Case {
        std::optional<std::size_t> index;
        int delta;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        { 1, -1, fs::path("/d/a.png") },
        { 1, +1, fs::path("/d/c.png") },
        { 2, +1, std::nullopt },
        { 0, -1, std::nullopt },
        { std::nullopt, +1, fs::path("/d/a.png") },
        { std::nullopt, -1, fs::path("/d/c.png") },
    };
    for (const Case& c : cases) {
        gallery.index = c.index;
        // The 99 only labels a failure message for a case without an index.
        EXPECT_EQ(gallery.neighbour(c.delta), c.expected) << c.index.value_or(99) << " " << c.delta;
    }
    // With no files there is no first or last one to step to.
    EXPECT_EQ(MediaGallery {}.neighbour(+1), std::nullopt);
    EXPECT_EQ(MediaGallery {}.neighbour(-1), std::nullopt);
}

TEST(MediaGallery, BadgeCountsFromOneAndShowsADashForAFileOutside)
{
    MediaGallery gallery { { "/d/a.png" }, std::nullopt };
    gallery.locate("/d/a.png");
    EXPECT_EQ(gallery.badge(), "1 / 1");
    EXPECT_FALSE(gallery.neighbour(-1));
    EXPECT_FALSE(gallery.neighbour(+1));
    // A path not in the list drops the earlier position, so the badge loses its number but keeps
    // the total.
    gallery.locate("/d/.hidden.png");
    EXPECT_EQ(gallery.badge(), "\u2014 / 1");
}

TEST(MediaGallery, ListsTheFolderMediaInThePanelOrderWithoutFoldersOrOtherFiles)
{
    base::testing::TempDir dir;
    // The names probe the filter: upper-case extensions count, only the last extension decides
    // (notes.png.txt is out), and .dot.png is hidden.
    for (const char* name : { "b.png", "a.jpg", "PHOTO.JPG", "clip.MKV", "notes.png.txt", "archive.tar.gz", ".dot.png" })
        dir.write(name, std::string(10, 'x'));
    dir.write("big.gif", std::string(1000, 'x'));
    // A folder and a link to one, both named like pictures, must be left out by what they are.
    fs::create_directory(dir / "folder.png");
    fs::create_directory_symlink(dir / "folder.png", dir / "linked.png");
    auto names = [](const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const fs::path& p : paths)
            out.push_back(p.filename().string());
        return out;
    };

    auto by_name = list_media_gallery(dir.path(), false, app::panels::SortKey::Name);
    ASSERT_TRUE(by_name) << by_name.error().chain();
    // Letter case is ignored in the order: PHOTO.JPG comes last, not before a.jpg.
    EXPECT_EQ(names(*by_name), (std::vector<std::string> { "a.jpg", "b.png", "big.gif", "clip.MKV", "PHOTO.JPG" }));

    auto with_hidden = list_media_gallery(dir.path(), true, app::panels::SortKey::Size);
    ASSERT_TRUE(with_hidden);
    // The five from above plus .dot.png.
    EXPECT_EQ(with_hidden->size(), 6u);
    EXPECT_EQ(with_hidden->front().filename(), "big.gif"); // largest first, as the panel sorts by size

    // A folder that cannot be read is an error, not an empty gallery.
    auto missing = list_media_gallery(dir / "gone", false, app::panels::SortKey::Name);
    EXPECT_FALSE(missing);
}

} // namespace
