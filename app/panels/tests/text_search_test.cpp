/*
 * Exercises text search and file name search on small real folder trees. A text search takes a
 * request and returns one outcome with the matching files in walk order and a summary line that
 * also reports limits and unreadable entries. A file search sends events over a channel instead,
 * ending with Finished or Cancelled, and a text search can be run in that form too. The helpers
 * build requests, drain the channel after the search returns and reduce results to paths relative
 * to the root, so order and content are compared in one step.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <sys/stat.h>

#include "app/panels/text_search.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "base/utf8.hpp"
#include "search/regex.hpp"

using namespace app::panels;
namespace fs = std::filesystem;

namespace {

// The user's own global Git excludes must not change what these searches find.
const bool hermetic_git_config = [] {
    ::setenv("HOME", "/nonexistent-ostrel-home", 1);
    ::setenv("XDG_CONFIG_HOME", "/nonexistent-ostrel-home/.config", 1);
    // The value has no use of its own; it gives the initialiser something to return.
    // Namespace-scope initialisation puts the environment in place before a test runs, and so
    // before worker threads could read it.
    return true;
}();

// An empty pattern leaves the file names unrestricted.
TextSearchRequest request_for(const fs::path& root, std::string text, std::string pattern = "")
{
    TextSearchRequest request;
    request.root = root.string();
    request.text = std::move(text);
    request.pattern = std::move(pattern);
    return request;
}

// Keeps the order of the outcome, so comparing with a list also checks the walk order. The
// location is dereferenced unchecked and must be local.
std::vector<std::string> relative_files(const TextSearchOutcome& outcome, const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& f : outcome.files)
        out.push_back(fs::relative(f.location.as_local()->path, root).string());
    return out;
}

// Runs the collector on a single line with a full budget. The text is escaped, so characters with
// a meaning in a regex are taken literally, and case is ignored.
std::vector<TextMatch> line_matches(std::string_view line, std::string_view text)
{
    auto matcher = *search::Regex::compile(search::Regex::escape(text), { search::RegexCase::Insensitive });
    std::vector<TextMatch> out;
    std::size_t budget = text_match_budget;
    collect_line_matches(matcher, 1, line, out, budget, new_cancel_flag());
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(CollectLineMatches, PreviewsColumnsAndBoundaries)
{
    // 36 spaces and 64 letters put the match at column 100. The preview starts 64 bytes before the
    // match, at byte 36, so exactly the spaces are cut and the match sits at 64 to 70 within the
    // preview.
    std::string long_prefix = std::string(36, ' ') + std::string(64, 'p');
    auto middle = line_matches(long_prefix + "needle tail\n", "needle");
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].preview, std::string(64, 'p') + "needle tail");
    EXPECT_EQ(middle[0].match_start, 64u);
    EXPECT_EQ(middle[0].match_end, 70u);
    EXPECT_EQ(middle[0].column, 100u);

    auto at_start = line_matches("needle" + std::string(994, 'x'), "needle");
    ASSERT_EQ(at_start.size(), 1u);
    // The line is 1000 bytes long. The preview keeps 256 of them, the 6 of the match and 250 more,
    // and the ellipsis marks the cut.
    EXPECT_EQ(at_start[0].preview, "needle" + std::string(250, 'x') + "…");

    auto unicode = line_matches("héllo wörld\r\n", "WÖRLD");
    ASSERT_EQ(unicode.size(), 1u);
    // The column counts characters while match_start counts bytes of the preview. "héllo " is 6
    // characters but 7 bytes, because é takes two.
    EXPECT_EQ(unicode[0].column, 6u);
    EXPECT_EQ(unicode[0].preview, "héllo wörld");
    EXPECT_EQ(unicode[0].match_start, 7u); // bytes of "héllo "

    // Window edges that fall inside a character move to a boundary.
    std::string multibyte;
    for (int i = 0; i < 40; ++i)
        multibyte += "é";
    // 40 two-byte characters put x at byte 80, so the window starts at 80 - 64 = 16, between two
    // characters. After the one-byte x, characters begin at odd offsets, so an end cut at an even
    // one would split a character.
    auto cut = line_matches(multibyte + "x" + multibyte + multibyte + multibyte + multibyte, "x");
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_TRUE(base::utf8::is_valid(cut[0].preview));
    EXPECT_EQ(cut[0].match_start, 64u);

    // Every occurrence on a line is a match of its own, with its own column: 0, 3 and 6.
    auto three = line_matches("ab ab ab", "ab");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[2].column, 6u);
    EXPECT_EQ(three[2].line, 0u);

    // A line that is not valid UTF-8 gives no match, even though the text is plainly in it.
    EXPECT_TRUE(line_matches("bad \xff needle", "needle").empty());
}

TEST(RunTextSearch, PatternsSkipsHiddenOpenTextsAndOrder)
{
    base::testing::TempDir dir;
    dir.write("notes.txt", "find me\n");
    dir.write("b/code.c", "x\nfind ME here\n");
    dir.write("a/readme.md", "find me\n");
    dir.write("node_modules/m/index.txt", "find me\n");
    dir.write("deep/target/out.txt", "find me\n");
    dir.write("deep/.git/config", "find me\n");
    dir.write(".env", "find me\n");
    dir.write("ignored.log", "find me\n");
    // The ignore rule applies although this test makes no .git folder at the root; ignored.log is
    // missing from the results below.
    dir.write(".gitignore", "*.log\n");
    dir.write("open.txt", "nothing on disk\n");
    dir.write("stale.txt", "find me on disk only\n");

    auto request = request_for(dir.path(), "find me");
    // Open texts are keyed by full path and replace the content on disk in both directions:
    // open.txt is found by its unsaved text, and stale.txt is not found although its file still
    // matches.
    request.open_texts[(dir / "open.txt").string()] = "unsaved find me";
    request.open_texts[(dir / "stale.txt").string()] = "edited away";
    auto outcome = run_text_search(request);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(relative_files(*outcome, dir.path()), (Names { "a/readme.md", "b/code.c", "notes.txt", "open.txt" }));
    EXPECT_EQ(outcome->summary, dir.path().string());
    // Lines are counted from 0, so the second line of b/code.c is 1.
    EXPECT_EQ(outcome->files[1].matches[0].line, 1u);

    // Name patterns ignore case, so *.TXT takes .txt files. This request has no open texts, so the
    // disk decides: stale.txt now matches and open.txt does not.
    auto txt_only = run_text_search(request_for(dir.path(), "find me", "*.TXT"));
    ASSERT_TRUE(txt_only);
    EXPECT_EQ(relative_files(*txt_only, dir.path()), (Names { "notes.txt", "stale.txt" }));

    auto shown = request_for(dir.path(), "find me", "*.env");
    shown.skip_hidden = false;
    EXPECT_EQ(relative_files(*run_text_search(shown), dir.path()), Names { ".env" });

    // Only folders of exactly those names are passed by: a file called node_modules is
    // searched, and so is a folder whose name differs in case.
    base::testing::TempDir named;
    named.write("node_modules", "find me\n");
    // This needs a file system that tells case apart, since a file node_modules and a folder
    // Node_Modules lie side by side.
    named.write("Node_Modules/x.txt", "find me\n");
    named.write("src/node_modules/y.txt", "find me\n");
    auto by_name = run_text_search(request_for(named.path(), "find me"));
    ASSERT_TRUE(by_name);
    // Names are ordered by byte value, which puts the capital N before the small n.
    EXPECT_EQ(relative_files(*by_name, named.path()), (Names { "Node_Modules/x.txt", "node_modules" }));

    // A root named like a skipped folder is still searched.
    auto target = run_text_search(request_for(dir / "deep/target", "find me"));
    ASSERT_TRUE(target);
    // The skipped names apply to entries found below the root, not to the root the user chose.
    EXPECT_EQ(target->files.size(), 1u);

    auto bad_glob = run_text_search(request_for(dir.path(), "x", "[oops"));
    // A glob that does not compile fails the whole search, instead of giving an empty result that
    // would look like no matches.
    ASSERT_FALSE(bad_glob);
    EXPECT_EQ(text_search_failure_text(bad_glob.error()), "Search failed · Invalid glob pattern: unclosed character class; missing ']'");
}

TEST(RunTextSearch, BudgetAndUnreadableEntries)
{
    base::testing::TempDir dir;
    std::string many;
    // 6000 lines with two hits each make 12,000 matches, so the budget of 10,000 runs out inside
    // a.txt and b.txt adds nothing.
    for (int i = 0; i < 6000; ++i)
        many += "hit hit\n";
    dir.write("a.txt", many);
    dir.write("b.txt", many);
    // Named to come first in walk order, before the budget runs out.
    dir.write("0locked/c.txt", "hit\n");
    dir.write("1secret.txt", "hit\n");
    // Root can read entries whatever their mode, so chmod 0 has an effect only after the rights
    // are dropped. Where that is not possible, the test is skipped.
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "cannot drop root rights";
    ::chmod((dir / "0locked").c_str(), 0);
    ::chmod((dir / "1secret.txt").c_str(), 0);
    auto outcome = run_text_search(request_for(dir.path(), "hit"));
    // This text matches nothing, so the budget is not touched and the summary shows the unreadable
    // entries without the limit note.
    auto few = run_text_search(request_for(dir.path(), "nothing"));
    ::chmod((dir / "0locked").c_str(), 0755);
    // The folder's mode is restored before this first assertion, so a failure here does not leave
    // behind a folder that cannot be entered for clean-up. The file needs no such step: deleting
    // it depends on its folder.
    ASSERT_TRUE(outcome);
    std::size_t total = 0;
    for (const auto& f : outcome->files)
        total += f.matches.size();
    EXPECT_EQ(total, text_match_budget);
    // The unreadable folder counts as one entry, whatever it contains, and the unreadable file as
    // the other.
    EXPECT_EQ(outcome->summary, dir.path().string() + " · First 10,000 matches · 2 unreadable entries");

    ASSERT_TRUE(few);
    EXPECT_EQ(few->summary, dir.path().string() + " · 2 unreadable entries");
}

TEST(RunTextSearch, BudgetEndsAtTheSameFileOfTheWalkAmongManyFiles)
{
    // Far more files than workers claim at once, each with 15 matches: the budget runs out
    // in the 667th file of the walk, whichever worker searched which file first.
    base::testing::TempDir dir;
    std::string fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen += "hit\n";
    Names expected;
    for (int folder = 0; folder < 5; ++folder)
        for (int file = 0; file < 200; ++file) {
            // Starting at 1000 gives every number four digits, so sorting by name equals sorting
            // by number: f1000 to f1199 in each folder.
            std::string name = "d" + std::to_string(folder) + "/f" + std::to_string(1000 + file) + ".txt";
            dir.write(name, fifteen);
            // Files are created in walk order, so the first 667 names are the expected result. 666
            // files use 666 * 15 = 9990 matches, which leaves 10 for the next one, d3/f1066.txt.
            if (expected.size() < 667)
                expected.push_back((dir.path() / name).string());
        }
    // Which worker takes which file varies from run to run, so a result that depended on it could
    // pass once. The repeats make that less likely.
    for (int run = 0; run < 5; ++run) {
        auto outcome = run_text_search(request_for(dir.path(), "hit"));
        ASSERT_TRUE(outcome);
        Names found;
        for (const auto& f : outcome->files)
            found.push_back(f.location.local_path()->string());
        ASSERT_EQ(found, expected) << "run " << run;
        // The last file is left out because the budget cuts it short. Writing i + 1 < size avoids
        // the unsigned wrap that size - 1 would have on an empty list.
        for (std::size_t i = 0; i + 1 < outcome->files.size(); ++i)
            ASSERT_EQ(outcome->files[i].matches.size(), 15u) << found[i];
        EXPECT_EQ(outcome->files.back().matches.size(), 10u);
        EXPECT_EQ(outcome->summary, dir.path().string() + " · First 10,000 matches");
    }
}

TEST(RunTextSearch, MatchLimitLinesAreCountedAndTheSearchGoesOn)
{
    base::testing::TempDir dir;
    // On the first line the final b keeps $ from matching, and the nested repeats can split 30
    // letters in an exponential number of ways, so the matcher hits its limit. The other two lines
    // match quickly and must still be reported.
    dir.write("a.txt", std::string(30, 'a') + "b\naaaa\nzz aaa\n");
    auto matcher = *search::Regex::compile("(a+)+$", { search::RegexCase::Sensitive, search::RegexText::Utf, true });
    auto outcome = run_text_search_with(request_for(dir.path(), "(a+)+$"), matcher);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->files.size(), 1u);
    ASSERT_EQ(outcome->files[0].matches.size(), 2u);
    EXPECT_EQ(outcome->files[0].matches[0].line, 1u);
    EXPECT_EQ(outcome->files[0].matches[1].line, 2u);
    // The line over the limit is counted in the summary. It is neither a match nor an error that
    // ends the search.
    EXPECT_EQ(outcome->summary, dir.path().string() + " · 1 lines over the match limit");
}

TEST(RunTextSearch, BinaryFilesAreJudgedAlikeOnAnyWorker)
{
    base::testing::TempDir dir;
    // A long line first in walk order grows the read buffer of whichever worker takes it.
    dir.write("000long.txt", std::string(3 * 1024 * 1024, 'l') + "\n");
    // The NUL lies at byte 70,008, far behind the match. A test for binary content that looked at
    // whatever the buffer holds would see it in a buffer grown by the 3 MiB line and miss it in a
    // small one.
    std::string late_nul = "needle\n" + std::string(70000, 'h') + std::string("\n\0\n", 3);
    constexpr int files = 60;
    for (int i = 0; i < files; ++i)
        dir.write("f" + std::to_string(100 + i) + ".txt", late_nul);
    auto outcome = run_text_search(request_for(dir.path(), "needle"));
    ASSERT_TRUE(outcome);
    // All 60 files must be found. If the verdict followed the buffer size, the files read by the
    // worker with the grown buffer would be missing.
    EXPECT_EQ(outcome->files.size(), std::size_t(files));
}

TEST(RunTextSearch, CancelledSearchStops)
{
    base::testing::TempDir dir;
    dir.write("a.txt", "hit\n");
    auto request = request_for(dir.path(), "hit");
    // The flag is set before the search starts. Cancelling is not an error: the outcome is valid
    // and has no files.
    request.cancel.set();
    auto outcome = run_text_search(request);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->files.empty());
}

namespace {

// Collects the events of one search after it has returned. The 42 at the end of the request is the
// search id, which every event carries so that a receiver can tell searches apart.
std::vector<FileSearchEvent> file_search(const fs::path& root, std::string pattern, bool skip_hidden = true,
                                         CancelFlag cancel = new_cancel_flag())
{
    auto [tx, rx] = base::channel<FileSearchEvent>();
    run_file_search(FileSearchRequest { tx, root.string(), search_skip_names(), std::move(pattern), "", true, true,
                                        false, true, false, false, skip_hidden, cancel, 42 });
    std::vector<FileSearchEvent> out;
    while (auto e = rx.try_recv())
        out.push_back(std::move(*e));
    return out;
}

Names found_names(const std::vector<FileSearchEvent>& events, const fs::path& root)
{
    Names out;
    for (const auto& e : events)
        if (const auto* f = std::get_if<FileSearchEvent::Found>(&e.event))
            out.push_back(f->path == root.string() ? "<root>" : fs::relative(f->path, root).string());
    // The root itself can be a hit. Its relative path would be ".", so it is shown as <root> to
    // stand out in the expected lists.
    return out;
}

} // namespace

TEST(RunFileSearch, DepthFirstInSortedOrder)
{
    base::testing::TempDir dir;
    dir.write("b/z.TXT", "");
    dir.write("b/a.c", "");
    dir.write("a.txt", "");
    dir.write(".env", "");
    dir.write("node_modules/x.txt", "");
    auto all = file_search(dir.path(), "*");
    // A folder comes before its content, and siblings are sorted by name. The root matches "*" as
    // well, which makes the count 5. The hidden file and node_modules are passed by.
    EXPECT_EQ(found_names(all, dir.path()), (Names { "<root>", "a.txt", "b", "b/a.c", "b/z.TXT" }));
    ASSERT_TRUE(std::holds_alternative<FileSearchEvent::Finished>(all.back().event));
    EXPECT_EQ(std::get<FileSearchEvent::Finished>(all.back().event).count, 5u);
    EXPECT_EQ(all.back().search, 42u);

    // The folder b does not match the pattern but is still entered, and z.TXT matches because case
    // is ignored.
    EXPECT_EQ(found_names(file_search(dir.path(), "*.txt"), dir.path()), (Names { "a.txt", "b/z.TXT" }));
    EXPECT_EQ(found_names(file_search(dir.path(), ".e*", false), dir.path()), Names { ".env" });

    auto cancel = new_cancel_flag();
    cancel.set();
    auto cancelled = file_search(dir.path(), "*", true, cancel);
    // A cancelled search sends Cancelled as its only event: no Found for the root and no Finished.
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FileSearchEvent::Cancelled>(cancelled[0].event));
}

TEST(RunFileSearch, NamesThatAreNotUtf8MatchTheFilterOnBytes)
{
    base::testing::TempDir dir;
    // The byte FE never occurs in valid UTF-8. The star in the pattern below has to cover it,
    // which works because the name is compared as bytes.
    dir.write("b\xFE.raw", "");
    dir.write("c.txt", "");
    auto events = file_search(dir.path(), "[a-z]*.raw");
    ASSERT_TRUE(std::holds_alternative<FileSearchEvent::Finished>(events.back().event));
    EXPECT_EQ(std::get<FileSearchEvent::Finished>(events.back().event).count, 1u);
    ASSERT_TRUE(std::holds_alternative<FileSearchEvent::Found>(events.front().event));
    // The event carries the path as valid text, with the odd byte replaced. It is fit for display,
    // but the name on disk cannot be recovered from it.
    EXPECT_EQ(std::get<FileSearchEvent::Found>(events.front().event).path,
              base::utf8::lossy((dir.path() / "b\xFE.raw").string()));
}

TEST(RunFileSearch, UnreadableFoldersKeepTheSearchRunningAndNotifyOnce)
{
    base::testing::TempDir dir;
    dir.write("one/x", "");
    dir.write("two/y", "");
    dir.write("three.txt", "");
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "cannot drop root rights";
    ::chmod((dir / "one").c_str(), 0);
    ::chmod((dir / "two").c_str(), 0);
    auto events = file_search(dir.path(), "*");
    ::chmod((dir / "one").c_str(), 0755);
    ::chmod((dir / "two").c_str(), 0755);

    FileSearchState state;
    state.search = 42;
    std::vector<std::string> notifications;
    for (const auto& e : events) {
        // Two folders fail, but apply returns a note for the first failure alone, so the user is
        // told once per search.
        if (auto note = state.apply(e))
            notifications.push_back(*note);
        // The loop binds by reference, so comparing addresses finds the last event. Finished may
        // be set by that one and not earlier.
        if (&e != &events.back()) {
            EXPECT_FALSE(state.finished); // a failure does not end the search
        }
    }
    EXPECT_EQ(notifications, std::vector<std::string> { "Permission denied (os error 13)" });
    EXPECT_TRUE(state.finished);
    // The locked folders match by their own names and are counted; the files x and y inside them
    // are out of reach.
    EXPECT_EQ(state.count, 4u); // root, one, three.txt, two
    EXPECT_EQ(state.status_text(), "4 matches");

    // Events of another search are ignored.
    FileSearchEvent other { 41, FileSearchEvent::Found { "/x", false } };
    // The id 41 does not match the state's 42, so this late hit must not raise the count.
    state.apply(other);
    EXPECT_EQ(state.count, 4u);
}

// The find dialog's containing text: only the files holding the text (whatever its case,
// among the names the pattern takes) come as Found events, then the end of the search.
TEST(RunTextFileSearch, ReportsTheFilesHoldingTheTextAsFileSearchEvents)
{
    base::testing::TempDir dir;
    dir.write("a.txt", "nothing here\n");
    dir.write("b/c.txt", "a Needle inside\n");
    dir.write("b/d.md", "needle, but not a .txt\n");
    dir.write("e.txt", "needle\n");
    // Takes the request by value and drains the channel after the search has returned, so the
    // vector holds the complete sequence of events.
    auto run = [&](TextSearchRequest request) {
        auto [tx, rx] = base::channel<FileSearchEvent>();
        run_text_file_search(request, tx, 7);
        std::vector<FileSearchEvent> out;
        while (auto e = rx.try_recv())
            out.push_back(std::move(*e));
        return out;
    };
    auto events = run(request_for(dir.path(), "needle", "*.txt"));
    // b/d.md holds the text but fails the pattern, and a.txt passes the pattern but lacks the
    // text. "Needle" counts, as case is ignored.
    EXPECT_EQ(found_names(events, dir.path()), (Names { "b/c.txt", "e.txt" }));
    ASSERT_TRUE(std::holds_alternative<FileSearchEvent::Finished>(events.back().event));
    EXPECT_EQ(std::get<FileSearchEvent::Finished>(events.back().event).count, 2u);
    EXPECT_EQ(events.back().search, 7u);

    auto bad = run(request_for(dir.path(), "needle", "[")); // a pattern that does not compile
    // A failure is followed by Finished, so a receiver waiting for the end of the search does not
    // wait forever.
    ASSERT_EQ(bad.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<FileSearchEvent::Failed>(bad[0].event));
    EXPECT_TRUE(std::holds_alternative<FileSearchEvent::Finished>(bad[1].event));

    auto stopped = request_for(dir.path(), "needle");
    stopped.cancel.set();
    auto cancelled = run(stopped);
    // Cancelled stands alone here too, as in the plain file search, so a receiver must treat it as
    // an end of its own.
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<FileSearchEvent::Cancelled>(cancelled[0].event));
}
