// Folding ranges hosts send for an open editor: each host's latest list, the union folded
// beside the editor's own, stale revisions and pairs outside the text dropped.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/tests/recording_host.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"

namespace {

namespace fs = std::filesystem;
using app::hosts::testing::RecordingHost;
using app::window::Ostrel;
using base::json::Value;

// Two recorded hosts send fold lists for one open file, and after each message the editor's
// foldable ranges are compared with the expected union. The steps build on each other: every
// expectation depends on the lists accepted before it.
TEST(HostFolds, TheEditorFoldsTheUnionOfItsHostsLatestRangesForItsRevision)
{
    app::window::fixtures::OpenWindow w;
    // Resolved once and used for both the opening and the URI, so the two name the same path even
    // if the folder is reached through a link.
    fs::path file = fs::canonical(w.place.path()) / "rows.txt";
    // Six rows with no newline at the end, so valid rows are 0 to 5.
    std::ofstream(file) << "a\nb\nc\nd\ne\nf";
    std::uint64_t id = 0;
    w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::open_editor_file(o, 0, file, false, window, c); });
    w.settle([&] {
        for (const auto& [editor, document] : w.view.read(w.cx.app()).editors.documents)
            id = editor;
        return id != 0;
    });
    ASSERT_NE(id, 0u);
    std::string uri = *base::path_to_file_uri(file);
    // An empty "to" stands for the open file's own URI, and without a revision the event carries
    // no such member at all.
    auto send = [&](RecordingHost& host, Value ranges, std::optional<std::string> revision = std::nullopt, std::string to = {}) {
        Value event { { "kind", "folds" }, { "uri", to.empty() ? uri : to }, { "ranges", std::move(ranges) } };
        if (revision)
            event["revision"] = *revision;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { app::window::dispatch_host_window_event(o, 1, host.sink, event, window, c); });
    };
    auto folds = [&] {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
        const auto* document = w.view.read(w.cx.app()).editors.documents.find(id);
        for (const auto& fold : document->view.read(w.cx.app()).display_map().fold_map().foldable())
            out.emplace_back(fold.start, fold.end);
        return out;
    };
    using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Read once and good for the whole test, because nothing edits the text afterwards.
    std::string revision = app::window::host_document_revision(*w.view.read(w.cx.app()).editors.documents.find(id), w.cx.app());

    RecordingHost first, second;
    // Of the five pairs, [2,2] is empty, [4,3] is reversed and [1,6] ends at 6, one past the last
    // row; [0,2] and [3,5] remain.
    send(first, Value::parse("[[0,2],[3,5],[2,2],[4,3],[1,6]]"), revision);
    EXPECT_EQ(folds(), (Pairs { { 0, 2 }, { 3, 5 } })) << "empty, reversed and past-the-end pairs (the line count itself) are dropped";
    // Sent without a revision and still accepted. [0,2] is now in both hosts' lists but shows
    // once.
    send(second, Value::parse("[[1,4],[0,2]]"));
    EXPECT_EQ(folds(), (Pairs { { 0, 2 }, { 1, 4 }, { 3, 5 } })) << "the hosts' lists are joined";
    send(first, Value::parse("[[0,5]]"), "an older revision");
    EXPECT_EQ(folds(), (Pairs { { 0, 2 }, { 1, 4 }, { 3, 5 } })) << "ranges of another revision change nothing";
    send(first, Value::parse("[[0,5]]"), std::nullopt, "file:///no/such/editor.txt");
    EXPECT_EQ(folds().size(), 3u);
    // Only [3,5] goes. [0,2] stays because the second host's list still holds it.
    send(first, Value::array());
    EXPECT_EQ(folds(), (Pairs { { 0, 2 }, { 1, 4 } })) << "an empty list takes the host's ranges back";
    // Unlike an empty list, a malformed one leaves the host's earlier ranges in place.
    send(second, Value::parse(R"([[0,"x"]])"));
    EXPECT_EQ(folds(), (Pairs { { 0, 2 }, { 1, 4 } })) << "a malformed list is dropped";
}

} // namespace
