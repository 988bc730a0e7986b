// File decorations: propagation to parent folders inside the roots, de-duplication on a
// folder, stale generations, malformed messages, and the visible-path reports to hosts.
#include <gtest/gtest.h>

#include "app/operations/file_decorations.hpp"

namespace {

using namespace app::operations;

// The failure is recorded with EXPECT because the fatal ASSERT macros need a function returning
// void. The empty node lets the test run on to its own checks.
base::json::Node parse(std::string_view text)
{
    auto node = base::json::parse_document(text);
    EXPECT_TRUE(node) << (node ? "" : node.error().message());
    return node ? *node : base::json::Node {};
}

// A decoration without a badge is listed as "●", which keeps it apart from a path that has no
// decoration at all and gives an empty list.
std::vector<std::string> badges(FileDecorations& decorations, const std::string& path)
{
    std::vector<std::string> out;
    for (const Decoration* d : decorations.decorations_for(path))
        out.push_back(d->badge.value_or("●"));
    return out;
}

// `link` copies the sender out of `channel`, so `channel` has to be declared first. The original
// sender stays in `channel.first`, so resetting `link` ends the shared pointer without closing the
// channel.
struct Host {
    std::pair<base::Sender<std::string>, base::Receiver<std::string>> channel = base::channel<std::string>();
    DecorationHost link = std::make_shared<base::Sender<std::string>>(channel.first);
    // Takes what is queued without blocking and leaves the queue empty, so a second call returns
    // just the messages sent since the first.
    std::vector<std::string> received()
    {
        std::vector<std::string> out;
        while (auto text = channel.second.try_recv())
            out.push_back(*text);
        return out;
    }
};

TEST(FileDecorations, PropagationAndSharedFolderBadges)
{
    Host host;
    FileDecorations decorations;
    // The registration comes first, as it gives the handle its generation and the roots that the
    // later updates are measured against.
    ASSERT_TRUE(decorations.apply_event(1, host.link,
                                        parse(R"({"handle":7,"generation":2,"action":"register","roots":["/w"]})")));
    // An item may be an object or an array, the array with path and badge in front and the
    // propagate flag last. Files a and b carry the same badge and colour and c a different badge,
    // which is what the folder rows below depend on.
    ASSERT_TRUE(decorations.apply_event(1, host.link, parse(R"({"handle":7,"generation":2,"action":"update","items":[
        {"path":"/w/src/a.txt","badge":"M","color":"gitDecoration.modifiedResourceForeground","propagate":true},
        {"path":"/w/src/b.txt","badge":"M","color":"gitDecoration.modifiedResourceForeground","propagate":true},
        {"path":"/w/src/c.txt","badge":"U","propagate":true},
        ["/w/doc","D",null,null,false],
        {"path":"/elsewhere/x","badge":"X","propagate":true},
        {"path":"/w/dot","propagate":false}
    ]})")));
    // For "/w/src" the three files give M, M and U, shown as M and U. "/w" gets the same two but
    // not the D of "/w/doc", which does not propagate. "/" lies above the root and "/elsewhere/x"
    // outside it, so both stay bare, and "/wx" merely shares the letters of the root.
    struct Case {
        const char* path;
        std::vector<std::string> shown;
    } cases[] = {
        { "/w/src/a.txt", { "M" } },
        { "/w/src", { "M", "U" } }, // one M for two files that show the same
        { "/w", { "M", "U" } },
        { "/", {} },
        { "/w/doc", { "D" } },
        { "/elsewhere/x", {} },
        { "/wx", {} },
        { "/w/dot", { "●" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(badges(decorations, c.path), c.shown) << c.path;

    // An update of an older generation changes nothing; a new register starts over.
    ASSERT_TRUE(decorations.apply_event(1, host.link, parse(R"({"handle":7,"generation":1,"action":"update","items":[]})")));
    // The update of generation 1 is accepted without an error and ignored, since the handle is at
    // generation 2. A late message is thus no failure.
    EXPECT_EQ(badges(decorations, "/w/src/a.txt"), std::vector<std::string> { "M" });
    ASSERT_TRUE(decorations.apply_event(1, host.link,
                                        parse(R"({"handle":7,"generation":3,"action":"register","roots":["/w"]})")));
    // Registering handle 7 again replaces its provider instead of adding a second one, and the old
    // decorations go with it until a new update arrives.
    EXPECT_EQ(decorations.provider_count(), 1u);
    EXPECT_TRUE(badges(decorations, "/w/src/a.txt").empty());
}

TEST(FileDecorations, AMalformedDecorationChangesNothing)
{
    Host host;
    FileDecorations decorations;
    ASSERT_TRUE(decorations.apply_event(1, host.link,
                                        parse(R"({"handle":1,"generation":1,"action":"register","roots":["/"]})")));
    ASSERT_TRUE(decorations.apply_event(
        1, host.link, parse(R"({"handle":1,"generation":1,"action":"update","items":[{"path":"/a","badge":"A","propagate":false}]})")));
    // The first item is well formed and the second lacks its flag. The message is refused as a
    // whole, and the decoration of "/a" from the update before it survives.
    auto bad = decorations.apply_event(
        1, host.link,
        parse(R"({"handle":1,"generation":1,"action":"update","items":[{"path":"/b","propagate":false},{"path":"/c"}]})"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().message().find("missing field `propagate`"), std::string::npos) << bad.error().message();
    EXPECT_EQ(badges(decorations, "/a"), std::vector<std::string> { "A" });
    // The parser lets the repeated "path" through, as parse() would otherwise record a failure; it
    // is apply_event that refuses it.
    auto repeated = decorations.apply_event(
        1, host.link,
        parse(R"({"handle":1,"generation":1,"action":"update","items":[{"path":"/b","path":"/c","propagate":false}]})"));
    EXPECT_FALSE(repeated);
}

TEST(FileDecorations, VisiblePathsAreReportedWhenTheyChangeAndGoneHostsAreDropped)
{
    Host host;
    FileDecorations decorations;
    ASSERT_TRUE(decorations.apply_event(3, host.link,
                                        parse(R"({"handle":5,"generation":9,"action":"register","roots":["/w"]})")));
    // The order matters: the paths asked for between begin_frame and tick are the visible ones,
    // and tick compares them with the last report and sends a message if they differ.
    auto frame = [&](std::vector<std::string> rows) {
        decorations.begin_frame();
        for (const auto& row : rows)
            (void)decorations.decorations_for(row);
        decorations.tick();
    };
    frame({ "/w/a", "/w/b", "/other/c" });
    auto sent = host.received();
    ASSERT_EQ(sent.size(), 1u);
    // Handle and generation are those of the registration. "/other/c" is left out because it is
    // under no root, which is also why swapping it for "/other/d" in the next frame sends nothing.
    EXPECT_EQ(sent[0], R"({"kind":"fileDecorationPaths","handle":5,"generation":9,"paths":["/w/a","/w/b"]})");
    frame({ "/w/a", "/w/b", "/other/d" }); // the same rows under the roots: nothing to say
    EXPECT_TRUE(host.received().empty());
    frame({ "/w/b", "/w/c" }); // scrolled
    // The message carries the whole new list and not the difference: "/w/b" is named again
    // although it was visible before.
    EXPECT_EQ(host.received(), std::vector<std::string> { R"({"kind":"fileDecorationPaths","handle":5,"generation":9,"paths":["/w/b","/w/c"]})" });

    host.link.reset(); // the host exits
    // The lost host is noticed during an ordinary frame, and its provider is then removed without
    // any event from the host.
    frame({ "/w/b" });
    EXPECT_EQ(decorations.provider_count(), 0u);
}

TEST(FileDecorations, PaletteFallbacks)
{
    EXPECT_EQ(decoration_palette_entry("gitDecoration.deletedResourceForeground"), 4);
    EXPECT_EQ(decoration_palette_entry("testing.iconPassed"), 0);
    EXPECT_EQ(decoration_palette_entry("editorError.foreground"), 21);
    // An unknown colour name yields no entry instead of a default one, so the caller has to handle
    // the empty case.
    EXPECT_EQ(decoration_palette_entry("no.such.colour"), std::nullopt);
    // A trailing slash on a root makes no difference and the root counts as inside itself.
    // Matching goes by whole path components, so "/wx/a" is not under "/w".
    EXPECT_TRUE(path_in_roots({ "/w/" }, "/w"));
    EXPECT_FALSE(path_in_roots({ "/w" }, "/wx/a"));
    EXPECT_TRUE(path_in_roots({ "/" }, "/anything"));
}

} // namespace
