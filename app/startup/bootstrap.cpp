#include "app/startup/bootstrap.hpp"

#include <fmt/format.h>

#include "app/panels/model.hpp"
#include "app/startup/actions.hpp"
#include "app/startup/settings_watcher.hpp"
#include "app/startup/window_opening.hpp"
#include "app/state/workspace.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/text_system.hpp"
#include "gui/window_paint.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace app::startup {

namespace fs = std::filesystem;

base::Result<std::vector<UserBinding>> parse_keybindings(std::string_view text)
{
    auto document = TRY(base::json::parse_document(text));
    if (document.kind != base::json::Node::Kind::Array)
        return base::fail(base::json::invalid_type(document, "a sequence"));
    std::vector<UserBinding> out;
    for (const auto& item : document.items) {
        auto reader = TRY(base::json::ObjectReader::open(item, "UserBinding"));
        UserBinding binding;
        TRY(reader.required("key", binding.key));
        TRY(reader.required("command", binding.command));
        TRY(reader.field("context", binding.context));
        out.push_back(std::move(binding));
    }
    return out;
}

gui::KeyBinding command_binding(std::string_view keystrokes, std::string_view id, std::optional<std::string_view> context)
{
    return gui::KeyBinding::make(keystrokes, RunCommand { std::string(id) }, context);
}

std::optional<gui::KeyBinding> user_binding_to_key_binding(const UserBinding& binding)
{
    std::string_view context = binding.context ? std::string_view(*binding.context) : std::string_view("FilePane");
    auto loaded = gui::KeyBinding::load(binding.key, RunCommand { binding.command }, context);
    if (!loaded)
        return std::nullopt;
    loaded->source = 0;
    return std::move(*loaded);
}

std::vector<gui::KeyBinding> read_user_bindings(const fs::path& file, std::FILE* errors)
{
    auto text = base::read_file(file);
    if (!text || !base::utf8::is_valid(*text))
        return {};
    auto parsed = parse_keybindings(*text);
    if (!parsed) {
        std::fprintf(errors, "Cannot read keybindings: %s\n", parsed.error().message().c_str());
        return {};
    }
    std::vector<gui::KeyBinding> out;
    for (const UserBinding& binding : *parsed)
        if (auto key = user_binding_to_key_binding(binding))
            out.push_back(std::move(*key));
    return out;
}

std::vector<std::vector<gui::KeyBinding>> key_binding_calls(const fs::path& keybindings_file, std::FILE* errors)
{
    using Step = FilterAction::Step;
    auto filter = [](std::string_view keys, Step step) {
        return gui::KeyBinding::make(keys, FilterAction { step }, "ListingFilter > Input");
    };
    std::vector<std::vector<gui::KeyBinding>> calls;
    calls.push_back({ command_binding("ctrl-shift-p", "palette", "Ostrel"),
                      command_binding("alt-pageup", "parent", "FilePane"),
                      command_binding("delete", "trash", "FilePane"),
                      command_binding("shift-delete", "delete-permanently", "FilePane") });
    calls.push_back({ filter("enter", Step::Next), filter("down", Step::Next), filter("shift-enter", Step::Previous),
                      filter("up", Step::Previous), filter("escape", Step::Close) });
    // The default keys of the built-in command table come with the command layer; its
    // call keeps its place in the order so that user bindings still win over it.
    calls.push_back({});
    calls.push_back({ command_binding("ctrl-f3", "toggle-line-numbers", "TextEditor") });
    calls.push_back({ command_binding("ctrl-tab", "switch", "Ostrel") });
    calls.push_back(read_user_bindings(keybindings_file, errors));
    return calls;
}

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

} // namespace

void apply_location_argument(state::WindowSession& session, const std::string& location)
{
    if (base::utf8::is_valid(location)) {
        auto provider = panels::ProviderPath::parse(location);
        if (provider && *provider) {
            session.panes[0] = single_folder_pane(state::SavedLocation { state::SavedLocation::Provider { (*provider)->to_uri() } });
            session.active = 0;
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
    // An archive file opens with the archive layer, which is not part of the program yet:
    // until then such a location, like any other file, leaves the session unchanged.
}

std::future<std::shared_ptr<gui::TextSystem>> prepare_text_system()
{
    return std::async(std::launch::async, [] { return std::make_shared<gui::TextSystem>(gui::FontSet::System); });
}

std::future<state::WorkspaceHandle> prepare_workspace(const fs::path& config_dir)
{
    return std::async(std::launch::async, [config_dir] { return state::open_state_db(config_dir / "settings.json"); });
}

void bootstrap_application(const fs::path& config_dir, const std::optional<std::string>& location, gui::App& app,
                           PreparedStart* prepared)
{
    if (prepared && prepared->text_system.valid())
        app.set(gui::TextSystemGlobal { prepared->text_system.get(), gui::FontSet::System });
    ui_components::init(app);
    // The panels and tab bars draw the component library's icons.
    if (!app.try_asset_source())
        app.set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
    // The quick input icon font and the Perl highlight language arrive with quick input and
    // the grammars; their registrations go here, before the key bindings.
    for (auto& call : key_binding_calls(config_dir / "keybindings.json", stderr))
        app.bind_keys(std::move(call));
    app.action_registry().add<RunCommand>();
    app.action_registry().add<FilterAction>();
    app.set_quit_on_last_window_closed(true);

    auto workspace = prepared && prepared->workspace.valid() ? prepared->workspace.get()
                                                             : state::open_state_db(config_dir / "settings.json");
    std::vector<state::WindowSession> sessions;
    {
        auto borrowed = workspace.borrow();
        for (const auto& [id, session] : borrowed->saved_sessions())
            sessions.push_back(session);
    }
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
    watch_settings_file(app, workspace);
    for (auto& session : sessions) {
        auto opened = open_window(workspace, std::move(session), app);
        if (!opened)
            std::fprintf(stderr, "Could not restore Ostrel window: %s\n", opened.error().chain().c_str());
    }
    if (app.windows().empty())
        app.quit();
    else
        app.activate(gui::StealFocus::Yes);
}

} // namespace app::startup
