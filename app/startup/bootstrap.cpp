#include "app/startup/bootstrap.hpp"

#include <fmt/format.h>

#include "app/archives/opened.hpp"
#include "app/chrome/app_assets.hpp"
#include "app/panels/model.hpp"
#include "app/settings/configuration.hpp"
#include "app/commands/actions.hpp"
#include "app/startup/actions.hpp"
#include "app/window/assembly/assembly.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/settings_watcher.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "archive/api/backend.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/text_system.hpp"
#include "gui/window_paint.hpp"
#include "ui-base/input/language.hpp"
#include "ui-components/codicons.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::startup {

namespace fs = std::filesystem;

bool session_has_draft_tab(const state::WindowSession& session)
{
    for (const auto& pane : session.panes)
        for (const auto& tab : pane.tabs)
            if (std::holds_alternative<state::TextDraft>(tab))
                return true;
    return false;
}

namespace {

state::SavedPane single_folder_pane(state::SavedLocation location)
{
    state::DirectoryTab tab;
    tab.path = std::move(location);
    return state::SavedPane { { tab }, 0 };
}

// Whether the backend reads the archive. One that asks for a password opens: the password is
// asked for when its listing loads in the window.
bool archive_opens(const archive_api::ArchiveBackend& backend, const fs::path& file)
{
    auto source = archive_api::VirtualFile::open_local(file);
    if (!source)
        return false;
    archive_api::NoUnlocker unlocker;
    auto opened = backend.open(std::move(*source), unlocker);
    return opened || archive_api::is_unlock_required(opened.error());
}

// The fonts and sizes the window's first frames shape their text in: the interface font (the
// text style's own) in the tabs, path bars and status lines and its semibold for the folder
// names of the listings, the monospace font of the command line's prompt and input, of the
// terminal's tabs and of the bottom bar's shell, and the icon font of the toolbars; an empty
// line only where those frames have one. Readied on the thread that makes the text system, the
// first frames find them loaded instead of loading each with its first line. Nothing else is:
// each font Pango loads costs it two threads of its own, and the first frame waits for this one.
// All are matched ahead at once, so that their threads wait for a processor side by side; with
// them `measured`, the font the icons measure their glyphs in, which is then loaded.
void prepare_first_frame_fonts(gui::TextSystem& text, const std::optional<gui::FontDescriptor>& measured)
{
    using Empty = gui::TextSystem::EmptyLine;
    const gui::TextStyle style;
    auto font = [&](std::string_view family, gui::FontWeight weight) {
        return gui::FontDescriptor { std::string(family), weight, style.font_style, style.font_features,
                                     style.font_fallbacks };
    };
    struct Prepared {
        gui::TextSystem::FontAhead font;
        std::optional<std::string_view> sample {};
    };
    std::vector<Prepared> fonts {
        { { font(style.font_family, style.font_weight), gui::px(11), Empty::Prepare } },
        { { font(style.font_family, style.font_weight), gui::px(12), Empty::Skip } },
        { { font(style.font_family, style.font_weight), gui::px(13), Empty::Skip } },
        { { font(style.font_family, gui::FontWeight::semibold()), gui::px(13), Empty::Skip } },
        { { font("Menlo", gui::FontWeight::semibold()), gui::px(12), Empty::Prepare } },
        { { font("Menlo", style.font_weight), gui::px(14), Empty::Prepare } },
        { { font(ui_components::theme::default_mono_font, style.font_weight), gui::px(12), Empty::Skip } },
    };
    if (auto icon = ui_components::codicon("close"))
        fonts.push_back(
            { { font(ui_components::codicon_font_family, gui::FontWeight::normal()), gui::px(16), Empty::Skip },
                *icon });
    std::vector<gui::TextSystem::FontAhead> ahead;
    for (const auto& f : fonts)
        ahead.push_back(f.font);
    // At the size `resolve_font` loads a font at, so that it finds this match.
    if (measured)
        ahead.push_back({ *measured, gui::px(16), Empty::Skip });
    text.match_fonts_ahead(ahead);
    if (measured)
        text.resolve_font(*measured);
    for (const auto& f : fonts)
        text.prepare_font(f.font.font, f.font.size, f.font.empty, f.sample);
}

} // namespace

void apply_location_argument(state::WindowSession& session, const std::string& location)
{
    if (base::utf8::is_valid(location)) {
        auto provider = panels::ProviderPath::parse(location);
        if (provider && *provider) {
            session.panes[0] = single_folder_pane(state::SavedLocation { state::SavedLocation::Provider { (*provider)->to_uri() } });
            session.layout.active_pane = 0;
            return;
        }
    }
    std::error_code ec;
    if (fs::is_directory(location, ec)) {
        fs::path folder = fs::absolute(location, ec);
        if (auto canonical = fs::weakly_canonical(folder, ec); !ec)
            folder = canonical;
        session.panes[0] = single_folder_pane(state::SavedLocation::local_path(folder.string()));
        session.panes[1] = session.panes[0];
        return;
    }
    // An archive file: the second pane shows the folder holding it and the first the archive,
    // when it opens; the pane that was active stays so. Any other file leaves the session as
    // it was.
    if (fs::is_regular_file(location, ec)) {
        fs::path file = fs::absolute(location, ec);
        if (auto canonical = fs::weakly_canonical(file, ec); !ec)
            file = canonical;
        const archive_api::ArchiveBackend* backend = archives::backend_for_file_name(file.filename().string());
        if (!backend)
            return;
        if (file.has_parent_path() && file.parent_path() != file)
            session.panes[1] = single_folder_pane(state::SavedLocation::local_path(file.parent_path().string()));
        if (!archive_opens(*backend, file))
            return;
        if (auto archive = window::archive_root_for(file))
            session.panes[0] = single_folder_pane(panels::to_saved(*archive));
    }
}

std::future<PreparedText> prepare_text_system()
{
    return std::async(std::launch::async, [] {
        PreparedText out { std::make_shared<gui::TextSystem>(gui::FontSet::System) };
        std::optional<gui::FontDescriptor> measured;
        if (auto registered = ui_components::register_codicon_font(*out.system); registered)
            measured = ui_components::codicon_measure_font();
        else
            out.codicons_error = registered.error();
        prepare_first_frame_fonts(*out.system, measured);
        return out;
    });
}

std::future<state::WorkspaceHandle> prepare_workspace(const fs::path& config_dir)
{
    return std::async(std::launch::async, [config_dir] { return state::open_state_db(config_dir / "settings.json"); });
}

void prepare_first_frame_icons()
{
    // The listings' folders and files, the toolbar's location and overflow buttons and the
    // tabs' close buttons; nothing else: each costs the reading thread a little, and one the
    // first frame does not draw is read for nothing.
    // Each at the size it is drawn at on a display of scale 1.
    chrome::AppAssets assets;
    std::vector<gui::SvgReadAhead> documents;
    for (auto [path, size] : std::initializer_list<std::pair<std::string_view, int>> { { "icons/folder.svg", 16 },
             { "icons/close.svg", 14 }, { "icons/ellipsis-vertical.svg", 16 }, { "icons/folder-open.svg", 16 },
             { "icons/file.svg", 16 } })
        if (auto bytes = assets.load(path))
            documents.push_back({ std::string(path), std::string(*bytes), { { size, size } } });
    gui::read_svgs_ahead(std::move(documents));
}

std::future<void> prepare_themes()
{
    // The built-in themes, the built-in settings' schema the first frame's extension
    // catalogue starts from and the editors' default indentation patterns are made once per
    // process, by whichever thread asks first: here, beside GTK's start, instead of on the UI
    // thread when the first window needs them.
    return std::async(std::launch::async, [] {
        ui_components::theme::default_theme_colors(ui_components::theme::ThemeMode::Light);
        (void)settings::builtin_configuration_schema();
        (void)ui_base::input::language::default_indent_rules();
    });
}

void bootstrap_application(const fs::path& config_dir, const std::optional<std::string>& location, gui::App& app,
                           PreparedStart* prepared)
{
    // The window's rooms are put together before any window is made.
    window::assemble_window();
    ui_components::init(app);
    // The panels and tab bars draw the component library's icons, the editor and the root our own two.
    if (!app.try_asset_source())
        app.set_asset_source(std::make_shared<chrome::AppAssets>());
    // Perl is the program's own highlight language, beside the component library's built-in
    // ones. The quick input icon font arrives with quick input; its registration goes here too,
    // before the key bindings.
    ui_components::highlighter::LanguageRegistry::global().register_language(
        ui_components::highlighter::perl_language());
    for (auto& call : key_binding_calls(config_dir / "keybindings.json", stderr))
        app.bind_keys(std::move(call));
    commands::register_command_actions(app.action_registry());
    app.set_quit_on_last_window_closed(true);

    auto workspace = prepared && prepared->workspace.valid() ? prepared->workspace.get()
                                                             : state::open_state_db(config_dir / "settings.json");
    // Windows another process on this profile has open stay with it.
    std::vector<state::WindowSession> sessions = workspace.borrow_mut()->claim_saved_sessions();
    if (location && !sessions.empty()) {
        if (session_has_draft_tab(sessions.front())) {
            state::WindowSession copy = sessions.front();
            copy.id = workspace.borrow_mut()->next_window_id();
            copy.panes = {};
            apply_location_argument(copy, *location);
            if (!copy.panes[0].tabs.empty() || !copy.panes[1].tabs.empty())
                sessions.push_back(std::move(copy));
        } else {
            apply_location_argument(sessions.front(), *location);
        }
    }
    window::watch_settings_file(app, workspace);
    // Only a window paints with the text system: the thread that readies it has until now.
    if (prepared && prepared->text_system.valid()) {
        PreparedText text = prepared->text_system.get();
        app.set(gui::TextSystemGlobal { std::move(text.system), gui::FontSet::System });
        // Quick input goes on without the icons of that font.
        if (text.codicons_error)
            std::fprintf(stderr, "Could not load quick input icons: %s\n", text.codicons_error->message().c_str());
        ui_components::adopt_codicon_font(app, !text.codicons_error);
    }
    for (auto& session : sessions) {
        auto opened = window::open_window(workspace, std::move(session), app);
        if (!opened)
            std::fprintf(stderr, "Could not restore Ostrel window: %s\n", opened.error().chain().c_str());
    }
    if (app.windows().empty())
        app.quit();
    else
        app.activate(gui::StealFocus::Yes);
}

} // namespace app::startup
