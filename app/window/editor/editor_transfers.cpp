/*
 * Lets extension and language hosts take part when data is pasted or dropped into an editor. At
 * most one transfer is pending in a window: begin_data_transfer stores it and asks the hosts,
 * apply_transfer_offers gathers their offers, resolve_data_transfer asks one host to carry out its
 * offer or inserts the plain text, and apply_transfer_result applies the edit that comes back.
 * Between these steps control returns to the event loop, so pending_transfer_applies compares the
 * editor with what was recorded at the start before a later step touches it. A copy made here is
 * tagged with a random id, by which a later paste recognises it.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/editor/editor_transfers.hpp"

#include <algorithm>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/hosts/command_host.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/data_transfers.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "base/file_uri.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "gui/clipboard.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"
#include "ui-base/input/actions.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;
using editor::EditorDocument;
using editor::EditorState;

namespace {

using Weak = std::weak_ptr<hosts::HostSink>;

// Compares ownership rather than locked pointers, so two handles to one host still match after
// that host has gone.
bool same(const Weak& a, const Weak& b) { return !a.owner_before(b) && !b.owner_before(a); }

// The state sits behind the room hooks and can be null; begin_data_transfer has make_transfers run
// before it uses the pending slot.
EditorTransfers* transfers(const Ostrel& ostrel) { return room_hooks<EditorHooks>().transfers(ostrel); }

// Null stands for both an unknown editor and a read-only one, so callers treat the two alike.
const EditorDocument* editable_document(const Ostrel& ostrel, std::uint64_t editor)
{
    const EditorDocument* document = ostrel.editors.documents.find(editor);
    return document && !document->read_only ? document : nullptr;
}

// Whether a host may see the document at all: a language host lists it; a trusted command
// host needs it in a trusted folder; an untrusted one inside its root and outside every
// trusted folder.
bool host_may_act(const hosts::Catalog& catalog, const std::string& uri, const EditorDocument& document,
                  const std::vector<fs::path>& trusted_folders)
{
    if (catalog.language)
        return catalog.documents.contains(uri);
    bool trusted = settings::path_in_folder_list(trusted_folders, document.path);
    if (catalog.trusted)
        return trusted;
    // A host with no root, or an empty one, is refused outright.
    return !trusted && catalog.root && !catalog.root->empty() && core::is_within(document.path, fs::path(*catalog.root));
}

Value position_at(const ::text::Rope& text, std::size_t offset)
{
    auto position = ::text::RopeExt::offset_to_position(text, ::text::ByteCount(offset));
    return Value { { "line", position.row.value }, { "character", position.column.value } };
}

// Both offsets are byte offsets into this very text; offsets recorded for an earlier text version
// would give wrong positions.
Value range_at(const ::text::Rope& text, std::size_t start, std::size_t end)
{
    return Value { { "start", position_at(text, start) }, { "end", position_at(text, end) } };
}

// Selections come out as (low, high) in the editor's own order, so one dragged backwards from 9 to
// 4 gives (4, 9). pending_transfer_applies compares these lists, hence reversing a selection's
// direction alone does not end a transfer.
std::vector<std::pair<std::size_t, std::size_t>> selection_ranges(const EditorState& state)
{
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& selection : state.selections().all())
        out.emplace_back(std::min(selection.start.value, selection.end.value), std::max(selection.start.value, selection.end.value));
    return out;
}

// A host that has gone is skipped silently; its message is dropped.
void post(const Weak& host, Value message)
{
    if (auto live = host.lock())
        live->post(std::move(message));
}

// Every host that got the request hears that the transfer is over, the resolving one too.
void finish_pending_transfer(const PendingTransfer& ended)
{
    for (const auto& host : ended.asked)
        post(host, Value { { "kind", "transfer" }, { "mode", "cancel" }, { "id", ended.id } });
}

// The prefix has to end at a dot or at the end of the kind: "text" covers "text" and "text.html"
// but not "textual". The length test comes first so that the character after the prefix exists
// when it is read.
bool is_dotted_prefix(std::string_view prefix, std::string_view kind)
{
    return kind == prefix || (kind.size() > prefix.size() && kind.starts_with(prefix) && kind[prefix.size()] == '.');
}

// Offers that yield to a kind another offer has go after those that do not; otherwise they
// keep their arrival order.
void sort_offers(std::vector<ReceivedOffer>& offers)
{
    std::vector<std::string> kinds;
    for (const auto& received : offers)
        if (received.offer.kind)
            kinds.push_back(*received.offer.kind);
    auto yields = [&](const ReceivedOffer& received) {
        return std::any_of(received.offer.yields.begin(), received.offer.yields.end(), [&](const std::string& entry) {
            return std::any_of(kinds.begin(), kinds.end(), [&](const std::string& kind) { return is_dotted_prefix(entry, kind); });
        });
    };
    // Stable, so both groups keep their order: if A yields to "text", B has the kind "text.plain"
    // and C has no kind, then A, B, C becomes B, C, A. Each offer carries its host's own index
    // with it, so moving it does not change what the host is asked for.
    std::stable_partition(offers.begin(), offers.end(), [&](const ReceivedOffer& received) { return !yields(received); });
}

// Options are listed in the order of pending.offers, so a choice can serve as an index into that
// list; the offers must therefore be sorted before this runs and left in place afterwards. "Plain
// Text" comes last, at index offers.size(), which resolve_data_transfer takes as a request for the
// plain insert.
void open_chooser(Ostrel& ostrel, PendingTransfer& pending, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::OptionPickModal pick;
    pick.title = pending.mode == PendingTransfer::Mode::Paste ? "Paste As" : "Drop As";
    pick.purpose = std::string(transfer_choice_pick);
    pick.match_on_detail = true;
    for (const auto& received : pending.offers)
        pick.options.push_back({ received.offer.title, std::nullopt, received.offer.kind, false });
    pick.options.push_back({ "Plain Text", std::nullopt, std::nullopt, false });
    // From here on expire_data_transfer stops counting time and watches instead for the chooser
    // being closed.
    pending.picker_shown = true;
    open_modal_with_input(ostrel, std::move(pick), window, cx);
}

// Another option pick may be open for a different purpose, so the purpose is compared as well as
// the modal's type.
bool chooser_open(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    return pick && pick->purpose == transfer_choice_pick;
}

// Works on a transfer already taken out of the pending slot. A drop first moves the cursor to the
// drop offset, since the replacement names no range of its own; a paste goes in at the current
// selections. Nothing happens if the document has been closed.
void insert_plain_text(Ostrel& ostrel, const PendingTransfer& ended, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(ended.document);
    if (!document)
        return;
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        if (ended.mode == PendingTransfer::Mode::Drop) {
            s.move_to(::text::ByteCount(ended.drop_offset), false, c);
            s.replace_text_in_range(std::nullopt, ended.text, window, c);
        } else {
            s.paste_text(ended.text, window, c);
        }
    });
    cx.notify();
}

} // namespace

// Narrows the hosts registered for this document and mode to those that have a command route and
// pass host_may_act. The list is worked out anew on each call, so changed trust settings count at
// once. A non-empty result also proves that the document has a host URI, which
// prepare_copy_transfer relies on when it dereferences one.
std::vector<std::shared_ptr<hosts::HostSink>> transfer_providers_for(const Ostrel& ostrel, std::uint64_t editor, std::string_view mode)
{
    std::vector<std::shared_ptr<hosts::HostSink>> out;
    const EditorDocument* document = ostrel.editors.documents.find(editor);
    const hosts::CommandRoutes* extension_routes = room_hooks<EditorHooks>().extension_routes(ostrel);
    const std::vector<HostTransferProviders>* providers = room_hooks<EditorHooks>().transfer_providers(ostrel);
    if (!document || !extension_routes || !providers)
        return out;
    auto uri = host_document_uri(*document);
    if (!uri)
        return out;
    const auto& trusted = ostrel.settings.settings.trusted_folders;
    const auto& routes = extension_routes->entries();
    for (auto& host : transfer_hosts_for(*providers, *uri, mode)) {
        // Routes hold their hosts weakly; an entry whose host has gone locks to null and matches
        // none of the live ones.
        auto entry = std::find_if(routes.begin(), routes.end(), [&](const hosts::CommandRoutes::Entry& e) { return e.host.lock() == host; });
        if (entry != routes.end() && host_may_act(entry->catalog, *uri, *document, trusted))
            out.push_back(std::move(host));
    }
    return out;
}

// True means the clipboard has been written here and the editor's own copy must not run; on false
// the Copy handler falls back to that copy.
bool prepare_copy_transfer(Ostrel& ostrel, std::uint64_t editor, gui::App& app)
{
    const EditorDocument* document = editable_document(ostrel, editor);
    if (!document)
        return false;
    const EditorState& state = document->view.read(app);
    const auto& all = state.selections().all();
    // Several cursors or an empty selection are left to the editor's own copy; past this test
    // there is exactly one range to send.
    if (all.size() != 1 || all.front().empty())
        return false;
    auto hosts = transfer_providers_for(ostrel, editor, "paste");
    if (hosts.empty())
        return false;
    auto [start, end] = selection_ranges(state).front();
    std::string text = ::text::rope_slice_to_string(state.text(), { ::text::ByteCount(start), ::text::ByteCount(end) });
    std::string id = base::random_token_hex();
    // The id travels as metadata beside the text and is also kept as last_copy. When paste_item
    // finds the two equal, it passes the id on, so hosts can tie the paste to the "copy" message
    // they got.
    app.platform().write_to_clipboard(gui::ClipboardItem { text, id });
    transfers(ostrel)->last_copy = id;
    Value message { { "kind", "transfer" }, { "mode", "copy" }, { "id", id }, { "uri", *host_document_uri(*document) }, { "text", text },
        { "ranges", Value::array({ range_at(state.text(), start, end) }) } };
    for (const auto& host : hosts)
        host->post(message);
    return true;
}

namespace {

bool paste_item(Ostrel& ostrel, std::uint64_t editor, const gui::ClipboardItem& item, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (item.text.empty())
        return false;
    std::optional<std::string> copy;
    // Metadata is tested for presence first, so an item without any is not taken for our own copy.
    if (const EditorTransfers* kept = transfers(ostrel); kept && item.metadata && kept->last_copy == item.metadata)
        copy = item.metadata;
    return begin_data_transfer(ostrel, editor, item.text, std::move(copy), {}, std::nullopt, window, cx);
}

} // namespace

// True means the paste is dealt with or under way, false that the caller should run the plain
// paste. When the clipboard cannot be read at once the answer is already true, so the coroutine
// below has to do the plain paste itself if no provider takes it.
bool paste_with_transfer(Ostrel& ostrel, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (auto item = cx.app().platform().read_from_clipboard())
        return paste_item(ostrel, editor, *item, window, cx);
    const EditorDocument* document = editable_document(ostrel, editor);
    if (!document)
        return false;
    // Another program holds the clipboard: its text arrives later and goes through the
    // providers (or the plain paste) only into the editor as it was, still focused.
    auto read = gui::read_clipboard_async(cx.app().platform());
    auto asked = document->view.read(cx.app()).paste_snapshot();
    cx.spawn_in(window,
          [read = std::move(read), asked, editor](gui::WeakEntity<Ostrel> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
              auto answer = co_await std::move(read);
              // The read may fail or bring no item; the paste then ends without touching the
              // editor.
              if (!answer || !*answer)
                  co_return;
              gui::ClipboardItem item = **answer;
              (void)async.update_in_window(self, [&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
                  // Looked up again by id, because the document may have been closed or made
                  // read-only during the wait.
                  EditorDocument* now = o.editors.documents.find(editor);
                  if (!now || now->read_only)
                      return;
                  const EditorState& state = now->view.read(c.app());
                  if (state.paste_snapshot() != asked || !w.input().is_focused(state.focus_handle()))
                      return;
                  if (!paste_item(o, editor, item, w, c))
                      now->view.update(c.app(), [&](EditorState& s, gui::Context<EditorState>& ec) { s.paste_text(item.text, w, ec); });
              });
          })
        .detach();
    return true;
}

// Returns false for a paste no host would handle and for a document that cannot be edited. A drop
// goes on without hosts and ends as a plain insert through the same path.
bool begin_data_transfer(Ostrel& ostrel, std::uint64_t editor, std::string text, std::optional<std::string> copy,
                         const std::vector<fs::path>& paths, std::optional<std::size_t> drop_offset, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    bool drop = drop_offset.has_value();
    auto hosts = transfer_providers_for(ostrel, editor, drop ? "drop" : "paste");
    if (!drop && hosts.empty())
        return false;
    const EditorDocument* document = editable_document(ostrel, editor);
    if (!document)
        return false;
    room_hooks<EditorHooks>().make_transfers(ostrel);
    const EditorState& state = document->view.read(cx.app());
    PendingTransfer pending;
    pending.mode = drop ? PendingTransfer::Mode::Drop : PendingTransfer::Mode::Paste;
    pending.drop_offset = drop_offset.value_or(0);
    pending.id = base::random_token_hex();
    // Text version and selections are recorded together; pending_transfer_applies later demands
    // that both are unchanged.
    pending.revision = state.text_version();
    pending.selections = selection_ranges(state);
    pending.text = std::move(text);
    pending.started = cx.app().now();
    pending.document = editor;

    // A drop is sent as one empty range at its offset, so a drop at 12 has start and end both at
    // the position of byte 12. A paste sends one range for each selection, an empty one for a bare
    // cursor.
    Value ranges = Value::array();
    if (drop)
        ranges.push_back(range_at(state.text(), *drop_offset, *drop_offset));
    else
        for (auto [start, end] : pending.selections)
            ranges.push_back(range_at(state.text(), start, end));
    // File names need not be valid UTF-8 while the message's strings must be, hence the lossy
    // conversion.
    Value listed = Value::array();
    for (const auto& path : paths)
        listed.push_back(base::utf8::lossy(path.native()));
    Value message { { "kind", "transfer" }, { "mode", drop ? "drop" : "paste" }, { "id", pending.id }, { "uri", *host_document_uri(*document) },
        { "text", pending.text }, { "copy", copy ? Value(*copy) : Value(nullptr) }, { "paths", std::move(listed) }, { "ranges", std::move(ranges) } };
    for (const auto& host : hosts) {
        host->post(message);
        pending.asked.push_back(host);
    }
    // The waiting list shrinks as hosts answer; the asked list stays whole so that each of them
    // can be told when the transfer ends.
    pending.waiting = pending.asked;

    // The transfer this one replaces ends after the new request went out.
    auto& slot = transfers(ostrel)->pending;
    std::optional<PendingTransfer> previous = std::exchange(slot, std::move(pending));
    if (previous)
        finish_pending_transfer(*previous);
    // With no host asked no answer would ever arrive. Index 0 equals the size of the empty offer
    // list, so this inserts the plain text at once.
    if (slot->asked.empty())
        resolve_data_transfer(ostrel, 0, window, cx);
    return true;
}

// Guards each later step: the document must still be editable, with the same text version and
// selections, and be the active tab of some pane. Typing a character, moving the cursor or
// switching tabs is thus enough to make the transfer stale. Keyboard focus is not required, since
// the chooser may hold it.
bool pending_transfer_applies(const Ostrel& ostrel, const gui::App& app)
{
    const EditorTransfers* kept = transfers(ostrel);
    if (!kept || !kept->pending)
        return false;
    const PendingTransfer& pending = *kept->pending;
    const EditorDocument* document = editable_document(ostrel, pending.document);
    if (!document)
        return false;
    const EditorState& state = document->view.read(app);
    if (state.text_version() != pending.revision || selection_ranges(state) != pending.selections)
        return false;
    return std::any_of(ostrel.panes.panes.begin(), ostrel.panes.panes.end(), [&](const auto& pane) {
        const state::PaneTab* tab = pane.active_tab();
        return tab && tab->editor_id() == pending.document;
    });
}

bool cancel_pending_data_transfer(Ostrel& ostrel)
{
    EditorTransfers* state = transfers(ostrel);
    if (!state || !state->pending)
        return false;
    // The slot is emptied before the hosts are told, so code reached from a post finds no transfer
    // to end twice. Moving out of an optional leaves it engaged, which is why the reset is needed
    // as well.
    PendingTransfer ended = std::move(*state->pending);
    state->pending.reset();
    finish_pending_transfer(ended);
    return true;
}

// An index below offers.size() asks that offer's host to resolve it and leaves the transfer
// pending; any other index inserts the plain text and ends it. With two offers, 0 and 1 go to a
// host and 2 is the plain insert.
void resolve_data_transfer(Ostrel& ostrel, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorTransfers* state = transfers(ostrel);
    if (!state || !state->pending)
        return;
    // The editor has moved on since the request, so not even the plain text is inserted.
    if (!pending_transfer_applies(ostrel, cx.app())) {
        cancel_pending_data_transfer(ostrel);
        return;
    }
    PendingTransfer& pending = *state->pending;
    pending.picker_shown = false;
    // The clock restarts, giving the chosen host a full transfer_wait for its result however long
    // the offers or the user took.
    pending.started = cx.app().now();
    if (index < pending.offers.size()) {
        const ReceivedOffer& chosen = pending.offers[index];
        pending.chosen = chosen.host;
        pending.resolving = true;
        // Sends the host's own numbering, not the place in the merged list. If one host sent two
        // offers and a second host one, that last offer may stand at place 2 but is sent as index
        // 0.
        post(chosen.host, Value { { "kind", "transfer" }, { "mode", "resolve" }, { "id", pending.id }, { "index", chosen.index } });
        return;
    }
    // Taken out of the slot before the insert, because the insert changes the text and the
    // transfer would then no longer apply.
    PendingTransfer ended = std::move(pending);
    state->pending.reset();
    insert_plain_text(ostrel, ended, window, cx);
    finish_pending_transfer(ended);
}

// Collects answers until each host that was asked has replied, then picks the next step by the
// number of offers: two or more open the chooser, one is resolved directly, none leads to the
// plain text.
void apply_transfer_offers(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event, gui::Window& window,
                           gui::Context<Ostrel>& cx)
{
    EditorTransfers* state = transfers(ostrel);
    if (!state || !state->pending)
        return;
    auto answer = hosts::read_host_record<hosts::TransferOffers>(event);
    PendingTransfer& pending = *state->pending;
    Weak from = host;
    // Drops answers to an earlier transfer, from hosts that were not asked, and second answers
    // from a host already struck off the waiting list.
    if (!answer || answer->id != pending.id
        || std::none_of(pending.waiting.begin(), pending.waiting.end(), [&](const Weak& w) { return same(w, from); }))
        return;
    // An answer without offers counts too; otherwise a host with nothing to offer would hold up
    // the rest until the timeout.
    std::erase_if(pending.waiting, [&](const Weak& w) { return same(w, from); });
    for (std::size_t i = 0; i < answer->offers.size(); ++i)
        pending.offers.push_back({ from, i, std::move(answer->offers[i]) });
    if (!pending.waiting.empty())
        return;
    if (pending.offers.size() >= 2) {
        sort_offers(pending.offers);
        open_chooser(ostrel, pending, window, cx);
        cx.notify();
        return;
    }
    // At most one offer is left here: index 0 selects it, or, with an empty list, falls past the
    // end and gives the plain text.
    resolve_data_transfer(ostrel, 0, window, cx);
}

// Accepts a result only from the host that was asked to resolve, for the current id, and while the
// editor is unchanged; otherwise the event is ignored and the pending transfer stays as it is.
void apply_transfer_result(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event, gui::Window& window,
                           gui::Context<Ostrel>& cx)
{
    EditorTransfers* state = transfers(ostrel);
    if (!state || !state->pending)
        return;
    const PendingTransfer& pending = *state->pending;
    if (event.value("id", std::string()) != pending.id || !pending.resolving || !same(pending.chosen, host)
        || !pending_transfer_applies(ostrel, cx.app()))
        return;
    // Copied out now, since the next line empties the slot that `pending` refers to. The lookup
    // cannot fail here, as pending_transfer_applies has just found the document.
    fs::path target = ostrel.editors.documents.find(pending.document)->path;
    cancel_pending_data_transfer(ostrel);
    // The error may be a string or some other JSON value; the latter is shown as its JSON text.
    if (auto error = event.find("error"); error != event.end()) {
        ostrel.notices.show_error_titled_error(base::Error(error->is_string() ? error->get<std::string>() : error->dump()));
        return;
    }
    const Value files = event.value("files", Value::array());
    // Beside the editor's own file only what lies in the host's trusted root.
    std::optional<fs::path> root = room_hooks<EditorHooks>().host_trusted_root(ostrel, host);
    // All files are checked before the edit is applied, so a single one outside the allowed places
    // refuses the whole result and none of it is written.
    for (const auto& file : files.is_array() ? files : Value::array()) {
        auto uri = file.is_object() ? file.value("uri", std::string()) : std::string();
        auto path = base::file_uri_to_path(uri);
        bool accepted = path && (*path == target || (root && core::is_within(*path, *root)));
        if (!accepted) {
            ostrel.notices.show_error_titled_error(base::Error(std::string(transfer_outside_trust)));
            return;
        }
    }
    if (auto applied = apply_host_workspace_edit(ostrel, host, files, window, cx); !applied)
        ostrel.notices.show_error_titled_error(applied.error());
    cx.notify();
}

// Moves a stalled transfer along and returns true when it ended or advanced one. The time limit
// does not run while the chooser is open, so the user may take as long as they like.
bool expire_data_transfer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorTransfers* state = transfers(ostrel);
    if (!state || !state->pending)
        return false;
    const PendingTransfer& pending = *state->pending;
    // A chooser that was shown but is no longer open was closed without a choice, which cancels
    // the transfer. An accepted choice is not mistaken for this, because accept_transfer_choice
    // closes the chooser and resolves in one call, and resolving clears picker_shown.
    if (!pending_transfer_applies(ostrel, cx.app()) || (pending.picker_shown && !chooser_open(ostrel))) {
        cancel_pending_data_transfer(ostrel);
        return true;
    }
    if (pending.picker_shown || cx.app().now() - pending.started <= transfer_wait)
        return false;
    // A host that was chosen but sent no result in time gets the transfer cancelled with nothing
    // inserted. If offers are still outstanding, the index past the end inserts the plain text,
    // even when some hosts have already made offers.
    if (pending.resolving)
        cancel_pending_data_transfer(ostrel);
    else
        resolve_data_transfer(ostrel, pending.offers.size(), window, cx);
    return true;
}

// Returns true whenever the open modal is this chooser, also when there is nothing to accept, in
// which case it stays open; false leaves the modal to other handlers.
bool accept_transfer_choice(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& modal = ostrel.modal.surface;
    const auto* pick = modal.state ? std::get_if<dialogs::OptionPickModal>(&*modal.state) : nullptr;
    if (!pick || pick->purpose != transfer_choice_pick)
        return false;
    // `pick` points into the modal's state, so the choice has to be worked out before the modal is
    // dismissed.
    auto chosen = dialogs::accept_option_pick(*pick, modal.input_text, modal.selection);
    if (!chosen)
        return true;
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
    EditorTransfers* state = transfers(ostrel);
    // The transfer may have ended while the chooser was still open; the choice is then dropped.
    if (state && state->pending && state->pending->picker_shown) {
        // The transfer's editor may be in the pane that is not active, so it gets the focus after
        // the active pane did.
        if (const EditorDocument* document = ostrel.editors.documents.find(state->pending->document))
            window.focus(document->view.read(cx.app()).focus_handle());
        resolve_data_transfer(ostrel, *chosen, window, cx);
    }
    cx.notify();
    return true;
}

// Lists the file names of documents with paste providers, leaving out those with drop providers
// alone, and the labels of the open chooser, "Plain Text" included. Both arrays are written even
// when empty.
void inspect_editor_transfers(const Ostrel& ostrel, Value& out)
{
    Value editors = Value::array();
    for (const auto& [id, document] : ostrel.editors.documents)
        if (!transfer_providers_for(ostrel, id, "paste").empty())
            editors.push_back(base::utf8::lossy(document.path.filename().native()));
    out["transfer_editors"] = std::move(editors);
    Value rows = Value::array();
    if (chooser_open(ostrel))
        for (const auto& option : std::get<dialogs::OptionPickModal>(*ostrel.modal.surface.state).options)
            rows.push_back(option.label);
    out["transfer_chooser"] = std::move(rows);
}

gui::Div listen_for_transfers(gui::Div area, std::uint64_t editor, const Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto weak = cx.weak_entity();
    // Escape while hosts are asked ends the transfer and goes no further.
    gui::Div listened = std::move(area).on_key_down(
        [weak](const gui::KeyDownEvent& event, gui::DispatchContext& dispatch) {
            const gui::Modifiers& m = event.keystroke.modifiers;
            // Escape together with a modifier is a different key binding and passes through.
            if (event.keystroke.key != "escape" || m.control || m.alt || m.shift || m.platform || m.function)
                return;
            auto strong = weak.upgrade();
            if (!strong || !dispatch.app())
                return;
            bool pending = false;
            strong->update(*dispatch.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                pending = cancel_pending_data_transfer(self);
                if (pending)
                    c.notify();
            });
            // Stopped only if a transfer was really cancelled, so that Escape otherwise keeps its
            // usual effect in the editor.
            if (pending)
                dispatch.stop_propagation();
        },
        gui::DispatchPhase::Capture);
    // Copy and Paste are taken over only while hosts have paste providers for the document;
    // otherwise the editor's own run untouched.
    if (transfer_providers_for(ostrel, editor, "paste").empty())
        return listened;
    using Copy = ui_base::input::Copy;
    using Paste = ui_base::input::Paste;
    // Capturing takes the action away from the editor, so each handler must run the editor's own
    // copy or paste itself when the transfer step returns false. The providers are looked up again
    // at that moment, as they may have changed since this element was built.
    return std::move(listened)
        .capture_action<Copy>([weak, editor](const Copy&, gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                    if (prepare_copy_transfer(self, editor, app))
                        return;
                    if (EditorDocument* document = self.editors.documents.find(editor))
                        document->view.update(app, [&](EditorState& s, gui::Context<EditorState>& ec) { s.copy(w, ec, nullptr); });
                });
        })
        .capture_action<Paste>([weak, editor](const Paste&, gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (paste_with_transfer(self, editor, w, c))
                        return;
                    if (EditorDocument* document = self.editors.documents.find(editor))
                        document->view.update(app, [&](EditorState& s, gui::Context<EditorState>& ec) { s.paste(w, ec); });
                });
        });
}

} // namespace app::window
