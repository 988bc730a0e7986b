/*
 * Tests the extension update check in two halves that meet in CheckOutcomes. The first test runs
 * run_update_check on a temporary extensions folder and a local TLS registry and reads back what
 * each installed copy is offered. The second hands ready-made outcomes to apply_check_outcomes and
 * inspects the cache, the queued jobs and the status text. The first test changes process-wide
 * settings, the registry origins and SSL_CERT_FILE, and undoes this at its end.
 */
#include "app/packages/extension_updates.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/packages/registry_urls.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using app::state::Entry;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

// The arguments are spliced into JSON unescaped, so they must hold no quotes or backslashes. The
// download address is under .invalid, a reserved domain that never resolves, so a check that tried
// to fetch the file would fail.
std::string release(std::string_view name, std::string_view version, bool pre_release = false)
{
    return R"({"namespace":"acme","name":")" + std::string(name) + R"(","version":")" + std::string(version)
        + R"(","preRelease":)" + (pre_release ? "true" : "false") + R"(,"files":{"download":"https://x.invalid/api/f.vsix"}})";
}

std::string describe(const CheckOutcome& outcome)
{
    if (const auto* failed = std::get_if<CheckFailed>(&outcome))
        return "failed: " + failed->error;
    if (const auto* entry = std::get_if<Entry>(&outcome))
        return "update " + entry->version;
    return "none";
}

TEST(ExtensionUpdateCheck, EachInstalledCopyIsOfferedTheNewestReleaseOfItsOwnChannel)
{
    TempDir dir;
    TlsServer registry { dir.path() };
    // The origins outlive this test, so the present ones are kept for the last lines; later tests
    // would otherwise ask a server that is gone.
    auto saved = builtin_registry_origins();
    ::setenv("SSL_CERT_FILE", registry.ca_file().c_str(), 1);
    set_builtin_registry_origins({ registry.base_url(), "https://maker.invalid" });
    // The package sits one level down, in extension. With vsix_file a manifest is written beside
    // that folder, which makes the copy count as installed from a VSIX file.
    auto install = [&](std::string name, std::string version, bool vsix_file = false) {
        std::string folder = "extensions/acme." + name + "-" + version;
        dir.write(folder + "/extension/package.json",
                  R"({"publisher":"acme","name":")" + name + R"(","version":")" + version + "\"}");
        if (vsix_file)
            dir.write(folder + "/extension.vsixmanifest",
                      R"(<PackageManifest><Metadata><Identity Id=")" + name + R"(" Version=")" + version
                          + R"(" Publisher="acme"/></Metadata></PackageManifest>)");
    };
    // The route holds the full query, so the check gets this answer only if it asks with exactly
    // these parameters. totalSize equals the entries given, so one page is the whole list.
    auto listing = [&](std::string name, std::vector<std::string> entries) {
        std::string body = R"({"extensions":[)";
        for (std::size_t i = 0; i < entries.size(); ++i)
            body += (i ? "," : "") + entries[i];
        body += R"(],"totalSize":)" + std::to_string(entries.size()) + "}";
        registry.route("/api/-/query?extensionId=acme." + name + "&includeAllVersions=true&size=50&offset=0",
                       Route::with_body(body));
    };
    // 2.0.0-beta.1 is the highest version but a pre-release, and the installed 1.0.0 is not, so
    // 1.5.0 is the offer.
    install("tools", "1.0.0");
    listing("tools", { release("tools", "2.0.0-beta.1", true), release("tools", "1.5.0"), release("tools", "1.0.0") });
    // The reverse case: a pre-release copy is offered 1.1.0-beta.2 and not the plain 1.1.0.
    install("beta", "1.0.0-beta.1");
    listing("beta", { release("beta", "1.1.0"), release("beta", "1.1.0-beta.2", true), release("beta", "1.0.0-beta.1", true) });
    // The listing has nothing above the installed 3.0.0, and a version text without numbers must
    // not count as newer.
    install("same", "3.0.0");
    listing("same", { release("same", "3.0.0"), release("same", "latest") });
    // With no listing routed, the query is answered with 404, which must show as a failure and not
    // as "none".
    install("gone", "1.0.0");
    install("local", "1.0.0", true);
    // A newer release is listed on purpose: the copy is then missing from the first result because
    // of how it was installed, not for want of an update.
    listing("local", { release("local", "9.0.0") });

    app::settings::updates::Preferences preferences;
    std::map<std::string, std::string> found;
    for (const auto& [id, outcome] : run_update_check(dir / "extensions", preferences))
        found[id] = describe(outcome);
    EXPECT_EQ(found, (std::map<std::string, std::string> {
                         { "acme.beta", "update 1.1.0-beta.2" },
                         { "acme.gone", "failed: Download failed (404 Not Found)" },
                         { "acme.same", "none" },
                         { "acme.tools", "update 1.5.0" },
                     }))
        << "a VSIX-file install is left alone";
    preferences.extensions["acme.local"].automatic = true;
    bool local_checked = false;
    for (const auto& [id, outcome] : run_update_check(dir / "extensions", preferences))
        local_checked |= id == "acme.local" && describe(outcome) == "update 9.0.0";
    EXPECT_TRUE(local_checked) << "unless its own automatic setting is on";

    // A failed EXPECT lets the test run on to this restore; a failed ASSERT above would return
    // before it.
    set_builtin_registry_origins(saved);
    ::unsetenv("SSL_CERT_FILE");
}

TEST(ExtensionUpdateCheck, AFinishedCheckRewritesTheAvailableMapAndQueuesWhatInstallsByItself)
{
    auto entry = [](std::string version) {
        Entry e;
        e.namespace_ = "acme";
        e.version = std::move(version);
        return e;
    };
    app::state::Cache cache;
    // Three old entries with three fates: failing is kept because a failed check says nothing new,
    // current goes because no update was found, and gone goes because no outcome names it.
    cache.available = { { "acme.failing", entry("2.0.0") }, { "acme.current", entry("1.1.0") }, { "acme.gone", entry("5.0.0") } };
    // A note survives only while its version is still the one offered: new stays at 2.0.0, moved
    // is now at 1.2.0, and current has no update.
    cache.needs_node = { { "acme.new", "2.0.0" }, { "acme.moved", "1.0.0" }, { "acme.current", "1.1.0" } };
    cache.deferred = { { "acme.new", "2.0.0" } };
    const CheckOutcomes outcomes {
        { "acme.current", NoUpdate {} },
        { "acme.failing", CheckFailed { "Download failed (500 Internal Server Error)" } },
        { "acme.manual", entry("3.0.0") },
        { "acme.moved", entry("1.2.0") },
        { "acme.new", entry("2.0.0") },
    };
    app::settings::updates::Preferences preferences;
    preferences.extensions["acme.manual"].automatic = false;

    auto applied = apply_check_outcomes(cache, outcomes, preferences, false, 1'700'000'000);
    std::vector<std::string> available;
    for (const auto& [id, e] : cache.available)
        available.push_back(id + "@" + e.version);
    EXPECT_EQ(available, (std::vector<std::string> { "acme.failing@2.0.0", "acme.manual@3.0.0", "acme.moved@1.2.0", "acme.new@2.0.0" }));
    EXPECT_EQ(cache.needs_node, (std::map<std::string, std::string> { { "acme.new", "2.0.0" } }));
    EXPECT_TRUE(cache.deferred.empty());
    EXPECT_EQ(cache.checked, 1'700'000'000u);
    std::vector<std::string> jobs;
    for (const auto& job : applied.jobs)
        jobs.push_back(job.candidate.version + (job.requested ? " requested" : ""));
    EXPECT_EQ(jobs, (std::vector<std::string> { "1.2.0", "2.0.0" })) << "the manual one waits";
    // The 4 counts the available map, not the three updates just found: the kept entry for
    // acme.failing is included.
    EXPECT_EQ(applied.status, "4 updates available · 1 checks failed. acme.failing: Download failed (500 Internal Server Error)");

    // This runs on the cache the first call left. The three found releases are queued, the manual
    // one among them, while acme.failing is not, although it is still listed as available.
    auto all = apply_check_outcomes(cache, outcomes, preferences, true, 1'700'000'001);
    ASSERT_EQ(all.jobs.size(), 3u) << "Update All queues every release found";
    EXPECT_TRUE(all.jobs.front().requested);
}

} // namespace
