// The modal surface under the test platform at 1920×1080: a frame of the command palette
// with 2,000 entries after one typed character (the entries refiltered by words, the twelve
// rows built, layout, paint and the repaint of the damaged region), and a Jump To keystroke
// in a folder of 100,000 names (literal and pattern). No other tool draws these, so each
// line compares with the goal.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/panel_menu.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/panels/text_case.hpp"
#include "bench/bench_util.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/theme/registry.hpp"

namespace {

using bench::report_goal;

using namespace app::dialogs;

using bench::cpu_seconds;
using bench::median;

struct Entry {
    std::string id, title, id_lower, title_lower;
};

// The window: a pane and the surface, the palette refiltered from the typed text each frame.
struct Palette {
    ModalSurface surface;
    const std::vector<Entry>* entries { nullptr };

    gui::AnyElement render(gui::Window& window, gui::Context<Palette>& cx)
    {
        SurfaceViewData data;
        data.window_width = 1920;
        data.window_height = 1080;
        std::string query = app::panels::to_lower_full(surface.input_text);
        for (const auto& e : *entries)
            if (words_match(query, { e.title_lower, e.id_lower }))
                data.palette.push_back({ e.id, e.title, "", {} });
        gui::App& app = cx;
        return gui::AnyElement(gui::div().size_full().relative().child(std::string_view("pane")).child(
            render_modal_surface(surface, data, [](SurfaceAction) {}, window, app)));
    }
};

double palette_frame()
{
    std::vector<Entry> entries;
    const char* words[] = { "open", "folder", "copy", "move", "toggle", "panel", "editor", "search", "file", "view" };
    for (int i = 0; i < 2000; ++i) {
        Entry e;
        e.id = std::string(words[i % 10]) + "-" + words[(i / 10) % 10] + "-" + std::to_string(i);
        e.title = std::string(words[(i / 7) % 10]) + " " + words[i % 10] + " " + std::to_string(i);
        e.id_lower = app::panels::to_lower_full(e.id);
        e.title_lower = app::panels::to_lower_full(e.title);
        entries.push_back(std::move(e));
    }
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
    ui_components::theme::init(cx.app(), ui_components::theme::ScrollbarAutoHide::Yes);
    auto palette = cx.new_entity<Palette>([&](auto&) {
        Palette p;
        p.entries = &entries;
        p.surface.open(CommandPaletteModal {});
        return p;
    });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(1920), gui::px(1080) } };
    auto window = cx.open_window(options, [palette](gui::Window&, gui::App&) { return palette; });
    (void)window.update([](gui::Window& w, gui::App&) { w.set_keeps_element_records(false); });
    cx.run_until_parked();
    gui::Bitmap screen = window.render();

    const std::string typed[] = { "o", "op", "ope", "open", "open ", "open f", "open fo", "open fol" };
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        for (const auto& text : typed) {
            double start = cpu_seconds();
            palette.update(cx, [&](Palette& p, gui::Context<Palette>& c) {
                p.surface.input_text = text;
                c.notify();
            });
            cx.run_until_parked();
            (void)window.update([&](gui::Window& w, gui::App&) {
                const auto& damage = w.last_damage();
                if (damage.kind == gui::WindowPaint::Damage::Kind::Region)
                    w.renderer().render_region(w.last_scene(), screen, w.scale_factor(), damage.region);
                else if (damage.kind == gui::WindowPaint::Damage::Kind::Whole)
                    screen = w.render_bitmap();
            });
            times.push_back(cpu_seconds() - start);
        }
    }
    return median(times);
}

std::pair<double, double> jump_keystroke()
{
    // A listing as the window keeps it: the parent entry, then folders and files; the
    // matches come in jump order (folders first, then by name).
    std::vector<app::panels::FolderEntry> entries;
    entries.reserve(100001);
    app::panels::FolderEntry parent { "..", app::panels::PanelLocation::local("/") };
    parent.parent = true;
    entries.push_back(parent);
    const char* stems[] = { "report", "Invoice", "photo", "README", "notes", "backup", "Übersicht", "data" };
    for (int i = 0; i < 100000; ++i) {
        std::string name = std::string(stems[i % 8]) + "-" + std::to_string(i * 7919 % 100000) + (i % 3 ? ".txt" : ".JPG");
        app::panels::FolderEntry entry { name, app::panels::PanelLocation::local("/data/" + name) };
        entry.directory = i % 10 == 0;
        entries.push_back(std::move(entry));
    }
    auto listing = std::make_shared<const std::vector<app::panels::FolderEntry>>(std::move(entries));
    JumpMatcher matcher;
    matcher.matches(listing, "", false); // the listing's names are lowered once when it arrives
    matcher.matches(listing, "e", false); // and its jump order is built at the first matches
    const std::string typed[] = { "r", "re", "rep", "repo", "repor", "report", "report-", "report-1", "report-12" };
    auto measure = [&](bool pattern) {
        std::vector<double> times;
        std::size_t found = 0;
        for (int round = 0; round < 5; ++round)
            for (const auto& text : typed) {
                double start = cpu_seconds();
                found += matcher.matches(listing, pattern ? text + ".*" : text, pattern).size();
                times.push_back(cpu_seconds() - start);
            }
        if (found == 0)
            std::fprintf(stderr, "no matches\n");
        return median(times);
    };
    double literal = measure(false);
    double pattern = measure(true);
    return { literal, pattern };
}

} // namespace

int main()
{
    report_goal("palette-type-2000-entries", palette_frame(), 0.004);
    auto [literal, pattern] = jump_keystroke();
    report_goal("jump-to-literal-100000-entries", literal, 0.008);
    report_goal("jump-to-pattern-100000-entries", pattern, 0.008);
}
