/*
 * Runs the tabs that compare Git revisions, from opening and reading to drawing and keys. A record
 * per pane tab id holds the target, the two text fields and `result`, which is empty, an error
 * text or a shared comparison. `run_git_comparisons` starts a background worker for a tab on
 * screen and later takes its answer from a channel into `result`, which the renderer draws. Keys
 * and reloads do not read anything themselves: they clear `receiver` and `next_refresh`, and the
 * next frame duty that finds the tab shown starts the worker.
 */
#include "app/window/git/git_diff.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/window/core/keys.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"
#include "app/window/git/source_control.hpp"

namespace app::window {

namespace fs = std::filesystem;
using gui::px;
using ui_components::theme::ColorSlot;
using TextInput = ui_base::input::state::TextInputState;

namespace {

// Headers, messages and lines all get this height, since a uniform list places its items by one
// common height.
constexpr float diff_row_height = 23;
constexpr std::size_t page_rows = 20;

bool same_target(const git::ComparisonTarget& a, const git::ComparisonTarget& b) { return a == b; }

// Asks for a fresh read. Dropping the receiver abandons a read under way, so its answer can no
// longer reach the tab, and the empty `next_refresh` lets even a revision target be read again.
// `result` stays, so the old rows remain on screen until the new ones arrive.
void reset(GitComparisonTab& tab)
{
    tab.receiver.reset();
    tab.next_refresh.reset();
}

// Null both while nothing is loaded and after a failure; a caller that must tell them apart looks
// at `result`.
std::shared_ptr<const git::Comparison> comparison_of(const GitComparisonTab& tab)
{
    const auto* shown = std::get_if<std::shared_ptr<const git::Comparison>>(&tab.result);
    return shown ? *shown : nullptr;
}

// For a changed target. Unlike `reset` it also empties `result`, so rows of the former comparison
// are not shown for the new one, and the fresh scroll handle forgets the old position.
void retarget(GitComparisonTab& tab)
{
    tab.result = std::monostate {};
    tab.current_change = 0;
    tab.selected_row = 0;
    tab.scroll = gui::UniformListScrollHandle();
    reset(tab);
}

void set_input(gui::Entity<TextInput>& input, const std::string& text, gui::Window& window, gui::App& app)
{
    input.update(app, [&](TextInput& s, auto& c) { s.set_value(text, window, c); });
}

void show_inputs(GitComparisonTab& tab, gui::Window& window, gui::App& app)
{
    // A target of another kind empties both fields, so no text of an earlier revision pair is left
    // standing.
    const auto* revision = std::get_if<git::RevisionTarget>(&tab.inputs.target);
    set_input(tab.base_input, revision ? revision->base : std::string(), window, app);
    set_input(tab.revision_input, revision ? revision->revision : std::string(), window, app);
}

void compare_inputs(GitComparisonTab& tab, gui::App& app)
{
    // Typed text becomes the target here and not before: workers read `inputs.target`, so editing
    // a field alone does not disturb the comparison shown.
    tab.inputs.apply(tab.base_input.read(app).value(), tab.revision_input.read(app).value());
    retarget(tab);
}

void go_back(GitComparisonTab& tab, gui::Window& window, gui::App& app)
{
    // Without an earlier target the tab stays as it is and nothing is read again.
    if (!tab.inputs.back())
        return;
    show_inputs(tab, window, app);
    retarget(tab);
}

void parent_commit(GitComparisonTab& tab, gui::Window& window, gui::App& app)
{
    auto shown = comparison_of(tab);
    if (!shown || !shown->parent)
        return;
    std::string parent = *shown->parent;
    // The empty base stands for the first parent. With commit C shown and B its parent, the tab
    // turns to B against B's own first parent, so repeated calls walk back through history until a
    // comparison has no parent.
    tab.inputs.apply("", parent);
    show_inputs(tab, window, app);
    retarget(tab);
}

void step_change(GitComparisonTab& tab, bool forward)
{
    auto shown = comparison_of(tab);
    if (!shown || shown->change_starts.empty())
        return;
    std::size_t count = shown->change_starts.size();
    // The step counts from the last change visited, not from the selected row, which the arrow
    // keys move on their own. With starts at rows 2, 9 and 30, a new `current_change` of 1 selects
    // row 9 and scrolls it to the top.
    tab.current_change = forward ? git::next_change(tab.current_change, count) : git::previous_change(tab.current_change, count);
    tab.selected_row = shown->change_starts[tab.current_change];
    tab.scroll.scroll_to_item(tab.selected_row, gui::ScrollStrategy::Top);
}

GitComparisonTab* shown_comparison(Ostrel& ostrel, std::size_t pane)
{
    // Only the pane's active tab counts, so a comparison behind another tab is neither read nor
    // given keys.
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    return tab && tab->shows_git_comparison() ? find_git_comparison_tab(ostrel, tab->id) : nullptr;
}

gui::AnyElement render_row(const git::ComparisonRow& row, bool selected, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    auto element = gui::div()
                       .h(px(diff_row_height))
                       .w_full()
                       .padding_x(px(6))
                       .font_family("DejaVu Sans Mono")
                       .whitespace_nowrap()
                       .child(git::comparison_row_text(row));
    if (std::holds_alternative<git::FileHeaderRow>(row)) {
        element.font_weight(gui::FontWeight(600));
    } else if (std::holds_alternative<git::MessageRow>(row) || std::holds_alternative<git::HunkHeaderRow>(row)) {
        element.text_color(theme.color(ColorSlot::MutedForeground));
    } else {
        // What is left is taken to be a line; another kind of row would need a branch of its own
        // above, because `std::get` throws on a mismatch.
        char origin = std::get<git::LineRow>(row).origin;
        // A tint under the theme's text keeps the line readable in light and dark themes.
        if (origin == '+')
            element.bg(theme.color(ColorSlot::SuccessBackground).with_alpha(0.22f));
        else if (origin == '-')
            element.bg(theme.color(ColorSlot::DangerBackground).with_alpha(0.22f));
    }
    // Set last, so the selection replaces the tint of an added or removed line.
    if (selected)
        element.bg(theme.color(ColorSlot::ListActiveBackground));
    return gui::AnyElement(std::move(element));
}

} // namespace

// Needs both the pane tab showing a comparison and its record. The pointer leads into the record
// map and must not be kept past `release_git_comparison_tab`.
GitComparisonTab* find_git_comparison_tab(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.panes.find_tab(tab_id);
    if (!found || !ostrel.panes.panes[found->first].tabs[found->second].shows_git_comparison())
        return nullptr;
    auto it = ostrel.git_comparisons.tabs.find(tab_id);
    return it == ostrel.git_comparisons.tabs.end() ? nullptr : &it->second;
}

void open_git_comparison(Ostrel& ostrel, std::uint64_t source_tab, git::ComparisonTarget target, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    SourceControlView* source = find_source_control_view(ostrel, source_tab);
    auto found = ostrel.panes.find_tab(source_tab);
    if (!source || !found)
        return;
    fs::path repository = source->repository;
    // There are two panes, 0 and 1, so this is the one opposite the Source Control tab.
    std::size_t pane = 1 - found->first;
    state::Pane& p = ostrel.panes.panes[pane];
    for (std::size_t i = 0; i < p.tabs.size(); ++i) {
        auto it = ostrel.git_comparisons.tabs.find(p.tabs[i].id);
        if (p.tabs[i].shows_git_comparison() && it != ostrel.git_comparisons.tabs.end()
            && it->second.repository == repository && same_target(it->second.inputs.target, target)) {
            // The same comparison is already open there: its tab is brought forward and read
            // afresh instead of being opened twice.
            reset(it->second);
            ostrel.select_tab(pane, i, cx);
            cx.notify();
            return;
        }
    }
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::GitComparisonContent {};
    tab.saved = state::ProcessesTab {};
    tab.preview = true;
    GitComparisonTab record { tab.id, repository, git::RevisionInputs { target, {} }, std::monostate {}, std::nullopt,
        std::nullopt, cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); }),
        cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); }), {}, 0, 0 };
    show_inputs(record, window, cx.app());
    // Kept aside because `tab` is moved into the pane before the function is done.
    std::uint64_t id = tab.id;
    // A preview comparison is replaced in place by the next one.
    std::optional<std::size_t> replaced;
    for (std::size_t i = 0; i < p.tabs.size(); ++i)
        if (p.tabs[i].preview && p.tabs[i].shows_git_comparison())
            replaced = i;
    ostrel.git_comparisons.tabs.insert_or_assign(id, std::move(record));
    std::size_t index = 0;
    if (replaced) {
        // The old record is released while its id still stands in the slot; after the assignment
        // that id would be gone and the record left behind.
        release_git_comparison_tab(ostrel, p.tabs[*replaced].id);
        p.tabs[*replaced] = std::move(tab);
        index = *replaced;
        // The slot is overwritten directly, without a method of the pane, so its revision is
        // raised by hand.
        ++p.revision;
    } else {
        index = p.insert_after_active(std::move(tab));
    }
    ostrel.select_tab(pane, index, cx);
    // `git_comparison_key` acts on its commands only while the pane's focus handle has the focus.
    if (ostrel.commands.pane_focus[pane])
        window.focus(*ostrel.commands.pane_focus[pane]);
    cx.notify();
}

void reload_git_comparisons(Ostrel& ostrel, const fs::path& repository)
{
    // Tabs out of sight are marked too; they are read once they are shown.
    for (auto& [id, tab] : ostrel.git_comparisons.tabs)
        if (tab.repository == repository)
            reset(tab);
}

// A set `receiver` means a read is under way, so a tab has at most one awaited worker. Returns
// true when an outcome was taken up, not when a worker was merely started.
bool run_git_comparisons(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    using namespace std::chrono_literals;
    bool changed = false;
    gui::Instant now = cx.app().now();
    for (std::size_t pane = 0; pane < 2; ++pane) {
        GitComparisonTab* tab = shown_comparison(ostrel, pane);
        if (!tab)
            continue;
        if (tab->receiver) {
            auto outcome = tab->receiver->try_recv();
            // Nothing received on a live channel means the worker is still busy. Nothing on a
            // disconnected one means it ended without an answer, which becomes an error below.
            if (!outcome && !tab->receiver->disconnected())
                continue;
            tab->receiver.reset();
            if (!outcome) {
                tab->result = std::string("Git comparison worker stopped");
            } else if (auto* ready = std::get_if<git::ComparisonReady>(&outcome->result)) {
                tab->result = ready->comparison;
            } else if (auto* failed = std::get_if<git::ComparisonFailed>(&outcome->result)) {
                tab->result = failed->error;
            }
            base::Duration elapsed = outcome ? outcome->elapsed : base::Duration {};
            // The pause grows with the cost of the read: 100 ms gives 1 s, raised to 2 s; 500 ms
            // gives 5 s; 8 s gives 80 s, cut to 60 s. A worker that stopped without an answer
            // counts as zero and gets 2 s.
            tab->next_refresh = now + std::clamp<base::Duration>(elapsed * 10, 2s, 60s);
            auto shown = comparison_of(*tab);
            std::size_t count = shown ? shown->change_starts.size() : 0;
            // The new comparison can have fewer changes: index 5 with 3 changes left becomes 2.
            // Zero is handled apart because `count - 1` would wrap round.
            tab->current_change = count == 0 ? 0 : std::min(tab->current_change, count - 1);
            changed = true;
            continue;
        }
        bool revision = std::holds_alternative<git::RevisionTarget>(tab->inputs.target);
        // A revision target is read once and then waits for `reset`, whatever the time; other
        // targets are read again when their pause is over.
        if (tab->next_refresh && (revision || now < *tab->next_refresh))
            continue;
        auto [sender, receiver] = base::channel<git::ComparisonOutcome>();
        tab->receiver.emplace(std::move(receiver));
        tab->next_refresh = now;
        // The worker gets copies and the sending end, and no reference to the tab, so the tab may
        // close while it runs.
        cx.app()
            .background_spawn([target = tab->inputs.target, repository = tab->repository, previous = tab->result,
                                  sender = std::move(sender)]() mutable {
                git::git_comparison_worker(target, repository, previous, std::move(sender));
            })
            .detach();
    }
    return changed;
}

std::optional<gui::AnyElement> render_git_comparison(Ostrel& ostrel, const state::PaneTab& pane_tab, gui::Window& window,
                                                     gui::Context<Ostrel>& cx)
{
    GitComparisonTab* tab = find_git_comparison_tab(ostrel, pane_tab.id);
    if (!tab)
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto muted = theme.color(ColorSlot::MutedForeground);
    auto column = gui::v_flex().id("git-comparison").flex_1().min_h(px(0)).size_full().gap(px(4)).padding(px(6));
    auto found = ostrel.panes.find_tab(pane_tab.id);
    if (found && ostrel.commands.pane_focus[found->first])
        column.track_focus(*ostrel.commands.pane_focus[found->first]);
    auto shown = comparison_of(*tab);
    column.child(gui::h_flex()
            .id("comparison-header")
            .items_center()
            .gap(px(6))
            .child(gui::div().child("From"))
            .child(gui::div().w(px(160)).child(ui_components::input::Input(tab->base_input)
                    .id("comparison-base").placeholder("First parent").render(window, cx.app())))
            .child(gui::div().child("To"))
            .child(gui::div().w(px(200)).child(ui_components::input::Input(tab->revision_input)
                    .id("comparison-revision").placeholder("Commit, branch or tag").render(window, cx.app())))
            // A column, so that its text takes the width the fields leave and ends in an
            // ellipsis there rather than keeping its whole width and running past the pane.
            .child(gui::div().id("comparison-title").flex_1().min_w(px(0)).flex_col().truncate().font_weight(gui::FontWeight(600)).child(
                shown ? shown->title : std::string())));
    // Tested before `shown`, which is null for an error as well; otherwise a failure would look
    // like endless loading.
    if (const auto* error = std::get_if<std::string>(&tab->result)) {
        column.child(gui::div().child(*error));
    } else if (!shown) {
        column.child(gui::div().text_color(muted).child("Loading comparison\u2026"));
    } else {
        // The list's callback holds this shared pointer, so its rows stay alive even if a new
        // result replaces them in the tab.
        auto rows = shown;
        std::size_t selected = tab->selected_row;
        // The selected row is highlighted only while the pane itself has the focus, not while a
        // field is being typed in.
        bool focused = found && ostrel.commands.pane_focus[found->first]
            && window.input().is_focused(*ostrel.commands.pane_focus[found->first]);
        column.child(gui::uniform_list("git-diff", rows->rows.size(),
            [rows, selected, focused](std::pair<std::size_t, std::size_t> range, gui::Window&, gui::App& app) {
                std::vector<gui::AnyElement> out;
                for (std::size_t i = range.first; i < std::min(range.second, rows->rows.size()); ++i)
                    out.push_back(render_row(rows->rows[i], focused && i == selected, app));
                return out;
            })
                .track_scroll(tab->scroll)
                .flex_1()
                .min_h(px(0)));
    }
    column.child(gui::div().text_color(muted).child(
        "\u2191\u2193 row \u00b7 N/P next/previous change \u00b7 R refresh \u00b7 F from \u00b7 T to \u00b7 C compare \u00b7 "
        "B back \u00b7 O parent commit"));
    return gui::AnyElement(std::move(column));
}

bool git_comparison_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    GitComparisonTab* tab = shown_comparison(ostrel, pane);
    if (!tab || !ostrel.commands.pane_focus[pane])
        return false;
    const gui::Modifiers& m = keystroke.modifiers;
    const std::string& key = keystroke.key;
    // A focused field comes first: apart from a plain Escape, which returns the focus to the pane,
    // its keys are left to it, so "c" or "n" is typed rather than run as a command.
    for (const auto* input : { &tab->base_input, &tab->revision_input })
        if (window.input().is_focused(input->read(cx.app()).focus_handle())) {
            // Enter compares nothing: only C (or Compare) applies the typed pair.
            if (key == "escape" && !m.control && !m.alt && !m.shift) {
                window.focus(*ostrel.commands.pane_focus[pane]);
                cx.notify();
                return true;
            }
            return false;
        }
    if (!window.input().is_focused(*ostrel.commands.pane_focus[pane]) || m.control || m.alt || m.platform || m.function
        || m.shift)
        return false;
    // Tab moves to the other panel, as from any other tab, rather than into the From field.
    if (key == "tab") {
        run_command(ostrel, "switch", window, cx);
        return true;
    }
    auto shown = comparison_of(*tab);
    std::size_t rows = shown ? shown->rows.size() : 0;
    if (key == "up" || key == "down" || key == "pageup" || key == "pagedown" || key == "home" || key == "end") {
        // With no rows the key still counts as handled, so it does not go on to other handlers.
        if (rows == 0)
            return true;
        std::size_t step = key == "up" || key == "down" ? 1 : page_rows;
        // The row is unsigned, so moving up is checked before subtracting: page up from row 5
        // gives 0. Page down from row 95 of 100 gives 99.
        std::size_t& row = tab->selected_row;
        if (key == "home")
            row = 0;
        else if (key == "end")
            row = rows - 1;
        else if (key == "up" || key == "pageup")
            row = row > step ? row - step : 0;
        else
            row = std::min(rows - 1, row + step);
        tab->scroll.scroll_to_item(row);
    } else if (key == "n" || key == "p") {
        step_change(*tab, key == "n");
    } else if (key == "r") {
        reset(*tab);
    } else if (key == "f" || key == "t") {
        window.focus((key == "f" ? tab->base_input : tab->revision_input).read(cx.app()).focus_handle());
    } else if (key == "c") {
        compare_inputs(*tab, cx.app());
    } else if (key == "b") {
        go_back(*tab, window, cx.app());
    } else if (key == "o") {
        parent_commit(*tab, window, cx.app());
    } else {
        // Left unhandled, without a repaint, so the caller can try the key elsewhere.
        return false;
    }
    cx.notify();
    return true;
}

void describe_git_comparison_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title)
{
    auto it = ostrel.git_comparisons.tabs.find(tab.id);
    // The title comes from the target, not from the result, so it is right while the comparison
    // still loads. Without a record `title` is left untouched.
    if (tab.shows_git_comparison() && it != ostrel.git_comparisons.tabs.end())
        title = git::git_comparison_title(it->second.inputs.target);
}

// Erasing the record also drops its receiver, so the answer of a worker still running is
// discarded.
void release_git_comparison_tab(Ostrel& ostrel, std::uint64_t tab_id) { ostrel.git_comparisons.tabs.erase(tab_id); }

} // namespace app::window
