// The settings page: a pane tab in which the user searches, browses and changes every
// setting, the program's own built-in sections and the registry's keys, in the user or a
// folder's workspace scope. `SettingsPageView` is the tab's view entity; the window gives
// it a `SettingsHost` for everything outside the page (the settings, the writes, notices,
// the actions of the built-in controls).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/settings-page/page_model.hpp"
#include "app/settings-page/setting_logic.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/settings/setting_commit.hpp"
#include "base/result.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/scroll.hpp"
#include "gui/subscription.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"

namespace app::settings_page {

// What the machine's organization policy fixes, as the rows show it.
struct PolicyLocks {
    std::optional<std::string> update_mode;
    // The lines describing a machine extension approval list, when there is one.
    std::optional<std::vector<std::string>> extension_policy;
};

// What the machine policy locks: its update mode, and the description of its approval list
// line by line when it has one.
PolicyLocks policy_locks_of(const settings::ExtensionPolicy& machine);

// The controls of the built-in sections; each names what the window does.
struct BuiltinAction {
    enum class Kind {
        SetUpdateCheck,
        SetUpdateAutomatic,
        SetUpdateInterval,
        ManageNodeRuntimes,
        LoadIconTheme,
        UseBuiltinIcons,
        SetBuiltinTheme,
        LoadVscodeTheme,
        SetShowHidden,
        SetConfirmRunPrograms,
        SetPanePresentation,
        ChooseInterfaceFont,
        SetFontSize,
        ArchivePasswordCache,
        EditKeybindings,
    };
    Kind kind {};
    bool flag { false };
    double number { 0 };
    std::string text;
    bool operator==(const BuiltinAction&) const = default;
};

class SettingsHost : public settings::SettingStore {
public:
    // The window's copy of the profile settings.
    virtual const settings::Settings& settings() const = 0;
    virtual bool folder_trusted(const std::filesystem::path& folder) const = 0;
    virtual PolicyLocks policy_locks() const = 0;
    virtual std::optional<std::string> loaded_color_theme_name() const = 0;
    virtual std::optional<std::string> icon_theme_name() const = 0;
    virtual std::size_t active_pane() const = 0;
    // Hidden files shown and the panels' font size, as the window uses them.
    virtual bool show_hidden() const = 0;
    virtual float font_size() const = 0;
    virtual void show_error(std::string title, const base::Error& error) = 0;
    virtual void open_settings_json(const settings::SettingAddress& target) = 0;
    virtual void builtin_action(const BuiltinAction& action) = 0;
};

// The one inline text editor a page may have open.
struct SettingEditorState {
    settings::SettingTarget target;
    std::optional<std::string> error;
    json::Value schema;
    gui::Entity<ui_base::input::state::TextInputState> input;
    gui::Subscription subscription;
};

class SettingsPageView {
public:
    SettingsPageView(std::uint64_t tab_id, std::optional<std::filesystem::path> workspace_folder,
                     std::shared_ptr<SettingsHost> host, gui::Window& window, gui::Context<SettingsPageView>& cx);

    const SettingsPage& page() const { return m_page; }
    SettingsPage& page() { return m_page; }
    std::string search_text(const gui::App& app) const;
    void set_search_text(std::string_view text, gui::Window& window, gui::Context<SettingsPageView>& cx);
    const std::optional<SettingEditorState>& open_editor() const { return m_editor; }
    const gui::FocusHandle& categories_focus() const { return m_categories_focus; }
    // Holds every control of the page (no tab stop itself): the keys are on the page while
    // it contains the focus.
    const gui::FocusHandle& page_focus() const { return m_page_focus; }
    const gui::Entity<ui_base::input::state::TextInputState>& search_input() const { return m_search; }
    std::uint64_t haystack_rebuilds() const { return m_haystacks.rebuilds(); }

    void select_section(SettingsSection section, gui::Window& window, gui::Context<SettingsPageView>& cx);
    void open_setting_editor(settings::SettingTarget target, json::Value schema, std::string initial_text,
                             gui::Window& window, gui::Context<SettingsPageView>& cx);
    void close_editor(gui::Context<SettingsPageView>& cx);
    // Shows only the row of `key` (a setting link followed) and gives the keys to the search.
    void reveal_setting(const std::string& key, gui::Window& window, gui::Context<SettingsPageView>& cx);
    void commit_editor(gui::Context<SettingsPageView>& cx);
    // Saves a value picked by a checkbox, choice or button ("Could Not Save Setting" on failure).
    void save_setting_value(const settings::SettingTarget& target, const std::optional<json::Value>& value,
                            gui::Context<SettingsPageView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<SettingsPageView>& cx);

private:
    gui::AnyElement render_scope_row(gui::Window& window, gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_tree(const std::shared_ptr<const std::vector<CategoryEntry>>& entries,
                                const ParsedQuery& query, gui::Window& window, gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_body(const ParsedQuery& query, gui::Window& window, gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_builtin_sections(const std::vector<std::size_t>& sections, gui::Window& window,
                                            gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_row(const std::string& key, bool restricted, const ParsedQuery& query,
                               const PolicyLocks& locks, gui::Window& window,
                               gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_editor(const settings::SettingTarget& target, const json::Value& schema,
                                  const std::optional<json::Value>& current, const std::string& label,
                                  gui::Window& window, gui::Context<SettingsPageView>& cx);
    // A setting's description: Markdown as rich text (links reachable by Tab and Enter),
    // else its plain description, else nothing.
    gui::AnyElement render_setting_description(const settings::SettingTarget& target, const json::Value& schema,
                                               gui::Window& window, gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_markdown(std::string element_id, std::string_view markdown, gui::Window& window,
                                    gui::Context<SettingsPageView>& cx);
    gui::AnyElement render_edit_in_settings_json(const settings::SettingTarget& target, gui::Window& window,
                                                 gui::App& app);
    gui::AnyElement render_choice(const settings::SettingTarget& target, const json::Value& schema,
                                  const std::optional<json::Value>& current, const std::string& label,
                                  gui::Window& window, gui::Context<SettingsPageView>& cx);

    SettingsPage m_page;
    std::shared_ptr<SettingsHost> m_host;
    gui::WindowId m_window;
    gui::Entity<ui_base::input::state::TextInputState> m_search;
    gui::Subscription m_search_subscription;
    gui::FocusHandle m_categories_focus;
    gui::FocusHandle m_page_focus;
    gui::ScrollHandle m_categories_scroll;
    gui::ScrollHandle m_body_scroll;
    std::optional<SettingEditorState> m_editor;
    HaystackCache m_haystacks;
    // The choice popup that is open: its element id and highlighted option.
    std::optional<std::pair<std::string, std::size_t>> m_choice;
    gui::FocusHandle m_choice_focus;
};

} // namespace app::settings_page
