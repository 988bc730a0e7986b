// The paste and drop providers hosts announce: each host's list replaces its last one, hosts
// that went are dropped, and a document's hosts are those that listed the mode for it.
#include <gtest/gtest.h>

#include "app/hosts/command_host.hpp"
#include "app/window/editor/data_transfers.hpp"

namespace {

using Value = base::json::Value;
using app::window::HostTransferProviders;

// A host that ignores what it is sent. The tests need only its identity and lifetime: each call
// makes a separate host, which has gone once its last shared pointer is released.
std::shared_ptr<app::hosts::HostSink> sink()
{
    return std::make_shared<app::hosts::HostSink>([](Value) {});
}

// The message a host sends to announce its providers, where `docs` is its complete list and not a
// change to the last one.
Value providers(Value docs) { return Value { { "kind", "transferProviders" }, { "docs", std::move(docs) } }; }

TEST(DataTransferProviders, EachHostsListReplacesItsLastAndGoneHostsAreDropped)
{
    std::vector<HostTransferProviders> list;
    auto first = sink();
    auto second = sink();
    // "paste" is listed twice for a.md, yet the first case below expects the host once, so a
    // repeated mode must not repeat the host.
    ASSERT_TRUE(apply_transfer_providers(list, first,
        providers(Value::parse(
            R"([{"uri":"file:///a.md","modes":["paste","paste"]},{"uri":"file:///b.txt","modes":["drop"]}])"))));
    ASSERT_TRUE(apply_transfer_providers(
        list, second, providers(Value::parse(R"([{"uri":"file:///a.md","modes":["drop"]}])"))));
    {
        // The cases hold copies of the host pointers. They live in a block of their own so that
        // these copies are gone before `second.reset()` below, which must release the last one.
        struct Case {
            const char* uri;
            const char* mode;
            std::vector<std::shared_ptr<app::hosts::HostSink>> hosts;
        };
        const Case cases[] = {
            { "file:///a.md", "paste", { first } },
            { "file:///a.md", "drop", { second } },
            { "file:///b.txt", "drop", { first } },
            { "file:///b.txt", "paste", {} },
            { "file:///c.md", "paste", {} },
        };
        for (const auto& c : cases)
            EXPECT_EQ(app::window::transfer_hosts_for(list, c.uri, c.mode), c.hosts) << c.uri << " " << c.mode;
    }

    // An empty list is valid and withdraws everything the host offered before.
    ASSERT_TRUE(apply_transfer_providers(list, first, providers(Value::array())));
    EXPECT_TRUE(app::window::transfer_hosts_for(list, "file:///a.md", "paste").empty())
        << "a host's new list replaces its last";
    // Nothing has updated the list since the host went, so its entry may still be there; the
    // lookup itself has to pass over it.
    second.reset();
    EXPECT_TRUE(app::window::transfer_hosts_for(list, "file:///a.md", "drop").empty())
        << "a host that went offers nothing";
    // The one entry left belongs to the first host, which keeps its place even with an empty list.
    ASSERT_TRUE(apply_transfer_providers(list, first, providers(Value::array())));
    EXPECT_EQ(list.size(), 1u) << "the gone host's entry is dropped on the next update";

    // Two malformed messages: a document without "modes", then a message without "docs". Both must
    // be refused before the list is touched.
    auto bad = apply_transfer_providers(list, first, providers(Value::parse(R"([{"uri":"file:///a.md"}])")));
    EXPECT_FALSE(bad);
    EXPECT_FALSE(apply_transfer_providers(list, first, Value { { "kind", "transferProviders" } }));
    EXPECT_EQ(list.size(), 1u) << "a malformed list changes nothing";
}

// A rule is known by its host and handle together: both hosts use handle 1 here without replacing
// each other's rule.
TEST(HostCommentRules, TheLastLiveRuleForALanguageWinsAndARegistrationRemovesOnlyItsOwn)
{
    std::vector<app::window::HostCommentRule> rules;
    auto first = sink();
    auto second = sink();
    // Builds a rule message. With a null `line` the "comments" member is left out, which withdraws
    // the registration instead of setting an empty comment.
    auto rule = [](int handle, const char* language, const char* line) {
        Value event { { "kind", "commentRule" }, { "handle", handle }, { "language", language } };
        if (line)
            event["comments"] = Value { { "lineComment", line } };
        return event;
    };
    // Gives the line comment in force for a language, or "none" when no live rule covers it.
    auto tokens = [&](const char* language) {
        auto found = app::window::host_comment_tokens(rules, language);
        return found ? found->value("lineComment", std::string()) : std::string("none");
    };
    ASSERT_TRUE(apply_comment_rule(rules, first, rule(1, "lisp", ";")));
    ASSERT_TRUE(apply_comment_rule(rules, first, rule(2, "lisp", ";;")));
    ASSERT_TRUE(apply_comment_rule(rules, second, rule(1, "lisp", "#")));
    EXPECT_EQ(tokens("lisp"), "#") << "the rule received last wins";
    EXPECT_EQ(tokens("python"), "none");
    ASSERT_TRUE(apply_comment_rule(rules, first, rule(2, "lisp", nullptr)));
    // What remains is the first host's handle 1 (";") and the second host's handle 1 ("#").
    EXPECT_EQ(rules.size(), 2u) << "withdrawing one registration leaves the host's other rule";
    second.reset();
    // The lookup skips the gone host's rule although no message has removed it yet, and falls back
    // to ";".
    EXPECT_EQ(tokens("lisp"), ";") << "once its host has gone the earlier rule applies again";
    // The same host and handle again, so this replaces ";" and does not add a rule. The update
    // also clears out the gone host's "#", which takes the list from two rules to one.
    ASSERT_TRUE(apply_comment_rule(rules, first, rule(1, "lisp", "%")));
    EXPECT_EQ(tokens("lisp"), "%");
    EXPECT_EQ(rules.size(), 1u) << "the gone host's rule is dropped and the replaced one moves to the end";
    // Without a handle the message cannot be matched to a registration, so it is refused.
    EXPECT_FALSE(apply_comment_rule(rules, first, Value { { "kind", "commentRule" }, { "language", "lisp" } }));
}

} // namespace
