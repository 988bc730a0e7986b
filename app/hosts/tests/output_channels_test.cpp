/*
 * Feeds output events of hosts to OutputChannels and checks the channel list, the one shown
 * channel and the outcome of events. An event usually starts as JSON, is read by
 * read_output_event, and is then applied under the id of the host that sent it. The outcome tells
 * the caller whether to take the focus and whether the shown channel closed. In the two-host test
 * the events run in sequence on one OutputChannels, so later expectations depend on earlier
 * events.
 */
#include <gtest/gtest.h>

#include "app/hosts/output_channels.hpp"
#include "base/utf8.hpp"

namespace {

using app::hosts::OutputChannels;
using app::hosts::read_output_event;

// Applies one event text from `host`; the event must read.
app::hosts::OutputOutcome apply(OutputChannels& channels, std::uint64_t host, const char* json)
{
    auto event = read_output_event(base::json::Value::parse(json));
    EXPECT_TRUE(event) << json << ": " << (event ? "" : event.error().chain());
    // A failed read gives an empty outcome, so the test goes on to report its other failures
    // instead of reading a missing event.
    return event ? channels.apply(host, *event) : app::hosts::OutputOutcome {};
}

TEST(OutputChannels, EventsReadAsAWholeOrFail)
{
    struct Case {
        const char* json;
        const char* error; // nullptr: reads
    };
    // A negative handle fails with the same message as an absent one. The fields needed depend on
    // the action: replace needs text and show needs preserveFocus, while dispose reads with the
    // handle alone.
    const Case cases[] = {
        { R"({"handle":1,"action":"create","name":"Git","owner":"vscode.git"})", nullptr },
        { R"({"handle":1,"action":"show","preserveFocus":true})", nullptr },
        { R"({"handle":1,"action":"dispose"})", nullptr },
        { R"({"handle":1,"action":"replace"})", "Output event: missing field `text`" },
        { R"({"handle":1,"action":"show"})", "Output event: missing field `preserveFocus`" },
        { R"({"action":"hide"})", "Output event: missing field `handle`" },
        { R"({"handle":-1,"action":"hide"})", "Output event: missing field `handle`" },
        { R"({"handle":1,"action":"clear"})",
          "Output event: unknown variant `clear`, expected one of `create`, `append`, `replace`, `show`, `hide`, `dispose`" },
    };
    for (const Case& c : cases) {
        auto event = read_output_event(base::json::Value::parse(c.json));
        if (!c.error)
            EXPECT_TRUE(event) << c.json;
        else
            EXPECT_EQ(event ? std::string("read") : event.error().chain(), c.error) << c.json;
    }
}

TEST(OutputChannels, ChannelsOfTwoHostsStayApartAndOneIsShownAtATime)
{
    OutputChannels channels;
    apply(channels, 1, R"({"handle":1,"action":"create","name":"Git","owner":"vscode.git"})");
    // Both hosts use handle 1, so a channel is found by host and handle together.
    apply(channels, 2, R"({"handle":1,"action":"create","name":"TypeScript","owner":"vscode.ts"})");
    apply(channels, 1, R"({"handle":1,"action":"append","text":"fetch\n"})");
    apply(channels, 2, R"({"handle":1,"action":"replace","text":"ready"})");
    // Nobody created handle 9: the text is dropped and no channel is made for it.
    apply(channels, 2, R"({"handle":9,"action":"append","text":"unknown handle"})");
    ASSERT_EQ(channels.channels().size(), 2u);
    EXPECT_EQ(channels.channels()[0].text, "fetch\n");
    EXPECT_EQ(channels.channels()[1].text, "ready");

    // take_focus is the opposite of preserveFocus.
    EXPECT_TRUE(apply(channels, 1, R"({"handle":1,"action":"show","preserveFocus":false})").take_focus);
    EXPECT_FALSE(apply(channels, 2, R"({"handle":1,"action":"show","preserveFocus":true})").take_focus);
    EXPECT_EQ(channels.shown_index(), 1u);
    // Hiding the channel that is not shown changes nothing; hiding the shown one closes it.
    EXPECT_FALSE(apply(channels, 1, R"({"handle":1,"action":"hide"})").shown_closed);
    EXPECT_EQ(channels.shown_index(), 1u);
    EXPECT_TRUE(apply(channels, 2, R"({"handle":1,"action":"dispose"})").shown_closed);
    EXPECT_EQ(channels.shown(), nullptr);
    EXPECT_EQ(channels.channels().size(), 1u);

    // A host that exits takes its channels, and the shown one closes.
    channels.show_index(0);
    EXPECT_TRUE(channels.remove_host(1));
    EXPECT_TRUE(channels.channels().empty());
    // Removing the host already closed the shown channel, so there is nothing left to hide.
    EXPECT_FALSE(channels.hide());
}

TEST(OutputChannels, TextKeepsItsLastFourMebibytesOnACharacterBoundary)
{
    struct Case {
        std::string text;
        std::size_t kept;
    };
    // With the two-byte character the text is limit + 1 bytes. Dropping one byte would leave half
    // of that character, so both go and limit - 1 bytes remain.
    const std::size_t limit = app::hosts::output_text_limit;
    // "é" is two bytes: a cut that would fall inside it moves forward past it.
    const Case cases[] = {
        { std::string(limit, 'a'), limit },
        { std::string(limit + 5, 'a'), limit },
        { "\u00E9" + std::string(limit - 1, 'a'), limit - 1 },
    };
    for (const Case& c : cases) {
        OutputChannels channels;
        apply(channels, 1, R"({"handle":1,"action":"create","name":"Log","owner":"x"})");
        app::hosts::OutputEvent append { 1, app::hosts::output::Append { c.text } };
        channels.apply(1, append);
        EXPECT_EQ(channels.channels()[0].text.size(), c.kept);
        EXPECT_TRUE(base::utf8::is_valid(channels.channels()[0].text));
    }
}

} // namespace
