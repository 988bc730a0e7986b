// Path history, saved collections and the Temporary Panel tabs showing them, panel layouts and the update records, each on a
// real state database in a temporary folder.
#include <gtest/gtest.h>

#include <fstream>

#include "app/state/collections.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/panel_layouts.hpp"
#include "app/state/path_history.hpp"
#include "app/state/state_db.hpp"
#include "app/state/update_records.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::state;

namespace {

struct Fixture {
    base::testing::TempDir dir;
    std::shared_ptr<ExtensionLogs> logs = std::make_shared<ExtensionLogs>();
    LogChannel log = ostrel_log_channel(logs);
    ProfileState state = open_profile_state(dir / "settings.json", log);
    Database& db = state.db.db();

    std::vector<std::string> log_lines() const
    {
        std::vector<std::string> out;
        for (const auto& entry : logs->entries())
            out.push_back(entry.text);
        return out;
    }
};

HistoryEntry destination(std::string value) { return HistoryEntry { "", std::move(value), std::nullopt, true }; }

std::vector<std::string> values(const std::vector<HistoryEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.value);
    return out;
}

} // namespace

TEST(PathHistory, NewestFirstNoRepeatsFortyPerList)
{
    Fixture f;
    EXPECT_TRUE(read_path_history(f.db, "transfer", f.log).empty());
    record_path_history(f.db, "transfer/rename", { destination("/r") }, f.log);
    for (int i = 0; i < 41; ++i)
        record_path_history(f.db, "transfer", { destination("/d" + std::to_string(i)) }, f.log);
    record_path_history(f.db, "transfer", { destination("/d40") }, f.log);

    auto transfer = read_path_history(f.db, "transfer", f.log);
    ASSERT_EQ(transfer.size(), 41u); // 40 of its own and the rename list's one
    EXPECT_EQ(transfer.front().value, "/d40");
    EXPECT_EQ(transfer[39].value, "/d1");
    EXPECT_EQ(transfer.back().value, "/r");
    EXPECT_EQ(values(read_path_history(f.db, "transfer/rename", f.log)), std::vector<std::string> { "/r" });

    // Several destinations at once: the last one given ends up first.
    record_path_history(f.db, "transfer/rename", { destination("/x"), destination("/y") }, f.log);
    EXPECT_EQ(
        values(read_path_history(f.db, "transfer/rename", f.log)), (std::vector<std::string> { "/y", "/x", "/r" }));

    EXPECT_EQ(*f.db.query_text("SELECT entries FROM path_history WHERE id=1").map([](std::string s) {
        return s.substr(0, s.find("},") + 1);
    }),
        R"([{"key":"transfer/rename","value":"/y","archive_root":null,"folder":true})");
    EXPECT_TRUE(f.log_lines().empty());
}

TEST(PathHistory, ReadingMergesListsAndRemovalFollowsTheKey)
{
    Fixture f;
    record_path_history(f.db, "transfer", { destination("/both"), destination("/copy") }, f.log);
    record_path_history(f.db, "transfer/rename", { destination("/both") }, f.log);
    // A destination in both lists is listed once, where its newest entry is.
    EXPECT_EQ(values(read_path_history(f.db, "transfer", f.log)), (std::vector<std::string> { "/both", "/copy" }));

    remove_path_history_entry(f.db, HistoryEntry { "transfer/rename", "/both", {}, {} }, f.log);
    EXPECT_EQ(values(read_path_history(f.db, "transfer", f.log)), (std::vector<std::string> { "/copy", "/both" }));
    record_path_history(f.db, "transfer/rename", { destination("/both") }, f.log);
    remove_path_history_entry(f.db, HistoryEntry { "transfer", "/both", {}, {} }, f.log);
    EXPECT_EQ(values(read_path_history(f.db, "transfer", f.log)), (std::vector<std::string> { "/copy" }));
}

TEST(PathHistory, StoredFormsAndFailures)
{
    auto short_form = read_history_entries(R"([["transfer","/tmp",null]])");
    ASSERT_TRUE(short_form) << short_form.error().chain();
    EXPECT_EQ(short_form->at(0), (HistoryEntry { "transfer", "/tmp", std::nullopt, std::nullopt }));
    auto too_short = read_history_entries(R"([["transfer","/tmp"]])");
    ASSERT_FALSE(too_short);
    EXPECT_NE(too_short.error().chain().find("struct HistoryEntry with 4 elements"), std::string::npos);
    EXPECT_FALSE(read_history_entries(R"([{"key":"a","value":"b","archive_root":{"bad":1}}])"));
    EXPECT_FALSE(read_history_entries(R"([{"key":"a"}])"));

    Fixture f;
    // Removing from a missing row stores an empty list.
    remove_path_history_entry(f.db, HistoryEntry { "transfer", "/x", {}, {} }, f.log);
    EXPECT_EQ(*f.db.query_text("SELECT entries FROM path_history WHERE id=1"), "[]");

    // An unreadable row reads as nothing and is not overwritten by adding.
    ASSERT_TRUE(f.db.execute_batch("UPDATE path_history SET entries='{' WHERE id=1;"));
    EXPECT_TRUE(read_path_history(f.db, "transfer", f.log).empty());
    record_path_history(f.db, "transfer", { destination("/y") }, f.log);
    EXPECT_EQ(*f.db.query_text("SELECT entries FROM path_history WHERE id=1"), "{");
    auto lines = f.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Loading destination history: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Saving destination history: ", 0), 0u);
}

TEST(PathHistory, SuggestionListKeys)
{
    KeyModifiers none;
    KeyModifiers shift { false, false, true, false };
    SuggestionList list { true, std::nullopt, 2, 0 };
    // "down" three times from nothing selected: 0, 1, 1.
    std::vector<std::size_t> seen;
    for (int i = 0; i < 3; ++i) {
        auto action = suggestion_key(SuggestionKey::Down, none, list);
        ASSERT_TRUE(action.handled && action.select);
        list.selected = action.select;
        seen.push_back(*action.select);
    }
    EXPECT_EQ(seen, (std::vector<std::size_t> { 0, 1, 1 }));

    SuggestionList mixed { true, 1, 2, 3 };
    auto up = suggestion_key(SuggestionKey::Up, none, SuggestionList { true, std::nullopt, 2, 3 });
    EXPECT_EQ(up.select, 4u);
    EXPECT_EQ(up.scroll_to, 6u); // both header rows above a completion row
    EXPECT_EQ(suggestion_key(SuggestionKey::Down, none, SuggestionList { true, 0, 2, 3 }).scroll_to, 2u);

    auto remove = suggestion_key(SuggestionKey::Delete, shift, mixed);
    EXPECT_TRUE(remove.handled);
    EXPECT_EQ(remove.remove_history, 1u);
    EXPECT_EQ(remove.select, 1u);
    auto last = suggestion_key(SuggestionKey::Delete, shift, SuggestionList { true, 0, 1, 0 });
    EXPECT_TRUE(last.clear_selection);
    auto on_completion = suggestion_key(SuggestionKey::Delete, shift, SuggestionList { true, 3, 2, 3 });
    EXPECT_TRUE(on_completion.handled);
    EXPECT_FALSE(on_completion.remove_history);

    EXPECT_TRUE(suggestion_key(SuggestionKey::Down, none, SuggestionList {}).open_list);
    EXPECT_FALSE(suggestion_key(SuggestionKey::Down, KeyModifiers { true, false, false, false }, mixed).handled);
    EXPECT_EQ(suggestion_key(SuggestionKey::Tab, none, SuggestionList { true, std::nullopt, 1, 1 }).accept, 0u);
    EXPECT_FALSE(suggestion_key(SuggestionKey::Enter, none, SuggestionList { true, std::nullopt, 1, 1 }).handled);
    EXPECT_EQ(suggestion_key(SuggestionKey::Enter, none, mixed).accept, 1u);
    EXPECT_TRUE(suggestion_key(SuggestionKey::Escape, none, mixed).reset);
    EXPECT_FALSE(suggestion_key(SuggestionKey::Escape, none, SuggestionList { true, std::nullopt, 0, 0 }).handled);
}

TEST(Collections, NamesListingAndConflicts)
{
    Fixture f;
    EXPECT_EQ(*collection_name_from_input("  notes \t"), "notes");
    for (const char* bad : { "", "   ", "two\twords", "bell\x07", "c1\xc2\x85x" })
        EXPECT_EQ(collection_name_from_input(bad).error().message(), "Enter a collection name") << bad;

    auto notes = *insert_collection(f.db, "notes", "[]");
    auto upper = *insert_collection(f.db, "Notes", "[]");
    auto alpha = *insert_collection(f.db, "alpha", "[]");
    EXPECT_EQ(insert_collection(f.db, "notes", "[]").error().message(), "A collection with that name already exists");
    EXPECT_EQ(*list_collections(f.db),
        (std::vector<CollectionName> { { alpha, "alpha" }, { notes, "notes" }, { upper, "Notes" } }));

    EXPECT_EQ(
        forget_collection(f.db, notes, "notes", "Notes").error().message(), "Enter the collection name to confirm");
    ASSERT_TRUE(forget_collection(f.db, notes, "notes", " notes "));
    EXPECT_EQ(update_collection(f.db, notes, "[]").error().message(), "Collection no longer exists");
    EXPECT_EQ(load_collection(f.db, notes).error().message(), "Could not open saved collection");
    // Ids are never reused.
    EXPECT_GT(*insert_collection(f.db, "notes", "[]"), alpha);
    EXPECT_EQ(forget_collection_prompt_text("x"),
        "Enter “x” to remove the saved list. Open panels keep their references. Original files are unchanged.");
}

TEST(Collections, ReopenedRowsAreLabelledAndDeduplicated)
{
    Fixture f;
    auto file = f.dir.write("here.txt", "x");
    std::filesystem::create_directories(f.dir / "sub");
    std::vector<CollectionEntry> entries = {
        { SavedLocation::local_path(file.string()), false },
        { SavedLocation::local_path((f.dir / "sub").string()), true },
        { SavedLocation::local_path((f.dir / "gone.txt").string()), false },
        { SavedLocation { SavedLocation::Archive {
              "zip", std::make_shared<const SavedLocation>(SavedLocation::local_path("/no/such.zip")), "a" } },
            false },
        { SavedLocation::local_path(file.string()), false },
    };
    auto json = collection_entries_json(entries);
    ASSERT_TRUE(json);
    auto id = *insert_collection(f.db, "mixed", *json);
    auto panel = open_saved_collection(f.db, id);
    ASSERT_TRUE(panel) << panel.error().chain();
    EXPECT_EQ(panel->name, "mixed");
    std::vector<std::string_view> labels;
    for (const auto& row : panel->rows)
        labels.push_back(collection_row_label(row.kind));
    EXPECT_EQ(labels, (std::vector<std::string_view> { "File", "Folder", "Missing", "File" }));

    EXPECT_FALSE(read_collection_entries(R"([["/a"]])"));

    auto saved = save_collection_as(f.db, "  later ", { entries[0] });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, "later");
    EXPECT_EQ(save_collection_as(f.db, "later", {}).error().message(), "A collection with that name already exists");
    ASSERT_TRUE(update_saved_collection(f.db, saved->id, entries));
    EXPECT_EQ(open_saved_collection(f.db, saved->id)->rows.size(), 4u);
    EXPECT_FALSE(read_collection_entries(R"([[{"x":1},true]])"));

    std::map<std::uint64_t, std::string> registry { { 3, "c" }, { 1, "a" }, { 2, "b" } };
    EXPECT_EQ(other_windows(registry, 2), (std::vector<std::string> { "a", "c" }));
}

TEST(PanelLayouts, KeysRecordsAndValidation)
{
    Fixture f;
    ListingDescription processes { "Processes", std::nullopt, { "name", "pid", "cpu", "memory" } };
    EXPECT_EQ(*layout_key(processes), R"(["Processes",null,["name","pid","cpu","memory"]])");
    ListingDescription extension { std::nullopt, std::make_pair(std::string("ext"), std::string("view")), { "a" } };
    EXPECT_EQ(*layout_key(extension), R"([null,["ext","view"],["a"]])");

    PanelLayout layout { true, { 100.0f, 50.5f, 20.0f, 30.0f }, { 2 }, std::make_pair(std::uint64_t { 1 }, true) };
    EXPECT_EQ(
        panel_layout_json(layout), R"({"tree":true,"widths":[100.0,50.5,20.0,30.0],"hidden":[2],"sort":[1,true]})");
    save_panel_layout(f.db, processes, layout, f.log);
    EXPECT_EQ(stored_layout_for(f.db, processes, f.log), layout);
    // A listing with other columns has its own key and keeps its defaults.
    EXPECT_EQ(
        stored_layout_for(f.db, ListingDescription { "Processes", std::nullopt, { "name" } }, f.log), std::nullopt);

    auto minimal = read_panel_layout(R"({"widths":[1.0],"hidden":[]})");
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->tree);
    EXPECT_FALSE(minimal->sort);
    EXPECT_TRUE(read_panel_layout(R"([false,[1.0],[],null])"));
    EXPECT_FALSE(read_panel_layout(R"({"widths":[1.0]})"));

    const PanelLayout rejected[] = {
        { false, { 1.0f, 2.0f, 3.0f }, {}, std::nullopt }, // three widths for four columns
        { false, { 1.0f, 2.0f, 3.0f, 4.0f }, { 0, 1, 2, 3 }, std::nullopt }, // every column hidden
        { false, { 1.0f, 0.0f, 3.0f, 4.0f }, {}, std::nullopt },
        { false, { 1.0f, -2.0f, 3.0f, 4.0f }, {}, std::nullopt },
        { false, { 1.0f, std::nullopt, 3.0f, 4.0f }, {}, std::nullopt },
        { false, { 1.0f, 2.0f, 3.0f, 4.0f }, { 4 }, std::nullopt },
        { false, { 1.0f, 2.0f, 3.0f, 4.0f }, {}, std::make_pair(std::uint64_t { 4 }, false) },
    };
    for (const PanelLayout& bad : rejected) {
        save_panel_layout(f.db, processes, bad, f.log);
        EXPECT_EQ(stored_layout_for(f.db, processes, f.log), std::nullopt) << panel_layout_json(bad);
    }
    EXPECT_TRUE(f.log_lines().empty());
    SqlValue params[] = { *layout_key(processes) };
    ASSERT_TRUE(f.db.execute("UPDATE panel_layouts SET layout='nope' WHERE provider=?", params));
    EXPECT_EQ(stored_layout_for(f.db, processes, f.log), std::nullopt);
    ASSERT_EQ(f.log_lines().size(), 1u);
    EXPECT_EQ(f.log_lines()[0].rfind("Panel storage: ", 0), 0u);
}

TEST(UpdateRecords, CacheRoundTripAndDefaults)
{
    Fixture f;
    EXPECT_EQ(load_extension_update_cache(f.db), Cache {});
    Cache cache;
    cache.checked = 1700000000;
    cache.needs_node = { { "b.ext", "22" }, { "a.ext", "20" } };
    Entry entry;
    entry.namespace_ = "pub";
    entry.name = "ext";
    entry.version = "1.2.3";
    entry.download_count = 5;
    entry.average_rating = 4.5;
    entry.files.download = "https://example.invalid/x.vsix";
    cache.available = { { "pub.ext", entry } };
    ASSERT_TRUE(save_extension_update_cache(f.db, cache));
    EXPECT_EQ(load_extension_update_cache(f.db), cache);
    auto text = *f.db.query_text("SELECT cache FROM extension_updates WHERE id=1");
    EXPECT_EQ(text.substr(0, 62), R"({"checked":1700000000,"needs_node":{"a.ext":"20","b.ext":"22"})");

    auto without_maps = read_cache(R"({"checked":1,"available":{}})");
    ASSERT_TRUE(without_maps);
    EXPECT_TRUE(without_maps->needs_node.empty() && without_maps->deferred.empty());
    EXPECT_TRUE(read_cache(R"([1,{},{},{}])"));
    EXPECT_FALSE(read_cache(R"({"available":{}})"));
    EXPECT_FALSE(read_cache(R"({"checked":1})"));
    ASSERT_TRUE(f.db.execute_batch("UPDATE extension_updates SET cache='{\"checked\":1}';"));
    EXPECT_EQ(load_extension_update_cache(f.db), Cache {});
}

TEST(UpdateRecords, GitPromptIsOfferedOncePerProfile)
{
    Fixture f;
    GitPromptConditions ok { true, false, true, false, false };
    for (auto blocked : { GitPromptConditions { false, false, true, false, false },
             GitPromptConditions { true, true, true, false, false },
             GitPromptConditions { true, false, false, false, false },
             GitPromptConditions { true, false, true, true, false },
             GitPromptConditions { true, false, true, false, true } })
        EXPECT_FALSE(*offer_git_fetch_prompt(f.db, blocked));
    EXPECT_TRUE(*offer_git_fetch_prompt(f.db, ok));
    EXPECT_FALSE(*offer_git_fetch_prompt(f.db, ok));

    int writes = 0;
    auto write = [&]() -> base::Result<void> {
        ++writes;
        return {};
    };
    ASSERT_TRUE(answer_git_fetch_prompt(f.db, GitPromptAnswer::Yes, true, write));
    EXPECT_EQ(writes, 0);
    ASSERT_TRUE(answer_git_fetch_prompt(f.db, GitPromptAnswer::Yes, false, write));
    EXPECT_EQ(writes, 1);
    ASSERT_TRUE(answer_git_fetch_prompt(f.db, GitPromptAnswer::No, false, write));
    EXPECT_FALSE(*offer_git_fetch_prompt(f.db, ok));
    ASSERT_TRUE(answer_git_fetch_prompt(f.db, GitPromptAnswer::AskMeLater, false, write));
    EXPECT_TRUE(*offer_git_fetch_prompt(f.db, ok));
}

namespace {

TEST(TemporaryTabs, ComeBackAsTheirCollectionOrTheirReferencesAndAreSavedSo)
{
    Fixture f;
    std::filesystem::create_directories(f.dir / "refs" / "sub");
    { std::ofstream(f.dir / "refs" / "a.txt") << "a"; }
    auto file = SavedLocation::local_path((f.dir / "refs" / "a.txt").string());
    auto folder = SavedLocation::local_path((f.dir / "refs" / "sub").string());
    auto gone = SavedLocation::local_path((f.dir / "refs" / "gone.txt").string());
    std::vector<CollectionEntry> stored = { { file, false }, { folder, true }, { gone, false }, { file, false } };
    auto id = *insert_collection(f.db, "work", *collection_entries_json(stored));

    WindowSession session;
    session.panes[0].tabs = { NamedCollectionTab { id }, TemporaryTab { { { folder, true }, { file, false } } } };
    session.panes[1].tabs = { TemporaryTab {} };
    PaneModel model = PaneModel::restore(session, restore_environment(f.db, nullptr));
    ASSERT_EQ(model.panes[0].tabs.size(), 2u);
    const auto& linked = model.panes[0].tabs[0].listing_rows();
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->title, "work");
    EXPECT_EQ(linked->collection, id);
    // Entries that cannot be brought back are left out, a reference is held once.
    ASSERT_EQ(linked->visible.size(), 2u);
    EXPECT_EQ(linked->visible[0].cells[1].text, "File");
    EXPECT_EQ(linked->visible[1].cells[1].text, "Folder");
    const auto& unlinked = model.panes[0].tabs[1].listing_rows();
    ASSERT_TRUE(unlinked);
    EXPECT_EQ(unlinked->title, "Temporary Panel");
    EXPECT_FALSE(unlinked->collection);

    WindowSession saved = model.snapshot(1, std::nullopt);
    ASSERT_EQ(saved.panes[0].tabs.size(), 2u);
    EXPECT_EQ(saved.panes[0].tabs[0], SavedTab(NamedCollectionTab { id }));
    EXPECT_EQ(saved.panes[0].tabs[1], session.panes[0].tabs[1]);
    EXPECT_EQ(saved.panes[1].tabs[0], SavedTab(TemporaryTab {}));

    // A collection that no longer reads drops its tab and says why in the log.
    ASSERT_TRUE(f.db.execute("DELETE FROM collections"));
    std::vector<std::string> lines;
    PaneModel again = PaneModel::restore(session, restore_environment(f.db, [&](std::string_view l) { lines.emplace_back(l); }));
    EXPECT_EQ(again.panes[0].tabs.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Could not open saved collection"), std::string::npos);
}

TEST(ProcessesTabs, ComeBackAsALiveListingWithTheLaterColumnsHiddenAndAreSavedSo)
{
    Fixture f;
    WindowSession session;
    session.panes[1].tabs = { ProcessesTab {} };
    PaneModel model = PaneModel::restore(session, restore_environment(f.db, nullptr));
    ASSERT_EQ(model.panes[1].tabs.size(), 1u);
    const auto& listing = model.panes[1].tabs[0].listing_rows();
    ASSERT_TRUE(listing);
    EXPECT_TRUE(listing->is_processes());
    EXPECT_EQ(listing->hidden, (std::set<std::size_t> { 6, 7, 8, 9, 10 }));
    EXPECT_TRUE(listing->visible.empty()) << "rows come with the first snapshot";
    EXPECT_EQ(model.snapshot(1, std::nullopt).panes[1].tabs[0], SavedTab(ProcessesTab {}));
}

} // namespace
