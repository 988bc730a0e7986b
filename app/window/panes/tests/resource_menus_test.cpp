// The context menu of a folder row on the test platform, with the commands an installed VS Code
// extension contributes to "explorer/context": a right press or Shift+F10 opens it with the
// entries in their groups, the parent entry opens nothing, and a command that may not run in
// an untrusted folder asks for trust instead. The title of an extension's tree view shows the
// commands contributed to "view/title" for it: its navigation group on the title, the rest
// behind "More Actions…", and all of them in the menu Shift+F10 opens. Its rows show the
// commands contributed to "view/item/context" for their context values: the inline group as
// buttons, the rest in the row's menu, every one of them by Shift+F10 on the active row.
#include <gtest/gtest.h>

#include <fstream>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/view_title_menus.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"
#include "app/window/panes/resource_menus.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace panels = app::panels;
namespace fs = std::filesystem;

constexpr const char* manifest = R"({
  "name": "menus", "publisher": "acme", "version": "1.0.0", "main": "extension.js",
  "contributes": {
    "commands": [
      { "command": "menus.copyPath", "title": "Copy Path" },
      { "command": "menus.markdown", "title": "Preview Markdown" },
      { "command": "menus.never", "title": "Never Enabled", "enablement": "false" },
      { "command": "menus.folder", "title": "Folder Only" },
      { "command": "menus.refresh", "title": "Refresh" },
      { "command": "menus.export", "title": "Export…" },
      { "command": "menus.elsewhere", "title": "Elsewhere" },
      { "command": "menus.pin", "title": "Pin" },
      { "command": "menus.rename", "title": "Rename…" },
      { "command": "menus.neverRow", "title": "Never Here", "enablement": "false" }
    ],
    "submenus": [{ "id": "menus.more", "label": "More" }],
    "menus": {
      "explorer/context": [
        { "command": "menus.never", "group": "z_last" },
        { "command": "menus.copyPath", "group": "navigation" },
        { "command": "menus.markdown", "group": "navigation", "when": "resourceExtname == .md" },
        { "command": "menus.folder", "when": "explorerResourceIsFolder" },
        { "submenu": "menus.more", "group": "more" }
      ],
      "menus.more": [{ "command": "menus.copyPath" }],
      "view/title": [
        { "command": "menus.export", "group": "2_share", "when": "view == menus.tree" },
        { "command": "menus.refresh", "group": "navigation", "when": "view == menus.tree" },
        { "command": "menus.elsewhere", "group": "navigation", "when": "view == menus.other" }
      ],
      "view/item/context": [
        { "command": "menus.rename", "group": "1_edit", "when": "view == menus.tree && viewItem =~ /^(file|folder)$/" },
        { "command": "menus.pin", "group": "inline", "when": "focusedView == menus.tree && viewItem == file" },
        { "command": "menus.neverRow", "group": "inline", "when": "viewItem == file" },
        { "command": "menus.elsewhere", "when": "view == menus.other" }
      ]
    }
  }
})";

struct MenuWindow {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::TestWindow> window;
    fs::path left = dir.path() / "left";

    MenuWindow()
    {
        cx.update([&](gui::App& app) {
            ui_components::init(app);
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
        fs::create_directories(left / "sub");
        std::ofstream(left / "a.txt") << "a";
        std::ofstream(left / "notes.md") << "# n";
        fs::path extension = dir.path() / "extension";
        fs::create_directories(extension);
        std::ofstream(extension / "package.json") << manifest;
        std::ofstream(extension / "extension.js") << "exports.activate = () => {};\n";
        workspace = state::open_state_db(dir.path() / "settings.json");
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        for (std::size_t p = 0; p < 2; ++p) {
            state::DirectoryTab tab;
            tab.path = state::SavedLocation::local_path(left.string());
            session.panes[p] = { { tab }, 0 };
        }
        session.layout.presentations = { state::Presentation::Details, state::Presentation::Details };
        handle = *cx.update([&](gui::App& app) { return open_window(*workspace, session, app); });
        window.emplace(cx, *handle);
        window->simulate_resize({ gui::px(1200), gui::px(800) });
        cx.run_until_parked();
        ostrel().update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>&) {
            std::vector<std::string> problems;
            auto read = app::hosts::parse_vscode_manifest(extension, base::json::parse(manifest).value(), "en", problems);
            ASSERT_TRUE(read);
            o.vscode = std::make_shared<VSCodeExtensions>();
            o.vscode->scanned = true;
            o.vscode->installed = { *read };
            o.settings.settings.vscode.enabled = { "ACME.Menus" }; // the list is read without regard to case
            o.vscode->scanned_enabled = o.settings.settings.vscode.enabled; // as scanned
        });
        cx.run_until_parked();
    }

    gui::Entity<Ostrel> ostrel()
    {
        auto root = handle->root<ui_base::root::Root>(cx.app());
        return *root->read(cx.app()).view().downcast<Ostrel>();
    }
    template <typename F>
    auto with(F fn)
    {
        return ostrel().update(cx.app(), [&](Ostrel& o, gui::Context<Ostrel>& c) { return fn(o, c); });
    }
    const panels::FolderView& view()
    {
        return panels::location_list_current(*ostrel().read(cx.app()).panes.panes[0].active_tab()->folder_list());
    }
    std::size_t index_of(std::string_view name)
    {
        const auto& entries = *view().entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return i;
        ADD_FAILURE() << name;
        return 0;
    }
    void right_click(std::string_view name)
    {
        window->draw();
        std::string id = "file-0-" + std::to_string(view().view_id) + "-" + std::to_string(index_of(name));
        window->simulate_click(window->find(id).bounds.center(), gui::MouseButton::Right);
        cx.run_until_parked();
        window->draw();
    }
    std::string menu_text() { return window->try_find("popup-menu") ? window->text_in("popup-menu") : std::string(); }
};

TEST(ResourceMenus, ARightPressOnARowShowsTheContributedEntriesInTheirGroups)
{
    MenuWindow f;
    f.right_click("notes.md");
    EXPECT_EQ(f.menu_text(), "Copy PathPreview MarkdownMoreNever Enabled");
    auto pending = f.ostrel().read(f.cx.app()).resource_menus.pending;
    ASSERT_TRUE(pending);
    ASSERT_EQ(pending->entries.size(), 4u);
    EXPECT_FALSE(pending->entries[3].enabled) << "a command whose enablement fails is shown disabled";
    EXPECT_EQ(pending->entries[2].children.size(), 1u);

    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    f.right_click("sub");
    EXPECT_EQ(f.menu_text(), "Copy PathMoreNever EnabledFolder Only");

    // The parent entry has no resource: nothing opens, and the keys still reach the panel.
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    f.right_click("..");
    EXPECT_EQ(f.menu_text(), "");
    std::size_t before = f.view().cursor;
    f.window->simulate_keystrokes("down");
    f.cx.run_until_parked();
    EXPECT_EQ(f.view().cursor, before + 1);
}

TEST(ResourceMenus, ShiftF10OpensTheCursorRowsMenuAndAnUntrustedFolderAsksForTrust)
{
    MenuWindow f;
    std::size_t row = f.index_of("a.txt");
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        o.pane_folder_view(0)->cursor = row;
        c.notify();
    });
    f.cx.run_until_parked();
    f.window->simulate_keystrokes("shift-f10");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "Copy PathMoreNever Enabled");
    f.window->simulate_keystrokes("down enter"); // Copy Path: the extension does not run untrusted
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "");
    const auto& modal = f.ostrel().read(f.cx.app()).modal.surface.state;
    ASSERT_TRUE(modal.has_value());
    EXPECT_TRUE(std::holds_alternative<app::dialogs::WorkspaceTrustModal>(*modal));
}

// A tree row: its key, label and context value.
app::dialogs::QuickInputRow tree_row(const char* id, const char* label, std::optional<std::string> context = std::nullopt)
{
    app::dialogs::QuickInputRow row;
    row.id = id;
    row.label = label;
    row.context = std::move(context);
    return row;
}

// The tree view `view` as its host shows it: a pick that names its view. What the pick sends
// its host lands in `sent`.
void show_tree_view(MenuWindow& f, const char* view, std::shared_ptr<std::vector<nlohmann::json>> sent = nullptr,
                    std::vector<app::dialogs::QuickInputRow> rows = { tree_row("1", "▸ node") })
{
    f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
        app::dialogs::QuickInputFields fields;
        fields.kind = "pick";
        fields.title = "Tree";
        fields.view = view;
        fields.rows = std::move(rows);
        auto sink = [sent](nlohmann::json event) {
            if (sent)
                sent->push_back(std::move(event));
        };
        o.modal.surface.open(app::dialogs::QuickInputModal { std::make_shared<app::dialogs::QuickInput>(1, sink, std::move(fields)) });
        c.notify();
    });
    f.cx.run_until_parked();
    f.window->draw();
}

bool view_shows(MenuWindow& f) { return shown_extension_view(f.ostrel().read(f.cx.app())).has_value(); }

const nlohmann::json view_action(const char* command) { return { { "kind", "viewAction" }, { "command", command } }; }
const nlohmann::json row_action(const char* command, const char* row)
{
    return { { "kind", "viewAction" }, { "command", command }, { "item", row } };
}

TEST(ViewTitleMenus, ATreeViewsTitleShowsItsNavigationActionsAndTheRestBehindMoreActions)
{
    MenuWindow f;
    auto sent = std::make_shared<std::vector<nlohmann::json>>();
    show_tree_view(f, "menus.tree", sent);
    EXPECT_EQ(f.window->text_in("view-title-action:0"), "Refresh");
    EXPECT_FALSE(f.window->try_find("view-title-action:1")) << "another view's action is not drawn";
    f.window->simulate_click(f.window->find("view-title-more").bounds.center(), gui::MouseButton::Left);
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "Export…");
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "");

    // A title action goes to the view's host, which runs its command; the view stays.
    f.window->simulate_click(f.window->find("view-title-action:0").bounds.center(), gui::MouseButton::Left);
    f.cx.run_until_parked();
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back(), view_action("menus.refresh"));
    EXPECT_TRUE(view_shows(f));

    // A pick of a view without title actions has none.
    show_tree_view(f, "menus.none");
    EXPECT_FALSE(f.window->try_find("view-title-action:0"));
    EXPECT_FALSE(f.window->try_find("view-title-more"));
}

TEST(ViewTitleMenus, ShiftF10ListsEveryTitleActionAndRunsTheChosenOne)
{
    MenuWindow f;
    auto sent = std::make_shared<std::vector<nlohmann::json>>();
    show_tree_view(f, "menus.tree", sent);
    f.window->simulate_keystrokes("shift-f10");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "RefreshExport…");
    f.window->simulate_keystrokes("down down enter");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "");
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back(), view_action("menus.export"));
    // The dialog has its keys again: Escape closes the view.
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_FALSE(view_shows(f));
}

// Rows of a file, a folder and a row without a context value.
std::vector<app::dialogs::QuickInputRow> file_rows()
{
    return { tree_row("1", "  a.txt", "file"), tree_row("2", "▸ src", "folder"), tree_row("3", "  plain") };
}

TEST(ViewItemMenus, RowsShowTheirInlineActionsAndARightPressOpensTheRestByTheirContextValues)
{
    MenuWindow f;
    auto sent = std::make_shared<std::vector<nlohmann::json>>();
    show_tree_view(f, "menus.tree", sent, file_rows());
    EXPECT_EQ(f.window->text_in("view-item-action-0-0"), "Never Here") << "inline buttons in menu order";
    EXPECT_EQ(f.window->text_in("view-item-action-0-1"), "Pin");
    EXPECT_FALSE(f.window->try_find("view-item-action-1-0")) << "a folder has no inline action";
    EXPECT_FALSE(f.window->try_find("view-item-action-2-0")) << "nor has a row without a context value";

    // An inline button runs its command with the row; the view stays and the row is not accepted.
    f.window->simulate_click(f.window->find("view-item-action-0-1").bounds.center(), gui::MouseButton::Left);
    f.cx.run_until_parked();
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back(), row_action("menus.pin", "1"));
    EXPECT_TRUE(view_shows(f));
    std::size_t before = sent->size();
    f.window->simulate_click(f.window->find("view-item-action-0-0").bounds.center(), gui::MouseButton::Left);
    f.cx.run_until_parked();
    EXPECT_EQ(sent->size(), before) << "a disabled action runs nothing";

    struct Case {
        std::size_t row;
        const char* menu;
    };
    for (const Case& c : { Case { 0, "Rename…" }, Case { 1, "Rename…" }, Case { 2, "" } }) {
        f.window->simulate_click(f.window->find("extension-option:" + std::to_string(c.row)).bounds.center(), gui::MouseButton::Right);
        f.cx.run_until_parked();
        f.window->draw();
        EXPECT_EQ(f.menu_text(), c.menu) << "row " << c.row;
        if (*c.menu)
            f.window->simulate_keystrokes(c.row == 1 ? "down enter" : "escape");
        f.cx.run_until_parked();
        f.window->draw();
        EXPECT_EQ(f.menu_text(), "");
    }
    EXPECT_EQ(sent->back(), row_action("menus.rename", "2"));
    EXPECT_TRUE(view_shows(f));
    // The keys are the dialog's again: Escape closes the view.
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_FALSE(view_shows(f));

    // Another view's rows match other entries.
    show_tree_view(f, "menus.other", sent, file_rows());
    EXPECT_EQ(f.window->text_in("view-item-action-0-0"), "Never Here");
    EXPECT_FALSE(f.window->try_find("view-item-action-0-1"));
    f.window->simulate_click(f.window->find("extension-option:2").bounds.center(), gui::MouseButton::Right);
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "Elsewhere");
}

TEST(ViewItemMenus, ShiftF10OnTheActiveRowListsEveryRowActionThenTheViewsAndRunsTheChosenOneWithTheRow)
{
    MenuWindow f;
    auto sent = std::make_shared<std::vector<nlohmann::json>>();
    show_tree_view(f, "menus.tree", sent, file_rows());
    auto activate = [&](const char* row) {
        f.with([&](Ostrel& o, gui::Context<Ostrel>& c) {
            std::get<app::dialogs::QuickInputModal>(*o.modal.surface.state).input->set_active(row);
            c.notify();
        });
        f.cx.run_until_parked();
    };
    activate("1");
    f.window->simulate_keystrokes("shift-f10");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "Never HerePinRename…Tree");
    f.window->simulate_keystrokes("down down enter"); // the disabled entry is passed by
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "");
    ASSERT_FALSE(sent->empty());
    EXPECT_EQ(sent->back(), row_action("menus.rename", "1"));

    // The view's title actions sit in the row menu's last submenu and get no row.
    gui::Keystroke menu_key;
    menu_key.key = "menu"; // the desktop's name of the Menu key, which no keystroke text spells
    f.window->simulate_key_down(menu_key);
    f.cx.run_until_parked();
    f.window->draw();
    f.window->simulate_keystrokes("down down down right");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "Never HerePinRename…TreeRefreshExport…");
    f.window->simulate_keystrokes("down enter");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(sent->back(), view_action("menus.export"));

    // A row without actions keeps the title menu on the key.
    activate("3");
    f.window->simulate_keystrokes("shift-f10");
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_EQ(f.menu_text(), "RefreshExport…");
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();
    EXPECT_TRUE(view_shows(f));
}

} // namespace
