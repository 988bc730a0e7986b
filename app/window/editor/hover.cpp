/*
 * Shows the popup with server hover text, decoration messages and diagnostics for whatever the
 * pointer rests on in an editor pane. Pointer events caught by the listener in render_hover_layer
 * go to update_hover, which picks a target, stores it in the window's hover state and starts a
 * delayed fetch. The fetch first fills in what the editor already knows, then appends the server's
 * answer, and the layer draws whatever content is there. A target carries the tab, editor,
 * connection and document version it was found with, and later steps check these again, because
 * edits, tab switches and reconnects can happen during the waits. Clearing the state also drops
 * the pending fetch and recheck tasks.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/hover.hpp"

#include <algorithm>

#include "app/language/completions.hpp"
#include "app/language/documents.hpp"
#include "app/language/hover_content.hpp"
#include "app/language/messages.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/editor/signature_help.hpp"
#include "gui/async_context.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"
#include "text/segmentation.hpp"
#include "ui-base/input/element.hpp"

namespace app::window {

using editor::EditorState;
using ::text::ByteCount;
using gui::Pixels;

namespace {

// A zero-width range still gets a rectangle the pointer can be in.
std::optional<gui::Bounds<Pixels>> range_rect(const EditorState& state, ByteCount start, ByteCount end)
{
    auto rect = state.bounds_for_range(start, end);
    if (rect && rect->size.width.value <= 0)
        rect->size.width = gui::px(4);
    return rect;
}

// Maps the protocol's severity numbers. 1 is an error there, and it shares the default branch with
// 0 and anything above 4, so an unset or unknown severity is shown as an error.
chrome::DiagnosticSeverity severity_of(std::uint8_t severity)
{
    switch (severity) {
    case 2:
        return chrome::DiagnosticSeverity::Warning;
    case 3:
        return chrome::DiagnosticSeverity::Information;
    case 4:
        return chrome::DiagnosticSeverity::Hint;
    default:
        return chrome::DiagnosticSeverity::Error;
    }
}

// Sort key for the popup's diagnostics, lower first: an error (0) comes before a warning (1), and
// a hint (3) comes last.
int severity_rank(chrome::DiagnosticSeverity severity)
{
    switch (severity) {
    case chrome::DiagnosticSeverity::Error:
        return 0;
    case chrome::DiagnosticSeverity::Warning:
        return 1;
    case chrome::DiagnosticSeverity::Information:
        return 2;
    case chrome::DiagnosticSeverity::Hint:
        return 3;
    }
    return 0;
}

// Gives the pointer a grace period after it leaves both the range and the popup, so it can cross
// the gap between them. The popup closes only if this task is still stored when the wait ends;
// update_hover resets it when the pointer comes back.
void start_recheck(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    ostrel.hover.recheck = cx.spawn([](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        co_await gui::timer(hover_recheck_wait);
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) {
            // This task is the one being cleared: it finishes on its own.
            if (self.hover.recheck)
                std::move(*self.hover.recheck).detach();
            self.hover.recheck.reset();
            // The dismissal has to come before the update. With the popup still visible,
            // update_hover would find the pointer outside, start another recheck and return, so
            // the popup would stay open. Once cleared, it looks for a new target at the pointer's
            // present position instead.
            dismiss_hover(self, c);
            update_hover(self, window.input().mouse_position(), window, c);
        });
    });
}

// Still the target, its editor, server and version, with a popup to add to.
bool still_current(const Ostrel& ostrel, const HoverTarget& target)
{
    return ostrel.hover.target == target && hover_target_editor(ostrel, target).has_value();
}

// Waits for the pointer to rest, then collects content for the target. The task is kept in the
// hover state, so choosing another target or dismissing drops it, and a pointer sweeping over many
// words sends no request for each of them.
void start_fetch(Ostrel& ostrel, HoverTarget target, HoverHit hit, gui::Context<Ostrel>& cx)
{
    ostrel.hover.fetch = cx.spawn([target, hit](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        co_await gui::timer(hover_rest);
        std::vector<language::RequestGate> requests;
        // Runs parallel to `requests`: entry i is the text that request i was made against, and
        // the reply is read with it, not with text that may have been edited since.
        std::vector<::text::Rope> snapshots;
        // Stays false when the window's entity is gone or the target went stale during the wait,
        // which ends the task below.
        bool going = false;
        (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            auto editor = hover_target_editor(self, target);
            if (self.hover.target != target || !editor || !self.editors.documents.find(target.editor_id))
                return;
            going = true;
            // Whitespace under a diagnostic has no symbol to ask about, so a Diagnostics hit skips
            // the server and shows local content alone.
            if (hit.kind == HoverKind::Symbol)
                if (auto found = server_documents(self).find(target.editor_id); found != server_documents(self).end()) {
                    const auto& document = found->second;
                    if (document->features && document->features->hover) {
                        const EditorState& state = editor->view.read(c.app());
                        ::text::Rope text = state.text();
                        // The server must hold the current text before the request goes out, since
                        // the position sent is computed from that same text.
                        document->sync_text(state.document());
                        auto gate = language::document_request(document, text, "textDocument/hover",
                            language::text_document_position_params(*document, text, hit.anchor));
                        if (gate) {
                            requests.push_back(std::move(*gate));
                            snapshots.push_back(std::move(text));
                        }
                    }
                }
            bool was_visible = self.hover.is_visible();
            // Local content is shown without waiting for the server. This also creates the content
            // that replies are appended to, even when both lists are empty and nothing is visible
            // yet.
            self.hover.content = HoverShown { hover_decoration_texts(editor->view.read(c.app()), target), hover_diagnostics(self, target, c.app()) };
            if (was_visible || self.hover.is_visible())
                c.notify();
        });
        if (!going)
            co_return;
        // Every request is already out; their answers are taken in the documents' order.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            auto waiting = await_gate(std::move(requests[i]));
            auto reply = co_await waiting;
            if (!reply)
                continue;
            auto hover = language::read_hover_response(*reply, snapshots[i]);
            if (!hover || !*hover)
                continue;
            language::HoverText text { std::move((*hover)->text), (*hover)->is_markdown, (*hover)->code_only };
            (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // The wait for the reply is another point where the target may have changed or the
                // popup been dismissed; a late answer is then dropped and not added to a different
                // popup.
                if (!still_current(self, target) || !self.hover.content)
                    return;
                auto& texts = self.hover.content->texts;
                // The server may return the same text as a decoration; one copy is enough.
                if (std::find(texts.begin(), texts.end(), text) != texts.end())
                    return;
                texts.push_back(std::move(text));
                c.notify();
            });
        }
    });
}

} // namespace

// Resets everything together, so content cannot outlive its target. Returns whether a popup was
// showing, which lets dismiss_hover skip the redraw when nothing visible changed.
bool WindowHover::clear()
{
    bool was = is_visible();
    target.reset();
    content.reset();
    fetch.reset();
    recheck.reset();
    return was;
}

// Content with no texts and no diagnostics counts as not visible. The target stays set in that
// case, so a pointer resting there does not fetch again, and a later server reply can still make
// the popup appear.
bool WindowHover::is_visible() const { return content && (!content->texts.empty() || !content->diagnostics.empty()); }

// False as long as the popup has no recorded bounds, so until then a press or wheel anywhere
// dismisses it.
bool WindowHover::popup_contains(gui::Point<Pixels> point) const
{
    return content && content->bounds && *content->bounds && (*content->bounds)->contains(point);
}

// Yields the editor a pane shows, with the identity a target is checked against. There are two
// panes, 0 and 1. None when the panels are hidden, an overlay is open, the active tab is not an
// editor, or the document has no server document.
std::optional<HoverEditor> hover_editor_for_pane(const Ostrel& ostrel, std::size_t pane)
{
    if (pane > 1 || !ostrel.panes.layout.panels_visible || window_overlay_open(ostrel))
        return std::nullopt;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    auto editor_id = tab ? tab->editor_id() : std::nullopt;
    if (!editor_id)
        return std::nullopt;
    const editor::EditorDocument* document = ostrel.editors.documents.find(*editor_id);
    auto served = server_documents(ostrel).find(*editor_id);
    if (!document || served == server_documents(ostrel).end() || !served->second)
        return std::nullopt;
    // The pane that is not active draws the read-only copy when both show the document.
    gui::Entity<EditorState> view = pane != ostrel.panes.layout.active_pane && document->secondary ? *document->secondary : document->view;
    return HoverEditor { tab->id, *editor_id, served->second->connection().generation(), served->second->version(), view };
}

// The one test for a stale target. The stored range is plain offsets, valid only for the version
// it was found in, so any difference in tab, editor, connection or version rejects it.
std::optional<HoverEditor> hover_target_editor(const Ostrel& ostrel, const HoverTarget& target)
{
    auto editor = hover_editor_for_pane(ostrel, target.pane);
    if (!editor || editor->tab_id != target.tab_id || editor->editor_id != target.editor_id
        || editor->connection_id != target.connection_id || editor->document_version != target.document_version)
        return std::nullopt;
    return editor;
}

// Tries three things in order: the word at the pointer, a single non-blank character, then a blank
// one covered by a diagnostic. Each range must also have a rectangle that holds the pointer,
// because the hit test can give an offset for a point beside the text.
std::optional<HoverHit> hover_target_at(const EditorState& state, gui::Point<Pixels> pointer)
{
    const auto& layout = state.last_layout();
    if (!layout || layout->lines.empty())
        return std::nullopt;
    const ::text::Rope& text = state.text();
    ByteCount w = ui_base::input::element::hit_for_point(state, pointer, ui_base::input::element::HitTarget::Character).offset;
    if (auto word = ::text::RopeExt::word_at(text, w)) {
        auto rect = range_rect(state, word->start, word->end);
        // The anchor is the position sent to the server and must lie inside the word. For a word
        // at 10 to 15, an offset of 12 is kept, while 15, just past the end, becomes 10.
        if (rect && rect->contains(pointer))
            return HoverHit { word->start, word->end, HoverKind::Symbol, word->start <= w && w < word->end ? w : word->start };
    }
    // Offsets are bytes, so one step may land inside a character; clipping to the right ends the
    // range after it. A 3-byte character at 20 gives 20 to 23. At the end of the text the range is
    // empty.
    ByteCount end = w < text.len() ? ::text::RopeExt::clip_offset(text, w + ByteCount(1), ::text::Bias::Right) : w;
    auto rect = range_rect(state, w, end);
    if (!rect || !rect->contains(pointer))
        return std::nullopt;
    std::string character = text.to_string({ w, end });
    if (!character.empty() && !::text::trim_white_space(character).empty())
        return HoverHit { w, end, HoverKind::Symbol, w };
    // Reached for whitespace or an empty range. Stopping at the first later start relies on the
    // diagnostics being ordered by start.
    for (const auto& diagnostic : state.mode_data().diagnostics.all()) {
        if (diagnostic.range.start > w)
            break;
        if (ui_base::input::diagnostics::ranges_overlap(diagnostic.range.start, diagnostic.range.end, w, end))
            return HoverHit { w, end, HoverKind::Diagnostics, w };
    }
    return std::nullopt;
}

// Diagnostics touching the target, or an empty list if the document has moved on from the target's
// connection or version, as the range would then point at other text.
std::vector<chrome::HoverDiagnostic> hover_diagnostics(const Ostrel& ostrel, const HoverTarget& target, const gui::App& app)
{
    std::vector<chrome::HoverDiagnostic> out;
    auto served = server_documents(ostrel).find(target.editor_id);
    const editor::EditorDocument* document = ostrel.editors.documents.find(target.editor_id);
    if (!document || served == server_documents(ostrel).end() || served->second->connection().generation() != target.connection_id
        || served->second->version() != target.document_version)
        return out;
    for (const auto& diagnostic : document->view.read(app).mode_data().diagnostics.all()) {
        // A start equal to the target's end is still tested, leaving the edge case to
        // ranges_overlap.
        if (diagnostic.range.start > target.end)
            break;
        if (ui_base::input::diagnostics::ranges_overlap(diagnostic.range.start, diagnostic.range.end, target.start, target.end))
            out.push_back({ diagnostic.message, severity_of(diagnostic.severity) });
    }
    // The sort is stable, so diagnostics of one severity keep their order in the text: warning at
    // 3, error at 8, warning at 9 becomes error, warning at 3, warning at 9.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return severity_rank(a.severity) < severity_rank(b.severity); });
    return out;
}

std::vector<language::HoverText> hover_decoration_texts(const EditorState& state, const HoverTarget& target)
{
    std::vector<language::HoverText> out;
    // An empty target stands for the one character where it starts.
    ::text::ByteRange range { target.start, std::max(target.end, target.start + ByteCount(1)) };
    for (const auto* decoration : state.mode_data().decorations.highlights.query(range)) {
        if (!decoration->hover_message)
            continue;
        auto text = language::hover_text_of(language::MarkupContent { language::MarkupKind::Markdown, *decoration->hover_message });
        // Several decorations may carry the same message over one range; it is listed once, at its
        // first place.
        if (text && std::find(out.begin(), out.end(), *text) == out.end())
            out.push_back(std::move(*text));
    }
    return out;
}

void dismiss_hover(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    if (ostrel.hover.clear())
        cx.notify();
}

// Acts only when the edited document is the one hovered; edits in other editors leave the popup
// alone.
void editor_text_changed_for_hover(Ostrel& ostrel, std::uint64_t editor, gui::Context<Ostrel>& cx)
{
    if (ostrel.hover.target && ostrel.hover.target->editor_id == editor)
        dismiss_hover(ostrel, cx);
}

// Decides on each pointer move what happens to the hover. A visible popup is kept or put on its
// grace period, and no new target is looked for until it is gone. Otherwise the target under the
// pointer is found, and a fetch starts if it differs from the stored one.
void update_hover(Ostrel& ostrel, gui::Point<Pixels> pointer, gui::Window& window, gui::Context<Ostrel>& cx)
{
    (void)window;
    auto& hover = ostrel.hover;
    // Done first, so the code below can rely on a visible popup having a target that is still
    // current.
    if (hover.target && !hover_target_editor(ostrel, *hover.target))
        dismiss_hover(ostrel, cx);
    if (hover.is_visible()) {
        bool keep = hover.popup_contains(pointer);
        if (!keep)
            if (auto editor = hover_target_editor(ostrel, *hover.target)) {
                auto rect = range_rect(editor->view.read(cx.app()), hover.target->start, hover.target->end);
                keep = rect && rect->contains(pointer);
            }
        // Coming back cancels the pending close. While the pointer stays outside, a running
        // recheck is left as it is, so further moves do not push the closing back.
        if (keep)
            hover.recheck.reset();
        else if (!hover.recheck)
            start_recheck(ostrel, cx);
        return;
    }
    std::optional<HoverTarget> found;
    std::optional<HoverHit> hit;
    std::size_t active = ostrel.panes.layout.active_pane;
    // With two panes, 1 - active is the other one. The active pane is asked first.
    for (std::size_t pane : { active, 1 - active }) {
        auto editor = hover_editor_for_pane(ostrel, pane);
        if (!editor)
            continue;
        const EditorState& state = editor->view.read(cx.app());
        if (!state.last_layout() || !state.last_layout()->bounds.contains(pointer))
            continue;
        if ((hit = hover_target_at(state, pointer))) {
            found = HoverTarget { hit->start, hit->end, pane, editor->tab_id, editor->editor_id, editor->connection_id, editor->document_version };
            break;
        }
    }
    // Moving within the same word gives an equal target, so the fetch and its rest time carry on
    // undisturbed. This also covers no target before and none now.
    if (found == hover.target)
        return;
    // Runs even when no popup is visible, because clearing is also what drops the previous
    // target's fetch.
    dismiss_hover(ostrel, cx);
    if (!found)
        return;
    hover.target = found;
    start_fetch(ostrel, *found, *hit, cx);
}

// Builds the layer that holds the pointer listeners and, when there is something to show, the
// popup. The listeners are added before the early returns below, since without them no hover could
// ever start.
gui::AnyElement render_hover_layer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto weak = cx.weak_entity();
    gui::Div layer = gui::div();
    // The layer has no size of its own, so it covers none of the views beneath it.
    layer.absolute().top(gui::px(0)).left(gui::px(0)).size(gui::px(0));
    // The root's pointer listeners: capture comes first, so no view under the pointer can
    // keep a move, press or wheel from the hover.
    layer.child(gui::AnyElement(gui::canvas([weak](gui::Bounds<Pixels>, gui::Window& w, gui::App&) {
        w.input().on_mouse_event([weak](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            if (dcx.phase() != gui::DispatchPhase::Capture || !dcx.app() || !dcx.window())
                return;
            auto strong = weak.upgrade();
            if (!strong)
                return;
            gui::Window& win = *dcx.window();
            if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
                bool visible = strong->read(*dcx.app()).hover.is_visible();
                // A move with a button held, such as a text selection drag, starts no new hover,
                // but a popup already showing still gets the move so that it can close.
                if (!move->pressed_button || visible)
                    strong->update(*dcx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { update_hover(self, move->position, win, c); });
            } else if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                // A press inside the popup leaves it open; a press anywhere else closes it at
                // once, without the grace period.
                if (!strong->read(*dcx.app()).hover.popup_contains(down->position))
                    strong->update(*dcx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { dismiss_hover(self, c); });
            } else if (const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&event)) {
                // Scrolling outside would move the text away from under the popup, while a wheel
                // over the popup leaves it open.
                if (!strong->read(*dcx.app()).hover.popup_contains(wheel->position))
                    strong->update(*dcx.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) { dismiss_hover(self, c); });
            }
        });
    }).absolute().size(gui::px(0))));
    auto& hover = ostrel.hover;
    if (!hover.is_visible())
        return gui::AnyElement(std::move(layer));
    auto editor = hover_target_editor(ostrel, *hover.target);
    auto rect = editor ? range_rect(editor->view.read(cx.app()), hover.target->start, hover.target->end) : std::nullopt;
    // The target may be stale, or its range may have no rectangle in the current layout; there is
    // then nowhere to anchor the popup, and only the listeners are returned.
    if (!rect)
        return gui::AnyElement(std::move(layer));
    chrome::HoverContent shown;
    shown.diagnostics = hover.content->diagnostics;
    for (const auto& text : hover.content->texts)
        shown.sections.push_back({ text.text, text.is_markdown });
    // Framed only for a single, code-only text with no diagnostics beside it.
    shown.framed = hover.content->texts.size() == 1 && hover.content->diagnostics.empty() && hover.content->texts.front().code_only;
    // Right under the hovered range (the popup's own offset is 8 px each way).
    shown.anchor = { rect->origin.x - gui::px(8), rect->origin.y + rect->size.height - gui::px(8) };
    // The popup gets the same bounds object that popup_contains reads, which ties the drawn popup
    // to the pointer tests above.
    shown.painted = hover.content->bounds;
    layer.child(chrome::render_hover_popup(shown, window, cx.app()));
    return gui::AnyElement(std::move(layer));
}

} // namespace app::window
