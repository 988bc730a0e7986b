// Documents that extension hosts make without a file ("untitled:" URIs) and Save As: the
// untitled editor with an identity of its own, the desktop's save dialog (the requesting
// host's deadline held while it shows), and the save it starts, whose end answers the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <string>
#include <string_view>

#include "app/locations/provider_path.hpp"
#include "app/panels/encoding.hpp"
#include "app/state/recovery.hpp"
#include "app/state/window_session.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
struct HostSink;
}

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// What the hosts know an untitled document by: the URI they opened it with and the language
// it began in.
struct UntitledIdentity {
    std::string uri;
    std::string language;
};
// The identity of a document at an "untitled" location; none for every other document.
std::optional<UntitledIdentity> untitled_identity(const editor::EditorDocument& document);
// The editor of a document no file holds yet, at a fresh "untitled://{n}/{name}" location
// (n never repeats in the process), with the hosts' identity of it; dirty when it starts with
// text. Its id, or "Invalid untitled document name".
base::Result<std::uint64_t> add_untitled_editor(Ostrel& ostrel, std::string_view name, std::string_view text,
                                                panels::TextEncoding encoding, UntitledIdentity identity, gui::Window& window,
                                                gui::Context<Ostrel>& cx);

// An untitled document as the session keeps it: a draft of its text while it holds unsaved
// edits and hot exit is on; none when there is nothing to keep (the tab is then left out).
std::optional<state::TextDraft> untitled_draft(editor::EditorDocument& document, const UntitledIdentity& identity,
                                               const gui::App& app, state::HotExitMode mode);
// Opens a saved untitled draft again: a new untitled editor with the hosts' identity, the
// draft's text (unsaved), language and cursor. Its id, or none when the draft is not one.
std::optional<std::uint64_t> reopen_untitled_draft(Ostrel& ostrel, const state::TextDraft& draft, gui::Window& window,
                                                   gui::Context<Ostrel>& cx);

// The editor behind `add_untitled_editor`, made the way every editor is (in editor.cpp).
std::uint64_t add_untitled_document(Ostrel& ostrel, const locations::ProviderPath& location, std::string_view text,
                                    panels::TextEncoding encoding, gui::Window& window, gui::Context<Ostrel>& cx);

// Who waits for a Save As: the host and its request id.
struct SaveAsRequester {
    std::weak_ptr<hosts::HostSink> sink;
    std::uint64_t request { 0 };
};
// Asks for a new path (starting beside the file, or in the pane's folder) and saves the
// editor there; the requester hears the snapshot once saved, null when cancelled, refused
// ("That file is already open for editing.") or failed.
void start_save_as(Ostrel& ostrel, std::uint64_t editor, std::optional<SaveAsRequester> requester, gui::Window& window,
                   gui::Context<Ostrel>& cx);

// The document's URI as hosts see it: an untitled document's own, a local file's file URI;
// none for other documents.
std::optional<std::string> host_document_uri(const editor::EditorDocument& document);

// Whether a dialog of this editor's save is open: a waiting reply waits for it to close.
bool save_dialog_open(const Ostrel& ostrel, std::uint64_t editor);

} // namespace app::window
