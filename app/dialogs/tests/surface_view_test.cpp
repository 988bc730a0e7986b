// The modal surface on the test platform: real key presses and clicks through the window,
// what each dialog builds, and a picture of each dialog in the test's build folder.
#include <gtest/gtest.h>

#include "app/dialogs/quick_input.hpp"
#include "app/dialogs/surface_view.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"

using namespace app::dialogs;
using app::panels::PanelLocation;
using app::prompts::PromptAction;
using app::prompts::PromptKind;

namespace {

// The folder is fixed at build time and each picture has a fixed name, so a new run writes to the
// same paths.
std::filesystem::path artefact(std::string_view name) { return std::filesystem::path(OSTREL_TEST_ARTEFACT_DIR) / name; }

// A window whose content is the surface over an empty pane, routing keys as the window does.
struct Host {
    // Changed by actions and key presses through the handlers made in render, and by tests through
    // change().
    ModalSurface surface;
    // What the surface draws but does not own. Some entries are bare pointers to a test's locals,
    // which have to live as long as they are drawn.
    SurfaceViewData data;
    std::vector<SurfaceAction> window_actions; // what the surface left to the window
    // One entry per key press that modal_key_press recognises. An outcome such as Accept is
    // recorded and not carried out, so the dialog stays open after it and a test can go on using
    // it.
    std::vector<KeyOutcome::Kind> key_outcomes;
    // Set by the factory in SetUp, because render dereferences it on the first draw.
    std::optional<gui::FocusHandle> focus;
    // Shared, so the callback of a quick input can hold the list itself and needs no reference to
    // the Host, which its factory returns by value.
    std::shared_ptr<std::vector<nlohmann::json>> quick_events = std::make_shared<std::vector<nlohmann::json>>();

    // Makes the action callback and the key handler anew on each draw. Both come back into this
    // entity through a weak handle, so a press changes the surface and the next draw shows it.
    gui::AnyElement render(gui::Window& window, gui::Context<Host>& cx)
    {
        gui::App& app = cx;
        auto weak = cx.weak_entity();
        // The surface gets the first say: when apply_surface_action returns false, the action is
        // left to the owner and lands in window_actions. Running a palette command is one of
        // these.
        SurfaceActions act = [weak, &app](SurfaceAction action) mutable {
            if (auto self = weak.upgrade())
                self->update(app, [&](Host& host, gui::Context<Host>& c) {
                    if (!apply_surface_action(host.surface, action))
                        host.window_actions.push_back(action);
                    c.notify();
                });
        };
        const auto& theme = ui_components::theme::Theme::global(app);
        // A snapshot of the list sizes, copied into the key handler below. Keys move within these
        // sizes, so changed data needs a draw before the next key press. The menu goes in as a
        // pointer into this entity, which the handler uses only after its weak handle upgrades.
        ModalLists lists { data.palette.size(), 0, &data.menu, 0, data.find_files ? data.find_files->results.size() : 0 };
        // Option rows are counted after filtering by the typed text, since that is the list the
        // selection moves in.
        if (surface.state)
            if (const auto* pick = std::get_if<OptionPickModal>(&*surface.state))
                lists.option_rows = visible_options(*pick, surface.input_text).size();
        return gui::AnyElement(gui::div()
                                   .id("window-root")
                                   .track_focus(*focus)
                                   .size_full()
                                   .relative()
                                   .bg(theme.color(ui_components::theme::ColorSlot::Background))
                                   .text_color(theme.color(ui_components::theme::ColorSlot::Foreground))
                                   .on_key_down([weak, &app, lists](const gui::KeyDownEvent& event, gui::DispatchContext&) mutable {
                                       // Keystrokes that do not map to a modal key stop here: they
                                       // add no outcome and ask for no redraw.
                                       auto press = modal_key_press(event.keystroke);
                                       if (!press)
                                           return;
                                       if (auto self = weak.upgrade())
                                           self->update(app, [&](Host& host, gui::Context<Host>& c) {
                                               host.key_outcomes.push_back(handle_modal_key(host.surface, *press, lists).kind);
                                               c.notify();
                                           });
                                   })
                                   .child(gui::div().id("pane").size_full().child(std::string_view("/home/me/projects")))
                                   .child(render_modal_surface(surface, data, act, window, app)));
    }
};

struct SurfaceView : ::testing::Test {
    // Declared first and so destroyed last, after the window and the entity that were made from
    // it.
    gui::TestAppContext cx;
    std::optional<gui::Entity<Host>> host;
    std::optional<gui::TestWindow> window;

    // The root is drawn once before it is focused, so its handle is already part of the window,
    // and drawn again so that key presses start from a focused root.
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::theme::init(cx.app(), ui_components::theme::ScrollbarAutoHide::Yes);
        host = cx.app().new_entity<Host>([](gui::Context<Host>& c) {
            Host h;
            h.focus = static_cast<gui::App&>(c).focus_handle();
            return h;
        });
        gui::WindowOptions options;
        // Tests press at fixed points such as (10, 650) and compare edges in pixels, so their
        // numbers depend on this 1000 by 700 size.
        options.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(1000), gui::px(700) } };
        auto entity = *host;
        window.emplace(cx.open_window(options, [entity](gui::Window&, gui::App&) { return entity; }));
        window->draw();
        window->window().focus(*state().focus);
        window->draw();
    }

    // Edits the host inside an entity update and draws at once. The draw matters twice: lookups
    // read the elements last drawn, and the key handler holds list sizes from the last render.
    void change(const std::function<void(Host&)>& fn)
    {
        host->update(cx.app(), [&](Host& h, gui::Context<Host>& c) {
            fn(h);
            c.notify();
        });
        window->draw();
    }
    // Meant for reading. A write through this reference would skip notify and the draw, so changes
    // go through change().
    Host& state() { return const_cast<Host&>(host->read(cx.app())); }
    // Presses the middle of the element as last drawn, so the press takes the window's own route
    // instead of calling a handler. Queued work runs before the redraw, so the next lookup sees
    // its result.
    void click(std::string_view id)
    {
        auto bounds = window->find(id).bounds;
        window->simulate_click({ bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2 });
        cx.run_until_parked();
        window->draw();
    }
    // Takes strokes separated by spaces, as in "down down pagedown", and draws once they and the
    // work they queued are done.
    void keys(std::string_view strokes)
    {
        window->simulate_keystrokes(strokes);
        cx.run_until_parked();
        window->draw();
    }
    // Counts built elements and not rows of data, which is how tests see that a long list builds
    // just a few rows. Each match adds a bool as 1.
    std::size_t count_with_prefix(std::string_view prefix)
    {
        std::size_t n = 0;
        for (const auto& e : window->elements())
            n += e.id.starts_with(prefix);
        return n;
    }
};

// Rows 0, 3, 6 and so on say "Extension", and row 1 alone has a shortcut, so the first three rows
// already show one with each and one with neither.
std::vector<PaletteRow> palette_of(std::size_t n)
{
    std::vector<PaletteRow> rows;
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back({ "command-" + std::to_string(i), "Command " + std::to_string(i), i % 3 ? "" : "Extension",
                         i == 1 ? std::vector<std::vector<std::string>> { { "ctrl", "shift", "p" } }
                                : std::vector<std::vector<std::string>> {} });
    return rows;
}

} // namespace

// A view with nothing but the icon theme row. It has no surface to try an action on, so each
// action is stored as it comes.
struct IconRow {
    // Empty when no theme is set, which the row shows as "Built-in".
    std::optional<std::string> name;
    std::vector<SurfaceAction> actions;
    gui::AnyElement render(gui::Window&, gui::Context<IconRow>& cx)
    {
        auto weak = cx.weak_entity();
        gui::App& app = cx;
        return gui::AnyElement(gui::div().size_full().child(render_file_icon_theme_row(
            name, "icon-theme",
            [weak, &app](SurfaceAction a) mutable {
                if (auto self = weak.upgrade())
                    self->update(app, [&](IconRow& r, gui::Context<IconRow>&) { r.actions.push_back(a); });
            },
            app)));
    }
};

// The row has its own window, so the test repeats the press on the middle of the element: click()
// is tied to the fixture's window.
TEST_F(SurfaceView, IconThemeRowNamesTheThemeOrBuiltIn)
{
    auto row = cx.app().new_entity<IconRow>([](auto&) { return IconRow {}; });
    auto icons = cx.open_window([row](gui::Window&, gui::App&) { return row; });
    icons.draw();
    bool builtin = false;
    for (const auto& e : icons.elements())
        builtin = builtin || e.text == "File icons: Built-in";
    EXPECT_TRUE(builtin);
    auto b = icons.find("icon-theme:0").bounds;
    icons.simulate_click({ b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2 });
    cx.run_until_parked();
    // ASSERT ends the test on a wrong count, since the next line reads actions[0].
    ASSERT_EQ(row.read(cx.app()).actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<action::LoadIconTheme>(row.read(cx.app()).actions[0]));
}

// Follows a picture from request to drawing: get() gives nothing while a load is pending, then a
// variant that tells vector from raster, and still nothing for a file that is no picture.
TEST_F(SurfaceView, ButtonPicturesLoadOffTheUiThread)
{
    base::testing::TempDir dir;
    auto svg = dir.write("dark.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                                     "<rect width='16' height='16' fill='#c00'/></svg>");
    window->draw();
    // A picture of the test window itself serves as the valid PNG for the raster case.
    ASSERT_TRUE(window->save_png(dir / "light.png"));
    auto broken = dir.write("broken.png", "not a picture");

    IconPictures pictures;
    EXPECT_FALSE(pictures.get(svg)); // the first ask starts the load
    EXPECT_FALSE(pictures.get(dir / "light.png"));
    EXPECT_FALSE(pictures.get(broken));
    // Without this wait the checks below would race with the loads.
    pictures.wait_idle();
    ASSERT_TRUE(pictures.get(svg));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const gui::SvgImage>>(*pictures.get(svg)));
    ASSERT_TRUE(pictures.get(dir / "light.png"));
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const gui::RasterImage>>(*pictures.get(dir / "light.png")));
    EXPECT_FALSE(pictures.get(broken));

    change([&](Host& h) {
        QuickInputFields fields;
        fields.kind = "input";
        QuickInputButton a;
        a.tooltip = "Refresh";
        // The dark picture works and the light one is broken, so switching the appearance is
        // enough to go from one case to the other.
        a.icon_dark = svg;
        a.icon_light = broken;
        fields.buttons = { a };
        h.data.icons = &pictures;
        h.data.dark_appearance = true;
        h.surface.open(QuickInputModal { std::make_shared<QuickInput>(1, nullptr, fields) });
    });
    EXPECT_EQ(window->find("prompt-button-picture").kind, "svg");
    EXPECT_FLOAT_EQ(window->find("prompt-button-picture").bounds.size.width.value, 16);
    change([](Host& h) { h.data.dark_appearance = false; });
    EXPECT_EQ(window->find("prompt-button-picture").kind, "div"); // the broken picture leaves an empty area
    // pictures is a local and is destroyed before the fixture's window and host, so the host has
    // to let go of the pointer first.
    change([](Host& h) { h.data.icons = nullptr; });
}

// A closed surface still puts an element named modal-none in the tree, which tells "nothing open"
// apart from a surface that was not drawn at all.
TEST_F(SurfaceView, NothingOpenDrawsNoBackdrop)
{
    window->draw();
    EXPECT_FALSE(window->try_find("modal-backdrop"));
    EXPECT_TRUE(window->try_find("modal-none"));
}

// Row ids carry the index in the whole list, so they show which part of the 2000 rows is built
// after each move.
TEST_F(SurfaceView, PaletteBuildsOnlyItsTwelveRowsAndFollowsTheKeys)
{
    change([](Host& h) {
        h.data.palette = palette_of(2000);
        h.surface.open(CommandPaletteModal {});
    });
    EXPECT_EQ(window->find("modal-title").text, "");
    EXPECT_TRUE(window->try_find("command:0"));
    EXPECT_EQ(count_with_prefix("command:"), 12u);
    EXPECT_FLOAT_EQ(window->find("modal-frame").bounds.size.width.value, 620);

    keys("down down pagedown");
    // Two single steps and one page of 12 give 0, 1, 2, 14.
    EXPECT_EQ(state().surface.selection, 14u);
    EXPECT_TRUE(window->try_find("command:14"));
    EXPECT_TRUE(window->try_find("command:4"));
    // Row 3 is no longer built, so the built part moved along with the selection.
    EXPECT_FALSE(window->try_find("command:3"));
    keys("end");
    EXPECT_EQ(state().surface.selection, 1999u);
    // The first of the last twelve rows: 1999 - 11 = 1988.
    EXPECT_TRUE(window->try_find("command:1988"));
    ASSERT_TRUE(window->save_png(artefact("palette.png")));

    keys("enter");
    EXPECT_EQ(state().key_outcomes.back(), KeyOutcome::Kind::Accept);
    // The palette is still open after Enter because the host just records Accept. The action has
    // to carry 1990, the index in the whole list, and not the place among the rows on screen.
    click("command:1990");
    ASSERT_FALSE(state().window_actions.empty());
    EXPECT_EQ(std::get<action::RunCommand>(state().window_actions.back()).row, 1990u);

    keys("escape");
    EXPECT_FALSE(state().surface.state);
    EXPECT_FALSE(window->try_find("modal-backdrop"));

    change([](Host& h) {
        h.data.palette.clear();
        h.surface.open(CommandPaletteModal {});
    });
    bool empty_text = false;
    for (const auto& e : window->elements())
        empty_text = empty_text || e.text == "No available commands";
    EXPECT_TRUE(empty_text);
}

// Enter acts on the focused button, so the same key gives two outcomes: Handled and a closed
// dialog on Cancel, Accept on the confirm button.
TEST_F(SurfaceView, ConfirmationsStayOpenBesideThemAndAnswerByKeyAndClick)
{
    // Kept as a lambda because Enter on Cancel closes the dialog and the second half needs it open
    // again.
    auto open_delete = [](Host& h) {
        h.surface.open_text_prompt(PromptAction::of(PromptKind::Delete, app::prompts::LocationList {}, 1),
                                   "Delete Permanently", "Delete 3 items?", "");
    };
    change(open_delete);
    EXPECT_FALSE(window->try_find("modal-input"));
    // The button element has no text of its own. The label belongs to an element inside it, which
    // the loop below finds by "confirm" within its global id.
    EXPECT_EQ(window->find("confirm").text, "");
    bool label = false;
    for (const auto& e : window->elements())
        label = label || (e.global_id.find("confirm") != std::string::npos && e.text == "Delete Permanently");
    EXPECT_TRUE(label);
    ASSERT_TRUE(window->save_png(artefact("confirmation.png")));

    // A press beside the dialog does nothing for a confirmation.
    window->simulate_click({ gui::px(10), gui::px(650) });
    cx.run_until_parked();
    window->draw();
    EXPECT_TRUE(state().surface.state);
    // A permanent delete starts on Cancel: Enter keeps everything; Tab moves to the confirm.
    keys("enter");
    EXPECT_EQ(state().key_outcomes.back(), KeyOutcome::Kind::Handled);
    EXPECT_FALSE(state().surface.state);
    change(open_delete);
    keys("tab");
    ASSERT_TRUE(window->save_png(artefact("confirmation-on-confirm.png")));
    keys("enter");
    EXPECT_EQ(state().key_outcomes.back(), KeyOutcome::Kind::Accept);
    // Accept was recorded and not carried out, so the dialog is still there with a Cancel to
    // press.
    click("cancel");
    EXPECT_FALSE(state().surface.state);

    // The close button: 42 px wide, at least 38 px high, the "close" glyph; a click closes.
    change([](Host& h) { h.surface.open_text_prompt(PromptAction::of(PromptKind::NewFolder), "New Folder", "", ""); });
    EXPECT_FLOAT_EQ(window->find("close-modal").bounds.size.width.value, 42);
    EXPECT_GE(window->find("close-modal").bounds.size.height.value, 38);
    click("close-modal");
    EXPECT_FALSE(state().surface.state);

    // A New Folder prompt closes on the same press.
    change([](Host& h) { h.surface.open_text_prompt(PromptAction::of(PromptKind::NewFolder), "New Folder", "", ""); });
    EXPECT_TRUE(window->try_find("mkdir-multiple"));
    click("mkdir-multiple");
    // The checkbox changes the surface in place and leaves the prompt open.
    EXPECT_TRUE(state().surface.process_multiple_names);
    EXPECT_TRUE(state().surface.state);
    ASSERT_TRUE(window->save_png(artefact("new-folder.png")));
    window->simulate_click({ gui::px(10), gui::px(650) });
    cx.run_until_parked();
    window->draw();
    EXPECT_FALSE(state().surface.state);
}

// Keys move the selection without answering. A click answers for the button under it, through the
// channel that the modal was given.
TEST_F(SurfaceView, ConflictButtonsMoveTheFocusRingAndAnswer)
{
    // The modal takes over the sending end and the test keeps the receiving end, so the answer can
    // be read after the modal has closed.
    auto [reply, answers] = base::channel<core::ConflictAnswer>();
    change([&](Host& h) { h.surface.open(ConflictModal { "/src/report.txt", "/dst/report.txt", std::move(reply) }); });
    keys("right right");
    EXPECT_EQ(state().surface.selection, 2u);
    EXPECT_EQ(window->find("conflict:2").style.border_widths.top.value, 2);
    ASSERT_TRUE(window->save_png(artefact("conflict.png")));
    keys("right right right");
    // From 2 the three presses go to 3, 4 and 0: the selection wraps after the fifth button.
    EXPECT_EQ(state().surface.selection, 0u);
    // The selection is on 0 here, so the answer has to come from the pressed button and not from
    // the selected one.
    click("conflict:3");
    // try_recv does not wait, which is enough because click() has already run the queued work.
    auto answer = answers.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, core::ConflictAnswer::Kind::SkipAll);
    EXPECT_FALSE(state().surface.state);
}

// Copy and move prompts share option ids such as copy-xattrs. The kind of prompt that is open
// decides which record a click writes to.
TEST_F(SurfaceView, CopyOptionsWriteTheRecordOfTheirOperation)
{
    base::testing::TempDir dir;
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "dst");
    // Just a path: the file is not created, since the test opens prompts and runs no transfer.
    auto source = PanelLocation::local(dir / "src/a.txt");
    auto folder = PanelLocation::local(dir / "src");
    app::prompts::TransferEnvironment environment;

    change([&](Host& h) {
        // The false after the destination makes this a copy; the move further down passes true
        // there.
        h.surface.open_transfer_prompt(app::prompts::open_transfer_prompt(
            { { source }, folder, PanelLocation::local(dir / "dst"), false }, false, environment));
    });
    EXPECT_TRUE(window->try_find("copy-symlinks"));
    EXPECT_TRUE(window->try_find("copy-multiple"));
    // Copying permissions starts switched on, so one click turns it off.
    click("copy-permissions");
    EXPECT_FALSE(state().surface.copy_options.copy_permissions);
    click("transfer-policy");
    EXPECT_EQ(state().surface.copy_options.conflict, core::ConflictPolicy::Overwrite);
    click("copy-symlinks");
    EXPECT_EQ(state().surface.copy_options.symlinks, core::SymlinkPolicy::Smart);
    click("copy-multiple");
    EXPECT_TRUE(state().surface.multiple_destinations);
    change([](Host& h) {
        h.data.suggestions = { { "/srv/backup", true, true }, { "dst/", false, true }, { "src/", false, true } };
        // Row 1 is highlighted while row 2 gets clicked, so the action has to carry the clicked
        // row.
        h.data.highlighted_suggestion = 1;
    });
    EXPECT_TRUE(window->try_find("destination-suggestion:2"));
    click("destination-suggestion:2");
    EXPECT_EQ(std::get<action::ApplySuggestion>(state().window_actions.back()).row, 2u);
    ASSERT_TRUE(window->save_png(artefact("copy-options.png")));
    // Suggestions belong to the host's data and not to the surface, so opening the next prompt
    // would not remove them.
    change([](Host& h) { h.data.suggestions.clear(); });

    // A move shows its note instead of the link choice and writes the move record.
    change([&](Host& h) {
        h.surface.open_transfer_prompt(app::prompts::open_transfer_prompt(
            { { source }, folder, PanelLocation::local(dir / "dst"), true }, false, environment));
    });
    EXPECT_FALSE(window->try_find("copy-symlinks"));
    EXPECT_FALSE(window->try_find("copy-multiple"));
    click("copy-xattrs");
    EXPECT_FALSE(state().surface.move_options.copy_xattrs);
    // The two defaults differ. The click turned the move setting off, while the copy setting is
    // off to begin with and would have been turned on by a click written to the wrong record.
    EXPECT_FALSE(state().surface.copy_options.copy_xattrs);
    EXPECT_FALSE(state().surface.multiple_destinations); // reset when the prompt opened
    ASSERT_TRUE(window->save_png(artefact("move-options.png")));

    // Copying into a remote folder hides the options.
    change([&](Host& h) { h.surface.input_text = "ftp://srv/in"; });
    // The destination text in the prompt decides which options show. The conflict policy stays for
    // a remote folder too.
    EXPECT_FALSE(window->try_find("copy-xattrs"));
    EXPECT_TRUE(window->try_find("transfer-policy"));
}

TEST_F(SurfaceView, FindFilesBuildsAWindowOfItsResults)
{
    FindFilesSearch search;
    for (int i = 0; i < 12000; ++i)
        search.results.push_back("/data/file-" + std::to_string(i) + ".txt");
    search.match_count = 12000;
    // The selected row comes from the search and not from surface.selection, so the list has to
    // open around row 5000 without any key press.
    search.selected = 5000;
    change([&](Host& h) {
        // The host keeps a plain pointer and render reads the result count through it, so search
        // has to outlive the drawing done in this test.
        h.data.find_files = &search;
        h.data.find_files_root = "/data";
        h.surface.open(FindFilesModal {});
    });
    EXPECT_EQ(count_with_prefix("result:"), 12u);
    EXPECT_TRUE(window->try_find("result:5000"));
    EXPECT_EQ(window->find("modal-subtitle").text, "");
    ASSERT_TRUE(window->save_png(artefact("find-files.png")));
    keys("cmd-enter");
    // Cmd-Enter has an outcome of its own, apart from the Accept that Enter gives in the palette.
    EXPECT_EQ(state().key_outcomes.back(), KeyOutcome::Kind::OpenResult);
    click("search");
    EXPECT_TRUE(std::holds_alternative<action::FindSearch>(state().window_actions.back()));
    // Row 5003 is among the twelve built for a selection at 5000, and the action carries its index
    // among all results.
    click("result:5003");
    EXPECT_EQ(std::get<action::OpenResult>(state().window_actions.back()).row, 5003u);
}

TEST_F(SurfaceView, PanelMenuAnchorsToItsPanelAndHighlightsOnHover)
{
    change([](Host& h) {
        h.data.menu = panel_menu_items({ PanelLocation::local("/other"), std::nullopt, { { "work", "/w" } }, {} });
        h.data.left_panel_width = 300;
        h.data.right_panel_width = 683;
        h.surface.open(PanelMenuModal { 0, false, 0, 1, 0 });
    });
    auto box = window->find("panel-menu-surface").bounds;
    EXPECT_FLOAT_EQ(box.size.width.value, 270);
    // With a width of 270 and its right edge at 995, the menu starts at 725 and stays 5 px inside
    // the 1000 px window.
    EXPECT_FLOAT_EQ(box.origin.x.value + box.size.width.value, 995);
    EXPECT_FLOAT_EQ(box.origin.y.value, 29);
    keys("down");
    EXPECT_EQ(std::get<PanelMenuModal>(*state().surface.state).highlighted, 2u); // "Home Folder" is unavailable
    // It says why when the pointer rests on it, and hovering it highlights nothing.
    window->simulate_mouse_move(window->find("panel-menu-item:1").bounds.center());
    // Moves the test clock past the tooltip's delay, so nothing waits in real time.
    cx.advance_clock(std::chrono::milliseconds(600));
    window->draw();
    // Joins all the text in the popup, so the check holds even if the tip is drawn in several
    // pieces.
    std::string tip;
    for (const auto& e : window->elements())
        if (e.kind == "text" && e.global_id.find("tooltip-popup") != std::string::npos)
            tip += e.text;
    EXPECT_EQ(tip, "Unavailable for this tab");
    EXPECT_EQ(std::get<PanelMenuModal>(*state().surface.state).highlighted, 2u);
    ASSERT_TRUE(window->save_png(artefact("panel-menu.png")));
    click("panel-menu-item:5");
    auto accepted = std::get<action::AcceptMenuRow>(state().window_actions.back());
    EXPECT_EQ(accepted.row, 5u);
    EXPECT_FALSE(accepted.new_tab);
    // The menu is still open because the host stored the accepted row without acting on it, so a
    // press outside has something to close.
    window->simulate_click({ gui::px(20), gui::px(600) });
    cx.run_until_parked();
    window->draw();
    EXPECT_FALSE(state().surface.state);

    change([](Host& h) { h.surface.open(PanelMenuModal { 1, true, 0, 0, 0 }); });
    EXPECT_FLOAT_EQ(window->find("panel-menu-surface").bounds.size.width.value, 298);
    click("jump-regexp");
    // The switch is kept in the modal itself, so the test reads it from the surface's state.
    EXPECT_FALSE(std::get<PanelMenuModal>(*state().surface.state).pattern);
    ASSERT_TRUE(window->save_png(artefact("jump-to.png")));
}

// A step may open its dialog over the one left from the step before, while the host's data keeps
// its values until a step sets them again.
TEST_F(SurfaceView, OtherDialogsDrawTheirBodies)
{
    change([](Host& h) {
        OptionPickModal pick;
        pick.title = "Open Collection";
        pick.hint = "Saved collections";
        pick.options = { { "Recent", {}, {}, true }, { "Photos", "12 entries", {}, false }, { "Music", {}, "/music", false } };
        h.surface.open(std::move(pick));
    });
    EXPECT_TRUE(window->try_find("quick-pick:1"));
    EXPECT_EQ(window->find("modal-subtitle").text, "");
    ASSERT_TRUE(window->save_png(artefact("option-pick.png")));
    click("quick-pick:2");
    // Nothing is typed, so no option is filtered out and row 2 is option 2.
    EXPECT_EQ(std::get<action::AcceptOption>(state().window_actions.back()).option, 2u);

    change([](Host& h) {
        h.data.trust.trusted_folders = { "/home/me/trusted" };
        // Both flags begin as false, so each of the two clicks below has to turn its own one on.
        h.surface.open(WorkspaceTrustModal { "/home/me/new", false, false });
    });
    click("trust-parent");
    EXPECT_TRUE(std::get<WorkspaceTrustModal>(*state().surface.state).trust_parent);
    click("restricted-extensions");
    EXPECT_TRUE(std::get<WorkspaceTrustModal>(*state().surface.state).extensions_expanded);
    bool none = false;
    for (const auto& e : window->elements())
        none = none || e.text == "No enabled extensions are limited or disabled by Restricted Mode.";
    EXPECT_TRUE(none);
    EXPECT_FLOAT_EQ(window->find("modal-frame").bounds.size.width.value, 800);
    ASSERT_TRUE(window->save_png(artefact("workspace-trust.png")));
    click("keep-restricted");
    EXPECT_FALSE(state().surface.state);

    change([](Host& h) {
        // The trusted folder /home/me covers /home/me/proj, so the dialog names where the trust
        // comes from and leaves out the offer to trust the parent.
        h.data.trust = { "/home/me", true, { "/home/me", "/srv/lib" }, { std::nullopt, std::string("/home/me") } };
        h.surface.open(WorkspaceTrustModal { "/home/me/proj", false, false });
    });
    EXPECT_TRUE(window->try_find("trust-definitions"));
    EXPECT_FALSE(window->try_find("trust-parent"));
    bool inherited = false;
    for (const auto& e : window->elements())
        inherited = inherited || e.text == "Trust is inherited from /home/me";
    EXPECT_TRUE(inherited);
    click("trust-definitions");
    EXPECT_TRUE(std::holds_alternative<action::ToggleDefinitionTrust>(state().window_actions.back()));
    ASSERT_TRUE(window->save_png(artefact("workspace-trusted.png")));

    change([](Host& h) {
        h.data.archive_backends = { { "ostrel.zip", "ZIP" }, { "ostrel.7z", "7z" }, { "ostrel.tar", "TAR" } };
        h.surface.open(CreateArchiveModal { 2, "ostrel.zip",
                                            { { ArchiveOption::Kind::Choice, "level", "Compression", { { "store", "Store" }, { "best", "Best" } } } },
                                            { "store" } });
    });
    // The id joins the option and the choice, "level" and "best". The stored value is the choice's
    // id "best", not its label "Best", at the same index as its option.
    click("archive-level-best");
    EXPECT_EQ(std::get<CreateArchiveModal>(*state().surface.state).values[0], "best");
    ASSERT_TRUE(window->save_png(artefact("create-archive.png")));

    change([](Host& h) { h.surface.open(UnlockArchiveModal { "/data/secret.zip", "inner.zip", true, std::nullopt, archive_api::SecretText("hunter2") }); });
    EXPECT_TRUE(window->try_find("wrong-password"));
    // Goes through all drawn text, as a password shown in any element would be a leak.
    for (const auto& e : window->elements())
        EXPECT_EQ(e.text.find("hunter2"), std::string::npos) << e.global_id; // masked
    ASSERT_TRUE(window->save_png(artefact("unlock-archive.png")));
    // Neither a press beside it nor the backdrop closes the password question.
    window->simulate_click({ gui::px(10), gui::px(650) });
    cx.run_until_parked();
    EXPECT_TRUE(state().surface.state);

    change([](Host& h) {
        QuickInputFields fields;
        fields.kind = "pick";
        fields.title = "Pick a profile";
        fields.step = 2;
        fields.total_steps = 3;
        fields.can_select_many = true;
        QuickInputButton refresh;
        refresh.id = "refresh";
        refresh.tooltip = "Refresh";
        refresh.location = 2;
        fields.buttons = { refresh };
        fields.rows = std::vector<QuickInputRow> { { "a", "bash", "default", {}, false, false, {} }, { "b", "zsh", {}, {}, false, false, {} } };
        // Events of this input go to its own callback, which holds the shared list by value.
        h.surface.open(QuickInputModal { std::make_shared<QuickInput>(1, [events = h.quick_events](nlohmann::json e) { events->push_back(e); }, fields) });
    });
    EXPECT_EQ(window->find("modal-title").text, "");
    click("prompt-button:0");
    ASSERT_FALSE(state().quick_events->empty());
    EXPECT_EQ(state().quick_events->back()["kind"], "button");
    EXPECT_EQ(state().quick_events->back()["button"], "refresh");
    EXPECT_TRUE(window->try_find("extension-option:0"));
    click("extension-option:1");
    const auto& quick = std::get<QuickInputModal>(*state().surface.state).input;
    // selection() gives row ids, so the answer is "b" and not the label "zsh". With
    // can_select_many set, the click marks the row and the dialog stays open.
    EXPECT_EQ(quick->selection(), std::vector<std::string> { "b" });
    ASSERT_TRUE(window->save_png(artefact("quick-pick.png")));
}
