/*
 * Shows the history of a file or folder in a dialog whose entries come from extension hosts. A
 * command picks the target, open_timeline creates the view and its modal, and sync_timeline_view
 * tells the hosts that may serve it. Their events are stored in the view, timeline_rows filters
 * them into rows, and timeline_body draws those, while keys and clicks send requests back. All of
 * it shares ostrel.timeline and the modal's input text. A row number means something only for the
 * current items and filter, so rows are worked out again at each use.
 */
#include "app/window/git/timeline.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

#include "app/chrome/codicon_text.hpp"
#include "app/chrome/status_items.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/hosts/host_records.hpp"
#include "app/settings/model.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/git/host_bridge_sinks.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "app/window/git/hooks.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "ui-components/codicons.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;
using gui::px;
using ui_components::theme::ColorSlot;

namespace {

// Both halves are needed: the view can outlive its modal for a moment, as when the modal was
// closed or another kind took its place. sync_timeline_view uses this state to end such a view.
bool dialog_open(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return ostrel.timeline.view && state && std::holds_alternative<dialogs::HistoryModal>(*state);
}

// Null for a "Load more" row, and also when the host, the source or the item that the row names is
// no longer there. The pointer leads into the view's own items, so it must not be kept past an
// event that may replace them.
const Value* item_of(const git::TimelineView& view, const TimelineRow& row)
{
    if (!row.item || row.participant >= view.hosts.size())
        return nullptr;
    const auto& sources = view.hosts[row.participant].sources;
    auto source = sources.find(row.handle);
    if (source == sources.end() || !source->second.items.is_array() || *row.item >= source->second.items.size())
        return nullptr;
    return &source->second.items[*row.item];
}

// Items are whatever a provider sent. A member of another type counts as missing, so callers need
// just one test, for the empty string.
std::string text_member(const Value& item, const char* key)
{
    auto found = item.find(key);
    return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "%Y-%m-%d %H:%M" of a provider's milliseconds, in the machine's time zone.
std::string entry_time(const Value& item)
{
    auto found = item.find("timestamp");
    // A missing or fractional timestamp leaves the time column blank.
    if (found == item.end() || !found->is_number_integer())
        return {};
    // Whole seconds are enough, since the text stops at minutes: 1000 becomes 1, and 1999 does
    // too.
    std::time_t seconds = static_cast<std::time_t>(found->get<std::int64_t>() / 1000);
    std::tm parts {};
    if (!localtime_r(&seconds, &parts))
        return {};
    char out[32];
    // strftime returns 0 when the text does not fit, and the buffer's content is then undefined,
    // so it must not be read.
    return std::strftime(out, sizeof out, "%Y-%m-%d %H:%M", &parts) ? std::string(out) : std::string();
}

// Says that an icon is given, not that it can be drawn. An object with an unknown name counts, and
// entry_icon gives it an empty slot.
bool has_icon(const Value& item)
{
    auto icon = item.find("icon");
    return icon != item.end() && icon->is_object();
}

// An entry's icon: a theme icon as its codicon glyph, else the picture at the path the theme's
// brightness picks (16 px, loaded off the UI thread); an empty slot when it names neither, so
// that the labels of a source stay in line.
gui::AnyElement entry_icon(Ostrel& ostrel, const Value& item, std::size_t index, gui::Window& window, gui::Context<Ostrel>& cx)
{
    gui::ElementId id("timeline-icon", static_cast<std::int64_t>(index));
    // The caller must have checked has_icon: indexing a constant JSON object with a key it lacks
    // is undefined.
    const Value& icon = item["icon"];
    // A known name wins over a picture. An unknown one falls through to the paths, and with none
    // of those to the empty slot.
    if (auto glyph = chrome::codicon_glyph(text_member(icon, "name"))) {
        ui_components::ensure_codicon_font(window, cx.app());
        return gui::AnyElement(gui::div().id(id).flex_shrink_0().w(px(16)).whitespace_nowrap()
                                   .font_family(std::string(ui_components::codicon_font_family)).child(std::string(*glyph)));
    }
    bool dark = ui_components::theme::Theme::global(cx.app()).is_dark();
    std::string path = text_member(icon, dark ? "dark" : "light");
    if (path.empty())
        return dialogs::icon_picture_element(std::nullopt, id, 16);
    return dialogs::icon_picture_element(window_icon_pictures(ostrel, cx).get(path), id, 16);
}

std::vector<TimelineRow> current_rows(const Ostrel& ostrel)
{
    return ostrel.timeline.view ? timeline_rows(*ostrel.timeline.view, ostrel.modal.surface.input_text) : std::vector<TimelineRow> {};
}

// The entry's "timeline/item/context" commands, for its context value.
std::vector<git::TimelineMenuEntry> item_commands(Ostrel& ostrel, const TimelineRow& row, gui::App& app)
{
    // Needs an open view, which the key handler has made sure of. The row may still name an item
    // that has gone, and then there are no commands.
    const git::TimelineView& view = *ostrel.timeline.view;
    const Value* item = item_of(view, row);
    if (!item)
        return {};
    Value context = room_hooks<GitHooks>().vscode_context(ostrel, app);
    // Set even when the entry has no context, so a clause such as "timelineItem == version"
    // compares with an empty text and fails.
    context["timelineItem"] = text_member(*item, "context");
    std::vector<git::ContextMenuCommand> commands;
    for (const auto& entry : room_hooks<GitHooks>().extension_menu_entries(ostrel, context, "timeline/item/context"))
        if (entry.command && entry.enabled)
            commands.push_back({ entry.label, *entry.command });
    // The message names the view, the source and the entry, and each menu entry adds its own
    // command to it. An entry without a key is sent as key 0.
    Value message = git::timeline_run_message(view.view, row.handle, item->value("key", std::uint64_t(0)));
    return git::timeline_item_commands(message, view.hosts[row.participant].sink, commands, [] {});
}

} // namespace

// Created at the first use and kept beside the view, not in it, so pictures already loaded serve
// the next dialog as well.
dialogs::IconPictures& window_icon_pictures(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto& pictures = ostrel.timeline.pictures;
    if (!pictures)
        // A decoded picture draws the window again, from the UI thread.
        pictures = std::make_shared<dialogs::IconPictures>([poster = cx.app().poster(), weak = cx.weak_entity()] {
            // The reference to the window is weak for two reasons: a picture may finish after the
            // window has gone, and the window owns the pictures that hold this callback, so a
            // strong one would keep both alive.
            poster.post([weak](gui::App& a) {
                if (auto strong = weak.upgrade())
                    strong->update(a, [](Ostrel&, gui::Context<Ostrel>& c) { c.notify(); });
            });
        });
    return *pictures;
}

// The order is host, then source, then item, with the paging row last in its source. timeline_body
// walks hosts and sources in the same order and takes rows off the front, so the two must change
// together.
std::vector<TimelineRow> timeline_rows(const git::TimelineView& view, std::string_view query)
{
    // Case is ignored for ASCII letters only. The text may occur anywhere in the label or the
    // description; an empty query lets every item through.
    std::string wanted = base::utf8::to_ascii_lower(query);
    std::vector<TimelineRow> rows;
    for (std::size_t p = 0; p < view.hosts.size(); ++p)
        for (const auto& [handle, source] : view.hosts[p].sources) {
            if (source.items.is_array())
                for (std::size_t i = 0; i < source.items.size(); ++i) {
                    const Value& item = source.items[i];
                    if (!wanted.empty() && base::utf8::to_ascii_lower(text_member(item, "label")).find(wanted) == std::string::npos
                        && base::utf8::to_ascii_lower(text_member(item, "description")).find(wanted) == std::string::npos)
                        continue;
                    // The index is the item's place in the unfiltered array, so item_of finds the
                    // right one under any filter. With "2" typed, "Version 2" is row 0 but still
                    // item 1.
                    rows.push_back({ p, handle, i });
                }
            // The filter does not apply to this row, as a match may be on a later page. It is left
            // out while a page is loading, which also prevents asking for the same page twice.
            if (source.more && !source.busy)
                rows.push_back({ p, handle, std::nullopt });
        }
    return rows;
}

void open_timeline(Ostrel& ostrel, const fs::path& target, bool workspace, gui::Window& window, gui::Context<Ostrel>& cx)
{
    TimelineWindow& t = ostrel.timeline;
    // Has to come before the view is replaced, since the old view holds the hosts that must be
    // told and the number they know it by.
    if (t.view)
        git::close_timeline_view(*t.view);
    // A fresh number for each view lets late answers to an earlier dialog be told apart and
    // dropped.
    t.view = git::TimelineView { target, {}, ostrel.panes.take_tab_id(), workspace };
    t.highlighted = 0;
    t.menu.reset();
    // A workspace is named by its full path, a file by its name alone. File names need not be
    // valid UTF-8, hence the lossy conversion.
    std::string subject = base::utf8::lossy((workspace ? target : target.filename()).native());
    open_modal_with_input(ostrel, dialogs::HistoryModal { subject, workspace }, window, cx);
    // Must follow the opening of the modal: without a history modal in place this call would take
    // the dialog for closed and end the new view at once.
    sync_timeline_view(ostrel);
}

void fill_timeline_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    entries.set("file-history", [](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        const std::size_t pane = o.panes.layout.active_pane;
        std::optional<fs::path> target;
        if (const panels::FolderView* view = o.pane_folder_view(pane)) {
            // In a listing without entries the cursor has nothing to stand on, so it is checked
            // before use.
            if (view->cursor < view->entries->size()) {
                const panels::FolderEntry& entry = (*view->entries)[view->cursor];
                // An entry that is not local, or the one leading to the parent folder, gives no
                // target, and the command then does nothing.
                if (const auto* local = entry.location.as_local(); local && !entry.parent)
                    target = local->path;
            }
        } else if (auto location = state::pane_location(o.panes.panes[pane])) {
            // Any other tab (an editor, a viewer): the history of the file it shows.
            if (const auto* local = std::get_if<state::SavedLocation::Local>(&location->value))
                target = fs::path(local->path);
        }
        if (target)
            open_timeline(o, *target, false, host.window, host.cx);
    });
    entries.set("workspace-history", [](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        auto path = workspace_trust_folder(o);
        if (!path)
            return;
        // The workspace whose trust applies: the trusted folder that holds the active tab's folder.
        fs::path folder = *path;
        // With /work trusted and a file of /work/src in the active tab, the history is that of
        // /work. When no trusted folder contains it, the tab's own folder is used.
        if (auto trusted = settings::find_containing_folder(o.settings.settings.trusted_folders, folder))
            folder = *trusted;
        open_timeline(o, folder, true, host.window, host.cx);
    });
}

void apply_timeline_window_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event,
                                 gui::Context<Ostrel>& cx)
{
    TimelineWindow& t = ostrel.timeline;
    if (!t.view || !hosts::read_host_record<hosts::TimelineEvent>(event))
        return;
    std::weak_ptr<git::WindowEventSink> sink = ostrel.bridge_sinks.of(host);
    // Two weak pointers of which neither orders before the other have the same owner. This finds
    // the sender among the participants without locking, and works for sinks that have already
    // expired. A sender that does not take part is ignored.
    for (std::size_t p = 0; p < t.view->hosts.size(); ++p)
        if (!t.view->hosts[p].sink.owner_before(sink) && !sink.owner_before(t.view->hosts[p].sink)) {
            // Draws again only when the event changed the view; one for another view changes
            // nothing.
            if (git::apply_timeline_event(*t.view, p, event))
                cx.notify();
            return;
        }
}

// Brings the view in line with the dialog and the hosts now present. However the dialog was
// closed, this is where its view ends, so it has to run again after the modal or the hosts change.
// It returns true when it ended the view, and otherwise what the matching of hosts reports.
bool sync_timeline_view(Ostrel& ostrel)
{
    TimelineWindow& t = ostrel.timeline;
    ostrel.bridge_sinks.prune();
    if (!t.view)
        return false;
    if (!dialog_open(ostrel)) {
        // Before the reset, because the message needs the view's number and its list of hosts.
        git::close_timeline_view(*t.view);
        t.view.reset();
        t.menu.reset();
        return true;
    }
    std::vector<git::TimelineHost> hosts;
    if (const hosts::CommandRoutes* routes = room_hooks<GitHooks>().extension_routes(ostrel))
        for (const auto& entry : routes->entries()) {
            auto host = entry.host.lock();
            // A host that has gone is passed over, as is one whose catalog names no root.
            if (!host || !entry.catalog.root)
                continue;
            hosts.push_back({ ostrel.bridge_sinks.of(host), true, entry.catalog.trusted, fs::path(*entry.catalog.root) });
        }
    // The trusted folders go along because trust decides who takes part: a restricted host is not
    // asked about a file in a trusted folder.
    return git::sync_timeline_hosts(*t.view, hosts, ostrel.settings.settings.trusted_folders);
}

void activate_timeline_row(Ostrel& ostrel, std::size_t index)
{
    TimelineWindow& t = ostrel.timeline;
    auto rows = current_rows(ostrel);
    // The number may come from a click on an earlier drawing, and the list may have become shorter
    // since.
    if (!t.view || index >= rows.size())
        return;
    const TimelineRow& row = rows[index];
    if (!row.item) {
        git::request_more_timeline(*t.view, row.participant, row.handle);
        return;
    }
    // The dialog stays open after the command is sent, and the host may have gone in the meantime,
    // in which case nothing is posted.
    if (const Value* item = item_of(*t.view, row))
        git::post_to_host_if_alive(t.view->hosts[row.participant].sink,
                                   git::timeline_run_message(t.view->view, row.handle, item->value("key", std::uint64_t(0))));
}

// True means the key was used here. False hands it on, which is how typed text reaches the filter
// field and Escape closes the dialog.
bool timeline_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!dialog_open(ostrel))
        return false;
    TimelineWindow& t = ostrel.timeline;
    const gui::Modifiers& m = keystroke.modifiers;
    const std::string& key = keystroke.key;
    // Comes before the menu's handling, so such chords pass through even while the menu is open.
    // Shift is left out because Shift+F10 is needed below.
    if (m.control || m.alt || m.platform)
        return false;
    if (t.menu) {
        if (key == "escape") {
            t.menu.reset();
        } else if ((key == "down" || key == "up") && !t.menu->entries.empty()) {
            std::size_t n = t.menu->entries.size();
            // Wraps at both ends. Going up adds n - 1 instead of subtracting 1, as the index is
            // unsigned: with three entries, up from 0 gives (0 + 2) % 3 = 2.
            t.menu->highlighted = (t.menu->highlighted + (key == "down" ? 1 : n - 1)) % n;
        } else if (key == "enter") {
            // The menu is moved out and cleared before the choice runs, so the entry being called
            // stays alive whatever the call does to the dialog's state.
            auto menu = std::move(*t.menu);
            t.menu.reset();
            if (menu.highlighted < menu.entries.size())
                menu.entries[menu.highlighted].choose();
        } else {
            return true; // the list holds the keys while it is open
        }
        cx.notify();
        return true;
    }
    auto rows = current_rows(ostrel);
    // A longer filter may have left fewer rows than the stored highlight. With four rows cut to
    // one, a highlight of 3 becomes 0 before the key moves it.
    if (!rows.empty())
        t.highlighted = std::min(t.highlighted, rows.size() - 1);
    if (key == "down" || key == "up") {
        // Unlike the menu, the list stops at its first and last row.
        if (!rows.empty())
            t.highlighted = key == "down" ? std::min(t.highlighted + 1, rows.size() - 1) : (t.highlighted ? t.highlighted - 1 : 0);
    } else if (key == "enter" && !m.shift) {
        activate_timeline_row(ostrel, t.highlighted);
    } else if ((key == "f10" && m.shift) || key == "menu") {
        // A paging row has no context and no key, so it offers no menu; the key is still used up.
        if (t.highlighted < rows.size() && rows[t.highlighted].item) {
            auto entries = item_commands(ostrel, rows[t.highlighted], cx.app());
            if (entries.empty())
                ostrel.notices.set_status_text("No commands for this entry");
            else
                t.menu = TimelineWindow::Menu { t.highlighted, std::move(entries), 0 };
        }
    } else {
        return false; // typing filters, Escape closes
    }
    (void)window;
    cx.notify();
    return true;
}

std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> timeline_body(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // An empty function tells the caller that there is no history dialog to draw.
    if (!dialog_open(ostrel))
        return {};
    // Holds plain references to the window and its context, so it has to be called within the same
    // drawing and not stored.
    return [&ostrel, &window, &cx](gui::AnyElement field) {
        const auto& theme = ui_components::theme::Theme::global(cx.app());
        const gui::Hsla muted = theme.color(ColorSlot::MutedForeground);
        TimelineWindow& t = ostrel.timeline;
        const git::TimelineView& view = *t.view;
        std::vector<gui::AnyElement> out;
        out.push_back(std::move(field));
        auto line = [](std::string text) { return gui::div().whitespace_nowrap().overflow_hidden().child(std::move(text)); };
        // The commands take the place of the entries, with the filter field still above them.
        if (t.menu) {
            gui::Div list = gui::div();
            list.id("timeline-commands").flex_col();
            for (std::size_t i = 0; i < t.menu->entries.size(); ++i) {
                gui::Div row = line(t.menu->entries[i].label);
                row.id(gui::ElementId("timeline-command", static_cast<std::int64_t>(i))).padding_x(px(8));
                if (i == t.menu->highlighted)
                    row.bg(theme.color(ColorSlot::AccentBackground));
                list.child(gui::AnyElement(std::move(row)));
            }
            out.push_back(gui::AnyElement(std::move(list)));
            return out;
        }
        auto rows = timeline_rows(view, ostrel.modal.surface.input_text);
        // While a page loads its row goes away for a moment: the highlight stays where it was.
        std::size_t highlighted = rows.empty() ? 0 : std::min(t.highlighted, rows.size() - 1);
        gui::Div list = gui::div();
        list.id("timeline-entries").flex_col().max_h(px(480)).overflow_hidden();
        auto weak = cx.weak_entity();
        // One counter across all hosts and sources, so that an element's number is also the row
        // number that keys and clicks use.
        std::size_t index = 0;
        for (std::size_t p = 0; p < view.hosts.size(); ++p)
            for (const auto& [handle, source] : view.hosts[p].sources) {
                std::string heading = source.label.empty() ? source.source : source.label;
                if (source.busy)
                    heading += " · Loading…";
                gui::Div head = line(std::move(heading));
                head.text_color(muted).text_size(px(11)).padding_top(px(4));
                list.child(gui::AnyElement(std::move(head)));
                if (source.error) {
                    gui::Div error = line(*source.error);
                    error.text_color(theme.color(ColorSlot::DangerBackground));
                    list.child(gui::AnyElement(std::move(error)));
                }
                // One icon slot on every entry of a source whose entries have icons.
                bool icons = source.items.is_array()
                    && std::any_of(source.items.begin(), source.items.end(), [](const Value& item) { return has_icon(item); });
                // Takes the rows of this source off the front. When the filter leaves none, the
                // loop does not run and the heading stands alone.
                for (; index < rows.size() && rows[index].participant == p && rows[index].handle == handle; ++index) {
                    const TimelineRow& row = rows[index];
                    gui::Div entry = gui::div();
                    std::string id = row.item ? "timeline-entry" : "timeline-more";
                    entry.id(gui::ElementId(id, static_cast<std::int64_t>(index))).flex_row().gap(px(8)).padding_x(px(8));
                    // Null for the paging row, which then gets its fixed text.
                    if (const Value* item = item_of(view, row)) {
                        if (icons)
                            entry.child(has_icon(*item) ? entry_icon(ostrel, *item, index, window, cx)
                                                        : dialogs::icon_picture_element(std::nullopt, gui::ElementId("timeline-icon", static_cast<std::int64_t>(index)), 16));
                        entry.child(gui::AnyElement(line(text_member(*item, "label"))));
                        if (auto description = text_member(*item, "description"); !description.empty())
                            entry.child(gui::AnyElement(line(std::move(description)).text_color(muted)));
                        // An empty element that takes up the spare width and so pushes the time to
                        // the right edge.
                        entry.child(gui::AnyElement(gui::div().flex_1()));
                        entry.child(gui::AnyElement(line(entry_time(*item)).text_color(muted)));
                        // The tip is copied into the closure, because the item may have been
                        // replaced by the time the pointer rests on the entry.
                        if (auto tip = text_member(*item, "tooltip"); !tip.empty())
                            std::move(entry).tooltip([tip = std::move(tip)](gui::Window&, gui::App& a) {
                                return ui_components::tooltip::Tooltip(std::string())
                                    .custom_label([tip](gui::Window& w, gui::App& a2) {
                                        return chrome::render_status_tooltip(tip, nlohmann::json::array(), {}, w, a2);
                                    })
                                    .build_view(a);
                            });
                    } else {
                        entry.child(gui::AnyElement(line("Load more")));
                    }
                    if (index == highlighted)
                        entry.bg(theme.color(ColorSlot::AccentBackground));
                    // The number is looked up in the rows as they are at the time of the click.
                    // The weak reference lets a click that arrives after the window's end do
                    // nothing.
                    list.child(gui::AnyElement(std::move(entry).on_click([weak, index](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                        if (auto strong = weak.upgrade())
                            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                                self.timeline.highlighted = index;
                                activate_timeline_row(self, index);
                                c.notify();
                            });
                    })));
                }
            }
        // Headings and errors may stand above this text, since sources can be present without a
        // row to show.
        if (rows.empty())
            list.child(gui::AnyElement(line("No history entries to show.").text_color(muted).id("timeline-empty")));
        out.push_back(gui::AnyElement(std::move(list)));
        // The highlighted entry's tip, which the keys cannot point at.
        if (highlighted < rows.size())
            if (const Value* item = item_of(view, rows[highlighted]))
                if (auto tip = text_member(*item, "tooltip"); !tip.empty())
                    out.push_back(gui::AnyElement(gui::div().id("timeline-tooltip").w_full().max_h(px(160)).overflow_hidden()
                        .padding_x(px(8)).padding_y(px(4)).border_top().border_color(theme.color(ColorSlot::Border))
                        .child(rich_message_text("timeline-tooltip-text", std::move(tip), cx.app()))));
        return out;
    };
}

} // namespace app::window
