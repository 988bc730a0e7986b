/*
 * Carries an editor's Save As from the path dialog to the save, and keeps track of untitled
 * documents, which have no file yet. A Save As may come from the user or from a host; a host gets
 * one response, either null as soon as the attempt ends early or later through the held answer.
 * Untitled documents live at made-up provider locations, and a process-wide map ties each location
 * to the identity hosts know it by. That map lets drafts be kept and reopened under the same host
 * URI.
 */
#include "app/window/editor/host_saves.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <filesystem>
#include <system_error>

#include "app/editor/documents.hpp"
#include "app/hosts/command_host.hpp"
#include "app/locations/provider_path.hpp"
#include "app/panels/encoding.hpp"
#include "app/settings/model.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "base/content_hash.hpp"
#include "base/file_uri.hpp"
#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "gui/platform.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view already_open = "That file is already open for editing.";
constexpr std::string_view untitled_scheme = "untitled";

// The identities of the untitled documents of every window, by their location's text, whose
// number no other document of the process ever has.
std::map<std::string, UntitledIdentity>& identities()
{
    // One map serves every window. Callers here get copies of its entries, or move a new one in
    // under a fresh location.
    static std::map<std::string, UntitledIdentity> known;
    return known;
}

std::string next_untitled_number()
{
    // The increment comes before the read, so the first number is 1, and the atomic keeps two
    // callers from getting the same one.
    static std::atomic<std::uint64_t> next { 0 };
    return std::to_string(++next);
}

// Posts one documentResponse under the request's id, with the payload under "error" or "value".
// With no sink, because the user started the Save As or the host has gone, it does nothing, so
// callers can reply on every path without checking first.
void reply(const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id, Value value, bool error = false)
{
    if (sink)
        sink->post(Value { { "kind", "documentResponse" }, { "id", id }, { error ? "error" : "value", std::move(value) } });
}

// The folder of the active pane when it is a local one, else the home folder.
fs::path pane_folder(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    if (view && view->location.as_local())
        return view->location.as_local()->path.path();
    return settings::default_home_folder();
}

void finish_save_as(Ostrel& ostrel, std::uint64_t id, const std::optional<SaveAsRequester>& requester,
                    base::Result<std::optional<std::vector<fs::path>>> answer, gui::Context<Ostrel>& cx)
{
    // Without a requester the sink stays null and the request 0 is never sent.
    auto sink = requester ? requester->sink.lock() : nullptr;
    std::uint64_t request = requester ? requester->request : 0;
    if (!answer) {
        ostrel.show_error("Save As", answer.error());
        cx.notify();
        return reply(sink, request, nullptr);
    }
    // A successful answer can still hold no paths, which ends the Save As quietly: no notice, and
    // null for the host.
    if (!*answer || (*answer)->empty())
        return reply(sink, request, nullptr);
    fs::path chosen = (*answer)->front();
    std::error_code error;
    // canonical fails for a file that doesn't exist yet, the usual case for a new name, and the
    // path is then taken as chosen. For an existing file it resolves links, so picking a link to a
    // file that is open under its real path is caught by the check below.
    fs::path target = fs::canonical(chosen, error);
    if (error)
        target = chosen;
    // Two writable editors must not share one local file. The editor being saved may pick its own
    // path again, and read-only or provider-backed documents don't block the choice.
    for (const auto& [other, document] : ostrel.editors.documents)
        if (other != id && !document.read_only && !document.member && document.path == target) {
            ostrel.notices.set_status_text(std::string(already_open));
            cx.notify();
            return reply(sink, request, nullptr);
        }
    // The dialog ran asynchronously, so the editor may have closed or begun another save since; it
    // is looked up afresh by id.
    editor::EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document || document->saving)
        return reply(sink, request, nullptr);
    save_editor(ostrel, id, target, false, cx);
    if (!requester)
        return;
    // Neither a running save nor an open question is left, so no later end could answer the host;
    // it hears null now.
    if (!document->saving && !save_dialog_open(ostrel, id))
        return reply(sink, request, nullptr);
    if (!sink)
        return;
    // The save's end (or the question it asks first) answers; the host's deadline waits.
    ++sink->deferred_answers;
    room_hooks<EditorHooks>().hold_save_as_answer(ostrel, sink, request, id);
}

} // namespace

// Gives none for local files, for members of other schemes, and for an untitled location that
// isn't in the map.
std::optional<UntitledIdentity> untitled_identity(const editor::EditorDocument& document)
{
    const auto* provider = document.member ? document.member->as_provider() : nullptr;
    if (!provider || provider->path.scheme != untitled_scheme)
        return std::nullopt;
    auto found = identities().find(provider->path.to_uri());
    return found == identities().end() ? std::nullopt : std::optional<UntitledIdentity>(found->second);
}

// The identity must come from untitled_identity for this same document: that guarantees the
// provider location read below without a check. Gives none when the hot exit mode doesn't keep
// such a document.
std::optional<state::TextDraft> untitled_draft(editor::EditorDocument& document, const UntitledIdentity& identity,
                                               const gui::App& app, state::HotExitMode mode)
{
    const auto& view = document.view.read(app);
    state::EditorFacts facts { true, document.read_only, view.text_version(), document.saved_version, state::DocumentKind::Untitled };
    if (!state::editor_qualifies_for_draft(facts, mode))
        return std::nullopt;
    state::TextDraft draft;
    draft.id = document.id;
    draft.target = state::UntitledTarget { document.member->as_provider()->path.to_uri(), identity.uri, identity.language };
    draft.codec = state::DraftCodec { std::string(panels::encoding_name(document.stamp.encoding.encoding)), document.stamp.encoding.bom };
    draft.saved = base::content_hash("");
    if (!document.language.empty())
        draft.language = document.language;
    draft.cursor = editor::cursor_position_of(view);
    // The text is passed as a callback, so the full copy is made only if hot_exit_text asks for
    // it.
    draft.text = state::hot_exit_text(document.hot_exit, view.text_version(), [&] { return view.text().to_string(); });
    return draft;
}

// Only the last part of the kept location is reused. A draft at 7/Notes may come back at 1/Notes,
// while the identity's URI stays as it was, so hosts see the same document. Gives none when the
// target, text or location is unusable.
std::optional<std::uint64_t> reopen_untitled_draft(Ostrel& ostrel, const state::TextDraft& draft, gui::Window& window,
                                                   gui::Context<Ostrel>& cx)
{
    const auto* untitled = std::get_if<state::UntitledTarget>(&draft.target);
    auto location = untitled ? locations::ProviderPath::parse(untitled->path) : base::Result<std::optional<locations::ProviderPath>>(std::nullopt);
    if (!untitled || !draft.text || !location || !*location || (*location)->components.empty())
        return std::nullopt;
    auto encoding = panels::encoding_for_label(draft.codec.encoding);
    panels::TextEncoding codec { encoding.value_or(panels::Encoding::Utf8), draft.codec.bom };
    auto added = add_untitled_editor(ostrel, (*location)->components.back(), *draft.text, codec,
        UntitledIdentity { untitled->uri, untitled->language }, window, cx);
    if (!added)
        return std::nullopt;
    // The draft's own language wins over the identity's; an empty one or "plaintext" needs no
    // call.
    std::string language = draft.language.value_or(untitled->language);
    if (!language.empty() && language != "plaintext")
        room_hooks<EditorHooks>().set_language(ostrel, *added, language, cx.app());
    // Flipping every bit of saved_version makes it differ from its former value: if the fresh view
    // and the saved state both stood at 1, they no longer match and the document counts as
    // changed.
    if (editor::EditorDocument* document = ostrel.editors.documents.find(*added)) {
        document->view.update(cx.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) {
            editor::restore_cursor_position(s, draft.cursor, c);
        });
        // Kept text is unsaved, even an empty one.
        document->saved_version = ~document->saved_version;
    }
    return *added;
}

base::Result<std::uint64_t> add_untitled_editor(Ostrel& ostrel, std::string_view name, std::string_view text,
                                                panels::TextEncoding encoding, UntitledIdentity identity, gui::Window& window,
                                                gui::Context<Ostrel>& cx)
{
    // The number is a parent part of the location, so two documents named Notes become 1/Notes and
    // 2/Notes and don't collide in the map.
    auto location = locations::ProviderPath { std::string(untitled_scheme), { next_untitled_number() } }.child(name);
    if (!location)
        return base::fail("Invalid untitled document name");
    // Stored before the document is added, so a lookup made while it opens already finds the
    // identity.
    identities()[location->to_uri()] = std::move(identity);
    return add_untitled_document(ostrel, *location, text, encoding, window, cx);
}

void start_save_as(Ostrel& ostrel, std::uint64_t editor, std::optional<SaveAsRequester> requester, gui::Window& window,
                   gui::Context<Ostrel>& cx)
{
    const editor::EditorDocument* document = ostrel.editors.documents.find(editor);
    auto sink = requester ? requester->sink.lock() : nullptr;
    if (!document)
        return reply(sink, requester ? requester->request : 0, nullptr);
    gui::PathPromptRequest prompt;
    prompt.kind = gui::PathPromptRequest::Kind::Save;
    prompt.title = "Save As";
    const auto* provider = document->member ? document->member->as_provider() : nullptr;
    // A provider-backed document has no local folder of its own, so the dialog starts in the
    // active pane's.
    prompt.folder = document->member ? pane_folder(ostrel) : document->path.parent_path();
    std::string suggested = provider && !provider->path.components.empty() ? provider->path.components.back()
                                                                          : document->path.filename().string();
    if (!suggested.empty() && base::utf8::is_valid(suggested))
        prompt.suggested_name = suggested;
    // The host's deadline waits while the user chooses.
    if (sink)
        ++sink->deferred_answers;
    using Answer = base::Result<std::optional<std::vector<fs::path>>>;
    auto [tx, rx] = base::channel<Answer>();
    window.platform_window().prompt_for_paths(prompt, [tx](Answer answer) { tx.send(std::move(answer)); });
    cx.spawn([rx = std::move(rx), editor, requester](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto answer = co_await gui::recv(rx);
          // Pairs with the increment made before the dialog opened. A host that went away
          // meanwhile can't be locked and needs no decrement; a live one is counted again in
          // finish_save_as if its answer is held.
          if (auto live = requester ? requester->sink.lock() : nullptr)
              --live->deferred_answers;
          // A channel that ends without an answer is turned into an error, which finish_save_as
          // shows like any other dialog failure.
          Answer chosen = answer ? std::move(*answer) : Answer(tl::unexpected(base::Error("The save dialog closed")));
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) { finish_save_as(self, editor, requester, std::move(chosen), c); });
      }).detach();
}

std::optional<std::string> host_document_uri(const editor::EditorDocument& document)
{
    // Untitled documents are members too, so they must be tried first; other members have no URI
    // for hosts, and local files get a file URI.
    if (auto identity = untitled_identity(document))
        return identity->uri;
    return document.member ? std::nullopt : base::path_to_file_uri(document.path);
}

// True only while the external change question on screen belongs to this editor; another editor's
// question doesn't count.
bool save_dialog_open(const Ostrel& ostrel, std::uint64_t editor)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* change = state ? std::get_if<dialogs::ExternalChangeModal>(&*state) : nullptr;
    return change && change->editor == editor;
}

} // namespace app::window
