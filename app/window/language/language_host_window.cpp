/*
 * Carries out in the window's modal, panes and tabs what language hosts ask for;
 * apply_language_host_event hands each kind of event to its handler. The handlers share
 * ostrel.language.host_window: the one current prompt, a routing handle for each host generation,
 * and the host views by tab id. Prompts and routing handles reach their host through weak sinks,
 * so messages to an ended host go nowhere. A host can end, or the user can close a prompt or tab,
 * without an event here, so close_gone_host_prompt and prune_language_host_window have to be
 * called regularly to drop what went stale.
 */
#include "app/window/language/language.hpp"
#include "app/window/language/language_host_window.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/hosts/command_host.hpp"
#include "app/state/log_store.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/host_quick_input.hpp"
#include "app/window/language/language_host_filesystems.hpp"
#include "app/window/language/language_workspace_edits.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/app_events.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/editor/text_documents.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/language/hooks.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"

namespace app::window {

namespace {

using language::Json;

// The quick input on the modal when it is this one.
dialogs::QuickInput* shown_input(Ostrel& ostrel, const std::weak_ptr<dialogs::QuickInput>& mine)
{
    const auto& state = ostrel.modal.surface.state;
    auto* quick = state ? std::get_if<dialogs::QuickInputModal>(&*state) : nullptr;
    auto input = mine.lock();
    // The raw pointer stays valid after the local lock ends because the modal holds the same
    // input; it must not be used once the modal has changed.
    return quick && input && quick->input == input ? input.get() : nullptr;
}

void apply_prompt(Ostrel& ostrel, language::event::Prompt& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& host = ostrel.language.host_window;
    const hosts::QuickInputRequest& request = event.request;
    // Both parts must match, since two hosts may use the same request id: id 3 from generation 7
    // is not the prompt with id 3 from generation 8.
    bool ours = host.prompt && host.prompt->generation == event.generation && host.prompt->id == request.id;
    if (request.op == hosts::PromptOp::Show) {
        // A host that ended before its quick input came up asks nothing any more.
        if (!request.state || event.sink.expired())
            return;
        // The input's events go to the host that opened it, and nowhere once it is gone.
        dialogs::QuickInputSink sink = [weak = event.sink, id = request.id](nlohmann::json e) {
            language::post_to_host_if_alive(weak, host_quick_input_event(id, e));
        };
        auto input
            = std::make_shared<dialogs::QuickInput>(request.id, std::move(sink), quick_input_fields(*request.state));
        // Read before show_quick_input, which can change the modal's state. A quick input that is
        // already up does not count as another modal, so a new one takes over its text field.
        bool other_open = ostrel.modal.surface.state
            && !std::holds_alternative<dialogs::QuickInputModal>(*ostrel.modal.surface.state);
        ostrel.modal.surface.show_quick_input(input);
        host.prompt = LanguageHostWindow::Prompt { event.generation, request.id, input, event.sink };
        if (!other_open)
            open_modal_input(ostrel, window, cx, input->value());
        return;
    }
    // Null for a request about an earlier prompt and for a prompt no longer on the modal; an
    // update is then dropped.
    dialogs::QuickInput* input = ours ? shown_input(ostrel, host.prompt->input) : nullptr;
    if (request.op == hosts::PromptOp::Update) {
        if (!input || !request.state)
            return;
        std::vector<std::string> fields;
        for (const std::string& field : request.fields)
            fields.push_back(field);
        input->update(quick_input_fields(*request.state), fields);
        // The text field is set only when the host named "value" and the text really differs, so
        // an update of other fields leaves alone what the user is typing.
        if (std::find(fields.begin(), fields.end(), "value") != fields.end()
            && input->value() != ostrel.modal.surface.input_text)
            set_modal_input(ostrel, window, cx, input->value());
        return;
    }
    // Any operation other than show and update ends the prompt, but a late one for an earlier
    // prompt must not close the current one.
    if (!ours)
        return;
    // Forgotten before the modal is dismissed, so close_gone_host_prompt finds nothing left to do.
    // The input pointer is only tested after this, not followed.
    host.prompt.reset();
    if (input) {
        ostrel.modal.surface.dismiss();
        focus_active_pane(ostrel, window);
    }
}

// Finds the generation's handle or makes it on first use, so later calls share one handle. The
// result points into the routing map and must not be kept past prune_language_host_window, which
// erases entries; null means the host has no state any more.
const std::shared_ptr<hosts::HostSink>* routing_handle(Ostrel& ostrel, std::uint64_t generation)
{
    auto& routing = ostrel.language.host_window.routing;
    if (auto found = routing.find(generation); found != routing.end())
        return &found->second;
    auto state = language_host_state(ostrel, generation);
    if (!state)
        return nullptr;
    std::weak_ptr<language::HostMessageSink> sink;
    {
        // The host state's mutex guards its sinks, so it is held just long enough to copy the weak
        // pointer.
        std::lock_guard lock(state->mutex);
        sink = state->sinks.window;
    }
    auto handle = std::make_shared<hosts::HostSink>(
        [sink](base::json::Value value) { language::post_to_host_if_alive(sink, std::move(value)); });
    return &routing.emplace(generation, std::move(handle)).first->second;
}

void show_virtual_document(
    Ostrel& ostrel, language::event::ShowVirtualDocument& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const language::VirtualDocument& document = event.document;
    std::size_t pane = ostrel.panes.layout.active_pane;
    // Column -2 asks for the pane beside the active one: with two panes, 1 - 0 gives 1 and 1 - 1
    // gives 0. Every other column uses the active pane.
    if (document.column == -2)
        pane = 1 - pane;
    state::TextDocumentContent content { document.name, document.name, document.uri };
    open_text_document(ostrel, pane, std::move(content), document.text, window, cx);
    std::optional<std::uint64_t> tab;
    // The tab is found again by its address, as the view must be stored under a tab id. If several
    // tabs of the pane show the same address, the last one wins.
    for (const state::PaneTab& t : ostrel.panes.panes[pane].tabs)
        if (const state::TextDocumentContent* shown = t.text_document(); shown && shown->address == document.uri)
            tab = t.id;
    if (!tab) {
        event.answer.send(Json(nullptr));
        return;
    }
    // A tab that showed another view of the host lets that one go.
    ostrel.language.host_window.views.insert_or_assign(
        *tab, LanguageHostWindow::View { event.generation, event.handle->view(), std::move(event.handle) });
    if (document.preserve_focus)
        focus_active_pane(ostrel, window);
    // The host counts columns from one, so pane 0 is answered as 1; null above means no tab was
    // found.
    event.answer.send(Json(pane + 1));
}

void change_virtual_document(
    Ostrel& ostrel, const language::event::VirtualDocumentChanged& event, gui::Window& window, gui::App& app)
{
    // There is no early exit, because more than one tab may show the same view. The generation is
    // compared too, since view numbers of different hosts could coincide.
    for (const auto& [tab, view] : ostrel.language.host_window.views) {
        if (view.generation != event.generation || view.view != event.view)
            continue;
        const gui::Entity<editor::EditorState>* shown = text_document_view(ostrel, tab);
        if (!shown)
            continue;
        // The caret stays where it was, as far as the new text reaches.
        shown->update(app, [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) {
            // The caret is read before set_value replaces the text, then limited to the new
            // length: a caret at byte 120 lands at 80 when the new text has 80 bytes.
            auto at = std::min(s.cursor_offset(), ::text::ByteCount(event.text.size()));
            s.set_value(event.text, window, c);
            s.move_to(at, false, c);
        });
    }
}

} // namespace

void inspect_language_host_window(Ostrel& ostrel, language::Json& out, gui::App& app)
{
    auto& host = ostrel.language.host_window;
    if (const dialogs::QuickInput* input = host.prompt ? shown_input(ostrel, host.prompt->input) : nullptr) {
        Json rows = Json::array();
        // The visible entries are indices into the full row list, so only the rows currently shown
        // are reported, in their shown order.
        for (std::size_t index : input->visible())
            rows.push_back(input->rows()[index].label);
        out["host_prompt"] = { { "placeholder", input->placeholder_text() }, { "rows", std::move(rows) } };
    }
    Json views = Json::object();
    // Keyed by address, so two tabs with the same address give one entry. A view whose tab or
    // editor is gone is left out.
    for (const auto& [tab, view] : host.views) {
        auto found = ostrel.panes.find_tab(tab);
        const state::TextDocumentContent* shown
            = found ? ostrel.panes.panes[found->first].tabs[found->second].text_document() : nullptr;
        const gui::Entity<editor::EditorState>* text = text_document_view(ostrel, tab);
        if (shown && text)
            views[shown->address] = ::text::rope_to_string(text->read(app).text());
    }
    if (!views.empty())
        out["host_views"] = std::move(views);
}

// Returns false, with the event untouched, for kinds not handled here, so the caller can still
// pass it on. Handlers may move parts out of a taken event, such as a view's handle, so it must
// not be used again.
bool apply_language_host_event(Ostrel& ostrel, language::LanguageEvent& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    bool taken = true;
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, language::event::Prompt>) {
                apply_prompt(ostrel, e, window, cx);
            } else if constexpr (std::is_same_v<E, language::event::HostWindow>) {
                // Without a handle the host has ended and the event is dropped, yet it still
                // counts as taken.
                if (const auto* handle = routing_handle(ostrel, e.generation))
                    room_hooks<LanguageHooks>().dispatch_host_window_event(ostrel, e.generation, *handle, e.event, window, cx);
            } else if constexpr (std::is_same_v<E, language::event::FileSystemMessage>) {
                apply_language_host_filesystem_message(ostrel, e, cx);
            } else if constexpr (std::is_same_v<E, language::event::ShowVirtualDocument>) {
                show_virtual_document(ostrel, e, window, cx);
            } else if constexpr (std::is_same_v<E, language::event::VirtualDocumentChanged>) {
                change_virtual_document(ostrel, e, window, cx.app());
            } else if constexpr (std::is_same_v<E, language::event::WorkspaceEdit>) {
                apply_language_host_workspace_edit(ostrel, e, window, cx);
            } else {
                taken = false;
            }
        },
        event);
    if (taken)
        cx.notify();
    return taken;
}

// Returns true only when it took a prompt off the modal itself. A prompt the user closed or
// another modal replaced is merely forgotten, and the focus is left alone.
bool close_gone_host_prompt(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& prompt = ostrel.language.host_window.prompt;
    if (!prompt)
        return false;
    dialogs::QuickInput* input = shown_input(ostrel, prompt->input);
    if (input && !prompt->sink.expired())
        return false;
    // Closed by the user (it told its host), or its host ended while it showed.
    prompt.reset();
    if (!input)
        return false;
    ostrel.modal.surface.close();
    focus_active_pane(ostrel, window);
    cx.notify();
    return true;
}

std::shared_ptr<hosts::HostSink> language_host_handle(Ostrel& ostrel, std::uint64_t generation)
{
    const auto* handle = routing_handle(ostrel, generation);
    // Returned as a shared copy, so the caller's handle outlives a later prune of the routing.
    return handle ? *handle : nullptr;
}

// The result speaks of views alone: with three views and one tab closed, two remain and it returns
// true. Dropped routing entries do not affect it.
bool prune_language_host_window(Ostrel& ostrel)
{
    auto& host = ostrel.language.host_window;
    // A host that ended leaves the routing; the routing's upkeep answers what it took along.
    std::erase_if(host.routing, [&](const auto& entry) { return !language_host_state(ostrel, entry.first); });
    prune_language_host_filesystems();
    std::size_t views = host.views.size();
    std::erase_if(host.views, [&](const auto& entry) { return !ostrel.panes.find_tab(entry.first); });
    return views != host.views.size();
}

} // namespace app::window
