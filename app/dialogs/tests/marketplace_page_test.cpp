/*
 * Drives the marketplace page as plain data, without a window or a network. Functions that need
 * background work put a request into a PageJobs value or return it, and the test plays the worker
 * by handing back an answer with the request's token. An answer whose token is no longer current
 * is dropped, which is what keeps late results from overwriting newer state. The page holds the
 * query, the selection and the last answered results, while the context supplies the installed
 * extensions, the available updates and the text in the field.
 */
#include "app/dialogs/marketplace_page.hpp"

#include <gtest/gtest.h>

namespace {

using namespace app::dialogs;
using app::packages::InstalledExtension;
using app::packages::InstalledMap;
using app::packages::SearchFinished;
using app::packages::SearchPage;

// The entry has no display name, rating or target platform, so a test that depends on one of them
// sets it itself.
Entry entry(std::string ns, std::string name, std::string version = "1.0.0")
{
    Entry e;
    e.namespace_ = std::move(ns);
    e.name = std::move(name);
    e.version = std::move(version);
    e.files.download = "https://registry.test/api/x.vsix";
    return e;
}

InstalledExtension installed(Entry e, std::string folder, bool local = false)
{
    InstalledExtension record;
    record.entry = std::move(e);
    record.folder = folder;
    record.local_vsix = local;
    return record;
}

// Plays the registry's reply to one search. The token decides whether the page accepts it, so it
// has to be taken from the request that is being answered.
SearchFinished answer(std::uint64_t token, std::string query, std::vector<Entry> entries, std::uint64_t total)
{
    return { SearchPage { std::move(entries), total }, std::move(query), token };
}

TEST(MarketplacePage, FirstOpeningSearchesAndStaleAnswersAreDropped)
{
    MarketplacePage page;
    InstalledMap none;
    PageContext context { none, nullptr, "" };
    PageJobs jobs;
    // The page starts nothing itself: it only leaves the request in jobs, where the test can look
    // at it.
    show_current_view(page, context, jobs);
    ASSERT_TRUE(jobs.search) << "no answered query yet: the first opening searches";
    EXPECT_EQ(jobs.search->query, "");
    // Kept so that the answer to this first search can be delivered after a newer one has started.
    const std::uint64_t first = jobs.search->token;

    // An edit makes the search in flight stale; the debounced search gets a new token.
    context.field_text = "  py ";
    EXPECT_TRUE(query_changed(page, context, jobs));
    // The edit ends the searching state at once, before the delayed search is started.
    EXPECT_FALSE(page.searching);
    PageJobs later;
    // The blanks around the text are removed, so "  py " is searched as "py".
    start_registry_search(page, context.field_text, 0, context, later);
    ASSERT_TRUE(later.search);
    EXPECT_EQ(later.search->query, "py");
    EXPECT_NE(later.search->token, first);

    PageJobs applied;
    apply_search_finished(page, answer(first, "", { entry("a", "old") }, 1), context, applied);
    EXPECT_TRUE(page.stored.entries.empty()) << "the superseded answer changes nothing";
    // A late answer must not end the newer search either, so the page still waits for its own.
    EXPECT_TRUE(page.searching);

    // Editing back to the text in flight starts nothing new.
    EXPECT_FALSE(query_changed(page, context, applied));

    // This answer carries the current token, so it fills the page, selects its first entry and
    // leaves a request for that entry's details.
    apply_search_finished(page, answer(later.search->token, "py", { entry("ms", "python"), entry("b", "c") }, 30), context, applied);
    EXPECT_FALSE(page.searching);
    EXPECT_EQ(page.stored.answered, "py");
    ASSERT_TRUE(page.selection);
    EXPECT_EQ(entry_qualified_id(*page.selection), "ms.python") << "the first result is selected";
    ASSERT_TRUE(applied.details);
    EXPECT_TRUE(page.details_loading);

    // Reopening puts the query into the field; with the answered text it does not search again.
    const std::string shown = field_text_for_view(page);
    context.field_text = shown;
    PageJobs reopen;
    show_current_view(page, context, reopen);
    EXPECT_FALSE(reopen.search);
}

TEST(MarketplacePage, FailedPageKeepsEntriesAndRetryUsesTheLastReceivedOffset)
{
    MarketplacePage page;
    InstalledMap none;
    PageContext context { none, nullptr, "x" };
    PageJobs jobs;
    start_registry_search(page, "x", 24, context, jobs);
    apply_search_finished(page, answer(jobs.search->token, "x", { entry("a", "b") }, 60), context, jobs);
    // The offset is stored when an answer arrives, together with its entries, so the two belong to
    // the same page.
    EXPECT_EQ(page.stored.offset, 24u);

    PageJobs next;
    start_registry_search(page, "x", 48, context, next);
    // The request for offset 48 fails. Only the error text changes, and both the offset of 24 and
    // its one entry stay.
    apply_search_finished(page, { base::fail("Registry unreachable"), "x", next.search->token }, context, next);
    EXPECT_EQ(page.search_error, "Registry unreachable");
    EXPECT_EQ(page.stored.offset, 24u) << "Retry asks for the page last received";
    EXPECT_EQ(page.stored.entries.size(), 1u);

    // An answer arriving after the switch to installed view is dropped.
    PageJobs third;
    start_registry_search(page, "y", 0, context, third);
    // Switching the view makes the running search stale although its token was the latest one. The
    // empty answer for "y" must therefore not replace the results of "x".
    set_installed_view(page, true);
    apply_search_finished(page, answer(third.search->token, "y", {}, 0), context, third);
    EXPECT_EQ(page.stored.answered, "x");
}

TEST(MarketplacePage, InstalledViewFiltersAndLocalCopiesNeedNoRegistry)
{
    InstalledMap map;
    Entry python = entry("ms", "python");
    // The display name is set before the record is made, because the record takes its own copy of
    // the entry.
    python.display_name = "Python Tools";
    map["ms.python"] = installed(python, "/ext/ms.python-1.0.0/extension");
    map["acme.local"] = installed(entry("acme", "local"), "/ext/acme.local-1.0.0/extension", true);
    map["ostrelfm.typescript"] = installed(entry("ostrelfm", "typescript"), "/ext/ostrelfm.typescript-1.0.0-builtin/extension");
    // Only one of the three installed ids has a newer version here, so the filter for updates has
    // to leave exactly one row.
    std::map<std::string, Entry> available { { "ms.python", entry("ms", "python", "2.0.0") } };

    MarketplacePage page;
    set_installed_view(page, true);
    PageContext context { map, &available, "" };
    EXPECT_EQ(visible_extensions(page, context).size(), 3u);
    context.field_text = "TOOLS";
    // The id "ms.python" does not contain the text, so the match can only come from the display
    // name "Python Tools".
    ASSERT_EQ(visible_extensions(page, context).size(), 1u) << "display names match without case";
    context.field_text = "";
    page.updates_only = true;
    ASSERT_EQ(visible_extensions(page, context).size(), 1u);
    page.updates_only = false;

    // A local copy shows its details at once and scans its own folder.
    PageJobs jobs;
    // The installed record already holds what the details need, so they are filled at once and
    // only the scan of the folder is left as a job.
    select_extension(page, map["acme.local"].entry, context, jobs);
    EXPECT_TRUE(page.details);
    EXPECT_FALSE(jobs.details);
    ASSERT_TRUE(jobs.features);
    EXPECT_EQ(jobs.features->folder, map["acme.local"].folder);
    EXPECT_TRUE(is_builtin_typescript_copy(map["ostrelfm.typescript"]));

    // A registry copy asks for details and scans locally at once; a second click starts nothing.
    PageJobs registry;
    // This copy came from the registry, so its details are requested there, while the features can
    // be read from the installed folder without waiting.
    select_extension(page, python, context, registry);
    EXPECT_TRUE(registry.details);
    EXPECT_TRUE(registry.features);
    PageJobs again;
    // The extension is already selected and its details are on their way, so selecting it again
    // must not send a second request.
    select_extension(page, python, context, again);
    EXPECT_FALSE(again.details);

    // An empty list clears the selection and the details.
    context.field_text = "nothing matches";
    PageJobs empty;
    refresh_visible_extensions(page, context, empty);
    EXPECT_FALSE(page.selection);
    // The details of the previous selection were still loading. Without clearing this flag the
    // empty pane would go on waiting for them.
    EXPECT_FALSE(page.details_loading);

    // The badge depends on the entry and the context, so it is right even while the filter hides
    // the row and nothing is selected.
    EXPECT_EQ(result_badge(page, python, context), "Update available");
    EXPECT_EQ(result_badge(page, map["acme.local"].entry, context), "Installed");
}

// Every visit of Features reads the features again, also after they were shown; a click
// while a scan runs starts none; Details only switches the tab.
TEST(MarketplacePage, TheFeaturesTabScansAgainOnEveryVisit)
{
    InstalledMap map;
    map["acme.local"] = installed(entry("acme", "local"), "/ext/acme.local-1.0.0/extension", true);
    MarketplacePage page;
    set_installed_view(page, true);
    PageContext context { map, nullptr, "" };
    PageJobs first;
    select_extension(page, map["acme.local"].entry, context, first);
    ASSERT_TRUE(first.features);
    // The answer has to carry the token of the scan that asked for it, otherwise the page would
    // stay without features.
    apply_features_finished(page, { app::packages::ReleaseFeatures {}, first.features->token });
    ASSERT_TRUE(std::holds_alternative<FeaturesLoaded>(page.features));

    PageJobs details;
    select_details_tab(page, 0, context, details);
    EXPECT_EQ(page.details_tab, 0);
    EXPECT_FALSE(details.features);
    EXPECT_TRUE(std::holds_alternative<FeaturesLoaded>(page.features)) << "Details leaves the features alone";

    PageJobs features;
    select_details_tab(page, 1, context, features);
    EXPECT_EQ(page.details_tab, 1);
    ASSERT_TRUE(features.features) << "shown before, asked for again";
    EXPECT_NE(features.features->token, first.features->token);
    // The features shown before are dropped as soon as the new scan is asked for, so old content
    // is not taken for the new result.
    EXPECT_TRUE(std::holds_alternative<FeaturesNotRequested>(page.features));
    PageJobs twice;
    // The tab is already open and its scan has no answer yet, so this click leaves no job.
    select_details_tab(page, 1, context, twice);
    EXPECT_FALSE(twice.features) << "one scan at a time";
    apply_features_finished(page, { app::packages::ReleaseFeatures {}, features.features->token });
    EXPECT_TRUE(std::holds_alternative<FeaturesLoaded>(page.features));
}

TEST(MarketplacePage, InstallTakesTheLockOnceAndUpdatesInstalledIds)
{
    InstalledMap map;
    map["ms.python"] = installed(entry("ms", "python"), "/e/ms.python-1.0.0/extension");
    PageContext context { map, nullptr, "" };
    MarketplacePage page;
    EXPECT_FALSE(install_selected_extension(page, context).install) << "no details";

    // The details are set directly, which skips the request and the answer that would normally
    // fill them.
    page.details = ExtensionDetails { entry("acme", "tool"), nullptr };
    auto first = install_selected_extension(page, context);
    ASSERT_TRUE(first.install);
    // The first call sets the activity. It both changes the badge and blocks the second click
    // below.
    ASSERT_TRUE(page.activity);
    EXPECT_EQ(result_badge(page, entry("acme", "tool"), context), "Installing…");
    auto second = install_selected_extension(page, context);
    EXPECT_FALSE(second.install) << "a second click finds the activity set";

    // The activity has to be cleared by hand, since no worker reports the end of the install, and
    // while it is set the next call would return nothing.
    page.activity.reset();
    page.details = ExtensionDetails { entry("ms", "python", "1.5.0"), nullptr };
    auto update = install_selected_extension(page, context);
    EXPECT_FALSE(update.install);
    ASSERT_TRUE(update.update) << "an installed id is updated instead";
    // Handing over an update does not set the activity here, unlike a new install.
    EXPECT_FALSE(page.activity);

    Entry foreign = entry("acme", "arm");
    foreign.target_platform = "darwin-arm64";
    page.details = ExtensionDetails { foreign, nullptr };
    // No activity is set and the id is not installed, so the target platform alone stops this
    // install.
    EXPECT_FALSE(install_selected_extension(page, context).install);
}

TEST(MarketplacePage, TextsOfTheResultsColumnAndHeader)
{
    struct Count {
        std::uint64_t n;
        const char* text;
    };
    // The value is rounded to one decimal before the unit is final: 999,950 would become 1000.0K
    // and so moves up to 1M. 1049 rounds to 1.0 and loses the zero, while 1050 rounds up to 1.1K.
    for (auto [n, text] : { Count { 999, "999" }, Count { 1000, "1K" }, Count { 999'950, "1M" }, Count { 1049, "1K" },
                            Count { 1050, "1.1K" }, Count { 12'345, "12.3K" }, Count { 2'000'000, "2M" } })
        EXPECT_EQ(download_count_text(n), text) << n;

    struct PagerCase {
        std::uint64_t offset, total;
        std::optional<std::uint64_t> previous, next;
    };
    // A page holds 24 results. A total of 24 fills exactly one page and has no next, while 25
    // leaves one result at offset 24. From offset 24 of 30 the next page would begin at 48, past
    // the end, so only the way back to 0 is offered.
    for (const auto& c : { PagerCase { 0, 24, {}, {} }, PagerCase { 0, 25, {}, 24 }, PagerCase { 24, 30, 0, {} },
                           PagerCase { 24, 100, 0, 48 } }) {
        auto pager = pager_offsets(c.offset, c.total);
        EXPECT_EQ(pager.previous, c.previous) << c.offset << "/" << c.total;
        EXPECT_EQ(pager.next, c.next) << c.offset << "/" << c.total;
    }

    Entry e = entry("acme", "tool", "1.2.3");
    e.download_count = 1500;
    e.average_rating = 4;
    e.pre_release = true;
    EXPECT_EQ(facts_line(e, false), "acme  ·  v1.2.3  ·  Pre-release  ·  1.5K downloads  ·  ★ 4.0");
    // A missing rating and a download count of zero leave out their part of the line together with
    // its separator, so no "0 downloads" is shown.
    e.average_rating.reset();
    e.download_count = 0;
    EXPECT_EQ(facts_line(e, true), "acme  ·  v1.2.3  ·  Included with Ostrel  ·  Pre-release");

    // The same page is changed step by step, and each new state takes precedence over the ones
    // before: a query with results over the registry's name, a running search over the count, and
    // the installed view over all of them.
    MarketplacePage page;
    EXPECT_EQ(results_heading(page, 0, false), "Popular on Open VSX");
    EXPECT_EQ(results_heading(page, 0, true), "Organization extensions");
    page.source = RegistrySource::Maker;
    EXPECT_EQ(results_heading(page, 0, false), "Ostrel extensions");
    page.query = "go";
    page.stored.total = 7;
    EXPECT_EQ(results_heading(page, 0, false), "7 results");
    page.searching = true;
    EXPECT_EQ(results_heading(page, 0, false), "Searching…");
    page.installed_view = true;
    EXPECT_EQ(results_heading(page, 3, false), "3 installed");
}

TEST(MarketplacePage, TabsAndDependencyLinksPickTheRegistry)
{
    MarketplacePage page;
    page.stored.entries = { entry("a", "b") };
    // An empty text is a real answered query and differs from no answer at all. The switch has to
    // reset it to none, or the next opening would take the other registry's results as its own.
    page.stored.answered = "";
    select_tab(page, false, RegistrySource::Maker);
    EXPECT_EQ(page.source, RegistrySource::Maker);
    EXPECT_TRUE(page.stored.entries.empty()) << "another registry's page is not this one's";
    EXPECT_FALSE(page.stored.answered);

    // The namespace before the first dot picks the registry, and the rest of the id becomes the
    // query. Later dots stay in it, so "ms.python.debug" searches for "python.debug".
    show_extension(page, "ostrelfm.tools", false);
    EXPECT_EQ(page.source, RegistrySource::Maker);
    EXPECT_EQ(page.query, "tools");
    show_extension(page, "ms.python.debug", true);
    EXPECT_EQ(page.source, RegistrySource::Public);
    EXPECT_EQ(page.query, "python.debug");
    EXPECT_TRUE(page.installed_view);
    // The query kept on the page belongs to the registry search, so the field of the installed
    // view starts empty instead of filtering by it.
    EXPECT_EQ(field_text_for_view(page), "");

    InstalledExtension copy = installed(entry("ms", "python", "1.2.0"), "/x");
    struct Case {
        const char* version;
        bool pre_release;
        bool offered;
    };
    // An update needs a higher version: 1.2.0 equals the installed one and 1.1.0 is older. 1.4.0
    // is newer, but as a pre-release it is not offered for this copy.
    for (auto c : { Case { "1.3.0", false, true }, Case { "1.2.0", false, false }, Case { "1.4.0", true, false },
                    Case { "1.1.0", false, false } }) {
        Entry candidate = entry("ms", "python", c.version);
        candidate.pre_release = c.pre_release;
        EXPECT_EQ(offers_update(copy, candidate), c.offered) << c.version;
    }
}

TEST(ReadmeMediaSet, TheTwentyFifthMediumOfAReadmeIsNeverLoadedAndReleaseEmptiesTheSet)
{
    ReadmeDocument readme;
    readme.address = "https://open-vsx.org/api/acme/tools/1.0.0/file/README.md";
    readme.raw_base = "https://raw.githubusercontent.com/acme/tools/HEAD/";
    // A relative picture: the README's address first, the repository's raw file second.
    auto first = readme_image_source(readme, "img/a.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(media_candidates(*first),
              (std::vector<std::string> { "https://open-vsx.org/api/acme/tools/1.0.0/file/img/a.png",
                                          "https://raw.githubusercontent.com/acme/tools/HEAD/img/a.png" }));
    EXPECT_EQ(readme_image_source(readme, "img/a.png"), first) << "the same medium is one entry";
    // An empty address, a link within the page, plain http and an address in a private network are
    // refused. They take no place in the set, otherwise the 24 places would be used up before the
    // loop below ends.
    for (const char* refused : { "", "#top", "http://example.com/a.png", "https://10.0.0.5/a.png" })
        EXPECT_FALSE(readme_image_source(readme, refused)) << refused;
    // These 23 pictures and the relative one from above fill the 24 places exactly.
    for (int i = 1; i < 24; ++i)
        ASSERT_TRUE(readme_image_source(readme, "https://example.com/" + std::to_string(i) + ".png")) << i;
    EXPECT_FALSE(readme_image_source(readme, "https://example.com/24.png")) << "the 25th distinct medium";
    EXPECT_TRUE(readme_image_source(readme, "https://example.com/7.png")) << "media already in the set still load";
    EXPECT_EQ(readme.media.size(), 24u);

    // The keys are handed over in the order in which the media were added, so the caller can
    // release what was loaded for them, and the set is left empty.
    auto keys = take_readme_media(readme);
    EXPECT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys.front(), *first);
    EXPECT_TRUE(readme.media.empty());
    // The limit applies to the media now in the set, not to those ever added, so an address
    // refused before is accepted after the release.
    EXPECT_TRUE(readme_image_source(readme, "https://example.com/24.png")) << "an emptied set takes media again";
}

} // namespace
