// Process details and questions, and "Open Saved Collection" over a real state database.
#include <gtest/gtest.h>

#include "app/commands/listing_commands.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/schema.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::commands;
namespace state = app::state;

// Checks the text that process and collection commands hand to the user interface. The process
// test fills a row by hand and compares the details and the stop question literally, while the
// collection test runs temp_open against a database in a temporary directory, first empty, then
// filled, then broken.
TEST(ProcessCommands, DetailsTextAndStopQuestion)
{
    // Fields left unset show up in the text too: parent, user and executable print as a dash, the
    // byte counters as 0.0 MiB.
    ProcessRow p;
    p.name = "node";
    p.pid = 4242;
    p.start_time = 987;
    p.status = "S";
    p.cpu = 12.345;
    // 3 * 1048576 + 524288 bytes are three and a half MiB, printed as 3.5 MiB.
    p.memory = 3 * 1048576 + 524288;
    p.uptime_seconds = 61;
    auto details = process_details(p);
    EXPECT_EQ(details.title, "node (4242)");
    // The start time is part of the identity, so a later process that gets the same pid has a
    // different one.
    EXPECT_EQ(details.identity, "processes://4242/987");
    EXPECT_EQ(details.text, "Process    node\nPID        4242\nParent PID —\nUser       —\nStatus     S\nCPU        12.3%\n"
                            "Memory     3.5 MiB\nUptime     61 seconds\nVirtual    0.0 MiB\nRead       0.0 MiB\n"
                            "Written    0.0 MiB\nExecutable —");
    auto force = stop_question(p, true);
    EXPECT_EQ(force.title, "Force terminate process?");
    EXPECT_EQ(force.message, "Force terminate node (PID 4242)? Unsaved work may be lost.");
    EXPECT_EQ(stop_question(p, false).title, "Terminate process?");
}

TEST(CollectionCommands, TempOpenListsByNameOrSaysThereAreNone)
{
    base::testing::TempDir dir;
    auto db = state::create_state_schema(state::Database::open((dir.path() / "state.sqlite3").string()).value()).value();
    auto empty = temp_open(db);
    EXPECT_EQ(empty.status, no_collections_status);
    // Inserted against the alphabet, so finding Alpha first below rules out insertion order.
    ASSERT_TRUE(state::insert_collection(db, "beta", "[]"));
    ASSERT_TRUE(state::insert_collection(db, "Alpha", "[]"));
    auto two = temp_open(db);
    EXPECT_FALSE(two.status);
    const auto& pick = std::get<CollectionPick>(two.value);
    EXPECT_EQ(pick.title, "Open Saved Collection");
    ASSERT_EQ(pick.options.size(), 2u);
    EXPECT_EQ(pick.options[0].second, "Alpha");
    EXPECT_EQ(pick.options[1].second, "beta");
    // Without the table the query fails, and temp_open then answers with a string instead of a
    // CollectionPick.
    ASSERT_TRUE(db.execute_batch("DROP TABLE collections"));
    EXPECT_TRUE(std::holds_alternative<std::string>(temp_open(db).value));
}

} // namespace
