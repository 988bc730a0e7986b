#include "app/window/editor/editor.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/editor/linked_editing.hpp"
#include "app/window/editor/on_type_formatting.hpp"

#include "app/language/results.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "gui/async_context.hpp"

namespace app::window {

using editor::EditorState;

namespace {

// The answer's edits go in when the editor is the one asked for, holds exactly the text the
// request was made on, has not been saved since and is still served by the same document;
// else they are dropped (a late answer must not make a saved file modified again).
void apply_on_type_edits(Ostrel& ostrel, std::uint64_t id, const std::shared_ptr<language::SyncedDocument>& asked_of,
    std::uint64_t editing_generation, std::uint64_t saved_version, const ::text::Rope& snapshot,
    const base::Result<std::optional<language::ResolvedEdits>>& result, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!result || !*result || !document || document->read_only || document->saving || ostrel.editors.participants_running.count(id)
        || document->saved_version != saved_version)
        return;
    auto served = server_documents(ostrel).find(id);
    if (served == server_documents(ostrel).end() || served->second != asked_of || !asked_of->features
        || asked_of->features->editing_generation != editing_generation)
        return;
    if (!document->view.read(cx.app()).text().is_same_snapshot(snapshot))
        return;
    // The edits as their one merged replacement: a single step to undo.
    const language::ResolvedEdits& merged = **result;
    std::vector<ui_base::input::state::Edit> edits { { { merged.start, merged.end }, merged.text } };
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) { s.apply_edits(std::move(edits), window, c); });
}

void on_typed(Ostrel& ostrel, std::uint64_t id, const gui::Entity<EditorState>& view, const ui_base::input::mode::InputEdits& event,
    gui::Context<Ostrel>& cx)
{
    // A change made of several edits (a multi-caret insertion, a replacement) types nothing.
    if (event.edits.size() != 1)
        return;
    const auto& edit = event.edits.front();
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    auto served = server_documents(ostrel).find(id);
    if (!document || document->read_only || document->saving || ostrel.editors.participants_running.count(id) || served == server_documents(ostrel).end()
        || edit.new_end_byte <= edit.start_byte || edit.new_end_byte > edit.text.len().value)
        return;
    auto typed = language::typed_character(edit.text.to_string({ ::text::bytes(edit.start_byte), ::text::bytes(edit.new_end_byte) }));
    if (!typed)
        return;
    const EditorState& state = view.read(cx.app());
    ::text::Rope snapshot = state.text();
    // The edit log tells the server what changed, so the request's sync finds nothing to do.
    served->second->sync_text(state.document());
    auto request = language::on_type_formatting_request({ served->second }, snapshot, state.cursor_offset(), *typed);
    if (!request)
        return;
    std::uint64_t generation = request->document->features ? request->document->features->editing_generation : 0;
    std::uint64_t saved_version = document->saved_version;
    cx.spawn([request = std::move(*request), snapshot, id, generation, saved_version](gui::WeakEntity<Ostrel> weak,
                 gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_gate(std::move(request.gate));
        auto reply = co_await waiting;
        auto result = language::check_formatting_edits(reply, snapshot);
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            apply_on_type_edits(self, id, request.document, generation, saved_version, snapshot, result, window, c);
            c.notify();
        });
    }).detach();
}

} // namespace

gui::Subscription watch_typed_triggers(Ostrel&, editor::EditorDocument& document, gui::Context<Ostrel>& cx)
{
    std::uint64_t id = document.id;
    return cx.template subscribe<ui_base::input::mode::InputEdits>(document.view,
        [id](Ostrel& self, gui::Entity<EditorState> view, const ui_base::input::mode::InputEdits& event, gui::Context<Ostrel>& c) {
            mirror_linked_editing(self, id, view, event, c);
            editor_text_changed_for_hover(self, id, c);
            on_typed(self, id, view, event, c);
        });
}

} // namespace app::window
