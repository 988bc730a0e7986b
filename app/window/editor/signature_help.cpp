/*
 * Asks the server for the signature at the caret and keeps the result in ostrel.signature for
 * signature_hint_element to draw. trigger_signature_help describes the present situation, lets
 * plan_signature_request decide whether to clear and whether to send, and starts a task that ends
 * in apply_signature_result. The key stored there ties the steps together: it names the editor,
 * connection, text version and caret, and an answer counts only while it is still the current one.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/signature_help.hpp"

#include "app/commands/dispatcher.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "base/utf8.hpp"
#include "gui/async_context.hpp"
#include "gui/elements/text.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using editor::EditorState;

bool window_overlay_open(const Ostrel& ostrel)
{
    return ostrel.url_prompt_open || ostrel.modal.surface.state.has_value() || !ostrel.notices.empty();
}

namespace {

constexpr std::string_view signature_title = "Signature Help";
constexpr std::string_view no_signature_help = "No signature help at the cursor";


// The character just before the caret; none at the start of the text.
std::optional<std::string> character_before(const ::text::Rope& text, ::text::ByteCount caret)
{
    // Stepping back one byte can land inside a character, so the offset is clipped to the left.
    // With a two-byte "é" at 1-3 and the caret at 3, offset 2 becomes 1 and the whole character is
    // returned.
    if (caret.value == 0)
        return std::nullopt;
    ::text::ByteCount from = ::text::RopeExt::clip_offset(text, caret - ::text::ByteCount(1), ::text::Bias::Left);
    return text.to_string({ from, caret });
}

void apply_signature_result(Ostrel& ostrel, const language::SignatureKey& key, bool explicit_call,
    const base::Result<std::optional<language::SignatureHint>>& result, gui::Context<Ostrel>& cx)
{
    WindowSignature& s = ostrel.signature;
    // An answer to an older key changes nothing, not even pending, which by now may belong to a
    // newer request.
    if (s.key != key)
        return;
    s.pending = false;
    if (!result) {
        s.hint.reset();
        // Failures and empty answers are reported only when the user asked for the help; while
        // typing they just remove the hint.
        if (explicit_call)
            ostrel.show_error(std::string(signature_title), result.error());
    } else if (*result) {
        s.hint = **result;
    } else {
        s.hint.reset();
        if (explicit_call)
            ostrel.notices.set_status_text(std::string(no_signature_help));
    }
    cx.notify();
}

} // namespace

// Leaves the key alone, because trigger_signature_help has already stored the new one when the
// plan asks for clearing. The result tells whether there was a hint or a request to drop.
bool clear_signature_help(WindowSignature& signature)
{
    bool was = signature.hint.has_value() || signature.pending;
    signature.task.reset();
    signature.pending = false;
    signature.hint.reset();
    return was;
}

// Returns whether a hint or pending request was cleared, not whether a new request went out.
bool trigger_signature_help(Ostrel& ostrel, bool explicit_call, gui::Window& window, gui::Context<Ostrel>& cx)
{
    WindowSignature& s = ostrel.signature;
    // Dropping the key as well means that a late answer matches nothing and the next trigger
    // starts without a previous situation.
    auto stop = [&] {
        s.key.reset();
        return clear_signature_help(s);
    };
    auto id = active_editor(ostrel);
    editor::EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    auto served = id ? server_documents(ostrel).find(*id) : server_documents(ostrel).end();
    if (!document || served == server_documents(ostrel).end() || !served->second->features || !served->second->features->signature_help)
        return stop();
    if (window_overlay_open(ostrel) || document->read_only)
        return stop();
    const EditorState& state = document->view.read(cx.app());
    // An explicit call is let through without focus in the editor; the automatic one needs it.
    if (!explicit_call && !window.input().is_focused(state.focus_handle()))
        return stop();
    const std::shared_ptr<language::SyncedDocument>& server = served->second;
    ::text::ByteCount caret = state.cursor_offset();
    language::SignatureSituation situation;
    situation.previous = s.key;
    // The connection's address is part of the key, so moving to another connection object makes a
    // different situation even with the same text and caret.
    situation.now = { *id, reinterpret_cast<std::uintptr_t>(&server->connection()), state.text_version(), caret.value };
    situation.explicit_call = explicit_call;
    situation.shown_or_pending = s.hint.has_value() || s.pending;
    ::text::Rope text = state.text();
    situation.before_caret = character_before(text, caret);
    situation.triggers = server->features->signature_triggers;
    situation.retriggers = server->features->signature_retriggers;
    // Stored after situation.previous has been read and before the plan is made, so it is updated
    // even when nothing is sent. Answers for the earlier caret are ignored from here on.
    s.key = situation.now;
    auto plan = language::plan_signature_request(situation);
    bool changed = false;
    if (plan.clear_first)
        changed = clear_signature_help(s);
    if (!plan.send)
        return changed;
    language::Json params = language::text_document_position_params(*server, text, caret);
    params["context"] = language::signature_help_context(*plan.send);
    auto gate = language::document_request(server, text, "textDocument/signatureHelp", std::move(params));
    if (!gate) {
        if (explicit_call)
            ostrel.show_error(std::string(signature_title), gate.error());
        return changed;
    }
    s.pending = true;
    // Holding the task in the window's state lets clear_signature_help drop it, and a newer
    // request takes its place.
    s.task = cx.spawn([gate = std::move(*gate), key = situation.now, explicit_call](
                          gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        base::Result<std::optional<language::SignatureHint>> result
            = reply ? language::read_signature_reply(*reply) : base::Result<std::optional<language::SignatureHint>>(tl::unexpected(reply.error()));
        (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) { apply_signature_result(self, key, explicit_call, result, c); });
    });
    return changed;
}

void fill_signature_entry_points(commands::EntryPoints& entries)
{
    entries.set("signature-help", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        trigger_signature_help(host.ostrel, true, host.window, host.cx);
        // Notifies whatever the trigger returned, since a request that has only become pending is
        // not part of that result.
        host.cx.notify();
    });
}

std::optional<gui::AnyElement> signature_hint_element(const Ostrel& ostrel, std::uint64_t editor, gui::App& app)
{
    const WindowSignature& s = ostrel.signature;
    // One hint is kept per window, so other editors get no element.
    if (!s.hint || !s.key || s.key->document != editor)
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(app);
    const std::string& label = s.hint->label;
    gui::Div line = gui::div();
    // A minimum width of 0 lets the line become narrower than its text in a flex row, which
    // truncation needs.
    line.id(gui::ElementId("signature-hint")).flex_shrink().min_w(gui::px(0)).truncate().text_color(theme.color(ui_components::theme::ColorSlot::Foreground));
    auto highlight = s.hint->highlight;
    // A range that is reversed, too long or splits a character falls back to the plain label. In
    // "f(é)" the bytes 2-4 cover é and are highlighted, while 2-3 would cut it in half.
    if (highlight && highlight->first <= highlight->second && highlight->second <= label.size()
        && base::utf8::is_boundary(label, highlight->first) && base::utf8::is_boundary(label, highlight->second)) {
        gui::HighlightStyle bold;
        bold.font_weight = gui::FontWeight(700);
        bold.color = theme.color(ui_components::theme::ColorSlot::Link);
        line.child(gui::StyledText(label).with_highlights({ gui::Highlight { highlight->first, highlight->second, bold } }));
    } else {
        line.child(label);
    }
    return gui::AnyElement(std::move(line));
}

} // namespace app::window
