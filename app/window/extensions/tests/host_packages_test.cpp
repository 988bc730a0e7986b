// The end of an extension rebuild: running command hosts are told the new package list with
// "retiring" and retired, runtime discovery runs again and the package ids get their logs.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/settings/settings_json.hpp"
#include "app/state/log_store.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/semver.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

void write_extension(const fs::path& extensions, const std::string& name)
{
    fs::path folder = extensions / ("acme." + name + "-1.0.0");
    fs::create_directories(folder);
    std::ofstream(folder / "package.json") << Value { { "name", name }, { "publisher", "acme" }, { "version", "1.0.0" },
        { "main", "extension.js" }, { "engines", { { "vscode", "^1.90.0" } } } }.dump();
    std::ofstream(folder / "extension.js") << "exports.activate = () => {};\n";
}

// The requests a scripted host recorded that `keep` picks, once there are `count` of them.
template <typename Keep>
std::vector<Value> recorded(const fs::path& file, std::size_t count, Keep keep)
{
    std::vector<Value> out;
    for (int i = 0;; ++i) {
        out.clear();
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            if (auto parsed = Value::parse(line, nullptr, false); !parsed.is_discarded() && keep(parsed))
                out.push_back(parsed);
        if (out.size() >= count || i == 3000)
            return out;
        std::this_thread::sleep_for(10ms);
    }
}

// The window events of `kind` a scripted host recorded, once there are `count` of them.
std::vector<Value> window_events(const fs::path& file, std::string_view kind, std::size_t count)
{
    auto events = recorded(file, count, [&](const Value& request) {
        return request.value("type", "") == "window" && request["event"].value("kind", "") == kind;
    });
    for (Value& event : events)
        event = event["event"];
    return events;
}

std::vector<Value> registry_events(const fs::path& file, std::size_t count) { return window_events(file, "registry", count); }

// True once the scripted host runs and records: it has read the request that starts it.
bool host_ready(const fs::path& file)
{
    return !recorded(file, 1, [](const Value& request) { return request.value("type", "") == "initialize"; }).empty();
}

std::vector<std::string> entry_ids(const Value& event)
{
    std::vector<std::string> ids;
    for (const auto& entry : event["entries"])
        ids.push_back(entry["id"].get<std::string>());
    return ids;
}

// A scripted command host in the window's registry, recording what it is sent into `requests`.
void start_scripted_host(Ostrel& o, const fs::path& temp, const fs::path& requests)
{
    auto& vs = *o.vscode;
    vs.registry.emplace(temp / "hosts", temp / "state.sqlite3", command_host_replies(o),
                        std::make_shared<app::state::ExtensionLogs>());
    vs.enabled = o.settings.settings.vscode.enabled;
    app::hosts::StartContext context;
    context.enabled = vs.enabled;
    context.discover = [] {
        return std::vector<app::runtimes::NodeExecutable> { { *base::semver::parse("22.20.0"), fs::path(OSTREL_FAKE_COMMAND_HOST), false } };
    };
    std::string script = "record " + requests.string() + "\n";
    context.script = script;
    app::hosts::HostCandidate candidate;
    candidate.identifier = "acme.one";
    candidate.package = Value { { "extension", "acme.one" }, { "root", "/ext/acme.one" }, { "main", "./extension.js" } };
    candidate.untrusted_supported = true;
    ASSERT_TRUE(vs.registry->start(context, { candidate }));
}

TEST(HostPackages, ARebuildHandsTheNewPackageListToTheRunningHostsWhichRetire)
{
    fixtures::OpenWindow w;
    base::testing::TempDir temp;
    fs::path extensions = w.dir.path() / "extensions";
    write_extension(extensions, "one");
    write_extension(extensions, "idle"); // installed, never enabled
    auto hosts_running = [&] {
        const auto& vs = *w.view.read(w.cx.app()).vscode;
        return vs.registry && !vs.registry->hosts().empty();
    };
    auto sources = [&] { return w.view.read(w.cx.app()).workspace.borrow()->logs()->sources(); };
    auto discoveries = [&] { return w.view.read(w.cx.app()).node_runtimes.check_generation; };

    fs::path first = temp.path() / "first";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.settings.settings.vscode.enabled = { "acme.one", "acme.two" };
        if (o.vscode)
            o.vscode->scanned = false; // the window's first scan came before these folders
        scan_vscode_extensions(o, c.app());
        start_scripted_host(o, temp.path(), first);
    });
    ASSERT_TRUE(hosts_running());
    auto logged = sources();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "acme.one"), logged.end()) << "the first scan records its packages too";
    EXPECT_EQ(std::find(logged.begin(), logged.end(), "acme.idle"), logged.end()) << "a disabled extension is no package";

    // An install elsewhere in the profile moves the catalogue on: the frame scans again.
    write_extension(extensions, "two");
    std::uint64_t before = discoveries();
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.workspace.borrow_mut()->extensions_revision += 1; });
    w.settle([&] { return !hosts_running(); });
    ASSERT_FALSE(hosts_running()) << "the host that heard the new list is retired";
    EXPECT_FALSE(w.view.read(w.cx.app()).vscode->registry->started()) << "the next command starts hosts for the new list";
    auto events = registry_events(first, 1);
    ASSERT_FALSE(events.empty());
    const Value& last = events.back();
    EXPECT_EQ(last["retiring"], true);
    EXPECT_EQ(entry_ids(last), (std::vector<std::string> { "acme.one", "acme.two", "ostrelfm.typescript" }))
        << "the enabled ones with code, and the program's own package, which runs none";
    EXPECT_EQ(last["entries"][1]["root"], fs::canonical(extensions / "acme.two-1.0.0").string()) << last.dump();
    EXPECT_EQ(last["entries"][1]["packageJSON"]["name"], "two");
    EXPECT_GT(discoveries(), before) << "runtime discovery runs again for a list that is not empty";
    logged = sources();
    EXPECT_NE(std::find(logged.begin(), logged.end(), "acme.two"), logged.end());

    // Another enabled set: the hosts hear the smaller list and retire as well.
    fs::path second = temp.path() / "second";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { start_scripted_host(o, temp.path(), second); });
    ASSERT_TRUE(hosts_running());
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.vscode.enabled = { "acme.two" }; });
    w.settle([&] { return !hosts_running(); });
    ASSERT_FALSE(hosts_running());
    events = registry_events(second, 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["retiring"], true);
    EXPECT_EQ(entry_ids(events.back()), (std::vector<std::string> { "acme.two", "ostrelfm.typescript" }));
}

// The folder the hosts work in becomes trusted: each running host hears the grant for that
// folder and is retired, so the next start runs with the trusted set; taking the trust back
// again tells the new hosts nothing.
TEST(HostPackages, TrustingTheHostsFolderGrantsItToTheRunningHostsWhichRetire)
{
    fixtures::OpenWindow w;
    base::testing::TempDir temp;
    const fs::path folder = fs::canonical(w.place.path());
    const fs::path requests = temp.path() / "requests";
    auto hosts_running = [&] {
        const auto& vs = *w.view.read(w.cx.app()).vscode;
        return vs.registry && !vs.registry->hosts().empty();
    };
    auto frames_until = [&](auto done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            std::this_thread::sleep_for(10ms);
            w.cx.run_until_parked();
            w.cx.advance_clock(33ms);
        }
        w.window.draw();
        return done();
    };
    auto change_settings = [&](auto change) {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            ASSERT_TRUE(app::settings::mutate_profile_settings(o.workspace.borrow_mut()->settings(), app::settings::unix_now(), change));
            o.apply_settings(window);
        });
    };
    auto set_trusted = [&](std::vector<fs::path> folders) {
        change_settings([&](app::settings::Settings& s) { s.trusted_folders = folders; });
    };
    // The scripted host's extension is enabled, so only trust changes what the hosts run.
    change_settings([](app::settings::Settings& s) { s.vscode.enabled = { "acme.one" }; });
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(folder), c);
        scan_vscode_extensions(o, c.app());
        start_scripted_host(o, temp.path(), requests);
        o.vscode->registry->set_trusted(false);
    });
    ASSERT_TRUE(hosts_running());
    ASSERT_TRUE(host_ready(requests)) << "the scripted host never started";
    std::optional<std::string> root;
    ASSERT_TRUE(frames_until([&] {
        root = w.view.read(w.cx.app()).vscode->workspace;
        return root.has_value();
    }));
    EXPECT_EQ(*root, folder.string());
    EXPECT_TRUE(hosts_running()) << "an untrusted folder keeps the hosts it has";

    set_trusted({ folder });
    ASSERT_TRUE(frames_until([&] { return !hosts_running(); })) << "the hosts that heard the grant are retired";
    EXPECT_TRUE(w.view.read(w.cx.app()).vscode->registry->trusted());
    auto grants = window_events(requests, "grantTrust", 1);
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants[0]["root"], *root);

    // Revoked: the hosts of the trusted set go and hear no grant.
    const fs::path again = temp.path() / "again";
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        start_scripted_host(o, temp.path(), again);
        o.vscode->registry->set_trusted(true);
    });
    ASSERT_TRUE(host_ready(again));
    set_trusted({});
    ASSERT_TRUE(frames_until([&] { return !hosts_running(); })) << "a revoked folder's hosts end as well";
    EXPECT_FALSE(w.view.read(w.cx.app()).vscode->registry->trusted());
    EXPECT_TRUE(window_events(again, "grantTrust", 0).empty());
}

} // namespace
