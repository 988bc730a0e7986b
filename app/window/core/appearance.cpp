// The appearance pickers in the window. Each opens on the modal surface with the row in use
// highlighted. Moving the highlight previews the row in every window through the profile's one
// preview (owned by this window's id); a built-in theme's colours are computed on the background
// executor and a result that a newer highlight or a closed picker superseded is dropped. Enter
// commits the row through the profile mutation; Escape or any other way of closing ends the
// preview on the next frame, so the settings' appearance returns.
#include "app/window/core/appearance.hpp"
#include "app/window/core/app_events.hpp"
#include "app/packages/catalogue.hpp"

#include "base/fs.hpp"

#include <algorithm>

#include "app/dialogs/lists.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/state/log_store.hpp"
#include "app/themes/appearance.hpp"
#include "app/themes/icon_font.hpp"
#include "app/dialogs/icon_images.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/room_parts.hpp"
#include "base/fs.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using Kind = themes::AppearanceEntry::Kind;

// Reads the settings and not the preview, so the row marked "Current" stays the saved one while
// another row is being previewed.
themes::AppearanceInUse appearance_in_use(const Ostrel& ostrel)
{
    const settings::Settings& s = ostrel.settings.settings;
    themes::AppearanceInUse in_use;
    in_use.theme = s.theme;
    in_use.color_theme = s.color_theme;
    in_use.icon_folder = s.icon_theme;
    in_use.icon_id = s.icon_theme_id;
    in_use.ui_font_family = s.ui_font_family;
    return in_use;
}

// The common way into each picker. Options are built in the order of `entries`, so an option's
// index is also its entry's index; highlighted_entry and accept_appearance_row rely on that.
void open_picker(Ostrel& ostrel, std::string title, std::uint8_t tag, std::vector<themes::AppearanceEntry> entries,
                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    themes::AppearanceInUse in_use = appearance_in_use(ostrel);
    dialogs::AppearancePickerModal modal;
    modal.pick.title = std::move(title);
    for (const auto& entry : entries) {
        dialogs::PickOption option;
        option.label = themes::appearance_entry_label(entry);
        if (themes::is_current(entry, in_use))
            option.description = "Current";
        modal.pick.options.push_back(std::move(option));
    }
    // Worked out while `entries` is still whole, since the vector is moved into the picker below.
    std::size_t highlight = themes::initial_highlight(entries, in_use);
    // A picker replacing another one of this window starts from the settings' appearance.
    apply_pending_profile_request(ostrel, window, cx);
    // These fields are filled only after the pending request was applied, because that step clears
    // the tag and the entries and would wipe the new picker's state.
    AppearancePickerWindow& picker = ostrel.appearance_picker;
    picker.entries = std::move(entries);
    picker.tag = tag;
    // The row in use counts as already previewed, so appearance_highlight_changed starts no load
    // until the highlight reaches another entry.
    picker.previewed = highlight;
    // A preview load begun under an earlier picker carries an older job number and is dropped when
    // it arrives, even though a picker is open again.
    ++picker.job;
    open_modal_with_input(ostrel, std::move(modal), window, cx);
    ostrel.modal.surface.selection = highlight;
}

// Null both when the modal surface is closed and when it shows some other modal. The functions
// here use it as the test for "our picker is open", so they leave other modals alone.
const dialogs::AppearancePickerModal* open_modal(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<dialogs::AppearancePickerModal>(&*state) : nullptr;
}

// The entry at the highlighted position of the filtered rows, none when the filter left none.
std::optional<std::size_t> highlighted_entry(const Ostrel& ostrel, std::optional<std::size_t> option)
{
    // Two kinds of index meet here. A given `option` is already an entry index and is only checked
    // against the range; without one, the surface's selection is a position among the filtered
    // rows and is mapped back. If the filter leaves entries 1 and 4 and the selection is 1, the
    // result is entry 4.
    const auto* modal = open_modal(ostrel);
    if (!modal)
        return std::nullopt;
    if (option)
        return *option < ostrel.appearance_picker.entries.size() ? option : std::nullopt;
    auto visible = dialogs::visible_options(modal->pick, ostrel.modal.surface.input_text);
    if (ostrel.modal.surface.selection >= visible.size())
        return std::nullopt;
    return visible[ostrel.modal.surface.selection];
}

// Back to the settings' appearance while the picker stays open.
void restore_saved_appearance(Ostrel& ostrel, gui::App& app)
{
    // Raising the job first makes a load still running stale, so it cannot bring its preview back
    // after this one has ended.
    ++ostrel.appearance_picker.job;
    themes::end_preview(ostrel.window_id, app);
}

// Shows a line in the picker, or clears it when `message` is empty. Does nothing when the picker
// is no longer the open modal.
void set_message(Ostrel& ostrel, std::string message)
{
    if (auto* modal = ostrel.modal.surface.state ? std::get_if<dialogs::AppearancePickerModal>(&*ostrel.modal.surface.state)
                                                 : nullptr)
        modal->message = std::move(message);
}

// Writes the family to the settings, where none clears it. Nothing is applied to the window here:
// accept_appearance_row calls apply_pending_profile_request afterwards, and that applies the
// settings.
void commit_interface_font(Ostrel& ostrel, const std::optional<std::string>& family, gui::Context<Ostrel>& cx)
{
    base::Result<void> written;
    {
        // The mutable borrow of the workspace lasts only for this block, so it has ended before
        // show_error and notify work on the window. The other commits in this file keep to the
        // same pattern.
        auto ws = ostrel.workspace.borrow_mut();
        written = settings::mutate_profile_settings(ws->settings(), settings::unix_now(),
                                                    [&](settings::Settings& s) { s.ui_font_family = family; });
    }
    if (!written)
        ostrel.show_error("Error", written.error());
    cx.notify();
}


// Answers a row that accept_appearance_row has no case for: the row's label goes into both the
// notice and its short text.
void not_available(Ostrel& ostrel, const std::string& title, gui::Context<Ostrel>& cx)
{
    ostrel.push_notice(notices::Notice { std::string(commands::not_available_title), commands::not_available_message(title) },
                       title + " is not available yet");
    cx.notify();
}

using IconResult = base::Result<std::shared_ptr<const themes::FileIconTheme>>;

// Loads an icon theme on the background executor; `done` runs on the UI thread with the window.
void load_icon_theme_in_background(Ostrel& ostrel, std::filesystem::path folder, std::optional<std::string> id,
                                   gui::Context<Ostrel>& cx,
                                   std::function<void(Ostrel&, IconResult, gui::Context<Ostrel>&)> done)
{
    // The coroutine only waits and sends. `done` is not called here, as it needs the window
    // object; it travels inside the event, and handle_icon_theme_loaded calls it in the frame.
    // Success and failure take the same path, so `done` has to check the result, and also whether
    // it is still wanted.
    cx.app().spawn([sender = ostrel.app_event_sender(), folder = std::move(folder), id = std::move(id),
                    done = std::move(done)](gui::AsyncApp& async) mutable -> gui::Task<void> {
          // Reading and parsing the theme happens in this background task. It works on its own
          // copies of the folder and id, and TRY turns a failed load into the error of the
          // IconResult.
          auto work = async.background_spawn([folder, id]() -> IconResult {
              auto theme = TRY(themes::load_file_icon_theme(folder, id));
              return std::shared_ptr<const themes::FileIconTheme>(
                  std::make_shared<themes::FileIconTheme>(std::move(theme)));
          });
          IconResult result = co_await work;
          sender.send(
              AppEvent { AppEventKind::IconThemeLoaded, IconThemeLoaded { std::move(result), std::move(done) } });
      }).detach();
}

// Changes what this window's panes draw, without touching the settings or the committed theme. A
// null theme stands for the built-in icons.
void show_icon_theme(Ostrel& ostrel, std::shared_ptr<const themes::FileIconTheme> theme, gui::Context<Ostrel>& cx)
{
    // Compares pointers, not contents: showing the same loaded object again costs no redraw, while
    // a theme loaded anew from the same folder is a different object and does redraw.
    if (ostrel.file_icons.shown == theme)
        return;
    ostrel.file_icons.shown = std::move(theme);
    // The revision goes up with every change of the shown icons, before both panes are asked to
    // draw again.
    ++ostrel.file_icons.revision;
    ostrel.redraw_pane(0, cx);
    ostrel.redraw_pane(1, cx);
}

// Records the icon theme in settings.json ("Could Not Set File Icons" when it cannot) and shows it.
void commit_icon_theme(Ostrel& ostrel, std::shared_ptr<const themes::FileIconTheme> theme, gui::Context<Ostrel>& cx)
{
    base::Result<void> written;
    {
        auto ws = ostrel.workspace.borrow_mut();
        // Makes an icon theme load still running for another choice stale: its callback compares
        // the generation it was started with and returns without committing over this one.
        ++ws->icon_theme_generation;
        written = settings::mutate_profile_settings(ws->settings(), settings::unix_now(), [&](settings::Settings& s) {
            s.icon_theme = theme->root;
            s.icon_theme_id = theme->id;
        });
    }
    // The settings are written first and the window's state follows only on success, so after a
    // failed write the committed theme and the settings still agree.
    if (!written) {
        ostrel.show_error("Could Not Set File Icons", written.error());
        return;
    }
    ostrel.file_icons.committed = theme;
    // Records the pair that load_configured_icon_theme looks for. Without it, that function would
    // see the new settings as a change and load from disk the theme that is already here.
    ostrel.file_icons.requested = { theme->root, theme->id };
    ostrel.notices.set_status_text("File icons: " + theme->label);
    show_icon_theme(ostrel, theme, cx);
}

// Loads a theme nobody has previewed, then commits it. The icons on screen stay as they are until
// the load arrives.
void load_and_commit_icon_theme(Ostrel& ostrel, std::filesystem::path folder, std::optional<std::string> id,
                                gui::Context<Ostrel>& cx)
{
    std::uint64_t generation = 0;
    {
        auto ws = ostrel.workspace.borrow_mut();
        // The latest request wins. If one choice takes generation 5 and a second takes 6 before
        // the first has loaded, the first result finds 6 in the workspace, differs, and is
        // ignored.
        generation = ++ws->icon_theme_generation;
    }
    ostrel.notices.set_status_text("Loading file icon theme\u2026");
    load_icon_theme_in_background(ostrel, std::move(folder), std::move(id), cx,
                                  [generation](Ostrel& self, IconResult result, gui::Context<Ostrel>& c) {
                                      // A stale result returns before the status text is cleared,
                                      // because the "Loading" text by then belongs to the newer
                                      // request.
                                      if (self.workspace.borrow()->icon_theme_generation != generation)
                                          return;
                                      self.notices.set_status_text({});
                                      if (!result)
                                          self.show_error("Error", std::move(result.error()).context("Icon theme"));
                                      else
                                          commit_icon_theme(self, *result, c);
                                      c.notify();
                                  });
    cx.notify();
}

// Records the theme in settings.json and makes its colours the committed ones.
bool commit_color_theme(Ostrel& ostrel, const themes::ConvertedColors& converted, gui::Context<Ostrel>& cx)
{
    // Settings first, colours second: if the write fails, the function reports it and returns
    // false with the committed colours unchanged.
    base::Result<void> written;
    {
        auto ws = ostrel.workspace.borrow_mut();
        written = settings::mutate_profile_settings(ws->settings(), settings::unix_now(),
                                                    [&](settings::Settings& s) { s.color_theme = converted.source; });
        // The appearance revision counts only changes that were really saved, so a failed write
        // does not raise it.
        if (written)
            ++ws->appearance_revision;
    }
    if (!written) {
        ostrel.show_error("Could Not Set Color Theme", written.error());
        return false;
    }
    themes::commit_converted_colors(converted.source, converted.colors, cx.app());
    return true;
}

// Enter on a VS Code theme: the colours the preview shows are the theme's, so they are kept
// as they are; without a preview of it the theme loads first.
void commit_previewed_or_load(Ostrel& ostrel, const themes::ThemeSource& theme, gui::Context<Ostrel>& cx)
{
    // The profile has one preview for all windows, so its owner is compared with this window's id;
    // a preview that another window started is never committed from here. The kind is checked as
    // well, since font and built-in colour previews carry no VS Code theme.
    const auto& preview = themes::profile_appearance(cx.app()).preview;
    if (preview && preview->owner == ostrel.window_id && preview->kind == themes::PreviewKind::VscodeColorTheme
        && preview->color_theme) {
        // Copies the source and the colours out of the preview, so the commit does not depend on
        // the preview staying in place.
        themes::ConvertedColors converted { *preview->color_theme, {}, preview->colors };
        {
            // A load still running for another choice is dropped when it arrives.
            auto ws = ostrel.workspace.borrow_mut();
            ++ws->color_theme_generation;
        }
        commit_color_theme(ostrel, converted, cx);
        return;
    }
    load_color_theme(ostrel, theme, cx);
}

// The VS Code extensions installed in the profile, scanned again.
const packages::InstalledMap& installed_extension_map(Ostrel& ostrel)
{
    // Static because the function returns a reference: with no provider registered in room_parts,
    // the empty map must outlive the call.
    static const packages::InstalledMap none;
    auto installed = room_parts().installed_extensions;
    return installed ? installed(ostrel) : none;
}

} // namespace

// Starts the path that saves a VS Code theme: the conversion runs in the background, its result
// comes back as a ColorThemeLoaded event, and handle_color_theme_loaded commits it. The settings
// do not change before that, so a theme that cannot be converted leaves them alone.
void load_color_theme(Ostrel& ostrel, themes::ThemeSource theme, gui::Context<Ostrel>& cx)
{
    std::uint64_t generation = 0;
    {
        auto ws = ostrel.workspace.borrow_mut();
        // Numbers this request. Each later load or commit of a previewed theme raises the counter
        // again, and the handler then drops this result.
        generation = ++ws->color_theme_generation;
    }
    ostrel.notices.set_status_text("Loading color theme\u2026");
    themes::convert_in_background(std::move(theme), generation, cx.app(),
        [sender = ostrel.app_event_sender()](std::uint64_t generation, base::Result<themes::ConvertedColors> result,
            gui::App&) {
            // The result goes through the app-event channel and not straight into the window, so
            // the handler runs as a frame duty with the window's context.
            sender.send(
                AppEvent { AppEventKind::ColorThemeLoaded, ColorThemeLoaded { generation, std::move(result) } });
        });
    cx.notify();
}

void handle_color_theme_loaded(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto* loaded = std::any_cast<ColorThemeLoaded>(&payload);
    // Stops on a payload of another type and on a result whose generation has been overtaken. The
    // status text is left alone then, as a newer load may have set it.
    if (!loaded || ostrel.workspace.borrow()->color_theme_generation != loaded->generation)
        return;
    ostrel.notices.set_status_text({});
    if (!loaded->result)
        ostrel.show_error("Error", std::move(loaded->result.error()).context("Color theme"));
    else
        commit_color_theme(ostrel, *loaded->result, cx);
    cx.notify();
}

// Reads the themes an extension folder or theme file offers, with their labels in the locale of
// the VS Code settings.
base::Result<std::vector<themes::ThemeSource>> color_themes_at(const Ostrel& ostrel, const std::filesystem::path& path)
{
    return themes::read_theme_contributions(path, ostrel.settings.settings.vscode.locale);
}

void offer_color_themes(Ostrel& ostrel, std::vector<themes::ThemeSource> themes, gui::Window& window,
                        gui::Context<Ostrel>& cx)
{
    // A single theme leaves nothing to choose, so it is loaded and saved at once without a picker.
    // Any other number opens one, an empty list included; offer_extension_color_themes therefore
    // returns early when there are no themes.
    if (themes.size() == 1) {
        load_color_theme(ostrel, std::move(themes.front()), cx);
        return;
    }
    std::vector<themes::AppearanceEntry> entries;
    for (auto& theme : themes)
        entries.push_back(themes::AppearanceEntry::vscode_color(std::move(theme)));
    open_picker(ostrel, "VS Code Color Themes", AppearancePickerWindow::ExtensionColorThemes, std::move(entries), window,
                cx);
}

// For an extension that is already in the installed map. When the theme in use comes from this
// extension's folder, that theme is loaded again and no choice is offered; otherwise the
// extension's themes are offered. An unknown id, an unreadable folder or an extension without
// themes ends it silently.
void offer_extension_color_themes(Ostrel& ostrel, std::string_view extension_id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const packages::InstalledMap& installed_map = installed_extension_map(ostrel);
    auto found = installed_map.find(std::string(extension_id));
    if (found == installed_map.end())
        return;
    std::error_code ec;
    // Both paths are resolved before they are compared, so a symbolic link or a ".." in one of
    // them does not hide that the theme lies in the extension. If either cannot be resolved, the
    // theme counts as lying elsewhere.
    std::filesystem::path folder = std::filesystem::canonical(found->second.folder, ec);
    if (const auto& current = ostrel.settings.settings.color_theme; current && !ec) {
        std::error_code other;
        std::filesystem::path root = std::filesystem::canonical(current->root, other);
        if (!other && base::path_lies_within(root, folder)) {
            load_color_theme(ostrel, *current, cx);
            return;
        }
    }
    auto themes = color_themes_at(ostrel, found->second.folder);
    if (!themes || themes->empty())
        return;
    offer_color_themes(ostrel, std::move(*themes), window, cx);
}

// Asks for a path through the prompt registered in room_parts, and does nothing when none is
// registered.
void prompt_vscode_color_theme(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (auto open = room_parts().open_window_prompt)
        open(ostrel, prompts::PromptAction::of(prompts::PromptKind::LoadColorTheme), "Load VS Code Color Theme",
            "Enter a theme file or an unpacked VS Code extension folder.", {}, window, cx);
}

// Brings the profile's colours in line with the theme named in the settings, and returns true only
// when it started a load. It writes no settings, since the settings are where the request came
// from.
bool load_configured_color_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    const auto& configured = ostrel.settings.settings.color_theme;
    themes::ProfileAppearance& p = themes::profile_appearance(cx.app());
    // Nothing to do without a configured theme, or when that theme is already requested or
    // committed. The record lives in the profile's appearance, so it also holds back a second load
    // from another window.
    if (!configured || p.requested_color_theme == configured || p.committed_color_theme == configured)
        return false;
    // Set before the load starts and kept if it fails. A theme that cannot be read is therefore
    // tried once and not again on each call, until the settings name another one.
    p.requested_color_theme = configured;
    std::uint64_t generation = 0;
    {
        auto ws = ostrel.workspace.borrow_mut();
        generation = ++ws->color_theme_generation;
    }
    themes::convert_in_background(
        *configured, generation, cx.app(),
        [weak = cx.weak_entity()](std::uint64_t generation, base::Result<themes::ConvertedColors> result, gui::App& a) {
            // The window may have closed while the conversion ran; the weak handle then gives
            // nothing and the result is dropped.
            auto strong = weak.upgrade();
            if (!strong)
                return;
            strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                auto log = self.workspace.borrow()->log_channel();
                if (self.workspace.borrow()->color_theme_generation != generation)
                    return;
                if (!result) {
                    // Nobody asked for this load by hand, so a failure goes to the log and not
                    // into an error dialog as in handle_color_theme_loaded.
                    state::log_channel_line(log, "Color theme: " + result.error().chain());
                    return;
                }
                // What the file names is committed already; only the colours change.
                themes::commit_converted_colors(self.settings.settings.color_theme.value_or(result->source),
                                                result->colors, c.app());
                ++self.workspace.borrow_mut()->appearance_revision;
                c.notify();
            });
        });
    return true;
}

// Lists the themes of installed extensions that contribute some and that the current extension
// policy allows. An extension whose themes cannot be read is left out without an error, so one
// broken folder does not keep the picker from opening.
void open_color_theme_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The menu lists what is installed now: another window may have installed a theme.
    const packages::InstalledMap& installed_map = installed_extension_map(ostrel);
    std::vector<themes::ThemeSource> installed;
    auto policy = settings::current_extension_policy();
    for (const auto& [id, record] : installed_map)
        if (record.colour_themes && packages::installed_copy_allowed(record, *policy))
            if (auto listed = color_themes_at(ostrel, record.folder))
                for (auto& theme : *listed)
                    installed.push_back(std::move(theme));
    // A theme loaded from a path stays listed through the settings.
    open_picker(ostrel, "Color Theme", AppearancePickerWindow::ColorTheme,
                themes::color_theme_entries(installed, ostrel.settings.settings.color_theme), window, cx);
}

void open_file_icon_theme_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The installed extensions' icon themes, and the folder of the theme in use when it lies
    // outside them (loaded from a path).
    const packages::InstalledMap& installed_map = installed_extension_map(ostrel);
    std::vector<themes::IconThemeRow> rows;
    std::vector<std::filesystem::path> folders;
    auto policy = settings::current_extension_policy();
    for (const auto& [id, record] : installed_map)
        if (record.icon_themes && packages::installed_copy_allowed(record, *policy))
            folders.push_back(record.folder);
    // Adds the folder of the icon theme in use unless an installed extension already supplies it.
    if (const auto& folder = ostrel.settings.settings.icon_theme) {
        std::error_code ec;
        auto canonical = std::filesystem::canonical(*folder, ec);
        bool listed = false;
        for (const auto& known : folders) {
            std::error_code other;
            // Compares resolved paths, so a setting that reaches an installed extension through a
            // symbolic link does not list its themes twice. If the configured folder cannot be
            // resolved, `listed` stays false and the folder is added; icon_themes_at then fails on
            // it and it gives no rows.
            listed |= !ec && std::filesystem::canonical(known, other) == canonical;
        }
        if (!listed)
            folders.push_back(*folder);
    }
    for (const auto& folder : folders)
        if (auto listed = icon_themes_at(ostrel, folder))
            for (auto& row : *listed)
                rows.push_back(std::move(row));
    open_picker(ostrel, "File Icon Theme", AppearancePickerWindow::FileIconTheme,
                themes::file_icon_theme_entries(std::move(rows)), window, cx);
}

// Offers the font families that this window's text system reports at the moment of opening.
void open_interface_font_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    open_picker(ostrel, "Interface Font", AppearancePickerWindow::InterfaceFont,
                themes::interface_font_picker_entries(window.text_system().font_family_names()), window, cx);
}

bool appearance_picker_open(const Ostrel& ostrel) { return open_modal(ostrel) != nullptr; }

// Gives the surface the number of rows left by the filter, not the number of entries. The count is
// written only while this picker is open, so a value set for another modal is kept.
void fill_appearance_lists(const Ostrel& ostrel, dialogs::ModalLists& lists)
{
    if (const auto* modal = open_modal(ostrel))
        lists.option_rows = dialogs::visible_options(modal->pick, ostrel.modal.surface.input_text).size();
}

// Takes the two accepting actions while the picker is open and returns true for them. False means
// the action was not handled here, whether because another modal is open or because it is of
// another kind.
bool appearance_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                               gui::Context<Ostrel>& cx)
{
    if (!appearance_picker_open(ostrel))
        return false;
    // A chosen row brings its own option index, while a plain Accept passes none and lets
    // highlighted_entry find the row from the selection.
    if (const auto* row = std::get_if<dialogs::action::AcceptOption>(&action)) {
        accept_appearance_row(ostrel, row->option, window, cx);
        return true;
    }
    if (std::holds_alternative<dialogs::action::Accept>(action)) {
        accept_appearance_row(ostrel, std::nullopt, window, cx);
        return true;
    }
    return false;
}

// Starts the preview of the highlighted row. Loads run in the background and are tied together by
// `picker.job`: each change of highlight raises it, and a result is shown only if its number is
// still the current one. Moving quickly over three rows may start jobs 7, 8 and 9, of which only 9
// is shown.
void appearance_highlight_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (!open_modal(ostrel))
        return;
    AppearancePickerWindow& picker = ostrel.appearance_picker;
    std::optional<std::size_t> entry = highlighted_entry(ostrel, std::nullopt);
    // Compares entries, not row positions. When typing in the filter moves entry 4 from position 4
    // to position 0 and it stays highlighted, the entry is the same and its preview goes on
    // undisturbed.
    if (entry == picker.previewed)
        return;
    // Stored before the load begins, so further calls for the same row start no second one, even
    // when the first fails.
    picker.previewed = entry;
    gui::App& app = cx.app();
    // The filter matches no row, so there is nothing to preview.
    if (!entry) {
        restore_saved_appearance(ostrel, app);
        return;
    }
    const themes::AppearanceEntry& chosen = picker.entries[*entry];
    // The window id marks the preview as this window's own; end_preview and
    // commit_previewed_or_load use the same id.
    std::uint64_t ticket = ostrel.window_id;
    switch (chosen.kind) {
    case Kind::BuiltinColorTheme: {
        std::uint64_t job = ++picker.job;
        themes::load_builtin_colors_in_background(
            chosen.name, job, app,
            [weak = cx.weak_entity(), ticket](std::uint64_t generation, themes::AppearanceColors colors, gui::App& a) {
                // The weak handle keeps a running load from holding a closed window alive.
                auto strong = weak.upgrade();
                if (!strong)
                    return;
                strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    // A closed picker or a newer highlight makes this result stale.
                    if (!appearance_picker_open(self) || generation != self.appearance_picker.job)
                        return;
                    themes::AppearancePreview preview;
                    preview.owner = ticket;
                    preview.kind = themes::PreviewKind::BuiltinColors;
                    preview.colors = colors;
                    themes::start_preview(std::move(preview), c.app());
                    // Removes the error that a row tried earlier may have left in the picker.
                    set_message(self, {});
                    c.notify();
                });
            });
        return;
    }
    case Kind::InterfaceFont: {
        // Nothing to load: the text system resolves the family when the windows draw.
        ++picker.job;
        themes::AppearancePreview preview;
        preview.owner = ticket;
        preview.kind = themes::PreviewKind::InterfaceFont;
        preview.font_family = chosen.font_family;
        themes::start_preview(std::move(preview), app);
        cx.notify();
        return;
    }
    // Works like the built-in case, but the conversion can fail, and the preview also keeps the
    // theme's source. commit_previewed_or_load needs that source to save the theme without
    // converting it a second time.
    case Kind::VscodeColorTheme: {
        std::uint64_t job = ++picker.job;
        themes::convert_in_background(
            *chosen.theme, job, app,
            [weak = cx.weak_entity(), ticket](std::uint64_t generation, base::Result<themes::ConvertedColors> result,
                                              gui::App& a) {
                auto strong = weak.upgrade();
                if (!strong)
                    return;
                strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (!appearance_picker_open(self) || generation != self.appearance_picker.job)
                        return;
                    // Ends the preview of the row highlighted before, so the failed theme is not
                    // shown with another theme's colours. The picker stays open and gives the
                    // reason.
                    if (!result) {
                        themes::end_preview(ticket, c.app());
                        set_message(self, "Cannot preview theme: " + result.error().chain());
                        c.notify();
                        return;
                    }
                    themes::AppearancePreview preview;
                    preview.owner = ticket;
                    preview.kind = themes::PreviewKind::VscodeColorTheme;
                    preview.colors = result->colors;
                    preview.color_theme = result->source;
                    themes::start_preview(std::move(preview), c.app());
                    set_message(self, {});
                    c.notify();
                });
            });
        return;
    }
    // An icon preview does not go through the profile's preview: it changes only the icons this
    // window shows, and file_icons.committed stays as the theme to return to.
    case Kind::VscodeFileIconTheme: {
        std::uint64_t job = ++picker.job;
        load_icon_theme_in_background(ostrel, chosen.folder, chosen.name, cx,
                                      [job](Ostrel& self, IconResult result, gui::Context<Ostrel>& c) {
                                          // The callback checks the job by itself, because
                                          // handle_icon_theme_loaded passes on every result it
                                          // gets.
                                          if (!appearance_picker_open(self) || job != self.appearance_picker.job)
                                              return;
                                          if (!result) {
                                              // Goes back to the committed icons, which are the
                                              // built-in ones when nothing is committed.
                                              show_icon_theme(self, self.file_icons.committed, c);
                                              set_message(self, "Cannot preview theme: " + result.error().chain());
                                          } else {
                                              show_icon_theme(self, *result, c);
                                              set_message(self, {});
                                          }
                                          c.notify();
                                      });
        return;
    }
    // Needs no load, but the job is still raised in this case, so an icon theme that is still
    // loading cannot replace the built-in icons afterwards.
    case Kind::BuiltinFileIcons:
        ++picker.job;
        show_icon_theme(ostrel, nullptr, cx);
        cx.notify();
        return;
    default:
        // The load rows preview nothing.
        restore_saved_appearance(ostrel, app);
        cx.notify();
        return;
    }
}

// Commits the chosen row and closes the picker. The order matters: the row is found while the
// modal still holds its filter text, the modal is closed, the choice is committed, and the preview
// ends last.
void accept_appearance_row(Ostrel& ostrel, std::optional<std::size_t> option, gui::Window& window,
                           gui::Context<Ostrel>& cx)
{
    // Must come before the surface closes, since the entry is found from the modal's options,
    // input text and selection.
    std::optional<std::size_t> entry = highlighted_entry(ostrel, option);
    if (!open_modal(ostrel))
        return;
    // A copy, because apply_pending_profile_request clears the picker's entries while the choice
    // is still in use. It stays empty when the filter left no row; Enter then only closes the
    // picker and the saved appearance returns.
    std::optional<themes::AppearanceEntry> chosen;
    if (entry)
        chosen = ostrel.appearance_picker.entries[*entry];
    // Closing comes before everything that follows, as apply_pending_profile_request does nothing
    // while the picker is open.
    ostrel.modal.surface.close();
    focus_active_pane(ostrel, window);
    if (chosen) {
        switch (chosen->kind) {
        case Kind::BuiltinColorTheme:
            // Commits, drops the colour preview and shows the colours everywhere.
            ostrel.set_builtin_color_theme(chosen->name, cx);
            break;
        case Kind::InterfaceFont:
            commit_interface_font(ostrel, chosen->font_family, cx);
            break;
        case Kind::BuiltinFileIcons:
            use_builtin_file_icons(ostrel, cx);
            break;
        case Kind::VscodeFileIconTheme: {
            // If the preview has already loaded this very theme, with the same folder and the same
            // id, the loaded object is committed as it is. Otherwise, for instance when Enter
            // comes before the preview has arrived, the theme is loaded first.
            const auto& shown = ostrel.file_icons.shown;
            if (shown && shown->root == chosen->folder && shown->id == chosen->name)
                commit_icon_theme(ostrel, shown, cx);
            else
                load_and_commit_icon_theme(ostrel, chosen->folder, chosen->name, cx);
            break;
        }
        // The two load rows lead on to a prompt. They end the preview before the prompt opens and
        // return, so the common ending below is not run on top of the new modal.
        case Kind::LoadFileIconThemeFromPath:
            apply_pending_profile_request(ostrel, window, cx);
            ostrel.modal.surface.open_load_icon_theme_prompt(ostrel.settings.settings.icon_theme);
            open_modal_input(ostrel, window, cx, ostrel.modal.surface.input_text);
            return;
        case Kind::VscodeColorTheme:
            commit_previewed_or_load(ostrel, *chosen->theme, cx);
            break;
        case Kind::LoadColorThemeFromPath:
            apply_pending_profile_request(ostrel, window, cx);
            prompt_vscode_color_theme(ostrel, window, cx);
            return;
        default:
            not_available(ostrel, themes::appearance_entry_label(*chosen), cx);
            break;
        }
    }
    // The profile now holds the choice; the preview gives way to it.
    apply_pending_profile_request(ostrel, window, cx);
    cx.notify();
}

// Clears up after a picker that has closed, in whatever way it closed, and returns whether there
// was anything to do. It is also called before a new picker or prompt opens, so that nothing of
// the old preview carries over.
bool apply_pending_profile_request(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    AppearancePickerWindow& picker = ostrel.appearance_picker;
    // A tag other than none means that a picker was opened and not yet cleared up. While that
    // picker is still open its preview has to stay.
    if (picker.tag == AppearancePickerWindow::none || appearance_picker_open(ostrel))
        return false;
    // Resetting the tag makes the clean-up run once per picker; the next call returns false at the
    // check above.
    picker.tag = AppearancePickerWindow::none;
    picker.previewed.reset();
    // Undoes an icon preview. After a commit the shown and the committed theme are the same
    // object, so this changes nothing; while a chosen theme is still loading, the earlier icons
    // come back until it arrives.
    show_icon_theme(ostrel, ostrel.file_icons.committed, cx);
    picker.entries.clear();
    // Preview loads that are still running become stale here, and stay so if another picker opens
    // before they finish.
    ++picker.job;
    themes::end_preview(ostrel.window_id, window.app());
    // A font committed just now shows through the settings the window applies next.
    ostrel.apply_settings(window);
    return true;
}

// Lists the icon themes of one extension folder. Failing to resolve the folder, failing to read it
// and finding no theme in it are all errors, so a successful result has at least one row.
base::Result<std::vector<themes::IconThemeRow>> icon_themes_at(const Ostrel& ostrel, const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::canonical(path, ec);
    if (ec)
        return base::fail(base::Error(ec.message()).context("Cannot open icon extension folder"));
    auto listed = TRY(themes::list_icon_theme_contributions(folder, ostrel.settings.settings.vscode.locale));
    if (listed.empty())
        return base::fail("This extension does not contribute a file icon theme");
    std::vector<themes::IconThemeRow> rows;
    // The rows carry the resolved folder, not the path as it was given.
    for (auto& entry : listed)
        rows.push_back({ folder, std::move(entry.id), std::move(entry.label) });
    return rows;
}

void offer_icon_themes(Ostrel& ostrel, std::vector<themes::IconThemeRow> rows, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    // A single theme is loaded and saved straight away, without a picker to choose from.
    if (rows.size() == 1) {
        load_and_commit_icon_theme(ostrel, rows.front().folder, rows.front().id, cx);
        return;
    }
    open_picker(ostrel, "File Icon Theme", AppearancePickerWindow::FileIconTheme,
                themes::file_icon_theme_entries(std::move(rows)), window, cx);
}

// The icon counterpart of load_configured_color_theme, but kept per window: it follows the
// settings in file_icons and returns true when it reset the icons or started a load. It writes no
// settings.
bool load_configured_icon_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    const settings::Settings& s = ostrel.settings.settings;
    WindowFileIcons& icons = ostrel.file_icons;
    // The settings name no icon theme. With nothing committed or requested the window already
    // follows them; otherwise both are dropped and the built-in icons return.
    if (!s.icon_theme) {
        if (!icons.committed && !icons.requested)
            return false;
        icons.committed.reset();
        icons.requested.reset();
        // An open picker may be showing a preview, so only the committed state changes;
        // apply_pending_profile_request shows it once the picker has closed.
        if (!appearance_picker_open(ostrel))
            show_icon_theme(ostrel, nullptr, cx);
        return true;
    }
    std::pair<std::filesystem::path, std::optional<std::string>> wanted { *s.icon_theme, s.icon_theme_id };
    // Folder and id are compared as a pair, so another theme from the same extension folder counts
    // as a change. The pair is recorded before loading and kept on failure, which means a theme
    // that cannot be read is not tried again on every call.
    if (icons.requested == wanted)
        return false;
    icons.requested = wanted;
    std::uint64_t generation = 0;
    {
        auto ws = ostrel.workspace.borrow_mut();
        generation = ++ws->icon_theme_generation;
    }
    load_icon_theme_in_background(ostrel, wanted.first, wanted.second, cx,
                                  [generation](Ostrel& self, IconResult result, gui::Context<Ostrel>& c) {
                                      if (self.workspace.borrow()->icon_theme_generation != generation)
                                          return;
                                      // A failed load is only logged, and the icons committed
                                      // before stay in use.
                                      if (!result) {
                                          state::log_channel_line(self.workspace.borrow()->log_channel(),
                                                                  "Icon theme: " + result.error().chain());
                                          return;
                                      }
                                      self.file_icons.committed = *result;
                                      if (!appearance_picker_open(self))
                                          show_icon_theme(self, *result, c);
                                      c.notify();
                                  });
    return true;
}

// Clears both icon settings, then the window's state to match. With `requested` empty too,
// load_configured_icon_theme finds nothing left to do. If the write fails, the icons stay as they
// are.
void use_builtin_file_icons(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    base::Result<void> written;
    {
        auto ws = ostrel.workspace.borrow_mut();
        written = settings::mutate_profile_settings(ws->settings(), settings::unix_now(), [](settings::Settings& s) {
            s.icon_theme.reset();
            s.icon_theme_id.reset();
        });
    }
    if (!written)
        ostrel.show_error("Could Not Set File Icons", written.error());
    else {
        ostrel.notices.set_status_text("Using built-in file icons");
        ostrel.file_icons.committed.reset();
        ostrel.file_icons.requested.reset();
        show_icon_theme(ostrel, nullptr, cx);
    }
    cx.notify();
}

// Looks for changed files of the committed icon theme, and returns true when a check was started.
// The result comes back to handle_icon_theme_swapped.
bool poll_icon_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    WindowFileIcons& icons = ostrel.file_icons;
    gui::Instant now = cx.app().now();
    // One check at a time, and at least two seconds between starts. After a check at 10.0 s, a
    // call at 11.5 s returns false and one at 12.0 s starts the next, provided the earlier check
    // has been answered.
    if (!icons.committed || icons.polling || (icons.last_poll && now - *icons.last_poll < std::chrono::seconds(2)))
        return false;
    icons.last_poll = now;
    icons.polling = true;
    // The shared pointer keeps the theme alive for the background task, even if the window commits
    // another one meanwhile. It also travels with the event, so the handler can tell which theme
    // was checked.
    std::shared_ptr<const themes::FileIconTheme> old = icons.committed;
    cx.app().spawn([sender = ostrel.app_event_sender(), old](gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([old] { return themes::reload_if_changed(*old); });
          std::optional<themes::FileIconTheme> fresh = co_await work;
          sender.send(AppEvent { AppEventKind::IconThemeSwapped, IconThemeSwapped { old, std::move(fresh) } });
      }).detach();
    return true;
}

// Runs the step that was handed to load_icon_theme_in_background, now with the window at hand.
// Whether the result is still wanted is for that step to decide.
void handle_icon_theme_loaded(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto* loaded = std::any_cast<IconThemeLoaded>(&payload);
    if (loaded && loaded->done)
        loaded->done(ostrel, std::move(loaded->result), cx);
}

void handle_icon_theme_swapped(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto* swapped = std::any_cast<IconThemeSwapped>(&payload);
    if (!swapped)
        return;
    // Cleared before any early return below: an unchanged or outdated result must end the check as
    // well, or poll_icon_theme would never start another.
    ostrel.file_icons.polling = false;
    // Pictures of the old files are decoded again.
    if (!swapped->fresh || ostrel.file_icons.committed != swapped->old)
        return;
    auto theme = std::make_shared<const themes::FileIconTheme>(std::move(*swapped->fresh));
    ostrel.file_icons.committed = theme;
    // The new theme is drawn only where the old one was on screen. If a picker is previewing
    // something else, the preview stays and the new theme appears when the picker closes.
    if (ostrel.file_icons.shown == swapped->old)
        show_icon_theme(ostrel, theme, cx);
}

// Builds the picture for a listing row from the theme being shown, preview included. It returns
// nothing when the built-in icons are in use, when the theme has no picture for the entry, or when
// no window is current.
std::optional<gui::AnyElement> themed_entry_icon(Ostrel& ostrel, const gui::WeakEntity<Ostrel>& self,
                                                 const panels::FolderEntry& entry, bool open, float size, gui::App& app)
{
    const auto& theme = ostrel.file_icons.shown;
    if (!theme)
        return std::nullopt;
    bool dark = ui_components::theme::Theme::global(app).is_dark();
    // `open` matters only for folders; a file is resolved as a file whatever its value.
    auto kind = !entry.directory ? themes::EntryKind::File : open ? themes::EntryKind::OpenFolder : themes::EntryKind::Folder;
    auto path = themes::resolve_file_icon(*theme, dark, entry.name, kind);
    if (!path)
        return std::nullopt;
    gui::Window* window = app.current_window();
    if (!window)
        return std::nullopt;
    // One copy per picture and pixel size for every window; a picture of a file is known by the
    // theme's load, so that a theme loaded anew draws its files anew.
    dialogs::IconImageSource source { dialogs::IconImageSource::File { path->string(), theme->modified_seconds,
                                                                     theme->modified_nanoseconds } };
    // Some of a theme's pictures are glyphs and not files on disk. For those, the file source set
    // above is replaced by an SVG document made from the glyph's markup and colour.
    if (auto glyph = theme->glyphs.find(*path); glyph != theme->glyphs.end()) {
        // A glyph without its own colour takes the file manager's foreground (not the editor's,
        // which a VS Code theme puts into the UI theme), each channel truncated.
        gui::Rgba fg = themes::profile_appearance(app).shown_colors().foreground.to_rgba();
        // Clamps first, so that a value outside 0 to 1 cannot spill into the neighbouring byte.
        // Red goes into the highest byte and alpha into the lowest: red 1, green 0.5, blue 0 and
        // alpha 1 give 255, 127, 0 and 255, or 0xFF7F00FF.
        auto channel = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
        std::uint32_t rgba = glyph->second.color.value_or(channel(fg.r) << 24 | channel(fg.g) << 16 | channel(fg.b) << 8
                                                          | channel(fg.a));
        source.from = dialogs::IconImageSource::Bytes {
            std::make_shared<const std::string>(themes::glyph_svg_document(*glyph->second.markup, rgba)), 0 };
    }
    // An arriving picture draws both panes' kept rows again.
    return dialogs::icon_image_element(source, size, *window, app, [self](gui::Window&, gui::App& a) {
        // The picture may arrive after the window has closed, so the callback holds only a weak
        // handle.
        if (auto strong = self.upgrade())
            strong->update(a, [](Ostrel& o, gui::Context<Ostrel>& c) {
                // Raises the same revision as show_icon_theme does, although the theme itself has
                // not changed.
                ++o.file_icons.revision;
                o.redraw_pane(0, c);
                o.redraw_pane(1, c);
            });
    });
}

// Connects the two picker commands to their functions; host_window supplies the window object, the
// window and the context that belong to the command's host.
void fill_appearance_entry_points(commands::EntryPoints& entries)
{
    entries.set("select-color-theme", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_color_theme_picker(host.ostrel, host.window, host.cx);
    });
    entries.set("select-file-icon-theme", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_file_icon_theme_picker(host.ostrel, host.window, host.cx);
    });
}

} // namespace app::window
