#include <gtest/gtest.h>

#include <atomic>

#include "app/panels/path_completion.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::panels;
using namespace std::chrono_literals;

TEST(SplitCompletionText, ListModeTable)
{
    struct Row {
        const char* text;
        bool list_mode;
        const char* prefix;
        const char* path;
    };
    // The prefix keeps its separator and space as typed, so that prefix and completed path can be
    // joined again. A comma inside quotes does not split, a doubled quote stands for one, and a
    // trailing comma leaves an empty path to complete.
    const Row rows[] = {
        { "a.txt, b c", false, "", "a.txt, b c" },
        { "a.txt, b c", true, "a.txt, ", "b c" },
        { "a;\"x, y\"", true, "a;", "x, y" },
        { "\"say \"\"hi\"\"\"", true, "", "say \"hi\"" },
        { "one,", true, "one,", "" },
    };
    for (const auto& row : rows) {
        auto split = split_completion_text(row.text, row.list_mode);
        EXPECT_EQ(split.prefix, row.prefix) << row.text;
        EXPECT_EQ(split.path, row.path) << row.text;
    }
}

TEST(ResolveCompletionFolder, RulesInOrder)
{
    auto base = PanelLocation::local("/base");
    auto zip = PanelLocation::archive(make_archive_source(PanelLocation::local("/a.zip"), *archive_backend_by_id("ostrel.zip")), "");
    std::vector<PanelLocation> roots = { zip, PanelLocation::local("/home/u") };
    std::optional<std::filesystem::path> home = "/home/me";
    struct Row {
        const char* text;
        std::optional<PanelLocation> expected;
        // When set, resolving must fail with exactly this message, and the expected location is
        // not looked at.
        const char* error;
    };
    // A root matches at a path boundary, not by its letters: "/home/user2/" begins with "/home/u"
    // but is a folder of its own. Likewise "~" means the home folder when alone or before a slash,
    // so "~user/" is an ordinary name under the base.
    const Row rows[] = {
        { "/a.zip!/dir/", PanelLocation::archive(zip.as_archive()->source, "dir"), nullptr },
        { "/home/u/docs/", PanelLocation::local("/home/u/docs"), nullptr },
        { "/home/user2/", PanelLocation::local("/home/user2/"), nullptr }, // not the root /home/u
        { "ftp://host/", PanelLocation::provider(ProviderPath { "ftp", { "host" } }), nullptr },
        { "ftp://host/?", std::nullopt, "Encode special characters in filesystem locations" },
        { "sub/", PanelLocation::local("/base/sub/"), nullptr },
        { "", base, nullptr },
        { "~", PanelLocation::local("/home/me"), nullptr },
        { "~/", PanelLocation::local("/home/me"), nullptr },
        { "~/x/", PanelLocation::local("/home/me/x/"), nullptr },
        { "~user/", PanelLocation::local("/base/~user/"), nullptr },
        { "/a.zip!/../../x/", PanelLocation::archive(zip.as_archive()->source, "x"), nullptr }, // ".." stops at the root
    };
    for (const auto& row : rows) {
        auto resolved = resolve_completion_folder(roots, base, row.text, home);
        if (row.error) {
            ASSERT_FALSE(resolved) << row.text;
            EXPECT_EQ(resolved.error().message(), row.error);
        } else if (row.expected) {
            // The text after << is evaluated when the assertion fails, so error() is not called on
            // a result that holds a value.
            ASSERT_TRUE(resolved) << row.text << ": " << resolved.error().message();
            EXPECT_EQ(*resolved, *row.expected) << row.text << " gave " << resolved->to_display_string();
        }
    }
    // Without a home folder, "~" is an error; it does not fall back to the base folder.
    auto no_home = resolve_completion_folder(roots, base, "~/x", std::nullopt);
    ASSERT_FALSE(no_home);
    EXPECT_EQ(no_home.error().message(), "Home folder unavailable");
}

namespace {

// A path input with completion over a real folder, with a counting listing context.
struct Input {
    std::string text;
    std::vector<std::string> history;
    bool focused { false };
    bool show_hidden { false };
    // The listing callback holds its own share of this counter instead of `this`, so it can count
    // from another thread and stays valid even if a listing outlasts the Input.
    std::shared_ptr<std::atomic<int>> listings = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> log;
    // Declared last and so destroyed first, while the fields its callbacks reach are still alive.
    std::unique_ptr<PathCompletion> completion;

    explicit Input(PathCompletionConfig config)
    {
        PathCompletionHost host;
        // These callbacks capture `this`, so an Input must stay where it was built; moving it
        // would leave them pointing at the old object.
        host.read_history = [this](const std::string&) { return history; };
        host.save_history = [this](const std::string&, const std::vector<std::string>& entries) -> base::Result<void> {
            // The new list is stored before failure is reported, so a test can see both what was
            // to be saved and the logged error.
            history = entries;
            return base::fail("database is locked");
        };
        host.log = [this](const std::string& line) { log.push_back(line); };
        host.input_text = [this] { return text; };
        host.set_input_text = [this](const std::string& t) { text = t; };
        host.focus_input = [this] { focused = true; };
        host.show_hidden = [this] { return show_hidden; };
        host.home = std::filesystem::path("/nonexistent-home");
        auto counter = listings;
        host.listing.list_provider = [counter](const ProviderPath&, const CancelFlag&) -> base::Result<std::vector<ProviderEntry>> {
            ++*counter;
            return std::vector<ProviderEntry> {};
        };
        completion = std::make_unique<PathCompletion>(std::move(config), std::move(host));
    }

    // Waits up to five seconds for the results. A test that needs to see a job still pending sets
    // the text and calls update itself.
    void type(const std::string& t)
    {
        text = t;
        completion->update(ShowAll::No, AcceptFirst::No);
        completion->poll(5s);
    }

    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        for (const auto& c : completion->shown_candidates())
            out.push_back(c.name);
        return out;
    }
};

using Names = std::vector<std::string>;

} // namespace

TEST(PathCompletion, TypingFiltersWithoutListingAgain)
{
    base::testing::TempDir dir;
    dir.write("local/x", "");
    dir.write("Lock.txt", "");
    dir.write("other", "");
    dir.write(".config/y", "");
    Input input({});
    std::string root = dir.path().string();
    input.type(root + "/lo");
    // Matching ignores case, so "lo" finds both names, while "other" does not match. Folders are
    // shown with a closing slash that path_text leaves out.
    EXPECT_EQ(input.shown(), (Names { "local/", "Lock.txt" }));
    EXPECT_EQ(input.completion->shown_candidates()[0].path_text, root + "/local");
    EXPECT_FALSE(input.completion->job_running());

    // One more character in the same folder only filters again (no job starts).
    input.text = root + "/loc";
    input.completion->update(ShowAll::No, AcceptFirst::No);
    EXPECT_FALSE(input.completion->job_running());
    EXPECT_EQ(input.shown(), (Names { "local/", "Lock.txt" }));

    // A fragment starting with "." lists the folder again with hidden entries.
    input.text = root + "/.c";
    input.completion->update(ShowAll::No, AcceptFirst::No);
    // The earlier listing left out hidden names, as show_hidden is false, so filtering it again
    // could not find ".config".
    EXPECT_TRUE(input.completion->job_running());
    input.completion->poll(5s);
    EXPECT_EQ(input.shown(), Names { ".config/" });
}

TEST(PathCompletion, ListingHappensOncePerFolder)
{
    Input input({});
    input.type("mem://host/a");
    input.type("mem://host/ab");
    input.type("mem://host/abc");
    EXPECT_EQ(input.listings->load(), 1);
    input.type("mem://other/x");
    EXPECT_EQ(input.listings->load(), 2);
}

TEST(PathCompletion, HistoryMatchesKeysAndAccepting)
{
    base::testing::TempDir dir;
    dir.write("a,b/x", "");
    dir.write("file.txt", "");
    PathCompletionConfig config;
    config.list_mode = true;
    config.folders_only = true;
    config.history_key = "copy";
    Input input(config);
    input.history = { "/srv/Projects", "/tmp/other" };

    // "first, " is set aside as the prefix, and "proj" alone is matched, ignoring case, against
    // the history.
    input.type("first, proj");
    EXPECT_EQ(input.completion->history_matches(), Names { "/srv/Projects" });

    // Folders only: files never appear; a path with a comma is written in quotes.
    input.type("first, " + dir.path().string() + "/");
    EXPECT_EQ(input.shown(), Names { "a,b/" });
    ASSERT_EQ(input.completion->item_count(), 1u);
    EXPECT_TRUE(input.completion->handle_key(PathKey::Down));
    // Moving onto an item writes it into the text at once. The prefix stays, and the quotes keep
    // the comma in "a,b" from splitting the list.
    EXPECT_EQ(input.text, "first, \"" + dir.path().string() + "/a,b\"");
    EXPECT_TRUE(input.completion->handle_key(PathKey::Enter));
    EXPECT_FALSE(input.completion->is_open());
    EXPECT_TRUE(input.focused);

    // Up and Down open the whole list and apply the first item.
    input.text = "";
    // On a closed list with empty text, Up opens everything, and history comes first.
    EXPECT_TRUE(input.completion->handle_key(PathKey::Up));
    EXPECT_EQ(input.completion->selected(), 0u);
    EXPECT_EQ(input.text, "/srv/Projects");
    EXPECT_TRUE(input.completion->handle_key(PathKey::Up)); // never before the first
    EXPECT_EQ(input.completion->selected(), 0u);

    // Delete removes a history item and saves the list; a failed save is logged.
    EXPECT_TRUE(input.completion->handle_key(PathKey::Delete));
    EXPECT_EQ(input.history, Names { "/tmp/other" });
    EXPECT_EQ(input.log, Names { "Saving destination history: database is locked" });

    // The first Escape closes the list and counts as handled; the second finds nothing open and
    // returns false.
    EXPECT_TRUE(input.completion->handle_key(PathKey::Escape));
    EXPECT_FALSE(input.completion->handle_key(PathKey::Escape));
}

TEST(PathCompletion, TabWaitsForPendingResultsAndEmptyTabDoesNothing)
{
    base::testing::TempDir dir;
    dir.write("only/x", "");
    Input input({});
    // No poll here, unlike type(), so that Tab arrives while the job is pending. The key is
    // remembered, and the poll that brings the results accepts the first one.
    input.text = dir.path().string() + "/";
    input.completion->update(ShowAll::No, AcceptFirst::No);
    EXPECT_TRUE(input.completion->handle_key(PathKey::Tab)); // results pending
    input.completion->poll(5s);
    EXPECT_EQ(input.text, dir.path().string() + "/only");

    Input empty({});
    empty.type(dir.path().string() + "/zzz");
    EXPECT_EQ(empty.completion->item_count(), 0u);
    std::string before = empty.text;
    // With no items and no job pending, Tab is reported as not handled and the text stays as
    // typed.
    EXPECT_FALSE(empty.completion->handle_key(PathKey::Tab));
    EXPECT_EQ(empty.text, before);
}

TEST(FilterCompletionCandidates, PrefixCaseInsensitiveAndCapped)
{
    std::vector<CompletionCandidate> many;
    for (int i = 0; i < 300; ++i)
        many.push_back({ "Name" + std::to_string(i), "/x/Name" + std::to_string(i), false });
    many.push_back({ "Élan", "/x/Élan", false });
    EXPECT_EQ(filter_completion_candidates(many, "name").size(), completion_candidate_limit);
    // The match sits behind 300 other candidates and is still found, so the limit counts matches,
    // not candidates looked at. Case folding also covers letters beyond ASCII.
    auto accented = filter_completion_candidates(many, "él");
    ASSERT_EQ(accented.size(), 1u);
    EXPECT_EQ(accented[0].name, "Élan");
}
