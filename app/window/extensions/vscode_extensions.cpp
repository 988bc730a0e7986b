#include "app/window/extensions/extension_terminals.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/language/language_services.hpp"
#include "app/window/extensions/host_packages.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/timeline.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language.hpp"
#include "app/window/extensions/extension_contributions.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/extensions/extension_secrets.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/extensions/host_decorations.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/git/host_git.hpp"
#include "app/themes/builtin_themes.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <filesystem>

#include <fmt/format.h>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/dialogs/lists.hpp"
#include "app/editor/documents.hpp"
#include "app/hosts/configuration_update.hpp"
#include "app/hosts/manifest_values.hpp"
#include "app/hosts/workspace_values.hpp"
#include "app/language/extension_match.hpp"
#include "app/language/host_launch.hpp"
#include "app/packages/localisation.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "app/settings/model.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/project_settings.hpp"
#include "app/settings/settings_json.hpp"
#include "app/state/log_store.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/language/host_quick_input.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/host_diagnostics.hpp"
#include "app/window/extensions/output.hpp"
#include "app/window/extensions/file_decorations.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/webviews.hpp"
#include "base/file_uri.hpp"
#include "base/utf8.hpp"
#include "base/json_members.hpp"
#include "gui/keymap.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

using base::json::string_member;

struct CommandName {
    std::string extension;
    std::string command;
};

// "vscode:{identity}:{command}" into its two parts (the command may hold colons).
std::optional<CommandName> split_id(std::string_view id)
{
    if (id.starts_with(vscode_command_prefix))
        id.remove_prefix(vscode_command_prefix.size());
    auto colon = id.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == id.size())
        return std::nullopt;
    return CommandName { std::string(id.substr(0, colon)), std::string(id.substr(colon + 1)) };
}

bool enabled(const Ostrel& ostrel, std::string_view identity)
{
    const auto& list = ostrel.settings.settings.vscode.enabled;
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) {
        return e.size() == identity.size()
            && std::equal(e.begin(), e.end(), identity.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
}

fs::path config_folder(const Ostrel& ostrel) { return ostrel.workspace.borrow()->settings_path().parent_path(); }

state::LogChannel commands_log(const Ostrel& ostrel, std::string source)
{
    return state::open_log_channel(ostrel.workspace.borrow()->logs(), std::move(source), std::string(hosts::commands_channel));
}

// The error of an update's outcome ({"error": text}), else that the host is gone.
std::string unanswered_update(const Value& outcome)
{
    auto error = string_member(outcome, "error");
    return error ? *error : std::string("VS Code extension host disconnected");
}

// The local folder the window works in: the folder whose trust applies to the active tab.
// What a host itself shows keeps the hosts' folder, as a change of trust would drop the very
// host that serves what the tab shows: a listing or an editor of a file system an extension
// serves, and a webview or custom editor tab (whose trust gives no folder). Before any host
// ran (a page of the last session waiting for its extension), such a tab takes the folder of
// its pane's first listing.
std::optional<std::string> workspace_directory(Ostrel& ostrel)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (tab && std::holds_alternative<state::WebviewContent>(tab->content)) {
        if (ostrel.vscode && ostrel.vscode->workspace)
            return ostrel.vscode->workspace;
        for (const state::PaneTab& other : ostrel.panes.panes[pane].tabs)
            if (const panels::LocationList* list = other.folder_list()) {
                auto local = panels::location_list_current(*list).location.local_path();
                auto folder = local ? settings::canonical_folder(*local) : std::nullopt;
                return folder ? std::optional(folder->string()) : std::nullopt;
            }
        return std::nullopt;
    }
    const panels::PanelLocation* shown = nullptr;
    if (const panels::FolderView* view = ostrel.pane_folder_view(pane))
        shown = &view->location;
    else if (tab && tab->editor_id())
        if (const editor::EditorDocument* document = ostrel.editors.documents.find(*tab->editor_id()); document && document->member)
            shown = &*document->member;
    if (const auto* provider = shown ? shown->as_provider() : nullptr; provider && extension_scheme_served(provider->path))
        return ostrel.vscode ? ostrel.vscode->workspace : std::nullopt;
    auto folder = workspace_trust_folder(ostrel);
    return folder ? std::optional(folder->string()) : std::nullopt;
}

hosts::ExtensionHostRegistry& registry(Ostrel& ostrel, gui::Window&)
{
    VSCodeExtensions& vs = *ostrel.vscode;
    if (vs.registry)
        return *vs.registry;
    // Without a private folder no host starts: each extension's commands then report why.
    auto folder = hosts::process_host_directory();
    if (!folder)
        ostrel.notices.log_line(folder.error().chain());
    vs.registry.emplace(std::move(folder), config_folder(ostrel) / "state.sqlite3", command_host_replies(ostrel),
                        ostrel.workspace.borrow()->logs());
    return *vs.registry;
}

// The values a host of that trust gets for its workspace folder.
Value workspace_values(Ostrel& ostrel, const std::optional<std::string>& directory, bool trusted);

// The folder the hosts work in (links resolved) and whether it is trusted.
std::pair<std::optional<std::string>, bool> host_folder_trust(const Ostrel& ostrel, const std::optional<std::string>& folder)
{
    std::optional<std::string> directory;
    if (folder)
        if (auto real = settings::canonical_folder(fs::path(*folder)))
            directory = real->string();
    bool trusted = directory && settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, fs::path(*directory));
    return { directory, trusted };
}

// Points the command hosts at the window's folder (links resolved). A host never changes trust
// in place: when the folder's trust differs from the hosts' own, they are dropped before
// anything of the new folder reaches them, and their next use starts them afresh, without the
// extensions that need a trusted folder when it is not.
std::optional<std::string> update_command_host_workspace(Ostrel& ostrel, hosts::ExtensionHostRegistry& hosts,
                                                         const std::optional<std::string>& folder)
{
    auto& vs = *ostrel.vscode;
    auto [directory, trusted] = host_folder_trust(ostrel, folder);
    if (trusted != hosts.trusted()) {
        if (hosts.started()) {
            // The folder the hosts work in became trusted: each host hears of the grant (its
            // extensions' trust events fire), ends itself, and the next start runs the
            // trusted set. A revoked folder is told nothing; its hosts just go.
            if (trusted && directory && *directory == vs.workspace) {
                Value grant { { "kind", "grantTrust" }, { "root", *directory } };
                std::set<std::uint64_t> told;
                for (const auto& [id, host] : hosts.hosts())
                    if (host.sink) {
                        host.sink->post(grant);
                        told.insert(id);
                    }
                for (std::uint64_t id : told)
                    forget_status_host(ostrel.status_items, id);
                hosts.retire_hosts([&](std::uint64_t id, const auto&) { return told.contains(id); });
            }
            hosts.reset(trusted);
            // Extensions that start with the window start again, as far as the new trust allows.
            vs.startup_activated = false;
        } else {
            hosts.set_trusted(trusted);
        }
    }
    if (directory != vs.workspace) {
        vs.workspace = directory;
        hosts.set_workspace_directory(directory);
        if (hosts.started())
            if (auto sent = hosts.broadcast(workspace_values(ostrel, directory, trusted)); !sent)
                state::log_channel_line(commands_log(ostrel, "ostrel"), sent.error().chain());
    }
    return directory;
}

// Setting keys a workspace folder may not set for the hosts.
std::vector<std::string> off_limits_keys(const Ostrel& ostrel, bool trusted)
{
    return hosts::workspace_off_limits_keys(ostrel.vscode->installed, ostrel.vscode->catalog.get(), trusted);
}

Value workspace_values(Ostrel& ostrel, const std::optional<std::string>& directory, bool trusted)
{
    if (!directory)
        return Value::object();
    auto values = hosts::workspace_values_for_folder(fs::path(*directory), profile_workspace_values(ostrel, *directory),
                                                     off_limits_keys(ostrel, trusted));
    return values.value_or(Value::object());
}

// An extension changed a setting of its workspace folder: written to the window's folder
// (never one the host names on its own) and answered with the folder's new values.
void update_workspace_setting(Ostrel& ostrel, hosts::CommandHost& host, const Value& message)
{
    auto& vs = *ostrel.vscode;
    auto id = message.value("id", std::uint64_t(0));
    // An outcome the extension cannot be told is the user's to see.
    auto answer = [&](Value result) {
        if (!host.send(hosts::configuration_result_request(id, result)))
            ostrel.show_error("Workspace Settings", base::Error(unanswered_update(result)));
    };
    std::optional<fs::path> folder;
    if (vs.workspace)
        folder = fs::path(*vs.workspace);
    auto named = string_member(message, "directory");
    if (folder && named && fs::path(*named) != *folder)
        return answer(Value { { "error", std::string(workspace_changed) } });
    auto keys = off_limits_keys(ostrel, vs.registry && vs.registry->trusted());
    const Value* kept = vs.workspace ? profile_workspace_values(ostrel, *vs.workspace) : nullptr;
    Value result = hosts::write_workspace_update(message["update"], folder, kept, keys);
    answer(std::move(result));
}

hosts::StartContext start_context(Ostrel& ostrel)
{
    const auto& settings = ostrel.settings.settings.vscode;
    hosts::StartContext context;
    context.enabled = settings.enabled;
    context.preferred_node = settings.node;
    if (!ostrel.vscode->registry || !ostrel.vscode->registry->started())
        ostrel.vscode->node = settings.node;
    fs::path config = config_folder(ostrel);
    context.discover = [config, preferred = settings.node] {
        return runtimes::discover_node_executables(runtimes::DiscoveryPlaces::from_process(config), preferred);
    };
    context.verify_runtime = [config](const fs::path& node) {
        return runtimes::hold_node_runtime_lease(runtimes::node_runtimes_directory(config), node);
    };
    Value defaults = hosts::contributed_configuration(ostrel.vscode->installed, nullptr);
    const auto& catalog = ostrel.vscode->catalog;
    context.configuration_defaults = catalog ? catalog->default_values : std::move(defaults);
    bool trusted = ostrel.vscode->registry && ostrel.vscode->registry->trusted();
    context.restricted_configurations = off_limits_keys(ostrel, trusted);
    context.workspace_values = workspace_values(ostrel, ostrel.vscode->workspace, trusted);
    // Packages that a restricting policy would have to re-check against an approved copy
    // stay out: the program keeps no approved copies yet, so it refuses rather than guess.
    context.verify_package = [policy = settings::current_extension_policy()](const hosts::HostCandidate&) -> base::Result<void> {
        if (policy && settings::restricts_packages(*policy))
            return base::fail("An approved marketplace installation is required");
        return {};
    };
    context.overrides = settings.configuration.is_object() ? settings.configuration : Value::object();
    std::error_code ec;
    if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec)
        context.webview_exe = exe;
    context.native_git = host_git_workers();
    context.script = language::command_host_script();
    return context;
}

editor::EditorDocument* active_editor(Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    auto id = tab ? tab->editor_id() : std::nullopt;
    editor::EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    return document && (!document->member || untitled_identity(*document)) ? document : nullptr;
}

Value position_json(const text::Rope& rope, text::ByteCount offset)
{
    auto position = text::RopeExt::offset_to_position(rope, offset);
    return Value { { "line", position.row.value }, { "character", position.column.value } };
}

// The language id extensions select by (VS Code's, "shellscript" where the program says "bash").
std::string host_language_id(const editor::EditorDocument& document)
{
    return language::language_id_for_path(document.path, document.language.empty() ? std::string_view("text") : std::string_view(document.language));
}

// The editor as the host sees it: its file, language, version, text and selection.
Value editor_snapshot(const editor::EditorDocument& document, const gui::App& app)
{
    const auto& state = document.view.read(app);
    const text::Rope& rope = state.text();
    const auto& selection = state.selections().primary();
    Value out = Value::object();
    out["fileName"] = document.path.string();
    out["languageId"] = host_language_id(document);
    out["version"] = state.text_version();
    out["text"] = rope.to_string();
    out["anchor"] = position_json(rope, selection.tail());
    out["active"] = position_json(rope, selection.head());
    return out;
}

// The revision hosts send back with a text change: the document, its text version and its
// language (a new language is a new revision, so the hosts get its snapshot again).
std::string document_revision(const editor::EditorDocument& document, const gui::App& app)
{
    return fmt::format("{}:{}:{}", document.id, document.view.read(app).text_version(), host_language_id(document));
}

// The snapshot with what the mirror of the hosts reads besides: encoding, options, revision,
// uri, dirty flag.
Value shared_snapshot(const editor::EditorDocument& document, const gui::App& app)
{
    Value out = editor_snapshot(document, app);
    out["encoding"] = document.stamp.encoding.id();
    out["options"] = host_editor_options(document, app);
    out["revision"] = document_revision(document, app);
    auto uri = host_document_uri(document);
    out["uri"] = uri ? Value(*uri) : Value(nullptr);
    out["isDirty"] = !document.read_only && editor::has_unsaved_changes(document, app);
    return out;
}

// The open local editor document of a host's "file:" URI, or the untitled document whose
// URI is exactly this text; read-only copies are not found.
editor::EditorDocument* document_of_uri(Ostrel& ostrel, const std::optional<std::string>& uri)
{
    auto path = uri ? base::file_uri_to_path(*uri) : std::nullopt;
    if (!path) {
        if (uri)
            for (auto& [id, document] : ostrel.editors.documents)
                if (auto identity = untitled_identity(document); identity && !document.read_only && identity->uri == *uri)
                    return &document;
        return nullptr;
    }
    for (auto& [id, document] : ostrel.editors.documents)
        if (!document.member && !document.read_only && document.path == *path)
            return &document;
    return nullptr;
}

// The run's edits, when they apply to the editor exactly as it is: every position exact, no
// two overlapping; otherwise none, and the whole list is refused.
std::optional<std::vector<ui_base::input::state::Edit>> editor_edits(const text::Rope& rope, const Value& edits)
{
    std::vector<ui_base::input::state::Edit> out;
    auto offset = [&](const Value& position) -> std::optional<text::ByteCount> {
        if (!position.is_object() || !position["line"].is_number_unsigned() || !position["character"].is_number_unsigned())
            return std::nullopt;
        return text::RopeExt::position_to_offset(
            rope, text::Position { text::rows(position["line"].get<std::uint64_t>()), text::utf16(position["character"].get<std::uint64_t>()) },
            text::PositionRule::Exact);
    };
    for (const auto& edit : edits) {
        if (!edit.is_object() || !edit.contains("start") || !edit.contains("end") || !edit["text"].is_string())
            return std::nullopt;
        auto start = offset(edit["start"]);
        auto end = offset(edit["end"]);
        if (!start || !end || *end < *start)
            return std::nullopt;
        out.push_back({ { *start, *end }, edit["text"].get<std::string>() });
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::pair(a.range.start, a.range.end) < std::pair(b.range.start, b.range.end);
    });
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].range.start < out[i - 1].range.end)
            return std::nullopt;
    return out;
}

// The sink that sends a quick input's events to its host, with the input's id and the
// window's string keys back as the host's numbers.
dialogs::QuickInputSink quick_input_sink(std::weak_ptr<hosts::HostSink> prompts, std::uint64_t id)
{
    return [prompts = std::move(prompts), id](nlohmann::json event) {
        if (auto sink = prompts.lock())
            sink->post(host_quick_input_event(id, event));
    };
}

dialogs::QuickInputButton quick_button(const Value& button)
{
    dialogs::QuickInputButton out;
    out.id = std::to_string(button.value("id", std::uint64_t(0)));
    out.tooltip = button.value("label", std::string());
    out.back = button.value("back", false);
    if (auto location = button.find("location"); location != button.end() && location->is_number_unsigned())
        out.location = std::uint8_t(location->get<std::uint64_t>());
    if (auto toggled = button.find("toggled"); toggled != button.end() && toggled->is_boolean()) {
        out.toggle = true;
        out.checked = toggled->get<bool>();
    }
    if (auto icon = button.find("icon"); icon != button.end() && icon->is_object()) {
        out.theme_icon = string_member(*icon, "name");
        out.icon_light = string_member(*icon, "light");
        out.icon_dark = string_member(*icon, "dark");
    }
    return out;
}

std::vector<std::string> key_list(const Value& state, const char* name)
{
    std::vector<std::string> out;
    if (auto list = state.find(name); list != state.end() && list->is_array())
        for (const auto& key : *list)
            if (key.is_number_unsigned())
                out.push_back(std::to_string(key.get<std::uint64_t>()));
    return out;
}

dialogs::QuickInputFields quick_fields(const Value& state)
{
    dialogs::QuickInputFields out;
    out.kind = state.value("kind", std::string("input"));
    out.title = string_member(state, "title");
    out.prompt = string_member(state, "prompt");
    out.placeholder = string_member(state, "placeholder");
    if (auto step = state.find("step"); step != state.end() && step->is_number_unsigned())
        out.step = std::uint32_t(step->get<std::uint64_t>());
    if (auto total = state.find("totalSteps"); total != state.end() && total->is_number_unsigned())
        out.total_steps = std::uint32_t(total->get<std::uint64_t>());
    out.value = state.value("value", std::string());
    out.enabled = state.value("enabled", true);
    out.busy = state.value("busy", false);
    out.ignore_focus_out = state.value("ignoreFocusOut", false);
    out.password = state.value("password", false);
    out.match_on_description = state.value("matchOnDescription", false);
    out.match_on_detail = state.value("matchOnDetail", false);
    out.can_select_many = state.value("canSelectMany", false);
    out.keep_scroll_position = state.value("keepScrollPosition", false);
    out.view = string_member(state, "view");
    out.active = key_list(state, "active");
    out.selected = key_list(state, "selected");
    if (auto buttons = state.find("buttons"); buttons != state.end() && buttons->is_array())
        for (const auto& button : *buttons)
            out.buttons.push_back(quick_button(button));
    if (auto validation = state.find("validation"); validation != state.end() && validation->is_object())
        out.validation = std::pair { validation->value("severity", 3), validation->value("message", std::string()) };
    if (auto rows = state.find("rows"); rows != state.end() && rows->is_array()) {
        std::vector<dialogs::QuickInputRow> list;
        for (const auto& row : *rows) {
            dialogs::QuickInputRow item;
            item.id = std::to_string(row.value("id", std::uint64_t(0)));
            item.label = row.value("label", std::string());
            item.description = string_member(row, "description");
            item.detail = string_member(row, "detail");
            item.separator = row.value("separator", false);
            item.always_show = row.value("alwaysShow", false);
            item.context = string_member(row, "context");
            if (auto buttons = row.find("buttons"); buttons != row.end() && buttons->is_array())
                for (const auto& button : *buttons)
                    item.buttons.push_back(quick_button(button));
            list.push_back(std::move(item));
        }
        out.rows = std::move(list);
    }
    return out;
}

dialogs::QuickInput* open_quick_input(Ostrel& ostrel, std::uint64_t id)
{
    const auto& state = ostrel.modal.surface.state;
    auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    return quick && quick->input && quick->input->id() == id ? quick->input.get() : nullptr;
}

// The part of an input box's value the host selects ("valueSelection", in UTF-16 units), as
// bytes of the text the window's input holds.
void select_host_input_value(Ostrel& ostrel, std::uint64_t id, const Value& state, gui::Context<Ostrel>& cx)
{
    auto selection = state.find("valueSelection");
    if (selection == state.end() || !selection->is_array() || selection->size() != 2 || !(*selection)[0].is_number_unsigned()
        || !(*selection)[1].is_number_unsigned())
        return;
    hosts::QuickInputState fields;
    fields.kind = state.value("kind", std::string("input"));
    fields.value_selection = std::pair((*selection)[0].get<std::uint64_t>(), (*selection)[1].get<std::uint64_t>());
    auto* input = open_quick_input(ostrel, id);
    if (!input || !ostrel.modal.input)
        return;
    fields.value = ostrel.modal.surface.input_text;
    auto bytes = hosts::input_selection_bytes(fields);
    if (!bytes)
        return;
    ostrel.modal.input->update(cx.app(), [&](ui_base::input::state::TextInputState& s, auto& c) {
        s.select_range(text::ByteCount(bytes->first), text::ByteCount(bytes->second), c);
    });
}

void apply_prompt(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const Value& request,
                  gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = request.value("id", std::uint64_t(0));
    auto op = request.value("op", std::string());
    auto command = request.find("command");
    std::optional<std::uint64_t> owner;
    if (command != request.end() && command->is_number_unsigned())
        owner = command->get<std::uint64_t>();
    auto state = request.find("state");
    if (op == "show") {
        host.quick_input = hosts::HostWait { owner };
        if (state == request.end() || !state->is_object())
            return;
        auto input = std::make_shared<dialogs::QuickInput>(id, quick_input_sink(host.prompts, id), quick_fields(*state));
        bool other_open = ostrel.modal.surface.state && !std::holds_alternative<dialogs::QuickInputModal>(*ostrel.modal.surface.state);
        ostrel.modal.surface.show_quick_input(input);
        if (!other_open) {
            open_modal_input(ostrel, window, cx, input->value());
            select_host_input_value(ostrel, id, *state, cx);
        }
        (void)host_id;
    } else if (op == "update") {
        if (!host.quick_input || state == request.end() || !state->is_object() || !open_quick_input(ostrel, id))
            return;
        std::vector<std::string> fields;
        if (auto list = request.find("fields"); list != request.end() && list->is_array())
            for (const auto& field : *list)
                if (field.is_string())
                    fields.push_back(field.get<std::string>());
        auto next = quick_fields(*state);
        ostrel.modal.surface.update_quick_input(id, [&](dialogs::QuickInput& input) { input.update(std::move(next), fields); });
        if (std::find(fields.begin(), fields.end(), "value") != fields.end())
            if (auto* input = open_quick_input(ostrel, id); input && input->value() != ostrel.modal.surface.input_text)
                set_modal_input(ostrel, window, cx, input->value());
        if (std::find(fields.begin(), fields.end(), "valueSelection") != fields.end())
            select_host_input_value(ostrel, id, *state, cx);
    } else if (op == "hide") {
        host.quick_input.reset();
        if (open_quick_input(ostrel, id)) {
            ostrel.modal.surface.dismiss();
            focus_active_pane(ostrel, window);
        }
    }
}

std::vector<std::string> message_actions(const Value& request)
{
    std::vector<std::string> actions;
    if (auto list = request.find("actions"); list != request.end() && list->is_array())
        for (const auto& action : *list)
            if (action.is_string())
                actions.push_back(action.get<std::string>());
    return actions;
}

std::optional<std::uint64_t> message_owner(const Value& request)
{
    if (auto command = request.find("command"); command != request.end() && command->is_number_unsigned())
        return command->get<std::uint64_t>();
    return std::nullopt;
}

std::string message_text(const Value& request)
{
    auto message = request.value("message", std::string());
    auto detail = string_member(request, "detail");
    return detail && !detail->empty() ? fmt::format("{}\n{}", message, *detail) : message;
}

// The name a message shows for its extension: the display name of the installed one.
std::string message_extension_name(const Ostrel& ostrel, const std::string& extension)
{
    for (const auto& installed : ostrel.vscode->installed)
        if (installed.identity == extension)
            return installed.display_name;
    return extension;
}

// The name of a host's message among the window's prompt notifications.
std::string message_key(std::uint64_t host_id, std::uint64_t id) { return fmt::format("vscode:{}:{}", host_id, id); }

// The answers that come back from the shown messages' notifications, by message key.
struct MessageAnswers {
    std::map<std::string, base::Receiver<std::optional<std::uint32_t>>> receivers;
};

// The message with actions as the prompt notification that waits for its answer.
void open_message_prompt(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const Value& request,
                         gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = request.value("id", std::uint64_t(0));
    auto extension = request.value("extension", std::string("VS Code extension"));
    host.messages[id] = hosts::HostWait { message_owner(request) };
    auto severity = request.value("severity", std::string("info"));
    auto [sender, answer] = base::channel<std::optional<std::uint32_t>>();
    // The answer wakes the frame that hands it to the host.
    answer.set_wake(frame_waker(window, ostrel.wake_queued));
    std::string key = message_key(host_id, id);
    window.window_state<MessageAnswers>().receivers.insert_or_assign(key, std::move(answer));
    PromptNotificationRequest prompt { .key = key,
                                       .title = fmt::format("{} · {}",
                                                            severity == "error"     ? "Error"
                                                            : severity == "warning" ? "Warning"
                                                                                    : "Information",
                                                            message_extension_name(ostrel, extension)),
                                       .message = request.value("message", std::string()),
                                       .buttons = message_actions(request),
                                       .detail = string_member(request, "detail"),
                                       .severity = std::uint8_t(severity == "error" ? 2 : severity == "warning" ? 1 : 0),
                                       .response = std::move(sender) };
    show_prompt_notification(std::move(prompt), window, cx);
    ostrel.vscode->messages.push_back({ host_id, id });
}

// A question can show only when nothing else holds the window: no dialog, no notice, no
// question of the hosts already showing.
bool message_can_show(const Ostrel& ostrel, gui::Window& window)
{
    return !ostrel.modal.surface.state && ostrel.notices.empty() && ostrel.vscode->messages.empty()
        && !prompt_notification_shown(window) && !ostrel.session.closed;
}

void show_message(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const Value& request,
                  gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = request.value("id", std::uint64_t(0));
    auto severity = request.value("severity", std::string("info"));
    auto extension = request.value("extension", std::string("VS Code extension"));
    auto message = request.value("message", std::string());
    auto log = commands_log(ostrel, extension);
    if (severity == "error")
        state::log_channel_line(log, message);
    else
        state::log_memory_line(log, message);
    if (message_actions(request).empty()) {
        // Nothing to choose: the message shows and the extension hears that it was dismissed.
        // An error too is a card of the extension's, never a notice that holds the window.
        show_extension_message(extension,
                               fmt::format("{} · {}",
                                           severity == "error"     ? "Error"
                                           : severity == "warning" ? "Warning"
                                                                   : "Information",
                                           message_extension_name(ostrel, extension)),
                               message_text(request), std::uint8_t(severity == "error" ? 2 : severity == "warning" ? 1 : 0),
                               window, cx.app());
        if (severity != "error")
            ostrel.notices.set_status_text(message);
        host.send(hosts::message_choice_request(id, std::nullopt));
        return;
    }
    auto& waiting = ostrel.vscode->waiting_messages;
    if (!waiting.empty() || !message_can_show(ostrel, window)) {
        // The window is busy with something else: the question waits its turn, and the command
        // that asked it does not time out meanwhile.
        host.messages[id] = hosts::HostWait { message_owner(request) };
        waiting.push_back({ host_id, request });
        return;
    }
    open_message_prompt(ostrel, host_id, host, request, window, cx);
}

void apply_progress(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const Value& request)
{
    auto& shown = ostrel.vscode->progress;
    auto kind = request.value("kind", std::string());
    auto id = request.value("id", std::uint64_t(0));
    auto same = [&](const HostProgress& p) { return p.host == host_id && p.id == id; };
    if (kind == "begin") {
        std::optional<std::uint64_t> owner;
        if (auto command = request.find("command"); command != request.end() && command->is_number_unsigned())
            owner = command->get<std::uint64_t>();
        host.progress[id] = hosts::HostWait { owner };
        HostProgress item { host_id, id, {}, std::chrono::steady_clock::now() };
        item.shown.title = request.value("title", std::string());
        item.shown.detailed = request.value("notification", false);
        // Only a notification can be cancelled from the window.
        item.shown.cancellable = item.shown.detailed && request.value("cancellable", false);
        shown.push_back(std::move(item));
        ++ostrel.vscode->revision;
    } else if (kind == "report") {
        auto found = std::find_if(shown.begin(), shown.end(), same);
        if (!host.progress.contains(id) || found == shown.end())
            return;
        if (auto message = request.find("message"); message != request.end() && message->is_string())
            found->shown.message = message->get<std::string>();
        if (auto percent = request.find("percent"); percent != request.end() && percent->is_number())
            found->shown.percentage = percent->get<double>();
    } else if (kind == "end") {
        host.progress.erase(id);
        std::erase_if(shown, same);
        ++ostrel.vscode->revision;
    }
}

void finish_command(Ostrel& ostrel, const hosts::Reply& done)
{
    auto& vs = *ostrel.vscode;
    auto id = done.message.value("id", std::uint64_t(0));
    if (!vs.registry->end_command(id))
        return;
    if (ostrel.notices.status_text() == running_extension_status)
        ostrel.notices.set_status_text("");
    if (auto error = hosts::done_error(done)) {
        base::Error failure(error->stack && !error->stack->empty() ? *error->stack : error->message);
        if (error->stack && !error->stack->empty())
            failure = std::move(failure).context(error->message);
        ostrel.show_error("Error", failure);
    }
}

// A document request of any host, command or language: the answer goes back through its sink.
void answer_document_request(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event,
                             gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto id = event.value("id", std::uint64_t(0));
    auto action = event.value("action", std::string());
    if (answer_host_document(ostrel, sink, event, window, cx))
        return;
    auto answer = [&](Value value) { sink->post(Value { { "kind", "documentResponse" }, { "id", id }, { "value", std::move(value) } }); };
    auto refuse = [&](std::string error) { sink->post(Value { { "kind", "documentResponse" }, { "id", id }, { "error", std::move(error) } }); };
    if (auto languages = answer_language_request(ostrel, event, window.app())) {
        if (*languages)
            answer(std::move(**languages));
        else
            refuse(languages->error().message());
        return;
    }
    auto& platform = window.app().platform();
    if (action == "edit") {
        // Applied only to the text the host computed against: another revision, a document
        // that closed or edits that do not fit answer null and change nothing.
        editor::EditorDocument* document = document_of_uri(ostrel, string_member(event, "uri"));
        if (!document || document->read_only || string_member(event, "revision") != document_revision(*document, cx.app()))
            return answer(nullptr);
        auto edits = editor_edits(document->view.read(cx.app()).text(), event.value("edits", Value::array()));
        if (!edits)
            return answer(nullptr);
        document->view.update(cx.app(), [&](ui_base::input::state::EditorState& s, auto& c) { s.apply_edits(std::move(*edits), window, c); });
        answer(shared_snapshot(*document, cx.app()));
    } else if (action == "save") {
        // A clean document answers at once; otherwise the save starts and its end answers
        // (`answer_finished_saves`), the host's deadline waiting meanwhile.
        editor::EditorDocument* document = document_of_uri(ostrel, string_member(event, "uri"));
        auto& pending = ostrel.vscode->saves;
        bool waiting = document && std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.document == document->id; });
        if (!document || document->saving || waiting || event.value("saveAs", false))
            return answer(nullptr);
        if (!editor::has_unsaved_changes(*document, cx.app()))
            return answer(shared_snapshot(*document, cx.app()));
        save_editor(ostrel, document->id, std::nullopt, false, cx);
        if (!document->saving)
            return answer(nullptr);
        ++sink->deferred_answers;
        pending.push_back({ sink, id, document->id });
    } else if (action == "dirty") {
        Value uris = Value::array();
        bool untitled = event.value("includeUntitled", false);
        for (const auto& [key, document] : ostrel.editors.documents)
            if ((!document.member || (untitled && untitled_identity(document))) && editor::has_unsaved_changes(document, cx.app()))
                if (auto uri = host_document_uri(document))
                    uris.push_back(*uri);
        answer(std::move(uris));
    } else if (action == "readClipboard") {
        auto item = platform.read_from_clipboard();
        answer(item ? Value(item->text) : Value(""));
    } else if (action == "writeClipboard") {
        auto value = string_member(event, "value");
        if (!value)
            return refuse("Expected clipboard text");
        platform.write_to_clipboard(gui::ClipboardItem { *value });
        answer(nullptr);
    } else {
        refuse(fmt::format("Unsupported document request {}", action));
    }
}

// Output channels of command hosts, kept apart from those of language hosts by the top bit.
constexpr std::uint64_t output_host(std::uint64_t host) { return host | (std::uint64_t(1) << 63); }

// The key of a host's status items and decorations: a command host's plain id, a language
// host's generation with bit 62, so that the two never meet.
constexpr std::uint64_t host_items_key(std::uint64_t output_id)
{
    constexpr std::uint64_t command = std::uint64_t(1) << 63;
    return (output_id & command) ? output_id & ~command : output_id | (std::uint64_t(1) << 62);
}

void apply_window_event(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const Value& event,
                        gui::Window& window, gui::Context<Ostrel>& cx)
{
    dispatch_host_window_event(ostrel, output_host(host_id), host.sink, event, window, cx);
}

// An extension changes one of the user's settings: the `vscode.configuration` member of
// settings.json takes it (inside "[language]" for a language's value); every host then gets
// the new values from the settings change.
void update_user_setting(Ostrel& ostrel, hosts::CommandHost& host, const Value& message)
{
    auto id = message.value("id", std::uint64_t(0));
    Value answer = hosts::write_user_update(message["update"], ostrel.workspace.borrow_mut()->settings(), settings::unix_now());
    if (!host.send(hosts::configuration_result_request(id, answer)))
        ostrel.show_error("User Settings", base::Error(unanswered_update(answer)));
}

// An edit of the running command's editor: applied when the editor still holds the version
// the host edited, and answered with the new snapshot as the mirror reads it (its revision too), or null.
void apply_editor_edit(Ostrel& ostrel, hosts::CommandHost& host, const Value& message, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    auto id = message.value("id", std::uint64_t(0));
    auto serial = message.value("serial", std::uint64_t(0));
    const auto& running = vs.registry->running_command();
    editor::EditorDocument* document = vs.run_editor ? ostrel.editors.documents.find(*vs.run_editor) : nullptr;
    // The run's status says why its edit did not go in; the host learns it from the null.
    auto refuse = [&] {
        if (ostrel.notices.status_text() == running_extension_status)
            ostrel.notices.set_status_text(std::string(editor_edit_rejected));
        host.send(hosts::ack_request(id, serial, nullptr));
    };
    if (!running || running->id != id || !document || document->read_only) {
        refuse();
        return;
    }
    const auto& state = document->view.read(cx.app());
    auto edits = state.text_version() == message.value("version", std::uint64_t(0)) ? editor_edits(state.text(), message["edits"])
                                                                                    : std::nullopt;
    if (!edits) {
        refuse();
        return;
    }
    document->view.update(cx.app(), [&](ui_base::input::state::EditorState& s, auto& c) { s.apply_edits(std::move(*edits), window, c); });
    host.send(hosts::ack_request(id, serial, shared_snapshot(*document, cx.app())));
}

// A workspace edit of the running command: applied while its editor holds the version the
// edit started from, all or nothing; answered like an editor edit. A refusal is logged.
void apply_workspace_edit_reply(Ostrel& ostrel, hosts::CommandHost& host, const Value& message, gui::Window& window,
                                gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    auto id = message.value("id", std::uint64_t(0));
    auto serial = message.value("serial", std::uint64_t(0));
    auto refusal = workspace_edit_refusal(ostrel, id, message.value("version", std::uint64_t(0)), cx.app());
    auto applied = refusal ? base::Result<void>(tl::unexpected(base::Error(std::string(*refusal))))
                           : apply_host_workspace_edit(ostrel, host.sink, message.value("files", Value::array()), window, cx);
    editor::EditorDocument* document = vs.run_editor ? ostrel.editors.documents.find(*vs.run_editor) : nullptr;
    if (!applied)
        state::log_channel_line(commands_log(ostrel, "ostrel"), fmt::format("Workspace edit rejected: {}", applied.error().chain()));
    host.send(hosts::ack_request(id, serial, applied && document ? shared_snapshot(*document, cx.app()) : Value(nullptr)));
}

void apply_reply(Ostrel& ostrel, std::uint64_t host_id, hosts::CommandHost& host, const hosts::Reply& reply,
                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    const Value& message = reply.message;
    switch (reply.kind) {
    case hosts::ReplyKind::Done: finish_command(ostrel, reply); break;
    case hosts::ReplyKind::Prompt: apply_prompt(ostrel, host_id, host, message["request"], window, cx); break;
    case hosts::ReplyKind::ShowMessage: show_message(ostrel, host_id, host, message["request"], window, cx); break;
    case hosts::ReplyKind::Progress: apply_progress(ostrel, host_id, host, message["request"]); break;
    case hosts::ReplyKind::Context: {
        auto key = message.value("key", std::string());
        auto value = message.find("value");
        if (value == message.end() || value->is_null())
            host.context_keys.erase(key);
        else
            host.context_keys[key] = *value;
        ++ostrel.vscode->revision; // the palette reads the keys again
        break;
    }
    case hosts::ReplyKind::Log:
        state::log_memory_line(commands_log(ostrel, message.value("extension", std::string())), message.value("message", std::string()));
        break;
    case hosts::ReplyKind::Window: apply_window_event(ostrel, host_id, host, message["event"], window, cx); break;
    case hosts::ReplyKind::SaveListeners: host.save_listeners = message.value("active", false); break;
    case hosts::ReplyKind::Edit: apply_editor_edit(ostrel, host, message, window, cx); break;
    case hosts::ReplyKind::WorkspaceEdit: apply_workspace_edit_reply(ostrel, host, message, window, cx); break;
    case hosts::ReplyKind::UpdateConfiguration: update_workspace_setting(ostrel, host, message); break;
    case hosts::ReplyKind::UpdateUserConfiguration: update_user_setting(ostrel, host, message); break;
    case hosts::ReplyKind::Filesystem: apply_filesystem_message(ostrel, host, message["message"], cx); break;
    case hosts::ReplyKind::SaveEdits: {
        // Kept for the save that asked, from the hosts it asked only.
        auto wait = ostrel.vscode->will_saves.find(message.value("id", std::uint64_t(0)));
        if (wait != ostrel.vscode->will_saves.end() && wait->second.asked.contains(host_id))
            wait->second.batches[host_id] = message.value("batches", Value::array());
        break;
    }
    }
}

// Saves that hosts asked for, once they ended: the saved document's snapshot, or null when
// the save failed or the editor went.
void answer_finished_saves(Ostrel& ostrel, const gui::App& app)
{
    auto& vs = *ostrel.vscode;
    std::erase_if(vs.saves, [&](const PendingHostSave& pending) {
        const editor::EditorDocument* document = ostrel.editors.documents.find(pending.document);
        // The save's own question (the file changed, or exists) keeps the reply waiting.
        if (document && (document->saving || save_dialog_open(ostrel, pending.document)))
            return false;
        if (auto sink = pending.host.lock()) {
            Value value = document && !editor::has_unsaved_changes(*document, app) ? shared_snapshot(*document, app) : Value(nullptr);
            sink->post(Value { { "kind", "documentResponse" }, { "id", pending.request }, { "value", std::move(value) } });
            --sink->deferred_answers;
        }
        return true;
    });
}

// The answers of the shown messages go to their hosts (none: closed without a button, or the
// notification went without answering); a message whose host ended is taken off the window.
bool collect_message_answers(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    auto& receivers = window.window_state<MessageAnswers>().receivers;
    std::size_t before = vs.messages.size();
    std::erase_if(vs.messages, [&](const PendingHostMessage& pending) {
        std::string key = message_key(pending.host, pending.id);
        auto* host = vs.registry->host(pending.host);
        auto receiver = receivers.find(key);
        if (!host || receiver == receivers.end()) {
            answer_prompt_notification(key, std::nullopt, window, cx.app());
            if (receiver != receivers.end())
                receivers.erase(receiver);
            return true;
        }
        // Read after the check: an answer sent before its sender went is still queued.
        bool gone = receiver->second.disconnected();
        std::optional<std::optional<std::uint32_t>> answer = receiver->second.try_recv();
        if (!answer && !gone)
            return false;
        std::optional<std::uint64_t> choice;
        if (answer && *answer)
            choice = **answer;
        receivers.erase(receiver);
        host->messages.erase(pending.id);
        host->send(hosts::message_choice_request(pending.id, choice));
        return true;
    });
    return vs.messages.size() != before;
}

// The oldest question that waited for the window opens once nothing else holds it; those whose
// host ended are dropped. True when one opened.
bool open_waiting_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    std::erase_if(vs.waiting_messages, [&](const WaitingHostMessage& m) { return !vs.registry->host(m.host); });
    if (vs.waiting_messages.empty() || !message_can_show(ostrel, window)) {
        // The question that shows counts those behind it.
        if (!vs.messages.empty())
            set_prompt_more(message_key(vs.messages.back().host, vs.messages.back().id), vs.waiting_messages.size(), window,
                            cx.app());
        return false;
    }
    WaitingHostMessage next = std::move(vs.waiting_messages.front());
    vs.waiting_messages.pop_front();
    open_message_prompt(ostrel, next.host, *vs.registry->host(next.host), next.request, window, cx);
    set_prompt_more(message_key(next.host, next.request.value("id", std::uint64_t(0))), vs.waiting_messages.size(), window,
                    cx.app());
    return true;
}

} // namespace

Value host_document_snapshot(const editor::EditorDocument& document, const gui::App& app) { return shared_snapshot(document, app); }

bool send_to_extension_language_host(Ostrel& ostrel, const hosts::HostExtension& extension, language::ClientMessage message)
{
    auto folder = workspace_directory(ostrel);
    if (!folder)
        return false;
    bool trusted = !ostrel.is_restricted(panels::PanelLocation::local(*folder));
    if (!trusted && !extension.untrusted_supported)
        return false;
    auto connection = start_extension_language_host(ostrel, extension.identity, fs::path(*folder), trusted);
    if (!connection)
        return false;
    auto sent = connection->send(std::move(message));
    if (!sent)
        state::log_channel_line(commands_log(ostrel, extension.identity), sent.error().chain());
    return sent.has_value();
}

std::optional<std::string_view> workspace_edit_refusal(const Ostrel& ostrel, std::uint64_t run, std::uint64_t version, const gui::App& app)
{
    const auto& vs = *ostrel.vscode;
    if (!vs.run_editor)
        return "This operation requires an editor";
    const editor::EditorDocument* document = ostrel.editors.documents.find(*vs.run_editor);
    if (!document)
        return "Editor closed";
    const auto* running = vs.registry ? &vs.registry->running_command() : nullptr;
    if (!running || !*running || (*running)->id != run)
        return "The originating command changed";
    if (document->view.read(app).text_version() != version)
        return "The source document changed";
    return std::nullopt;
}

std::string host_document_revision(const editor::EditorDocument& document, const gui::App& app) { return document_revision(document, app); }

editor::EditorDocument* host_document_of_uri(Ostrel& ostrel, const std::optional<std::string>& uri) { return document_of_uri(ostrel, uri); }
Value vscode_editor_snapshot(const editor::EditorDocument& document, const gui::App& app) { return editor_snapshot(document, app); }

void dispatch_host_window_event(Ostrel& ostrel, std::uint64_t output_id, const std::shared_ptr<hosts::HostSink>& sink,
                                const Value& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode)
        ostrel.vscode = std::make_shared<VSCodeExtensions>();
    auto& vs = *ostrel.vscode;
    auto kind = event.value("kind", std::string());
    if (kind == "catalog") {
        auto catalog = hosts::read_host_record<hosts::Catalog>(event.value("catalog", Value::object()));
        if (catalog) {
            vs.routes.on_catalog(sink, std::move(*catalog));
            push_diagnostics_to_hosts(ostrel);
        }
    } else if (kind == "diagnostics") {
        share_host_diagnostics(ostrel, sink, event);
    } else if (kind == "route") {
        if (auto route = hosts::read_host_record<hosts::RouteEvent>(event))
            vs.routes.on_route(sink, *route);
    } else if (kind == "result") {
        vs.routes.on_result(sink, event);
    } else if (kind == "document") {
        answer_document_request(ostrel, sink, event, window, cx);
    } else if (kind == "decorations") {
        apply_host_decorations(ostrel, host_items_key(output_id), event, window.app());
    } else if (kind == "fileDecorations") {
        apply_file_decorations_event(ostrel, output_id, sink, event, cx);
    } else if (kind == "commentRule") {
        if (auto applied = apply_comment_rule(vs.comment_rules, sink, event); !applied)
            state::log_channel_line(commands_log(ostrel, "ostrel"), applied.error().context(std::string(hosts::reading_reply_context)).chain());
    } else if (kind == "transferProviders") {
        if (auto applied = apply_transfer_providers(vs.transfer_providers, sink, event); !applied)
            state::log_channel_line(commands_log(ostrel, "ostrel"), applied.error().context(std::string(hosts::reading_reply_context)).chain());
        else
            cx.notify(); // the editors take Copy and Paste over only while a host has providers
    } else if (kind == "folds") {
        apply_host_folds(ostrel, sink, event, cx);
    } else if (kind == "transferOffers") {
        apply_transfer_offers(ostrel, sink, event, window, cx);
    } else if (kind == "transferResult") {
        apply_transfer_result(ostrel, sink, event, window, cx);
    } else if (kind == "status") {
        std::uint64_t key = host_items_key(output_id);
        ostrel.status_items.hosts[key] = [weak = std::weak_ptr<hosts::HostSink>(sink)](nlohmann::json click) {
            if (auto live = weak.lock())
                live->post(Value::parse(click.dump()));
        };
        ostrel.status_items.sinks[key] = sink;
        if (auto applied = apply_status_event(ostrel.status_items, key, nlohmann::json::parse(event.dump())); !applied)
            state::log_channel_line(commands_log(ostrel, "ostrel"), applied.error().message());
        cx.notify();
    } else if (kind == "terminal") {
        apply_terminal_event(ostrel, sink, event, window, cx);
    } else if (kind == "timeline") {
        apply_timeline_window_event(ostrel, sink, event, cx);
    } else if (kind == "review") {
        apply_review_event(ostrel, sink, event, window, cx);
    } else if (kind == "reviewSent") {
        apply_review_sent(ostrel, sink, event, window, cx);
    } else if (kind == "secret") {
        apply_secret_event(ostrel, sink, event);
    } else if (kind == "webview") {
        // Panels of either host: a language host's restored or created panel shows the same.
        handle_webview_event(ostrel, sink, event, window, cx);
    } else if (kind == "custom") {
        handle_custom_event(ostrel, sink, event, window, cx);
    } else if (kind == "output") {
        if (auto output = hosts::read_output_event(event))
            apply_output_event(ostrel, output_id, *output, window, cx);
        else
            state::log_channel_line(commands_log(ostrel, "ostrel"), output.error().context(std::string(hosts::reading_reply_context)).chain());
    }
}

void scan_vscode_extensions(Ostrel& ostrel, gui::App& app)
{
    if (!ostrel.vscode)
        ostrel.vscode = std::make_shared<VSCodeExtensions>();
    auto& vs = *ostrel.vscode;
    // What the scan keeps out and lists for the hosts depends on what the user enabled too.
    if (vs.scanned && vs.scanned_enabled == ostrel.settings.settings.vscode.enabled)
        return;
    vs.scanned = true;
    const bool again = !vs.installed.empty();
    vs.catalogue_revision = ostrel.workspace.borrow()->extensions_revision;
    std::vector<std::string> problems;
    vs.facts = {};
    // One reading of the extensions folder serves both the hosts' list and the editors'
    // manifests below: both want the folder as it is now, and reading it twice in a row
    // would only cost the window's frame.
    const auto extensions_folder = config_folder(ostrel) / "extensions";
    const packages::InstalledMap catalogue = packages::scan_installed_extensions(extensions_folder);
    vs.installed = hosts::scan_vscode_extensions(extensions_folder, catalogue,
        packages::display_locale(ostrel.settings.settings.vscode.locale), ostrel.settings.settings.vscode.enabled, problems,
        &vs.facts);
    vs.scanned_enabled = ostrel.settings.settings.vscode.enabled;
    vs.catalog = std::make_shared<const hosts::ExtensionCatalog>(std::move(vs.facts.catalog));
    vs.facts.catalog = {};
    for (const auto& problem : problems)
        state::log_channel_line(commands_log(ostrel, "ostrel"), problem);
    refresh_editor_languages(ostrel, app, installed_manifests(catalogue));
    // Each binding applies while its marker word is in the root's key context, which holds
    // the markers whose when-clause and command enablement hold (`vscode_key_context`).
    std::vector<gui::KeyBinding> bindings;
    for (const auto& extension : vs.installed) {
        if (!enabled(ostrel, extension.identity))
            continue;
        for (const auto& command : extension.commands)
            for (const auto& binding : command.key_bindings) {
                auto loaded = gui::KeyBinding::load(binding.keystrokes, commands::ExtensionShortcut { command.action_id, binding.action_name },
                                                    std::string_view(binding.action_name));
                if (loaded)
                    bindings.push_back(std::move(*loaded));
                else
                    state::log_channel_line(commands_log(ostrel, extension.identity),
                                            fmt::format("Key binding {} of {}: {}", binding.keystrokes, command.command_id,
                                                        loaded.error().chain()));
            }
    }
    if (!bindings.empty() || again)
        commands::rebuild_keymap(app.keymap(), std::move(bindings));
    ++vs.revision;
    hand_over_host_packages(ostrel);
}

namespace {

// The newest cancellable task of a language host, when it began after the command hosts' one.
const HostMessages::RunningProgress* newer_language_host_task(const Ostrel& ostrel, const HostProgress* command)
{
    const auto* task = cancellable_host_progress(ostrel);
    return task && (!command || task->began > command->began) ? task : nullptr;
}

} // namespace

std::vector<commands::PaletteEntry> vscode_palette_entries(const Ostrel& ostrel, const gui::App& app)
{
    std::vector<commands::PaletteEntry> out;
    if (!ostrel.vscode)
        return out;
    Value context = vscode_context(ostrel, app);
    const HostProgress* progress = cancellable_progress(ostrel);
    if (const auto* task = newer_language_host_task(ostrel, progress))
        out.push_back({ std::string(cancel_progress_command), fmt::format("Cancel {}", task->shown.title), "VS Code", std::nullopt });
    else if (progress)
        out.push_back({ std::string(cancel_progress_command), fmt::format("Cancel {}", progress->shown.title), "VS Code", std::nullopt });
    for (const auto& extension : ostrel.vscode->installed) {
        if (!enabled(ostrel, extension.identity))
            continue;
        for (const auto& command : extension.commands)
            if (command.shown_in_palette(context) && command.enablement.evaluate(context))
                out.push_back({ command.action_id, command.title, "VS Code", command.default_title });
    }
    return out;
}

namespace {

const editor::EditorDocument* front_editor(const Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    auto id = tab ? tab->editor_id() : std::nullopt;
    return id ? ostrel.editors.documents.find(*id) : nullptr;
}

void add_setting_context(Value& context, const std::string& key, const Value& user, const Value& defaults)
{
    std::string name = key.substr(std::string_view("config.").size());
    if (auto found = user.find(name); found != user.end())
        context[key] = *found;
    else if (auto fallback = defaults.find(name); fallback != defaults.end())
        context[key] = *fallback;
}

} // namespace

Value vscode_context(const Ostrel& ostrel, const gui::App& app)
{
    Value context = Value::object();
    context["isLinux"] = true;
    context["isMac"] = false;
    context["isWindows"] = false;
    context["isWeb"] = false;
    if (!ostrel.vscode)
        return context;
    const auto& vs = *ostrel.vscode;
    if (vs.registry) {
        for (const auto& [id, host] : vs.registry->hosts())
            for (const auto& [key, value] : host.context_keys)
                context[key] = value;
        context["isWorkspaceTrusted"] = vs.registry->trusted();
    }
    // The keys the language hosts' extensions set ("ostrel/setContext"), as the command hosts'.
    for (const auto& [generation, sink] : ostrel.language.host_window.routing)
        if (auto state = language_host_state(ostrel, generation)) {
            std::lock_guard lock(state->mutex);
            for (const auto& [key, value] : state->context)
                context[key] = Value::parse(value.dump());
        }
    context["workspaceFolderCount"] = vs.workspace ? 1 : 0;
    bool modal = ostrel.modal.surface.state.has_value();
    if (const editor::EditorDocument* document = front_editor(ostrel)) {
        const auto& state = document->view.read(app);
        const auto& selection = state.selections().primary();
        std::string language = document->language.empty() ? std::string("plaintext") : document->language;
        context["editorIsOpen"] = true;
        context["editorFocus"] = !modal;
        context["editorTextFocus"] = !modal;
        context["textInputFocus"] = !modal;
        context["editorLangId"] = language;
        context["editorReadonly"] = document->read_only;
        context["editorHasSelection"] = selection.head() != selection.tail();
        context["resourceLangId"] = language;
        context["resourceScheme"] = "file";
        context["resourcePath"] = document->path.string();
        context["resourceFilename"] = document->path.filename().string();
        context["resourceDirname"] = document->path.parent_path().string();
        context["resourceExtname"] = document->path.extension().string();
    }
    // Settings read by a condition ("config.editor.tabSize"): the user's value, else the
    // extension's default.
    std::set<std::string> keys;
    for (const auto& extension : vs.installed)
        for (const auto& key : extension.context_keys)
            if (key.starts_with("config."))
                keys.insert(key);
    if (!keys.empty()) {
        const Value& user = ostrel.settings.settings.vscode.configuration;
        Value defaults = vs.catalog ? vs.catalog->default_values : hosts::contributed_configuration(vs.installed, nullptr);
        for (const auto& key : keys)
            add_setting_context(context, key, user.is_object() ? user : Value::object(), defaults);
    }
    return context;
}

std::string vscode_key_context(const Ostrel& ostrel, const gui::App& app)
{
    std::string words;
    if (!ostrel.vscode)
        return words;
    std::optional<Value> context;
    for (const auto& extension : ostrel.vscode->installed) {
        if (!enabled(ostrel, extension.identity))
            continue;
        for (const auto& command : extension.commands) {
            if (command.key_bindings.empty())
                continue;
            if (!context)
                context = vscode_context(ostrel, app);
            if (!command.enablement.evaluate(*context))
                continue;
            for (const auto& binding : command.key_bindings)
                if (binding.when.evaluate(*context))
                    words += " " + binding.action_name;
        }
    }
    return words;
}

void run_vscode_key_binding(Ostrel& ostrel, const commands::ExtensionShortcut& shortcut, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode)
        return;
    for (const auto& extension : ostrel.vscode->installed)
        for (const auto& command : extension.commands)
            if (command.action_id == shortcut.command)
                for (const auto& binding : command.key_bindings)
                    if (binding.action_name == shortcut.marker) {
                        run_vscode_command(ostrel, command.action_id, window, cx, binding.args);
                        return;
                    }
}

bool vscode_command_runnable(const Ostrel& ostrel, std::string_view command)
{
    // The availability check hands the id over with or without its "vscode:".
    if (command == cancel_progress_command || command == cancel_progress_command.substr(vscode_command_prefix.size()))
        return cancellable_progress(ostrel) != nullptr || cancellable_host_progress(ostrel) != nullptr;
    auto name = split_id(command);
    if (name && language_host_offers_command(ostrel, name->command))
        return true;
    if (!name || !ostrel.vscode || !enabled(ostrel, name->extension))
        return false;
    const auto& installed = ostrel.vscode->installed;
    return std::any_of(installed.begin(), installed.end(), [&](const hosts::HostExtension& e) { return e.identity == name->extension; });
}

namespace {

// A view of an extension that runs in a language host opens in that extension's host, started
// for the workspace folder when none runs: the editor's host may be another extension's.
// False for other commands and for an editor served by that extension, whose host takes it.
bool open_language_host_view(Ostrel& ostrel, std::string_view identity, std::string_view command)
{
    constexpr std::string_view prefix = "ostrel.view.";
    if (!command.starts_with(prefix) || command.size() == prefix.size())
        return false;
    const auto& installed = ostrel.vscode->installed;
    auto extension = std::find_if(installed.begin(), installed.end(), [&](const hosts::HostExtension& e) { return e.identity == identity; });
    if (extension == installed.end() || !hosts::runs_in_language_host(*extension) || !enabled(ostrel, extension->identity))
        return false;
    if (auto editor = active_editor(ostrel))
        if (auto served = ostrel.language.documents.find(editor->id);
            served != ostrel.language.documents.end() && served->second->connection().server_id() == identity)
            return false;
    if (!send_to_extension_language_host(ostrel, *extension, language::message::OpenView { std::string(command.substr(prefix.size())) }))
        ostrel.show_error_string("This view is unavailable in the current workspace.");
    return true;
}

// What a custom editor's command opens when it comes without arguments: the file under the
// active pane's cursor, else the file the active tab shows, in the active pane as a preview.
std::optional<Value> custom_editor_arguments(Ostrel& ostrel)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    std::optional<fs::path> file;
    if (const panels::FolderView* view = ostrel.pane_folder_view(pane); view && view->cursor < view->entries->size()) {
        const panels::FolderEntry& entry = (*view->entries)[view->cursor];
        if (const auto* local = entry.location.as_local(); local && !entry.parent && !entry.directory)
            file = local->path;
    } else if (auto id = ostrel.panes.panes[pane].active_tab() ? ostrel.panes.panes[pane].active_tab()->editor_id() : std::nullopt) {
        if (const editor::EditorDocument* document = ostrel.editors.documents.find(*id); document && !document->member)
            file = document->path;
    }
    if (!file)
        return std::nullopt;
    return Value { { "path", file->string() }, { "column", pane + 1 }, { "preview", true } };
}

} // namespace

void run_vscode_command(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx,
                        const std::optional<Value>& given_args)
{
    if (id == cancel_progress_command) {
        cancel_vscode_progress(ostrel);
        return;
    }
    std::optional<Value> args = given_args;
    if (!args && id.find(":ostrel.custom.") != std::string_view::npos) {
        args = custom_editor_arguments(ostrel);
        if (!args) {
            ostrel.show_error_string("Select a local file first");
            cx.notify();
            return;
        }
    }
    auto name = split_id(id);
    if (name && ostrel.vscode && open_language_host_view(ostrel, name->extension, name->command))
        return;
    // An extension running in the editor's language host takes its command there.
    if (name && run_language_host_command(ostrel, name->command, cx))
        return;
    if (!name || !ostrel.vscode)
        return;
    auto& vs = *ostrel.vscode;
    const auto extension = std::find_if(vs.installed.begin(), vs.installed.end(),
        [&](const hosts::HostExtension& e) { return e.identity == name->extension; });
    editor::EditorDocument* document = active_editor(ostrel);
    auto folder = workspace_directory(ostrel);
    bool trusted = folder && settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, fs::path(*folder));
    // The editor's own file decides too: a trusted window folder does not vouch for a file
    // opened from somewhere else.
    bool command_trusted = trusted && (!document || settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, document->path));
    // An extension that does not run in untrusted workspaces asks for trust instead of failing.
    if (extension != vs.installed.end() && !command_trusted && !extension->untrusted_supported) {
        run_command(ostrel, "manage-workspace-trust", window, cx);
        return;
    }
    auto fail = [&](const base::Error& error) { report_extension_command_failure(ostrel, name->extension, name->command, error); };
    auto& hosts = registry(ostrel, window);
    if (hosts.running_command()) {
        fail(base::Error("A VS Code extension command is already running"));
        return;
    }
    update_command_host_workspace(ostrel, hosts, folder);
    vs.enabled = ostrel.settings.settings.vscode.enabled;
    auto context = start_context(ostrel);
    if (auto started = hosts.start(context, hosts::host_candidates(vs.installed, context.enabled)); !started) {
        fail(started.error());
        return;
    }
    if (auto notice = hosts.take_notice())
        ostrel.notices.set_status_text(*notice);
    if (auto selected = hosts.select_host_for_extension(name->extension); !selected) {
        fail(selected.error());
        return;
    }
    std::uint64_t run = ++vs.next_run;
    Value editor = nullptr;
    vs.run_editor.reset();
    if (document) {
        editor = editor_snapshot(*document, cx.app());
        vs.run_editor = document->id;
    }
    state::log_memory_line(commands_log(ostrel, name->extension), "Running " + name->command);
    if (auto sent = hosts.send_to_current(hosts::run_request(run, name->extension, name->command, args, std::move(editor))); !sent) {
        fail(sent.error());
        return;
    }
    hosts.begin_command(run, name->extension, name->command, hosts::HostClock::now());
    ostrel.notices.set_status_text(std::string(running_extension_status));
    window.request_animation_frame();
    cx.notify();
}

bool start_command_hosts(Ostrel& ostrel, gui::Window& window)
{
    auto& vs = *ostrel.vscode;
    auto& hosts = registry(ostrel, window);
    if (hosts.started())
        return true;
    update_command_host_workspace(ostrel, hosts, workspace_directory(ostrel));
    vs.enabled = ostrel.settings.settings.vscode.enabled;
    auto context = start_context(ostrel);
    if (auto started = hosts.start(context, hosts::host_candidates(vs.installed, context.enabled)); !started) {
        state::log_channel_line(commands_log(ostrel, "ostrel"), started.error().chain());
        return false;
    }
    return true;
}

namespace {

// Extensions that activate with the window ("*", "onStartupFinished") start their hosts on
// the first frame.
void activate_at_startup(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    const auto& now_enabled = ostrel.settings.settings.vscode.enabled;
    // Once done, only the extensions enabled since (on the Extensions page) start.
    std::optional<std::vector<std::string>> before;
    if (vs.startup_activated) {
        if (vs.startup_enabled == now_enabled)
            return;
        before = vs.startup_enabled;
    }
    vs.startup_activated = true;
    vs.startup_enabled = now_enabled;
    auto folder = workspace_directory(ostrel);
    std::vector<std::string> starting;
    for (const auto& extension : vs.installed) {
        if (!enabled(ostrel, extension.identity) || (before && settings::any_pattern_matches(*before, extension.identity))
            || !(hosts::activates_at_startup(extension) || (folder && hosts::workspace_contains(extension, fs::path(*folder)))))
            continue;
        // A language extension activates in its language host for the folder, with no
        // document open yet; the command hosts do not run it.
        if (hosts::runs_in_language_host(extension))
            (void)send_to_extension_language_host(ostrel, extension, language::message::ActivateHost {});
        else
            starting.push_back(extension.identity);
    }
    if (starting.empty() || !start_command_hosts(ostrel, window))
        return;
    auto& hosts = *vs.registry;
    for (const auto& id : starting)
        if (hosts.select_host_for_extension(id))
            (void)hosts.send_to_current(hosts::activate_request(id));
    (void)cx;
}

// Extensions whose file system activates them ("onFileSystem:docs") have its scheme served by
// their command host from the first frame, and again after a change of trust, which ended the
// hosts that served it: the host activates the extension at the scheme's first use.
void register_extension_filesystems(Ostrel& ostrel, gui::Window& window)
{
    auto& vs = *ostrel.vscode;
    if (!vs.scanned)
        return;
    // This runs every frame, and the folder's trust resolves its links: it is looked up only
    // while an extension may serve a file system.
    auto may_serve = [&](const auto& extension) {
        return enabled(ostrel, extension.identity) && !hosts::runs_in_language_host(extension) &&
               std::ranges::any_of(extension.activation_events, [](std::string_view event) {
                   return event.starts_with("onFileSystem:") && event.size() > 13;
               });
    };
    if (std::ranges::none_of(vs.installed, may_serve))
        return;
    bool trusted = host_folder_trust(ostrel, workspace_directory(ostrel)).second;
    if (vs.filesystems_trust == trusted)
        return;
    vs.filesystems_trust = trusted;
    std::vector<std::pair<std::string, std::string>> wanted; // extension, scheme
    for (const auto& extension : vs.installed) {
        if (!enabled(ostrel, extension.identity) || hosts::runs_in_language_host(extension) || !(trusted || extension.untrusted_supported))
            continue;
        for (std::string_view event : extension.activation_events)
            if (event.starts_with("onFileSystem:") && event.size() > 13)
                wanted.emplace_back(extension.identity, std::string(event.substr(13)));
    }
    if (wanted.empty())
        return;
    // Hosts of another trust end first: the schemes go to the hosts of this one.
    if (vs.registry)
        update_command_host_workspace(ostrel, *vs.registry, workspace_directory(ostrel));
    if (!start_command_hosts(ostrel, window))
        return;
    auto& hosts = *vs.registry;
    auto log = [&](const std::string& line) { state::log_channel_line(commands_log(ostrel, "ostrel"), line); };
    for (const auto& [id, scheme] : wanted) {
        if (auto selected = hosts.select_host_for_extension(id); !selected) {
            log(selected.error().chain());
            continue;
        }
        hosts::CommandHost* host = hosts.host(hosts.current_host());
        if (!host || !host->is_running() || !host->bridge) {
            log("Filesystem host exited");
            break;
        }
        // Read-only until the extension registers its provider and says otherwise.
        if (auto registered = extension_schemes().register_scheme(scheme, host->bridge, false); !registered) {
            log(registered.error().chain());
            break;
        }
    }
    if (ostrel.notices.status_text() == running_extension_status)
        ostrel.notices.set_status_text("");
}

// An extension was installed, updated or uninstalled (in any window of the profile): the
// window reads the extensions folder again, so the palette, key bindings and contributions
// follow, and hosts started for the old copies end.
void follow_installed_catalogue(Ostrel& ostrel, gui::App& app)
{
    auto& vs = *ostrel.vscode;
    const bool enabled_changed = vs.scanned_enabled != ostrel.settings.settings.vscode.enabled;
    if (!vs.scanned || (vs.catalogue_revision == ostrel.workspace.borrow()->extensions_revision && !enabled_changed))
        return;
    // The scan ends by handing the new package list to the running hosts, which retire.
    vs.scanned = false;
    scan_vscode_extensions(ostrel, app);
}

void follow_settings_and_workspace(Ostrel& ostrel)
{
    auto& vs = *ostrel.vscode;
    if (!vs.registry || !vs.registry->started())
        return;
    // Other extensions enabled: the hosts are asked to end and retired, and the next use
    // starts hosts for the new set.
    if (ostrel.settings.settings.vscode.enabled != vs.enabled) {
        vs.enabled = ostrel.settings.settings.vscode.enabled;
        hand_over_host_packages(ostrel);
        return;
    }
    // Another Node.js preferred (picked in the runtimes dialog): the hosts end, and the next
    // use starts them on it, also the extensions no runtime could run before.
    if (ostrel.settings.settings.vscode.node != vs.node) {
        vs.node = ostrel.settings.settings.vscode.node;
        hand_over_host_packages(ostrel);
        return;
    }
    if (vs.settings_revision != ostrel.settings.applied_revision) {
        bool first = vs.settings_revision == 0;
        vs.settings_revision = ostrel.settings.applied_revision;
        if (!first)
            vs.registry->send_user_configuration(ostrel.settings.settings.vscode.configuration);
    }
    update_command_host_workspace(ostrel, *vs.registry, workspace_directory(ostrel));
}

} // namespace

const HostProgress* cancellable_progress(const Ostrel& ostrel)
{
    if (!ostrel.vscode)
        return nullptr;
    const auto& shown = ostrel.vscode->progress;
    auto found = std::find_if(shown.rbegin(), shown.rend(), [](const HostProgress& p) { return p.shown.cancellable; });
    return found == shown.rend() ? nullptr : &*found;
}

void cancel_vscode_progress(Ostrel& ostrel)
{
    const HostProgress* progress = cancellable_progress(ostrel);
    if (newer_language_host_task(ostrel, progress)) {
        cancel_host_progress(ostrel);
        return;
    }
    if (!progress || !ostrel.vscode->registry)
        return;
    if (auto* host = ostrel.vscode->registry->host(progress->host))
        host->send(hosts::cancel_progress_request(progress->id));
}

void fill_vscode_progress(Ostrel& ostrel, chrome::BottomBarInput& bar, chrome::BottomBarHandlers& handlers, gui::Context<Ostrel>& cx)
{
    const auto& tasks = ostrel.language.host_messages.progress;
    bool commands = ostrel.vscode && !ostrel.vscode->progress.empty();
    if (!commands && tasks.empty())
        return;
    // The newest task shows, a command host's or a language host's.
    if (!tasks.empty() && (!commands || tasks.back().began > ostrel.vscode->progress.back().began))
        bar.progress = tasks.back().shown;
    else
        bar.progress = ostrel.vscode->progress.back().shown;
    bar.progress->cancellable = cancellable_progress(ostrel) != nullptr || cancellable_host_progress(ostrel) != nullptr;
    handlers.cancel_progress = [weak = cx.weak_entity()](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                cancel_vscode_progress(self);
                c.notify();
            });
    };
}

namespace {

// Another application took the focus: an extension's quick input closes unless it asked to
// stay ("ignoreFocusOut"); closing it tells the host, as Escape does.
void quick_input_focus_out(Ostrel& ostrel, gui::Window& window)
{
    bool active = window.is_active();
    bool lost = ostrel.vscode->window_active && !active;
    ostrel.vscode->window_active = active;
    if (!lost)
        return;
    const auto& state = ostrel.modal.surface.state;
    auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    if (!quick || !quick->input || quick->input->state().ignore_focus_out)
        return;
    quick->input->hide();
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
}

// The hosts that ended leave the command routing; the others hear that the ended ones'
// commands and diagnostics are gone.
void drop_gone_hosts(Ostrel& ostrel)
{
    auto& routes = ostrel.vscode->routes;
    std::size_t before = routes.entries().size();
    routes.upkeep();
    if (routes.entries().size() != before)
        push_diagnostics_to_hosts(ostrel);
}

} // namespace

bool poll_vscode_hosts(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode)
        scan_vscode_extensions(ostrel, cx.app());
    follow_installed_catalogue(ostrel, cx.app());
    auto& vs = *ostrel.vscode;
    activate_at_startup(ostrel, window, cx);
    // Language hosts end without any command host running, and their diagnostics go with them.
    drop_gone_hosts(ostrel);
    if (!vs.registry) {
        register_extension_filesystems(ostrel, window);
        push_host_state(ostrel, window, cx); // language hosts run without command hosts
        return false;
    }
    follow_settings_and_workspace(ostrel);
    // Hosts dropped for another trust start again at once for what starts with the window.
    activate_at_startup(ostrel, window, cx);
    register_extension_filesystems(ostrel, window);
    quick_input_focus_out(ostrel, window);
    std::erase_if(vs.progress, [&](const HostProgress& p) { return !vs.registry->host(p.host); });
    upkeep_host_documents(ostrel, window, cx);
    push_host_state(ostrel, window, cx);
    return false;
}

bool serve_vscode_hosts(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode || !ostrel.vscode->registry)
        return false;
    auto& vs = *ostrel.vscode;
    bool changed = false;
    changed = collect_message_answers(ostrel, window, cx) || changed;
    changed = open_waiting_message(ostrel, window, cx) || changed;
    answer_finished_saves(ostrel, cx.app());
    // A forwarded URL's question closed without an answer (Escape): the URL is dropped.
    if (vs.url && !dialogs::open_option_pick(ostrel.modal.surface, vscode_url_pick)) {
        vs.url.reset();
        ostrel.url_prompt_open = false;
    }
    drop_gone_hosts(ostrel);
    if (auto expired = vs.registry->upkeep(hosts::HostClock::now())) {
        // Logged in the extension's "VS Code commands" channel and shown as its notice, as every
        // other failure of an extension command is.
        report_extension_command_failure(ostrel, expired->extension, expired->command,
                                         base::Error(std::string(hosts::command_timed_out)));
        if (ostrel.notices.status_text() == running_extension_status)
            ostrel.notices.set_status_text("");
        changed = true;
    }
    if (changed)
        cx.notify();
    return changed;
}

hosts::ReplySink command_host_replies(const Ostrel& ostrel)
{
    return [sender = ostrel.app_event_sender()](hosts::HostItem item) {
        sender.send(AppEvent { AppEventKind::HostReply, std::move(item) });
    };
}

void handle_host_reply(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* item = std::any_cast<hosts::HostItem>(&payload);
    if (!item || !ostrel.vscode || !ostrel.vscode->registry)
        return;
    auto& vs = *ostrel.vscode;
    // A host that was removed or ended since has nobody left to answer.
    hosts::CommandHost* host = vs.registry->accept(*item);
    if (!host)
        return;
    cx.notify();
    if (auto* error = std::get_if<hosts::HostError>(&item->content)) {
        if (!error->fatal) {
            state::log_channel_line(commands_log(ostrel, "ostrel"), error->error.chain());
            return;
        }
        ostrel.output.channels.remove_host(output_host(item->host));
        if (vs.registry->host_failed(item->host))
            ostrel.show_error("Error", error->error);
        else
            state::log_channel_line(commands_log(ostrel, "ostrel"), error->error.chain());
        if (ostrel.notices.status_text() == running_extension_status)
            ostrel.notices.set_status_text("");
        return;
    }
    apply_reply(ostrel, item->host, *host, std::get<hosts::Reply>(item->content), window, cx);
}

void vscode_quick_input_text(Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    if (quick && quick->input)
        quick->input->set_value(ostrel.modal.surface.input_text);
}

bool accept_vscode_quick_input(Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    if (!quick || !quick->input)
        return false;
    quick->input->set_value(ostrel.modal.surface.input_text);
    quick->input->accept();
    return true;
}

namespace {

// "Open" on a forwarded URL's question: the URL goes to its extension's host, started for it
// when needed, as a cold delivery to the extension's URI handler.
void dispatch_uri_callback(Ostrel& ostrel, const PendingUrl& url, gui::Window& window)
{
    auto fail = [&] { ostrel.show_error("Error", base::Error("Extension unavailable for this link")); };
    if (!enabled(ostrel, url.extension))
        return fail();
    auto& vs = *ostrel.vscode;
    // Hosts of another trust than the window's folder end before the link can reach them.
    auto& hosts = registry(ostrel, window);
    update_command_host_workspace(ostrel, hosts, workspace_directory(ostrel));
    // A routed link goes to the host that asked for the route, while it lives; a route of
    // another extension drops the link.
    if (url.route)
        if (const auto* route = vs.documents.routes.find(*url.route)) {
            if (!base::utf8::equals_ignoring_ascii_case(route->extension, url.extension))
                return;
            if (auto sink = route->host.lock()) {
                sink->post(Value { { "kind", "uriCallback" }, { "extension", url.extension }, { "uri", url.url } });
                return;
            }
        }
    // A language extension takes the link in its language host for the window's folder.
    auto installed = std::find_if(vs.installed.begin(), vs.installed.end(), [&](const hosts::HostExtension& e) {
        return base::utf8::equals_ignoring_ascii_case(e.identity, url.extension);
    });
    if (installed != vs.installed.end() && hosts::runs_in_language_host(*installed)) {
        Value callback { { "kind", "uriCallback" }, { "extension", installed->identity }, { "uri", url.url } };
        if (!send_to_extension_language_host(ostrel, *installed, language::message::UriCallback { std::move(callback) }))
            fail();
        return;
    }
    vs.enabled = ostrel.settings.settings.vscode.enabled;
    auto context = start_context(ostrel);
    if (!hosts.start(context, hosts::host_candidates(vs.installed, context.enabled)) || !hosts.select_host_for_extension(url.extension))
        return fail();
    if (!hosts.send_to_current(hosts::window_request(Value { { "kind", "uriCallback" }, { "extension", url.extension }, { "uri", url.url } })))
        fail();
}

} // namespace

bool ask_about_forwarded_url(Ostrel& ostrel, PendingUrl url, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.vscode || !enabled(ostrel, url.extension))
        return false;
    const auto& installed = ostrel.vscode->installed;
    if (std::none_of(installed.begin(), installed.end(), [&](const hosts::HostExtension& e) { return e.identity == url.extension; }))
        return false;
    window.activate_window();
    dialogs::OptionPickModal pick;
    pick.title = url_prompt_message(url.extension);
    pick.hint = std::string(url_prompt_detail);
    pick.purpose = std::string(vscode_url_pick);
    for (const char* answer : { "Cancel", "Open" })
        pick.options.push_back({ answer, std::nullopt, std::nullopt, false });
    ostrel.vscode->url = std::move(url);
    ostrel.url_prompt_open = true;
    open_modal_with_input(ostrel, std::move(pick), window, cx);
    return true;
}

bool accept_vscode_message(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    if (pick && pick->purpose == vscode_url_pick && ostrel.vscode) {
        auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
        if (!chosen)
            return true;
        auto url = std::move(ostrel.vscode->url);
        ostrel.vscode->url.reset();
        ostrel.url_prompt_open = false;
        ostrel.modal.surface.dismiss();
        focus_active_pane(ostrel, window);
        if (url && *chosen == 1)
            dispatch_uri_callback(ostrel, *url, window);
        cx.notify();
        return true;
    }
    return false;
}

void answer_vscode_message(Ostrel& ostrel, std::size_t chosen, gui::Window& window)
{
    if (!ostrel.vscode || ostrel.vscode->messages.empty())
        return;
    const PendingHostMessage& pending = ostrel.vscode->messages.back();
    answer_prompt_notification(message_key(pending.host, pending.id), std::uint32_t(chosen), window, window.app());
}

void fill_vscode_entry_points(commands::EntryPoints& entries)
{
    entries.run_extension = [](commands::CommandHost& h, std::string_view id) {
        if (!id.starts_with(vscode_command_prefix))
            return;
        HostWindow host = host_window(h);
        run_vscode_command(host.ostrel, id, host.window, host.cx);
    };
}

} // namespace app::window
