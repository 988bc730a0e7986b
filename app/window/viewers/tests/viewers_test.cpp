// The viewer tabs of a window on the test platform: F3 on a binary file, the presentation a
// viewer's menu chooses (remembered in settings.json for files of that kind, used by the
// next F3), and the close check of a hex editor with unsaved edits.
#include <gtest/gtest.h>

#include "app/commands/availability.hpp"
#include "app/commands/palette.hpp"
#include "app/projection/tests/native_signing.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/viewers/media_gallery.hpp"
#include "app/window/viewers/viewers.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"

#include <map>
#include <set>
#include <thread>

namespace {

using app::window::Ostrel;
using app::window::fixtures::OpenWindow;
namespace viewers = app::viewers;
namespace fs = std::filesystem;

// What the active tab of the left pane shows: "hex", "dump", "picture", "editor", "folder".
std::string shown(const Ostrel& o, const gui::App& app)
{
    const app::state::PaneTab* tab = o.panes.panes[0].active_tab();
    // A pane may have no active tab.
    if (!tab)
        return "none";
    // Asked first, because a text editor is known by its editor id and not through the viewers.
    if (tab->editor_id())
        return "editor";
    // Viewers are kept by the id of their tab. A tab without an entry counts as "folder", and that
    // includes a viewer that has not been added yet, so callers wait for the answer they expect.
    auto found = o.viewers.tabs.find(tab->id);
    if (found == o.viewers.tabs.end())
        return "folder";
    if (const auto* hex = std::get_if<gui::Entity<viewers::HexView>>(&found->second.view))
        return hex->read(app).model().dump() ? "dump" : "hex";
    // Each view that is not a hex view ends here, also a video or a native page: "picture" alone
    // does not prove a picture.
    return "picture";
}

// A window whose left pane lists a folder with two binary files, and the helpers that drive it.
// Entry indexes count the listing's rows: 0 is "..", 1 is a.bin, 2 is b.BIN. The folder stays in
// tab 0, and the viewers open in tabs after it.
struct ViewerWindow : OpenWindow {
    ViewerWindow()
    {
        std::string bytes;
        // The cast keeps the low eight bits, so the file holds the bytes 0 to 255 twice. It starts
        // with a zero byte and is not valid UTF-8.
        for (int i = 0; i < 512; ++i)
            bytes.push_back(static_cast<char>(i));
        place.write("a.bin", bytes);
        place.write("b.BIN", bytes);
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.panes.layout.active_pane = 0;
            self.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        // "..", a.bin and b.BIN. The listing is read in the background, and the cursor indexes
        // mean nothing before it is there.
        settle([&] { return entries() == 3; });
    }
    std::size_t entries()
    {
        // The const_cast only reaches a lookup that is not const; nothing is changed through it.
        // Without a folder in front there is no view, and the count is 0.
        auto* view = const_cast<Ostrel&>(view_read()).pane_folder_view(0);
        return view ? view->entries->size() : 0;
    }
    const Ostrel& view_read() { return view.read(cx.app()); }
    std::string showing() { return shown(view_read(), cx.app()); }
    void run(const char* command)
    {
        // Goes by the command's id, past the key bindings, so a changed binding does not break
        // these tests.
        in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { app::window::run_command(self, command, w, c); });
    }
    // A button of the toolbar's presentation group.
    void toolbar(const char* action)
    {
        in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            EXPECT_TRUE(app::window::run_toolbar_action(self, action, w, c)) << action;
        });
    }
    // F3 on the listing's entry `index` (0 is "..").
    void view_entry(std::size_t index, const char* expected)
    {
        // The folder tab must come to the front first: after an earlier F3 a viewer is active, and
        // then the pane would have no folder view to set the cursor in.
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.select_tab(0, 0, c);
            self.pane_folder_view(0)->cursor = index;
        });
        run("view");
        // The view may open after the command returns. The check below repeats the condition so
        // that a wait that ran out fails with the name of what is shown.
        settle([&] { return showing() == expected; });
        EXPECT_EQ(showing(), expected) << "F3 on entry " << index;
    }
};

TEST(ViewerTabs, AChosenPresentationIsRememberedForFilesOfItsKind)
{
    ViewerWindow f;
    // Entry 1 is a.bin, shown as hex while nothing is remembered.
    f.view_entry(1, "hex");
    // The menu's Dump: the tab shows a dump, and settings.json remembers it for ".bin".
    f.toolbar("as-dump");
    f.settle([&] { return f.showing() == "dump"; });
    EXPECT_EQ(f.showing(), "dump");
    // Read from the disk and not from the window's settings, which shows that the choice was
    // really written.
    auto written = base::read_file(f.settings_path());
    ASSERT_TRUE(written);
    // The choice is stored under the extension in lower case with its dot; that is how b.BIN finds
    // it below.
    EXPECT_NE(written->find("\"viewer_presentations\""), std::string::npos) << *written;
    EXPECT_NE(written->find("\".bin\": \"dump\""), std::string::npos) << *written;

    // The other file's extension differs only in case: F3 shows it as a dump at once.
    f.view_entry(2, "dump");
    // Automatic forgets the choice; F3 shows the hex view again.
    f.toolbar("as-auto");
    // The active tab is b.BIN's, but the choice belongs to the kind, so a.bin loses it as well.
    f.settle([&] { return f.showing() == "hex"; });
    written = base::read_file(f.settings_path());
    ASSERT_TRUE(written);
    // The whole group leaves the file with its last entry, not just the ".bin" line.
    EXPECT_EQ(written->find("viewer_presentations"), std::string::npos) << *written;
    f.view_entry(1, "hex");
}

TEST(ViewerTabs, AHexEditorWithUnsavedEditsAsksBeforeItsTabCloses)
{
    ViewerWindow f;
    f.view_entry(1, "hex");
    auto tab = [&] { return f.view_read().panes.panes[0].active_tab()->id; };
    // The lambdas below hold this variable by reference: giving it a new id later points both of
    // them at the new tab.
    std::uint64_t editor = tab();
    auto tab_open = [&] { return f.view_read().panes.panes[0].index_of(editor).has_value(); };
    auto close = [&] {
        f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) { app::window::request_close_tab(self, 0, editor, c); });
    };
    // Without edits it closes at once; the same file again, edited, waits for the answer.
    close();
    // Seen right after the request, with no wait: nothing has to be asked.
    EXPECT_FALSE(tab_open());
    f.view_entry(1, "hex");
    // The file was opened again after its tab closed, so the id is read anew.
    editor = tab();
    f.run("edit-hex");
    // Two digits make one byte, 41 in hex. They count only because edit-hex made the view
    // editable.
    f.window.simulate_keystrokes("4 1");
    f.cx.run_until_parked();
    close();
    EXPECT_TRUE(tab_open()) << "an unsaved edit is not dropped without asking";
}

TEST(ViewerTabs, F3ShowsBytesReadOnlyAndThePaletteSwitchesTheTabToEditing)
{
    ViewerWindow f;
    f.view_entry(1, "hex");
    const app::state::PaneTab* active = f.view_read().panes.panes[0].active_tab();
    ASSERT_TRUE(active);
    // The id and the number of tabs are kept to prove that the switches below change this tab and
    // open no other.
    const std::uint64_t tab = active->id;
    const std::size_t tabs = f.view_read().panes.panes[0].tabs.size();
    // Looked up at each call, so no reference is held across a switch. It throws if the tab has
    // gone or shows something other than a hex view.
    auto hex = [&]() -> const viewers::HexView& {
        return std::get<gui::Entity<viewers::HexView>>(f.view_read().viewers.tabs.at(tab).view).read(f.cx.app());
    };
    // Unsaved changes lie in the buffer's overlay over the file's bytes, so an empty overlay means
    // nothing was edited.
    auto edits = [&] { return hex().buffer().read(f.cx.app()).overlay()->size(); };
    // The ids the palette would list for a query in the window's present state. A set, so neither
    // order nor repeats matter.
    auto offered = [&](std::string_view query) {
        std::set<std::string> ids;
        f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            for (const auto& entry : app::commands::palette_entries(query, app::window::command_snapshot(o, w, c), {}))
                ids.insert(entry.id);
        });
        return ids;
    };
    // The way a user goes: open the palette, type the title, press Enter. The draws in between let
    // each step work on the frame that the one before it produced.
    auto by_palette = [&](const char* title) {
        f.window.simulate_keystrokes("f1");
        f.cx.run_until_parked();
        f.window.draw();
        f.window.simulate_input(title);
        f.cx.run_until_parked();
        f.window.draw();
        f.window.simulate_keystrokes("enter");
        f.cx.run_until_parked();
        f.window.draw();
    };
    EXPECT_EQ(viewers::hex_mode_name(hex().model()), "Hex viewer");
    // The query finds a command by a part of its title, so "as hex" gives both the viewing and the
    // editing one.
    EXPECT_EQ(offered("as hex"), (std::set<std::string> { "view-hex", "edit-hex" }));
    EXPECT_EQ(offered("view as dump"), (std::set<std::string> { "view-dump" }));

    // The read-only view takes no digits.
    f.window.simulate_keystrokes("4 1");
    f.cx.run_until_parked();
    // Digits were typed into the hex view, and the overlay must still be empty.
    EXPECT_EQ(edits(), 0u);

    // View as Dump and View as Hex change the layout of the same tab.
    by_palette("view as dump");
    EXPECT_EQ(f.showing(), "dump");
    EXPECT_EQ(f.view_read().panes.panes[0].tabs.size(), tabs);
    EXPECT_EQ(f.view_read().panes.panes[0].active_tab()->id, tab);

    // Edit as Hex: the dump becomes the hex editor of the same tab; the layouts are no longer offered.
    by_palette("edit as hex");
    // Editing happens in the hex layout, so the dump gives way to it without a separate command.
    EXPECT_EQ(f.showing(), "hex");
    EXPECT_EQ(viewers::hex_mode_name(hex().model()), "Hex editor");
    EXPECT_EQ(f.view_read().panes.panes[0].active_tab()->id, tab);
    // An editor is offered neither the read-only layouts nor a second switch to editing.
    EXPECT_EQ(offered("as hex"), (std::set<std::string> {}));
    EXPECT_EQ(offered("view as dump"), (std::set<std::string> {}));
    // The part of the tab that goes into the session; it has to change together with the view.
    const auto* saved = std::get_if<app::state::FileTab>(&f.view_read().panes.panes[0].active_tab()->saved);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->readonly) << "the session reopens it as an editor";

    // Now the digits edit, and Ctrl+S writes the byte.
    f.window.simulate_keystrokes("4 1");
    f.cx.run_until_parked();
    // Both digits went into the same byte, which makes one entry and not two.
    EXPECT_EQ(edits(), 1u);
    f.window.simulate_keystrokes("ctrl-s");
    // The first byte on disk, or -1 when the file is missing or empty. The cast through unsigned
    // char keeps bytes from 0x80 up from turning negative and being mistaken for that.
    auto first = [&] {
        auto bytes = base::read_file(f.place.path() / "a.bin");
        return bytes && !bytes->empty() ? int(static_cast<unsigned char>((*bytes)[0])) : -1;
    };
    // Saving may end after the key press, so the file is read until the byte 0x00 has become 0x41.
    f.settle([&] { return first() == 0x41; });
    EXPECT_EQ(first(), 0x41);
    // The edit replaced a byte and inserted none.
    auto size = fs::file_size(f.place.path() / "a.bin");
    EXPECT_EQ(size, 512u);
}

TEST(ViewerTabs, HexCommandsFromTheListingReuseTheHexTabOfTheirMode)
{
    ViewerWindow f;
    auto tabs = [&] { return f.view_read().panes.panes[0].tabs.size(); };
    auto active_id = [&] { return f.view_read().panes.panes[0].active_tab()->id; };
    // Runs a command from the listing with the cursor on a.bin. Selecting the folder tab first
    // matters: run from a viewer's tab, the command would act on that viewer.
    auto on_entry = [&](const char* command) {
        f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.select_tab(0, 0, c);
            self.pane_folder_view(0)->cursor = 1;
        });
        f.run(command);
    };
    // Throws when the active tab is not a hex view, so it is asked only after one is known to be
    // in front.
    auto read_only = [&] {
        const auto& viewer = f.view_read().viewers.tabs.at(active_id());
        return std::get<gui::Entity<viewers::HexView>>(viewer.view).read(f.cx.app()).model().read_only();
    };
    f.view_entry(1, "hex");
    const std::uint64_t viewer = active_id();
    const std::size_t with_viewer = tabs();
    // View as Dump on the same file switches the open read-only tab and selects it.
    on_entry("view-dump");
    // No new tab: a read-only one for this file was open, and only its layout changed.
    EXPECT_EQ(tabs(), with_viewer);
    EXPECT_EQ(active_id(), viewer);
    EXPECT_EQ(f.showing(), "dump");
    // Edit as Hex opens the hex editor beside it, and the next one selects that editor.
    on_entry("edit-hex");
    // Here a tab must be added: the open one is read-only, and from the listing it is not turned
    // into an editor.
    f.settle([&] { return tabs() == with_viewer + 1; });
    ASSERT_EQ(tabs(), with_viewer + 1);
    const std::uint64_t editor = active_id();
    EXPECT_NE(editor, viewer);
    EXPECT_FALSE(read_only());
    EXPECT_EQ(f.showing(), "hex");
    on_entry("edit-hex");
    f.cx.run_until_parked();
    // The second edit-hex finds the editor by its file and mode and brings it forward.
    EXPECT_EQ(tabs(), with_viewer + 1);
    EXPECT_EQ(active_id(), editor);
    // View as Hex looks for a read-only tab, which the editor is not.
    on_entry("view-hex");
    // Of the two tabs for a.bin the read-only one is chosen. It was left as a dump, so the command
    // also sets its layout back to hex.
    EXPECT_EQ(active_id(), viewer);
    EXPECT_EQ(f.showing(), "hex");
    EXPECT_TRUE(read_only());
}

// F4 on a local binary file opens the hex editor (once: the next F4 selects it); on a text
// file it still opens the text editor, and so on a file that is text in the encoding
// "files.encoding" gives it (bytes while the setting is UTF-8).
TEST(ViewerTabs, F4OnABinaryFileOpensTheHexEditorAndOnTextTheEditor)
{
    ViewerWindow f;
    f.place.write("c.txt", "text\n");
    // "Привет" in windows-1251: no UTF-8.
    f.place.write("d.txt", "\xcf\xf0\xe8\xe2\xe5\xf2\n");
    // The same bytes under a second name: d.txt is opened before the encoding is set and e.txt
    // after it, so no tab already open for d.txt can decide the second result.
    f.place.write("e.txt", "\xcf\xf0\xe8\xe2\xe5\xf2\n");
    f.run("refresh");
    // "..", a.bin, b.BIN, c.txt, d.txt and e.txt.
    f.settle([&] { return f.entries() == 6; });
    auto tabs = [&] { return f.view_read().panes.panes[0].tabs.size(); };
    auto read_only = [&] {
        const auto& viewer = f.view_read().viewers.tabs.at(f.view_read().panes.panes[0].active_tab()->id);
        return std::get<gui::Entity<viewers::HexView>>(viewer.view).read(f.cx.app()).model().read_only();
    };
    // Places the cursor by name, since the indexes shift with the files added here. A name that is
    // not listed would leave the cursor where it was.
    auto edit = [&](const std::string& name) {
        f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.select_tab(0, 0, c);
            auto* view = self.pane_folder_view(0);
            for (std::size_t i = 0; i < view->entries->size(); ++i)
                if ((*view->entries)[i].name == name)
                    view->cursor = i;
        });
        f.run("edit");
    };
    edit("a.bin");
    f.settle([&] { return f.showing() == "hex"; });
    ASSERT_EQ(f.showing(), "hex");
    // F4 opens the bytes for editing, where F3 opens them read-only.
    EXPECT_FALSE(read_only());
    EXPECT_TRUE(f.view_read().notices.empty());
    const std::size_t with_editor = tabs();
    edit("a.bin");
    // The helper went back to the folder tab first, so "hex" in front again is the work of the
    // second F4.
    f.settle([&] { return f.showing() == "hex"; });
    EXPECT_EQ(tabs(), with_editor);

    edit("c.txt");
    f.settle([&] { return f.showing() == "editor"; });
    EXPECT_EQ(f.showing(), "editor");
    EXPECT_TRUE(f.view_read().notices.empty());

    edit("d.txt");
    // With UTF-8 in force these bytes are no text, so F4 takes the path of a.bin.
    f.settle([&] { return f.showing() == "hex"; });
    EXPECT_EQ(f.showing(), "hex");
    // Changes the setting in the running window only; no file is written and nothing has to be
    // reloaded.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
        self.settings.settings.vscode.configuration["files.encoding"] = "windows1251";
    });
    edit("e.txt");
    f.settle([&] { return f.showing() == "editor"; });
    EXPECT_EQ(f.showing(), "editor");
    EXPECT_TRUE(f.view_read().notices.empty());
}

// A 1 × 1 PNG.
const std::string tiny_png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                             67);

// The same window with three pictures added, and readers for what the gallery shows. By name the
// entries are "..", a.bin, a.png, b.BIN, b.png, c.png, so the pictures have the indexes 2, 4 and
// 5.
struct GalleryWindow : ViewerWindow {
    GalleryWindow()
    {
        for (const char* name : { "a.png", "b.png", "c.png" })
            place.write(name, tiny_png);
        // Goes to the folder once more so that it is listed with the new files.
        in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
            self.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        settle([&] { return entries() == 6; });
    }
    // The active tab's viewer, or null when there is no tab or no viewer for it. The pointer leads
    // into the window's own map, so it is fetched again for each question and not kept.
    const app::window::ViewerTab* media()
    {
        const app::state::PaneTab* tab = view_read().panes.panes[0].active_tab();
        auto found = tab ? view_read().viewers.tabs.find(tab->id) : view_read().viewers.tabs.end();
        return found == view_read().viewers.tabs.end() ? nullptr : &found->second;
    }
    std::string shown_file()
    {
        // Taken from the tab's content and not from the view: stepping through the gallery must
        // change the tab's path too.
        const app::state::PaneTab* tab = view_read().panes.panes[0].active_tab();
        const auto* content = tab ? std::get_if<app::state::ViewerContent>(&tab->content) : nullptr;
        return content ? content->path.filename().string() : std::string();
    }
    std::string badge()
    {
        // The badge's text is an element of its own, found by the part of its id that names the
        // badge. Without a badge the result is empty.
        for (const auto& e : window.elements())
            if (e.kind == "text" && e.global_id.find("media-badge") != std::string::npos)
                return e.text;
        return {};
    }
    // The folder tab the pictures were opened from.
    const app::panels::FolderView& folder() { return app::panels::location_list_current(*view_read().panes.panes[0].tabs[0].folder_list()); }
    std::string cursor_name()
    {
        // Reads tab 0 even while a picture is in front, which is how the tests see the cursor move
        // behind it.
        const auto& f = folder();
        // An empty name when the cursor lies past the end of the entries.
        return f.cursor < f.entries->size() ? (*f.entries)[f.cursor].name : std::string();
    }
    bool picture_failed()
    {
        const auto* viewer = media();
        const auto* picture = viewer ? std::get_if<gui::Entity<viewers::PictureView>>(&viewer->view) : nullptr;
        // False also when the tab shows no picture at all, so the tests check the badge or the
        // file name as well.
        return picture && picture->read(cx.app()).failure().has_value();
    }
};

// Play and pause are offered for a video the player took; one that failed to load offers
// neither, and neither does a picture.
TEST(ViewerTabs, PlayAndPauseAreOfferedOnlyForAVideoThatLoaded)
{
    OpenWindow f;
    // The extension makes it a video, the content keeps the player from loading it.
    f.place.write("broken.webm", "not a video at all");
    f.place.write("dot.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)");
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.panes.layout.active_pane = 0;
        self.navigate_folder(0, app::panels::PanelLocation::local(f.place.path()), c);
    });
    auto folder = [&] { return const_cast<Ostrel&>(f.view.read(f.cx.app())).pane_folder_view(0); };
    // "..", broken.webm and dot.svg. The null check comes first because the pane may not show the
    // folder yet.
    f.settle([&] { return folder() && folder()->entries->size() == 3; });
    auto play_offered = [&] {
        bool enabled = false;
        f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            // Asked of a snapshot taken now, since the answer depends on the active tab and on the
            // state of its player.
            enabled = app::commands::command_enabled("media-play-pause", app::window::command_snapshot(self, w, c), {});
        });
        return enabled;
    };
    // Tells three cases apart: "no viewer" while nothing has opened, "no video" for a viewer of
    // another kind, and otherwise the player's own status.
    auto video_status = [&]() -> std::string {
        const Ostrel& o = f.view.read(f.cx.app());
        const app::state::PaneTab* tab = o.panes.panes[0].active_tab();
        auto found = tab ? o.viewers.tabs.find(tab->id) : o.viewers.tabs.end();
        if (found == o.viewers.tabs.end())
            return "no viewer";
        const auto* video = std::get_if<gui::Entity<viewers::VideoView>>(&found->second.view);
        return video ? video->read(f.cx.app()).status() : "no video";
    };
    // Entries: "..", broken.webm, dot.svg.
    for (std::size_t index : { 1, 2 }) {
        f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            self.select_tab(0, 0, c);
            self.pane_folder_view(0)->cursor = index;
            app::window::run_command(self, "view", w, c);
        });
        if (index == 1) {
            // The player reports its failure in its own time, so this wait has a limit of 20 real
            // seconds and also moves the window's clock on by 200 ms in each round.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (video_status() != "Media unavailable" && std::chrono::steady_clock::now() < deadline) {
                f.cx.advance_clock(std::chrono::milliseconds(200));
                f.cx.run_until_parked();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            // Must hold before the command is asked about: during loading it could be disabled for
            // another reason.
            ASSERT_EQ(video_status(), "Media unavailable");
        } else {
            // Not "no viewer": the picture's tab has to be there before its commands mean
            // anything.
            f.settle([&] { return video_status() == "no video"; });
            ASSERT_EQ(video_status(), "no video");
        }
        EXPECT_FALSE(play_offered()) << "entry " << index;
    }
}

TEST(MediaGallery, ArrowsStepThroughTheFolderMediaWithTheBadgeAndTheCursorFollowing)
{
    GalleryWindow f;
    // Entries: "..", a.bin, a.png, b.BIN, b.png, c.png by name.
    f.view_entry(4, "picture");
    // b.png is the second of three pictures; the two binary files between them are not counted.
    f.settle([&] { return f.badge() == "2 / 3"; });
    EXPECT_EQ(f.badge(), "2 / 3");
    EXPECT_TRUE(f.window.try_find("media-prev"));
    EXPECT_TRUE(f.window.try_find("media-next"));

    // Plain arrow keys, so the viewer must have the keyboard after F3.
    f.window.simulate_keystrokes("right");
    f.settle([&] { return f.badge() == "3 / 3"; });
    EXPECT_EQ(f.shown_file(), "c.png");
    EXPECT_EQ(f.badge(), "3 / 3");
    EXPECT_FALSE(f.window.try_find("media-next")) << "no next button on the last file";
    EXPECT_EQ(f.cursor_name(), "c.png") << "the panel's cursor follows the shown file";
    // On the last file, next does nothing; previous twice reaches the first.
    f.window.simulate_keystrokes("right");
    EXPECT_EQ(f.shown_file(), "c.png");
    // Both presses come in one go, and the second has to start from where the first led: 3, 2, 1.
    f.window.simulate_keystrokes("left left");
    f.settle([&] { return f.badge() == "1 / 3"; });
    EXPECT_EQ(f.shown_file(), "a.png");
    EXPECT_FALSE(f.window.try_find("media-prev"));
    EXPECT_EQ(f.cursor_name(), "a.png");
}

// A panel that reached the pictures' folder through a link is that folder too: its cursor
// follows a picture opened by its real path.
TEST(MediaGallery, APanelOnALinkToTheFolderFollowsAPictureOpenedByItsRealPath)
{
    GalleryWindow f;
    // The test's folder may itself be reached through a link, so its path is resolved before it is
    // compared with the listing's resolved path.
    const std::filesystem::path real = std::filesystem::canonical(f.place.path());
    // The link lies in the folder it leads to, so the same pictures are listed through it.
    const std::filesystem::path link = f.place.path() / "through";
    std::filesystem::create_directory_symlink(real, link);
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.navigate_folder(0, app::panels::PanelLocation::local(link), c);
    });
    // Both parts are needed: the old location may be loaded already, and the new one may still be
    // loading.
    f.settle([&] { return !f.folder().loading && f.folder().location == app::panels::PanelLocation::local(link); });
    // The panel keeps the link as its location and the real folder beside it; the viewer's path
    // can be matched only with the second.
    ASSERT_EQ(f.folder().canonical_path, real);
    // Opened by the real path and not from the panel, so the two paths differ although the folder
    // is one.
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
        app::window::open_picture_viewer(self, 0, real / "a.png", w, c, std::nullopt, app::viewers::Presentation::Auto);
    });
    f.settle([&] { return f.badge() == "1 / 3"; });
    ASSERT_EQ(f.badge(), "1 / 3");
    f.in_window([&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
        // One step forward, from a.png to b.png; the result tells whether there was a file to go
        // to.
        EXPECT_TRUE(app::window::navigate_media(self, 0, self.panes.panes[0].active_tab()->id, +1, w, c));
    });
    EXPECT_EQ(f.shown_file(), "b.png");
    EXPECT_EQ(f.cursor_name(), "b.png") << "the panel's cursor follows the shown file";
}

TEST(MediaGallery, AChangedFolderListsAgainAndARewrittenPictureShowsAgain)
{
    GalleryWindow f;
    // Spoiled before it is opened: the failure then serves as a mark that shows whether the file
    // has been read again.
    f.place.write("b.png", "not a picture");
    f.view_entry(4, "picture");
    // A file that cannot be shown still has its place among the folder's pictures.
    f.settle([&] { return f.picture_failed() && f.badge() == "2 / 3"; });
    ASSERT_TRUE(f.picture_failed());

    // A new picture beside it: the gallery grows, the shown picture stays as it is.
    f.place.write("d.png", tiny_png);
    // d.png comes after the shown file, so the total grows and the position stays 2.
    f.settle([&] { return f.badge() == "2 / 4"; });
    EXPECT_EQ(f.badge(), "2 / 4");
    EXPECT_TRUE(f.picture_failed());
    // The shown file rewritten as a picture: it is read again.
    f.place.write("b.png", tiny_png);
    // Nothing is pressed here: the change on disk alone must lead to the new reading.
    f.settle([&] { return !f.picture_failed(); });
    EXPECT_FALSE(f.picture_failed());
    EXPECT_EQ(f.shown_file(), "b.png");
}

TEST(ViewerTabs, HexViewsDumpsAndPicturesComeBackWithTheSession)
{
    GalleryWindow f;
    f.view_entry(1, "hex");
    f.view_entry(3, "hex");
    // The dump is chosen while b.BIN is in front. It is remembered for the kind, but the open tab
    // of a.bin must stay hex, as the saved modes show below.
    f.toolbar("as-dump");
    f.settle([&] { return f.showing() == "dump"; });
    f.view_entry(4, "picture");
    // Taken with the picture active, so the active tab is not simply the first one.
    app::state::WindowSession session = f.view_read().session_snapshot();
    std::vector<app::state::FileTab> files;
    // The folder's tab is no file tab and is passed over; the three viewers remain.
    for (const auto& tab : session.panes[0].tabs)
        if (const auto* file = std::get_if<app::state::FileTab>(&tab))
            files.push_back(*file);
    ASSERT_EQ(files.size(), 3u);
    std::map<std::string, std::optional<app::state::ByteMode>> modes;
    for (const auto& file : files)
        modes[fs::path(std::get<app::state::SavedLocation::Local>(file.path.value).path).filename().string()] = file.byte_mode;
    // Looking up a missing name would add an empty mode and so look like the picture's; the count
    // of three above rules that out.
    EXPECT_EQ(modes["a.bin"], app::state::ByteMode::Hex);
    EXPECT_EQ(modes["b.BIN"], app::state::ByteMode::Dump);
    EXPECT_EQ(modes["b.png"], std::nullopt);

    // Another window opened on that session shows the three viewers again, the active tab unchanged.
    app::window::fixtures::KeyedWindow again;
    gui::WindowHandle handle = again.open(session);
    gui::Entity<Ostrel> restored = again.ostrel(handle);
    // What each restored tab shows, by file name. Tabs whose viewer is not there yet are skipped,
    // so the size tells how many have come back.
    auto kinds = [&] {
        std::map<std::string, std::string> out;
        const Ostrel& o = restored.read(again.cx.app());
        for (const auto& tab : o.panes.panes[0].tabs) {
            const auto* content = std::get_if<app::state::ViewerContent>(&tab.content);
            auto found = o.viewers.tabs.find(tab.id);
            if (!content || found == o.viewers.tabs.end())
                continue;
            const auto* hex = std::get_if<gui::Entity<viewers::HexView>>(&found->second.view);
            out[content->path.filename().string()] = !hex ? "picture" : hex->read(again.cx.app()).model().dump() ? "dump" : "hex";
        }
        return out;
    };
    // Waits for the third viewer, at most 400 rounds. Should one never come, the comparison below
    // fails and prints those that did.
    for (int i = 0; i < 400 && kinds().size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        again.cx.run_until_parked();
    }
    EXPECT_EQ(kinds(), (std::map<std::string, std::string> { { "a.bin", "hex" }, { "b.BIN", "dump" }, { "b.png", "picture" } }));
    EXPECT_EQ(restored.read(again.cx.app()).panes.panes[0].active, session.panes[0].active);
}

TEST(ViewerTabs, F3OnAFileOfANativeViewerShowsItsProvidersPage)
{
    ViewerWindow f;
    // An installed extension whose signed package registers ".tbl"; the package is signed by a
    // key made for the test, which the window's verifier is given.
    app::projection::testing::TestPublisher publisher;
    // Stands in for the extension's program: it reads its input to the end, then prints a table
    // whose title holds the file name from its second argument. The title thus proves which file
    // it was given.
    const std::string script = "#!/bin/sh\ncat > /dev/null\nprintf '{\"title\":\"rows of %s\",\"columns\":[\"a\"],\"rows\":[]}' \"$(basename \"$2\")\"\n";
    // Names the extension without a dot and in lower case, and lists the SHA-256 of the program
    // for the platform; that hash ties the signed text to the script.
    base::json::Value manifest = {
        { "publisher", "ostrelfm" },
        { "name", "tables" },
        { "version", "1.0.0" },
        { "contributes", { { "ostrelViewer", { { "label", "Tables" }, { "extensions", { "tbl" } } } } } },
        { "ostrelNative", { { "protocol", 1 }, { "capabilities", { "viewer" } }, { "platforms", { { "linux-x64", base::sha256_hex(script) } } } } },
    };
    // Signed and written as this very text. Dumping the value a second time with another layout
    // would give bytes the signature does not cover.
    std::string text = manifest.dump(2);
    app::projection::testing::write_package(f.settings_path().parent_path() / "extensions/tables/extension", text, publisher.sign(text),
                                            "ostrel-tables", script);
    // The test's key is put in place before F3, since the package is checked against it. The
    // file's extension is in upper case, so it must match "tbl" whatever its case.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
        self.viewers.native->trust = publisher.trust();
        f.place.write("report.TBL", "x");
        self.navigate_folder(0, app::panels::PanelLocation::local(f.place.path()), c);
    });
    f.settle([&] { return f.entries() == 4; });
    // Entries: "..", a.bin, b.BIN, report.TBL.
    f.in_window([&](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) { self.pane_folder_view(0)->cursor = 3; });
    // Run directly and not through view_entry, whose "picture" answer would not tell a native page
    // from a picture.
    f.run("view");
    // Null until the active tab has a native view, so the wait below can ask it from the start.
    auto native = [&]() -> const viewers::NativeView* {
        const app::state::PaneTab* tab = f.view_read().panes.panes[0].active_tab();
        auto found = tab ? f.view_read().viewers.tabs.find(tab->id) : f.view_read().viewers.tabs.end();
        if (found == f.view_read().viewers.tabs.end())
            return nullptr;
        const auto* entity = std::get_if<gui::Entity<viewers::NativeView>>(&found->second.view);
        return entity ? &entity->read(f.cx.app()) : nullptr;
    };
    // An end of loading is not enough: the reply must have arrived too, because the title drawn
    // below comes from it.
    f.settle([&] { return native() && !native()->loading() && !native()->reply().is_null(); });
    ASSERT_TRUE(native());
    EXPECT_EQ(native()->error(), "");
    EXPECT_EQ(f.window.text_in("native-title"), "rows of report.TBL");
    EXPECT_EQ(f.window.text_in("native-footer"), "Read-only") << "no trusted folder holds the file";
}

} // namespace
