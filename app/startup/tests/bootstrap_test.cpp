// Key bindings from keybindings.json and the start location argument.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "app/startup/actions.hpp"
#include "app/startup/bootstrap.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/keymap.hpp"
#include "gui/text_system.hpp"

namespace {

using namespace app::startup;
namespace state = app::state;

// Reads the whole stream from its start. The rewind matters because the code under test has just
// written to the file, leaving the position at the end, and C requires a repositioning between a
// write and a read on the same stream. The handle stays open, so the caller still closes it.
std::string read_stream(std::FILE* f)
{
    std::rewind(f);
    std::string out;
    char buffer[256];
    // fread returns 0 at the end or on an error, which ends the loop: 300 bytes arrive as 256,
    // then 44, then 0.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f))
        out.append(buffer, n);
    return out;
}

TEST(Keybindings, ValidEntriesBindInTheirContextAndBadEntriesAreSkipped)
{
    base::testing::TempDir dir;
    // Entries two and three are the bad ones, one for its context and one for its key. A null
    // context and an unknown member such as "other" are accepted, so the first and fourth entries
    // survive and "z" ends up at index 1.
    auto file = dir.write("keybindings.json", R"([
        {"key": "f5", "command": "my-copy"},
        {"key": "ctrl-k", "command": "x", "context": "Editor >"},
        {"key": "not a key!!", "command": "y"},
        {"key": "f6", "command": "z", "context": null, "other": 1}
    ])");
    std::FILE* errors = std::tmpfile();
    auto bindings = read_user_bindings(file, errors);
    // Skipping a single entry is silent, unlike a file that is rejected as a whole.
    EXPECT_EQ(read_stream(errors), "");
    std::fclose(errors);
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(bindings[0].action.get<RunCommand>().id, "my-copy");
    EXPECT_EQ(bindings[1].action.get<RunCommand>().id, "z");
    // The f5 entry names no context and still gets a predicate.
    EXPECT_TRUE(bindings[0].predicate.has_value());
}

TEST(Keybindings, AFileThatDoesNotParseGivesOneLineAndNoUserBindings)
{
    base::testing::TempDir dir;
    // Each text rejects the whole file: an object instead of an array, text after the array, a
    // missing command, a repeated member and a key that is a number.
    const char* texts[] = {
        R"({"key": "f5", "command": "a"})",
        R"([{"key": "f5", "command": "a"}] trailing)",
        R"([{"key": "f5"}])",
        R"([{"key": "f5", "command": "a", "command": "b"}])",
        R"([{"key": 5, "command": "a"}])",
    };
    for (const char* text : texts) {
        auto file = dir.write("keybindings.json", text);
        std::FILE* errors = std::tmpfile();
        auto calls = key_binding_calls(file, errors);
        std::string printed = read_stream(errors);
        std::fclose(errors);
        // rfind with position 0 can match only at the start, so a result of 0 means the output
        // begins with this prefix.
        EXPECT_EQ(printed.rfind("Cannot read keybindings: ", 0), 0u) << text;
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << text;
        // The groups come in a fixed order with the user's at index 5. The built-in ones must be
        // there even when the user's file is rejected.
        ASSERT_EQ(calls.size(), 6u);
        EXPECT_TRUE(calls[5].empty());
        EXPECT_EQ(calls[0].size(), 4u);
        EXPECT_EQ(calls[1].size(), 5u);
    }
    // A missing file says nothing.
    std::FILE* errors = std::tmpfile();
    EXPECT_TRUE(read_user_bindings(dir.path() / "missing.json", errors).empty());
    EXPECT_EQ(read_stream(errors), "");
    std::fclose(errors);
}

TEST(Keybindings, UserBindingsWinOverBuiltInOnes)
{
    base::testing::TempDir dir;
    auto file = dir.write("keybindings.json", R"([{"key": "delete", "command": "my-delete"}])");
    gui::Keymap keymap;
    // Groups go into the keymap in the order returned, so the user's bindings are added last.
    for (auto& call : key_binding_calls(file, stderr))
        keymap.add_bindings(std::move(call));
    // The user's entry has no context of its own, yet must match inside FilePane and come first
    // among the actions.
    std::vector<gui::KeyContext> path { gui::KeyContext::parse("FilePane").value() };
    std::vector<gui::Keystroke> typed { gui::Keystroke::parse("delete").value() };
    auto actions = keymap.actions_for(typed, path);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front().get<RunCommand>().id, "my-delete");
}

// Gives each pane one tab on the temporary folder and makes the right pane active, so that a
// switch to the left pane shows up.
state::WindowSession two_folder_session(const base::testing::TempDir& dir)
{
    state::WindowSession session;
    for (int p = 0; p < 2; ++p) {
        state::DirectoryTab tab;
        tab.path = state::SavedLocation::local_path(dir.path().string());
        session.panes[p].tabs = { tab };
    }
    session.layout.active_pane = 1;
    return session;
}

TEST(LocationArgument, AFolderOpensInBothPanesAProviderPathInTheLeftOne)
{
    base::testing::TempDir dir;
    // The folder has to exist, since a missing path leaves the session unchanged.
    std::filesystem::create_directories(dir.path() / "target");
    auto session = two_folder_session(dir);
    apply_location_argument(session, (dir.path() / "target").string());
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(session.panes[p].tabs.size(), 1u);
        auto& tab = std::get<state::DirectoryTab>(session.panes[p].tabs[0]);
        EXPECT_EQ(std::get<state::SavedLocation::Local>(tab.path.value).path, (dir.path() / "target").string());
    }
    EXPECT_EQ(session.layout.active_pane, 1u);

    // Applied to the same session, so the active pane is seen to move from 1 to 0.
    apply_location_argument(session, "sftp://host/home");
    auto& left = std::get<state::DirectoryTab>(session.panes[0].tabs[0]);
    EXPECT_EQ(std::get<state::SavedLocation::Provider>(left.path.value).uri, "sftp://host/home");
    EXPECT_EQ(session.layout.active_pane, 0u);
}

// `ostrel notes.zip` opens the archive as a folder in the left pane and the folder holding it
// in the right one; the active pane stays as saved. An archive that does not open leaves the
// left pane as it was.
TEST(LocationArgument, AnArchiveFileOpensInTheLeftPaneBesideItsFolder)
{
    base::testing::TempDir dir;
    // An empty ZIP archive is just its 22-byte end record, here 4 signature bytes and 18 zero
    // bytes. The upper-case extension must not keep it from opening.
    auto zip = dir.write("box/notes.ZIP", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto broken = dir.write("box/broken.zip", "not an archive at all");
    // at and std::get throw on an empty pane or another kind of tab or location, which fails the
    // test.
    auto folder_of = [](const state::SavedPane& pane) {
        return std::get<state::SavedLocation::Local>(std::get<state::DirectoryTab>(pane.tabs.at(0)).path.value).path;
    };
    auto session = two_folder_session(dir);
    apply_location_argument(session, zip.string());
    ASSERT_EQ(session.panes[0].tabs.size(), 1u);
    auto& tab = std::get<state::DirectoryTab>(session.panes[0].tabs[0]);
    const auto* archive = std::get_if<state::SavedLocation::Archive>(&tab.path.value);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->member, "");
    ASSERT_TRUE(archive->source);
    EXPECT_EQ(std::get<state::SavedLocation::Local>(archive->source->value).path, zip.string());
    ASSERT_EQ(session.panes[1].tabs.size(), 1u);
    EXPECT_EQ(folder_of(session.panes[1]), (dir.path() / "box").string());
    EXPECT_EQ(session.layout.active_pane, 1u) << "the active pane is not forced";

    auto second = two_folder_session(dir);
    auto left = second.panes[0];
    // The other pane is active this time, so between them the two sessions show both values being
    // kept.
    second.layout.active_pane = 0;
    apply_location_argument(second, broken.string());
    EXPECT_EQ(second.panes[0], left);
    ASSERT_EQ(second.panes[1].tabs.size(), 1u);
    // The right pane moves to the containing folder even though the archive did not open.
    EXPECT_EQ(folder_of(second.panes[1]), (dir.path() / "box").string());
    EXPECT_EQ(second.layout.active_pane, 0u);
}

TEST(LocationArgument, AFileOrAMissingPathChangesNothing)
{
    base::testing::TempDir dir;
    auto file = dir.write("notes.txt", "x");
    // Each location gets a fresh session, so a change made by the first cannot leak into the
    // comparison for the second.
    for (std::string location : { file.string(), (dir.path() / "missing").string() }) {
        auto session = two_folder_session(dir);
        auto before = session;
        apply_location_argument(session, location);
        EXPECT_EQ(session, before) << location;
    }
    state::WindowSession with_draft;
    // The draft sits in the second pane while the first has no tabs, so a check of the first pane
    // alone would miss it.
    with_draft.panes[1].tabs = { state::TextDraft {} };
    EXPECT_TRUE(session_has_draft_tab(with_draft));
    EXPECT_FALSE(session_has_draft_tab(two_folder_session(dir)));
}

TEST(FilterActionJson, ReadsTheVariantNameOrAOneMemberObject)
{
    EXPECT_EQ(FilterAction::from_json("Next").value().step, FilterAction::Step::Next);
    EXPECT_EQ(FilterAction::from_json(nlohmann::json { { "Close", nullptr } }).value().step, FilterAction::Step::Close);
    // Both members carry known names, but an object with two of them does not say which step is
    // meant and is refused.
    EXPECT_FALSE(FilterAction::from_json(nlohmann::json { { "Close", 1 }, { "Next", 2 } }));
    EXPECT_FALSE(FilterAction::from_json(3));
}

TEST(PreparedStart, TheTextSystemComesWithTheCodiconFont)
{
    // Registered on the preparing thread: the first frame registers nothing and keeps what it shaped.
    PreparedText text = prepare_text_system().get();
    // Stops the test here when there is no text system, because the font query below dereferences
    // it.
    ASSERT_TRUE(text.system);
    EXPECT_FALSE(text.codicons_error);
    auto names = text.system->font_family_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "codicon"), names.end());
}

} // namespace
