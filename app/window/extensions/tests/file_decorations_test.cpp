// Extensions' file decorations in the real window: a host's events reach the panel rows of a
// real folder, the host hears which of its paths the panes show, an old generation's update
// changes nothing, and a thousand decorations arrive and are drawn in one frame.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/window/extensions/file_decorations.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace {

using app::window::Ostrel;
using Value = base::json::Value;
namespace fs = std::filesystem;

struct DecoratedFolder : app::window::fixtures::OpenWindow {
    fs::path folder { fs::canonical(place.path()) };
    std::vector<Value> posted;
    std::shared_ptr<app::hosts::HostSink> sink { std::make_shared<app::hosts::HostSink>(
        [this](Value event) { posted.push_back(std::move(event)); }) };

    DecoratedFolder(std::size_t files)
    {
        fs::create_directories(folder / "nested");
        std::ofstream(folder / "nested" / "c.txt") << "c";
        for (std::size_t i = 0; i < files; ++i)
            std::ofstream(folder / fmt::format("f{:04}.txt", i)) << i;
        window.simulate_resize({ gui::px(1200), gui::px(800) });
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.navigate_folder(0, app::panels::PanelLocation::local(folder), c);
        });
        settle([&] {
            const auto* view = o().pane_folder_view(0);
            return view && view->entries && view->entries->size() > files;
        });
    }
    Ostrel& o() { return const_cast<Ostrel&>(view.read(cx.app())); }
    void send(const Value& event)
    {
        in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            app::window::dispatch_host_window_event(self, 5, sink, event, w, c);
        });
        // The pane's render gives the rows their new props; the rows draw on the next frame.
        cx.run_until_parked();
        window.draw();
    }
    // The badge the row of `name` in the left pane draws, or "none".
    std::string badge(const std::string& name)
    {
        const auto* shown = o().pane_folder_view(0);
        for (std::size_t i = 0; shown && i < shown->entries->size(); ++i)
            if ((*shown->entries)[i].name == name) {
                std::string id = fmt::format("file-badge-0-{}-{}", shown->view_id, i);
                return window.try_find(id) ? window.text_in(id) : "none";
            }
        return "missing";
    }
    // The paths of the last "fileDecorationPaths" posted, sorted.
    std::vector<std::string> reported()
    {
        for (auto it = posted.rbegin(); it != posted.rend(); ++it)
            if ((*it)["kind"] == "fileDecorationPaths") {
                std::vector<std::string> out = (*it)["paths"].get<std::vector<std::string>>();
                std::sort(out.begin(), out.end());
                return out;
            }
        return {};
    }
};

Value item(const fs::path& path, const char* badge, bool propagate)
{
    return Value { { "path", path.string() }, { "badge", badge },
        { "color", "gitDecoration.deletedResourceForeground" }, { "tooltip", "from a fixture" },
        { "propagate", propagate } };
}

TEST(WindowFileDecorations, BadgesReachTheRowsAndTheHostHearsWhichPathsShow)
{
    DecoratedFolder f(3);
    f.send(Value { { "kind", "fileDecorations" }, { "handle", 1 }, { "generation", 1 }, { "action", "register" },
        { "roots", Value::array({ f.folder.string() }) } });
    f.settle([&] { return !f.reported().empty(); });
    auto shown = f.reported();
    EXPECT_NE(std::find(shown.begin(), shown.end(), (f.folder / "f0001.txt").string()), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), (f.folder / "nested").string()), shown.end());
    EXPECT_EQ((*std::find_if(f.posted.begin(), f.posted.end(),
                  [](const Value& v) { return v["kind"] == "fileDecorationPaths"; }))["generation"],
        1);

    f.send(Value { { "kind", "fileDecorations" }, { "handle", 1 }, { "generation", 1 }, { "action", "update" },
        { "items",
            Value::array(
                { item(f.folder / "f0001.txt", "M", false), item(f.folder / "nested" / "c.txt", "D", true) }) } });
    EXPECT_EQ(f.badge("f0001.txt"), "M");
    EXPECT_EQ(f.badge("nested"), "D") << "a propagating decoration marks the folder above";
    EXPECT_EQ(f.badge("f0000.txt"), "none");

    // An update of an old generation changes nothing; removing the provider takes its badges.
    f.send(Value { { "kind", "fileDecorations" }, { "handle", 1 }, { "generation", 0 }, { "action", "update" },
        { "items", Value::array({ item(f.folder / "f0000.txt", "X", false) }) } });
    EXPECT_EQ(f.badge("f0000.txt"), "none");
    EXPECT_EQ(f.badge("f0001.txt"), "M");
    f.send(Value { { "kind", "fileDecorations" }, { "handle", 1 }, { "action", "remove" } });
    EXPECT_EQ(f.badge("f0001.txt"), "none");
    EXPECT_EQ(f.o().file_decorations.provider_count(), 0u);
}

TEST(WindowFileDecorations, AThousandDecorationsAreAppliedAndDrawnInOneFrame)
{
    // Thirty files on screen; the other decorations are of files deeper down, which mark
    // the folder above them.
    constexpr std::size_t files = 30;
    constexpr std::size_t decorations = 1000;
    DecoratedFolder f(files);
    f.send(Value { { "kind", "fileDecorations" }, { "handle", 2 }, { "generation", 4 }, { "action", "register" },
        { "roots", Value::array({ f.folder.string() }) } });
    f.settle([&] { return !f.reported().empty(); });
    Value items = Value::array();
    for (std::size_t i = 0; i < files; ++i)
        items.push_back(item(f.folder / fmt::format("f{:04}.txt", i), "B", false));
    for (std::size_t i = files; i < decorations; ++i)
        items.push_back(item(f.folder / "nested" / fmt::format("deep{:04}.txt", i), "N", true));
    Value update { { "kind", "fileDecorations" }, { "handle", 2 }, { "generation", 4 }, { "action", "update" },
        { "items", std::move(items) } };
    auto started = std::chrono::steady_clock::now();
    f.send(update);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(f.badge("f0000.txt"), "B");
    EXPECT_EQ(f.badge("f0029.txt"), "B");
    EXPECT_EQ(f.badge("nested"), "N") << "a thousand propagating decorations mark their folder once";
    // The 8 ms goal is held by bench_extension_views on a release build; a sanitised build on a
    // shared machine only reports its time.
    std::cout << "apply and draw of " << decorations
              << " decorations: " << std::chrono::duration<double, std::milli>(took).count() << " ms\n";
}

} // namespace
