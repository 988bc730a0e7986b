/*
 * Sends each connected extension host the window's state, and only the parts that differ from what
 * that host was last sent. push_host_state collects the hosts, lets a clock limit how often it
 * goes on, brings the comparison up to date, and then checks every host against its own
 * HostPushRecord. Messages and tab lists common to all hosts are built once per push; the details
 * of a selected document are added per host, after a check of what that host may see. Costly
 * members such as positions and snapshots are computed only once a cheaper form of the message has
 * proved different.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_state_push.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "app/editor/documents.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/host_state_push.hpp"
#include "app/language/host_methods.hpp"
#include "app/language/registry.hpp"
#include "app/themes/builtin_themes.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/extensions/host_packages.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/extensions/hooks.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "base/file_uri.hpp"
#include "base/overloaded.hpp"
#include "gui/window.hpp"
#include "text/rope_ext.hpp"
#include "ui-base/input/state.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using EditorState = ui_base::input::state::EditorState;

// One host the window pushes to, with what decides the documents it sees in full.
struct PushTarget {
    std::shared_ptr<hosts::HostSink> sink;
    // Carries the trust flag and either a root folder or one bound file URI; host_may_see weighs
    // it against a document's facts.
    hosts::HostOutlook outlook;
};

// Gathers command hosts from the window's registry and language hosts from the running language
// servers. Entries without a sink are left out, so the callers can compare and post to every
// target's sink without a null check.
std::vector<PushTarget> push_targets(Ostrel& ostrel)
{
    std::vector<PushTarget> out;
    auto& vs = *ostrel.vscode;
    if (vs.registry)
        for (const auto& [id, host] : vs.registry->hosts())
            if (host.sink) {
                hosts::HostOutlook outlook { vs.registry->trusted() };
                if (vs.workspace)
                    outlook.root = fs::path(*vs.workspace);
                out.push_back({ host.sink, std::move(outlook) });
            }
    if (ostrel.language.registry)
        for (const auto& [key, connection] : ostrel.language.registry->servers()) {
            if (!connection->host_state || !connection->running())
                continue;
            // A host still starting has no sinks yet: what it would be sent now went nowhere.
            {
                // The lock covers just this look at the sinks and is released at the end of the
                // block, before the handle is looked up.
                std::lock_guard lock(connection->host_state->mutex);
                if (!connection->host_state->sinks.window)
                    continue;
            }
            auto sink = language_host_handle(ostrel, connection->generation());
            if (!sink)
                continue;
            hosts::HostOutlook outlook { key.scope.trusted };
            // A server scoped to a single file gets that file's URI and no root, so
            // push_host_state later announces no folders to it.
            if (key.scope.single_file)
                outlook.bound_uri = base::path_to_file_uri(*key.scope.single_file);
            else
                outlook.root = key.scope.folder;
            out.push_back({ std::move(sink), std::move(outlook) });
        }
    return out;
}

std::string tab_label(const Ostrel& ostrel, const state::PaneTab& tab)
{
    // Custom editors are found by tab id and not by the kind of content, so this lookup has to
    // come before the visit below. The same order is kept in editors_base.
    if (auto custom = ostrel.webviews.custom.find(tab.id); custom != ostrel.webviews.custom.end())
        return custom->second.path.filename().string();
    std::string title;
    std::visit(base::Overloaded {
                   [&](const state::EditorContent& editor) {
                       // A tab whose document is no longer in the list keeps an empty title.
                       if (const editor::EditorDocument* document = ostrel.editors.documents.find(editor.editor))
                           title = document->member ? document->member->display_name() : document->path.filename().string();
                   },
                   [&](const state::FolderContent& folder) { title = panels::location_list_current(folder.list).location.display_name(); },
                   [&](const state::ViewerContent& viewer) { title = viewer.path.filename().string(); },
                   [&](const state::WebviewContent& webview) { title = webview.title; },
                   [&](const state::SettingsContent&) { title = "Settings"; },
                   [&](const state::ResultsContent&) { room_hooks<ExtensionsHooks>().describe_results_tab(ostrel, tab, title); },
                   [&](const state::SourceControlContent&) { describe_source_control_tab(ostrel, tab, title); },
                   [&](const state::GitComparisonContent&) { describe_git_comparison_tab(ostrel, tab, title); },
                   // Kinds the hosts have no view of keep the titles their tabs show.
                   [&](const state::TextDocumentContent& document) { title = document.title; },
                   [&](const state::ListingContent& listing) { title = listing.rows.title; },
                   [&](const state::PreviewContent& preview) {
                       title = preview.file ? preview.file->filename().string() : std::string("Loading");
                   },
                   [&](const state::SavedContent&) { title = "Loading"; },
               },
               tab.content);
    return title;
}

// A selected text editor tab whose document has a URI: the item is made in full for the
// hosts that may see it.
struct DetailCandidate {
    // Pane and index are positions in EditorsBase::panes, and stay valid in a copy of it because
    // copies keep the same shape.
    std::size_t pane { 0 };
    std::size_t index { 0 };
    // Borrowed from the window's document list, so a candidate must not outlive the push that made
    // it.
    const editor::EditorDocument* document { nullptr };
    hosts::HostDocumentFacts facts;
};

struct EditorsBase {
    Value panes = Value::array();
    std::vector<DetailCandidate> candidates;
};

// Builds the part of the editors message that is the same for every host: one array per pane with
// one item per tab. Documents that could be shown in detail are only noted as candidates here,
// because the answer depends on the host.
EditorsBase editors_base(const Ostrel& ostrel, const gui::App& app)
{
    EditorsBase out;
    for (std::size_t p = 0; p < ostrel.panes.panes.size(); ++p) {
        const state::Pane& pane = ostrel.panes.panes[p];
        Value items = Value::array();
        for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
            const state::PaneTab& tab = pane.tabs[i];
            Value item { { "id", tab.id }, { "active", i == pane.active }, { "preview", tab.preview }, { "dirty", false },
                         { "label", tab_label(ostrel, tab) } };
            if (auto custom = ostrel.webviews.custom.find(tab.id); custom != ostrel.webviews.custom.end()) {
                item["dirty"] = custom->second.dirty;
                if (auto uri = base::path_to_file_uri(custom->second.path)) {
                    item["uri"] = *uri;
                    item["viewType"] = custom->second.view_type;
                }
            } else if (auto webview = ostrel.webviews.tabs.find(tab.id); webview != ostrel.webviews.tabs.end()) {
                item["webviewType"] = webview->second->view_type;
            } else if (auto id = tab.editor_id()) {
                const editor::EditorDocument* document = ostrel.editors.documents.find(*id);
                auto uri = document ? host_document_uri(*document) : std::nullopt;
                // A document without a URI still gets its item, with its label and dirty left
                // false, but never becomes a candidate.
                if (uri) {
                    item["dirty"] = editor::has_unsaved_changes(*document, app);
                    item["uri"] = *uri;
                    // Only a pane's selected tab qualifies, so there is at most one candidate per
                    // pane.
                    if (i == pane.active) {
                        hosts::HostDocumentFacts facts { uri };
                        facts.own_identity = untitled_identity(*document).has_value();
                        // The path counts as a local file only for a plain document; for a member
                        // or an untitled document with its own identity local_path stays unset.
                        if (!document->member && !facts.own_identity)
                            facts.local_path = document->path;
                        facts.untrusted_folder = document->untrusted_folder.has_value();
                        out.candidates.push_back({ p, i, document, std::move(facts) });
                    }
                }
            }
            // Every tab adds exactly one item, whatever was found for it, which is what makes the
            // candidate's index match the tab's.
            items.push_back(std::move(item));
        }
        out.panes.push_back(std::move(items));
    }
    return out;
}

bool shown_by(const Ostrel& ostrel, std::uint64_t editor, const std::shared_ptr<hosts::HostSink>& sink)
{
    const auto& table = ostrel.vscode->documents.shown_by;
    auto found = table.find(editor);
    // An expired entry locks to null and so never equals the sink of a live target.
    return found != table.end()
        && std::any_of(found->second.begin(), found->second.end(), [&](const auto& host) { return host.lock() == sink; });
}

// The table forgets hosts that went and editors that closed or that no live host showed.
void prune_shown_by(Ostrel& ostrel)
{
    auto& table = ostrel.vscode->documents.shown_by;
    // erase returns the next entry, so the loop steps forward itself only when the entry stays.
    for (auto it = table.begin(); it != table.end();) {
        std::erase_if(it->second, [](const auto& host) { return host.expired(); });
        if (it->second.empty() || !ostrel.editors.documents.find(it->first))
            it = table.erase(it);
        else
            ++it;
    }
}

Value position_of(const text::Rope& rope, text::ByteCount offset)
{
    auto position = text::RopeExt::offset_to_position(rope, offset);
    return Value { { "line", position.row.value }, { "character", position.column.value } };
}

// The editor's visible rows [start, end) of its last layout; none before it has one.
std::optional<std::pair<std::uint64_t, std::uint64_t>> shown_rows(const EditorState& state)
{
    const auto& layout = state.last_layout();
    if (!layout || layout->lines.empty())
        return std::nullopt;
    // The end row is exclusive: a layout whose first line is row 10 and last is row 39 gives 10
    // and 40.
    return std::pair { layout->lines.front().row.value, layout->lines.back().row.value + 1 };
}

// The item's members up to `rows`: everything change detection compares.
void detail_item(const Ostrel& ostrel, Value& item, const editor::EditorDocument& document, const gui::App& app)
{
    // Runs for each permitted host on every push, so it sticks to values that are cheap to read.
    // The byte offsets stand in for the selections: a moved cursor changes them, and the message
    // then differs without a line and character having been worked out.
    const EditorState& state = document.view.read(app);
    if (const Value* diff = host_comparison_diff(ostrel, document.id))
        item["diff"] = *diff;
    item["options"] = host_editor_options(document, app);
    item["revision"] = host_document_revision(document, app);
    Value offsets = Value::array();
    for (const auto& selection : state.selections().all())
        offsets.push_back(Value::array({ selection.tail().value, selection.head().value }));
    item["offsets"] = std::move(offsets);
    auto rows = shown_rows(state);
    item["rows"] = rows ? Value { { "start", rows->first }, { "end", rows->second } } : Value(nullptr);
}

// The expensive members, made only for a message that changed.
void complete_item(Value& item, const editor::EditorDocument& document, HostPushRecord& record, const gui::App& app)
{
    // Works on the item already filled by detail_item, as it reads the rows and revision set
    // there.
    const EditorState& state = document.view.read(app);
    const text::Rope& rope = state.text();
    Value selections = Value::array();
    for (const auto& selection : state.selections().all())
        selections.push_back(Value { { "anchor", position_of(rope, selection.tail()) }, { "active", position_of(rope, selection.head()) } });
    item["selections"] = std::move(selections);
    Value ranges = Value::array();
    if (const Value& rows = item["rows"]; rows.is_object()) {
        auto start = rows["start"].get<std::uint64_t>();
        auto end = rows["end"].get<std::uint64_t>();
        // Besides skipping an empty span, this keeps end - 1 from wrapping below zero.
        if (start < end) {
            std::uint64_t last_line = text::RopeExt::lines_len(rope).value - 1;
            // The rows come from the last layout and the text may have shrunk since. With rows 90
            // to 100 and a text now 50 lines long, last is min(99, 49) = 49 and the start becomes
            // min(90, 49) = 49, so the range covers the final line.
            std::uint64_t last = std::min(end - 1, last_line);
            Value range_start { { "line", std::min(start, last) }, { "character", 0 } };
            Value range { { "start", std::move(range_start) },
                          { "end", position_of(rope, text::RopeExt::line_end_offset(rope, text::RowCount(last))) } };
            ranges.push_back(std::move(range));
        }
    }
    item["ranges"] = std::move(ranges);
    std::string revision = item["revision"].get<std::string>();
    // The full snapshot goes out only when the revision differs from the one this host was last
    // given; a mere cursor move sends new selections without the text. The reference lets the line
    // below update the record in place.
    auto& known = record.revisions[document.id];
    if (known != revision) {
        item["snapshot"] = host_document_snapshot(document, app);
        known = std::move(revision);
    }
}

void push_editors(Ostrel& ostrel, const PushTarget& target, HostPushRecord& record, const EditorsBase& base, const gui::App& app)
{
    // A copy for this host, since the details written into it must not leak into the list the next
    // host starts from.
    Value panes = base.panes;
    std::vector<const DetailCandidate*> detailed;
    const auto& trusted = ostrel.settings.settings.trusted_folders;
    for (const DetailCandidate& candidate : base.candidates) {
        // Copied as well, because shown_by_host has its own answer for each host.
        hosts::HostDocumentFacts facts = candidate.facts;
        facts.shown_by_host = shown_by(ostrel, candidate.document->id, target.sink);
        if (!hosts::host_may_see(target.outlook, facts, trusted))
            continue;
        detail_item(ostrel, panes[candidate.pane][candidate.index], *candidate.document, app);
        detailed.push_back(&candidate);
    }
    Value event { { "kind", "editors" }, { "active", ostrel.panes.layout.active_pane }, { "panes", std::move(panes) } };
    if (record.editors && *record.editors == event)
        return;
    // Stored before complete_item adds selections, ranges and snapshots. The next push compares
    // its event at this same stage, so a completed one kept here would never match and the host
    // would be sent everything again each time.
    record.editors = event;
    // The panes were moved into the event above, so the items are reached through it from here on.
    for (const DetailCandidate* candidate : detailed)
        complete_item(event["panes"][candidate->pane][candidate->index], *candidate->document, record, app);
    // Revisions of documents no longer sent in detail are forgotten. If document 7 loses the
    // selection its entry goes, and when it is selected again its snapshot is sent anew even if
    // the text never changed.
    std::erase_if(record.revisions, [&](const auto& entry) {
        return std::none_of(detailed.begin(), detailed.end(), [&](const DetailCandidate* c) { return c->document->id == entry.first; });
    });
    target.sink->post(std::move(event));
}

std::vector<hosts::RegistryEntry> registry_entries(const Ostrel& ostrel)
{
    const auto& catalog = ostrel.vscode->catalog;
    return catalog ? catalog->registry_entries : std::vector<hosts::RegistryEntry> {};
}

} // namespace

// Clearing the remembered root makes the next push see a difference and send the folders message
// again to each host on that root. Nothing is posted from here.
void forget_announced_root(Ostrel& ostrel, const std::string& root)
{
    if (ostrel.vscode)
        for (auto& record : ostrel.vscode->push_records)
            if (record.root == root)
                record.root.reset();
}

// Needs ostrel.vscode to be set. The order matters: input is noted before the clock is asked, the
// comparison and the shown_by table are refreshed before any message is built, and the
// comparison's requester is answered last.
void push_host_state(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& vs = *ostrel.vscode;
    const gui::App& app = cx.app();
    base::Instant now = app.now();
    // Typing and the pointer both count as input for the window's "active".
    if (!vs.input_observer)
        vs.input_observer = window.input().observe_keystrokes(
            [last = vs.last_input](const gui::KeystrokeEvent&, gui::Window&, gui::App& a) {
                *last = a.now();
                return true;
            });
    if (auto pointer = window.input().mouse_position(); vs.last_pointer != pointer) {
        // The first position seen is only stored, since there is nothing yet to tell movement
        // from.
        if (vs.last_pointer)
            *vs.last_input = now;
        vs.last_pointer = pointer;
    }
    std::vector<PushTarget> targets = push_targets(ostrel);
    // With no host left, the work still goes on while a comparison or old records exist, because
    // the steps below are what end or drop them.
    if (targets.empty() && !vs.documents.comparison && vs.push_records.empty())
        return;
    // No record has been touched at this point, so a change held back now is still found as a
    // difference by the later push.
    if (!vs.push_clock.begin(now, window.is_active())) {
        // What changed since the last push still reaches the hosts without another input.
        window.request_frame_at(*vs.push_clock.next());
        return;
    }
    // detail_item reads the change records through host_comparison_diff, so they have to be
    // current before the editors message is put together.
    follow_host_comparison(ostrel, window, cx);
    prune_shown_by(ostrel);
    // A host that drops out of the targets loses its record; should it return, it starts with a
    // blank one and is told everything again.
    std::erase_if(vs.push_records, [&](const HostPushRecord& record) {
        return std::none_of(targets.begin(), targets.end(), [&](const PushTarget& t) { return record.host.lock() == t.sink; });
    });

    bool dark = ui_components::theme::Theme::global(app).is_dark();
    bool high_contrast = themes::builtin_theme(ostrel.settings.settings.theme).high_contrast;
    Value window_state = hosts::window_state_message(window.is_active(), vs.push_clock.last_input(*vs.last_input), now, dark,
                                                     high_contrast, ostrel.settings.settings.theme);
    Value environment = hosts::environment_message(ostrel.settings.settings.vscode.configuration);
    // Both are filled by the first host that needs them and reused for the rest of this push.
    std::optional<std::vector<hosts::RegistryEntry>> entries;
    std::optional<EditorsBase> editors;
    for (const PushTarget& target : targets) {
        auto found = std::find_if(vs.push_records.begin(), vs.push_records.end(),
                                  [&](const HostPushRecord& record) { return record.host.lock() == target.sink; });
        if (found == vs.push_records.end())
            found = vs.push_records.insert(vs.push_records.end(), HostPushRecord { target.sink });
        // Taken only after the possible insert, which may move the vector's storage. Nothing is
        // inserted again while this reference is in use.
        HostPushRecord& record = *found;
        if (record.values != environment["values"]) {
            record.values = environment["values"];
            target.sink->post(environment);
        }
        // Every host learns once which extensions the window runs, in whichever host.
        if (!record.registry_sent) {
            if (!entries)
                entries = registry_entries(ostrel);
            target.sink->post(hosts::registry_message(*entries, target.outlook.trusted, target.outlook.root.has_value()));
            record.registry_sent = true;
        }
        auto root = target.outlook.root ? std::optional(target.outlook.root->string()) : std::nullopt;
        if (record.root != root) {
            // Remembered even when there is no root now. Losing the root sends no message, but
            // getting the same one back later counts as a change and announces it again.
            record.root = root;
            if (root)
                target.sink->post(hosts::folders_message(*root, hosts::FolderOverrides::to_json(vs.documents.folders.find(*root)),
                                                         ostrel.settings.settings.trusted_folders));
        }
        if (record.window_state != window_state) {
            record.window_state = window_state;
            target.sink->post(window_state);
        }
        // Built inside the loop, so a push without targets skips the walk over all panes.
        if (!editors)
            editors = editors_base(ostrel, app);
        push_editors(ostrel, target, record, *editors, app);
    }
    // Comes after the loop so that the hosts have been posted the current change records before
    // the requester gets its reply.
    answer_fresh_comparison(ostrel);
}

} // namespace app::window
