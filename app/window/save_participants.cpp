/*
 * Runs a save as a chain of up to two waits, each in a spawned task that polls every 10 ms and
 * then comes back to the window. save_with_participants asks the command hosts, applies their
 * edits and hands on to format_and_save, which asks the language server and ends in save_editor. A
 * step with nobody to ask is skipped without spawning a task. During a wait the editor's id stands
 * in participants_running, which turns away a second save of that editor. The text is compared
 * with the snapshot taken before the wait, so edits worked out for an older text are dropped.
 */
#include "app/window/save_participants.hpp"

#include "app/language/results.hpp"
#include "app/window/ostrel.hpp"
#include "app/window/vscode_extensions.hpp"

namespace app::window {

namespace {

// Compared with the sum of the poll steps, not with a clock: 5 s means at most 500 polls of 10 ms,
// and time spent between the polls comes on top.
constexpr auto format_limit = std::chrono::seconds(5);
// The hosts' listeners share 1.5 s; their answer gets a little more to come back.
constexpr auto host_listeners_limit = std::chrono::milliseconds(2000);
constexpr auto poll_step = std::chrono::milliseconds(10);

// The user's value, the file's folder settings (when the folder is trusted) and the language's
// blocks of both decide, as for every other setting of a file.
bool format_on_save(const Ostrel& ostrel, const editor::EditorDocument& document)
{
    // A setting that is configured nowhere counts as off.
    auto value = editor::configured_file_setting(document.path, ostrel.settings.settings, "editor.formatOnSave", document.language);
    return value && *value == true;
}

void format_and_save(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx);

// The editor once its participants answered: none when it closed, or when its text changed
// meanwhile (which is said).
editor::EditorDocument* editor_after_participants(Ostrel& ostrel, std::uint64_t id, const ::text::Rope& text, const gui::App& app)
{
    // Erased before anything can return, so a closed or changed editor does not stay locked.
    // format_and_save, called right after this in the hosts' task, would also return at once if
    // the id were still there.
    ostrel.editors.participants_running.erase(id);
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (document && !document->view.read(app).text().is_same_snapshot(text)) {
        ostrel.show_error_string(save_changed_during_participants);
        return nullptr;
    }
    return document;
}

// Asks every command host with will-save listeners about the document; the save request id,
// none when no host listens.
std::optional<std::uint64_t> ask_hosts_before_save(Ostrel& ostrel, const editor::EditorDocument& document, const gui::App& app)
{
    if (!ostrel.vscode || !ostrel.vscode->registry || document.member)
        return std::nullopt;
    auto& vs = *ostrel.vscode;
    HostSaveWait wait;
    // The number is used up even when no host ends up being asked, so a later request does not
    // share it.
    std::uint64_t request = ++vs.next_will_save;
    for (const auto& [host_id, host] : vs.registry->hosts())
        if (host.save_listeners && host.send(hosts::will_save_request(request, vscode_editor_snapshot(document, app),
                                                                      editor::has_unsaved_changes(document, app))))
            wait.asked.insert(host_id);
    // Leaving before the entry is stored keeps will_saves free of requests that no task would take
    // out again.
    if (wait.asked.empty())
        return std::nullopt;
    vs.will_saves[request] = std::move(wait);
    return request;
}

// The hosts' batches, in the order of the hosts, each in positions of the text the batches
// before it left; a batch that does not fit is logged and left out.
void apply_host_save_edits(Ostrel& ostrel, HostSaveWait wait, editor::EditorDocument& document, gui::Window& window, gui::App& app)
{
    for (auto& [host_id, batches] : wait.batches) {
        // A host whose answer is not an array adds no edits, and the other hosts' batches still
        // apply.
        if (!batches.is_array())
            continue;
        for (const auto& batch : batches) {
            auto edits = language::read_record<std::vector<language::TextEdit>>(language::Json::parse(batch.dump()));
            ::text::Rope text = document.view.read(app).text();
            auto resolved = edits ? language::resolve_host_text_edits(text, *edits) : std::nullopt;
            if (!resolved) {
                // An unreadable batch is logged, and so is one whose edits do not resolve; an
                // empty list is passed over without a word.
                if (!edits || !edits->empty())
                    ostrel.notices.log_line("Save participants: Language server returned invalid or overlapping text ranges");
                continue;
            }
            std::vector<ui_base::input::state::Edit> list;
            for (const auto& edit : resolved->edits)
                list.push_back({ edit.range, edit.new_text });
            // The lambda refers to the local list and moves from it, so this relies on update
            // running it before it returns.
            document.view.update(app, [&](editor::EditorState& s, gui::Context<editor::EditorState>& ec) { s.apply_edits(std::move(list), window, ec); });
        }
    }
}

} // namespace

// Returns before the save is done when a host was asked; the rest then happens in the spawned
// task. A second call for the same editor during that wait does nothing.
void save_with_participants(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document || document->read_only || ostrel.editors.participants_running.count(id))
        return;
    auto asked = ask_hosts_before_save(ostrel, *document, cx.app());
    if (!asked) {
        format_and_save(ostrel, id, window, cx);
        return;
    }
    // The extensions' edits come first, then formatting; a text changed meanwhile stops the save.
    ostrel.editors.participants_running.insert(id);
    ::text::Rope text = document->view.read(cx.app()).text();
    std::uint64_t request = *asked;
    // The task outlives this call, so it takes the id and looks the editor up again instead of
    // keeping the document pointer.
    cx.spawn([text, id, request](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        for (auto waited = std::chrono::milliseconds(0); waited < host_listeners_limit; waited += poll_step) {
            bool answered = false;
            (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>&) {
                // Starts as true so that an entry or extension state that has gone ends the wait.
                // With two hosts asked, one batch gives 1 >= 2 and polling goes on; the second
                // gives 2 >= 2.
                answered = true;
                if (self.vscode)
                    if (auto found = self.vscode->will_saves.find(request); found != self.vscode->will_saves.end())
                        answered = found->second.batches.size() >= found->second.asked.size();
            });
            if (answered)
                break;
            co_await gui::timer(poll_step);
        }
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            // The entry is taken out even when the editor has closed. After a timeout it holds the
            // batches that came in time, and those are still applied.
            HostSaveWait wait;
            if (self.vscode)
                if (auto node = self.vscode->will_saves.extract(request))
                    wait = std::move(node.mapped());
            editor::EditorDocument* doc = editor_after_participants(self, id, text, c.app());
            if (!doc)
                return;
            apply_host_save_edits(self, std::move(wait), *doc, w, c.app());
            // Takes its own snapshot, so the formatter sees the text with the hosts' edits in it.
            format_and_save(self, id, w, c);
            c.notify();
        });
    }).detach();
}

namespace {

void format_and_save(Ostrel& ostrel, std::uint64_t id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    // Repeats the caller's checks because the editor may have closed or become read-only while the
    // hosts were answering.
    if (!document || document->read_only || ostrel.editors.participants_running.count(id))
        return;
    auto found = ostrel.language.documents.find(id);
    bool formats = found != ostrel.language.documents.end() && found->second->features && found->second->features->formatting;
    if (!formats || document->member || !format_on_save(ostrel, *document)) {
        save_editor(ostrel, id, std::nullopt, false, cx);
        return;
    }
    ::text::Rope text = document->view.read(cx.app()).text();
    auto [method, params] = language::formatting_request(*found->second, text, std::nullopt);
    auto gate = language::document_request(found->second, text, method, std::move(params));
    if (!gate) {
        save_editor(ostrel, id, std::nullopt, false, cx);
        return;
    }
    // Set only after the last early return: from here on the task below is what clears it.
    ostrel.editors.participants_running.insert(id);
    (void)window;
    cx.spawn([gate = std::move(*gate), text, id](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
        std::optional<base::Result<language::Json>> reply;
        for (auto waited = std::chrono::milliseconds(0); waited < format_limit; waited += poll_step) {
            // An empty poll result means no answer yet; if the loop runs out, reply stays empty
            // and becomes the timeout error below.
            if ((reply = gate.poll()))
                break;
            co_await gui::timer(poll_step);
        }
        (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            editor::EditorDocument* doc = editor_after_participants(self, id, text, c.app());
            if (!doc)
                return;
            // Three outcomes: an error is logged, an empty result changes nothing, and edits are
            // applied. All three go on to save_editor.
            base::Result<std::optional<language::ResolvedEdits>> edits
                = reply ? language::check_formatting_edits(*reply, text)
                        : base::Result<std::optional<language::ResolvedEdits>>(tl::unexpected(base::Error("Save participant timed out")));
            if (!edits)
                self.notices.log_line("Save participants: " + edits.error().message());
            else if (*edits) {
                std::vector<ui_base::input::state::Edit> list;
                for (const auto& edit : (*edits)->edits)
                    list.push_back({ edit.range, edit.new_text });
                doc->view.update(c.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& ec) {
                    s.apply_edits(std::move(list), w, ec);
                });
            }
            save_editor(self, id, std::nullopt, false, c);
            c.notify();
        });
    }).detach();
}

} // namespace

} // namespace app::window
