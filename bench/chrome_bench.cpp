// The window chrome under the test platform at 1920×1080 with a keymap of 1,000 bindings:
// one frame of the toolbar (composition, packing, binding badges, the binding table read
// from its cache) with the bottom bar and a dialog's row of mnemonic buttons (the pass
// opened, the labels registered, the letters assigned), built, laid out and painted into
// the scene after a change of state (the rasterising of the scene is the renderer's and
// stays outside the clock), less the same frame without the chrome; and, apart, one rebuild of the binding table after the keymap
// changed.
// No other tool draws these, so each line compares with the goal of 1 ms.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/chrome/bottom_bar.hpp"
#include "app/chrome/toolbar_view.hpp"
#include "bench/bench_util.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/registry.hpp"

namespace {

using bench::report_goal;

using namespace app::chrome;

using bench::cpu_seconds;
using bench::median;

struct RunId {
    static constexpr std::string_view action_name = "bench::RunCommand";
    std::string id;
    bool operator==(const RunId&) const = default;
};

const std::string* command_of(const gui::Action& action)
{
    const RunId* run = action.get_if<RunId>();
    return run ? &run->id : nullptr;
}

// A keymap of 1,000 bindings: the toolbar's commands among many others, in two contexts.
void fill_keymap(gui::Keymap& keymap)
{
    const char* ids[] = { "navigate-back", "navigate-forward", "parent", "new-file", "view", "edit", "copy", "move",
                          "rename", "mkdir", "trash", "create-archive", "refresh", "find-in-files", "palette",
                          "extensions", "terminal", "settings" };
    const char* keys[] = { "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "a", "b", "c", "d", "e" };
    std::vector<gui::KeyBinding> bindings;
    for (int i = 0; i < 1000; ++i) {
        std::string id = i < 18 ? ids[i] : "command-" + std::to_string(i);
        std::string key = std::string(i % 2 ? "ctrl-" : "alt-") + (i % 3 ? "shift-" : "") + keys[i % 15];
        bindings.push_back(gui::KeyBinding::make(key, RunId { id }, i % 4 ? "FilePane" : "TextEditor"));
    }
    keymap.add_bindings(std::move(bindings));
}

struct Chrome {
    ToolbarLayouts layouts;
    ToolbarBindingTable table;
    ui_components::MnemonicRegistry mnemonics;
    std::vector<gui::KeyContext> stack;
    std::size_t presentation { 0 };
    bool bare { false }; // the same frame without the chrome: the floor it costs on top of
    Display display { Display::Icons };
    bool alt { false };

    gui::AnyElement render(gui::Window& window, gui::Context<Chrome>& cx)
    {
        gui::App& app = cx;
        if (bare)
            return gui::AnyElement(gui::div().size_full().flex_col().child(gui::AnyElement(
                gui::div().flex_1().child(std::string_view("panels")))));
        const auto& bindings = table.get(app.keymap(), stack, command_of);
        ToolbarActionSource source;
        source.action = [&](std::string_view id) -> std::optional<ToolbarActionInfo> {
            ToolbarActionInfo info;
            info.title = std::string(id);
            info.enabled = id != "navigate-forward";
            if (auto found = bindings.find(std::string(id)); found != bindings.end())
                info.binding = found->second.front().to_string();
            return info;
        };
        source.command_enabled = [](std::string_view) { return true; };
        ToolbarViewInput input;
        input.display = display;
        input.layouts = &layouts;
        input.context = "Files";
        input.content_width = 1920;
        input.alt_held = alt;
        input.presentation = presentation;
        ToolbarHandlers handlers;
        BottomBarInput bar;
        bar.terminals = { { 1, "bash", false }, { 2, "build", false } };
        bar.status_text = "Copied 3 files";
        bar.shell = "/bin/bash";
        BottomBarHandlers bar_handlers;

        gui::Div root = gui::div();
        root.size_full().flex_col();
        root.child(render_context_toolbar(input, source, handlers, window, app));
        root.child(gui::AnyElement(gui::div().flex_1().child(std::string_view("panels"))));
        root.child(render_bottom_bar(std::move(bar), bar_handlers, window, app));
        // A dialog's buttons: the mnemonic pass around them.
        mnemonics.open_pass(true);
        gui::Div buttons = gui::h_flex();
        for (const char* label : { "Overwrite", "Skip", "Overwrite All", "Skip All", "Rename", "Cancel", "Compare",
                                   "Append", "Resume", "Keep Both", "Newer Only", "Larger Only" })
            buttons.child(ui_components::mnemonic_label(&mnemonics, label, [](gui::Window&, gui::App&) { }));
        root.child(gui::AnyElement(std::move(buttons)));
        mnemonics.close_pass({});
        return gui::AnyElement(std::move(root));
    }
};

// The median frame time with the chrome and without it (each frame after a change of
// state; blocks of the two kinds alternate so that a loaded machine slows both alike).
std::pair<double, double> chrome_frame(Display display, bool alt)
{
    gui::TestAppContext cx;
    cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
    ui_components::theme::init(cx.app(), ui_components::theme::ScrollbarAutoHide::Yes);
    fill_keymap(cx.app().keymap());
    auto chrome = cx.new_entity<Chrome>([&](auto&) {
        Chrome c;
        c.display = display;
        c.alt = alt;
        c.stack = { *gui::KeyContext::parse("Ostrel"), *gui::KeyContext::parse("FilePane") };
        return c;
    });
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(1920), gui::px(1080) } };
    auto window = cx.open_window(options, [chrome](gui::Window&, gui::App&) { return chrome; });
    (void)window.update([](gui::Window& w, gui::App&) { w.set_keeps_element_records(false); });
    cx.run_until_parked();
    gui::Bitmap screen = window.render();

    std::vector<double> with, without;
    for (int round = 0; round < 208; ++round) {
        // A block of frames of each kind (caches warm within a block), the first four of
        // each block not counted.
        bool bare = (round / 52) % 2 == 1;
        bool counted = round % 52 >= 4;
        double start = cpu_seconds();
        chrome.update(cx, [&](Chrome& c, gui::Context<Chrome>& context) {
            c.presentation = static_cast<std::size_t>(round / 2 % 4);
            c.bare = bare;
            context.notify();
        });
        cx.run_until_parked();
        if (counted)
            (bare ? without : with).push_back(cpu_seconds() - start);
        // The pixels are the renderer's work, not the chrome's: drawn outside the clock.
        (void)window.update([&](gui::Window& w, gui::App&) {
            const auto& damage = w.last_damage();
            if (damage.kind == gui::WindowPaint::Damage::Kind::Region)
                w.renderer().render_region(w.last_scene(), screen, w.scale_factor(), damage.region);
            else if (damage.kind == gui::WindowPaint::Damage::Kind::Whole)
                screen = w.render_bitmap();
        });
    }
    if (chrome.read(cx.app()).table.builds() != 1)
        std::fprintf(stderr, "the binding table was rebuilt during the frames\n");
    return { median(with), median(without) };
}

double table_rebuild()
{
    gui::Keymap keymap;
    fill_keymap(keymap);
    ToolbarBindingTable table;
    std::vector<gui::KeyContext> stack { *gui::KeyContext::parse("Ostrel"), *gui::KeyContext::parse("FilePane") };
    std::vector<double> times;
    for (int round = 0; round < 40; ++round) {
        keymap.add_bindings({}); // a new version: the next read rebuilds
        double start = cpu_seconds();
        std::size_t found = table.get(keymap, stack, command_of).size();
        times.push_back(cpu_seconds() - start);
        if (found == 0)
            std::fprintf(stderr, "no bindings found\n");
    }
    return median(times);
}

} // namespace

int main()
{
    // What the chrome adds to a frame of the window: in the default display mode, and with
    // labels beside the icons while Alt shows every binding badge.
    auto [with, without] = chrome_frame(Display::Icons, false);
    report_goal("chrome_frame_1000_bindings", with - without, 0.001);
    auto [labelled, floor] = chrome_frame(Display::IconsAndText, true);
    report_goal("chrome_frame_labels_and_badges_1000_bindings", labelled - floor, 0.001);
    report_goal("chrome_binding_table_rebuild", table_rebuild(), 0.001);
    return 0;
}
