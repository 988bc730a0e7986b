// Drops from other applications and the tab a drag rests on.
#include <gtest/gtest.h>

#include "app/operations/drops.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::operations;

TEST(Drops, OutsidePathsAlreadyInTheDestinationAreSkipped)
{
    auto drop = external_drop({ "/home/u/Downloads/a.pdf", "", "relative.txt", "/", "/w/dest/already.txt",
                                "/home/u/Downloads/a.pdf", "/home/u/b/c.txt", "/w/dest/sub/inner.txt" },
                              "/w/dest");
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->sources, (std::vector<fs::path> { "/home/u/Downloads/a.pdf", "/home/u/b/c.txt", "/w/dest/sub/inner.txt" }));
    EXPECT_EQ(drop->source_folder, fs::path("/home/u/Downloads"));
    EXPECT_FALSE(external_drop({ "/w/dest/x", "/w/dest//y" }, "/w/dest/"));
    EXPECT_EQ(drop_mode(true), DropMode::Move);
    EXPECT_EQ(drop_mode(false), DropMode::Copy);
    EXPECT_FALSE(drop_accepted(false, true));
    EXPECT_FALSE(drop_accepted(true, false));
    EXPECT_TRUE(drop_accepted(false, false));
}

TEST(Drops, ATabTheDragRestsOnIsActivatedOnceItsTimerFires)
{
    using Change = TabHoverActivation::Change;
    TabHoverActivation activation;
    EXPECT_EQ(activation.hover(1, 7, false), Change::Start);
    EXPECT_EQ(activation.hover(1, 7, false), Change::Keep);
    // Another tab before the second is over: the wait starts again for it.
    EXPECT_EQ(activation.hover(1, 8, false), Change::Start);
    EXPECT_FALSE(activation.fire({ 1, 7 })); // the first timer finds another target
    EXPECT_TRUE(activation.fire({ 1, 8 }));
    EXPECT_FALSE(activation.pending());
    // Leaving the strip, or resting on the tab that is active already, cancels.
    EXPECT_EQ(activation.hover(0, 3, false), Change::Start);
    EXPECT_EQ(activation.hover(1, std::nullopt, false), Change::None); // the other pane's strip
    EXPECT_EQ(activation.hover(0, std::nullopt, false), Change::Cancel);
    EXPECT_EQ(activation.hover(0, 3, false), Change::Start);
    EXPECT_EQ(activation.hover(0, 3, true), Change::Cancel);
    activation.hover(0, 4, false);
    activation.clear(); // dropped
    EXPECT_FALSE(activation.fire({ 0, 4 }));
}

} // namespace
