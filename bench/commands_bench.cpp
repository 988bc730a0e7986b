// Commands and keys under the test platform. (1) Cursor movement in a file panel of 100,000
// entries, from the key press to the painted frame: the keystroke goes through the keymap of
// the program's default bindings, the `RunCommand` action, the dispatcher and the cursor
// command, and the panel's virtual list repaints the damaged region. (2) What a frame of a
// window with 2,000 registered extension commands and key bindings pays for the palette list,
// the when-clause context and the root's key contexts when their inputs did not change. No
// other tool runs these paths, so each line compares with the goal. The cursor movement is
// measured twice: in a bare list view, and in the program's own window with its file panel.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/actions.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/keybindings.hpp"
#include "app/commands/palette.hpp"
#include "app/commands/when_context.hpp"
#include "app/window/assembly/assembly.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/window_bench.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-base/scroll/virtual_list.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"
#include "bench/bench_util.hpp"

namespace {

using bench::cpu_seconds;
using bench::median;
using bench::report_goal;

using namespace gui;
namespace vl = ui_base::virtual_list;
namespace commands = app::commands;
namespace panels = app::panels;

// Both measurements use this count, and in the bare list it sizes the entries and `sizes` alike,
// because the row builder indexes entries by list position without a bounds check.
constexpr std::size_t rows = 100'000;
// Used for the sizes given to the list and for the height of the row elements. The two must agree,
// or scroll offsets drift from the painted rows. At 22 px a 1080 px window shows about 50 rows out
// of a content height of 2,200,000 px.
constexpr float row_height = 22;

// 100,000 entries "document-N.txt" in `folder`.
// The median CPU time of one key press to its repainted frame: the key goes through the
// window's dispatch, then the platform's frame runs and the damaged region is repainted into
// the window's image, as GTK would.
double median_key_frames(TestAppContext& cx, TestWindow& window)
{
    // The full render happens once, outside the timing. Each later frame paints its damaged region
    // over this same image, so the image must be carried from key to key.
    Bitmap screen = window.render();
    auto frame = [&](const char* keys) {
        double start = cpu_seconds();
        // Read before the key is sent, so that a key which paints no frame can be told apart. Such
        // a key skips the repaint, whose damage would belong to an earlier frame, but its time
        // still counts as a sample.
        std::uint64_t before = window.frame_count();
        window.simulate_keystrokes(keys);
        cx.run_until_parked();
        if (window.frame_count() != before)
            bench::repaint_damage(window, screen);
        return cpu_seconds() - start;
    };
    std::vector<double> times;
    // Down through a page and beyond (the list scrolls), a page down, the end and the start.
    const char* keys[] = { "down", "down", "down", "pagedown", "down", "up", "end", "up", "home", "down" };
    // Eight rounds of ten keys give 80 samples. Each round ends with home and down, so the cursor
    // finishes on entry 1 whatever the page size is. The callers check for that value.
    for (int round = 0; round < 8; ++round)
        for (const char* k : keys)
            times.push_back(frame(k));
    return median(times);
}

// The component library and the program's default key bindings and actions.
void prepare_app(TestAppContext& cx)
{
    // Both window benches call this before they open a window, so that bindings and actions are in
    // place when the first key arrives.
    cx.update([](App& app) {
        app.set_asset_source(std::make_shared<EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(app);
        for (auto& call : commands::key_binding_calls("/nonexistent/keybindings.json", stderr))
            app.bind_keys(std::move(call));
        commands::register_command_actions(app.action_registry());
    });
}

struct Pane;

// The pane as the dispatcher sees it.
class PaneHost final : public commands::CommandHost {
public:
    // The host owns none of the pane's state. The references must outlive it, which holds because
    // a host is made on the stack for one action and dropped when the dispatch returns.
    PaneHost(panels::LocationList& list, commands::RangedMarking& marking, commands::KeystrokeOverlay& overlay,
             std::function<void()> redraw)
        : m_list(list)
        , m_marking(marking)
        , m_overlay(overlay)
        , m_redraw(std::move(redraw))
    {
    }
    commands::OverlayState overlay() const override { return {}; }
    commands::CommandStateSnapshot snapshot() const override
    {
        // Built anew from the live view at each call, so a command that moved the cursor is
        // reflected in the next snapshot.
        commands::CommandStateSnapshot s;
        const auto& view = m_list.columns[0];
        s.active_tab = commands::TabKind::Folder;
        s.active_pane_tabs = 1;
        s.location = commands::LocationKind::Local;
        // False for an empty listing too: cursor 0 is not below size 0.
        s.has_current_entry = view.cursor < view.entries->size();
        s.has_entries_besides_parent = true;
        return s;
    }
    panels::FolderView* active_folder_view() override { return &m_list.columns[0]; }
    panels::LocationList* active_location_list() override { return &m_list; }
    // Fixed values, not measured from the painted list, so the page keys move equally far whatever
    // the window height is.
    commands::PageGeometry page_geometry() const override { return { 40, 1, commands::Presentation::Details }; }
    commands::RangedMarking& ranged_marking() override { return m_marking; }
    // Navigation, status text and notices have no effect in this pane. What a command changes
    // becomes visible through the view's state and `redraw` alone.
    void navigate_columns(panels::LocationList&, const panels::PanelLocation&) override { }
    commands::KeystrokeOverlay& keystroke_overlay() override { return m_overlay; }
    void set_status(std::string) override { }
    void show_notice(std::string, std::string) override { }
    void redraw() override { m_redraw(); }

private:
    panels::LocationList& m_list;
    commands::RangedMarking& m_marking;
    commands::KeystrokeOverlay& m_overlay;
    std::function<void()> m_redraw;
};

// The bare list view. It keeps the state that must survive between frames, while `render` builds
// the element tree anew. A `RunCommand` action makes a temporary `PaneHost` over this state, the
// dispatcher changes the cursor through it, and the redraw callback scrolls and asks for the next
// frame.
struct Pane {
    panels::LocationList list { panels::LocationList::single(panels::PanelLocation::local("/bench"), 1, 1) };
    commands::RangedMarking marking;
    commands::KeystrokeOverlay overlay;
    commands::EntryPoints entry_points;
    // One size per entry, in the same order and of the same length as the view's entries.
    vl::ItemSizes sizes;
    // Kept in the pane instead of being made in `render`, so the scroll position carries over
    // between frames and the action handler can move the same list that is painted.
    vl::VirtualListScrollHandle scroll { vl::VirtualListScrollHandle::make() };
    // Must be set before the first render, which dereferences it unchecked.
    std::optional<FocusHandle> focus;

    AnyElement render(Window&, Context<Pane>& cx)
    {
        const panels::FolderView& view = list.columns[0];
        auto entries = view.entries;
        std::size_t cursor = view.cursor;
        // The list asks for rows `start` up to but not including `end`, so the work follows the
        // rows requested and not the 100,000 entries. The cursor is captured by value: a moved
        // cursor shows up only after another render has made a new closure.
        auto listing = vl::v_virtual_list("listing", sizes, [entries, cursor](std::size_t start, std::size_t end, Window&, App&) {
            std::vector<AnyElement> out;
            for (std::size_t i = start; i < end; ++i) {
                const panels::FolderEntry& entry = (*entries)[i];
                out.push_back(AnyElement(h_flex()
                                             .id(ElementId("row", static_cast<std::int64_t>(i)))
                                             .w_full()
                                             .h(px(row_height))
                                             .padding_x(px(8))
                                             .bg(i == cursor ? rgb(0x3b6fd4) : i % 2 ? rgb(0xffffff) : rgb(0xf6f7f9))
                                             .child(div().flex_1().min_w(px(0)).truncate().child(entry.name))
                                             .child(div().w(px(90)).text_right().child(std::to_string(entry.size) + " B"))));
            }
            return out;
        });
        // A weak handle, so that the handler stored in the pane's own element tree does not keep
        // the pane alive. If the pane is gone, the action does nothing.
        auto weak = cx.weak_entity();
        Div root = v_flex();
        root.size_full().text_size(px(13)).key_context("Ostrel").bg(rgb(0xeef0f3));
        Div pane = v_flex();
        // This context nests inside the root's, and the tracked focus is the handle the window is
        // given before the keys are sent. Without that focus the keystrokes would not be aimed at
        // this pane.
        pane.flex_1().min_h(px(0)).key_context("FilePane").track_focus(*focus);
        return AnyElement(std::move(root).child(
            std::move(pane)
                .on_action<commands::RunCommand>([weak](const commands::RunCommand& action, Window&, App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](Pane& self, Context<Pane>& c) {
                            // The callback captures `self` and `c` by reference, which is valid
                            // only within this update. The host must not be kept beyond it.
                            PaneHost host(self.list, self.marking, self.overlay, [&] {
                                // Scrolls before notifying, so that the frame which follows
                                // already has the cursor row in view.
                                self.scroll.scroll_to_item(self.list.columns[0].cursor);
                                c.notify();
                            });
                            commands::dispatch_command(host, self.entry_points, action.id);
                        });
                })
                .child(std::move(listing).track_scroll(scroll).flex_1().min_h(px(0)))));
    }
};

double keystroke_to_frame()
{
    TestAppContext cx;
    prepare_app(cx);
    const float width = 1920, height = 1080;
    Entity<Pane> pane = cx.new_entity<Pane>([&](auto&) {
        Pane p;
        p.list.columns[0].entries = bench::folder_entries("/bench", rows);
        // One entry per row of the listing above, all alike, since the rows have a fixed height.
        p.sizes = std::make_shared<std::vector<Size<Pixels>>>(rows, Size<Pixels> { px(width), px(row_height) });
        p.focus = cx.app().focus_handle();
        return p;
    });
    WindowOptions options;
    options.bounds = Bounds<Pixels> { {}, { px(width), px(height) } };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](Window&, App&) { return pane; });
    if (!handle) {
        std::fprintf(stderr, "could not open the window\n");
        return 0;
    }
    TestWindow window(cx, *handle);
    (void)window.update([&](Window& w, App& app) {
        w.set_keeps_element_records(false);
        w.focus(*pane.read(app).focus);
    });
    // Settles the opening and the focus change first, so the first timed key does not pay for
    // them.
    cx.run_until_parked();
    double result = median_key_frames(cx, window);
    // Guards against a fast figure from keys that did nothing: an untouched cursor would still be
    // at 0, while a full run leaves it at 1.
    if (pane.read(cx.app()).list.columns[0].cursor != 1)
        std::fprintf(stderr, "the cursor did not follow the keys\n");
    return result;
}

// The program's own window: its file panel, filled with 100,000 entries, under the same keys.
double window_keystroke_to_frame(app::state::Presentation presentation)
{
    // Holds the settings database, so the run uses a state of its own. Declared first and thus
    // destroyed last, after the window and the workspace that use the folder.
    base::testing::TempDir dir;
    TestAppContext cx;
    prepare_app(cx);
    auto workspace = app::state::open_state_db(dir.path() / "settings.json");
    // A copy of the first saved session, so the placement and presentation set below reach the
    // window through `open_window`. It relies on the new database having at least one session.
    auto session = workspace.borrow()->saved_sessions().begin()->second;
    session.placement = app::state::WindowPlacement { 0, 0, 1920, 1080, false };
    // Both entries get the same presentation, so it does not matter which pane is active.
    session.layout.presentations = { presentation, presentation };
    auto handle = cx.update([&](App& app) { return app::window::open_window(workspace, session, app); });
    if (!handle) {
        std::fprintf(stderr, "could not open the window: %s\n", handle.error().chain().c_str());
        return 0;
    }
    // Lets the window finish its pending start-up work before the listing is replaced below.
    // Otherwise a load still under way could overwrite the bench's entries.
    cx.run_until_parked();
    TestWindow window(cx, *handle);
    auto root = handle->root<ui_base::root::Root>(cx.app());
    // The window's root is the component library's wrapper. The program's own view sits inside it
    // and has to be downcast to reach its panes.
    auto ostrel = *root->read(cx.app()).view().downcast<app::window::Ostrel>();
    auto shared = bench::folder_entries(dir.path().string(), rows);
    ostrel.update(cx.app(), [&](app::window::Ostrel& o, Context<app::window::Ostrel>& c) {
        panels::FolderView* view = o.pane_folder_view(o.panes.layout.active_pane);
        view->entries = shared;
        // The entries are put in place by hand, so the loading flag, cursor and top row are reset
        // with them. The keys then start from entry 0, as in the bare list.
        view->loading = false;
        view->cursor = 0;
        view->top = 0;
        c.notify();
    });
    (void)window.update([](Window& w, App&) { w.set_keeps_element_records(false); });
    cx.run_until_parked();
    double result = median_key_frames(cx, window);
    std::size_t cursor = 0;
    ostrel.update(cx.app(), [&](app::window::Ostrel& o, Context<app::window::Ostrel>&) {
        cursor = o.pane_folder_view(o.panes.layout.active_pane)->cursor;
    });
    if (cursor != 1)
        std::fprintf(stderr, "the window's cursor did not follow the keys (at %zu)\n", cursor);
    return result;
}

// Both figures are medians in seconds of CPU time: one for a frame with unchanged inputs, one for
// the first frame after a change.
struct ExtensionFigures {
    double cached_frame { 0 };
    double rebuild { 0 };
};

ExtensionFigures extension_frame()
{
    commands::PaletteSources sources;
    std::vector<std::string> markers;
    for (int i = 0; i < 2000; ++i) {
        // The commands spread over 40 extensions: number 41 becomes `vscode:ext1.command41`.
        std::string id = "vscode:ext" + std::to_string(i % 40) + ".command" + std::to_string(i);
        sources.vscode_commands.push_back({ id, "Extension Command " + std::to_string(i), "", "Category " + std::to_string(i % 40) });
        markers.push_back("ostrel_ext_key_" + std::to_string(i));
    }
    commands::CommandStateSnapshot state;
    state.active_tab = commands::TabKind::Folder;
    state.location = commands::LocationKind::Local;
    state.has_current_entry = true;
    commands::WhenInputs inputs;
    // The keys are named as `build_root_context` looks them up, and the even ones are true. Key 42
    // is `ext2.key42` and adds `ostrel_ext_key_42` to the root's context, so 1,000 of the 2,000
    // markers end up in the string.
    for (int i = 0; i < 2000; ++i)
        inputs.global_keys["ext" + std::to_string(i % 40) + ".key" + std::to_string(i)] = i % 2 == 0;
    for (int i = 0; i < 200; ++i)
        inputs.configuration.push_back({ "ext.setting" + std::to_string(i), i });

    commands::PaletteCache palette;
    commands::WhenContextCache when;
    std::optional<std::pair<std::uint64_t, std::string>> root_context; // key contexts by revision
    // The builders read the inputs by reference, and those stay the same throughout. A new
    // revision number alone stands for a change.
    auto build_palette = [&] { return commands::palette_entries("", state, sources); };
    auto build_when = [&] { return commands::build_when_context(inputs); };
    auto build_root_context = [&](const commands::WhenContext& context) {
        std::string out = "Ostrel";
        for (std::size_t i = 0; i < markers.size(); ++i)
            if (context.value("ext" + std::to_string(i % 40) + ".key" + std::to_string(i), false)) {
                out += ' ';
                out += markers[i];
            }
        return out;
    };
    // One frame's lookups. The when-clause context comes first because the root's key contexts are
    // derived from it, and all three results hang on the same revision.
    auto frame = [&](std::uint64_t revision) {
        double start = cpu_seconds();
        commands::WhenContextCache::Key key { revision, 0, 1, false, false, true };
        const auto& context = when.get(key, build_when);
        const auto& entries = palette.get({ revision, 0, 0, "" }, build_palette);
        if (!root_context || root_context->first != revision)
            root_context = { revision, build_root_context(context) };
        // The volatile write uses the results, so the compiler cannot drop the work being timed.
        volatile std::size_t sink = entries.size() + root_context->second.size();
        (void)sink;
        return cpu_seconds() - start;
    };
    ExtensionFigures out;
    std::vector<double> rebuilds, cached;
    // The first frame of each revision rebuilds and the 30 after it find the same keys, which
    // gives 10 rebuild samples and 300 cached ones. Mixing them would hide the rebuild in the
    // median.
    for (std::uint64_t revision = 1; revision <= 10; ++revision) {
        rebuilds.push_back(frame(revision));
        for (int i = 0; i < 30; ++i)
            cached.push_back(frame(revision));
    }
    out.cached_frame = median(cached);
    out.rebuild = median(rebuilds);
    return out;
}

} // namespace

int main()
{
    app::window::assemble_window();
    // Goals are in seconds: 4 ms from key to frame here and for both window presentations, 2 ms
    // for the cached lookups below.
    report_goal("keystroke-cursor-100k", keystroke_to_frame(), 0.004);
    report_goal("keystroke-cursor-100k-window-brief", window_keystroke_to_frame(app::state::Presentation::Brief), 0.004);
    report_goal("keystroke-cursor-100k-window-details", window_keystroke_to_frame(app::state::Presentation::Details), 0.004);
    auto extensions = extension_frame();
    report_goal("palette-when-keycontext-frame-2000", extensions.cached_frame, 0.002);
    // A change of the inputs rebuilds all three once; shown for scale, not against the frame goal.
    std::printf("bench palette-when-keycontext-rebuild-2000: %.6f s once per change\n", extensions.rebuild);
    std::fflush(stdout);
    return 0;
}
