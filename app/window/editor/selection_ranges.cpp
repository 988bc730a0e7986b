/*
 * Grows or shrinks the selection along a chain of ranges kept in ostrel.selection_chain. Each
 * press first tries run_selection_step's held chain; if that no longer fits it is dropped, and
 * only Expand goes on to ask the server. The answer comes back in a task, and
 * apply_selection_chain checks it against the editor again before it replaces the held chain.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/selection_ranges.hpp"

#include "app/commands/dispatcher.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/keys.hpp"
#include "gui/async_context.hpp"

namespace app::window {

using editor::EditorState;
using language::SelectionStep;

namespace {

constexpr std::string_view no_provider = "No selection range provider";

// Installs a chain that grew past the selection and selects its first step, while the
// editor, its text and its selection are still the ones it was asked for.
void apply_selection_chain(Ostrel& ostrel, language::SelectionChain chain, gui::Context<Ostrel>& cx)
{
    // The first range is the selection the request started from, so fewer than two means the
    // server offered nothing larger.
    if (chain.ranges.size() < 2 || active_editor(ostrel) != chain.editor)
        return;
    editor::EditorDocument* document = ostrel.editors.documents.find(chain.editor);
    if (!document)
        return;
    bool applied = false;
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        // Typing or moving the caret while the request was out makes the answer useless, and the
        // selection is then left as the user put it.
        if (s.text_version() != chain.revision || s.selections().primary().range() != chain.ranges.front())
            return;
        s.select_range(chain.ranges[1].start, chain.ranges[1].end, c);
        applied = true;
    });
    if (!applied)
        return;
    // Index 0 remains the original selection. With ranges 5-5, 3-8 and 0-20, the first press
    // selects 3-8 and the chain stands at 1, with 0-20 still ahead.
    chain.index = 1;
    ostrel.selection_chain.chain = std::move(chain);
    cx.notify();
}

void run_selection_step(Ostrel& ostrel, SelectionStep step, gui::Context<Ostrel>& cx)
{
    WindowSelectionChain& held = ostrel.selection_chain;
    // A new press lets go of the request still out, so one task at most is held.
    held.task.reset();
    auto id = active_editor(ostrel);
    editor::EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    if (!document)
        return;
    const EditorState& state = document->view.read(cx.app());
    std::uint64_t revision = state.text_version();
    const auto& primary = state.selections().primary();
    ::text::ByteRange selection = primary.range();
    if (held.chain)
        if (auto index = language::step_selection_chain(*held.chain, *id, revision, selection, step)) {
            held.chain->index = *index;
            ::text::ByteRange chosen = held.chain->ranges[*index];
            document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) { s.select_range(chosen.start, chosen.end, c); });
            cx.notify();
            return;
        }
    // The held chain is missing or gave no step for the present selection. Shrink stops here,
    // since it only goes back over ranges a chain already holds.
    held.chain.reset();
    if (step == SelectionStep::Shrink)
        return;
    auto served = server_documents(ostrel).find(*id);
    if (served == server_documents(ostrel).end() || !served->second->features || !served->second->features->selection_ranges) {
        ostrel.notices.set_status_text(std::string(no_provider));
        cx.notify();
        return;
    }
    ::text::Rope text = state.text();
    ::text::ByteCount caret = primary.reversed ? selection.start : selection.end;
    // Asks at the end of the selection that moves: a selection of 4-9 asks at offset 9, or at 4
    // when it is reversed.
    auto gate = language::document_request(served->second, text, "ostrel/selectionRanges",
        language::text_document_position_params(*served->second, text, caret));
    if (!gate)
        return;
    // Seeded with the present selection as its only range, along with the editor and text version
    // that apply_selection_chain compares later.
    language::SelectionChain asked { { selection }, *id, revision, 0 };
    held.task = cx.spawn([gate = std::move(*gate), text, asked](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        // A failed request adds nothing: the chain stays at the selection.
        if (reply)
            language::extend_selection_chain(asked.ranges, *reply, text);
        (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) { apply_selection_chain(self, std::move(asked), c); });
    });
}

} // namespace

void fill_selection_range_entry_points(commands::EntryPoints& entries)
{
    entries.set("expand-selection", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        run_selection_step(host.ostrel, SelectionStep::Expand, host.cx);
    });
    entries.set("shrink-selection", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        run_selection_step(host.ostrel, SelectionStep::Shrink, host.cx);
    });
}

} // namespace app::window
