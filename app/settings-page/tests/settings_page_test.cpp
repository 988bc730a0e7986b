// The settings page in a real window of the test platform, over a real profile
// settings.json: searching, the category tree by keys, editing values, the source line
// with its reset, the built-in sections, and the accessibility roles and states.
#include "app/settings-page/settings_page.hpp"

#include <gtest/gtest.h>

#include "app/settings/settings_json.hpp"
#include "base/fatal.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using app::settings::SettingAddress;
using app::settings_page::SettingsPageView;
using app::settings_page::SettingsSection;
using Kind = SettingsSection::Kind;

// The window's side, over a real settings.json in a temporary folder.
class FileHost : public app::settings_page::SettingsHost {
public:
    FileHost()
    {
        // The path must be set before the load and stays the target of later writes. The seeded
        // `theme` line serves two checks: the check mark on the theme button, and that a saved
        // setting leaves other content of the file in place.
        profile.path = dir / "settings.json";
        if (!base::write_file_atomic(profile.path, "{\n  \"theme\": \"mocha\"\n}\n"))
            base::fatal("could not write the test settings");
        profile.settings = app::settings::load_settings_file(profile.path, {}, 1000).settings;
        registry = app::settings::builtin_configuration_schema();
    }

    const app::settings::Settings& settings() const override { return profile.settings; }
    bool folder_trusted(const fs::path&) const override { return true; }
    app::settings_page::PolicyLocks policy_locks() const override { return locks; }
    std::optional<std::string> loaded_color_theme_name() const override { return std::nullopt; }
    std::optional<std::string> icon_theme_name() const override { return std::nullopt; }
    std::size_t active_pane() const override { return 1; }
    bool show_hidden() const override { return hidden; }
    float font_size() const override { return size; }
    void show_error(std::string title, const base::Error& error) override
    {
        // Errors, opened settings and actions are only recorded, so a test reads what the page
        // asked for; no action changes `hidden` or `size`.
        errors.push_back(title + ": " + error.message());
    }
    void open_settings_json(const SettingAddress& target) override { opened.push_back(target.key); }
    void builtin_action(const app::settings_page::BuiltinAction& action) override { actions.push_back(action); }

    // Looks in the user's configuration, or in its `[language]` object when the address names a
    // language. A missing object leaves `base` null, which ends in no value; so does an address
    // with a folder, since this host keeps no workspace values.
    std::optional<json::Value> stored_setting_value(const SettingAddress& a) const override
    {
        const json::Value* base = &profile.settings.vscode.configuration;
        if (a.language)
            base = base->contains("[" + *a.language + "]") ? &base->at("[" + *a.language + "]") : nullptr;
        if (a.folder || !base || !base->contains(a.key))
            return std::nullopt;
        return base->at(a.key);
    }
    // Ignores the folder of the address: the value comes from the user's configuration or the
    // registry's default.
    std::optional<json::Value> effective_setting_value(const SettingAddress& a) const override
    {
        return app::settings::effective_configuration(registry, a.key, profile.settings.vscode.configuration, nullptr,
                                                      true, a.language);
    }
    const app::settings::ConfigurationRegistry& configuration_registry() const override { return registry; }
    // Writes through to settings.json and updates `profile.settings` as well, which `settings()`
    // hands to the page; that is why a saved value shows on the next draw.
    base::Result<void> write_configuration_value(const SettingAddress& a, const std::optional<json::Value>& v) override
    {
        return app::settings::write_user_configuration_value(profile, a, v, 1000);
    }

    std::string file() const { return base::read_file(profile.path).value(); }

    // Declared first, so that the folder exists before the constructor writes into it and outlives
    // the other members.
    base::testing::TempDir dir;
    app::settings::ProfileSettings profile;
    app::settings::ConfigurationRegistry registry;
    app::settings_page::PolicyLocks locks;
    std::vector<std::string> errors;
    std::vector<std::string> opened;
    std::vector<app::settings_page::BuiltinAction> actions;
    bool hidden { true };
    float size { 13 };
};

// Opens one page in a 900 by 700 window and drives it as a user would, drawing after each step
// because the tests read elements and the accessibility tree from the last frame. Members are
// destroyed in reverse order, so the window and the page entity go before the host and the app
// context.
struct PageWindow {
    gui::TestAppContext cx;
    std::shared_ptr<FileHost> host = std::make_shared<FileHost>();
    std::optional<gui::Entity<SettingsPageView>> page;
    std::optional<gui::TestWindow> window;

    explicit PageWindow(std::optional<fs::path> folder = std::nullopt)
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(900), gui::px(700) } };
        // The view needs the window, so the entity is created inside the callback and kept in
        // `page` for the tests. Its tab id 7 appears in element ids such as
        // `reset-7-editor.tabSize`.
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window& w, gui::App& app) {
            page = app.new_entity<SettingsPageView>(
                [&](auto& c) { return SettingsPageView(7, folder, host, w, c); });
            return *page;
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        window.emplace(cx, *handle);
        draw();
    }
    void draw()
    {
        // Two rounds, so that work queued by the first frame is run and then shown by the second.
        cx.run_until_parked();
        window->draw();
        cx.run_until_parked();
        window->draw();
    }
    const SettingsPageView& view() { return page->read(cx.app()); }
    void click(std::string_view id)
    {
        window->simulate_click(window->find(id).bounds.center());
        draw();
    }
    void keys(std::string_view keys)
    {
        window->simulate_keystrokes(keys);
        draw();
    }
    void type(std::string_view text)
    {
        window->simulate_input(text);
        draw();
    }
    void search(std::string_view text)
    {
        // Sets the text through the view instead of typing, so the search needs no focus and the
        // old text is replaced as a whole.
        window->update([&](gui::Window& w, gui::App& app) {
            page->update(app, [&](SettingsPageView& v, auto& c) { v.set_search_text(text, w, c); });
        });
        draw();
    }
    const gui::AccessibilityTree& tree() { return window->window().input().rendered_accessibility_tree(); }
    bool exists(std::string_view id) { return window->try_find(id) != nullptr; }
    // The text painted inside the element with the id.
    std::string text_in(std::string_view id)
    {
        // Compares whole path segments: with slashes around it, `theme-ayu` cannot match a longer
        // id, and the slash added to the global id lets its last segment match too.
        std::string out;
        std::string part = "/" + std::string(id) + "/";
        for (const auto& e : window->elements())
            if (e.kind == "text" && (e.global_id + "/").find(part) != std::string::npos)
                out += e.text;
        return out;
    }
};

TEST(SettingsPageView, OpensOnTheProgramsOwnSectionsWithATreeForAssistiveTechnology)
{
    PageWindow w;
    // A body id is made of the tab id, whether the workspace scope is on, and the section: here 7,
    // `false` and `Ostrel`.
    for (const char* id : { "check-updates", "settings-node", "load-vscode-color-theme", "hidden", "keybindings",
                            "settings-body-7-false-Ostrel", "settings-scope:0" })
        EXPECT_TRUE(w.exists(id)) << id;
    EXPECT_FALSE(w.exists("no-matching-settings"));

    const auto& tree = w.tree();
    auto trees = tree.find(gui::AccessibleRole::Tree);
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(tree.node(trees[0]).name, "Settings categories");
    auto items = tree.find(gui::AccessibleRole::TreeItem);
    ASSERT_EQ(items.size(), 4u); // no extensions: no Extensions entry
    EXPECT_EQ(tree.node(items[0]).name, "Ostrel");
    EXPECT_TRUE(tree.node(items[0]).selected);
    EXPECT_FALSE(tree.node(items[1]).selected);
    // An entry with nothing below it reports no expanded state at all, rather than a collapsed
    // one.
    EXPECT_FALSE(tree.node(items[0]).expanded.has_value());
    // The theme in use carries the check mark.
    EXPECT_EQ(w.text_in("theme-mocha"), "\u2713 Catppuccin Mocha");
    EXPECT_EQ(w.text_in("theme-ayu"), "Ayu Mirage");
    ASSERT_TRUE(w.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/settings-page.png"));
}

TEST(SettingsPageView, CategoryKeysMoveTheSelectionAndTheBodyFollows)
{
    PageWindow w;
    w.click("settings-category-Ostrel");
    EXPECT_TRUE(w.window->window().input().is_focused(w.view().categories_focus()));
    w.keys("down");
    EXPECT_EQ(w.view().page().selected, (SettingsSection { Kind::Editor, {}, {} }));
    EXPECT_TRUE(w.exists("settings-body-7-false-Editor"));
    ASSERT_TRUE(w.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/settings-page-editor.png"));
    EXPECT_TRUE(w.exists("setting-label-7-editor.tabSize"));
    w.keys("down down");
    EXPECT_TRUE(w.exists("settings-body-7-false-Git"));
    EXPECT_TRUE(w.exists("setting-label-7-git.autofetch"));
    EXPECT_FALSE(w.exists("setting-label-7-editor.tabSize"));
    w.keys("home");
    EXPECT_EQ(w.view().page().selected, (SettingsSection { Kind::Ostrel, {}, {} }));
}

TEST(SettingsPageView, SearchListsMatchesAndCachesItsHaystacks)
{
    PageWindow w;
    w.search("tab size");
    // The search leaves the selected section alone, so the body keeps its id while listing a key
    // of another page.
    EXPECT_EQ(w.window->find("settings-body-7-false-Ostrel").id, "settings-body-7-false-Ostrel");
    EXPECT_TRUE(w.exists("setting-label-7-editor.tabSize"));
    EXPECT_FALSE(w.exists("setting-label-7-git.autofetch"));
    w.search("tab siz");
    w.search("zzz-nothing");
    EXPECT_TRUE(w.exists("no-matching-settings"));
    // Three searches, one build: the haystacks depend on the registry, not on the search text.
    EXPECT_EQ(w.view().haystack_rebuilds(), 1u);

    // Choosing a category clears the search.
    w.click("settings-category-Git");
    EXPECT_EQ(w.view().search_text(w.cx.app()), "");
    EXPECT_TRUE(w.exists("setting-label-7-git.autofetch"));
}

TEST(SettingsPageView, EditingAValueWritesOnlyThatKeyAndShowsItsSource)
{
    PageWindow w;
    w.search("@id:editor.tabSize");
    EXPECT_EQ(w.text_in("setting-editor.tabSize"), "2"); // the default
    w.click("setting-editor.tabSize");
    ASSERT_TRUE(w.view().open_editor());
    w.keys("ctrl-a");
    w.type("x");
    w.click("save-setting");
    ASSERT_TRUE(w.view().open_editor()) << "a refused value keeps the editor open";
    EXPECT_TRUE(w.exists("setting-editor-error"));

    w.keys("ctrl-a");
    w.type("8");
    w.keys("enter");
    EXPECT_FALSE(w.view().open_editor());
    // The whole text is compared: `theme` stays, the key lands under `vscode.configuration`, and
    // nothing else is added.
    EXPECT_EQ(w.host->file(), "{\n  \"theme\": \"mocha\",\n  \"vscode\": {\n    \"configuration\": {\n      \"editor.tabSize\": 8\n    }\n  }\n}\n");
    EXPECT_EQ(w.text_in("setting-editor.tabSize"), "8");
    EXPECT_TRUE(w.exists("reset-7-editor.tabSize"));

    // Reset removes the key instead of storing the default 2, and with nothing stored the button
    // goes too.
    w.click("reset-7-editor.tabSize");
    EXPECT_FALSE(w.host->profile.settings.vscode.configuration.contains("editor.tabSize"));
    EXPECT_FALSE(w.exists("reset-7-editor.tabSize"));
    // The refused `x` was reported in the editor, not through `show_error`.
    EXPECT_TRUE(w.host->errors.empty());
}

TEST(SettingsPageView, BooleansChoicesAndPolicyLocks)
{
    PageWindow w;
    w.search("@id:editor.formatOnSave");
    // A plain boolean is saved by the click itself, with no editor or save button between.
    w.click("setting-editor.formatOnSave");
    EXPECT_EQ(w.host->profile.settings.vscode.configuration.at("editor.formatOnSave"), true);

    w.search("@id:files.hotExit");
    w.click("setting-files.hotExit");
    ASSERT_TRUE(w.exists("settings-options"));
    ASSERT_TRUE(w.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/settings-page-choice.png"));
    // `end` highlights the last option, and `enter` picks it and closes the popup. Which value
    // that is depends on the built-in schema, so only its presence is checked.
    w.keys("end enter");
    EXPECT_FALSE(w.exists("settings-options"));
    EXPECT_TRUE(w.host->profile.settings.vscode.configuration.contains("files.hotExit"));

    // Set before the search so that its draw sees the lock. A locked row keeps its label but loses
    // both the control and the reset.
    w.host->locks.update_mode = "manual";
    w.search("@id:update.mode");
    EXPECT_TRUE(w.exists("setting-label-7-update.mode"));
    EXPECT_FALSE(w.exists("setting-update.mode"));
    EXPECT_FALSE(w.exists("reset-7-update.mode"));
}

TEST(SettingsPageView, MarkdownDescriptionsReadAsRichTextAndTheirLinksTakeTheKeyboard)
{
    PageWindow w;
    auto& property = w.host->registry.properties.at("editor.tabSize");
    property.schema["markdownDescription"]
        = "Spaces per **tab stop**; see `#editor.insertSpaces#`, `#no.such.key#` or [the guide](https://example.com/tabs).";
    // Schema changes are noticed by revision; without a new one the search could go on using text
    // built from the old description.
    w.host->registry.revision += 1u << 20;
    const std::string title = w.host->registry.properties.at("editor.insertSpaces").title;

    // The search reads the words as shown: markup, addresses and link targets are not text.
    w.search("per tab stop " + title);
    EXPECT_TRUE(w.exists("setting-label-7-editor.tabSize"));
    w.search("example.com");
    EXPECT_FALSE(w.exists("setting-label-7-editor.tabSize"));

    w.search("@id:editor.tabSize");
    EXPECT_EQ(w.text_in("description-setting-editor.tabSize"),
              "Spaces per tab stop; see " + title + ", #no.such.key# or the guide.");
    ASSERT_TRUE(w.window->save_png(OSTREL_TEST_ARTEFACT_DIR "/settings-page-markdown.png"));

    // Tab goes through the page until it rings a link of the description.
    std::vector<gui::Bounds<gui::Pixels>> description;
    // These bounds are taken once, before any key is sent, so the text must not move while Tab
    // walks the page.
    for (const auto& e : w.window->elements())
        if (e.kind == "text" && e.global_id.find("/description-setting-editor.tabSize/") != std::string::npos)
            description.push_back(e.bounds);
    ASSERT_FALSE(description.empty());
    // Finds the focus ring by its look: a border 1 wide around a transparent fill, centred inside
    // one of the description's text pieces. Rings on controls elsewhere have their centre outside
    // and do not count.
    auto ringed = [&] {
        for (const auto& p : w.window->scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p); q && q->border_widths.top.value == 1
                && q->background == gui::Fill(gui::Hsla {}))
                for (const auto& b : description)
                    if (b.contains(q->bounds.center()))
                        return true;
        return false;
    };
    // The limit of 40 presses ends the loop when no link is reached, and the assertion after it
    // then fails instead of the test hanging.
    int tabs = 0;
    while (!ringed() && tabs++ < 40)
        w.keys("tab");
    ASSERT_TRUE(ringed());
    w.keys("tab"); // the web link
    ASSERT_TRUE(ringed());
    w.keys("enter");
    EXPECT_EQ(w.cx.platform().opened_urls(), (std::vector<std::string> { "https://example.com/tabs" }));
    // The focus is on the web link, so one step back reaches the setting link, which puts an
    // `@id:` search in place instead of opening an address.
    w.keys("shift-tab enter"); // the setting link jumps to its setting
    EXPECT_EQ(w.view().search_text(w.cx.app()), "@id:editor.insertSpaces");
    EXPECT_TRUE(w.exists("setting-label-7-editor.insertSpaces"));
    EXPECT_FALSE(w.exists("setting-label-7-editor.tabSize"));
}

TEST(SettingsPageView, BuiltinControlsAskTheWindow)
{
    PageWindow w;
    w.click("hidden");
    w.click("font-plus");
    w.click("view-mode:12");
    // The indices below need all three actions, in click order. Their numbers follow from the
    // host's state: size 13 plus 1 gives 14, and `view-mode:12` is pane 1 times 10 plus mode 2.
    ASSERT_EQ(w.host->actions.size(), 3u);
    EXPECT_EQ(w.host->actions[0].kind, app::settings_page::BuiltinAction::Kind::SetShowHidden);
    EXPECT_FALSE(w.host->actions[0].flag); // shown checked: the click asks for the opposite
    EXPECT_EQ(w.host->actions[1].number, 14);
    EXPECT_EQ(w.host->actions[2].number, 2);
}

// A narrow page wraps its rows of buttons: none reaches past the page's right edge.
TEST(SettingsPageView, ButtonRowsWrapInsideANarrowPage)
{
    PageWindow w;
    w.window->simulate_resize({ gui::px(520), gui::px(700) });
    // Positions are read from the last frame, so the page must be drawn at its new width before
    // the edges are compared.
    w.draw();
    float right = w.window->find("settings-builtin").bounds.right().value;
    std::vector<std::string> ids = { "theme-ayu", "theme-mocha", "theme-light", "interval-168", "settings-icons-builtin" };
    for (int mode = 0; mode < 4; ++mode)
        ids.push_back("view-mode:" + std::to_string(10 + mode)); // the host says pane 1 is active
    for (const auto& id : ids) {
        const auto* button = w.window->try_find(id);
        ASSERT_NE(button, nullptr) << id;
        // Half a pixel of slack allows for rounding in the layout.
        EXPECT_LE(button->bounds.right().value, right + 0.5f) << id;
    }
}

} // namespace
