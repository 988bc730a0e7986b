// What the window tells its extension hosts: its state pushed at most every 40 ms (what
// changed, the selected editors in full for the hosts that may see them, the registry by
// trust, the comparison answered after the hosts heard its result), the answers of each
// host's Git worker over its file-system bridge, and the answers to its settings updates and
// editor edits.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/git/tests/git_fixture.hpp"
#include "app/hosts/tests/recording_host.hpp"
#include "app/settings/model.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/git/host_git.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/fs.hpp"
#include "base/semver.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"
#include "app/window/language/language.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
using base::json::Value;
using namespace std::chrono_literals;

std::vector<Value> window_events(const fs::path& file)
{
    std::vector<Value> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Value::parse(line, nullptr, false); !parsed.is_discarded() && parsed.value("type", "") == "window")
            out.push_back(parsed["event"]);
    return out;
}

std::size_t count_kind(const std::vector<Value>& events, const std::string& kind)
{
    return std::count_if(events.begin(), events.end(), [&](const Value& e) { return e.value("kind", "") == kind; });
}

// A window with one scripted command host that records every line it reads.
struct PushedWindow {
    fixtures::OpenWindow w;
    base::testing::TempDir temp;
    fs::path requests = temp.path() / "requests";
    std::uint64_t host = 0;
    // Steps the host runs after it started recording.
    std::string script_tail;

    // Both panes list `folder`.
    void show(const fs::path& folder)
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            for (std::size_t pane = 0; pane < o.panes.panes.size(); ++pane)
                o.navigate_folder(pane, app::panels::PanelLocation::local(folder), c);
        });
    }
    // `workspace` is the hosts' workspace folder (a folder of their own when none is named),
    // trusted or not. The window keeps its hosts to the trust of its active tab's folder, so
    // both panes show it (editors open in either) and the trusted folders agree; `show` false
    // leaves the panes as they are (an editor whose own folder has another trust beside the
    // listing in front).
    void start(std::optional<fs::path> workspace = std::nullopt, bool trusted = true,
               std::vector<app::hosts::HostCandidate> candidates = {}, bool show_workspace = true)
    {
        if (!workspace) {
            workspace = fs::canonical(temp.path()) / "workspace";
            fs::create_directories(*workspace);
        }
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            auto& folders = o.settings.settings.trusted_folders;
            if (trusted && !app::settings::path_in_folder_list(folders, *workspace))
                folders.push_back(*workspace);
            ASSERT_EQ(app::settings::path_in_folder_list(folders, *workspace), trusted) << "the trusted folders say otherwise";
        });
        if (show_workspace)
            show(*workspace);
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            if (!o.vscode)
                scan_vscode_extensions(o, c.app());
            ASSERT_TRUE(o.vscode);
            auto& vs = *o.vscode;
            vs.registry.emplace(temp.path() / "hosts", temp.path() / "state.sqlite3", command_host_replies(o),
                                std::make_shared<app::state::ExtensionLogs>());
            vs.enabled = o.settings.settings.vscode.enabled;
            vs.registry->set_trusted(trusted);
            vs.registry->set_workspace_directory(workspace);
            if (workspace)
                vs.workspace = workspace->string();
            app::hosts::StartContext context;
            context.enabled = { "pub.one" };
            context.discover = [] {
                return std::vector<app::runtimes::NodeExecutable> { { *base::semver::parse("22.20.0"), fs::path(OSTREL_FAKE_COMMAND_HOST), false } };
            };
            std::string script = "record " + requests.string() + "\n" + script_tail;
            context.script = script;
            if (candidates.empty()) {
                app::hosts::HostCandidate candidate;
                candidate.identifier = "pub.one";
                candidate.package = Value { { "extension", "pub.one" }, { "root", "/ext/pub.one" }, { "main", "./extension.js" } };
                candidate.untrusted_supported = true;
                candidates.push_back(std::move(candidate));
            }
            ASSERT_TRUE(vs.registry->start(context, candidates));
            host = vs.registry->hosts().begin()->first;
        });
    }
    ~PushedWindow()
    {
        w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            if (o.vscode && o.vscode->registry)
                o.vscode->registry->retire_hosts([](std::uint64_t, const app::hosts::CommandHost&) { return true; });
        });
    }
    const app::window::HostPushRecord* record()
    {
        const auto& o = w.view.read(w.cx.app());
        const auto* command = o.vscode->registry->host(host);
        for (const auto& r : o.vscode->push_records)
            if (command && r.host.lock() == command->sink)
                return &r;
        return nullptr;
    }
    void frame(std::chrono::milliseconds later)
    {
        w.cx.advance_clock(later);
        w.cx.run_until_parked();
        w.window.draw();
    }
    // The window events the host read, once `done` holds for them.
    template <typename D>
    std::vector<Value> events_until(D done)
    {
        std::vector<Value> events;
        // A host on a loaded machine answers late: a minute before the test gives up.
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            events = window_events(requests);
            if (done(events))
                break;
            frame(40ms);
            std::this_thread::sleep_for(5ms);
        }
        return events;
    }
    std::uint64_t open(std::size_t pane, const fs::path& file)
    {
        std::uint64_t id = 0;
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) { open_editor_file(o, pane, file, false, window, c); });
        w.settle([&] {
            const auto& o = w.view.read(w.cx.app());
            auto* tab = o.panes.panes[pane].active_tab();
            id = tab && tab->editor_id() ? *tab->editor_id() : 0;
            return id != 0;
        });
        return id;
    }
    template <typename F>
    void edit(std::uint64_t editor, F change)
    {
        w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>&) {
            o.editors.documents.find(editor)->view.update(w.cx.app(), [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
                change(s, window, c);
            });
        });
    }
};

// The item of tab `tab` in the last "editors" event that has one.
std::optional<Value> last_item(const std::vector<Value>& events, std::uint64_t editor_tab)
{
    for (auto event = events.rbegin(); event != events.rend(); ++event)
        if (event->value("kind", "") == "editors")
            for (const auto& pane : (*event)["panes"])
                for (const auto& item : pane)
                    if (item.value("id", std::uint64_t(0)) == editor_tab)
                        return item;
    return std::nullopt;
}

// The tab's item once the pushes settled (five more after the first that listed it); `withheld`
// never went out meanwhile.
std::optional<Value> settled_item(PushedWindow& p, std::uint64_t tab, const std::string& withheld)
{
    p.events_until([&](const std::vector<Value>& e) { return last_item(e, tab).has_value(); });
    for (int i = 0; i < 5; ++i)
        p.frame(40ms);
    auto events = window_events(p.requests);
    for (const auto& e : events)
        EXPECT_EQ(e.dump().find(withheld), std::string::npos) << "the text went out: " << e.dump();
    return last_item(events, tab);
}

std::vector<std::string> member_names(const Value& item)
{
    std::vector<std::string> out;
    for (const auto& [key, value] : item.items())
        out.push_back(key);
    return out;
}

TEST(HostStatePush, HostsHearWhatChangedAtMostEvery40Milliseconds)
{
    PushedWindow p;
    p.start();
    auto& w = p.w;
    auto sent = [&] { return *p.record(); };
    p.frame(40ms);
    ASSERT_TRUE(p.record());
    EXPECT_EQ(sent().values->dump(), R"({"ostrel.shell":null,"ostrel.extensionLogLevel":null})");

    // Focus changes: nothing goes out at the instant of the last push, and the change follows
    // within the next pushes.
    auto state_text = [&] { return sent().window_state ? sent().window_state->dump() : std::string(); };
    auto shows = [&](const char* text) {
        for (int i = 0; i < 20; ++i) {
            if (state_text().find(text) != std::string::npos)
                return true;
            p.frame(10ms);
        }
        return false;
    };
    ASSERT_TRUE(shows(R"("focused":true,"active":true)")) << state_text();
    // Right after a push (the next one 30 ms or more away):
    auto next_push_in = [&] {
        auto next = w.view.read(w.cx.app()).vscode->push_clock.next();
        return next ? *next - w.cx.app().now() : base::Duration::zero();
    };
    for (int i = 0; i < 100 && next_push_in() < 30ms; ++i)
        p.frame(1ms);
    ASSERT_GE(next_push_in(), 30ms);
    w.window.simulate_activation(false);
    w.window.draw();
    EXPECT_NE(state_text().find(R"("focused":true)"), std::string::npos) << "pushed within 40 ms of the previous push";
    EXPECT_TRUE(shows(R"("focused":false,"active":false)")) << state_text();
    w.window.simulate_activation(true);
    EXPECT_TRUE(shows(R"("focused":true,"active":true)")) << state_text();
    for (int i = 0; i < 5; ++i)
        p.frame(40ms);

    // What reached the host: each message once per change, the workspace announced once.
    auto events = p.events_until([](const std::vector<Value>& e) { return count_kind(e, "windowState") >= 3; });
    ASSERT_EQ(count_kind(events, "windowState"), 3u);
    EXPECT_EQ(count_kind(events, "environment"), 1u);
    EXPECT_EQ(count_kind(events, "registry"), 1u);
    EXPECT_EQ(count_kind(events, "editors"), 1u) << "the tabs did not change";
    EXPECT_LE(count_kind(events, "folders"), 1u);
}

TEST(HostStatePush, TheSelectedEditorGoesInFullWithItsSnapshotOnlyForANewRevision)
{
    PushedWindow p;
    fs::path root = fs::canonical(p.temp.path());
    fs::path first = root / "first.txt", second = root / "second.txt";
    std::ofstream(first) << "one\ntwo\nthree\n";
    std::ofstream(second) << "other\n";
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { root }; });
    p.start(root, true);
    std::uint64_t back = p.open(0, second);
    std::uint64_t front = p.open(0, first);
    ASSERT_NE(front, 0u);
    ASSERT_NE(back, 0u);
    std::uint64_t front_tab = 0, back_tab = 0;
    for (const auto& tab : p.w.view.read(p.w.cx.app()).panes.panes[0].tabs) {
        if (tab.editor_id() == front)
            front_tab = tab.id;
        if (tab.editor_id() == back)
            back_tab = tab.id;
    }
    auto snapshot_count = [](const std::vector<Value>& events) {
        std::size_t n = 0;
        for (const auto& e : events)
            if (e.value("kind", "") == "editors")
                for (const auto& pane : e["panes"])
                    for (const auto& item : pane)
                        n += item.contains("snapshot");
        return n;
    };
    auto events = p.events_until([&](const std::vector<Value>& e) { return last_item(e, front_tab) && last_item(e, front_tab)->contains("snapshot"); });
    auto item = last_item(events, front_tab);
    ASSERT_TRUE(item) << "no editors event";
    EXPECT_EQ(member_names(*item), (std::vector<std::string> { "id", "active", "preview", "dirty", "label", "uri", "options", "revision",
                                                              "offsets", "rows", "selections", "ranges", "snapshot" }));
    EXPECT_EQ((*item)["label"], "first.txt");
    EXPECT_EQ((*item)["uri"], *base::path_to_file_uri(first));
    EXPECT_EQ((*item)["snapshot"]["text"], "one\ntwo\nthree\n");
    auto behind = last_item(events, back_tab);
    ASSERT_TRUE(behind);
    EXPECT_EQ(member_names(*behind), (std::vector<std::string> { "id", "active", "preview", "dirty", "label", "uri" }))
        << "a tab behind the selected one is listed, not detailed";
    std::size_t snapshots = snapshot_count(events);

    // The cursor moves: selections go out, the text does not.
    p.edit(front, [](app::editor::EditorState& s, gui::Window&, gui::Context<app::editor::EditorState>& c) { s.select_range(text::ByteCount(4), text::ByteCount(7), c); });
    events = p.events_until([&](const std::vector<Value>& e) {
        auto i = last_item(e, front_tab);
        return i && i->contains("selections") && (*i)["selections"][0]["active"]["line"] == 1;
    });
    item = last_item(events, front_tab);
    ASSERT_TRUE(item && item->contains("selections"));
    EXPECT_EQ((*item)["selections"].dump(), R"([{"anchor":{"line":1,"character":0},"active":{"line":1,"character":3}}])");
    EXPECT_EQ((*item)["offsets"].dump(), "[[4,7]]");
    EXPECT_FALSE(item->contains("snapshot")) << "the host has this revision";
    EXPECT_EQ(snapshot_count(events), snapshots);

    // Typing: a new revision, so its snapshot follows once.
    p.edit(front, [](app::editor::EditorState& s, gui::Window& window, gui::Context<app::editor::EditorState>& c) {
        s.replace_text_in_range(std::nullopt, "2", window, c);
    });
    events = p.events_until([&](const std::vector<Value>& e) { return snapshot_count(e) > snapshots; });
    item = last_item(events, front_tab);
    ASSERT_TRUE(item && item->contains("snapshot"));
    EXPECT_EQ((*item)["snapshot"]["text"], "one\n2\nthree\n");
    EXPECT_EQ((*item)["dirty"], true);
    EXPECT_EQ(snapshot_count(events), snapshots + 1);
    for (int i = 0; i < 5; ++i)
        p.frame(40ms);
    EXPECT_EQ(snapshot_count(window_events(p.requests)), snapshots + 1) << "nothing changed since";
}

// Extensions select documents by VS Code's language ids, which are not always the program's own.
TEST(HostStatePush, EditorsReachTheHostsWithTheLanguageIdsExtensionsSelectBy)
{
    PushedWindow p;
    fs::path root = fs::canonical(p.temp.path());
    struct Case {
        const char* name;
        const char* id;
    };
    for (const Case& c : { Case { "run.sh", "shellscript" }, Case { "notes.txt", "plaintext" }, Case { "lib.ts", "typescript" },
             Case { "view.tsx", "typescriptreact" } }) {
        std::ofstream(root / c.name) << "x\n";
        std::uint64_t id = p.open(0, root / c.name);
        ASSERT_NE(id, 0u) << c.name;
        const auto* document = p.w.view.read(p.w.cx.app()).editors.documents.find(id);
        ASSERT_NE(document, nullptr) << c.name;
        auto snapshot = vscode_editor_snapshot(*document, p.w.cx.app());
        EXPECT_EQ(snapshot["languageId"], c.id) << c.name;
    }
}

TEST(HostStatePush, AnUntrustedHostSeesNoTrustedDocumentUnderItsRootUnlessItShowedIt)
{
    PushedWindow p;
    // The host's root is not trusted; a folder inside it is.
    fs::path root = fs::canonical(p.temp.path());
    fs::path kept = root / "kept", file = kept / "kept.txt";
    fs::create_directories(kept);
    std::ofstream(file) << "secret\n";
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { kept }; });
    // The editor's own folder is trusted: the listing of the hosts' folder is in front.
    p.show(root);
    std::uint64_t editor = p.open(0, file);
    ASSERT_NE(editor, 0u);
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.panes.layout.active_pane = 1; });
    p.start(root, false, {}, false);
    std::uint64_t tab = p.w.view.read(p.w.cx.app()).panes.panes[0].active_tab()->id;
    auto item = settled_item(p, tab, "secret");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->contains("selections")) << item->dump();

    // The host shows the editor itself (the listing keeps the focus): from then on it sees it.
    p.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
        const auto* host = o.vscode->registry->host(p.host);
        Value show { { "kind", "document" }, { "id", 7 }, { "action", "show" }, { "uri", *base::path_to_file_uri(file) }, { "column", 1 },
                     { "preserveFocus", true } };
        ASSERT_TRUE(answer_host_document(o, host->sink, show, window, c));
    });
    auto events = p.events_until([&](const std::vector<Value>& e) { auto i = last_item(e, tab); return i && i->contains("snapshot"); });
    item = last_item(events, tab);
    ASSERT_TRUE(item && item->contains("snapshot"));
    EXPECT_EQ((*item)["snapshot"]["text"], "secret\n");
}

// A file inside a trusted folder whose workspace folder (the one its language marks) is not
// trusted counts as untrusted: a trusted host gets it in full only once that folder is
// trusted too, and no longer once the file moved out of every trusted folder.
TEST(HostStatePush, ATrustedFileOfAnUntrustedWorkspaceFolderIsDetailedOnlyOnceThatFolderIsTrusted)
{
    PushedWindow p;
    fs::path base = fs::canonical(p.temp.path());
    fs::path repo = base / "repo", sub = repo / "sub", outside = base / "outside";
    fs::create_directories(sub);
    fs::create_directories(outside);
    std::ofstream(repo / "project.marker") << "";
    fs::path file = sub / "kept.txt";
    std::ofstream(file) << "inner\n";
    p.show(sub);
    p.frame(40ms); // the program's own extensions are read (with their root markers) first
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        o.settings.settings.trusted_folders = { sub };
        o.language.root_markers.by_language[detected_language_for_path(o, file)] = { "project.marker" };
    });
    std::uint64_t editor = p.open(0, file);
    ASSERT_NE(editor, 0u);
    // The editor's workspace folder is not trusted: the listing of the hosts' folder is in front.
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.panes.layout.active_pane = 1; });
    p.start(sub, true, {}, false);
    auto marker = [&] { return p.w.view.read(p.w.cx.app()).editors.documents.find(editor)->untrusted_folder; };
    EXPECT_EQ(marker(), repo);
    std::uint64_t tab = p.w.view.read(p.w.cx.app()).panes.panes[0].active_tab()->id;
    auto item = settled_item(p, tab, "inner");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->contains("revision")) << item->dump();

    // The workspace folder is trusted through the profile's settings: the next pushes carry it.
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
        auto workspace = o.workspace.borrow_mut();
        workspace->settings().settings.trusted_folders = { sub, repo };
        workspace->settings().revision += 1;
    });
    auto events = p.events_until([&](const std::vector<Value>& e) { auto i = last_item(e, tab); return i && i->contains("snapshot"); });
    item = last_item(events, tab);
    ASSERT_TRUE(item && item->contains("snapshot")) << (item ? item->dump() : "no item");
    EXPECT_EQ((*item)["snapshot"]["text"], "inner\n");
    EXPECT_EQ(marker(), std::nullopt);

    // The file moves to an untrusted folder: its editor follows, and the host loses the detail.
    fs::path moved = outside / "kept.txt";
    fs::rename(file, moved);
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { ASSERT_TRUE(follow_moved_entry(o, file, moved)); });
    EXPECT_EQ(marker(), outside);
    events = p.events_until([&](const std::vector<Value>& e) { auto i = last_item(e, tab); return i && !i->contains("revision"); });
    item = last_item(events, tab);
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->contains("revision")) << item->dump();
}

// What needs trust is what runs code without declaring untrusted support, and what depends on
// such an extension, with code or without.
TEST(HostStatePush, TheRegistryLeavesOutExtensionsNeedingTrustForAnUntrustedHost)
{
    for (bool trusted : { false, true }) {
        PushedWindow p;
        fs::path root = fs::canonical(p.temp.path());
        p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            fs::path extensions = o.workspace.borrow()->settings_path().parent_path() / "extensions";
            auto extension = [&](const std::string& name, const std::string& more) {
                fs::path folder = extensions / ("pub." + name + "-1.0.0") / "extension";
                fs::create_directories(folder);
                std::ofstream(folder / "package.json")
                    << R"({"publisher":"pub","name":")" + name + R"(","version":"1.0.0")" + more + "}";
            };
            const std::string supported = R"(,"capabilities":{"untrustedWorkspaces":{"supported":true}})";
            extension("free", R"(,"main":"x.js")" + supported);
            extension("guarded", R"(,"main":"x.js")");
            extension("plugin", R"(,"main":"x.js","extensionDependencies":["pub.guarded"])" + supported);
            extension("pack", R"(,"extensionDependencies":["pub.plugin"])");
            extension("idle", R"(,"main":"x.js")" + supported); // never enabled
            o.settings.settings.vscode.enabled = { "pub.free", "pub.guarded", "pub.plugin" };
            if (o.vscode)
                o.vscode->scanned = false;
            scan_vscode_extensions(o, c.app());
        });
        p.start(root, trusted);
        auto events = p.events_until([](const std::vector<Value>& e) { return count_kind(e, "registry") > 0; });
        std::vector<std::string> ids;
        for (const auto& e : events)
            if (e.value("kind", "") == "registry")
                for (const auto& entry : e["entries"])
                    if (entry["id"].get<std::string>().starts_with("pub."))
                        ids.push_back(entry["id"]);
        std::vector<std::string> expected { "pub.free" };
        if (trusted)
            expected = { "pub.free", "pub.guarded", "pub.pack", "pub.plugin" };
        EXPECT_EQ(ids, expected) << "trusted " << trusted;
        const auto& installed = p.w.view.read(p.w.cx.app()).vscode->installed;
        auto plugin = std::find_if(installed.begin(), installed.end(), [](const auto& e) { return e.identity == "pub.plugin"; });
        ASSERT_NE(plugin, installed.end());
        EXPECT_FALSE(plugin->untrusted_supported) << "the host choice and the trust check count it as needing trust too";
    }
}

// A panel on a file system an extension serves keeps the trusted folder the hosts have: they
// run on (the one serving it among them). A panel on any other place that is no local folder
// is untrusted, and the trusted hosts are dropped.
TEST(HostStatePush, APanelOnAnExtensionsFileSystemKeepsTheHostsAndTheirTrust)
{
    PushedWindow p;
    fs::path root = fs::canonical(p.temp.path());
    auto provider = [](const char* scheme) {
        return app::panels::PanelLocation::provider(app::locations::ProviderPath { scheme, {} });
    };
    // The provider lists an empty folder.
    std::weak_ptr<app::hosts::FilesystemProviderBridge> answering;
    auto served = std::make_shared<app::hosts::FilesystemProviderBridge>([&answering](Value message) {
        if (auto bridge = answering.lock(); bridge && message.value("op", "") == "call")
            bridge->consume(Value { { "op", "result" }, { "id", message["id"] }, { "value", Value::array() } });
    });
    answering = served;
    ASSERT_TRUE(extension_schemes().register_scheme("servedfs", served, false));
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.settings.settings.trusted_folders = { root };
        o.navigate_folder(o.panes.layout.active_pane, app::panels::PanelLocation::local(root), c);
    });
    p.start(root, true);
    auto hosts = [&]() -> const app::hosts::ExtensionHostRegistry& { return *p.w.view.read(p.w.cx.app()).vscode->registry; };
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(o.panes.layout.active_pane, provider("servedfs"), c);
    });
    for (int i = 0; i < 10; ++i)
        p.frame(40ms);
    EXPECT_TRUE(hosts().hosts().contains(p.host)) << "the hosts were dropped under the panel";
    EXPECT_TRUE(hosts().trusted());
    EXPECT_EQ(p.w.view.read(p.w.cx.app()).vscode->workspace, std::optional<std::string>(root.string()));

    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(o.panes.layout.active_pane, provider("elsewherefs"), c);
    });
    for (int i = 0; i < 10 && hosts().hosts().contains(p.host); ++i)
        p.frame(40ms);
    EXPECT_FALSE(hosts().hosts().contains(p.host)) << "an untrusted place kept the trusted host";
    EXPECT_FALSE(hosts().trusted());
    extension_schemes().dispose("servedfs", served.get());
}

// The hosts work in the folder whose trust applies to the active tab: an editor's own folder,
// not the listing of the pane it was opened from.
TEST(HostStatePush, TheHostsWorkInTheFolderOfTheActiveTab)
{
    PushedWindow p;
    fs::path root = fs::canonical(p.temp.path());
    fs::path listed = root / "listed", other = root / "other";
    fs::create_directories(listed);
    fs::create_directories(other);
    std::ofstream(other / "a.txt") << "text\n";
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { root }; });
    p.start(listed, true);
    auto workspace = [&] { return p.w.view.read(p.w.cx.app()).vscode->workspace; };
    ASSERT_NE(p.open(0, other / "a.txt"), 0u);
    for (int i = 0; i < 10 && workspace() != std::optional(other.string()); ++i)
        p.frame(40ms);
    EXPECT_EQ(workspace(), std::optional(other.string()));
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.panes.layout.active_pane = 1; });
    for (int i = 0; i < 10 && workspace() != std::optional(listed.string()); ++i)
        p.frame(40ms);
    EXPECT_EQ(workspace(), std::optional(listed.string())) << "the other pane's listing";
    EXPECT_TRUE(p.w.view.read(p.w.cx.app()).vscode->registry->hosts().contains(p.host)) << "the same trust keeps the hosts";
}

TEST(HostStatePush, AComparisonIsAnsweredAfterTheHostsHeardItsResultAndClosedWithItsPanes)
{
    PushedWindow p;
    fs::path root = fs::canonical(p.temp.path());
    fs::path left = root / "left.txt", right = root / "right.txt", other = root / "other.txt";
    std::ofstream(left) << "a\nb\nc\n";
    std::ofstream(right) << "a\nB\nc\n";
    std::ofstream(other) << "x\n";
    p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.settings.settings.trusted_folders = { root }; });
    p.start(root, true);
    std::uint64_t original = p.open(0, left);
    std::uint64_t modified = p.open(1, right);
    ASSERT_TRUE(original && modified);
    std::uint64_t right_tab = p.w.view.read(p.w.cx.app()).panes.panes[1].active_tab()->id;
    app::hosts::testing::RecordingHost requester;
    auto compare = [&](std::uint64_t id) {
        p.w.in_window([&](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            Value request { { "kind", "document" }, { "id", id }, { "action", "compare" }, { "original", *base::path_to_file_uri(left) },
                            { "modified", *base::path_to_file_uri(right) } };
            ASSERT_TRUE(answer_host_document(o, requester.sink, request, window, c));
        });
    };
    auto answer = [&](std::uint64_t id) -> std::optional<Value> {
        for (const auto& e : requester.received)
            if (e.value("kind", "") == "documentResponse" && e.value("id", std::uint64_t(0)) == id)
                return e;
        return std::nullopt;
    };
    compare(1);
    EXPECT_FALSE(answer(1)) << "answered before any result";
    for (auto until = std::chrono::steady_clock::now() + 60s; !answer(1) && std::chrono::steady_clock::now() < until;) {
        p.frame(40ms);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(answer(1));
    EXPECT_FALSE(answer(1)->contains("error")) << answer(1)->dump();
    // By then the host was sent the fresh change list on the modified editor.
    const auto* record = p.record();
    ASSERT_TRUE(record && record->editors);
    const Value* diff = nullptr;
    for (const auto& item : (*record->editors)["panes"][1])
        if (item["id"] == right_tab && item.contains("diff"))
            diff = &item["diff"];
    ASSERT_TRUE(diff) << record->editors->dump();
    EXPECT_EQ((*diff)["isStale"], false);
    EXPECT_FALSE((*diff)["changes"].empty());

    // A second comparison, then the right pane shows another file: "Comparison closed".
    compare(2);
    p.open(1, other);
    for (int i = 0; i < 100 && !answer(2); ++i)
        p.frame(40ms);
    ASSERT_TRUE(answer(2));
    EXPECT_EQ((*answer(2))["error"], "Comparison closed");
}

TEST(HostGitWorkers, AnswerThroughTheHostsBridgeWithinItsWorkspaceAndTrust)
{
    app::git::testing::GitSandbox box;
    fs::path repo = box.init("repo");
    box.write(repo / "a.txt", "one\n");
    auto [sender, replies] = base::channel<Value>();
    auto bridge = std::make_shared<app::hosts::FileSystemBridge>([sender](Value message) { sender.send(std::move(message)); });
    auto writer = std::make_shared<app::hosts::WriterState>();
    writer->directory = repo.string();
    writer->trusted = false;
    bridge->set_git_handler(host_git_workers()(bridge, writer));
    auto request = [&](int id, Value params) {
        params["kind"] = "nativeGit";
        EXPECT_TRUE(bridge->consume(Value { { "op", "request" }, { "id", id }, { "params", std::move(params) } }));
        auto reply = replies.recv_for(30s);
        return reply ? *reply : Value();
    };
    Value snapshots = request(1, Value { { "folders", Value::array() } });
    ASSERT_TRUE(snapshots.contains("value")) << snapshots.dump();
    EXPECT_EQ(snapshots["value"][0]["root"], repo.string());
    EXPECT_EQ(snapshots["value"][0]["files"][0]["path"], "a.txt");
    Value refused = request(2, Value { { "action", "stage" }, { "root", repo.string() }, { "paths", { (repo / "a.txt").string() } } });
    EXPECT_EQ(refused.dump(), R"({"op":"result","id":2,"error":"Git changes require a trusted workspace"})");

    // The host stopped: its worker ends, and what comes after is answered at once.
    bridge->stop();
    bridge->consume(Value { { "op", "request" }, { "id", 3 }, { "params", { { "kind", "nativeGit" } } } });
    Value stopped;
    for (int id = 4; id < 400 && !stopped.is_object(); ++id) {
        bridge->consume(Value { { "op", "request" }, { "id", id }, { "params", { { "kind", "nativeGit" } } } });
        if (auto reply = replies.recv_for(20ms))
            stopped = *reply;
    }
    ASSERT_TRUE(stopped.is_object());
    EXPECT_EQ(stopped["error"], "Git worker stopped");
}

// The requests of type `type` the host read.
std::vector<Value> read_requests(const fs::path& file, const std::string& type)
{
    std::vector<Value> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (auto parsed = Value::parse(line, nullptr, false); !parsed.is_discarded() && parsed.value("type", "") == type)
            out.push_back(std::move(parsed));
    return out;
}

// A host's settings update is answered with its outcome (a folder's with the folder's values
// now), refused with the texts the host shows;
// an edit of an editor that no running command owns is refused, and a status saying the command
// runs says why instead.
TEST(HostReplies, SettingsUpdatesAndRefusedEditsAreAnsweredWithTheirTexts)
{
    const std::string running(running_extension_status);
    struct Case {
        const char* what;
        std::string reply; // "{folder}" stands for the hosts' workspace folder
        std::string answer_type;
        Value answer; // the members after "type"
        std::string status_before;
        std::string status_after;
        enum { None, User, Folder } wrote = None;
    } cases[] = {
        { "a user setting without a key", R"({"type":"update_user_configuration","id":7,"update":{"key":"","value":1}})",
            "configuration_result", { { "id", 7 }, { "result", { { "error", "Invalid setting key or language" } } } }, "", "" },
        { "a user setting for a bracketed language", R"({"type":"update_user_configuration","id":8,"update":{"key":"fixture.size","value":1,"language":"[go]"}})",
            "configuration_result", { { "id", 8 }, { "result", { { "error", "Invalid setting key or language" } } } }, "", "" },
        { "a user setting", R"({"type":"update_user_configuration","id":9,"update":{"key":"fixture.size","value":3}})",
            "configuration_result", { { "id", 9 }, { "result", Value::object() } }, "", "", Case::User },
        { "a folder setting of another folder", R"({"type":"update_configuration","id":10,"directory":"/elsewhere","update":{"key":"fixture.size","value":1}})",
            "configuration_result", { { "id", 10 }, { "result", { { "error", "Workspace changed" } } } }, "", "" },
        { "a folder setting of the hosts' folder", R"({"type":"update_configuration","id":11,"directory":"{folder}","update":{"key":"fixture.size","value":4}})",
            "configuration_result", { { "id", 11 }, { "result", { { "values", { { "fixture.size", 4 } } } } } }, "", "", Case::Folder },
        { "an edit while the command's status shows", R"({"type":"edit","id":5,"serial":2,"version":1,"edits":[]})",
            "ack", { { "id", 5 }, { "serial", 2 }, { "editor", nullptr } }, running, std::string(editor_edit_rejected) },
        { "an edit under another status", R"({"type":"edit","id":6,"serial":3,"version":1,"edits":[]})",
            "ack", { { "id", 6 }, { "serial", 3 }, { "editor", nullptr } }, "Copying", "Copying" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PushedWindow p;
        fs::path folder = fs::canonical(p.temp.path()) / "workspace";
        fs::create_directories(folder);
        std::string reply = c.reply;
        if (auto at = reply.find("{folder}"); at != std::string::npos)
            reply.replace(at, 8, folder.string());
        p.script_tail = "await workspace\nline " + reply + "\nhang\n";
        // The folder's trust is the profile's, as a user's is: a user setting written re-reads
        // the profile, and trust kept only in the window would end the host before it read its answer.
        p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            o.notices.set_status_text(c.status_before);
            ASSERT_TRUE(app::settings::mutate_profile_settings(o.workspace.borrow_mut()->settings(), app::settings::unix_now(),
                                                               [&](app::settings::Settings& s) { s.trusted_folders.push_back(folder); }));
        });
        p.start(folder);
        std::vector<Value> answers;
        for (auto until = std::chrono::steady_clock::now() + 60s; answers.empty() && std::chrono::steady_clock::now() < until;) {
            p.frame(40ms);
            answers = read_requests(p.requests, c.answer_type);
            if (answers.empty())
                std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(answers.size(), 1u);
        Value members = answers[0];
        members.erase("type");
        EXPECT_EQ(members, c.answer);
        EXPECT_EQ(p.w.view.read(p.w.cx.app()).notices.status_text(), c.status_after);
        Value configuration;
        p.w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            configuration = o.workspace.borrow_mut()->settings().settings.vscode.configuration;
        });
        auto user = configuration.find("fixture.size");
        EXPECT_EQ(user != configuration.end() && *user == Value(3), c.wrote == Case::User) << "the user's settings";
        auto folder_text = base::read_file(folder / ".vscode/settings.json");
        EXPECT_EQ(folder_text && Value::parse(*folder_text, nullptr, false).value("fixture.size", 0) == 4, c.wrote == Case::Folder)
            << "the folder's settings";
    }
}

} // namespace
