// The window's side of the documents and services extension hosts ask for beyond the open
// editors' mirror: documents opened for a host without a tab and held by its leases (closed
// once no tab shows them and no live host holds them), editor options set by hosts, the
// comparison of two open documents with its change records computed off the UI thread,
// snippet expansion, transcoding, callback routes, workspace folders and text edits, and
// the desktop's file chooser.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/hosts/host_documents.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::editor {
struct EditorDocument;
}

namespace app::window {

class Ostrel;

// The one active comparison of the window: the two editors, the request that waits for the
// first fresh result, and the change records of the current texts.
struct HostComparison {
    std::string title;
    std::uint64_t original { 0 };
    std::uint64_t modified { 0 };
    std::optional<std::pair<hosts::HostHandle, std::uint64_t>> requester;
    std::string key;
    base::json::Value value; // {original, modified, changes, isStale}
    std::optional<base::Receiver<std::pair<base::json::Value, std::string>>> job;
};

// What a host's options request set on an editor, over what the editor had before.
struct HostEditorOverrides {
    hosts::HostEditorOptions set;
    hosts::EffectiveEditorOptions before;
};

// A host's reveal that waits until its editor is shown and laid out; a later one replaces it.
struct PendingReveal {
    base::json::Value range;
    std::int64_t alignment { 0 };
};

// A Save As reply that waits for the save it started.
struct SaveAsWait {
    std::weak_ptr<hosts::HostSink> sink;
    std::uint64_t request { 0 };
    std::uint64_t editor { 0 };
};

struct HostDocumentState {
    std::map<std::uint64_t, PendingReveal> reveals; // by editor id
    std::vector<SaveAsWait> save_as;
    hosts::HostLeases leases;
    hosts::CallbackRoutes routes;
    hosts::FolderOverrides folders;
    std::map<std::uint64_t, HostEditorOverrides> options; // by editor id
    std::optional<HostComparison> comparison;
    // The hosts that showed each editor (by editor id): they see it in full whatever its trust.
    std::map<std::uint64_t, std::vector<std::weak_ptr<hosts::HostSink>>> shown_by;
    // Each editor's latest reload in another encoding (by editor id); an earlier one still
    // reading is answered but changes nothing.
    std::map<std::uint64_t, std::uint64_t> reloads;
    std::uint64_t next_reload { 0 };
};

// The document requests and window services answered here; false for the actions the
// editors' mirror answers (`answer_document_request`).
bool answer_host_document(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const base::json::Value& request,
                          gui::Window& window, gui::Context<Ostrel>& cx);
// Adds `lease` to a snapshot of a document the host holds (a fresh lease numbered `request`).
void add_host_lease(Ostrel& ostrel, std::uint64_t editor, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t request,
                    base::json::Value& snapshot);
// The snapshot's `options`: the editor's tab size, indentation and line numbers.
base::json::Value host_editor_options(const editor::EditorDocument& document, const gui::App& app);
// The comparison's change records when `editor` is its modified side.
const base::json::Value* host_comparison_diff(const Ostrel& ostrel, std::uint64_t editor);
// Whether a live host holds the editor open.
bool editor_held_for_hosts(const Ostrel& ostrel, std::uint64_t editor);
// The frame's share: leases of hosts that went are dropped (their editors close when no tab
// shows them), pending reveals and Save As answers.
void upkeep_host_documents(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The state push's share of the comparison: it ends ("Comparison closed") once its editors
// leave the panes' selection, its change list follows the texts through one diff job at a
// time, and the requester hears once the hosts were sent a result for the current texts.
void follow_host_comparison(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void answer_fresh_comparison(Ostrel& ostrel);

// An "open" of an untitled URI: a new editor whose location is "untitled://{n}/{name}", its
// text the request's content (dirty when there is some); the reply is its snapshot with a
// lease, or "Invalid untitled document name".
void open_untitled_for_host(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t id,
                            const base::json::Value& request, gui::Window& window, gui::Context<Ostrel>& cx);

// The frame's part: Save As replies whose save ended (the snapshot once saved, else null).
void answer_finished_save_as(Ostrel& ostrel, const gui::App& app);

} // namespace app::window
