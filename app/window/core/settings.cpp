// The settings page in the window: opening it in a pane tab for the folder in view, and
// the window's side of the page (`SettingsHost`): the window's copy of the settings, the
// writes into the profile and into a folder's workspace settings, and the actions of the
// built-in sections.
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_parts.hpp"

#include <chrono>
#include <system_error>

#include "app/commands/dispatcher.hpp"
#include "app/editor/documents.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/settings-page/settings_page.hpp"
#include "app/settings/configuration.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/project_settings.hpp"
#include "app/settings/setting_commit.hpp"
#include "app/settings/setting_reveal.hpp"
#include "app/settings/settings_json.hpp"
#include "app/themes/appearance.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace fs = std::filesystem;
namespace json = base::json;
using settings::SettingAddress;

namespace {

// The starter text of a profile without key bindings: one binding as an example.
constexpr std::string_view keybindings_starter
    = "[\n  {\"key\": \"secondary-shift-c\", \"command\": \"copy-path\", \"context\": \"Ostrel\"}\n]\n";

// The check looks at the link itself and not its target, so a dangling symlink counts as present
// and no starter text is written in its place. A failure other than "not found", such as a denied
// folder, also gives false, so callers then go on to open the path instead of creating it.
bool missing(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
}

// Canonical paths exist only for files that exist, so callers create a missing file before they
// resolve it. When resolving fails, the path comes back unchanged and the open call gets the plain
// path.
fs::path resolved(const fs::path& path)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path : canonical;
}

// The profile's keybindings.json, made with the starter text first when there is none,
// opened in the active pane.
void edit_keybindings_json(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The key bindings sit beside the profile's settings file, whatever folder that is.
    fs::path path = ostrel.workspace.borrow()->settings_path().parent_path() / "keybindings.json";
    // The starter text is written only when nothing is there, so existing bindings are never
    // replaced by the example. A failed write ends here with the error shown, and no editor opens.
    if (missing(path))
        if (auto made = base::write_file_atomic(path, keybindings_starter, 0644); !made) {
            ostrel.show_error("Error", made.error());
            cx.notify();
            return;
        }
    // Other parts of the window register their functions in `room_parts()`. An entry can be empty,
    // so it is tested before the call here and throughout.
    if (auto open = room_parts().open_editor_file)
        open(ostrel, ostrel.panes.layout.active_pane, resolved(path), false, window, cx);
}

// The setting's value selected in the editor of `path` (its members added with the default
// when missing), once that editor has the file: it is read on a background job.
void reveal_setting_when_open(fs::path path, std::vector<std::string> key_path,
                              base::json::Value default_value, gui::Context<Ostrel>& cx)
{
    // The lambda takes copies, because the polling goes on after the caller has returned. The weak
    // handle keeps the wait from holding the window's entity alive.
    cx.spawn([path, key_path, default_value](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
          // With 200 tries and a 50 ms pause after each, the wait lasts about ten seconds. If the
          // document has not appeared by then, the job ends quietly and the file just stays open
          // without a selection.
          for (int tries = 0; tries < 200; ++tries) {
              bool done = false;
              auto alive = async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                  auto document_at = room_parts().editor_document_at;
                  editor::EditorDocument* document = document_at ? document_at(self, path) : nullptr;
                  if (!document)
                      return;
                  // Set before the setting is located, so a failure there also ends the polling.
                  // Set later, the same error would be shown again on each try.
                  done = true;
                  // The text comes from the editor and not from the disk, so the offsets computed
                  // from it fit the buffer they are applied to, including edits not yet saved.
                  std::string text = document->view.read(c.app()).value();
                  auto reveal = settings::reveal_setting(text, key_path, default_value);
                  if (!reveal) {
                      self.show_error("Could Not Locate Setting", reveal.error());
                      c.notify();
                      return;
                  }
                  document->view.update(c.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& ec) {
                      // The insertion has to come before the selection below: `begin` and `end`
                      // are applied to the text as it stands with the missing members added.
                      // Selecting first would mark the wrong bytes.
                      if (reveal->insert) {
                          // An empty range at the insertion point makes the replacement a pure
                          // insertion, which overwrites nothing.
                          s.select_range(::text::ByteCount(reveal->insert->at), ::text::ByteCount(reveal->insert->at), ec);
                          s.replace_text_in_range(std::nullopt, reveal->insert->text, w, ec);
                      }
                      s.select_range(::text::ByteCount(reveal->begin), ::text::ByteCount(reveal->end), ec);
                      s.scroll_to_offset(::text::ByteCount(reveal->begin), ui_base::input::state::ScrollBound::Either);
                  });
                  c.notify();
              });
              // Polling ends when the update can no longer reach the window, or when the document
              // was found, whether or not the setting could be located in it.
              if (!alive || done)
                  co_return;
              co_await async.timer(std::chrono::milliseconds(50));
          }
      }).detach();
}

// The settings file a setting lives in, opened in the active pane: the profile's (written
// from the current settings first when it does not exist yet), or a folder's.
void open_settings_json_file(Ostrel& ostrel, const SettingAddress& address, gui::Window& window, gui::Context<Ostrel>& cx)
{
    fs::path path;
    // An address with a folder means that folder's workspace settings; without one it means the
    // profile. Both branches leave `path` naming a file that exists, or return after showing the
    // error.
    if (address.folder) {
        auto found = settings::workspace_settings_path(*address.folder);
        if (!found) {
            ostrel.show_error("Could Not Open Workspace Settings", found.error());
            cx.notify();
            return;
        }
        path = *found;
        // A new workspace file starts as an empty JSON object, so the reveal step has an object to
        // add the setting's members to.
        if (missing(path))
            if (auto made = base::write_file_atomic(path, "{}\n", 0644); !made) {
                ostrel.show_error("Could Not Open Workspace Settings", made.error());
                cx.notify();
                return;
            }
    } else {
        path = ostrel.workspace.borrow()->settings_path();
        if (missing(path)) {
            // The empty change is deliberate: the mutation is used just for its write, and the
            // settings keep their values. The mutable borrow lasts for this statement, so it is
            // over before an error is shown.
            auto written = settings::mutate_profile_settings(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
                                                             [](settings::Settings&) {});
            if (!written) {
                ostrel.show_error("Could Not Open settings.json", written.error());
                cx.notify();
                return;
            }
        }
    }
    if (auto open = room_parts().open_editor_file)
        open(ostrel, ostrel.panes.layout.active_pane, resolved(path), false, window, cx);
    // The profile's file keeps VS Code's settings under "vscode", "configuration".
    std::vector<std::string> key_path;
    // For a key `editor.fontSize` the path is `vscode`, `configuration`, `editor.fontSize` in the
    // profile and just `editor.fontSize` in a folder's file. The dotted key stays one element and
    // is not split into nested objects.
    if (!address.folder)
        key_path = { "vscode", "configuration" };
    key_path.push_back(address.key);
    // Stays a default-constructed value when no settings page has made the host yet, or when the
    // registry has no default for this key.
    base::json::Value default_value;
    if (ostrel.settings_host) {
        const auto& defaults = ostrel.settings_host->configuration_registry().defaults;
        if (auto found = defaults.find(address.key); found != defaults.end())
            default_value = *found;
    }
    // Opening only starts the load, so the selection is left to the polling job. It gets the same
    // resolved path that the editor was opened with, since it finds the document by that path.
    reveal_setting_when_open(resolved(path), std::move(key_path), std::move(default_value), cx);
}


// The folder a settings page opened from the active pane edits in its workspace scope:
// the nearest folder with ".git" or ".vscode/settings.json", looked for up to (not
// including) the home folder and the root; else the folder itself.
std::optional<fs::path> settings_workspace_folder(const panels::FolderView* view)
{
    // Without a folder view, for a location that is not local, or for a path that is not valid
    // UTF-8, there is no workspace folder, and the page opens without one.
    if (!view)
        return std::nullopt;
    const auto* local = view->location.as_local();
    if (!local || !base::utf8::is_valid(local->path.native()))
        return std::nullopt;
    const fs::path shown = local->path;
    if (auto root = settings::find_workspace_root(shown, settings::default_home_folder()))
        return root;
    return shown;
}

// Links the settings pages to the window. It holds the window weakly, so a page does not keep it
// alive, and each access upgrades the handle first. Once the window is gone, reads fall back to
// default or cached values, writes return an error and actions do nothing. Reads of the profile go
// to the live record, while folder settings, policy locks and the extension catalog are cached in
// the mutable members.
class WindowSettingsHost final : public settings_page::SettingsHost {
public:
    WindowSettingsHost(gui::WeakEntity<Ostrel> ostrel, gui::App& app, std::weak_ptr<const VSCodeExtensions> extensions)
        : m_ostrel(std::move(ostrel))
        , m_app(app)
        , m_registry(settings::builtin_configuration_schema())
        , m_extensions(std::move(extensions))
    {
    }

    const settings::Settings& settings() const override
    {
        // The result is a reference, so the branch without a window needs an object that outlives
        // the call. `m_fallback` is that object.
        if (auto strong = m_ostrel.upgrade())
            return strong->read(m_app).settings.settings;
        return m_fallback;
    }
    bool folder_trusted(const fs::path& folder) const override
    {
        // Looked up in the current settings on each call, so a change to the list counts from the
        // next call without a cache to clear.
        return settings::path_in_folder_list(settings().trusted_folders, folder);
    }
    settings_page::PolicyLocks policy_locks() const override
    {
        // The watcher's snapshot: a changed file shows within 15 seconds, and rendering never
        // waits on the disk.
        auto machine = settings::machine_extension_policy();
        // The locks are worked out again only when the snapshot differs from the one last seen,
        // which keeps repeated calls during rendering cheap.
        if (machine != m_policy_seen) {
            m_policy_seen = machine;
            m_policy_locks = settings_page::policy_locks_of(*machine);
        }
        return m_policy_locks;
    }
    std::optional<std::string> loaded_color_theme_name() const override
    {
        // No value means that no colour theme file is set, as after `set_builtin_color_theme`. A
        // theme without a label is shown by its file name.
        const auto& theme = settings().color_theme;
        if (!theme)
            return std::nullopt;
        return theme->label.value_or(theme->path.filename().string());
    }
    std::optional<std::string> icon_theme_name() const override
    {
        // The loaded theme's own label; its id while it loads.
        if (auto strong = m_ostrel.upgrade())
            if (const auto& theme = strong->read(m_app).file_icons.committed)
                return theme->label;
        if (const auto& id = settings().icon_theme_id)
            return *id;
        return std::nullopt;
    }
    std::size_t active_pane() const override
    {
        if (auto strong = m_ostrel.upgrade())
            return strong->read(m_app).panes.layout.active_pane;
        return 0;
    }
    // The window keeps these two in its session: the page shows and steps from what it uses.
    bool show_hidden() const override
    {
        if (auto strong = m_ostrel.upgrade())
            return strong->read(m_app).panes.layout.show_hidden;
        return settings().show_hidden;
    }
    float font_size() const override
    {
        if (auto strong = m_ostrel.upgrade())
            return strong->read(m_app).panes.layout.font_size;
        return settings().font_size;
    }
    void show_error(std::string title, const base::Error& error) override
    {
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            o.show_error(std::move(title), error);
            cx.notify();
        });
    }
    void open_settings_json(const SettingAddress& address) override
    {
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // The click runs inside the update of the window that shows the page.
            if (gui::Window* window = m_app.current_window())
                open_settings_json_file(o, address, *window, cx);
        });
    }
    void builtin_action(const settings_page::BuiltinAction& action) override;

    std::optional<json::Value> stored_setting_value(const SettingAddress& a) const override
    {
        // Gives what is written in one place, the profile or the folder, with no defaults and no
        // fallback from one to the other. No value therefore means "not set here", which differs
        // from `effective_setting_value`.
        const json::Value* base = &settings().vscode.configuration;
        if (a.folder)
            base = workspace_settings(*a.folder);
        if (base && a.language) {
            // Language overrides are stored in a block named after the language in brackets: for
            // `cpp` the key is looked up inside `[cpp]`. A missing block, or one that is not an
            // object, counts as not set, and the general value is not used in its place.
            auto block = base->find("[" + *a.language + "]");
            base = block != base->end() && block->is_object() ? &*block : nullptr;
        }
        if (!base || !base->is_object() || !base->contains(a.key))
            return std::nullopt;
        return base->at(a.key);
    }
    std::optional<json::Value> effective_setting_value(const SettingAddress& a) const override
    {
        // The profile scope has no workspace layer, so the pointer is null and the trust flag is
        // true. For a folder, both its settings and its trust are passed on, and the merge decides
        // what the folder may change.
        const json::Value* workspace = a.folder ? workspace_settings(*a.folder) : nullptr;
        bool trusted = !a.folder || folder_trusted(*a.folder);
        return settings::effective_configuration(configuration_registry(), a.key, settings().vscode.configuration, workspace,
                                                 trusted, a.language);
    }
    // The installed extensions' settings beside the program's own, once they were read.
    const settings::ConfigurationRegistry& configuration_registry() const override
    {
        auto extensions = m_extensions.lock();
        auto catalog_of = room_parts().extension_catalog;
        // The catalog is null when the extensions are gone, when no part offers a catalog, or when
        // there is nothing read to give. The last catalog seen then stays in use, and before the
        // first one the program's own schema. A later call may replace the catalog, so callers
        // should not keep the reference across calls.
        if (auto catalog = extensions && catalog_of ? catalog_of(*extensions) : nullptr) {
            m_catalog = std::move(catalog); // kept while the page may still read it
            return m_catalog->settings_schema;
        }
        return m_catalog ? m_catalog->settings_schema : m_registry;
    }
    base::Result<void> write_configuration_value(const SettingAddress& a, const std::optional<json::Value>& v) override
    {
        auto ostrel = m_ostrel.upgrade();
        if (!ostrel)
            return base::fail("The window is gone");
        if (a.folder) {
            const json::Value* previous = workspace_settings(*a.folder);
            // Copied out of the cache, since the entry it points into is replaced further down. It
            // is empty when the folder had no settings that could be read.
            std::optional<json::Value> before = previous ? std::optional<json::Value>(*previous) : std::nullopt;
            // A failed write returns from here, so neither the cache nor the other part of the
            // window hears of a value that did not reach the file.
            json::Value written = TRY(settings::write_workspace_configuration_value(
                a, v, before, settings().vscode.configuration, nullptr));
            // The listener is told before the cache takes the value, because the move below
            // empties `written`.
            ostrel->update(m_app, [&](Ostrel& o, gui::Context<Ostrel>&) {
                if (auto told = room_parts().folder_configuration_written)
                    told(o, *a.folder, written);
            });
            m_workspaces[*a.folder] = std::move(written);
        } else {
            // The handle is copied out of the window's record, and the mutable borrow ends with
            // this block. It is thus released before the window is updated below.
            auto workspace = ostrel->read(m_app).workspace;
            auto ws = workspace.borrow_mut();
            TRY(settings::write_user_configuration_value(ws->settings(), a, v, settings::unix_now()));
        }
        // The window takes the new revision on its next frame.
        ostrel->update(m_app, [](Ostrel&, gui::Context<Ostrel>& cx) { cx.notify(); });
        return {};
    }

private:
    // A folder's workspace settings, read once and kept until this page writes them.
    const json::Value* workspace_settings(const fs::path& folder) const
    {
        // A failed read and a folder without settings are both stored as an empty entry, so the
        // disk is not asked again on each render. The returned pointer leads into a map node,
        // which stays in place when other folders are added.
        auto it = m_workspaces.find(folder);
        if (it == m_workspaces.end()) {
            auto read = settings::read_workspace_settings(folder);
            it = m_workspaces.emplace(folder, read && *read ? std::optional<json::Value>(**read) : std::nullopt).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    template <typename F>
    void with_ostrel(F fn)
    {
        // Without a window the function is not run and the caller is not told. Errors shown
        // through here are then dropped as well.
        if (auto strong = m_ostrel.upgrade())
            strong->update(m_app, fn);
    }

    base::Result<void> mutate(const std::function<void(settings::Settings&)>& change)
    {
        // The built-in sections change the profile through this one path: borrow, write, release,
        // then ask for a redraw. A failed write returns before the redraw, and the caller reports
        // the error.
        auto ostrel = m_ostrel.upgrade();
        if (!ostrel)
            return base::fail("The window is gone");
        auto workspace = ostrel->read(m_app).workspace;
        {
            auto ws = workspace.borrow_mut();
            TRY(settings::mutate_profile_settings(ws->settings(), settings::unix_now(), change));
        }
        ostrel->update(m_app, [](Ostrel&, gui::Context<Ostrel>& cx) { cx.notify(); });
        return {};
    }

    gui::WeakEntity<Ostrel> m_ostrel;
    // A plain reference, so the app has to outlive this host.
    gui::App& m_app;
    settings::ConfigurationRegistry m_registry;
    std::weak_ptr<const VSCodeExtensions> m_extensions;
    // Owns the catalog whose schema was handed out last. It is mutable because the const getter
    // fills it.
    mutable std::shared_ptr<const hosts::ExtensionCatalog> m_catalog;
    settings::Settings m_fallback;
    // An absent key means the folder was not read yet; a key with an empty value means it was read
    // and gave nothing. All pages of the window share this host, and so this cache.
    mutable std::map<fs::path, std::optional<json::Value>> m_workspaces;
    mutable settings::PolicySnapshot m_policy_seen;
    mutable settings_page::PolicyLocks m_policy_locks;
};

// The actions take three routes. Profile values are written through `mutate`, with errors
// reported; values of the window's session are set in the pane layout and saved with the session;
// prompts and dialogs are opened on the current window. A kind without its own case ends in a
// notice that it is not available.
void WindowSettingsHost::builtin_action(const settings_page::BuiltinAction& action)
{
    using Kind = settings_page::BuiltinAction::Kind;
    // Success needs no step here, since `mutate` has already asked for the redraw.
    auto report = [&](base::Result<void> result, const char* title) {
        if (!result)
            show_error(title, result.error());
    };
    switch (action.kind) {
    case Kind::SetUpdateCheck:
        report(mutate([&](settings::Settings& s) { s.vscode.updates.check = action.flag; }), "Error");
        return;
    case Kind::SetUpdateAutomatic:
        report(mutate([&](settings::Settings& s) { s.vscode.updates.automatic = action.flag; }), "Error");
        return;
    case Kind::SetUpdateInterval:
        report(mutate([&](settings::Settings& s) {
            s.vscode.updates.interval_hours = static_cast<std::uint32_t>(action.number);
        }),
               "Error");
        return;
    case Kind::SetConfirmRunPrograms:
        report(mutate([&](settings::Settings& s) { s.confirm_run_programs = action.flag; }), "Error");
        return;
    case Kind::SetBuiltinTheme:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) { o.set_builtin_color_theme(action.text, cx); });
        return;
    case Kind::SetShowHidden:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // The flag lives in the pane layout, where `show_hidden` reads it, and not in the
            // profile. The listings are refreshed and the session saved after it is set, and the
            // settings pages are redrawn because they show the same value.
            o.panes.layout.show_hidden = action.flag;
            o.refresh_all_listings(cx);
            o.save_window_session_logged();
            o.redraw_settings_pages(cx.app());
            cx.notify();
        });
        return;
    case Kind::SetPanePresentation:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // Applies to the active pane, the same one `active_pane` reports to the page.
            o.set_pane_presentation(o.panes.layout.active_pane, static_cast<state::Presentation>(int(action.number)), cx);
        });
        return;
    case Kind::LoadVscodeTheme:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // A prompt needs a window to appear in. When none is being updated, the action does
            // nothing.
            if (gui::Window* window = m_app.current_window())
                prompt_vscode_color_theme(o, *window, cx);
        });
        return;
    case Kind::LoadIconTheme:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            if (gui::Window* window = m_app.current_window()) {
                // This call comes first because the input is then opened with the surface's text
                // as it stands afterwards.
                o.modal.surface.open_load_icon_theme_prompt(o.settings.settings.icon_theme);
                open_modal_input(o, *window, cx, o.modal.surface.input_text);
            }
        });
        return;
    case Kind::UseBuiltinIcons:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) { use_builtin_file_icons(o, cx); });
        return;
    case Kind::ChooseInterfaceFont:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // The click runs inside the update of the window that shows the page.
            if (gui::Window* window = m_app.current_window())
                open_interface_font_picker(o, *window, cx);
        });
        return;
    case Kind::SetFontSize:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // Kept in the layout and the session like the hidden-files flag, so it goes around
            // `mutate` and leaves the profile's file alone.
            o.panes.layout.font_size = static_cast<float>(action.number);
            o.save_window_session_logged();
            o.redraw_settings_pages(cx.app());
            cx.notify();
        });
        return;
    case Kind::ArchivePasswordCache:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            // The prompt starts with the minutes now in use. The new value is not stored here; it
            // arrives when the prompt is confirmed, under the action kind passed along.
            if (gui::Window* window = m_app.current_window())
                if (auto open = room_parts().open_window_prompt)
                    open(o, prompts::PromptAction::of(prompts::PromptKind::ArchivePasswordCache),
                        "Archive Password Cache",
                        "Enter how many minutes to remember a password, or 0 to ask on the next operation.",
                        std::to_string(o.settings.settings.archive_password_cache_minutes), *window, cx);
        });
        return;
    case Kind::ManageNodeRuntimes:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            if (gui::Window* window = m_app.current_window())
                if (auto open = room_parts().open_node_runtimes_dialog)
                    open(o, *window, cx);
        });
        return;
    case Kind::EditKeybindings:
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            if (gui::Window* window = m_app.current_window())
                edit_keybindings_json(o, *window, cx);
        });
        return;
    default: {
        // Indexed by the number of the kind, so the entries must keep the order of the enum: index
        // 3 is the runtimes entry and index 11 the interface font. A kind added without its own
        // case needs an entry here.
        static constexpr const char* titles[] = { "", "", "", "Manage runtimes and mirror", "Load icon theme",
                                                  "Use built-in icons", "", "Load VS Code Color Theme", "", "",
                                                  "", "Interface Font", "", "Archive password cache",
                                                  "Edit keybindings.json" };
        std::string title = titles[static_cast<int>(action.kind)];
        with_ostrel([&](Ostrel& o, gui::Context<Ostrel>& cx) {
            o.push_notice(notices::Notice { std::string(commands::not_available_title),
                                            commands::not_available_message(title) },
                          title + " is not available yet");
            cx.notify();
        });
        return;
    }
    }
}

} // namespace

// Shows a settings page, reusing an open one where it can. It tries the active tab first, then a
// tab for the same folder in either pane, and makes a new tab only when both fail. The three cases
// then share the same ending: filter, focus, select.
void Ostrel::open_settings_page(std::optional<std::string> key, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The page lives in a pane tab, so hidden panels are brought back first.
    panes.layout.panels_visible = true;
    std::size_t active = panes.layout.active_pane;
    std::optional<fs::path> folder = settings_workspace_folder(pane_folder_view(active));

    // Holds the pane's index and the tab's index within that pane.
    std::optional<std::pair<std::size_t, std::size_t>> found;
    // Pressed on a settings page, the command stays on it (its folder is its own).
    if (const state::PaneTab* tab = panes.panes[active].active_tab(); tab && tab->settings_content())
        found = { active, panes.panes[active].active };
    // Two pages match when their folders are equal, and that includes both having none, so such
    // requests share one page. The test of `found` in the loop head also stops the search from
    // going on to the second pane.
    for (std::size_t p = 0; p < 2 && !found; ++p)
        for (std::size_t i = 0; i < panes.panes[p].tabs.size(); ++i)
            if (const auto& tab = panes.panes[p].tabs[i]; tab.settings_content() && tab.settings_content()->folder == folder) {
                found = { p, i };
                break;
            }
    if (!found) {
        // One host serves all settings pages of the window and is made with the first page. The
        // host holds the extensions weakly, so they are created into the window's own member
        // first, which keeps them alive.
        if (!settings_host) {
            if (!vscode && room_parts().make_extensions)
                vscode = room_parts().make_extensions();
            settings_host = std::make_shared<WindowSettingsHost>(cx.weak_entity(), cx.app(), vscode);
        }
        state::PaneTab tab;
        tab.id = panes.take_tab_id();
                tab.content = state::SettingsContent { folder };
        // The saved form only has to be one that no other code reads as a folder, a
        // document or the process list; the tab itself is never saved.
        tab.saved = state::WebviewTab {};
        // Taken before the tab is moved into the pane. The page view is stored under this id, and
        // rendering, focus and Tab handling look it up by the same id.
        std::uint64_t id = tab.id;
        auto view = cx.app().new_entity<settings_page::SettingsPageView>([&](auto& c) {
            return settings_page::SettingsPageView(id, folder, settings_host, window, c);
        });
        settings_pages.insert_or_assign(id, view);
        std::size_t index = panes.panes[active].insert_after_active(std::move(tab));
        found = { active, index };
    }
    std::uint64_t tab_id = panes.panes[found->first].tabs[found->second].id;
    if (auto it = settings_pages.find(tab_id); it != settings_pages.end()) {
        // A key becomes a search filter, for example `@id:editor.fontSize`, which also replaces
        // the search text of a reused page. Without a key the text stays as it was.
        if (key)
            it->second.update(cx.app(), [&](settings_page::SettingsPageView& v, auto& c) {
                v.set_search_text("@id:" + *key, window, c);
            });
        window.focus(it->second.read(cx.app()).search_input().read(cx.app()).focus_handle());
    }
    select_tab(found->first, found->second, cx);
    cx.notify();
}

// The choice is written to the profile first and the colours are switched only after that
// succeeds, so a failed write leaves the shown theme as it is.
void Ostrel::set_builtin_color_theme(const std::string& name, gui::Context<Ostrel>& cx)
{
    base::Result<void> written;
    {
        auto ws = workspace.borrow_mut();
        // A VS Code colour theme still loading is dropped when it arrives.
        ++ws->color_theme_generation;
        written = settings::mutate_profile_settings(ws->settings(), settings::unix_now(), [&](settings::Settings& s) {
            s.theme = name;
            // The loaded theme file is cleared along with setting the name, so the profile does
            // not keep both choices.
            s.color_theme.reset();
        });
        // The revision moves only with a stored change. The borrow ends with this block, before
        // the error is shown or the colours are committed.
        if (written)
            ++ws->appearance_revision;
    }
    if (!written) {
        show_error("Could Not Set Color Theme", written.error());
        cx.notify();
        return;
    }
    themes::commit_builtin_colors(name, themes::builtin_appearance(name), cx.app());
    // The window takes the new settings revision on its next frame; the theme is already shown.
    cx.notify();
}

// No value means the tab is not a settings tab or has no page view, which leaves the drawing to
// the caller.
std::optional<gui::AnyElement> Ostrel::render_settings_tab(const state::PaneTab& tab)
{
    if (!tab.settings_content())
        return std::nullopt;
    auto it = settings_pages.find(tab.id);
    if (it == settings_pages.end())
        return std::nullopt;
    return gui::child_element(gui::AnyView(it->second));
}

// Puts the keys into the search field when the active pane shows a settings page. It moves the
// focus only from the pane itself, from the page's root or from nowhere, so a control the user is
// already in, or a field elsewhere in the window, keeps it.
void follow_settings_page_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app)
{
    if (ostrel.panes.layout.active_pane != pane || !ostrel.commands.pane_focus[pane])
        return;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    auto page = tab && tab->settings_content() ? ostrel.settings_pages.find(tab->id) : ostrel.settings_pages.end();
    if (page == ostrel.settings_pages.end())
        return;
    const gui::FocusHandle& pane_focus = *ostrel.commands.pane_focus[pane];
    const gui::FocusHandle& page_focus = page->second.read(app).page_focus();
    if (window.input().is_focused(pane_focus) || window.input().is_focused(page_focus)
        || !window.input().focused())
        window.focus(page->second.read(app).search_input().read(app).focus_handle());
}

// Returns true when the key was used here, and false to let other handlers have it. It acts on Tab
// and Shift+Tab alone, and only while the focus lies inside the page of the active pane's tab.
bool settings_page_tab_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    if (keystroke.key != "tab" || m.control || m.alt || m.platform || m.function)
        return false;
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    auto page = tab ? ostrel.settings_pages.find(tab->id) : ostrel.settings_pages.end();
    if (page == ostrel.settings_pages.end())
        return false;
    gui::FocusHandle page_focus = page->second.read(cx.app()).page_focus();
    if (!window.input().contains_focused(page_focus))
        return false;
    // The window's tab order steps to the next control; past the page's last one (before its
    // first one) the other pane takes the keys, where the order would wrap around or go on
    // to a control outside the page.
    const gui::DispatchTree& tree = window.input().rendered_tree();
    // `ids` refers into this object, so it has to stay alive for the rest of the function.
    const gui::TabOrder order = tree.tab_order();
    const std::vector<gui::FocusId>& ids = order.order();
    auto focused = window.input().focused();
    auto next = m.shift ? order.previous(focused) : order.next(focused);
    // Turns an id into its place in the order, or no value when it is absent or not listed.
    auto position = [&](std::optional<gui::FocusId> id) -> std::optional<std::ptrdiff_t> {
        auto it = id ? std::find(ids.begin(), ids.end(), *id) : ids.end();
        return it == ids.end() ? std::nullopt : std::optional<std::ptrdiff_t>(it - ids.begin());
    };
    auto from = position(focused);
    auto to = position(next);
    // With three controls, Tab on the last goes from place 2 to 0, and 0 <= 2 means it wrapped;
    // from 1 to 2 it did not. A lone control that leads to itself counts as wrapped too. When one
    // of the places is unknown, landing on the first control, or on the last with Shift, is taken
    // as the sign.
    bool wrapped = from && to ? (m.shift ? *to >= *from : *to <= *from)
                              : (next && next == (m.shift ? ids.back() : ids.front()));
    // The search field heads the page whatever the order ranks before it.
    const bool on_search = window.input().is_focused(page->second.read(cx.app()).search_input().read(cx.app()).focus_handle());
    // The other pane takes over in five cases: Shift+Tab on the search field, no next control, a
    // next stop that is the page's own root, one outside the page, or a wrap. Otherwise the focus
    // moves one step within the page.
    bool leaves = (m.shift && on_search) || !next || *next == page_focus.id()
        || !tree.focus_contains(page_focus.id(), *next) || wrapped;
    if (leaves)
        run_command(ostrel, "switch", window, cx);
    else if (m.shift)
        window.input().focus_previous();
    else
        window.input().focus_next();
    // The key counts as used in both outcomes, so no other handler moves the focus a second time.
    cx.notify();
    return true;
}

} // namespace app::window
