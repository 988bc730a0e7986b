/*
 * Keeps one list of fold ranges for each pair of host and editor in ostrel.vscode->folds, and
 * hands the editor the merged, sorted union whenever a host sends a new list.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/host_folds.hpp"

#include <algorithm>

#include "app/hosts/command_host.hpp"
#include "app/hosts/host_events.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "text/rope_ext.hpp"

namespace app::window {

void apply_host_folds(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                      gui::Context<Ostrel>& cx)
{
    auto folds = hosts::read_host_record<hosts::Folds>(event);
    if (!folds || !ostrel.vscode)
        return;
    editor::EditorDocument* document = host_document_of_uri(ostrel, folds->uri);
    if (!document || (folds->revision && *folds->revision != host_document_revision(*document, cx.app())))
        return;
    std::uint64_t lines = ::text::RopeExt::lines_len(document->view.read(cx.app()).text()).value;
    // Rows count from 0, so in a text of 10 lines the pair 3 to 9 stays, while 3 to 10 and 4 to 4
    // go.
    std::erase_if(folds->ranges, [&](const auto& pair) { return pair.first >= pair.second || pair.second >= lines; });

    auto& entries = ostrel.vscode->folds;
    std::weak_ptr<hosts::HostSink> weak = host;
    // Neither side ordering before the other means both pointers share one owner, so the sender's
    // earlier entry is found without locking. An empty new list therefore just withdraws that
    // host's folds.
    std::erase_if(entries, [&](const HostFolds& entry) {
        return entry.host.expired() || !ostrel.editors.documents.find(entry.editor) || (entry.editor == document->id && !entry.host.owner_before(weak) && !weak.owner_before(entry.host));
    });
    if (!folds->ranges.empty())
        entries.push_back({ host, document->id, std::move(folds->ranges) });

    std::vector<ui_base::input::syntax::FoldCandidate> shown;
    for (const auto& entry : entries)
        if (entry.editor == document->id)
            for (auto [start, end] : entry.ranges)
                shown.push_back({ start, end });
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return std::tie(a.start_row, a.end_row) < std::tie(b.start_row, b.end_row); });
    // unique only drops equal neighbours, so the sort on both rows has to come first; two hosts
    // sending the same pair yield one fold.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    document->view.update(cx.app(), [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) { s.set_fold_ranges(std::move(shown), c); });
    cx.notify();
}

} // namespace app::window
