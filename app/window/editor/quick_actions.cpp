/*
 * Asks the language server for code actions at the primary selection of the focused editor and
 * tracks whether its document's cache holds any. The update must be called repeatedly: one call
 * notes a changed target and starts a wait, a later one sends the request, and one after the reply
 * finds the result in the cache. The reply never touches the window's state directly; it passes
 * through the cache, which is read afresh on each call. At most one request goes out for an
 * unchanged target.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/quick_actions.hpp"

#include <memory>

#include "app/language/documents.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/editor/signature_help.hpp"

namespace app::window {

namespace {

using editor::EditorDocument;
using editor::EditorState;

// Made anew for each update; document is a borrowed pointer, while synced shares ownership.
struct ActiveEditor {
    std::uint64_t id { 0 };
    EditorDocument* document { nullptr };
    std::shared_ptr<language::SyncedDocument> synced;
};

std::optional<ActiveEditor> eligible_editor(Ostrel& ostrel, gui::Window& window, const gui::App& app)
{
    if (!ostrel.panes.layout.panels_visible || window_overlay_open(ostrel))
        return std::nullopt;
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    auto id = tab ? tab->editor_id() : std::nullopt;
    EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    // The active pane always draws the document's own view; only a read-only one is not edited.
    if (!document || document->read_only || !window.input().is_focused(document->view.read(app).focus_handle()))
        return std::nullopt;
    auto served = server_documents(ostrel).find(*id);
    if (served == server_documents(ostrel).end() || served->second->closed())
        return std::nullopt;
    return ActiveEditor { *id, document, served->second };
}

// The id may name an editor that has closed since; then nothing happens.
void redraw_editor(Ostrel& ostrel, std::optional<std::uint64_t> id, gui::App& app)
{
    if (EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr)
        document->view.update(app, [](EditorState&, gui::Context<EditorState>& c) { c.notify(); });
}

struct Asked {
    language::RequestGate gate;
    language::CodeActionTicket ticket;
};

// The answers fill the documents' caches (the newest request of each only); the frame sees them.
gui::Task<void> await_answers(std::vector<Asked> asked)
{
    // The vector is taken by value so that it lives in the coroutine while it is suspended; the
    // ticket stays there to be matched with its reply.
    for (auto& one : asked) {
        auto waiting = await_gate(std::move(one.gate));
        (void)language::check_code_action_reply(one.ticket, co_await waiting);
    }
}

} // namespace

bool update_quick_actions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    QuickActions& q = ostrel.quick_actions;
    auto active = eligible_editor(ostrel, window, cx.app());
    if (!active) {
        // Saved before the reset, as is the redraw, which still needs q.editor.
        const bool had = q.has_actions;
        if (had)
            redraw_editor(ostrel, q.editor, cx.app());
        q.editor.reset();
        q.snapshot.clear();
        q.task.reset();
        q.requested = q.has_actions = false;
        return had;
    }
    const EditorState& state = active->document->view.read(cx.app());
    language::SyncedDocument& synced = *active->synced;
    // Synced before the version is read below, so the target describes the text now in the editor.
    synced.sync_text(state.text());
    auto range = state.selections().primary_range();
    std::vector<QuickActionTarget> snapshot { { &synced, synced.connection().generation(), synced.version(),
                                                synced.diagnostics_revision(), range.start, range.end } };
    const gui::Instant now = window.app().now();
    // New diagnostics or a moved selection restart the wait just as typing does, and the pending
    // task is let go.
    if (q.editor != active->id || q.snapshot != snapshot) {
        q.editor = active->id;
        q.snapshot = std::move(snapshot);
        q.changed_at = now;
        q.requested = false;
        q.task.reset();
    }
    bool changed = false;
    // Asked of the cache before the wait is checked, so actions already held for this range show
    // at once.
    const bool holds = synced.cached_code_actions_for(range.start, range.end);
    if (holds != q.has_actions) {
        q.has_actions = holds;
        redraw_editor(ostrel, q.editor, cx.app());
        changed = true;
    }
    // The comparison is strict: a call exactly settle after changed_at goes on to ask.
    if (holds || q.requested || now - q.changed_at < QuickActions::settle)
        return changed;
    // Set before the outcome is known, so an empty answer or a failed send is not retried until
    // the target changes.
    q.requested = true;
    std::vector<Asked> asked;
    auto request = language::code_action_request(active->synced, state.text(), range.start, range.end);
    // A cached or an empty answer needs no server; a failed send shows nothing.
    if (request && request->gate)
        asked.push_back({ std::move(*request->gate), std::move(request->ticket) });
    if (asked.empty())
        return changed;
    ++q.requests;
    // The requests move on into the coroutine's own parameter, so it does not depend on this
    // lambda's captures.
    q.task = cx.spawn([asked = std::move(asked)](gui::WeakEntity<Ostrel>, gui::AsyncApp&) mutable -> gui::Task<void> {
        return await_answers(std::move(asked));
    });
    // Can be true here only when actions just vanished; those from this request are reported by a
    // later call.
    return changed;
}

} // namespace app::window
