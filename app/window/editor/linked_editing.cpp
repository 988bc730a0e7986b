/*
 * Keeps the ranges a server linked around an editor's caret and repeats a single edit in the
 * others. The request step, run again and again, compares a key of server state, text version and
 * caret with the last one asked about and spawns a task that stores the answer if that key still
 * holds. The mirror step takes the stored ranges on a text change, applies the matching
 * replacement and stores the moved ranges under the resulting version. Both work on one entry per
 * editor id, whose text_identity ties ranges to the text their offsets fit.
 */
#include "app/window/editor/linked_editing.hpp"

#include "app/language/documents.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "gui/async_context.hpp"

namespace app::window {

using editor::EditorState;

namespace {

// The editor can take an edit from the window now.
bool editable(const Ostrel& ostrel, std::uint64_t id)
{
    // The request step checks only read_only, so ranges can be on hand during a save; this is what
    // keeps the mirror from writing then.
    const editor::EditorDocument* document = ostrel.editors.documents.find(id);
    return document && !document->read_only && !document->saving && !ostrel.editors.participants_running.count(id);
}

} // namespace

bool request_linked_editing(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto id = active_editor(ostrel);
    if (!id)
        return false;
    editor::EditorDocument* document = ostrel.editors.documents.find(*id);
    auto served = server_documents(ostrel).find(*id);
    if (!document || document->read_only || served == server_documents(ostrel).end() || !served->second->features
        || !served->second->features->linked_editing)
        return false;
    const auto& synced = served->second;
    const EditorState& state = document->view.read(cx.app());
    LinkedEditingKey key { synced->connection().generation(), synced->features->editing_generation, state.text_version(), state.cursor_offset() };
    // A first visit creates the entry with an empty key, which equals no real key, so the step
    // goes on.
    auto& entry = ostrel.linked_editing.editors[*id];
    if (entry.key == key)
        return false;
    // Recorded before anything can fail, so a refused or failed request is not repeated until the
    // key changes. Both range ends count below: with a range 5 to 8, a caret at 8 asks nothing,
    // one at 9 does.
    entry.key = key;
    // Moving within the ranges asks nothing.
    if (entry.linked && entry.text_identity == key.text_identity)
        for (const auto& range : entry.linked->ranges)
            if (range.start <= key.cursor && key.cursor <= range.end)
                return false;
    // From here until the answer comes, typing is not mirrored.
    entry.linked.reset();
    ::text::Rope snapshot = state.text();
    synced->sync_text(state.document());
    auto gate = language::document_request(synced, snapshot, "textDocument/linkedEditingRange",
        language::text_document_position_params(*synced, snapshot, key.cursor));
    if (!gate) {
        entry.request.reset();
        return false;
    }
    std::uint64_t editor = *id;
    // The task carries the snapshot, key and id by value and looks the entry up again, since the
    // entry may be gone when the reply arrives.
    entry.request = cx.spawn([gate = std::move(*gate), snapshot, key, editor](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        auto waiting = await_gate(std::move(gate));
        auto reply = co_await waiting;
        auto linked = language::read_linked_editing_ranges(reply, snapshot, key.cursor);
        (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            auto found = self.linked_editing.editors.find(editor);
            editor::EditorDocument* document = self.editors.documents.find(editor);
            if (found == self.linked_editing.editors.end() || !document || found->second.key != key)
                return;
            const EditorState& state = document->view.read(c.app());
            // The stored key moves only when the request step runs, so the live text and caret are
            // compared too.
            if (state.text_version() != key.text_identity || state.cursor_offset() != key.cursor)
                return;
            found->second.linked = std::move(linked);
            found->second.text_identity = key.text_identity;
        });
    });
    return true;
}

void mirror_linked_editing(Ostrel& ostrel, std::uint64_t id, const gui::Entity<EditorState>& view, const ui_base::input::mode::InputEdits& event,
    gui::Context<Ostrel>& cx)
{
    auto found = ostrel.linked_editing.editors.find(id);
    if (found == ostrel.linked_editing.editors.end() || !found->second.linked)
        return;
    auto& entry = found->second;
    const EditorState& state = view.read(cx.app());
    // Ranges stored at version 7 accept the edit that makes version 8; at 9 another change came
    // between and their offsets no longer fit.
    std::uint64_t now = state.text_version();
    // The mirror's own change: the ranges were stored for the text it made.
    if (entry.text_identity == now)
        return;
    auto linked = std::move(*entry.linked);
    // Emptied first, so each return below leaves no ranges, and a nested call during apply_edits
    // stops at the first check.
    entry.linked.reset();
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    // Only an edit that is the one change since the ranges came is mirrored.
    if (!editable(ostrel, id) || !document || document->view != view || event.edits.size() != 1 || entry.text_identity + 1 != now)
        return;
    const auto& edit = event.edits.front();
    auto mirror = language::mirror_linked_edit(linked, ::text::ByteCount(edit.start_byte), ::text::ByteCount(edit.old_end_byte),
        ::text::ByteCount(edit.new_end_byte), state.text());
    gui::Window* window = ostrel.editors.window ? cx.app().window(*ostrel.editors.window) : nullptr;
    if (!mirror || !window)
        return;
    std::vector<ui_base::input::state::Edit> edits { { { mirror->replacement.start, mirror->replacement.end }, mirror->replacement.text } };
    view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) { s.apply_edits(std::move(edits), *window, c); });
    entry.linked = language::LinkedRanges { std::move(mirror->ranges), linked.word_pattern };
    // Read after the edit, so the change made here is recognised as the mirror's own, and a caret
    // still inside the ranges needs no new request.
    entry.text_identity = view.read(cx.app()).text_version();
}

// Dropping the key with the ranges makes the next request step ask again; a late answer finds no
// entry.
void forget_linked_editing(Ostrel& ostrel, std::uint64_t editor) { ostrel.linked_editing.editors.erase(editor); }

} // namespace app::window
