// Which hosts see which diagnostics, and that each is told only what changed.
#include <gtest/gtest.h>

#include "app/hosts/command_host.hpp"
#include "app/hosts/diagnostics_exchange.hpp"
#include "app/hosts/tests/recording_host.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;

// The diagnostics events a host received since the last look (command lists left out).
std::vector<Value> take(app::hosts::testing::RecordingHost& host)
{
    std::vector<Value> out;
    // The exchange leaves the host's list empty, so the next call sees only later events. Events
    // of other kinds are dropped here as well, not kept for another look.
    for (Value& event : std::exchange(host.received, {}))
        if (event.value("kind", "") == "diagnostics")
            out.push_back(std::move(event));
    return out;
}

// Without the last two arguments the host has no root and no documents, which leaves its trust and
// its language flag to decide what it sees.
Catalog catalog(bool trusted, bool language, std::optional<std::string> root = std::nullopt, std::set<std::string> documents = {})
{
    Catalog out;
    out.trusted = trusted;
    out.language = language;
    out.root = std::move(root);
    out.documents = std::move(documents);
    return out;
}

Value told(const std::string& uri, std::vector<Value> items)
{
    // A cleared document is reported with "items" as an empty array, so the empty case is spelled
    // out here and must not become null or a missing member.
    return Value { { "kind", "diagnostics" }, { "uri", uri }, { "items", items.empty() ? Value::array() : Value(items) } };
}

TEST(DiagnosticsExchange, AHostSeesDiagnosticsOfItsOwnTrustInItsDocumentsOrUnderItsRoot)
{
    struct Case {
        const char* what;
        Catalog host;
        std::string uri;
        bool trusted;
        bool accepted;
    };
    // Trust has to match first: a trusted source under "/w" is still refused to an untrusted host
    // rooted there. After that, the trusted command host needs no root, while a language host or
    // an untrusted one is admitted by its root or documents. Roots compare by whole folder names,
    // so "/w" does not cover "/wx/a.ts", and a trailing slash as in "/w/" makes no difference.
    const Case cases[] = {
        { "a trusted command host, a trusted source", catalog(true, false), "file:///elsewhere/a.ts", true, true },
        { "another trust", catalog(true, false), "file:///w/a.ts", false, false },
        { "an untrusted host, a trusted source", catalog(false, false, "/w"), "file:///w/a.ts", true, false },
        { "a language host, under its root", catalog(true, true, "/w"), "file:///w/src/a.ts", true, true },
        { "a language host, a folder beside its root", catalog(true, true, "/w"), "file:///wx/a.ts", true, false },
        { "a language host without a root", catalog(true, true), "file:///w/a.ts", true, false },
        { "one of its documents", catalog(true, true, std::nullopt, { "untitled:1" }), "untitled:1", true, true },
        { "not a file", catalog(false, true, "/w"), "words:/preview", false, false },
        { "an untrusted host under its root", catalog(false, false, "/w/"), "file:///w/a.ts", false, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_accepts_diagnostics(c.host, c.uri, c.trusted), c.accepted) << c.what;
}

TEST(DiagnosticsExchange, EachHostIsToldWhatChangedOfWhatItSeesAndNeverItsOwn)
{
    app::hosts::testing::RecordingHost command, language, untrusted;
    CommandRoutes routes;
    // All diagnostics below come from trusted sources, so the third host must stay silent
    // throughout.
    routes.on_catalog(command.sink, catalog(true, false));
    routes.on_catalog(language.sink, catalog(true, true, "/w"));
    routes.on_catalog(untrusted.sink, catalog(false, false));
    DiagnosticsExchange exchange;
    Value error { { "message", "bad" }, { "severity", 0 } };
    Value warning { { "message", "meh" }, { "severity", 1 } };

    EXPECT_TRUE(exchange.set_window_diagnostics("file:///w/a.ts", true, { error }));
    EXPECT_FALSE(exchange.set_window_diagnostics("file:///w/a.ts", true, { error })) << "the same list again";
    // Stored under the sink of the host that sent it, which lets the push leave it out for that
    // host and still pass it to the language host.
    exchange.set_host_diagnostics(command.sink, "file:///w/a.ts", { warning });
    exchange.push(routes);
    EXPECT_EQ(take(command), (std::vector<Value> { told("file:///w/a.ts", { error }) })) << "its own warning is not sent back";
    // The order matters in this comparison: the host's warning comes before the window's error.
    EXPECT_EQ(take(language), (std::vector<Value> { told("file:///w/a.ts", { warning, error }) }));
    EXPECT_TRUE(take(untrusted).empty());

    exchange.push(routes);
    EXPECT_TRUE(take(command).empty()) << "nothing changed: nothing told";
    EXPECT_TRUE(take(language).empty());

    // The document closes: the window's entry goes, and the hosts hear the empty list.
    EXPECT_TRUE(exchange.keep_window_diagnostics({}));
    // The command host's own warning must go too, or the language host would be told a list
    // holding that warning instead of an empty one.
    exchange.set_host_diagnostics(command.sink, "file:///w/a.ts", {});
    exchange.push(routes);
    EXPECT_EQ(take(command), (std::vector<Value> { told("file:///w/a.ts", {}) }));
    EXPECT_EQ(take(language), (std::vector<Value> { told("file:///w/a.ts", {}) }));

    // A host that went is neither told nor a source any more.
    exchange.set_host_diagnostics(language.sink, "file:///w/b.ts", { warning });
    // The sink is released before the upkeep and the push, so that both find the host already
    // gone.
    language.sink.reset();
    routes.upkeep();
    exchange.push(routes);
    EXPECT_TRUE(take(command).empty());
}

} // namespace
