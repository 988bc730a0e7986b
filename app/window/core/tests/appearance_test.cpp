// The appearance pickers in a real window on the test platform, driven by keys: the highlight
// previews in the UI theme, Escape brings back the settings' theme, Enter writes the choice into
// settings.json and keeps the rest of the file.
#include <gtest/gtest.h>

#include <thread>

#include "app/dialogs/modal_state.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/themes/appearance.hpp"
#include "app/themes/vscode_theme.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "ui-components/theme/theme.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::window;
using namespace app::window::fixtures;
using namespace std::chrono_literals;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

// A window opened on a given settings text, with shortcuts for keys, commands and the open picker.
// Tests compare the global theme's background to tell which colour theme is in effect, and read
// the file to tell what was stored.
struct PickerWindow : KeyedWindow {
    gui::WindowHandle handle;
    std::optional<gui::TestWindow> window;

    explicit PickerWindow(std::string settings)
    {
        // The file is written before the window opens, so the window starts on these settings and
        // not on the defaults.
        EXPECT_TRUE(base::write_file_atomic(settings_path(), settings));
        handle = open();
        // The test window wraps an open window's handle, so it can only be made after `open()`;
        // hence the optional.
        window.emplace(cx, handle);
    }
    // Runs the work the keys set off and then draws, so that a check right after sees both the new
    // state and its layout. Spaces separate keystrokes: "up up enter" is three of them.
    void keys(std::string_view keys)
    {
        window->simulate_keystrokes(keys);
        cx.run_until_parked();
        window->draw();
    }
    // Runs a command by its title. The title goes in as typed text because `keys` would split it
    // at the spaces, and the pending work runs before Enter so that the list has taken in the
    // filter.
    void command(std::string_view title)
    {
        keys("f1");
        window->simulate_input(title);
        cx.run_until_parked();
        keys("enter");
    }
    gui::Hsla background() { return Theme::global(cx).color(ColorSlot::Background); }
    // Null when no modal is open or when the open one is of another kind. The pointer leads into
    // the window's modal state, so fetch it again after keys that may close or replace the modal.
    const app::dialogs::AppearancePickerModal* picker()
    {
        const auto& state = ostrel(handle).read(cx.app()).modal.surface.state;
        return state ? std::get_if<app::dialogs::AppearancePickerModal>(&*state) : nullptr;
    }
    std::string file() { return base::read_file(settings_path()).value(); }
};

TEST(AppearancePickerWindow, TheHighlightPreviewsAndEscapeBringsBackTheSettingsTheme)
{
    // The `kept` entry is there to show that the picker leaves the rest of the file alone.
    PickerWindow f("{\n  \"theme\": \"light\",\n  \"kept\": 1\n}\n");
    f.command("color theme");
    const auto* picker = f.picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->pick.title, "Color Theme");
    // Row 0 is ayu, row 1 mocha and row 2 light, the theme in use; the last row asks for a path.
    // The highlight starts on row 2, which is why one "up" lands on mocha and a second on ayu.
    ASSERT_EQ(picker->pick.options.size(), 4u);
    EXPECT_EQ(picker->pick.options[2].description, "Current");
    EXPECT_EQ(f.ostrel(f.handle).read(f.cx.app()).modal.surface.selection, 2u);
    f.window->draw();
    ASSERT_TRUE(f.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/appearance-picker.png"));

    // Up onto Catppuccin Mocha: every window shows it, the file stays as it was.
    f.keys("up");
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("mocha").background);
    EXPECT_TRUE(Theme::global(f.cx).is_dark());
    // Mocha gives popovers its selection colour; the highlighted row still stands out.
    f.window->draw();
    // The suffix is the row's index, so this is mocha's row, the one highlighted after a single
    // "up" from row 2.
    const auto& row = f.window->find("quick-pick:1").style.background;
    ASSERT_TRUE(row);
    EXPECT_NE(row->solid, Theme::global(f.cx).color(ColorSlot::PopoverBackground));
    f.keys("up");
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("ayu").background);
    // Typing a filter that leaves no row brings the settings' theme back while the picker stays.
    f.window->simulate_input("mocha latte");
    f.cx.run_until_parked();
    EXPECT_NE(f.picker(), nullptr);
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("light").background);
    // Clearing the filter brings all rows back with the highlight on row 0, so one step down
    // reaches mocha in row 1 and previews it again.
    f.keys("ctrl-a backspace");
    f.keys("down");
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("mocha").background);

    f.keys("escape");
    EXPECT_EQ(f.picker(), nullptr);
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("light").background);
    // The colour alone would not show whether a preview is still in force, so the flag is checked
    // as well.
    EXPECT_FALSE(app::themes::profile_appearance(f.cx.app()).preview);
    // The whole text is compared, not just the theme: a cancelled picker must not even reformat
    // the file.
    EXPECT_EQ(f.file(), "{\n  \"theme\": \"light\",\n  \"kept\": 1\n}\n");
}

TEST(AppearancePickerWindow, EnterCommitsTheHighlightedThemeAndFontIntoSettings)
{
    PickerWindow f("{\n  \"theme\": \"light\",\n  \"kept\": 1\n}\n");
    f.command("color theme");
    // The filter words "cat" and "moc" leave Catppuccin Mocha alone.
    f.window->simulate_input("cat moc");
    f.cx.run_until_parked();
    f.keys("enter");
    EXPECT_EQ(f.picker(), nullptr);
    EXPECT_EQ(f.background(), app::themes::builtin_appearance("mocha").background);
    // The text is read after Enter. Substrings are enough here, as the check is about the two
    // entries and not about the layout of the rewritten file.
    std::string text = f.file();
    EXPECT_NE(text.find("\"theme\": \"mocha\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"kept\": 1"), std::string::npos) << text;
    // The committed theme has to come from the settings now; a preview left on would hide later
    // changes to them.
    EXPECT_FALSE(app::themes::profile_appearance(f.cx.app()).preview);

    // The font picker from the settings page's button: "Monospace (DejaVu Sans Mono)" is the
    // second row; the highlight previews the family, Enter stores it.
    f.keys("f9");
    // The typed words search the settings page for the font row. The draw further down lays the
    // page out again, which gives the button the bounds used for the click.
    f.window->simulate_input("interface font");
    f.cx.run_until_parked();
    f.window->draw();
    const auto& b = f.window->find("interface-font").bounds;
    // The click goes to the middle of the button: with origin 100 and width 80, x is 140.
    f.window->simulate_click({ b.origin.x + b.size.width * 0.5f, b.origin.y + b.size.height * 0.5f });
    f.cx.run_until_parked();
    const auto* picker = f.picker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->pick.title, "Interface Font");
    EXPECT_EQ(picker->pick.options[0].label, "System Default");
    EXPECT_EQ(picker->pick.options[0].description, "Current");
    EXPECT_EQ(picker->pick.options[1].label, "Monospace (DejaVu Sans Mono)");
    f.keys("down");
    // Nothing has been stored at this point, so the family shown can only come from the preview.
    EXPECT_EQ(app::themes::profile_appearance(f.cx.app()).shown_font_family(), "DejaVu Sans Mono");
    f.keys("enter");
    EXPECT_EQ(f.picker(), nullptr);
    text = f.file();
    EXPECT_NE(text.find("\"ui_font_family\": \"DejaVu Sans Mono\""), std::string::npos) << text;
    // The second commit changes its own entry only; the theme stored by the first picker must
    // survive it.
    EXPECT_NE(text.find("\"theme\": \"mocha\""), std::string::npos) << text;
    // Lets timed work run after the commit. The font has to stay with no preview active, which
    // means it is now taken from the settings.
    f.cx.advance_clock(100ms);
    EXPECT_FALSE(app::themes::profile_appearance(f.cx.app()).preview);
    EXPECT_EQ(app::themes::profile_appearance(f.cx.app()).shown_font_family(), "DejaVu Sans Mono");
}

} // namespace

namespace {

// An unpacked extension with two themes of our own and a third whose file is missing.
fs::path write_extension(const base::testing::TempDir& dir)
{
    // `gone.json` is listed here but never written, so the picker shows three rows of which the
    // last cannot load. The leading "./" of the paths turns up again in the error message.
    dir.write("ext/package.json", R"({ "contributes": { "themes": [
        { "label": "Harbour Night", "uiTheme": "vs-dark", "path": "./night.json" },
        { "label": "Harbour Day", "uiTheme": "vs", "path": "./day.json" },
        { "label": "Harbour Gone", "uiTheme": "vs-dark", "path": "./gone.json" } ] } })");
    dir.write("ext/night.json", R"({ "colors": { "sideBar.background": "#102030" } })");
    dir.write("ext/day.json", R"({ "colors": { "sideBar.background": "#f0e0d0" } })");
    // This is the folder that holds `package.json`, the path a user would type into the prompt. It
    // is not canonical, so a test that compares messages has to resolve it first.
    return dir / "ext";
}

// The counterpart of `PickerWindow::picker` for a text prompt: null when nothing is open or the
// open modal is something else.
const app::dialogs::TextPromptModal* prompt_of(PickerWindow& f)
{
    const auto& state = f.ostrel(f.handle).read(f.cx.app()).modal.surface.state;
    return state ? std::get_if<app::dialogs::TextPromptModal>(&*state) : nullptr;
}

} // namespace

TEST(AppearancePickerWindow, AVscodeThemeLoadsFromAPathPreviewsAndStaysAfterARestart)
{
    // Declared outside the inner block, so that the theme files still exist when the second window
    // loads them.
    base::testing::TempDir themes;
    fs::path extension = write_extension(themes);
    // The expected colours go through the same parser as the theme files, so the comparisons below
    // can be exact.
    gui::Hsla night = *app::themes::parse_theme_color("#102030");
    gui::Hsla day = *app::themes::parse_theme_color("#f0e0d0");
    std::string kept_settings;
    {
        // The inner block ends the first window before the second one opens; only the settings
        // text is carried across, as in a real restart.
        PickerWindow f("{\n  \"theme\": \"light\"\n}\n");
        f.command("color theme");
        // The last row asks for a path.
        f.keys("end enter");
        const auto* prompt = prompt_of(f);
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->title, "Load VS Code Color Theme");
        f.window->simulate_input(extension.string());
        f.cx.run_until_parked();
        f.keys("enter");
        const auto* picker = f.picker();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->pick.title, "VS Code Color Themes");
        ASSERT_EQ(picker->pick.options.size(), 3u);
        EXPECT_EQ(picker->pick.options[0].label, "Harbour Night");

        // Down onto the day theme: converted in the background, then shown everywhere.
        f.keys("down");
        // The day theme declares itself as "vs", so both the colour and the light/dark kind have
        // to follow the highlight.
        EXPECT_EQ(f.background(), day);
        EXPECT_FALSE(Theme::global(f.cx).is_dark());
        // The missing one: the picker says why and the settings' theme returns.
        f.keys("down");
        ASSERT_NE(f.picker(), nullptr);
        // The theme's path is appended to the resolved folder without being normalised, so for a
        // folder /tmp/x/ext the message names /tmp/x/ext/./gone.json.
        EXPECT_EQ(f.picker()->message, "Cannot preview theme: Cannot open "
                                           + (fs::canonical(extension) / "./gone.json").string()
                                           + ": No such file or directory");
        EXPECT_EQ(f.background(), app::themes::builtin_appearance("light").background);
        // From the failed row 2 over row 1 to row 0: a failed preview must not stop the next ones.
        f.keys("up up");
        EXPECT_EQ(f.background(), night);
        f.keys("enter");
        EXPECT_EQ(f.picker(), nullptr);
        EXPECT_EQ(f.background(), night);
        // Saved here, while the file still names the loaded theme. The steps below remove it from
        // the file, and the second window needs this text.
        kept_settings = f.file();
        EXPECT_NE(kept_settings.find("\"color_theme\""), std::string::npos) << kept_settings;
        EXPECT_NE(kept_settings.find("night.json"), std::string::npos) << kept_settings;
        EXPECT_NE(kept_settings.find("\"label\": \"Harbour Night\""), std::string::npos) << kept_settings;

        // The Color Theme picker lists it among the themes, marked as the one in use.
        f.command("color theme");
        picker = f.picker();
        ASSERT_NE(picker, nullptr);
        // The four rows of before plus the loaded theme, which sits in row 3, ahead of the row
        // that asks for a path. Light in row 2 has lost its mark, though it is still the file's
        // `theme`.
        ASSERT_EQ(picker->pick.options.size(), 5u);
        EXPECT_EQ(picker->pick.options[3].label, "Harbour Night");
        EXPECT_EQ(picker->pick.options[3].description, "Current");
        EXPECT_FALSE(picker->pick.options[2].description);
        // A built-in theme chosen now replaces it in the file.
        f.keys("up up enter");
        EXPECT_EQ(f.background(), app::themes::builtin_appearance("mocha").background);
        // Were the entry left in the file, the loaded theme would come back at the next start
        // instead of mocha.
        EXPECT_EQ(f.file().find("\"color_theme\""), std::string::npos) << f.file();
    }
    // A program started on settings that name the theme shows it once it has loaded.
    PickerWindow g(kept_settings);
    // The theme file is read in the background, so the window does not have its colours at once;
    // time moves on and the pending work runs before the check.
    g.cx.advance_clock(100ms);
    g.cx.run_until_parked();
    EXPECT_EQ(g.background(), night);
}

namespace {

// Two icon themes of our own: squares and circles, each with a file and a folder icon.
fs::path write_icon_extension(const base::testing::TempDir& dir)
{
    // The manifest lists squares before circles, while the picker below shows Circles first, so
    // the order of the rows is not the order in this file.
    dir.write("icons/package.json", R"({ "contributes": { "iconThemes": [
        { "id": "squares", "label": "Squares", "path": "./squares.json" },
        { "id": "circles", "label": "Circles", "path": "./circles.json" } ] } })");
    dir.write("icons/square.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="1" y="1" width="14" height="14" fill="#e04040"/></svg>)");
    dir.write("icons/circle.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7" fill="#40a040"/></svg>)");
    // Both theme files leave their keys unquoted, which strict JSON forbids; the loader has to
    // accept that for these tests to see any icons.
    dir.write("icons/squares.json", R"({ iconDefinitions: { f: { iconPath: "square.svg" } }, file: "f", folder: "f" })");
    dir.write("icons/circles.json", R"({ iconDefinitions: { f: { iconPath: "circle.svg" } }, file: "f", folder: "f" })");
    // The resolved path goes into the settings and is searched for in the file later, so both have
    // to be spelled the same way.
    return fs::canonical(dir / "icons");
}

} // namespace

TEST(AppearancePickerWindow, TheIconThemeOfTheSettingsDrawsThePanelsAndThePickerSwitchesIt)
{
    base::testing::TempDir themes;
    fs::path folder = write_icon_extension(themes);
    // The folder alone does not decide the theme, since the extension in it brings two; the id
    // picks squares.
    PickerWindow f("{\n  \"icon_theme\": \"" + folder.string() + "\",\n  \"icon_theme_id\": \"squares\"\n}\n");
    f.cx.advance_clock(100ms);
    f.cx.run_until_parked();
    // The id of the icon theme the window draws with at the moment, previews included; "built-in"
    // when none is loaded.
    auto shown = [&]() -> std::string {
        const auto& theme = f.ostrel(f.handle).read(f.cx.app()).file_icons.shown;
        return theme ? theme->id : "built-in";
    };
    EXPECT_EQ(shown(), "squares");
    // The panels ask for their entries' pictures; once decoded they draw them.
    f.window->draw();
    f.cx.run_until_parked();
    f.window->draw();
    ASSERT_TRUE(f.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/themed-panel.png"));

    f.command("file icon theme");
    const auto* picker = f.picker();
    ASSERT_NE(picker, nullptr);
    // Row 0 holds the built-in icons, row 1 Circles and row 2 Squares, where the highlight starts.
    // Two steps up therefore end on the built-in icons.
    ASSERT_EQ(picker->pick.options.size(), 4u);
    EXPECT_EQ(picker->pick.options[1].label, "Circles");
    EXPECT_EQ(picker->pick.options[2].label, "Squares");
    EXPECT_EQ(picker->pick.options[2].description, "Current");
    // Up previews circles; Escape brings the squares back.
    f.keys("up");
    EXPECT_EQ(shown(), "circles");
    f.keys("up");
    // The built-in icons are previewed as well, by showing no theme at all.
    EXPECT_EQ(shown(), "built-in");
    f.keys("escape");
    EXPECT_EQ(shown(), "squares");
    // Enter on circles keeps it and records it.
    f.command("file icon theme");
    // The picker opens on squares again, since Escape left the choice as it was; one step up is
    // circles.
    f.keys("up enter");
    EXPECT_EQ(shown(), "circles");
    EXPECT_NE(f.file().find("\"icon_theme_id\": \"circles\""), std::string::npos) << f.file();
    EXPECT_EQ(f.ostrel(f.handle).read(f.cx.app()).notices.status_text(), "File icons: Circles");

    // Another program rewrites the theme: within a few seconds the window shows the new icons.
    auto icon_of_file = [&] {
        const auto& theme = f.ostrel(f.handle).read(f.cx.app()).file_icons.shown;
        auto icon = app::themes::resolve_file_icon(*theme, true, "notes.txt", app::themes::EntryKind::File);
        return icon ? icon->filename().string() : "none";
    };
    EXPECT_EQ(icon_of_file(), "circle.svg");
    auto time = fs::last_write_time(folder / "circles.json");
    themes.write("icons/circles.json", R"({ iconDefinitions: { f: { iconPath: "square.svg" } }, file: "f" })");
    // The write time is set three seconds past the old one, so the change is visible even where
    // the file system keeps coarse times or both writes fall into the same tick.
    fs::last_write_time(folder / "circles.json", time + std::chrono::seconds(3));
    // Four steps of one second, with the pending work run after each, let a periodic check come
    // due and its reload finish before the next step.
    for (int i = 0; i < 4; ++i) {
        f.cx.advance_clock(1s);
        f.cx.run_until_parked();
    }
    // The id stays the same while the picture changes, which shows that the theme was loaded again
    // and not swapped for the other one.
    EXPECT_EQ(shown(), "circles");
    EXPECT_EQ(icon_of_file(), "square.svg");

    // "Built-in file icons": the file forgets the theme and the panels draw their own icons.
    f.command("file icon theme");
    // Home goes to row 0, the built-in icons, wherever the highlight starts.
    f.keys("home enter");
    EXPECT_EQ(shown(), "built-in");
    // Both the folder and the id have to leave the file; either one left behind would be a remnant
    // of the old choice.
    EXPECT_EQ(f.file().find(folder.string()), std::string::npos) << f.file();
    EXPECT_EQ(f.file().find("icon_theme_id"), std::string::npos) << f.file();
    // Three more seconds give the check for changed theme files time to run again; it must not
    // bring back the theme that was dropped.
    f.cx.advance_clock(3s);
    f.cx.run_until_parked();
    EXPECT_EQ(shown(), "built-in");
}

TEST(AppearancePickerWindow, GlyphIconsOfAThemeFontAndDisplayP3PicturesDrawInThePanels)
{
    base::testing::TempDir themes;
    themes.write("letters/package.json",
                 R"({ "contributes": { "iconThemes": [ { "id": "letters", "path": "./letters.json" } ] } })");
    // `copy_file` needs the target folder to exist, so the manifest is written first. It throws
    // when the system does not have this font at this path, and the test then fails.
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", themes / "letters/dejavu.ttf");
    // The spaces around the colour value are part of the case: it has to be recognised with them.
    themes.write("letters/p3.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect width="16" height="16" fill=" color(display-p3 0 0 1) "/></svg>)");
    // Files get the letter M in pure red and folders the picture, so the two kinds of icon can be
    // told apart by colour alone. The 200% size gives the letter's strokes more fully coloured
    // pixels.
    themes.write("letters/letters.json", R"({ "fonts": [ { "id": "dv", "src": [ { "path": "dejavu.ttf" } ], "size": "200%" } ],
        "iconDefinitions": { "m": { "fontCharacter": "M", "fontColor": "#ff0000" }, "p3": { "iconPath": "p3.svg" } },
        "file": "m", "folder": "p3" })");
    fs::path folder = fs::canonical(themes / "letters");
    PickerWindow f("{\n  \"icon_theme\": \"" + folder.string() + "\",\n  \"icon_theme_id\": \"letters\"\n}\n");
    f.cx.advance_clock(100ms);
    f.cx.run_until_parked();
    ASSERT_TRUE(f.ostrel(f.handle).read(f.cx.app()).file_icons.shown);
    // A draw asks for the pictures it lacks and the pending work then supplies them; two rounds
    // followed by a last draw leave time for both the glyph and the SVG.
    for (int i = 0; i < 2; ++i) {
        f.window->draw();
        f.cx.run_until_parked();
    }
    f.window->draw();
    ASSERT_TRUE(f.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/glyph-panel.png"));
    // The file's letter in its red, the folder's square in the sRGB blue its display-p3 colour
    // becomes (an unrewritten colour would not draw at all).
    gui::Bitmap screen = f.window->render();
    // Counts pixels that are almost pure red or blue. Each comparison adds 0 or 1: (1.0, 0, 0)
    // counts as red, while a blended edge such as (0.8, 0.1, 0.1) does not.
    std::size_t red = 0, blue = 0;
    for (int y = 0; y < screen.size().height.value; ++y)
        for (int x = 0; x < screen.size().width.value; ++x) {
            gui::Rgba p = screen.pixel(x, y);
            red += p.r > 0.9f && p.g < 0.15f && p.b < 0.15f;
            blue += p.b > 0.9f && p.r < 0.15f && p.g < 0.15f;
        }
    // The limits are low on purpose of being independent of how many entries the panels list: they
    // only ask that each colour is plainly there.
    EXPECT_GT(red, 10u);
    EXPECT_GT(blue, 30u);
}


TEST(AppearancePickerWindow, AGlyphWithoutItsOwnColourTakesTheFileManagersForegroundNotTheEditors)
{
    base::testing::TempDir themes;
    themes.write("letters/package.json",
                 R"({ "contributes": { "iconThemes": [ { "id": "letters", "path": "./letters.json" } ] } })");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", themes / "letters/dejavu.ttf");
    // The icon definition has no `fontColor`, so the glyph's colour has to come from the colour
    // theme.
    themes.write("letters/letters.json", R"({ "fonts": [ { "id": "dv", "src": [ { "path": "dejavu.ttf" } ], "size": "200%" } ],
        "iconDefinitions": { "m": { "fontCharacter": "M" } }, "file": "m" })");
    // The panels' text is green, the editor's blue.
    themes.write("colors/green.json", R"({ "type": "dark", "colors": { "sideBar.background": "#000000",
        "editor.background": "#000000", "foreground": "#00ff00", "editor.foreground": "#0000ff" } })");
    fs::path icons = fs::canonical(themes / "letters");
    fs::path colors = fs::canonical(themes / "colors");
    // The settings name both themes from the start: the icon theme by folder and id, the colour
    // theme by its file and the folder that file belongs to.
    PickerWindow f("{\n  \"icon_theme\": \"" + icons.string() + "\",\n  \"icon_theme_id\": \"letters\",\n"
                   "  \"color_theme\": { \"path\": \"" + (colors / "green.json").string() + "\", \"root\": \""
                   + colors.string() + "\" }\n}\n");
    // Two themes load in the background here, and the icons depend on both, so time, pending work
    // and drawing are repeated three times.
    for (int i = 0; i < 3; ++i) {
        f.cx.advance_clock(100ms);
        f.cx.run_until_parked();
        f.window->draw();
        f.cx.run_until_parked();
    }
    ASSERT_TRUE(f.ostrel(f.handle).read(f.cx.app()).file_icons.shown);
    // Stops the test unless the colour theme has arrived; before that the foreground would be some
    // other theme's and the count below would mean nothing.
    ASSERT_EQ(f.background(), *app::themes::parse_theme_color("#000000"));
    f.window->draw();
    gui::Bitmap screen = f.window->render();
    std::size_t green = 0;
    for (int y = 0; y < screen.size().height.value; ++y)
        for (int x = 0; x < screen.size().width.value; ++x) {
            gui::Rgba p = screen.pixel(x, y);
            // Only nearly pure green counts, so the editor's blue (0, 0, 1) adds nothing.
            green += p.g > 0.9f && p.r < 0.15f && p.b < 0.15f;
        }
    EXPECT_GT(green, 10u);
}

TEST(AppearancePickerWindow, ThePickersListTheThemesOfInstalledExtensionsThePolicyAllows)
{
    base::testing::TempDir scratch;
    PickerWindow f("{}\n");
    // Extensions are looked up beside the settings file, so the folder that holds it serves as the
    // profile.
    const fs::path profile = f.settings_path().parent_path();
    // Lays an extension out as an installed one: extensions/<folder>/extension with its manifest
    // and files. The %dn% and %night% in the manifest are keys into `package.nls.json`, so the
    // label "Acme Night" appears only when they are replaced.
    auto install = [&](std::string_view folder, std::string_view name) {
        fs::path root = profile / "extensions" / folder / "extension";
        fs::create_directories(root);
        EXPECT_TRUE(base::write_file_atomic(root / "package.json",
            R"({"publisher": "acme", "name": ")" + std::string(name) + R"(", "version": "1.0.0",
                "displayName": "%dn%", "contributes": {
                  "themes": [{"label": "%night%", "uiTheme": "vs-dark", "path": "./night.json"}],
                  "iconThemes": [{"id": ")" + std::string(name) + R"(-icons", "label": "Acme Icons", "path": "./icons.json"}]}})"));
        EXPECT_TRUE(base::write_file_atomic(root / "package.nls.json", R"({"dn": "Acme", "night": "Acme Night"})"));
        EXPECT_TRUE(base::write_file_atomic(root / "night.json", R"({"type": "dark", "colors": {"editor.background": "#102030"}})"));
        EXPECT_TRUE(base::write_file_atomic(root / "icons.json", R"({"iconDefinitions": {}})"));
    };
    install("acme.shades-1.0.0", "shades");

    // Copies the labels before Escape closes the picker, because the options go with it. It
    // dereferences `picker()`, so each caller first asserts that one is open.
    auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& option : f.picker()->pick.options)
            out.push_back(option.label);
        f.keys("escape");
        return out;
    };
    f.command("color theme");
    ASSERT_NE(f.picker(), nullptr);
    auto colour = labels();
    EXPECT_NE(std::find(colour.begin(), colour.end(), "Acme Night"), colour.end()) << "installed after the window opened";
    f.command("file icon theme");
    ASSERT_NE(f.picker(), nullptr);
    auto icons = labels();
    EXPECT_NE(std::find(icons.begin(), icons.end(), "Acme Icons"), icons.end());

    // An approval list that leaves the extension out takes its themes off the lists.
    app::settings::Settings restricted;
    // The list approves "other" alone, so `acme.shades` is not allowed although it is installed.
    restricted.vscode.configuration = base::json::Value::parse(R"({"extensions.allowed": {"other": true}})");
    // The call takes no window, yet the picker opened next follows it: the rules are kept outside
    // the window.
    app::settings::parse_extension_approval_rules(restricted);
    f.command("color theme");
    ASSERT_NE(f.picker(), nullptr);
    colour = labels();
    EXPECT_EQ(std::find(colour.begin(), colour.end(), "Acme Night"), colour.end());
    // Empty settings put the rules back, so that tests run later in the same process do not
    // inherit the restriction.
    app::settings::parse_extension_approval_rules(app::settings::Settings {});
}

// An extension just installed or chosen offers its colour themes: its only one loads at once,
// several open the picker, and one of them in use loads again without a picker.
TEST(AppearancePickerWindow, AnExtensionOffersItsColorThemes)
{
    PickerWindow f("{}\n");
    const fs::path extensions = f.settings_path().parent_path() / "extensions";
    // Writes one theme file per label, named after it, and lists them in the manifest. With First
    // and Second the list holds two objects joined by a comma; without themes it is an empty
    // array, which makes an extension that offers nothing.
    auto install = [&](std::string_view name, std::vector<std::pair<std::string, std::string>> themes) {
        fs::path root = extensions / ("acme." + std::string(name) + "-1.0.0") / "extension";
        fs::create_directories(root);
        std::string list;
        for (const auto& [label, colour] : themes) {
            list += std::string(list.empty() ? "" : ",") + R"({"label": ")" + label + R"(", "uiTheme": "vs-dark", "path": "./)" + label + R"(.json"})";
            EXPECT_TRUE(base::write_file_atomic(root / (label + ".json"), R"({"type": "dark", "colors": {"editor.background": ")" + colour + R"("}})"));
        }
        EXPECT_TRUE(base::write_file_atomic(root / "package.json", R"({"publisher": "acme", "name": ")" + std::string(name)
            + R"(", "version": "1.0.0", "contributes": {"themes": [)" + list + "]}}"));
    };
    install("single", { { "Lone", "#102030" } });
    install("pair", { { "First", "#203040" }, { "Second", "#304050" } });
    install("plain", {});
    auto ostrel = f.ostrel(f.handle);
    // The function needs the window and the view's context together, so the view is updated inside
    // an update of the window. The pending work and a draw follow, so that a picker it opened can
    // take keys.
    auto offer = [&](std::string_view id) {
        f.window->update([&](gui::Window& window, gui::App& app) {
            ostrel.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { offer_extension_color_themes(o, id, window, c); });
        });
        f.cx.run_until_parked();
        f.window->draw();
    };
    // The load runs in the background: its result lands within a bounded wait.
    auto shows = [&](const char* colour) {
        gui::Hsla wanted = *app::themes::parse_theme_color(colour);
        for (int i = 0; i < 500 && f.background() != wanted; ++i) {
            std::this_thread::sleep_for(10ms);
            f.cx.run_until_parked();
        }
        return f.background() == wanted;
    };

    offer("acme.single");
    // A single theme leaves nothing to choose, so no picker may open.
    EXPECT_EQ(f.picker(), nullptr);
    EXPECT_TRUE(shows("#102030"));

    offer("acme.pair");
    ASSERT_NE(f.picker(), nullptr);
    EXPECT_EQ(f.picker()->pick.title, "VS Code Color Themes");
    ASSERT_EQ(f.picker()->pick.options.size(), 2u);
    EXPECT_EQ(f.picker()->pick.options[1].label, "Second");
    // The highlight starts on First in row 0, so one step down and Enter choose Second.
    f.keys("down enter");
    EXPECT_TRUE(shows("#304050"));

    // The theme in use is the pair's: offered again, it loads without a picker.
    EXPECT_TRUE(base::write_file_atomic(f.settings_path(), f.file()));
    offer("acme.pair");
    EXPECT_EQ(f.picker(), nullptr);
    // First has #203040, so this colour also shows that the theme in use was kept, not the first
    // of the list.
    EXPECT_TRUE(shows("#304050"));

    // Nothing to offer: nothing happens.
    offer("acme.plain");
    // `acme.plain` is installed with an empty theme list and `acme.missing` is not installed at
    // all; both have to leave the picker closed and the theme as it was.
    offer("acme.missing");
    EXPECT_EQ(f.picker(), nullptr);
    EXPECT_TRUE(shows("#304050"));
}
