/*
 * Moves a save forward as a loop of two functions that call each other: run_save_participants
 * takes a snapshot and starts the next participant the phase offers, and continue_save checks that
 * snapshot, applies the edits and calls back with the next phase. Between the two,
 * await_save_participant polls for the answer in a spawned task. Progress travels only in the
 * phase and resume arguments. The shared state is the participants_running set, which holds the id
 * from save_with_participants on; both functions erase it wherever they end the run.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/save_participants.hpp"

#include <algorithm>

#include "app/language/results.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "gui/async_context.hpp"

namespace app::window {

namespace {

constexpr auto participant_limit = std::chrono::milliseconds(2000);
constexpr auto format_limit = std::chrono::seconds(5);
constexpr auto poll_step = std::chrono::milliseconds(10);

// The order matters: the switch in run_save_participants falls through from one phase to the next,
// so a phase with nothing to do leads straight into the one below it.
enum class SavePhase { Hosts = 0, Language = 1, Format = 2, Write = 3 };

// What a participant's edits are checked against when it answers: the text it saw, the
// server of the editor, and the command hosts' workspace and trust.
struct SaveSnapshot {
    ::text::Rope text;
    // Empty when the editor has no server document, so a server that appears or goes away while a
    // participant works also counts as a change.
    std::optional<std::uint64_t> connection;
    std::optional<std::string> workspace;
    bool hosts_trusted { false };
};

SaveSnapshot take_snapshot(const Ostrel& ostrel, const editor::EditorDocument& document, const gui::App& app)
{
    SaveSnapshot out { document.view.read(app).text(), std::nullopt, std::nullopt, false };
    if (auto served = server_documents(ostrel).find(document.id); served != server_documents(ostrel).end())
        out.connection = served->second->connection().generation();
    auto hosts = room_hooks<EditorHooks>().host_save_scope(ostrel);
    out.workspace = std::move(hosts.workspace);
    out.hosts_trusted = hosts.trusted;
    return out;
}

bool unchanged(const SaveSnapshot& then, const SaveSnapshot& now)
{
    return then.text.is_same_snapshot(now.text) && then.connection == now.connection && then.workspace == now.workspace
        && then.hosts_trusted == now.hosts_trusted;
}

// Replacements in offsets of the snapshot the participant saw.
using ParticipantOutcome = base::Result<std::vector<language::ByteEdit>>;

// Declared ahead because continue_save calls it and it calls continue_save. The meaning of resume
// depends on the phase: in Hosts it is the id of the host asked last (0 at the start), in Language
// it is 0 before the one participant and 1 after it, and the other two phases ignore it.
void run_save_participants(Ostrel& ostrel, std::uint64_t id, SavePhase phase, std::uint64_t resume, gui::Window& window,
    gui::Context<Ostrel>& cx);

// Takes the participant's outcome in: a changed editor, server or workspace abandons the
// save; an error is logged; edits go in; then the next participant or phase.
void continue_save(Ostrel& ostrel, std::uint64_t id, ParticipantOutcome outcome, SavePhase next, std::uint64_t resume,
    const SaveSnapshot& snapshot, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document) {
        ostrel.editors.participants_running.erase(id);
        return;
    }
    // Checked before the outcome is looked at, so a changed document abandons the save even when
    // the participant failed, timed out or had no edits. It also guarantees that the offsets in
    // the outcome still fit the text they are applied to.
    if (!unchanged(snapshot, take_snapshot(ostrel, *document, cx.app()))) {
        ostrel.editors.participants_running.erase(id);
        ostrel.show_error_string(save_changed_during_participants);
        cx.notify();
        return;
    }
    if (!outcome)
        ostrel.notices.log_line("Save participants: " + outcome.error().message());
    else if (!outcome->empty()) {
        std::vector<ui_base::input::state::Edit> list;
        for (const auto& edit : *outcome)
            list.push_back({ edit.range, edit.new_text });
        // The edits go in as one call because their offsets all refer to the same text; applied
        // one by one, each would shift those after it.
        document->view.update(cx.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& ec) { s.apply_edits(std::move(list), window, ec); });
    }
    // The next step takes a snapshot of its own, so the edits just applied are part of the text it
    // works from and do not count as a change.
    run_save_participants(ostrel, id, next, resume, window, cx);
}

// Races `poll` (none while the participant works) against `limit`; the continuation gets
// its outcome or "Save participant timed out".
template <typename Poll>
void await_save_participant(Poll poll, std::chrono::milliseconds limit, std::uint64_t id, SavePhase next, std::uint64_t resume,
    SaveSnapshot snapshot, gui::Context<Ostrel>& cx)
{
    cx.spawn([poll = std::move(poll), limit, id, next, resume, snapshot = std::move(snapshot)](
                 gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        std::optional<ParticipantOutcome> outcome;
        // Counts the pauses, not clock time: 2000 ms in steps of 10 ms gives at most 200 polls,
        // the first one before any pause. Time spent inside the polls comes on top.
        for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += poll_step) {
            // A closed window ends the save with it.
            if (!async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>&) { outcome = poll(self); }))
                co_return;
            if (outcome)
                break;
            co_await gui::timer(poll_step);
        }
        // A timeout becomes an ordinary error outcome, so continue_save logs it and goes on to the
        // next step instead of giving up the save.
        if (!outcome)
            outcome = ParticipantOutcome(tl::unexpected(base::Error("Save participant timed out")));
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            continue_save(self, id, std::move(*outcome), next, resume, snapshot, w, c);
            c.notify();
        });
    }).detach();
}

// A language request as a participant: none while its answer is out, then `read` of it.
template <typename Read>
auto polling(language::RequestGate gate, Read read)
{
    // The closure is not mutable, so its captures are const; through the pointer the gate can
    // still be polled. It also keeps the closure copyable whatever the gate itself allows.
    auto shared = std::make_shared<language::RequestGate>(std::move(gate));
    return [shared, read](Ostrel&) -> std::optional<ParticipantOutcome> {
        auto reply = shared->poll();
        if (!reply)
            return std::nullopt;
        return read(*reply);
    };
}

// The user's value, the file's folder settings (when the folder is trusted) and the language's
// blocks of both decide, as for every other setting of a file.
bool format_on_save(const Ostrel& ostrel, const editor::EditorDocument& document)
{
    // A missing setting counts as off.
    auto value = editor::configured_file_setting(document.path, ostrel.settings.settings, "editor.formatOnSave", document.language);
    return value && *value == true;
}

// Asks one command host; false when it could not be sent (the error is the outcome then).
bool ask_host(Ostrel& ostrel, std::uint64_t id, std::uint64_t host_id, SaveSnapshot snapshot, gui::Context<Ostrel>& cx)
{
    // Not checked for null: the caller must have found the document under this id just before, as
    // run_save_participants does.
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    auto request = room_hooks<EditorHooks>().ask_will_save(ostrel, host_id, *document, cx.app());
    if (!request)
        return false;
    ::text::Rope text = snapshot.text;
    // The poll has its own copy of the text because the snapshot is moved away in this same call.
    // Passing Hosts with host_id as the resume value lets the search for the next host continue
    // from the one asked here.
    await_save_participant(
        [request = *request, host_id, text](Ostrel& self) -> std::optional<ParticipantOutcome> {
            // Two layers: an empty answer means the host is still working, while a present one
            // holds either the value or an error.
            auto answer = room_hooks<EditorHooks>().will_save_answer(self, request, host_id);
            if (!answer)
                return std::nullopt;
            if (!*answer)
                return ParticipantOutcome(tl::unexpected(answer->error()));
            // The false turns parse exceptions off, so text that is not JSON gives a discarded
            // value here and nothing is thrown inside the polling task.
            auto groups = language::Json::parse(answer->value().dump(), nullptr, false);
            return check_will_save_edits(groups, text);
        },
        participant_limit, id, SavePhase::Hosts, host_id, std::move(snapshot), cx);
    return true;
}

void run_save_participants(Ostrel& ostrel, std::uint64_t id, SavePhase phase, std::uint64_t resume, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document) {
        ostrel.editors.participants_running.erase(id);
        return;
    }
    SaveSnapshot snapshot = take_snapshot(ostrel, *document, cx.app());
    auto served = server_documents(ostrel).find(id);
    std::shared_ptr<language::SyncedDocument> synced = served != server_documents(ostrel).end() ? served->second : nullptr;
    switch (phase) {
    case SavePhase::Hosts:
        if (auto host = room_hooks<EditorHooks>().next_listening_host(ostrel, *document, resume)) {
            // ask_host gets a copy of the snapshot, since continue_save still needs it when the
            // request could not be sent. That call logs the error and moves on to the next host.
            if (!ask_host(ostrel, id, *host, snapshot, cx))
                continue_save(ostrel, id, ParticipantOutcome(tl::unexpected(base::Error("VS Code extension host disconnected"))),
                    SavePhase::Hosts, *host, snapshot, window, cx);
            return;
        }
        [[fallthrough]];
    case SavePhase::Language:
        // The editor has one server document: index 0 is the only participant here.
        if ((phase == SavePhase::Hosts || resume == 0) && synced && synced->features && synced->features->will_save) {
            // Must come before params is built, because version() is read there and has to name
            // the text the server has just been given.
            synced->sync_text(document->view.read(cx.app()).document());
            language::Json params { { "textDocument", { { "uri", synced->uri() }, { "version", synced->version() } } } };
            auto gate = language::document_request(synced, snapshot.text, "ostrel/willSave", std::move(params));
            if (!gate) {
                // Resume value 1 marks the participant as done, so the failed request is logged
                // once and not tried again.
                continue_save(ostrel, id, ParticipantOutcome(tl::unexpected(gate.error())), SavePhase::Language, 1, snapshot, window, cx);
                return;
            }
            ::text::Rope text = snapshot.text;
            await_save_participant(polling(std::move(*gate), [text](const base::Result<language::Json>& reply) -> ParticipantOutcome {
                if (!reply)
                    return tl::unexpected(reply.error());
                return check_will_save_edits(*reply, text);
            }), participant_limit, id, SavePhase::Language, 1, std::move(snapshot), cx);
            return;
        }
        [[fallthrough]];
    case SavePhase::Format:
        if (synced && synced->features && synced->features->formatting && !document->member && format_on_save(ostrel, *document)) {
            auto [method, params] = language::formatting_request(*synced, snapshot.text, std::nullopt);
            auto gate = language::document_request(synced, snapshot.text, method, std::move(params));
            // A formatting request that cannot be sent is passed over without a log line, and the
            // file is written unformatted.
            if (gate) {
                ::text::Rope text = snapshot.text;
                await_save_participant(polling(std::move(*gate), [text](const base::Result<language::Json>& reply) -> ParticipantOutcome {
                    auto edits = language::check_formatting_edits(reply, text);
                    if (!edits)
                        return tl::unexpected(edits.error());
                    // The formatter's answer is at most one replacement. If it has nothing to
                    // change, the list stays empty and continue_save leaves the text alone.
                    std::vector<language::ByteEdit> out;
                    if (*edits)
                        out.push_back({ { (*edits)->start, (*edits)->end }, (*edits)->text });
                    return out;
                }), std::chrono::duration_cast<std::chrono::milliseconds>(format_limit), id, SavePhase::Write, 0, std::move(snapshot), cx);
                return;
            }
        }
        [[fallthrough]];
    case SavePhase::Write:
        // The run ends before the write starts, so save_editor is called with this id no longer
        // registered.
        ostrel.editors.participants_running.erase(id);
        save_editor(ostrel, id, std::nullopt, false, cx);
        return;
    }
}

} // namespace

// Resolves each group against the same snapshot, then looks for overlaps between the results.
// Returning at the first problem keeps the batch whole: no edit has touched the document yet.
ParticipantEdits check_will_save_edits(const language::Json& groups, const ::text::Rope& snapshot)
{
    auto read = language::read_record<std::vector<std::vector<language::TextEdit>>>(groups);
    if (!read)
        return tl::unexpected(read.error());
    std::vector<language::ByteEdit> out;
    for (const auto& group : *read) {
        if (group.empty())
            continue;
        auto resolved = language::resolve_host_text_edits(snapshot, group);
        if (!resolved)
            return tl::unexpected(base::Error(std::string(invalid_will_save_edits)));
        out.push_back({ { resolved->start, resolved->end }, resolved->text });
    }
    // The groups go in together, in offsets of the one text they were made for.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.range.start < b.range.start; });
    // Comparing neighbours is enough once the list is sorted. Replacements of 0-3 and 3-5 only
    // touch and pass; 0-4 and 3-5 are refused because 3 < 4. Two insertions at offset 5 pass too,
    // and the stable sort keeps them in the order of their groups.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].range.start < out[i - 1].range.end)
            return tl::unexpected(base::Error(std::string(invalid_will_save_edits)));
    return out;
}

void save_with_participants(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    // One run per window: a save while participants work does nothing.
    if (!document || document->read_only || !ostrel.editors.participants_running.empty())
        return;
    // Has to precede the first step: with no host to ask and no server, that step runs through to
    // Write within the call and erases the id. Inserted afterwards, the id would stay behind and
    // block later saves in this window.
    ostrel.editors.participants_running.insert(id);
    run_save_participants(ostrel, id, SavePhase::Hosts, 0, window, cx);
}

} // namespace app::window
