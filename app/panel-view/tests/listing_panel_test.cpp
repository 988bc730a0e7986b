// The listing panel view on the test platform: header labels and proportions, rows and the
// status lines of the three kinds, and clicks handed back with their modifiers.
#include <gtest/gtest.h>

#include "app/panel-view/listing_panel.hpp"
#include "app/panels/processes.hpp"
#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::panel_view;
namespace panels = app::panels;

// Fills only the first two cells, name and pid, so tests that use the processes listing hide its
// other columns. The pid cell carries the number beside its text, while the name cell has text
// alone. The pid also fills both halves of the key, so rows with different pids have different
// keys.
panels::ListingEntry process(std::string name, std::uint32_t pid)
{
    return { { { std::nullopt, name }, { std::uint64_t(pid), std::to_string(pid) } }, panels::ProcessKey { pid, pid }, false };
}

// The view under test wrapped in an entity. Each draw builds the panel from `state`, and a click
// comes back through a handler that changes the same `state`, so a test can click, draw again and
// read the outcome either from the window or from the entity.
struct Harness {
    panels::ListingState state;
    std::vector<std::string> log;
    gui::AnyElement render(gui::Window&, gui::Context<Harness>& cx)
    {
        ListingPanelHandlers handlers;
        // The handlers hold a weak handle, so they don't keep the entity alive. Once it is gone,
        // `upgrade` yields nothing and a click has no effect.
        auto weak = cx.weak_entity();
        handlers.press_row = [weak](std::size_t, std::size_t row, bool toggle, bool extend, std::uint64_t, gui::Window&,
                                 gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Harness& h, gui::Context<Harness>& c) {
                    // The modifiers have already become `toggle` and `extend` here; the view only
                    // reports them, and the panel model decides what they do to the cursor and the
                    // marks.
                    panels::listing_select(h.state, row, toggle, extend);
                    c.notify();
                });
        };
        handlers.sort = [weak](std::size_t, std::size_t column, gui::Window&, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Harness& h, gui::Context<Harness>& c) {
                    panels::listing_sort_by_column(h.state, column);
                    c.notify();
                });
        };
        // Only "file" has a glyph. Any other name gives no value, which is what the row with an
        // unknown icon in the extension test depends on.
        handlers.icon_glyph = [](std::string_view icon) -> std::optional<std::string> {
            return icon == "file" ? std::optional<std::string>("\uEB60") : std::nullopt;
        };
        // The one known id maps to opaque pure red (hue 0, full saturation, half lightness); any
        // other id leaves the row without a colour of its own.
        handlers.row_color = [](std::string_view id) -> std::optional<gui::Hsla> {
            return id == "errorForeground" ? std::optional(gui::Hsla { 0, 1, 0.5f, 1 }) : std::nullopt;
        };
        return render_listing_panel(0, state, false, 0, 20, handlers, cx.app());
    }
};

TEST(ListingPanelView, HeadersRowsAndStatusFollowTheState)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    auto state = panels::ListingState::make(panels::processes_listing(), "", { process("init", 1), process("bash", 80) });
    // Leaves columns 0 and 1, the two that `process` fills. The element ids below, such as
    // "column:1", count on those two staying visible.
    state.hidden = { 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    auto entity = cx.new_entity<Harness>([&](auto&) { return Harness { state, {} }; });
    auto window = cx.open_window([&](gui::Window&, gui::App&) { return entity; });
    window.draw();
    EXPECT_EQ(window.find("listing-status").text, "2 processes  ·  init");
    // Two visible columns share the width by their default widths (0.33 : 0.11).
    float process_width = window.find("column:0").bounds.size.width.value;
    float pid_width = window.find("column:1").bounds.size.width.value;
    // 0.33 / 0.11 is 3, and the tolerance accepts ratios from 2.95 to 3.05.
    EXPECT_NEAR(process_width / pid_width, 3.0f, 0.05f);
    window.simulate_click(window.find("column:1").bounds.center());
    // Pending work has to finish and the window has to be drawn again before the next lookup,
    // since the elements describe the last drawn frame.
    cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.find("sort:1").text, "PID ↑");
    // The sort by PID puts 1 before 80, so row 1 is bash. Shift would ask to extend a selection;
    // here the click must move the cursor, as the status line shows, and still leave `marked`
    // empty.
    window.simulate_click(window.find("row:1").bounds.center(), gui::MouseButton::Left, gui::Modifiers { .shift = true });
    cx.run_until_parked();
    window.draw();
    EXPECT_EQ(window.find("listing-status").text, "2 processes  ·  bash");
    EXPECT_TRUE(entity.read(cx.app()).state.marked.empty()) << "processes are never marked";
}

TEST(ListingPanelView, StatusLinesOfTheTemporaryPanelAndExtensionPanels)
{
    // No rows means no row under the cursor, so the status line falls back to "No items".
    auto temp = panels::ListingState::make(panels::temporary_panel_listing(), "temp://", {});
    EXPECT_EQ(listing_status_text(temp), "0 marked · No items");
    // The cell reads "a" but the expected status is "/tmp/a", so the line has to come from the
    // location key and not from the displayed text.
    panels::listing_apply_rows(temp, { { { { std::nullopt, "a" } }, panels::LocationKey { panels::PanelLocation::local("/tmp/a") }, false } });
    EXPECT_EQ(listing_status_text(temp), "0 marked · /tmp/a");
    // Built by hand with its own provider and a single column, because no ready-made listing
    // describes an extension's panel. Its status line gives the row count before the marks and
    // names no row.
    panels::ListingState extension;
    extension.provider = { "ext", "panel" };
    extension.columns = { { "Name", 1 } };
    panels::listing_apply_rows(extension, { { { { std::nullopt, "x" } }, panels::NamedKey { "x" }, false } });
    EXPECT_EQ(listing_status_text(extension), "1 items · 0 marked");
}

// An extension's rows: the icon before the first cell when its name has a glyph, and the
// row's colour on every row but the cursor's.
TEST(ListingPanelView, ExtensionRowsShowTheirIconAndColour)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    panels::ListingState state;
    state.provider = { "ext", "panel" };
    state.columns = { { "Name", 1 } };
    panels::listing_apply_rows(state, { { { { std::nullopt, "a" } }, panels::NamedKey { "a" }, false },
                                        { { { std::nullopt, "b" } }, panels::NamedKey { "b" }, false },
                                        { { { std::nullopt, "c" } }, panels::NamedKey { "c" }, false } });
    // The extras are looked up by the row's key. Row a has a known icon and colour, b a known
    // colour but an icon without a glyph, and c no icon and an unknown colour.
    state.row_extras["a"] = { {}, "file", "errorForeground" };
    state.row_extras["b"] = { {}, "no-such-icon", "errorForeground" };
    state.row_extras["c"] = { {}, std::nullopt, "unknownColor" };
    // The cursor sits on b, whose colour id is known, so a missing colour there can only be due to
    // the cursor rule.
    state.cursor = 1;
    auto entity = cx.new_entity<Harness>([&](auto&) { return Harness { state, {} }; });
    auto window = cx.open_window([&](gui::Window&, gui::App&) { return entity; });
    window.draw();
    std::vector<std::string> icons;
    // Collects every icon drawn, so an unexpected one on b or c fails the comparison too. Five
    // characters from "row:" take in one digit of the row number, as in "row:0", which is enough
    // for three rows.
    for (const auto& e : window.elements())
        if (e.kind == "text" && e.global_id.find("/row-icon") != std::string::npos)
            icons.push_back(e.global_id.substr(e.global_id.find("row:"), 5) + " " + e.text);
    EXPECT_EQ(icons, (std::vector<std::string> { "row:0 \uEB60" }));
    auto row_color = [&](const char* row) { return window.find(row).style.text.color; };
    EXPECT_EQ(row_color("row:0"), (gui::Hsla { 0, 1, 0.5f, 1 }));
    EXPECT_FALSE(row_color("row:1")) << "the cursor row keeps its own colours";
    EXPECT_FALSE(row_color("row:2")) << "an id without a colour";
}

} // namespace

// A narrow Processes panel: the help line's place gives way before its key hints, which stay
// whole while they fit and end in an ellipsis after; nothing of it runs past the toolbar. A
// long process name ends in an ellipsis inside its column instead of running into the PID.
TEST(ListingPanelView, TheHelpLineAndLongNamesFitTheirRoom)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { ui_components::init(app); });
    std::string long_name = "kworker/u64:3-events_power_efficient_unbound_highpri";
    auto state = panels::ListingState::make(panels::processes_listing(), std::string(panels::processes_help_line()),
        { process(long_name, 7), process("init", 1) });
    state.hidden = { 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    auto entity = cx.new_entity<Harness>([&](auto&) { return Harness { state, {} }; });
    auto window = cx.open_window([&](gui::Window&, gui::App&) { return entity; });
    auto text = [&](std::string_view id) -> const gui::ElementRecord& { return window.find(id); };
    auto right = [](const gui::ElementRecord& e) { return e.bounds.origin.x.value + e.bounds.size.width.value; };
    // The wide window comes first to measure the help line at its natural size. Texts and widths
    // are copied out, so the later draws can't change what the narrow cases are compared with.
    window.simulate_resize({ gui::px(1600), gui::px(600) });
    window.draw();
    std::string place = text("listing-help-place").text;
    std::string keys = text("listing-help-keys").text;
    EXPECT_EQ(place + keys, panels::processes_help_line()) << "the whole line where there is room";
    float place_width = text("listing-help-place").bounds.size.width.value;
    float keys_width = text("listing-help-keys").bounds.size.width.value;
    float help_left = text("listing-help-place").bounds.origin.x.value;

    // Each case sets the room from the measured widths, so it holds for any font. If the hints
    // took 200 px and the place 100 px, the first case would leave 250 px, enough for whole hints
    // and half the place, and the second 100 px, too little for the hints alone.
    struct Case {
        const char* what;
        float room; // for the help line
        bool keys_whole;
    };
    for (const Case& c : { Case { "room for the hints only", keys_width + place_width / 2, true },
                           Case { "not even for the hints", keys_width / 2, false } }) {
        SCOPED_TRACE(c.what);
        // The toolbar's padding of 6 px follows the help line.
        window.simulate_resize({ gui::px(help_left + c.room + 6), gui::px(600) });
        window.draw();
        const auto& shown = text("listing-help-keys");
        // One comparison serves both cases: the hints must be unchanged when `keys_whole` is set
        // and must differ when it is not.
        EXPECT_EQ(shown.text == keys, c.keys_whole) << shown.text;
        if (!c.keys_whole) {
            EXPECT_TRUE(shown.text.ends_with("…")) << shown.text;
        }
        // Half a pixel is allowed for rounding in the layout.
        EXPECT_LE(right(shown), right(text("listing-toolbar")) + 0.5f);
        EXPECT_LT(text("listing-help-place").bounds.size.width.value, place_width * 0.75f) << "the place gave way first";
    }

    // With the 3 : 1 split the name column gets at most about 300 px of these 400, too little for
    // the long name.
    window.simulate_resize({ gui::px(400), gui::px(600) });
    window.draw();
    // The drawn text may be cut short, so the name is found by its beginning, which survives the
    // ellipsis. The pointer refers to the current frame's elements and is used before any further
    // draw.
    const gui::ElementRecord* name = nullptr;
    for (const auto& e : window.elements())
        if (!name && e.kind == "text" && e.text.starts_with("kworker"))
            name = &e;
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text.ends_with("…")) << name->text;
    // The left edge of the PID header stands for the left edge of the whole column.
    float pid_left = text("column:1").bounds.origin.x.value;
    EXPECT_LE(right(*name), pid_left + 0.5f) << "the name runs into the PID column";
}
