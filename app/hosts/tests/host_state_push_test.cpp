/*
 * Tests what the window pushes to extension hosts: when a push may run, what the messages contain,
 * and which extensions, registry entries and documents a host is given. Time is passed in as
 * hand-made instants, so no test has to wait. A push starts with `begin`, which also tells the
 * clock about the focus; `last_input` then supplies the time from which the window state message
 * works out its active flag. The document test uses real files, since trust depends on where a
 * path leads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/hosts/host_state_push.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::hosts::HostPushClock;
using base::json::Value;
using namespace std::chrono_literals;

// Builds an instant from a plain number of milliseconds, so only the distances between instants
// matter in these tests.
base::Instant at(std::chrono::milliseconds ms) { return base::Instant { ms }; }

TEST(HostStatePush, RunsAtMostEvery40Milliseconds)
{
    HostPushClock clock;
    EXPECT_TRUE(clock.begin(at(1000ms), false));
    // Only 39 ms have passed since the push at 1000. The refused call does not restart the
    // interval, or the next one at 1040 would be refused too.
    EXPECT_FALSE(clock.begin(at(1039ms), false));
    EXPECT_TRUE(clock.begin(at(1040ms), false));
    // The interval now counts from 1040, the last push that ran, so 1041 is too early.
    EXPECT_FALSE(clock.begin(at(1041ms), false));
    EXPECT_TRUE(clock.begin(at(5000ms), false));
}

TEST(HostStatePush, TheWindowIsActiveWhileFocusedWithInputLessThanAMinuteOld)
{
    HostPushClock clock;
    // Follows the path of a real push: `last_input` weighs the given input against the focus gain
    // the clock remembers, and the message turns the result into `active`.
    auto state = [&](bool focused, std::optional<base::Instant> input, base::Instant now) {
        return app::hosts::window_state_message(focused, clock.last_input(input), now, true, false, "ayu")["active"].get<bool>();
    };
    // Focused with no input yet: the focus gain counts as input.
    ASSERT_TRUE(clock.begin(at(0ms), true));
    EXPECT_TRUE(state(true, std::nullopt, at(0ms)));
    // The focus gain at 0 is 59,950 ms old, 50 ms short of a minute, so the window still counts as
    // active. At exactly 60,000 ms it no longer does.
    ASSERT_TRUE(clock.begin(at(59'950ms), true));
    EXPECT_TRUE(state(true, std::nullopt, at(59'950ms)));
    ASSERT_TRUE(clock.begin(at(60'000ms), true));
    EXPECT_FALSE(state(true, std::nullopt, at(60'000ms))); // idle for a minute
    EXPECT_TRUE(state(true, at(60'000ms), at(60'000ms)));  // the next input
    EXPECT_FALSE(state(false, at(60'000ms), at(60'000ms))); // never active without focus
    // Focus lost and gained again: a fresh start of the minute.
    ASSERT_TRUE(clock.begin(at(70'000ms), false));
    // The `begin` calls do more than check the interval. The clock learns of the focus only
    // through them, so the unfocused call at 70,000 is what makes this one a new gain.
    ASSERT_TRUE(clock.begin(at(200'000ms), true));
    // The given input is 140 seconds old and would not be enough by itself. The later focus gain
    // at 200,000 counts instead.
    EXPECT_TRUE(state(true, at(60'000ms), at(200'000ms)));
}

TEST(HostStatePush, MessagesCarryTheSettingsThemeKindAndFolders)
{
    // Only two settings are passed on. `other` is dropped, and a setting without a value is sent
    // as null instead of being left out.
    EXPECT_EQ(app::hosts::environment_message(Value { { "ostrel.shell", "/bin/zsh" }, { "other", 1 } }).dump(),
              R"({"kind":"environment","values":{"ostrel.shell":"/bin/zsh","ostrel.extensionLogLevel":null}})");
    // Settings that are not an object are no error: both values go out as null.
    EXPECT_EQ(app::hosts::environment_message(Value::array()).dump(),
              R"({"kind":"environment","values":{"ostrel.shell":null,"ostrel.extensionLogLevel":null}})");
    struct Case {
        bool dark, high_contrast;
        // The high contrast kinds do not follow the order of the plain ones: light is 1 and dark
        // is 2, but dark with high contrast is 3 and light with high contrast is 4.
        int kind;
    } cases[] = { { false, false, 1 }, { true, false, 2 }, { true, true, 3 }, { false, true, 4 } };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::theme_kind(c.dark, c.high_contrast), c.kind) << c.dark << c.high_contrast;
    std::vector<std::filesystem::path> grants { "/a", "/b c" };
    // A null pointer for the folders becomes JSON null, not an empty array. Paths go out as plain
    // text, so the space in `/b c` is not escaped.
    EXPECT_EQ(app::hosts::folders_message("/a/w", nullptr, grants).dump(),
              R"({"kind":"folders","root":"/a/w","folders":null,"grants":["/a","/b c"]})");
}

// `untrusted` says whether the extension supports untrusted workspaces. The default `main` gives
// it code, which it needs in order to be restricted at all.
app::hosts::HostExtension extension(std::string id, bool untrusted, std::vector<std::string> dependencies = {},
                                    std::string main = "./extension.js")
{
    app::hosts::HostExtension out;
    out.identity = std::move(id);
    out.untrusted_supported = untrusted;
    out.extension_dependencies = std::move(dependencies);
    out.main = std::move(main);
    return out;
}

TEST(HostStatePush, TheRestrictedSetHoldsUnsupportedCodeAndItsDependentsTransitively)
{
    std::vector<app::hosts::HostExtension> extensions {
        extension("a.base", false),
        extension("a.theme", false, {}, ""), // no code: nothing to restrict
        extension("b.plugin", true, { "a.base" }),
        extension("c.plugin", true, { "b.plugin" }),
        extension("d.free", true, { "a.theme" }),
    };
    // `a.base` has code and no support. `b.plugin` has support but depends on `a.base`, and
    // `c.plugin` is reached only through `b.plugin`. `d.free` stays out because `a.theme`, its
    // dependency, is not restricted.
    EXPECT_EQ(app::hosts::untrusted_restricted(extensions), (std::set<std::string> { "a.base", "b.plugin", "c.plugin" }));
}

TEST(HostStatePush, FlaggedRegistryEntriesReachOnlyTrustedHostsWithARoot)
{
    // The flag beside each entry marks what needs trust. It decides on the listing but is not part
    // of the message, which carries only the entry's own value.
    std::vector<app::hosts::RegistryEntry> entries { { Value { { "id", "a.free" } }, false },
                                                     { Value { { "id", "b.needs-trust" } }, true } };
    struct Case {
        bool trusted, has_root;
        const char* listed;
    } cases[] = {
        { true, true, R"([{"id":"a.free"},{"id":"b.needs-trust"}])" },
        { true, false, R"([{"id":"a.free"}])" },
        { false, true, R"([{"id":"a.free"}])" },
        { false, false, R"([{"id":"a.free"}])" },
    };
    for (const Case& c : cases) {
        Value message = app::hosts::registry_message(entries, c.trusted, c.has_root);
        EXPECT_EQ(message["kind"], "registry");
        EXPECT_EQ(message["entries"].dump(), c.listed) << c.trusted << c.has_root;
    }
}

TEST(HostStatePush, WhichDocumentsAHostSeesFollowsTrustRootBindingAndWhatItShowed)
{
    using app::hosts::HostDocumentFacts;
    using app::hosts::HostOutlook;
    // Real files: trust goes by where a path really leads.
    base::testing::TempDir dir;
    const std::string t = std::filesystem::canonical(dir.path()).string();
    const std::string w = t + "/work";
    for (const char* file : { "work/trusted/a.txt", "work/other/b.txt", "work/other-b/x.txt", "c.txt" })
        dir.write(file, "x");
    // Only `work/trusted` is trusted; `work/other` and `c.txt` are not.
    std::vector<std::filesystem::path> trusted { w + "/trusted" };
    HostDocumentFacts in_trusted { "file://" + w + "/trusted/a.txt", w + "/trusted/a.txt" };
    HostDocumentFacts in_untrusted { "file://" + w + "/other/b.txt", w + "/other/b.txt" };
    HostDocumentFacts elsewhere { "file://" + t + "/c.txt", t + "/c.txt" };
    // The third member marks an untitled document that belongs to a host. Like the remote document
    // below, it has no path, so neither trusted folders nor a root can match it.
    HostDocumentFacts untitled { "untitled://1/Untitled-1", std::nullopt, true };
    HostDocumentFacts remote { "webdav://conn/d.txt", std::nullopt };
    // A trusted file whose workspace folder is not: its editor carries the untrusted folder.
    HostDocumentFacts marked = in_trusted;
    marked.untrusted_folder = true;
    HostOutlook trusted_host { true, w + "/trusted" };
    // An untrusted host whose root lies inside a trusted folder still gets none of its files.
    HostOutlook untrusted_inside { false, w };
    HostOutlook untrusted_other { false, w + "/other" };
    // The third member binds the session to one document by its URI. `c.txt` lies outside the root
    // `/srv` and is seen all the same, while other documents are not.
    HostOutlook bound { false, "/srv", "file://" + t + "/c.txt" };
    // The table refers to the locals above instead of copying them. `untrusted_inside` has `work`
    // as its root, so both the trusted and the other file lie under it, and the outcome shows
    // trust alone deciding. The mark on `marked` outweighs the trusted path in both directions:
    // the trusted host loses the file and the untrusted host gains it.
    struct Case {
        const char* name;
        const HostOutlook& host;
        const HostDocumentFacts& document;
        bool seen;
    } cases[] = {
        { "trusted host, trusted file", trusted_host, in_trusted, true },
        { "trusted host, untrusted file", trusted_host, in_untrusted, false },
        { "trusted host, host's untitled", trusted_host, untitled, true },
        { "trusted host, remote document", trusted_host, remote, false },
        { "untrusted host, trusted file under its root", untrusted_inside, in_trusted, false },
        { "untrusted host, untrusted file under its root", untrusted_inside, in_untrusted, true },
        { "untrusted host, untrusted file outside its root", untrusted_other, elsewhere, false },
        { "untrusted host, its own folder by whole components", untrusted_other, in_untrusted, true },
        { "untrusted host, untitled", untrusted_inside, untitled, false },
        { "bound session, its document", bound, elsewhere, true },
        { "bound session, another document", bound, remote, false },
        { "trusted host, trusted file of an untrusted workspace folder", trusted_host, marked, false },
        { "untrusted host, trusted file of an untrusted workspace folder under its root", untrusted_inside, marked, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::host_may_see(c.host, c.document, trusted), c.seen) << c.name;
    HostDocumentFacts shown = in_trusted;
    shown.shown_by_host = true;
    // The file is trusted and lies outside this host's root, two reasons to withhold it. Having
    // shown the document outweighs both.
    EXPECT_TRUE(app::hosts::host_may_see(untrusted_other, shown, trusted)) << "a host sees what it showed";
    // The root `work/other` is a text prefix of `work/other-b/x.txt`, so a plain string comparison
    // would let this file through.
    HostDocumentFacts sibling { "file://" + w + "/other-b/x.txt", w + "/other-b/x.txt" };
    EXPECT_FALSE(app::hosts::host_may_see(untrusted_other, sibling, trusted)) << "a root is matched by whole components";
}

} // namespace
