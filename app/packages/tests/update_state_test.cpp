/*
 * Drives extension updates from check to installation against a TLS registry on loopback, with a
 * fake clock and workers that run inline. Profile owns the surroundings: folders, policy file,
 * state database, registry and the ExtensionUpdateState under test. A test installs copies,
 * publishes releases, then calls poll() repeatedly, and each poll hands the state a new context
 * and lets the driver advance. Jobs go from pending through preparation to ready or, when another
 * Node.js is needed, to node_approval. The queue tests skip the driver and edit the state
 * directly. Profile also changes process-wide settings, so one must be gone before the next is
 * made.
 */
#include "app/packages/update_state.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/packages/registry_urls.hpp"
#include "app/packages/tests/vsix_fixture.hpp"
#include "app/settings/policy_store.hpp"
#include "app/state/log_store.hpp"
#include "app/state/state_db.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/tls_server.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::packages;
using app::state::Entry;
using base::testing::Route;
using base::testing::TempDir;
using base::testing::TlsServer;

// Serves as the context's wall clock in Unix seconds. Storing it in cache.checked makes the last
// check zero seconds old, which holds back the automatic check; a stored 0 means nothing was ever
// checked.
constexpr std::uint64_t start_time = 1'800'000'000;

// extra is raw JSON placed before the closing brace, so it must bring its own leading comma:
// ,"main":"./main.js" gives
// {"publisher":"acme","name":"tools","version":"1.0.0","main":"./main.js"}. Nothing is escaped.
std::string manifest_of(std::string_view name, std::string_view version, std::string_view extra)
{
    return R"({"publisher":"acme","name":")" + std::string(name) + R"(","version":")" + std::string(version) + "\""
        + std::string(extra) + "}";
}

// A release of acme.NAME as the queue holds it.
Entry entry(std::string name, std::string version)
{
    // No download address is set, so such an entry suits the queue and listing tests; an update
    // that is to be fetched needs the entry publish() returns.
    Entry e;
    e.namespace_ = "acme";
    e.name = std::move(name);
    e.version = std::move(version);
    return e;
}

// A profile with an extensions folder, a machine policy file of its own, a state database,
// and a registry on loopback that the program takes for both built-in registries.
struct Profile {
    // Members are destroyed in reverse order, so the directory is declared first: the registry,
    // the database and any staging folders held by state go before it does.
    TempDir dir;
    TlsServer registry { dir.path() };
    // Initialised before the constructor body replaces the origins, so it holds the values the
    // destructor must put back.
    RegistryOrigins saved = builtin_registry_origins();
    fs::path extensions = dir / "profile" / "extensions";
    // Must precede db, whose initialiser already uses it.
    std::shared_ptr<app::state::ExtensionLogs> logs = std::make_shared<app::state::ExtensionLogs>();
    app::state::ProfileState db = app::state::open_profile_state(dir / "profile" / "settings.json",
                                                                 app::state::ostrel_log_channel(logs));
    // Version lines per extension name, latest published first. They are kept because publish()
    // rebuilds the whole response from them.
    std::map<std::string, std::vector<std::string>> listings;
    std::unique_ptr<ExtensionUpdateState> state;
    // The context gets a pointer to this, so what the driver records here outlives the context of
    // a single poll.
    std::uint64_t shown = 0;
    base::Instant now {};
    std::vector<std::string> log_lines;
    bool busy = false;
    bool documents_open = false;
    // Empty unless a test sets it; it stands for the last step of an installation and can make
    // that step fail.
    std::function<base::Result<void>(const fs::path&, const fs::path&, bool)> finish;
    app::settings::VSCodeSettings settings;

    Profile()
    {
        ::setenv("SSL_CERT_FILE", registry.ca_file().c_str(), 1);
        // Only the first origin leads to the test server. The .invalid domain is reserved and
        // never resolves, so a request to the second cannot reach a real host.
        set_builtin_registry_origins({ registry.base_url(), "https://maker.invalid" });
        fs::create_directories(extensions);
        // The umask affects the mode of a new directory, so the chmod that follows sets it to 0755
        // explicitly.
        fs::create_directories(dir / "policy");
        ::chmod((dir / "policy").c_str(), 0755);
        // The test's own user id is passed because the policy file written below belongs to that
        // user.
        app::settings::set_machine_policy_file(dir / "policy" / "policy.json", ::getuid());
        // Comes after the path is set, so that the recheck inside reads this profile's file and
        // not a policy left from before.
        set_policy("{}");
        state = new_extension_update_state({}, now);
        settings.node = fs::path(OSTREL_TEST_NODE);
    }
    ~Profile()
    {
        // The path goes back before the recheck, which then reloads the default policy; otherwise
        // the next test would run under this one's.
        app::settings::set_machine_policy_file(std::string(app::settings::default_machine_policy_path));
        (void)app::settings::recheck_machine_policy();
        set_builtin_registry_origins(saved);
        ::unsetenv("SSL_CERT_FILE");
    }
    // Writes the file and rechecks it at once, so a change made between two polls already holds
    // for the next one.
    void set_policy(const std::string& text)
    {
        EXPECT_TRUE(base::write_file_atomic(dir / "policy" / "policy.json", text, 0644));
        (void)app::settings::recheck_machine_policy();
    }
    // An installed copy as the registry install leaves it (or as a VSIX-file install).
    fs::path install(std::string name, std::string version, std::string extra = "", bool vsix_file = false)
    {
        fs::path package = extensions / ("acme." + name + "-" + version);
        // TempDir::write takes a path below its root, hence the conversion. The manifest goes into
        // the inner "extension" folder; a package.json directly in the outer one would count as
        // unpacked by hand.
        dir.write(fs::relative(package / "extension" / "package.json", dir.path()).string(), manifest_of(name, version, extra));
        // The XML manifest inside the extension folder is what sets a copy installed from a VSIX
        // file apart from a registry install.
        if (vsix_file)
            dir.write(fs::relative(package / "extension.vsixmanifest", dir.path()).string(),
                      R"(<PackageManifest><Metadata><Identity Id=")" + name + R"(" Version=")" + version
                          + R"(" Publisher="acme"/></Metadata></PackageManifest>)");
        return package;
    }
    // A release on the registry: its VSIX and its line in the extension's version listing.
    Entry publish(std::string name, std::string version, std::string extra = "",
                  std::vector<tests::FixtureEntry> files = { { "extension/main.js", "exports.activate = () => {};\n" } })
    {
        std::string manifest = R"(<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0"><Metadata><Identity Id=")"
            + name + R"(" Version=")" + version + R"(" Publisher="acme"/></Metadata></PackageManifest>)";
        // Both manifests are added to whatever files the caller gave, so a caller lists just the
        // payload and must not include them.
        files.push_back({ "extension.vsixmanifest", manifest });
        files.push_back({ "extension/package.json", manifest_of(name, version, extra) });
        std::string path = "/api/acme/" + name + "/" + version + "/file/acme." + name + "-" + version + ".vsix";
        registry.route(path, Route::with_body(tests::make_vsix(files)));
        Entry e;
        e.namespace_ = "acme";
        e.name = name;
        e.version = version;
        e.files.download = registry.base_url() + path;
        auto& lines = listings[name];
        // Inserting at the front puts the latest call first, so publish versions in ascending
        // order: 1.0.0 then 1.2.0 lists 1.2.0, 1.0.0.
        lines.insert(lines.begin(), R"({"namespace":"acme","name":")" + name + R"(","version":")" + version
                                        + R"(","files":{"download":")" + *e.files.download + "\"}}");
        std::string body = R"({"extensions":[)";
        for (std::size_t i = 0; i < lines.size(); ++i)
            body += (i ? "," : "") + lines[i];
        body += R"(],"totalSize":)" + std::to_string(lines.size()) + "}";
        // The query is part of the route, so it has to equal the driver's request character for
        // character. Publishing again replaces the body, and totalSize equals the number of lines,
        // so one page holds the whole listing.
        registry.route("/api/-/query?extensionId=acme." + name + "&includeAllVersions=true&size=50&offset=0",
                       Route::with_body(body));
        return e;
    }
    // Built anew for each poll, so settings, clock and finish take effect from the next call on.
    // The callbacks capture this and read busy and documents_open at the moment they are called.
    UpdateDriverContext context()
    {
        UpdateDriverContext c;
        c.extensions_folder = extensions;
        c.settings = settings;
        c.now = now;
        // Stays fixed while now advances, so a stored check does not age however often a test
        // polls.
        c.unix_now = start_time;
        c.shown_revision = &shown;
        c.extensions_busy = [this] { return busy; };
        c.language_documents_open = [this] { return documents_open; };
        c.save_cache = [this](const app::state::Cache& cache) {
            return app::state::save_extension_update_cache(db.db.db(), cache);
        };
        c.log = [this](const std::string& line) { log_lines.push_back(line); };
        // Workers run at once, so every message waits in the channel for the next poll.
        c.spawn = [](std::function<void()> work) { work(); };
        c.finish_install = finish;
        return c;
    }
    PollResult poll()
    {
        // Fake time moves only here, by 600 ms. The 40 polls of poll_until thus cover 24 seconds
        // of driver time without sleeping.
        now += std::chrono::milliseconds(600);
        auto c = context();
        return run_extension_updates(*state, c);
    }
    // Polls until the status line reads `status` (or gives up after 40 polls).
    std::string poll_until(std::string_view status)
    {
        // The status is compared between polls, so one that is set and replaced within a single
        // poll goes unnoticed. The last status is returned either way, which lets a failed
        // expectation print it.
        for (int i = 0; i < 40 && state->status != status; ++i)
            poll();
        return state->status;
    }
    bool installed(std::string_view folder) const { return fs::exists(extensions / folder / "extension" / "package.json"); }
    // Lists whatever lies in the extensions folder, so a leftover there fails a comparison too.
    // Sorting is needed because directory_iterator has no defined order.
    std::vector<std::string> folders() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(extensions))
            out.push_back(entry.path().filename().string());
        std::ranges::sort(out);
        return out;
    }
};

TEST(ExtensionUpdateDriver, ACheckFindsAReleasePreparesItAndMovesItIntoPlace)
{
    Profile p;
    p.install("tools", "1.0.0", R"(,"main":"./main.js")");
    p.publish("tools", "1.0.0");
    p.publish("tools", "1.2.0", R"(,"main":"./main")");
    p.install("other", "3.0.0");
    // The second extension is already current, so the check must count one update, not two, and
    // leave this folder alone.
    p.publish("other", "3.0.0");

    EXPECT_EQ(p.poll(), PollResult::Redraw) << "the first poll starts the check: nothing was ever checked";
    // The worker has already finished by now, but its message is not read before the next poll.
    EXPECT_EQ(p.state->status, "Checking registries…");
    EXPECT_EQ(p.poll_until("1 updates available"), "1 updates available");
    EXPECT_EQ(app::state::load_extension_update_cache(p.db.db.db()).available.count("acme.tools"), 1u)
        << "the check's result is stored for the next start";
    EXPECT_EQ(p.poll_until("Installed acme.tools 1.2.0"), "Installed acme.tools 1.2.0");
    EXPECT_EQ(p.folders(), (std::vector<std::string> { "acme.other-3.0.0", "acme.tools-1.2.0" }));
    EXPECT_TRUE(fs::exists(p.extensions / "acme.tools-1.2.0" / "extension" / "main.js"))
        << "a main without its .js extension is found with it";
    // Installing takes the release off the stored list, or a restart would offer it again.
    EXPECT_TRUE(app::state::load_extension_update_cache(p.db.db.db()).available.empty());

    // A restart within the interval replays the stored result instead of asking again.
    p.state = new_extension_update_state(app::state::load_extension_update_cache(p.db.db.db()), p.now);
    // Counted before the polls, as the server keeps the requests of the earlier check as well.
    auto before = p.registry.requests().size();
    for (int i = 0; i < 5; ++i)
        p.poll();
    EXPECT_EQ(p.registry.requests().size(), before);
    EXPECT_TRUE(p.state->pending.empty());
}

TEST(ExtensionUpdateDriver, StagedUpdatesWaitWhileExtensionsAreInUse)
{
    Profile p;
    p.install("tools", "1.0.0");
    auto release = p.publish("tools", "2.0.0");
    p.state->cache.checked = start_time; // no automatic check
    // nullopt means the job was accepted; a refusal comes back as the message to show.
    ASSERT_EQ(update_extension(*p.state, release), std::nullopt);
    p.busy = true;
    p.documents_open = true;
    for (int i = 0; i < 6; ++i)
        p.poll();
    ASSERT_EQ(p.state->ready.size(), 1u);
    EXPECT_EQ(p.state->status, "Preparing acme.tools 2.0.0…") << "a running command host leaves the status alone";
    p.busy = false;
    // The documents are still open, so the update now waits for them, and the status says so once
    // the command host is idle.
    EXPECT_EQ(p.poll_until(waiting_for_documents_status), waiting_for_documents_status);
    EXPECT_TRUE(p.installed("acme.tools-1.0.0"));
    // documents_open remains true, so it is this request alone that lets the update through.
    p.state->apply_now = true;
    EXPECT_EQ(p.poll_until("Installed acme.tools 2.0.0"), "Installed acme.tools 2.0.0");
    EXPECT_FALSE(p.state->apply_now) << "the request ends once nothing waits";
    EXPECT_EQ(p.folders(), std::vector<std::string> { "acme.tools-2.0.0" });
}

TEST(ExtensionUpdateDriver, AFailedApplicationPutsEveryCopyBack)
{
    struct Case {
        const char* name;
        std::function<void(Profile&)> arrange;
        std::string status;
        std::vector<std::string> folders;
    };
    // All cases start with 1.0.0 installed and 2.0.0 published. A failure must bring back both
    // 0.9.0 and 1.0.0; a success removes the older registry copies but spares 0.5.0, which came
    // from a VSIX file.
    const std::vector<Case> cases {
        { "the finishing step fails after the new release moved in",
          [](Profile& p) {
              p.install("tools", "0.9.0");
              p.finish = [](const fs::path&, const fs::path& folder, bool) -> base::Result<void> {
                  // Shows that the new release is already in place when the hook runs, so its
                  // failure has to undo a finished move.
                  EXPECT_TRUE(fs::exists(folder / "package.json"));
                  return base::fail("Selected color theme is missing from the update");
              };
          },
          "Could not update acme.tools. Selected color theme is missing from the update",
          { "acme.tools-0.9.0", "acme.tools-1.0.0" } },
        { "a lower VSIX-file copy stays and the older copy beside goes",
          [](Profile& p) { p.install("tools", "0.9.0"); p.install("tools", "0.5.0", "", true); },
          "Installed acme.tools 2.0.0", { "acme.tools-0.5.0", "acme.tools-2.0.0" } },
    };
    for (const auto& c : cases) {
        Profile p;
        p.install("tools", "1.0.0");
        auto release = p.publish("tools", "2.0.0");
        p.state->cache.checked = start_time;
        c.arrange(p);
        ASSERT_EQ(update_extension(*p.state, release), std::nullopt);
        // Stops at either outcome, so a wrong one is reported by the comparison below instead of
        // using up all 20 polls.
        for (int i = 0; i < 20 && p.state->status.rfind("Installed", 0) != 0 && p.state->status.rfind("Could not", 0) != 0; ++i)
            p.poll();
        EXPECT_EQ(p.state->status, c.status) << c.name;
        EXPECT_EQ(p.folders(), c.folders) << c.name;
    }
}

TEST(ExtensionUpdatePreparation, WhatNoLongerAppliesIsKeptWithItsReason)
{
    struct Case {
        const char* name;
        std::function<Entry(Profile&)> arrange;
        bool requested;
        std::string status;
    };
    const std::vector<Case> cases {
        { "uninstalled meanwhile", [](Profile& p) { return p.publish("gone", "2.0.0"); }, true,
          "Kept acme.gone. Extension is no longer installed" },
        { "unpacked by hand",
          [](Profile& p) {
              // The manifest sits directly in the folder, without the inner "extension" directory
              // of a package.
              p.dir.write("profile/extensions/loose/package.json", manifest_of("loose", "1.0.0", ""));
              return p.publish("loose", "2.0.0");
          },
          true, "Kept acme.loose. Only packaged extensions can be updated" },
        { "already newer",
          [](Profile& p) {
              // The installed 3.0.0 is above the offered 2.0.0, and the job is not a requested
              // one, hence the wording about automatic updates.
              p.install("tools", "3.0.0");
              return p.publish("tools", "2.0.0");
          },
          false, "Kept acme.tools. Automatic update no longer applies" },
        { "no entry point",
          [](Profile& p) {
              // The package contains main.js alone, so ./out/extension matches nothing, with or
              // without .js added.
              p.install("tools", "1.0.0");
              return p.publish("tools", "2.0.0", R"(,"main":"./out/extension")");
          },
          true, "Kept acme.tools. Missing extension entry point" },
        // The file is there, but no extension host runs a path that climbs out of the extension.
        { "an entry point by way of the folder above",
          [](Profile& p) {
              p.install("tools", "1.0.0");
              return p.publish("tools", "2.0.0", R"(,"main":"../extension/main.js")");
          },
          true, "Kept acme.tools. Invalid or unavailable extension entry point" },
        { "an entry point given as an absolute path",
          [](Profile& p) {
              p.install("tools", "1.0.0");
              // The file really exists, so the refusal is due to the absolute path and not to a
              // missing file.
              p.dir.write("elsewhere.js", "exports.activate = () => {};\n");
              return p.publish("tools", "2.0.0", R"(,"main":")" + (p.dir / "elsewhere.js").string() + "\"");
          },
          true, "Kept acme.tools. Invalid or unavailable extension entry point" },
        { "a dependent would break",
          [](Profile& p) {
              p.install("tools", "1.0.0");
              // ^1.0.0 covers 1.0.0 up to but not including 2.0.0, so the new release would fall
              // just outside it.
              p.install("user", "1.0.0", R"(,"ostrelDependencies":{"acme.tools":"^1.0.0"})");
              return p.publish("tools", "2.0.0");
          },
          true,
          "Kept acme.tools. Update paused. acme.user requires acme.tools ^1.0.0. Installed version is 2.0.0. "
          "Choose a compatible version in Extensions." },
        { "a missing dependency",
          [](Profile& p) {
              p.install("tools", "1.0.0");
              return p.publish("tools", "2.0.0", R"(,"extensionDependencies":["acme.absent","vscode.git"])");
          },
          true, "Kept acme.tools. Missing dependency acme.absent" },
    };
    for (const auto& c : cases) {
        Profile p;
        p.state->cache.checked = start_time;
        // Queued directly, so that the table can choose between requested and automatic jobs.
        // Arranging happens first, as it yields the release to queue.
        enqueue_update_job(*p.state, UpdateJob { c.arrange(p), c.requested, false });
        for (int i = 0; i < 6 && p.state->status.rfind("Kept", 0) != 0; ++i)
            p.poll();
        EXPECT_EQ(p.state->status, c.status) << c.name;
        // back() on an empty vector is undefined, hence ASSERT.
        ASSERT_FALSE(p.log_lines.empty()) << c.name;
        EXPECT_EQ(p.log_lines.back(), c.status) << c.name << ": the extension log has it too";
        for (const auto& entry : fs::directory_iterator(p.dir / "profile"))
            EXPECT_EQ(entry.path().filename().string().rfind(".ostrel-vsix-", 0), std::string::npos)
                << c.name << ": the staging folder is gone";
    }
}

TEST(ExtensionUpdateQueue, ASecondJobOfOneExtensionReplacesTheFirstUnlessItIsTheSameRelease)
{
    Profile p;
    auto staged = [&](std::string name, std::string version) {
        StagedUpdate s;
        s.job.candidate = entry(std::move(name), std::move(version));
        // Makes a real folder on disk, owned by the staged update, so the test can see it
        // disappear when the update is dropped.
        s.staging = std::make_unique<StagingFolder>(*stage_vsix_directory(p.extensions));
        return s;
    };
    auto& s = *p.state;
    s.ready.push_back(staged("a", "2.0.0"));
    s.node_approval.push_back(staged("b", "2.0.0"));
    s.node_approval.back().node_requirement = std::vector<std::string> { ">=99" };
    s.remember_choice = true;
    // Copied now, because the staged update that owns the folder is destroyed further down.
    const fs::path staging_of_a = s.ready.front().staging->path();
    s.current_job = "acme.c";

    enqueue_update_job(s, UpdateJob { entry("a", "2.0.0"), false, false });
    enqueue_update_job(s, UpdateJob { entry("b", "2.0.0"), false, false });
    // current_job holds an id without a version, so the job for c is dropped although its version
    // differs and it was requested.
    enqueue_update_job(s, UpdateJob { entry("c", "9.0.0"), true, false });
    EXPECT_TRUE(s.pending.empty()) << "staged, awaiting the prompt, or being prepared";
    EXPECT_TRUE(s.remember_choice);

    // Newer releases push out the staged ones of a and b, and the second job for d replaces the
    // first while still pending. The "!" below marks a requested job.
    enqueue_update_job(s, UpdateJob { entry("a", "2.1.0"), false, false });
    enqueue_update_job(s, UpdateJob { entry("b", "3.0.0"), false, false });
    enqueue_update_job(s, UpdateJob { entry("d", "1.0.0"), false, false });
    enqueue_update_job(s, UpdateJob { entry("d", "1.1.0"), true, false });
    std::vector<std::string> pending;
    for (const auto& job : s.pending)
        pending.push_back(job.candidate.name + "@" + job.candidate.version + (job.requested ? "!" : ""));
    EXPECT_EQ(pending, (std::vector<std::string> { "a@2.1.0", "b@3.0.0", "d@1.1.0!" }));
    EXPECT_TRUE(s.ready.empty());
    EXPECT_TRUE(s.node_approval.empty());
    EXPECT_FALSE(s.remember_choice) << "the prompt's subject went";
    EXPECT_FALSE(fs::exists(staging_of_a)) << "a replaced staged update is released";
}

TEST(ExtensionUpdateQueue, AnUninstalledExtensionLeavesTheCacheAndEveryQueue)
{
    Profile p;
    auto staged = [&](std::string name) {
        StagedUpdate s;
        s.job.candidate = entry(std::move(name), "2.0.0");
        s.staging = std::make_unique<StagingFolder>(*stage_vsix_directory(p.extensions));
        return s;
    };
    auto& s = *p.state;
    // Both extensions get the same entries in the cache and in pending, so the checks show that
    // one is removed and the other left alone.
    for (const char* name : { "gone", "kept" }) {
        const std::string id = std::string("acme.") + name;
        s.cache.available[id] = entry(name, "2.0.0");
        s.cache.needs_node[id] = "2.0.0";
        s.cache.deferred[id] = "2.0.0";
        s.pending.push_back(UpdateJob { entry(name, "3.0.0"), true, false });
    }
    s.ready.push_back(staged("gone"));
    s.node_approval.push_back(staged("gone"));
    s.node_approval.push_back(staged("kept"));
    // A fourth holder of staged packages beside the queues; an entry forgotten here would keep its
    // folder on disk.
    s.staged_for_reuse.emplace("acme.gone", staged("gone"));
    s.remember_choice = true;
    s.apply_now = true;
    const fs::path staging = s.ready.front().staging->path();
    const std::uint64_t revision = s.revision;

    forget_extension(s, "acme.gone");
    EXPECT_EQ(s.cache.available.size(), 1u);
    EXPECT_TRUE(s.cache.available.contains("acme.kept"));
    EXPECT_FALSE(s.cache.needs_node.contains("acme.gone"));
    EXPECT_FALSE(s.cache.deferred.contains("acme.gone"));
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.pending.front().candidate.name, "kept");
    EXPECT_TRUE(s.ready.empty());
    ASSERT_EQ(s.node_approval.size(), 1u);
    EXPECT_EQ(s.node_approval.front().id(), "acme.kept");
    EXPECT_TRUE(s.staged_for_reuse.empty());
    // The removed update was first in line. The next one becomes the prompt's subject and must not
    // inherit a tick meant for the other.
    EXPECT_FALSE(s.remember_choice) << "the prompt's subject went";
    EXPECT_FALSE(s.apply_now) << "nothing waits to be applied";
    EXPECT_FALSE(fs::exists(staging)) << "its staged packages are deleted";
    EXPECT_GT(s.revision, revision) << "the pages show the change";
}

TEST(ExtensionUpdateNodePrompt, AnUpdateNeedingNodeWaitsForTheAnswerAndTheAnswerSettlesIt)
{
    Profile p;
    p.install("tools", "1.0.0");
    p.install("lint", "1.0.0");
    // The two ranges, 99 and up against 98 up to 99, are far above the Node.js the tests run with,
    // so both updates end in the approval queue.
    auto tools = p.publish("tools", "2.0.0", R"(,"main":"./main.js","engines":{"node":">=99.0.0"})");
    auto lint = p.publish("lint", "2.0.0", R"(,"main":"./main.js","engines":{"node":">=98.0.0 <99"})");
    p.state->cache.checked = start_time;
    ASSERT_EQ(update_extension(*p.state, tools), std::nullopt);
    ASSERT_EQ(update_extension(*p.state, lint), std::nullopt);
    for (int i = 0; i < 12 && p.state->node_approval.size() < 2; ++i)
        p.poll();
    ASSERT_EQ(p.state->node_approval.size(), 2u);
    EXPECT_EQ(p.state->status, "acme.lint requires Node.js approval");
    EXPECT_EQ(app::state::load_extension_update_cache(p.db.db.db()).needs_node,
              (std::map<std::string, std::string> { { "acme.lint", "2.0.0" }, { "acme.tools", "2.0.0" } }));

    // The subject is the update queued first, although the status names the one that arrived last.
    const StagedUpdate* subject = node_prompt_subject(*p.state);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(node_prompt_message(*subject),
              "Updating acme.tools from 1.0.0 to 2.0.0 requires Node.js 22.15 or newer matching >=99.0.0. Download a "
              "compatible runtime into Ostrel?");
    // A tick counts only when id and version are those of the prompt on show.
    EXPECT_FALSE(set_remember_node_choice(*p.state, "acme.lint", "2.0.0", true)) << "not the prompt's subject";
    EXPECT_TRUE(set_remember_node_choice(*p.state, "acme.tools", "2.0.0", true));

    auto c = p.context();
    auto stale = answer_node_prompt(*p.state, c, { "acme.tools", "1.5.0", false, NodeDecision::Allow });
    EXPECT_FALSE(stale.changed) << "a click on a prompt that moved on is ignored";
    auto kept = answer_node_prompt(*p.state, c, { "acme.tools", "2.0.0", false, NodeDecision::Keep });
    EXPECT_TRUE(kept.changed);
    // The answer carries the decision to remember because the box was ticked above; the later
    // answer for acme.lint, unticked, yields nullopt.
    EXPECT_EQ(kept.remember, app::settings::updates::Decision::Keep);
    EXPECT_EQ(p.state->status, "Kept acme.tools 1.0.0");
    // The kept version is stored, so the choice is still known after a restart.
    EXPECT_EQ(app::state::load_extension_update_cache(p.db.db.db()).deferred,
              (std::map<std::string, std::string> { { "acme.tools", "2.0.0" } }));
    EXPECT_FALSE(p.state->remember_choice) << "the next prompt starts unticked";

    // Fetched again, since the answer removed the front entry and the old pointer may no longer be
    // valid.
    subject = node_prompt_subject(*p.state);
    ASSERT_NE(subject, nullptr);
    EXPECT_EQ(subject->id(), "acme.lint");
    auto later = answer_node_prompt(*p.state, c, { "acme.lint", "2.0.0", false, NodeDecision::None });
    EXPECT_EQ(later.remember, std::nullopt);
    // The None answer has already closed this prompt, so a late Allow finds nothing to act on.
    auto allow_after = answer_node_prompt(*p.state, c, { "acme.lint", "2.0.0", false, NodeDecision::Allow });
    EXPECT_FALSE(allow_after.changed);
    EXPECT_EQ(node_prompt_subject(*p.state), nullptr);
    EXPECT_TRUE(p.installed("acme.tools-1.0.0"));
    EXPECT_TRUE(p.installed("acme.lint-1.0.0"));

    // Remembered "keep": the next update that needs Node.js is kept without asking.
    p.settings.updates.extensions["acme.tools"].runtime = app::settings::updates::Decision::Keep;
    auto tools3 = p.publish("tools", "3.0.0", R"(,"main":"./main.js","engines":{"node":">=99.0.0"})");
    // The release is 3.0.0, so the deferral of 2.0.0 stored earlier does not name it; the
    // remembered setting decides.
    enqueue_update_job(*p.state, UpdateJob { tools3, false, false });
    p.poll_until("Kept acme.tools. A different Node.js version is required.");
    EXPECT_EQ(p.state->status, "Kept acme.tools. A different Node.js version is required.");
    EXPECT_TRUE(p.state->node_approval.empty());
}

TEST(ExtensionUpdateDriver, APolicyThatForbidsUpdatesEmptiesTheQueuesAndRefusesTheCommands)
{
    Profile p;
    p.install("tools", "1.0.0");
    auto release = p.publish("tools", "2.0.0");
    p.state->cache.checked = start_time;
    ASSERT_EQ(update_extension(*p.state, release), std::nullopt);
    // The policy changes while a job is queued, so the next poll has to drop work it had already
    // accepted.
    p.set_policy(R"({"Distribution": {"AllowExtensionUpdates": false}})");
    EXPECT_EQ(p.poll(), PollResult::Redraw);
    EXPECT_EQ(p.state->status, "Extension updates disabled by organization policy");
    EXPECT_TRUE(p.state->pending.empty());
    // Zero again means never checked, which is why a check starts as soon as the policy allows it.
    EXPECT_EQ(p.state->cache.checked, 0u);
    // The status is written once; further polls under the same policy ask for no redraw.
    EXPECT_EQ(p.poll(), PollResult::Nothing);
    auto c = p.context();
    EXPECT_EQ(check_extension_updates(*p.state, c, true), "Extension updates are disabled by organization policy");
    // Refused even without a context, and without waiting for a poll.
    EXPECT_EQ(update_extension(*p.state, release), "Extension updates are disabled by organization policy");

    p.set_policy("{}");
    EXPECT_EQ(p.poll_until("1 updates available"), "1 updates available") << "an empty cache checks at once";
    EXPECT_EQ(p.poll_until("Installed acme.tools 2.0.0"), "Installed acme.tools 2.0.0");
}

} // namespace

namespace {

TEST(ExtensionUpdateVersions, TheListingLoadsIntoTheStateTogglesAwayAndAFailureReachesTheStatus)
{
    Profile p;
    p.settings.updates.check = false; // no automatic check writes the status meanwhile
    p.publish("tools", "1.0.0");
    p.publish("tools", "2.0.0");
    auto& s = *p.state;
    auto spawn = [](std::function<void()> work) { work(); };
    const std::uint64_t revision = s.revision;
    toggle_extension_versions(s, entry("tools", "1.0.0"), spawn);
    EXPECT_EQ(s.status, "Loading versions…");
    EXPECT_GT(s.revision, revision);
    // The worker ran inside the call, yet its result lies in the channel until a poll collects it.
    EXPECT_FALSE(s.versions) << "the listing arrives through the driver";
    for (int i = 0; i < 10 && !s.versions; ++i)
        p.poll();
    ASSERT_TRUE(s.versions);
    EXPECT_EQ(s.versions->first, "acme.tools");
    std::vector<std::string> versions;
    for (const auto& e : s.versions->second)
        versions.push_back(e.version);
    EXPECT_EQ(versions, (std::vector<std::string> { "2.0.0", "1.0.0" }));

    // "Tools" differs from the loaded "tools" in case and in version, and still counts as the same
    // extension.
    toggle_extension_versions(s, entry("Tools", "2.0.0"), spawn);
    EXPECT_FALSE(s.versions) << "the same extension's listing is hidden again";

    Route broken;
    broken.status = 500;
    broken.reason = "Internal Server Error";
    // Has to be the same query that publish() registers, with just the name changed, for the
    // request to meet this answer.
    p.registry.route("/api/-/query?extensionId=acme.gone&includeAllVersions=true&size=50&offset=0", broken);
    toggle_extension_versions(s, entry("gone", "1.0.0"), spawn);
    // Ends as soon as the loading text is replaced, whatever replaces it; the check below then
    // looks for the response code in it.
    for (int i = 0; i < 10 && s.status == "Loading versions…"; ++i)
        p.poll();
    EXPECT_NE(s.status.find("500"), std::string::npos) << s.status;
    EXPECT_FALSE(s.versions);
}

} // namespace
