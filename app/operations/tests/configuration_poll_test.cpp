// Workspace settings changed outside the program, found by their fingerprints.
#include <gtest/gtest.h>

#include <thread>

#include "app/operations/configuration_poll.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::operations;
using namespace std::chrono_literals;

TEST(ConfigurationPoll, OnlyTouchedWorkspaceSettingsAreReported)
{
    base::testing::TempDir a, b, c;
    a.write(".vscode/settings.json", R"({"editor.tabSize": 2, // a comment
    })");
    b.write(".vscode/settings.json", R"({"files.encoding": "utf8"})");
    std::vector<WatchedWorkspaceFolder> watched { { a.path(), {} }, { b.path(), {} }, { c.path(), {} } };

    // First look: every folder is new, the one without a file reads as no settings.
    auto first = workspace_settings_changes(watched);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_TRUE(first[0].settings);
    EXPECT_EQ((*first[0].settings)->at("editor.tabSize"), 2);
    ASSERT_TRUE(first[2].settings);
    EXPECT_FALSE(*first[2].settings);
    for (std::size_t i = 0; i < 3; ++i)
        watched[i].recorded = first[i].fingerprint;

    // Nothing touched: nothing to report.
    EXPECT_TRUE(workspace_settings_changes(watched).empty());

    // A syntax error is the entry's error; a deleted file is an entry without settings.
    std::this_thread::sleep_for(10ms);
    a.write(".vscode/settings.json", R"({"editor.tabSize": )");
    fs::remove(b / ".vscode/settings.json");
    auto later = workspace_settings_changes(watched);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].watched.folder, a.path());
    EXPECT_FALSE(later[0].settings);
    EXPECT_EQ(later[1].watched.folder, b.path());
    ASSERT_TRUE(later[1].settings);
    EXPECT_FALSE(*later[1].settings);
    EXPECT_EQ(std::get<core::FsCode>(later[1].fingerprint), core::FsCode::Enoent);
}

} // namespace
