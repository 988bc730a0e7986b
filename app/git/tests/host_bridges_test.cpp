#include <gtest/gtest.h>

#include <fstream>

#include "app/git/host_bridges.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::git;
using Value = base::json::Value;

struct RecordingSink : WindowEventSink {
    std::vector<Value> sent;
    void send(const Value& message) override { sent.push_back(message); }
};

TEST(TimelineBridge, HostsJoinAndLeaveByTrustAndWorkspaceAndHearOfTheView)
{
    // Trust goes by real folders, so the tree exists.
    base::testing::TempDir dir;
    const std::filesystem::path work = std::filesystem::canonical(dir.path()) / "work";
    const std::filesystem::path project = work / "project";
    std::filesystem::create_directories(project);
    std::filesystem::create_directories(dir.path() / "other");
    std::ofstream(project / "a.txt") << "a\n";
    auto first = std::make_shared<RecordingSink>();
    auto second = std::make_shared<RecordingSink>();
    auto restricted = std::make_shared<RecordingSink>();
    auto elsewhere = std::make_shared<RecordingSink>();
    std::vector<std::filesystem::path> trusted { work };
    std::vector<TimelineHost> hosts { { first, true, true, work }, { restricted, true, false, work },
        { elsewhere, true, true, work.parent_path() / "other" }, { second, true, true, project } };

    TimelineView view { project / "a.txt", {}, 7, false };
    EXPECT_TRUE(sync_timeline_hosts(view, hosts, trusted));
    Value open { { "kind", "timeline" }, { "action", "open" }, { "view", 7 }, { "workspace", false },
        { "uri", *base::path_to_file_uri(project / "a.txt") } };
    EXPECT_EQ(first->sent, std::vector<Value> { open });
    EXPECT_EQ(second->sent, std::vector<Value> { open });
    EXPECT_TRUE(restricted->sent.empty()) << "a restricted host does not serve a trusted target";
    EXPECT_TRUE(elsewhere->sent.empty());
    EXPECT_FALSE(sync_timeline_hosts(view, hosts, trusted)) << "nothing new on the next frame";

    // A host that stops leaves with "close"; one that went away entirely is simply dropped.
    hosts[0].running = false;
    second.reset();
    EXPECT_TRUE(sync_timeline_hosts(view, hosts, trusted));
    ASSERT_FALSE(first->sent.empty());
    EXPECT_EQ(first->sent.back(), Value::parse(R"({"kind":"timeline","action":"close","view":7})"));
    EXPECT_TRUE(view.hosts.empty());
    hosts[0].running = true; // restarted: it joins again
    EXPECT_TRUE(sync_timeline_hosts(view, hosts, trusted));
    EXPECT_EQ(first->sent.back(), open);

    request_more_timeline(view, 0, 3);
    EXPECT_EQ(first->sent.back(), Value::parse(R"({"kind":"timeline","action":"more","view":7,"handle":3})"));
    close_timeline_view(view);
    EXPECT_EQ(first->sent.back()["action"], "close");

    TimelineView workspace { work, {}, 8, true };
    sync_timeline_hosts(workspace, hosts, trusted);
    EXPECT_EQ(first->sent.back(), (Value { { "kind", "timeline" }, { "action", "open" }, { "view", 8 },
                                      { "workspace", true }, { "uri", *base::path_to_file_uri(work) } }));

    // A target that no longer resolves is not trusted: only the restricted host serves it.
    TimelineView gone { work / "gone.txt", {}, 9, false };
    restricted->sent.clear();
    EXPECT_TRUE(sync_timeline_hosts(gone, hosts, trusted));
    ASSERT_EQ(gone.hosts.size(), 1u);
    ASSERT_EQ(restricted->sent.size(), 1u);
    EXPECT_EQ(restricted->sent[0]["view"], 9);
}

TEST(TimelineBridge, EventsFillSourcesAndItemCommandsCarryKeyAndHandle)
{
    auto host = std::make_shared<RecordingSink>();
    TimelineView view { "/work/a.txt", { TimelineParticipant { host, {} } }, 9, false };
    EXPECT_TRUE(apply_timeline_event(view, 0, Value::parse(R"({"kind":"timeline","view":9,"handle":1,"label":"Git History","source":"git","busy":true})")));
    EXPECT_TRUE(view.hosts[0].sources[1].busy);
    apply_timeline_event(view, 0, Value::parse(R"({"view":9,"handle":1,"more":true,"items":[{"key":1,"label":"one"}]})"));
    apply_timeline_event(view, 0, Value::parse(R"({"view":9,"handle":1,"more":false,"items":[{"key":1},{"key":2}]})"));
    EXPECT_EQ(view.hosts[0].sources[1].items.size(), 2u) << "the whole list is replaced";
    EXPECT_FALSE(view.hosts[0].sources[1].more);
    EXPECT_FALSE(apply_timeline_event(view, 0, Value::parse(R"({"view":10,"handle":1,"remove":true})")));
    apply_timeline_event(view, 0, Value::parse(R"({"view":9,"handle":1,"remove":true})"));
    EXPECT_TRUE(view.hosts[0].sources.empty());

    bool dismissed = false;
    auto entries = timeline_item_commands(timeline_run_message(9, 1, 42), host,
        { { "Copy Commit Id", "git.copyId" }, { "Open", "git.open" } }, [&] { dismissed = true; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Copy Commit Id");
    entries[0].choose();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(host->sent.back(),
        Value::parse(R"({"kind":"timeline","action":"run","view":9,"handle":1,"key":42,"command":"git.copyId"})"));
}

TEST(ReviewBridge, ButtonsSendTheirCommandsToTheThreadsHost)
{
    auto host = std::make_shared<RecordingSink>();
    std::vector<ReviewThread> threads(1);
    threads[0].host = host;
    threads[0].handle = 5;
    threads[0].reply_input = 77;

    toggle_review_thread(threads, 77, false);
    toggle_review_thread(threads, 77, true);
    toggle_review_thread(threads, 78, true); // no such thread
    ASSERT_EQ(host->sent.size(), 2u);
    EXPECT_EQ(host->sent[0], Value::parse(R"({"expand":true,"kind":"review","handle":5})"));
    EXPECT_EQ(host->sent[1]["expand"], false);

    run_review_command(threads, 77, "reply", std::nullopt, std::string("   "));
    EXPECT_EQ(host->sent.size(), 2u) << "a blank reply sends nothing";
    run_review_command(threads, 77, "reply", std::nullopt, std::string(" looks good "));
    EXPECT_EQ(host->sent.back(), Value::parse(R"({"command":"reply","text":" looks good ","kind":"review","handle":5})"));
    run_review_command(threads, 77, "delete", 2, std::nullopt);
    EXPECT_EQ(host->sent.back(), Value::parse(R"({"command":"delete","index":2,"kind":"review","handle":5})"));

    host.reset();
    run_review_command(threads, 77, "delete", 2, std::nullopt); // a gone host drops it silently
}

} // namespace
