/*
 * Tests how a copy or move between panes goes from request to job. begin_transfer refuses a
 * request, drops it or lets a prompt open; open_transfer_prompt builds the prompt's texts and
 * state; accept_transfer turns the typed text into a job and remembers the destination. Archives,
 * connections and extension file systems are represented by locations and callbacks, with no
 * archive file or server set up. A Window holds the temporary directory, profile database,
 * settings and log for one test, so changed settings and saved history carry over from one accept
 * to the next within that test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sqlite3.h>

#include "app/prompts/transfer.hpp"
#include "app/state/path_history.hpp"
#include "app/state/state_db.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::prompts;
using app::locations::ProviderPath;
using app::panels::PanelLocation;
namespace fs = std::filesystem;

namespace {

// Saved connections for the tests: "ftp://<name>/…" lies inside the connection <name>.
RemoteConnections saved_connections()
{
    RemoteConnections remote;
    // An entry needs the connection's name and at least one component below it: { "srv", "f" }
    // counts, { "srv" } alone does not.
    remote.is_profile_path = [](const ProviderPath& p) { return p.scheme == "ftp" && p.components.size() >= 2; };
    remote.is_profile_location = [](const ProviderPath& p) { return p.scheme == "ftp" && !p.components.empty(); };
    remote.same_endpoint = [](const ProviderPath& destination, const ProviderPath& source) {
        // The size test has to come first, because std::equal reads as many elements from the
        // destination as the source has. With source { "srv", "d" }, the destination { "srv", "d",
        // "e" } matches and { "srv" } does not. Only components are compared, not the scheme.
        return destination.components.size() >= source.components.size()
            && std::equal(source.components.begin(), source.components.end(), destination.components.begin());
    };
    return remote;
}

PanelLocation ftp(std::vector<std::string> components) { return PanelLocation::provider(ProviderPath { "ftp", std::move(components) }); }

PanelLocation in_archive(const fs::path& file, const char* backend, std::string member)
{
    // The backend id must be one the registry knows, since the lookup's result is dereferenced at
    // once. No test creates the archive on disk; the source just names its path and backend.
    auto source = app::panels::make_archive_source(PanelLocation::local(file), *app::panels::archive_backend_by_id(backend));
    return PanelLocation::archive(source, std::move(member));
}

// Members are built in this order and destroyed in reverse: dir has to exist before state opens
// its settings file inside it, and it outlives the database that state keeps open.
struct Window {
    base::testing::TempDir dir;
    app::state::ProfileState state;
    std::shared_ptr<app::state::ExtensionLogs> logs = std::make_shared<app::state::ExtensionLogs>();
    TransferEnvironment environment;
    TransferSettings settings;

    Window()
        : state(app::state::open_profile_state(dir / "settings.json", app::state::LogChannel {}))
    {
        environment.remote = saved_connections();
        // This points into state, so the environment can be used only as long as this Window
        // lives.
        environment.db = &state.db.db();
        environment.log = app::state::open_log_channel(logs, "ostrel", "Ostrel");
        // Ask is the starting policy; the Resume test replaces it to see what accept does with the
        // other value.
        settings.copy_options.conflict = core::ConflictPolicy::Ask;
    }

    // Folds the three outcomes of begin_transfer into one comparable string: an error gives its
    // message, a success without a value means the request was dropped silently, and a success
    // with a value means a prompt would open.
    std::string message(const TransferRequest& request)
    {
        auto result = begin_transfer(request, environment);
        if (!result)
            return result.error().message();
        return *result ? "(prompt)" : "(dropped)";
    }

    // Uses the settings and environment as they are at the time of the call, so a test can change
    // them between two accepts of the same prompt. A success may still hold no job, which is why
    // callers check both the result and the optional inside it.
    base::Result<std::optional<TransferJob>> accept(const TransferPrompt& prompt, std::string_view text,
                                                    bool running = false)
    {
        return accept_transfer(prompt.action, text, prompt.state, settings, running, environment, dir.path());
    }
};

} // namespace

TEST(TransferChecks, RefuseInTheirOrderOrDropSilently)
{
    Window w;
    auto a = PanelLocation::local(w.dir / "a");
    auto b = PanelLocation::local(w.dir / "b");
    auto a_file = PanelLocation::local(w.dir / "a/f.txt");
    auto a_sub = PanelLocation::local(w.dir / "a/sub");
    auto zip = in_archive(w.dir / "a/x.zip", "ostrel.zip", "");
    auto zip_member = in_archive(w.dir / "a/x.zip", "ostrel.zip", "m.txt");
    auto iso_member = in_archive(w.dir / "a/x.iso", "iso", "m.txt");
    // An empty member path stands for the root of the archive, here the folder that holds
    // iso_member.
    auto iso = PanelLocation::archive(iso_member.as_archive()->source, "");
    auto memfs = PanelLocation::provider(ProviderPath { "memfs", { "f" } });
    // A request lists its sources, the folder they were taken from, the optional destination and
    // whether it is a move.
    struct Row {
        TransferRequest request;
        const char* expected;
    };
    // Several rows differ in one detail that decides the outcome. The ISO entry may be copied out
    // but not moved, because a move would have to delete it from a read-only archive. "d/m.txt"
    // does not lie directly in the source folder, the archive's root, and gets the same refusal as
    // a mixed selection. "a/sub-2" begins with the text "a/sub" yet is a sibling, so a plain
    // string prefix test would refuse it wrongly. An archive file also counts as a folder that
    // cannot receive itself.
    const Row rows[] = {
        { { { a_file }, a, b, false }, "(prompt)" },
        { { { a_file }, a, a, false }, "(dropped)" },
        { { { a_file, zip_member }, a, b, false }, "Transfer local, remote and archive entries in separate groups." },
        { { { in_archive(w.dir / "a/x.zip", "ostrel.zip", "d/m.txt") }, zip, b, false },
          "Transfer local, remote and archive entries in separate groups." },
        { { { memfs }, PanelLocation::provider(ProviderPath { "memfs", {} }), b, false },
          "This provider does not support transferring these entries" },
        { { { iso_member }, iso, b, true }, "The source folder is read-only" },
        { { { iso_member }, iso, b, false }, "(prompt)" },
        { { { iso_member }, iso, ftp({ "srv" }), false }, "This transfer to a remote folder is unsupported" },
        { { { ftp({ "srv", "f" }) }, ftp({ "srv" }), zip, false }, "This transfer into an archive is unsupported" },
        { { { a_file }, a, iso, false }, "This transfer into an archive is unsupported" },
        { { { a_file }, a, PanelLocation::provider(ProviderPath { "memfs", {} }), false },
          "This transfer to a remote folder is unsupported" },
        { { { a_sub }, a, PanelLocation::local(w.dir / "a/sub/deeper"), false }, "Choose a destination outside the dragged items" },
        { { { a_sub }, a, PanelLocation::local(w.dir / "a/sub"), false }, "Choose a destination outside the dragged items" },
        { { { a_sub }, a, PanelLocation::local(w.dir / "a/sub-2"), false }, "(prompt)" },
        { { { PanelLocation::local(w.dir / "a/x.zip") }, a, zip, false }, "Choose a destination outside the dragged items" },
        { { { ftp({ "srv", "d" }) }, ftp({ "srv" }), ftp({ "srv", "d", "e" }), false },
          "Choose a destination outside the dragged items" },
    };
    // The row number in the failure text identifies the case, since several rows expect the same
    // message.
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(w.message(rows[i].request), rows[i].expected) << "row " << i;

    // An extension's file system copies out into local folders, and nothing else.
    w.environment.remote.is_extension_path = [](const ProviderPath& path) { return path.scheme == "memfs"; };
    auto memfs_root = PanelLocation::provider(ProviderPath { "memfs", {} });
    // The same entry was refused in the table above, before is_extension_path recognised its
    // scheme. Copying needs just that callback; the move on the next line is still refused because
    // the provider is not yet writable.
    EXPECT_EQ(w.message({ { memfs }, memfs_root, b, false }), "(prompt)");
    EXPECT_EQ(w.message({ { memfs }, memfs_root, b, true }), "This provider does not support transferring these entries");
    EXPECT_EQ(w.message({ { memfs }, memfs_root, zip, false }), "This provider does not support transferring these entries");

    // A writable one also moves its entries inside itself or out into local folders.
    w.environment.remote.is_writable_extension_path = w.environment.remote.is_extension_path;
    auto memfs_folder = PanelLocation::provider(ProviderPath { "memfs", { "d" } });
    // The missing destination is allowed because the user can still type one. Moving "d" into
    // "d/e" is refused, as it is for local folders, and the last row shows that being writable
    // does not permit a copy within the provider.
    const Row moves[] = {
        { { { memfs }, memfs_root, b, true }, "(prompt)" },
        { { { memfs }, memfs_root, memfs_folder, true }, "(prompt)" },
        { { { memfs }, memfs_root, std::nullopt, true }, "(prompt)" },
        { { { memfs_folder }, memfs_root, PanelLocation::provider(ProviderPath { "memfs", { "d", "e" } }), true },
          "Choose a destination outside the dragged items" },
        { { { memfs }, memfs_root, PanelLocation::provider(ProviderPath { "other", {} }), true }, "This provider does not support transferring these entries" },
        { { { memfs }, memfs_root, zip, true }, "This provider does not support transferring these entries" },
        { { { memfs }, memfs_root, memfs_folder, false }, "This provider does not support transferring these entries" },
    };
    for (std::size_t i = 0; i < std::size(moves); ++i)
        EXPECT_EQ(w.message(moves[i].request), moves[i].expected) << "move row " << i;
}

// F5 and F6 offer the other pane's folder only where the transfer could go; otherwise the
// prompt opens empty instead of refusing a destination nobody typed.
TEST(TransferChecks, TheOtherPanesFolderIsOfferedOnlyWhereATransferCanGo)
{
    Window w;
    auto a = PanelLocation::local(w.dir / "a");
    auto b = PanelLocation::local(w.dir / "b");
    auto zip = in_archive(w.dir / "b/x.zip", "ostrel.zip", "d");
    // The member exists just to obtain a source for the ISO; the location under test is that
    // archive's root.
    auto iso = PanelLocation::archive(in_archive(w.dir / "b/x.iso", "iso", "m").as_archive()->source, "");
    auto memfs_root = PanelLocation::provider(ProviderPath { "memfs", {} });
    auto memfs_folder = PanelLocation::provider(ProviderPath { "memfs", { "d" } });
    w.environment.remote.is_extension_path = [](const ProviderPath& path) { return path.scheme == "memfs"; };
    // Both callbacks recognise the same scheme, so in the rows below the move flag alone decides
    // between the two cases with memfs_root and memfs_folder.
    w.environment.remote.is_writable_extension_path = w.environment.remote.is_extension_path;
    struct Row {
        PanelLocation source;
        PanelLocation opposite;
        bool move;
        bool offered;
    };
    const Row rows[] = {
        { a, b, false, true },
        { a, zip, false, true },
        { a, iso, false, false },           // an archive that is read only
        { ftp({ "srv" }), zip, false, false }, // from a connection into an archive
        { a, ftp({ "srv", "d" }), false, true },
        { zip, ftp({ "srv" }), false, false }, // from an archive into a connection
        { zip, b, false, true },
        { a, memfs_folder, false, false },  // an extension's file system is no destination
        { a, memfs_folder, true, false },
        { memfs_root, memfs_folder, true, true }, // but a move inside it is
        { memfs_root, memfs_folder, false, false },
        { memfs_root, PanelLocation::provider(ProviderPath { "other", {} }), true, false },
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Takes folders rather than entries, so the decision rests on where the two panes are and
        // whether this is a move, not on what is selected.
        auto offered = opposite_destination(rows[i].source, rows[i].opposite, rows[i].move, w.environment.remote);
        EXPECT_EQ(offered.has_value(), rows[i].offered) << "row " << i;
        // Rows that expect no offer leave the optional empty, so it must be tested before it is
        // dereferenced.
        if (offered) {
            // An offered folder has to be the opposite pane's location unchanged, not a converted
            // or shortened form.
            EXPECT_EQ(*offered, rows[i].opposite) << "row " << i;
        }
    }
    // With none, the checks let the prompt open.
    EXPECT_EQ(w.message({ { PanelLocation::local(w.dir / "a/f.txt") }, a, opposite_destination(a, iso, false, w.environment.remote),
                          false }),
              "(prompt)");
}

TEST(TransferChecks, PromptTitlesHeadingsKindsAndSuggestions)
{
    Window w;
    auto folder = PanelLocation::local(w.dir / "src");
    auto destination = PanelLocation::local(w.dir / "destination-folder");
    auto one = open_transfer_prompt({ { PanelLocation::local(w.dir / "src/report.txt") }, folder, destination, false }, false,
                                    w.environment);
    EXPECT_EQ(one.title, "Copy");
    EXPECT_EQ(one.heading, "Copy report.txt");
    EXPECT_EQ(one.initial_text, destination.to_display_string());
    EXPECT_EQ(one.state.history_key, "transfer");
    // Longest text first.
    ASSERT_EQ(one.state.candidates.size(), 2u);
    // Both folders share the same parent, so "destination-folder" gives a longer text than "src"
    // and comes first, although it is the second folder in the request.
    EXPECT_EQ(one.state.candidates.front(), destination);

    std::vector<PanelLocation> three = { PanelLocation::local(w.dir / "src/1"), PanelLocation::local(w.dir / "src/2"),
                                         PanelLocation::local(w.dir / "src/3") };
    auto moved = open_transfer_prompt({ three, folder, destination, true }, false, w.environment);
    EXPECT_EQ(moved.title, "Move");
    // Several sources are counted, while a single one is named, as in "Copy report.txt" above.
    EXPECT_EQ(moved.heading, "Move 3 items");
    // The prompt carries its operation kind as a small integer in action.flag, which
    // accept_transfer receives back along with the text.
    EXPECT_EQ(static_cast<core::OperationKind>(moved.action.flag), core::OperationKind::Move);

    auto rename = open_transfer_prompt({ { three[0] }, folder, std::nullopt, true }, true, w.environment);
    EXPECT_EQ(rename.title, "Rename/Move");
    // The 1 is the name of the file "src/1", not a count. Rename mode also starts with that name
    // as its text, and stores its history under a key of its own.
    EXPECT_EQ(rename.heading, "Rename or move 1");
    EXPECT_EQ(rename.initial_text, "1");
    EXPECT_EQ(rename.state.history_key, "transfer/rename");

    auto member = in_archive(w.dir / "a.zip", "ostrel.zip", "m.txt");
    auto extract = open_transfer_prompt({ { member }, PanelLocation::archive(member.as_archive()->source, ""), destination, false },
                                        false, w.environment);
    EXPECT_EQ(extract.title, "Extract Archive");
    // There is no destination yet, so the title follows from the source alone: an entry inside a
    // connection gives "Download".
    auto download = open_transfer_prompt({ { ftp({ "srv", "f" }) }, ftp({ "srv" }), std::nullopt, false }, false, w.environment);
    EXPECT_EQ(download.title, "Download");
}

TEST(TransferAccept, RefusalsLeaveThePromptWithTheirMessages)
{
    Window w;
    // The folders exist but "src/f.txt" does not, so the accepted cases below also show that
    // accept builds a job without looking for the source file.
    fs::create_directories(w.dir / "src");
    fs::create_directories(w.dir / "dst");
    auto folder = PanelLocation::local(w.dir / "src");
    auto source = PanelLocation::local(w.dir / "src/f.txt");
    auto copy = open_transfer_prompt({ { source }, folder, PanelLocation::local(w.dir / "dst"), false }, false, w.environment);
    auto move = open_transfer_prompt({ { source }, folder, PanelLocation::local(w.dir / "dst"), true }, false, w.environment);
    // "(accepted)" also covers a success without a job; the cases that depend on a job check the
    // inner optional themselves.
    auto message = [](const base::Result<std::optional<TransferJob>>& r) { return r ? std::string("(accepted)") : r.error().message(); };

    // The text would be acceptable by itself, as the filter cases below show with the same "/x",
    // so the running operation is the reason for the refusal.
    EXPECT_EQ(message(w.accept(copy, "/x", true)), wait_for_operation);
    EXPECT_EQ(message(w.accept(copy, "  ")), "Enter a destination path");
    // Called directly because the accept helper passes the prompt's state every time, and this
    // case needs it absent.
    EXPECT_EQ(message(accept_transfer(copy.action, "/x", std::nullopt, w.settings, false, w.environment, {})),
              "Missing destination input");
    EXPECT_EQ(message(w.accept(copy, "ftp://srv/in")), "(accepted)");
    EXPECT_EQ(message(w.accept(copy, "ftp://")), "Choose a remote connection or folder");

    // From here a comma separates destinations and quotes enclose one of them. An open quote and a
    // trailing comma, which leaves an empty second entry, are both refused instead of being
    // guessed at.
    w.settings.multiple_destinations = true;
    EXPECT_EQ(message(w.accept(copy, "/a, \"/b")), "Close the quoted destination path");
    EXPECT_EQ(message(w.accept(copy, "/a,")), "Enter a folder for each destination");
    EXPECT_EQ(message(w.accept(copy, "/a, ftp://srv/x")), "Multiple destinations require local folders");
    EXPECT_EQ(message(w.accept(move, "/a, /b")), "Multiple destinations require a local copy");
    // The Window is shared by the whole test, so the switch is turned off again before the filter
    // cases.
    w.settings.multiple_destinations = false;

    w.settings.file_filter_enabled = true;
    // Spaces alone count as no pattern, because the filter is trimmed before it is tested.
    w.settings.file_filter = "  ";
    EXPECT_EQ(message(w.accept(copy, "/x")), "Enter a file filter pattern");
    w.settings.file_filter = "[a";
    // Only the refusal of the unclosed bracket is checked, not the wording of its message.
    EXPECT_NE(message(w.accept(copy, "/x")), "(accepted)");
    w.settings.file_filter = " *.txt ";
    auto filtered = w.accept(copy, "/x");
    ASSERT_TRUE(filtered && *filtered);
    // The surrounding spaces are gone: " *.txt " reaches the job as "*.txt".
    EXPECT_EQ((*filtered)->options.filter, "*.txt");
    // A move ignores the filter switch.
    auto moved = w.accept(move, "/x");
    ASSERT_TRUE(moved && *moved);
    // The switch and pattern are still set from the copy above, so an empty filter here comes from
    // the operation being a move.
    EXPECT_FALSE((*moved)->options.filter);

    // Sources outside saved connections cannot go to a remote folder.
    auto from_memfs = open_transfer_prompt({ { PanelLocation::provider(ProviderPath { "memfs", { "f" } }) },
                                             PanelLocation::provider(ProviderPath { "memfs", {} }), std::nullopt, false },
                                           false, w.environment);
    EXPECT_EQ(message(w.accept(from_memfs, "ftp://srv/x")), "Choose local files or entries inside a remote connection");
}

TEST(TransferAccept, KindFollowsWhereSourcesAndDestinationLie)
{
    Window w;
    fs::create_directories(w.dir / "dst");
    auto member = in_archive(w.dir / "a.zip", "ostrel.zip", "m.txt");
    auto archive_root = PanelLocation::archive(member.as_archive()->source, "");
    auto local = PanelLocation::local(w.dir / "src/f.txt");
    auto remote = ftp({ "srv", "f" });
    struct Row {
        TransferRequest request;
        std::string text;
        core::OperationKind kind;
    };
    // A copy takes its kind from where the two ends lie: archive to local extracts, local to
    // connection uploads, connection to local downloads. The last row has the same ends as the
    // upload but stays a Move.
    const Row rows[] = {
        { { { member }, archive_root, std::nullopt, false }, (w.dir / "dst").string(), core::OperationKind::ExtractArchive },
        { { { local }, PanelLocation::local(w.dir / "src"), std::nullopt, false }, "ftp://srv/in", core::OperationKind::Upload },
        { { { remote }, ftp({ "srv" }), std::nullopt, false }, "/tmp", core::OperationKind::Download },
        { { { local }, PanelLocation::local(w.dir / "src"), std::nullopt, true }, "ftp://srv/in", core::OperationKind::Move },
    };
    for (const auto& row : rows) {
        auto prompt = open_transfer_prompt(row.request, false, w.environment);
        // The opener picked Extract/Download for a local destination; the accept decides again.
        prompt.action.flag = static_cast<std::uint8_t>(row.request.is_move ? core::OperationKind::Move : core::OperationKind::Copy);
        auto job = w.accept(prompt, row.text);
        // error() is read only when the result failed; a success without a job prints an empty
        // text.
        ASSERT_TRUE(job && *job) << row.text << ": " << (job ? "" : job.error().message());
        EXPECT_EQ((*job)->kind, row.kind) << row.text;
    }

    // Resume cannot continue into an archive: the job asks instead.
    w.settings.copy_options.conflict = core::ConflictPolicy::Resume;
    fs::create_directories(w.dir / "src");
    auto into_zip = open_transfer_prompt({ { local }, PanelLocation::local(w.dir / "src"), std::nullopt, false }, false,
                                         w.environment);
    // As the history would offer it: longer than the folder texts, so first.
    into_zip.state.candidates.insert(into_zip.state.candidates.begin(), archive_root);
    // The text is the inserted candidate's display string plus "/sub". It has to come back as the
    // member "sub" of that same archive source, not as a local path that happens to contain the
    // archive's name.
    auto job = w.accept(into_zip, archive_root.to_display_string() + "/sub");
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->options.conflict, core::ConflictPolicy::Ask);
    EXPECT_EQ((*job)->destinations.front(), PanelLocation::archive(member.as_archive()->source, "sub"));
    auto plain = w.accept(into_zip, (w.dir / "dst").string());
    ASSERT_TRUE(plain && *plain);
    // The same prompt with a local folder keeps Resume, so the change to Ask applied to the
    // earlier job's options and not to the shared settings.
    EXPECT_EQ((*plain)->options.conflict, core::ConflictPolicy::Resume);
}

TEST(TransferAccept, RenameKeepingTheNameDoesNothing)
{
    Window w;
    auto source = PanelLocation::local(w.dir / "note.txt");
    auto prompt = open_transfer_prompt({ { source }, PanelLocation::local(w.dir.path()), std::nullopt, true }, true, w.environment);
    // A bare name is resolved against the source folder, so this destination equals the source.
    auto same = w.accept(prompt, "note.txt");
    // Keeping the name is a success without a job, not an error, so no message is shown and
    // nothing is started.
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    auto renamed = w.accept(prompt, " new name.txt");
    ASSERT_TRUE(renamed && *renamed);
    // Rename mode keeps the text as typed.
    EXPECT_EQ((*renamed)->destinations.front(), PanelLocation::local(w.dir / " new name.txt"));
}

TEST(TransferAccept, EntriesOfAWritableExtensionFileSystemMoveInsideItOrRenameInPlace)
{
    Window w;
    w.environment.remote.is_extension_path = [](const ProviderPath& path) { return path.scheme == "memfs"; };
    w.environment.remote.is_writable_extension_path = w.environment.remote.is_extension_path;
    auto root = PanelLocation::provider(ProviderPath { "memfs", {} });
    auto file = PanelLocation::provider(ProviderPath { "memfs", { "a.txt" } });
    auto rename = open_transfer_prompt({ { file }, root, std::nullopt, true }, true, w.environment);
    // The bare name resolves beside the entry inside the provider, giving { "b.txt" }, and not to
    // a local path.
    auto renamed = w.accept(rename, "b.txt");
    ASSERT_TRUE(renamed && *renamed) << (renamed ? "" : renamed.error().message());
    EXPECT_EQ((*renamed)->kind, core::OperationKind::Move);
    EXPECT_EQ((*renamed)->destinations.front(), PanelLocation::provider(ProviderPath { "memfs", { "b.txt" } }));
    // The job's destination is the folder as typed, { "docs" }, without the entry's own name
    // appended.
    auto moved = w.accept(open_transfer_prompt({ { file }, root, root, true }, false, w.environment), "memfs://docs");
    ASSERT_TRUE(moved && *moved) << (moved ? "" : moved.error().message());
    EXPECT_EQ((*moved)->destinations.front(), PanelLocation::provider(ProviderPath { "memfs", { "docs" } }));
    // Copies between places of the provider are no moves: the accept still refuses them.
    auto copy = open_transfer_prompt({ { file }, root, std::nullopt, false }, false, w.environment);
    EXPECT_EQ(w.accept(copy, "memfs://docs").error().message(), "Choose local files or entries inside a remote connection");
}

// The file "src/f" is never created: the test needs accept_transfer just to build jobs and record
// their destinations.
TEST(TransferAccept, HistoryKeepsEachDestinationOnceNewestFirstFortyPerKey)
{
    Window w;
    auto folder = PanelLocation::local(w.dir / "src");
    auto source = PanelLocation::local(w.dir / "src/f");
    auto prompt = open_transfer_prompt({ { source }, folder, std::nullopt, true }, false, w.environment);
    auto rename = open_transfer_prompt({ { source }, folder, std::nullopt, true }, true, w.environment);
    // This goes in first, so it is the oldest entry of all. It can survive the forty later ones
    // only if the limit is counted per key.
    ASSERT_TRUE(w.accept(rename, "/renamed"));
    ASSERT_TRUE(w.accept(prompt, "/same"));
    ASSERT_TRUE(w.accept(prompt, "/same"));
    auto stored = app::state::load_path_history(*w.environment.db);
    ASSERT_TRUE(stored);
    // Three accepts leave two rows, one for "/renamed" and one for "/same", because repeating a
    // destination does not add a second entry.
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->front().value, "/same");
    EXPECT_EQ(stored->front().key, "transfer");

    // With "/same" already stored under this key, forty more make 41, one over the limit, and the
    // oldest is dropped.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(w.accept(prompt, "/d" + std::to_string(i)));
    stored = app::state::load_path_history(*w.environment.db);
    ASSERT_TRUE(stored);
    std::size_t transfer = 0, renames = 0;
    for (const auto& entry : *stored) {
        // Each comparison adds 0 or 1, so the two sums count the entries per key.
        transfer += entry.key == "transfer";
        renames += entry.key == "transfer/rename";
        EXPECT_NE(entry.value, "/same"); // the 41st destination pushed it out
    }
    EXPECT_EQ(transfer, 40u);
    EXPECT_EQ(renames, 1u);
    EXPECT_EQ(stored->front().value, "/d39");

    // The next prompt offers them, and the rename prompt offers the copy entries too.
    auto next = open_transfer_prompt({ { source }, folder, std::nullopt, false }, false, w.environment);
    EXPECT_EQ(next.state.history.size(), 40u);
    auto next_rename = open_transfer_prompt({ { source }, folder, std::nullopt, false }, true, w.environment);
    // The 40 entries of "transfer" and the single one of "transfer/rename" add up to 41. Rename
    // mode, not the move flag, widens the list, since both prompts here are copies.
    EXPECT_EQ(next_rename.state.history.size(), 41u);
}

TEST(TransferAccept, ALockedHistoryStillStartsTheTransferQuickly)
{
    Window w;
    sqlite3* other = nullptr;
    // A second connection to the database file in the profile directory plays the part of another
    // process using the same profile.
    ASSERT_EQ(sqlite3_open((w.dir / "state.sqlite3").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write. Other
    // connections can still read, so the prompt below can load its history, but they cannot save
    // to it until the rollback.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto prompt = open_transfer_prompt({ { PanelLocation::local(w.dir / "src/f") }, PanelLocation::local(w.dir / "src"),
                                         std::nullopt, false },
                                       false, w.environment);
    // The steady clock is not affected by changes to the system time, so the measured wait is
    // reliable.
    auto started = std::chrono::steady_clock::now();
    auto job = w.accept(prompt, "/dest");
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(job && *job);
    // The bound limits how long saving may wait for the lock, as the user is waiting for the
    // transfer to start.
    EXPECT_LT(waited, std::chrono::seconds(2));
    bool logged = false;
    // The failed save must leave a trace in the log instead of failing the accept. Only the start
    // of the entry is compared, because the database's error text follows it.
    for (const auto& entry : w.logs->entries())
        logged = logged || (entry.channel == "Ostrel" && entry.text.starts_with("Saving destination history: "));
    EXPECT_TRUE(logged);

    // Ending the transaction and closing the connection come before w is destroyed, so the lock
    // and the open file are gone when the temporary directory goes.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
}

TEST(TransferAccept, ExpandedVariablesAreRememberedAsTheResolvedPath)
{
    Window w;
    // setenv copies the value, so the temporary path string may end with this statement. The final
    // 1 replaces a value that is already set.
    setenv("OSTREL_TEST_TARGET", (w.dir / "target").c_str(), 1);
    auto prompt = open_transfer_prompt({ { PanelLocation::local(w.dir / "src/f") }, PanelLocation::local(w.dir / "src"),
                                         std::nullopt, false },
                                       false, w.environment);
    auto job = w.accept(prompt, "$OSTREL_TEST_TARGET/sub");
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->destinations.front(), PanelLocation::local(w.dir / "target/sub"));
    auto stored = app::state::load_path_history(*w.environment.db);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    // The history holds the expanded path and not "$OSTREL_TEST_TARGET/sub", so a later prompt
    // offers the same folder even if the variable has changed or is unset.
    EXPECT_EQ(stored->front().value, (w.dir / "target/sub").string());
}

TEST(TransferChecks, DroppedPathsAreUsedOnceAndNotFromTheDestination)
{
    auto destination = PanelLocation::local("/home/me/dest");
    // Of the six paths two remain: the empty and the relative one are skipped, the second
    // "/data/a.txt" is a duplicate, and "c.txt" already lies in the destination.
    auto request = external_drop_request({ "/data/a.txt", "", "relative/b", "/data/a.txt", "/home/me/dest/c.txt", "/srv/d" },
                                         destination, true);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sources, (std::vector { PanelLocation::local("/data/a.txt"), PanelLocation::local("/srv/d") }));
    // The kept paths come from different folders; the request takes the parent of the first one,
    // "/data", and not "/srv".
    EXPECT_EQ(request->source_folder, PanelLocation::local("/data"));
    EXPECT_TRUE(request->is_move);
    // One path is already in the destination and the other is relative, so no source remains and
    // there is no request at all, rather than one with an empty list.
    EXPECT_FALSE(external_drop_request({ "/home/me/dest/c.txt", "x" }, destination, false));
}
