/*
 * Turns the file decorations sent by extension hosts into badges on the panel rows. An event goes
 * into the window's one set of providers together with a link back to its host; drawing a row asks
 * that same set about the entry's path and folds all answers into a single badge. The set is also
 * ticked from the frame, so events, rows and frame meet only in it.
 */
#include "app/window/extensions/file_decorations.hpp"

#include "app/hosts/command_host.hpp"
#include "app/state/log_store.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/operations/file_decorations.hpp"

namespace app::window {

namespace {

// The panel colour of a well-known colour id; other ids keep the muted one.
panel_view::BadgeTone badge_tone(const std::optional<std::string>& id)
{
    // A missing id or one outside the palette is muted, while a palette entry without a case of
    // its own gets the accent tone.
    auto entry = id ? operations::decoration_palette_entry(*id) : std::nullopt;
    if (!entry)
        return panel_view::BadgeTone::Muted;
    switch (*entry) {
    case 4:
    case 5:
    case 21:
        return panel_view::BadgeTone::Warning;
    case 1:
    case 9:
        return panel_view::BadgeTone::Muted;
    case 7:
        return panel_view::BadgeTone::Text;
    default:
        return panel_view::BadgeTone::Accent;
    }
}

} // namespace

void apply_file_decorations_event(Ostrel& ostrel, std::uint64_t host_key, const std::shared_ptr<hosts::HostSink>& sink,
    const base::json::Value& event, gui::Context<Ostrel>& cx)
{
    // The link holds the sink weakly, so the providers do not keep an ended host's sink alive.
    // Once it is gone, the first callable answers false and the second drops its text; text that
    // is not JSON is dropped too.
    std::weak_ptr<hosts::HostSink> weak = sink;
    operations::DecorationLink link {
        [weak] { return !weak.expired(); },
        [weak](const std::string& text) {
            if (auto live = weak.lock())
                if (auto value = base::json::parse(text))
                    live->post(std::move(*value));
        },
    };
    auto applied = ostrel.file_decorations.apply_event(host_key, std::move(link), base::json::to_node(event));
    if (!applied)
        state::log_channel_line(
            state::open_log_channel(ostrel.workspace.borrow()->logs(), "ostrel", std::string(hosts::commands_channel)),
            applied.error().context("File decorations of an extension").chain());
    for (std::size_t pane = 0; pane < 2; ++pane)
        ostrel.redraw_pane(pane, cx);
}

std::optional<panel_view::FileBadge> file_badge_of(
    Ostrel& ostrel, const panels::PanelLocation& folder, const panels::FolderEntry& entry)
{
    // Without providers a row costs no path lookup.
    if (ostrel.file_decorations.provider_count() == 0 || !folder.local_path())
        return std::nullopt;
    auto path = entry.location.local_path();
    if (!path)
        return std::nullopt;
    auto found = ostrel.file_decorations.decorations_for(path->string());
    if (found.empty())
        return std::nullopt;
    panel_view::FileBadge badge;
    const operations::Decoration* first = nullptr;
    for (const operations::Decoration* decoration : found) {
        // The first non-empty badge gives text and tone, but tooltips are gathered from all
        // decorations: a tooltip "Ignored" without a badge, then "M" with "Changed", gives "M" and
        // a tooltip of two lines.
        if (!first && decoration->badge && !decoration->badge->empty())
            first = decoration;
        if (decoration->tooltip && !decoration->tooltip->empty())
            badge.tooltip += (badge.tooltip.empty() ? "" : "\n") + *decoration->tooltip;
    }
    if (!first && badge.tooltip.empty())
        return std::nullopt;
    if (first) {
        badge.text = *first->badge;
        badge.tone = badge_tone(first->color);
    }
    return badge;
}

void sync_file_decorations(Ostrel& ostrel) { ostrel.file_decorations.tick(); }

} // namespace app::window
