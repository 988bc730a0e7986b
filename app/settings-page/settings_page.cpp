/*
 * Draws the settings page of one tab and turns its clicks and keys into changes of the host's
 * settings. Each render parses the search text, then builds the category tree and the body from
 * the host's registry and m_page. Built-in sections send a BuiltinAction to the host, while
 * setting rows read their value through an address and write it back through save_setting_value,
 * commit_editor or their own Reset. Besides m_page, the parts share m_editor, the one open text
 * editor, and m_choice, the one open choice popup. Handlers outlive the render that made them, so
 * they hold weak references, change this shared state and call notify for the next render.
 */
#include "app/settings-page/settings_page.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/panels/display.hpp"
#include "app/settings/profile_mutations.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/text/links.hpp"
#include "ui-base/text/text_view.hpp"
#include "ui-base/widgets/controls.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/popover.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::settings_page {

using gui::px;
using settings::SettingTarget;
using ui_components::Button;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;
using TextInput = ui_base::input::state::TextInputState;
using InputEvent = ui_base::input::state::InputEvent;
using Cx = gui::Context<SettingsPageView>;

namespace {

// Given both to the input's state in the constructor and to the element drawn in render, so the
// two cannot drift apart.
constexpr const char* search_placeholder = "Search settings or filter by @lang:rust";

gui::Hsla color(const gui::App& app, ColorSlot slot) { return Theme::global(app).color(slot); }

gui::AnyElement plain_text(std::string text) { return gui::AnyElement(gui::div().child(std::move(text))); }

gui::AnyElement muted_text(const gui::App& app, std::string text)
{
    return gui::AnyElement(gui::div().text_color(color(app, ColorSlot::MutedForeground)).child(std::move(text)));
}

// Names and paths on the page are shown with their control characters made visible.
std::string display_text(std::string_view text) { return panels::display_safe_name(text); }

// The page's own small buttons, drawn highlighted for the current choice.
Button page_button(gui::ElementId id, std::string label, bool highlighted)
{
    Button button = Button(std::move(id)).label(std::move(label)).size(ui_components::ComponentSize::small());
    if (highlighted)
        return std::move(button).primary();
    return std::move(button).outline();
}

// A transparent ring keeps the row's place; the focused row shows it in the focus colour.
gui::StyleRefinement checkbox_row_style()
{
    return gui::div()
        .flex_row()
        .items_center()
        .gap(px(6))
        .padding_x(px(2))
        .rounded(px(3))
        .border(px(1))
        .border_color(gui::transparent_black())
        .style();
}
// Gives the border colour alone: its width and radius are already in checkbox_row_style, so
// gaining focus does not move the label.
gui::StyleRefinement checkbox_focused_style(gui::App& app)
{
    return gui::div().border_color(color(app, ColorSlot::Ring)).style();
}

// The box of a checkbox: filled with a tick when checked, so that it reads as checked in
// every theme (a fill alone can lie close to the page's own colour).
gui::AnyElement check_box(bool checked, gui::Window& window, gui::App& app)
{
    // The box keeps its 14 by 14 pixels beside a long label: flex_shrink_0 stops the row from
    // squeezing it when the description wraps.
    gui::Div box = gui::div();
    box.w(px(14))
        .h(px(14))
        .flex_shrink_0()
        .flex_row()
        .items_center()
        .justify_center()
        .rounded(px(3))
        .border(px(1))
        .border_color(color(app, checked ? ColorSlot::PrimaryBackground : ColorSlot::InputBorder));
    if (checked)
        box.bg(color(app, ColorSlot::PrimaryBackground))
            .child(ui_components::Icon(ui_components::IconName::Check)
                       .size(ui_components::ComponentSize::xsmall())
                       .color(color(app, ColorSlot::PrimaryForeground))
                       .render(window, app));
    return gui::AnyElement(std::move(box));
}

// Builds an action from its kind and the one payload field that kind uses; the others keep neutral
// values. Setting the font size to 15, for example, is action_of(kind, false, 15), while a
// checkbox passes just its flag.
BuiltinAction action_of(BuiltinAction::Kind kind, bool flag = false, double number = 0, std::string text = {})
{
    BuiltinAction action;
    action.kind = kind;
    action.flag = flag;
    action.number = number;
    action.text = std::move(text);
    return action;
}

// Gives a copy of the schema's "default", or nothing when there is none. The is_object test has to
// come first, because a JSON schema can also be a bare true or false. render_row falls back on
// this for a property that the effective object lacks.
std::optional<json::Value> schema_default(const json::Value& schema)
{
    if (schema.is_object() && schema.contains("default"))
        return schema.at("default");
    return std::nullopt;
}

// Tells whether the open editor belongs to the control being drawn. The alternatives held by the
// two parts are compared up front, so the std::get calls below cannot throw. Two targets for a
// whole value need no further test than that.
bool targets_equal(const SettingTarget& a, const SettingTarget& b)
{
    if (a.address.key != b.address.key || a.address.folder != b.address.folder || a.part.index() != b.part.index())
        return false;
    if (const auto* pa = std::get_if<SettingTarget::Property>(&a.part))
        return pa->name == std::get<SettingTarget::Property>(b.part).name;
    if (const auto* la = std::get_if<SettingTarget::ListItem>(&a.part)) {
        // A list item is the same only in the same version of its list. With an editor open on
        // index 1 of ["a","b"] and "a" then removed, the append target of ["b"] also has index 1,
        // but its snapshot differs, so the editor does not turn up there.
        const auto& lb = std::get<SettingTarget::ListItem>(b.part);
        return la->index == lb.index && json::equal(la->snapshot, lb.snapshot);
    }
    return true;
}

// Writes a whole number without a fraction: 14.0 gives "14", 13.5 gives "13.5". The bound of 1e15
// keeps the cast within the range of long long; larger values and infinity fail that test, NaN
// fails the first one, and all of them are formatted as doubles.
std::string number_text(double value)
{
    if (std::floor(value) == value && std::abs(value) < 1e15)
        return fmt::format("{}", static_cast<long long>(value));
    return fmt::format("{}", value);
}

} // namespace

SettingsPageView::SettingsPageView(std::uint64_t tab_id, std::optional<std::filesystem::path> workspace_folder,
                                   std::shared_ptr<SettingsHost> host, gui::Window& window, Cx& cx)
    : m_host(std::move(host))
    , m_window(window.id())
    , m_categories_focus(cx.app().focus_handle())
    , m_page_focus(cx.app().focus_handle())
    , m_choice_focus(cx.app().focus_handle())
{
    // render tracks this handle on the element around the whole page. Taking it out of the Tab
    // order leaves Tab to the controls inside: the search, the tree and the editors.
    m_page_focus.set_tab_stop(false);
    m_page.tab_id = tab_id;
    m_page.workspace_folder = std::move(workspace_folder);
    m_search = cx.new_entity<TextInput>([&](auto& c) {
        TextInput state(window, c);
        state.set_placeholder(search_placeholder, c);
        return state;
    });
    // Kept in a member so that it lasts as long as the view. The handler is given the view as an
    // argument and captures nothing, so it adds no reference back to its owner.
    m_search_subscription = cx.template subscribe<InputEvent>(m_search, [](SettingsPageView& view, const gui::Entity<TextInput>&,
                                                      const InputEvent& event, Cx& c) {
        if (event.kind != InputEvent::Kind::Change)
            return;
        // Typing takes the same steps as set_search_text. The open editor is dropped because its
        // row may not be among those the new text shows.
        view.m_page.search_changed();
        view.m_editor.reset();
        c.notify();
    });
}

// The input holds the one copy of the search text. render, select_section and the handlers read it
// from there, so nothing has to be kept in step with it.
std::string SettingsPageView::search_text(const gui::App& app) const { return m_search.read(app).value(); }

// Replaces the search text from code, for select_section and reveal_setting. It takes the steps of
// the Change handler itself, so the page is up to date on return whether or not set_value sends an
// event.
void SettingsPageView::set_search_text(std::string_view text, gui::Window& window, Cx& cx)
{
    m_search.update(cx.app(), [&](TextInput& s, auto& c) { s.set_value(std::string(text), window, c); });
    m_page.search_changed();
    m_editor.reset();
    cx.notify();
}

// Shows a category, chosen by click or key in the tree. m_page is told whether the search is empty
// and answers whether the search has to be cleared, which is then done through set_search_text.
// The editor goes in either case, since the body is about to show other rows.
void SettingsPageView::select_section(SettingsSection section, gui::Window& window, Cx& cx)
{
    if (m_page.select_section(std::move(section), search_text(cx.app()).empty()))
        set_search_text("", window, cx);
    m_editor.reset();
    cx.notify();
}

// Opens a text editor in place of the target's button. It makes a new input holding the initial
// text and puts it in m_editor; the next render finds it there through targets_equal. As there is
// one m_editor, opening a second editor discards the first together with any text not yet saved.
void SettingsPageView::open_setting_editor(SettingTarget target, json::Value schema, std::string initial_text,
                                           gui::Window& window, Cx& cx)
{
    auto input = cx.new_entity<TextInput>([&](auto& c) {
        TextInput state(window, c);
        state.set_value(initial_text, window, c);
        return state;
    });
    auto subscription = cx.template subscribe<InputEvent>(input, [](SettingsPageView&, const gui::Entity<TextInput>&,
                                               const InputEvent& event, Cx& c) {
        if (event.kind != InputEvent::Kind::PressEnter)
            return;
        // A successful commit resets m_editor, and with it the input and the very subscription
        // whose event is being delivered here. Deferring lets that delivery finish before they are
        // destroyed.
        c.defer([](SettingsPageView& v, Cx& cc) { v.commit_editor(cc); });
    });
    // The empty second field is the error message, which commit_editor fills in after a refused
    // value. The input is copied rather than moved, because its focus handle is still read below.
    m_editor = SettingEditorState { std::move(target), std::nullopt, std::move(schema), input, std::move(subscription) };
    m_page.editor_open = true;
    window.focus(input.read(cx.app()).focus_handle());
    cx.notify();
}

// Ends the editor after a commit or on Cancel. Whether it had the focus must be found out before
// the reset, as the handle is read from the editor's input. Focus that was elsewhere stays there.
void SettingsPageView::close_editor(Cx& cx)
{
    // The editor's input goes away with it: the keys go back to the search.
    bool had_focus = false;
    // Looked up by id because the callers pass no window. The result can be null; had_focus then
    // stays false, so the use of the pointer further down needs no test of its own.
    gui::Window* window = cx.app().window(m_window);
    if (m_editor && window)
        had_focus = window->input().is_focused(m_editor->input.read(cx.app()).focus_handle());
    m_editor.reset();
    m_page.editor_open = false;
    if (had_focus)
        window->focus(m_search.read(cx.app()).focus_handle());
    cx.notify();
}

// Saves the text of the open editor, for both Enter and the Save button. A refused value leaves
// the editor open with its text, and the message appears below the input at the next render. The
// commit for Enter is deferred, so the editor may be gone by the time this runs; in that case
// nothing happens.
void SettingsPageView::commit_editor(Cx& cx)
{
    if (!m_editor)
        return;
    std::string text = m_editor->input.read(cx.app()).value();
    auto committed = settings::commit_setting_input(*m_host, m_editor->target, m_editor->schema, text);
    if (!committed) {
        m_editor->error = committed.error().message();
        cx.notify();
        return;
    }
    close_editor(cx);
}

// Writes one target, be it a whole value, a property or a list item. An empty value asks for
// removal, as the Reset and Remove buttons do. The redraw also follows a failed write, so a
// checkbox returns to what the host really holds.
void SettingsPageView::save_setting_value(const SettingTarget& target, const std::optional<json::Value>& value, Cx& cx)
{
    if (auto saved = settings::apply_setting_edit(*m_host, target, value); !saved)
        m_host->show_error("Could Not Save Setting", saved.error());
    cx.notify();
}

gui::AnyElement SettingsPageView::render(gui::Window& window, Cx& cx)
{
    // Parsed once and handed to both columns, so the tree and the body agree on whether a search
    // is on.
    const ParsedQuery query = parse_settings_query(search_text(cx.app()));
    // Shared rather than local because the tree's key handler runs after this function has
    // returned and needs the rows exactly as they were drawn.
    auto entries = std::make_shared<const std::vector<CategoryEntry>>(
        category_entries(m_haystacks.groups(m_host->configuration_registry()), m_page.workspace_scope, m_page.expanded));

    // A flex item does not shrink below its content by default. min_h(0) allows it, so long
    // columns scroll inside the page instead of pushing it past the window.
    gui::Div columns = gui::div().flex_row().flex_1().min_h(px(0)).gap(px(6));
    columns.child(render_tree(entries, query, window, cx));
    columns.child(render_body(query, window, cx));

    // The tab's id is part of the element id, so two settings tabs in one window do not share
    // element state.
    return gui::AnyElement(gui::div()
            .id(gui::ElementId("settings-page", static_cast<std::int64_t>(m_page.tab_id)))
            .track_focus(m_page_focus)
            .size_full()
            .flex_col()
            .gap(px(6))
            .padding(px(8))
            .child(ui_components::input::Input(m_search)
                       .id("settings-search")
                       .placeholder(search_placeholder)
                       .accessible_text("Search settings")
                       .render(window, cx.app()))
            .child(render_scope_row(window, cx))
            .child(gui::AnyElement(std::move(columns))));
}

gui::AnyElement SettingsPageView::render_scope_row(gui::Window& window, Cx& cx)
{
    gui::Div row = gui::div().flex_row().items_center().gap(px(6));
    auto weak = cx.weak_entity();
    // Index 0 is the user scope and 1 the workspace scope. Without a workspace folder the second
    // button is left out.
    for (int index = 0; index < 2; ++index) {
        bool workspace = index == 1;
        if (workspace && !m_page.workspace_folder)
            continue;
        row.child(page_button(gui::ElementId("settings-scope", index), workspace ? "Workspace" : "User",
                              m_page.workspace_scope == workspace)
                      .on_click([weak, workspace](gui::Window&, gui::App& app) {
                          if (auto view = weak.upgrade())
                              view->update(app, [&](SettingsPageView& v, Cx& c) {
                                  // The address of an open editor names the folder of the scope it
                                  // was opened in. The editor is therefore dropped on a switch, so
                                  // that its text cannot be saved to the scope just left.
                                  v.m_page.set_scope(workspace);
                                  v.m_editor.reset();
                                  c.notify();
                              });
                      })
                      .render(window, cx.app()));
    }
    // The folder is dereferenced without a test, so workspace_mode() may be true only while
    // workspace_folder is set. render_row builds its address on the same rule.
    if (m_page.workspace_mode())
        row.child(muted_text(cx.app(), display_text(m_page.workspace_folder->string())));
    return gui::AnyElement(std::move(row));
}

// Builds the category column, with one child per entry in the order of the entries. Keep it that
// way: the key handler scrolls to a child by the entry's index, so an extra child such as a
// heading would shift the target.
gui::AnyElement SettingsPageView::render_tree(const std::shared_ptr<const std::vector<CategoryEntry>>& entries,
                                              const ParsedQuery& query, gui::Window& window, Cx& cx)
{
    auto weak = cx.weak_entity();
    gui::Div tree = gui::div()
                        .id(gui::ElementId("settings-categories", static_cast<std::int64_t>(m_page.tab_id)))
                        .w(px(145))
                        .flex_shrink_0()
                        .flex_col()
                        .overflow_y_scroll()
                        .track_scroll(m_categories_scroll)
                        .track_focus(m_categories_focus)
                        .role(gui::AccessibleRole::Tree)
                        .aria_label("Settings categories");
    // A Tab stop like the others: focused, the tree is ringed in the focus colour; otherwise its
    // right edge divides it from the body, and padding keeps the rows where the ring would be.
    if (window.input().is_focused(m_categories_focus))
        tree.border(px(1)).rounded(px(3)).border_color(color(cx.app(), ColorSlot::Ring));
    else
        tree.border_right(px(1)).padding_left(px(1)).padding_y(px(1)).border_color(color(cx.app(), ColorSlot::Border));
    std::move(tree).on_key_down([weak, entries](const gui::KeyDownEvent& event, gui::DispatchContext& dcx) {
        auto view = weak.upgrade();
        if (!view)
            return;
        view->update(*dcx.app(), [&](SettingsPageView& v, Cx& c) {
            // The indexes in the outcome refer to the captured entries, not to a newly computed
            // list, so a key acts on the row the user sees. The selection and the expanded set
            // come from the view and are current.
            auto outcome = category_tree_key(event.keystroke.key, *entries, v.m_page.selected, v.m_page.expanded);
            if (!outcome.consumed)
                return;
            // Just the keys the tree has used stop here; others return above and travel on to the
            // surrounding elements.
            dcx.stop_propagation();
            if (outcome.select) {
                v.select_section((*entries)[*outcome.select].section, *dcx.window(), c);
                v.m_categories_scroll.scroll_to_item(*outcome.select);
            }
            c.notify();
        });
    });

    for (const CategoryEntry& entry : *entries) {
        // During a search the body shows results from several categories, so no row is marked,
        // although m_page.selected keeps its value for when the search is cleared.
        bool selected = query.query.empty() && entry.section == m_page.selected;
        bool expanded = m_page.expanded.contains(entry.section);
        // Each level indents by 10 pixels on top of a base of 4: depth 0 starts at 4 pixels, depth
        // 2 at 24.
        gui::Div row = gui::div()
                           .id("settings-category-" + entry.section.id_form())
                           .flex_row()
                           .items_center()
                           .flex_shrink_0()
                           .padding_y(px(4))
                           .padding_right(px(4))
                           .padding_left(px(static_cast<float>(entry.depth * 10 + 4)));
        if (selected)
            row.bg(color(cx.app(), ColorSlot::ListActiveBackground));
        // The cell keeps its 14 pixels when it is empty, so titles with and without a triangle
        // line up at the same depth.
        row.child(gui::AnyElement(gui::div().w(px(14)).flex_shrink_0().child(
            entry.expandable ? std::string(expanded ? "\u25BE" : "\u25B8") : std::string())));
        // min_w(0) lets the title get narrower than its text; without it truncate would have
        // nothing to cut and a long title would widen the row.
        row.child(gui::AnyElement(gui::div().min_w(px(0)).truncate().child(display_text(entry.section.title()))));
        // Copied for the click handler, which should not refer to the loop's entry after the list
        // it belongs to has been released.
        SettingsSection section = entry.section;
        bool expandable = entry.expandable;
        std::move(row).on_click([weak, section, expandable](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
            if (auto view = weak.upgrade())
                view->update(app, [&](SettingsPageView& v, Cx& c) {
                    // erase returns how many elements it removed: 1 means the row was open and is
                    // now closed, 0 means it was closed and has to be inserted. A row without
                    // children stops at the first test and leaves the set alone.
                    if (expandable && !v.m_page.expanded.erase(section))
                        v.m_page.expanded.insert(section);
                    v.select_section(section, w, c);
                    // After a click the tree takes the keys, so the arrows go on from the clicked
                    // row.
                    w.focus(v.m_categories_focus);
                });
        });
        std::string title = entry.section.title();
        // Empty for a row without children, so that assistive software can tell "cannot be
        // expanded" from "collapsed".
        std::optional<bool> expanded_state = expandable ? std::optional<bool>(expanded) : std::nullopt;
        tree.child(gui::AnyElement(gui::interactive(gui::AnyElement(std::move(row)))
                                       .accessible(gui::AccessibleRole::TreeItem,
                                                   [title, selected, expanded_state](gui::AccessibilityNode& node) {
                                                       node.name = title;
                                                       node.selected = selected;
                                                       node.expanded = expanded_state;
                                                   })));
    }
    return gui::AnyElement(std::move(tree));
}

// Builds the right-hand column: title, matching built-in sections, setting rows and the button for
// more. body_rows decides which settings appear and under which header; this function just draws
// them in that order.
gui::AnyElement SettingsPageView::render_body(const ParsedQuery& query, gui::Window& window, Cx& cx)
{
    const auto& registry = m_host->configuration_registry();
    // With no workspace folder there is none to ask about, so the flag is true. It goes into
    // body_rows, whose result carries the restricted mark that each row needs for its source text.
    bool trusted = !m_page.workspace_folder || m_host->folder_trusted(*m_page.workspace_folder);
    BodyRows rows = body_rows(registry, query, m_page, trusted, m_haystacks);
    // Fetched once per render and passed to each row, so that all rows are drawn against the same
    // locks.
    const PolicyLocks locks = m_host->policy_locks();

    // The id names the tab, the scope and the category. A change of any of them makes this a
    // different element, so state kept by id does not carry over from one view to the next.
    gui::Div body = gui::div()
                        .id(fmt::format("settings-body-{}-{}-{}", m_page.tab_id, m_page.workspace_scope ? "true" : "false",
                                        m_page.selected.id_form()))
                        .flex_col()
                        .flex_1()
                        .min_w(px(0))
                        .flex_shrink()
                        .overflow_y_scroll()
                        .track_scroll(m_body_scroll)
                        .padding(px(12));
    body.child(gui::AnyElement(gui::div()
            .text_size(px(20))
            .font_weight(gui::FontWeight::semibold())
            .margin_bottom(px(8))
            .child(query.query.empty() ? m_page.selected.title() : std::string("Search results"))));

    bool builtin_shown = false;
    if (rows.builtin_rows) {
        auto sections = matching_builtin_sections(query.text);
        if (!sections.empty()) {
            builtin_shown = true;
            body.child(render_builtin_sections(sections, window, cx));
        }
    }
    for (const BodyRows::Row& row : rows.rows) {
        // Set on a row that opens a new group; rows without a header belong to the one above.
        if (row.header)
            body.child(gui::AnyElement(gui::div()
                    .margin_top(px(8))
                    .text_size(px(17))
                    .font_weight(gui::FontWeight::semibold())
                    .child(display_text(*row.header))));
        body.child(render_row(row.key, rows.restricted, query, locks, window, cx));
    }
    // The message needs both tests: a search can match a built-in section and no setting, or the
    // other way round, and in either case there is something to show.
    if (!builtin_shown && rows.passing == 0)
        body.child(gui::AnyElement(gui::div()
                .id("no-matching-settings")
                .text_color(color(cx.app(), ColorSlot::MutedForeground))
                .child("No matching settings")));
    // passing counts the settings that match, including those beyond the limit. With 130 passing
    // and a limit of 50 the button says 80 remaining. The test also keeps the subtraction from
    // going below zero.
    if (rows.passing > m_page.visible_limit) {
        auto weak = cx.weak_entity();
        body.child(page_button(gui::ElementId("more-settings", static_cast<std::int64_t>(m_page.tab_id)),
                               fmt::format("Show more ({} remaining)", rows.passing - m_page.visible_limit), false)
                       .on_click([weak](gui::Window&, gui::App& app) {
                           if (auto view = weak.upgrade())
                               view->update(app, [](SettingsPageView& v, Cx& c) {
                                   v.m_page.show_more();
                                   c.notify();
                               });
                       })
                       .render(window, cx.app()));
    }
    return gui::AnyElement(std::move(body));
}

// Draws the built-in sections named by their index in builtin_section_keywords. Their controls do
// not go through SettingTarget like the rows below them; each sends a BuiltinAction to the host,
// which carries it out.
gui::AnyElement SettingsPageView::render_builtin_sections(const std::vector<std::size_t>& sections,
                                                          gui::Window& window, Cx& cx)
{
    const settings::Settings& s = m_host->settings();
    gui::App& app = cx.app();
    std::weak_ptr<SettingsHost> host = m_host;
    // Wraps an action in a click handler. The action is fixed when the section is drawn, and a
    // click after the host has gone does nothing.
    auto act = [host](BuiltinAction action) {
        return [host, action](gui::Window&, gui::App&) {
            if (auto h = host.lock())
                h->builtin_action(action);
        };
    };
    // A click sends the opposite of the state that was drawn, not the bool the control passes to
    // the handler. The helper captures locals by reference and is called during this render alone;
    // its click handler copies what it needs.
    auto checkbox = [&](const char* id, std::string label, bool checked, BuiltinAction::Kind kind) {
        return ui_base::controls::Checkbox(id)
            .label(label)
            .checked(checked ? ui_base::controls::Checked::Checked : ui_base::controls::Checked::Unchecked)
            .style(checkbox_row_style())
            .focused_style(checkbox_focused_style(app))
            .child(check_box(checked, window, app))
            .child(plain_text(label))
            .on_click([host, kind, checked](bool, const gui::ClickEvent&, gui::Window&, gui::App&) {
                if (auto h = host.lock())
                    h->builtin_action(action_of(kind, !checked));
            })
            .render(window, app);
    };
    auto heading = [](const char* text) {
        return gui::AnyElement(gui::div().font_weight(gui::FontWeight::semibold()).child(text));
    };

    gui::Div block = gui::div().id("settings-builtin").flex_col().gap(px(10)).padding_bottom(px(10));
    for (std::size_t index : sections) {
        gui::Div section = gui::div().flex_col().gap(px(4));
        // The case numbers are positions in builtin_section_keywords: 0 is the extension updates,
        // 9 the archive password cache. Inserting or moving a keyword string means renumbering
        // here as well, or a search would show the wrong section. An index with no case yields an
        // empty block.
        switch (index) {
        case 0: {
            const auto& updates = s.vscode.updates;
            std::uint32_t interval = updates.interval_hours == 0 ? 1 : updates.interval_hours;
            section.child(heading("Extension updates"));
            section.child(checkbox("check-updates", "Check for extension updates", updates.check,
                                   BuiltinAction::Kind::SetUpdateCheck));
            section.child(checkbox("auto-updates", "Automatically install updates", updates.automatic,
                                   BuiltinAction::Kind::SetUpdateAutomatic));
            section.child(plain_text(fmt::format("Check interval in hours ({})", interval)));
            gui::Div buttons = gui::div().flex_row().flex_wrap().gap(px(4));
            // The button equal to the stored interval is highlighted. A stored value outside this
            // list, such as 48, highlights none, but still appears in the line above.
            for (std::uint32_t hours : { 1u, 6u, 12u, 24u, 168u })
                buttons.child(page_button("interval-" + std::to_string(hours), std::to_string(hours),
                                          updates.interval_hours == hours)
                                  .on_click(act(action_of(BuiltinAction::Kind::SetUpdateInterval, false, double(hours))))
                                  .render(window, app));
            section.child(gui::AnyElement(std::move(buttons)));
            break;
        }
        case 1:
            section.child(heading("Node.js runtimes"));
            section.child(plain_text("Distribution source  "
                                     + display_text(s.vscode.node_mirror.value_or(std::string(settings::official_node_distribution)))));
            section.child(page_button("settings-node", "Manage runtimes and mirror\u2026", false)
                              .on_click(act(action_of(BuiltinAction::Kind::ManageNodeRuntimes)))
                              .render(window, app));
            break;
        case 2: {
            // An empty name stands for the built-in icons. The text and the highlight of the
            // second button come from this one value, so they agree.
            auto name = m_host->icon_theme_name();
            section.child(plain_text("File icons: " + display_text(name.value_or("Built-in"))));
            gui::Div buttons = gui::div().flex_row().flex_wrap().gap(px(4));
            buttons.child(page_button("settings-icons-load", "Load icon theme\u2026", false)
                              .on_click(act(action_of(BuiltinAction::Kind::LoadIconTheme)))
                              .render(window, app));
            buttons.child(page_button("settings-icons-builtin", "Use built-in icons", !name)
                              .on_click(act(action_of(BuiltinAction::Kind::UseBuiltinIcons)))
                              .render(window, app));
            section.child(gui::AnyElement(std::move(buttons)));
            break;
        }
        case 3: {
            section.child(heading("Appearance"));
            auto loaded = m_host->loaded_color_theme_name();
            gui::Div buttons = gui::div().flex_row().flex_wrap().gap(px(4));
            // The first string is the theme's id, which is compared with s.theme and sent as the
            // action's text; the second is just the label.
            const std::pair<const char*, const char*> themes[] = {
                { "ayu", "Ayu Mirage" }, { "mocha", "Catppuccin Mocha" }, { "light", "Catppuccin Latte" } };
            for (const auto& [id, text] : themes) {
                // A loaded VS Code theme takes precedence. With s.theme at "mocha" and a theme
                // loaded, no built-in button is ticked, and the loaded theme's name is printed
                // below instead.
                bool current = s.theme == id && !loaded;
                buttons.child(page_button(std::string("theme-") + id, (current ? "\u2713 " : "") + std::string(text), current)
                                  .on_click(act(action_of(BuiltinAction::Kind::SetBuiltinTheme, false, 0, id)))
                                  .render(window, app));
            }
            section.child(gui::AnyElement(std::move(buttons)));
            if (loaded)
                section.child(plain_text(display_text(*loaded)));
            section.child(page_button("load-vscode-color-theme", "Load VS Code Color Theme\u2026", false)
                              .on_click(act(action_of(BuiltinAction::Kind::LoadVscodeTheme)))
                              .render(window, app));
            break;
        }
        case 4:
            section.child(checkbox("hidden", "Show hidden files", m_host->show_hidden(), BuiltinAction::Kind::SetShowHidden));
            break;
        case 5:
            section.child(checkbox("confirm-run-programs", "Ask before running programs and scripts",
                                   s.confirm_run_programs, BuiltinAction::Kind::SetConfirmRunPrograms));
            break;
        case 6: {
            section.child(heading("Active pane presentation"));
            std::size_t pane = m_host->active_pane();
            auto current = settings::pane_presentation(s.presentations, s.brief, pane);
            gui::Div buttons = gui::div().flex_row().flex_wrap().gap(px(4));
            // The position of a name is the numeric value of the presentation it stands for: it is
            // compared with the current one after a cast and sent as the action's number. The
            // order must therefore follow the enum.
            const char* names[] = { "Brief", "Large icons", "Details", "Columns" };
            // The id joins pane and mode into one number, so the buttons of two panes differ: mode
            // 2 of pane 1 gets 12. This holds as long as there are at most ten modes.
            for (int mode = 0; mode < 4; ++mode)
                buttons.child(page_button(gui::ElementId("view-mode", static_cast<std::int64_t>(pane * 10 + mode)),
                                          std::string("View: ") + names[mode], static_cast<int>(current) == mode)
                                  .on_click(act(action_of(BuiltinAction::Kind::SetPanePresentation, false, double(mode))))
                                  .render(window, app));
            section.child(gui::AnyElement(std::move(buttons)));
            break;
        }
        case 7:
            section.child(page_button("interface-font",
                                      "Interface Font \u00B7 " + display_text(s.ui_font_family.value_or("System Default")) + "\u2026",
                                      false)
                              .on_click(act(action_of(BuiltinAction::Kind::ChooseInterfaceFont)))
                              .render(window, app));
            break;
        case 8: {
            float size = m_host->font_size();
            section.child(plain_text("Font size: " + number_text(size) + " px"));
            gui::Div buttons = gui::div().flex_row().flex_wrap().gap(px(4));
            // Both targets are worked out from the size as drawn and kept within 10 to 24. At 14
            // the buttons send 13 and 15; at 24 the plus button sends 24 again, so a click at the
            // limit changes nothing.
            double smaller = std::max(double(size) - 1, 10.0);
            double larger = std::min(double(size) + 1, 24.0);
            buttons.child(page_button("font-minus", "\u2212", false)
                              .on_click(act(action_of(BuiltinAction::Kind::SetFontSize, false, smaller)))
                              .render(window, app));
            buttons.child(page_button("font-plus", "+", false)
                              .on_click(act(action_of(BuiltinAction::Kind::SetFontSize, false, larger)))
                              .render(window, app));
            section.child(gui::AnyElement(std::move(buttons)));
            break;
        }
        case 9: {
            auto minutes = s.archive_password_cache_minutes;
            section.child(page_button("archive-cache",
                                      minutes == 0 ? std::string("Archive password cache \u00B7 Off")
                                                   : fmt::format("Archive password cache \u00B7 {} min", minutes),
                                      false)
                              .on_click(act(action_of(BuiltinAction::Kind::ArchivePasswordCache)))
                              .render(window, app));
            break;
        }
        case 10:
            section.child(page_button("keybindings", "Edit keybindings.json", false)
                              .on_click(act(action_of(BuiltinAction::Kind::EditKeybindings)))
                              .render(window, app));
            break;
        default:
            break;
        }
        block.child(gui::AnyElement(std::move(section)));
    }
    return gui::AnyElement(std::move(block));
}

// Jumps to a setting by searching for its id: for the key "editor.fontSize" the search becomes
// "@id:editor.fontSize". The category selection need not match, and clearing the search leads
// back. The focus goes to the search so that the filter can be edited at once.
void SettingsPageView::reveal_setting(const std::string& key, gui::Window& window, Cx& cx)
{
    set_search_text("@id:" + key, window, cx);
    window.focus(m_search.read(cx.app()).focus_handle());
}

// Draws a Markdown description in three steps: references to other settings become links, the text
// goes into a view styled by the theme, and clicks on links are sorted by where they point.
gui::AnyElement SettingsPageView::render_markdown(std::string element_id, std::string_view markdown, gui::Window&, Cx& cx)
{
    const auto& registry = m_host->configuration_registry();
    // A key the registry does not have gives no title, and the reference then stays plain text
    // instead of becoming a link that leads nowhere.
    std::string source = link_setting_references(markdown, [&registry](std::string_view key) -> std::optional<std::string> {
        auto it = registry.properties.find(std::string(key));
        if (it == registry.properties.end())
            return std::nullopt;
        return display_text(it->second.title);
    });
    const Theme& theme = Theme::global(cx.app());
    ui_base::text::TextView view(gui::ElementId(std::move(element_id)), std::move(source));
    if (theme.rich_text_style)
        view.rich_text_style() = *theme.rich_text_style;
    view.code_highlighter() = theme.code_highlighter;
    // Setting links jump to their setting; web and mail links open outside, nothing else does.
    return gui::AnyElement(std::move(view).on_link([weak = cx.weak_entity()](const ui_base::text::LinkTarget& target,
                                                                                gui::Window& w, gui::App& a) {
        // Setting links are tested first and end here even if the view is gone or the key unknown,
        // so they do not reach the platform's opener.
        if (auto key = setting_link_key(target.url)) {
            if (auto view = weak.upgrade())
                view->update(a, [&](SettingsPageView& v, Cx& c) {
                    // Asked again at the click, because the registry may have changed since the
                    // link was drawn.
                    if (v.m_host->configuration_registry().properties.contains(*key))
                        v.reveal_setting(*key, w, c);
                });
            return;
        }
        if (ui_base::text::link_action(target.url, ui_base::text::HasLinkHook::No)
            == ui_base::text::LinkAction::PlatformOpener)
            a.platform().open_url(target.url);
    }));
}

// Picks the text that explains a setting. A Markdown description wins over a plain one, but one
// that is empty or not a string is passed over: with "markdownDescription" set to "" the
// "description" is shown. If neither will do, the result is an empty element, so callers can add
// it without a test.
gui::AnyElement SettingsPageView::render_setting_description(const SettingTarget& target, const json::Value& schema,
                                                             gui::Window& window, Cx& cx)
{
    if (!schema.is_object())
        return gui::AnyElement(gui::div());
    if (auto it = schema.find("markdownDescription"); it != schema.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return render_markdown("description-" + setting_element_id(target), it->get_ref<const std::string&>(), window, cx);
    if (auto it = schema.find("description"); it != schema.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return gui::AnyElement(gui::div().whitespace_normal().child(it->get<std::string>()));
    return gui::AnyElement(gui::div());
}

// Draws one setting from top to bottom: title, description, editor, and the line saying where the
// value comes from, with a Reset if something is stored. A setting locked by policy ends early,
// without editor, source line or Reset.
gui::AnyElement SettingsPageView::render_row(const std::string& key, bool restricted, const ParsedQuery& query,
                                             const PolicyLocks& locks, gui::Window& window, Cx& cx)
{
    gui::App& app = cx.app();
    const auto& registry = m_host->configuration_registry();
    // at() throws for an unknown key, so the key has to come from this same registry, as those
    // from body_rows do.
    const settings::ConfigurationProperty& property = registry.properties.at(key);
    // Left empty in the user scope. The folder in the address is what separates a workspace value
    // from a user value in the reads and writes below.
    std::optional<std::filesystem::path> folder;
    if (m_page.workspace_mode())
        folder = m_page.workspace_folder;
    // The language of the search filter is part of the address. A row found with "@lang:rust" thus
    // reads, edits and resets the value for that language.
    SettingTarget target { { key, folder, query.language }, SettingTarget::Whole {} };
    const json::Value& schema = property.schema;
    // The effective value is what the editors show. The stored one tells whether this very address
    // holds a value, and that decides on the Reset buttons and goes into the source text.
    std::optional<json::Value> effective = m_host->effective_setting_value(target.address);
    std::optional<json::Value> stored = m_host->stored_setting_value(target.address);

    // The hash of the key is cut to 31 bits, so the numeric id is not negative whatever the width
    // of size_t.
    gui::Div row = gui::div()
                       .id(gui::ElementId("setting-row", std::hash<std::string> {}(key) & 0x7fffffff))
                       .flex_col()
                       .w_full()
                       .flex_shrink()
                       .gap(px(6))
                       .padding_y(px(10))
                       .border_bottom(px(1))
                       .border_color(color(app, ColorSlot::Border));
    std::string title_id = fmt::format("setting-label-{}-{}", m_page.tab_id, key);
    row.child(gui::AnyElement(gui::div()
            .id(title_id)
            .font_weight(gui::FontWeight::semibold())
            .tooltip([key](gui::Window&, gui::App& a) { return ui_components::tooltip::Tooltip(key).build_view(a); })
            .child(display_text(property.title))));
    // The description of a plain boolean is drawn by render_editor as the label of its checkbox.
    // Adding it here too would show it twice.
    if (!is_plain_boolean(schema) && schema.is_object())
        row.child(render_setting_description(target, schema, window, cx));

    // The locks are tested before an editor is chosen, so a locked setting offers no control on
    // this page that could change it.
    if (key == "update.mode" && locks.update_mode) {
        row.child(plain_text(fmt::format("Locked by organization policy ({})", *locks.update_mode)));
        return gui::AnyElement(std::move(row));
    }
    if (key == "extensions.allowed" && locks.extension_policy) {
        row.child(plain_text("Locked by organization policy"));
        for (const std::string& line : *locks.extension_policy)
            row.child(plain_text(line));
        return gui::AnyElement(std::move(row));
    }

    switch (choose_editor(schema, effective)) {
    case EditorForm::Scalar:
        row.child(render_editor(target, schema, effective, property.title, window, cx));
        break;
    case EditorForm::Object: {
        const json::Value& props = schema.at("properties");
        // A plain boolean already shows its name in its own label. The name column and its heading
        // are therefore needed just when some property gets another kind of editor; an object made
        // up of booleans is a simple list of checkboxes.
        bool header = std::any_of(props.begin(), props.end(), [](const json::Value& p) { return !is_plain_boolean(p); });
        gui::Div editor = gui::div().flex_col().w_full().flex_shrink();
        if (header)
            editor.child(gui::AnyElement(gui::div()
                    .flex_row()
                    .padding_x(px(5))
                    .padding_y(px(3))
                    .bg(color(app, ColorSlot::TableHeadBackground))
                    .child(gui::AnyElement(gui::div().w(gui::relative(0.4f)).child("Item")))
                    .child("Value")));
        std::size_t n = 0;
        for (const auto& member : props.items()) {
            const std::string& name = member.key();
            SettingTarget part { target.address, SettingTarget::Property { name } };
            std::optional<json::Value> current;
            // A property the effective object does not hold shows the default from its own schema,
            // so the line displays what would apply rather than an empty editor.
            if (effective && effective->is_object() && effective->contains(name))
                current = effective->at(name);
            else
                current = schema_default(member.value());
            gui::Div line = gui::div().flex_row().items_start().gap(px(4)).padding_x(px(5)).padding_y(px(3));
            // Counting from 0, the odd lines get a background, that is the second, the fourth and
            // so on.
            if (n++ % 2 == 1)
                line.bg(color(app, ColorSlot::ButtonBackground));
            if (header)
                line.child(gui::AnyElement(gui::div().w(gui::relative(0.4f)).flex_shrink_0().child(display_text(name))));
            line.child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).child(
                render_editor(part, member.value(), current, name, window, cx))));
            // Offered for a property stored at this address, not for one that comes from a default
            // or another scope. It removes that property and leaves the rest of the object; the
            // Reset at the end of the row removes the whole value.
            if (stored && stored->is_object() && stored->contains(name)) {
                auto weak = cx.weak_entity();
                line.child(Button("reset-" + setting_element_id(part))
                               .label("Reset")
                               .size(ui_components::ComponentSize::small())
                               .on_click([weak, part](gui::Window&, gui::App& a) {
                                   if (auto view = weak.upgrade())
                                       view->update(a, [&](SettingsPageView& v, Cx& c) { v.save_setting_value(part, std::nullopt, c); });
                               })
                               .render(window, app));
            }
            editor.child(gui::AnyElement(std::move(line)));
        }
        // Unless the schema says additionalProperties is exactly false, the object may hold keys
        // for which there is no line here. When the entry is missing or is itself a schema, the
        // button for editing the file is added for them.
        if (!(schema.contains("additionalProperties") && schema.at("additionalProperties") == false))
            editor.child(render_edit_in_settings_json(target, window, app));
        row.child(gui::AnyElement(std::move(editor)));
        break;
    }
    case EditorForm::List: {
        // Dereferenced without a test, so choose_editor may answer List only when there is an
        // effective value.
        json::Value snapshot = *effective;
        const json::Value items_schema = schema.at("items");
        gui::Div editor = gui::div().flex_col().w_full().items_start().gap(px(3));
        auto weak = cx.weak_entity();
        for (std::size_t i = 0; i < snapshot.size(); ++i) {
            // Each target carries the whole list as drawn along with its index, since an index
            // alone would point at another item once the list has changed.
            SettingTarget item { target.address, SettingTarget::ListItem { snapshot, i } };
            editor.child(gui::AnyElement(gui::div()
                    .flex_row()
                    .w_full()
                    .items_start()
                    .gap(px(5))
                    .child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).child(
                        render_editor(item, items_schema, snapshot[i], property.title, window, cx))))
                    .child(Button("remove-" + setting_element_id(item))
                               .label("Remove")
                               .size(ui_components::ComponentSize::small())
                               .on_click([weak, item](gui::Window&, gui::App& a) {
                                   if (auto view = weak.upgrade())
                                       view->update(a, [&](SettingsPageView& v, Cx& c) { v.save_setting_value(item, std::nullopt, c); });
                               })
                               .render(window, app))));
        }
        // Appending is addressed as the index one past the end: for a list of three items that is
        // index 3. It goes through the same editors and the same save as a change to an existing
        // item.
        SettingTarget append { target.address, SettingTarget::ListItem { snapshot, snapshot.size() } };
        bool editing = m_editor && targets_equal(m_editor->target, append);
        // With a fixed set of values the choice popup itself serves to add an item, as picking one
        // saves it, so no button is needed. The other case is the text editor already opened by
        // that button, drawn in its place.
        if (editing || (items_schema.is_object() && items_schema.contains("enum"))) {
            editor.child(render_editor(append, items_schema, std::nullopt, "Add item", window, cx));
        } else {
            bool boolean = is_plain_boolean(items_schema);
            editor.child(Button("add-" + setting_element_id(append))
                             .label("Add item")
                             .size(ui_components::ComponentSize::small())
                             .on_click([weak, append, boolean, items_schema](gui::Window& w, gui::App& a) {
                                 if (auto view = weak.upgrade())
                                     view->update(a, [&](SettingsPageView& v, Cx& c) {
                                         // A boolean has no text to type, so false is appended at
                                         // once and can then be switched with its own checkbox.
                                         // Other items start in an empty editor and join the list
                                         // when that is saved.
                                         if (boolean)
                                             v.save_setting_value(append, json::Value(false), c);
                                         else
                                             v.open_setting_editor(append, items_schema, "", w, c);
                                     });
                             })
                             .render(window, app));
        }
        row.child(gui::AnyElement(std::move(editor)));
        break;
    }
    case EditorForm::EditInSettingsJson:
        row.child(render_edit_in_settings_json(target, window, app));
        break;
    }

    std::string source_text = display_text(
        setting_source_text(registry, m_host->settings(), target.address, m_page.workspace_scope, restricted,
                            stored.has_value()));
    auto source_line = [&] {
        return gui::div().text_size(px(11)).text_color(color(app, ColorSlot::MutedForeground)).child(source_text);
    };
    // Most rows have nothing stored: their source line is one element, not a row of two.
    if (!stored) {
        row.child(gui::AnyElement(source_line()));
        return gui::AnyElement(std::move(row));
    }
    gui::Div source = gui::div().flex_row().items_center().gap(px(8));
    source.child(gui::AnyElement(source_line()));
    {
        auto weak = cx.weak_entity();
        std::weak_ptr<SettingsHost> host = m_host;
        // Removes the whole value at this address, unlike the Reset of a single property. The
        // write needs the host alone; the view is asked for afterwards, just for the redraw.
        source.child(page_button(fmt::format("reset-{}-{}", m_page.tab_id, key), "Reset", false)
                         .on_click([weak, host, address = target.address](gui::Window&, gui::App& a) {
                             auto h = host.lock();
                             if (!h)
                                 return;
                             if (auto written = h->write_configuration_value(address, std::nullopt); !written)
                                 h->show_error("Could Not Save Setting", written.error());
                             if (auto view = weak.upgrade())
                                 view->update(a, [](SettingsPageView&, Cx& c) { c.notify(); });
                         })
                         .render(window, app));
    }
    row.child(gui::AnyElement(std::move(source)));
    return gui::AnyElement(std::move(row));
}

// Offers the settings file for what the page has no editor for. The button can take the target's
// plain element id, because it stands in place of an editor for the whole value or below editors
// of single properties, whose ids carry a suffix.
gui::AnyElement SettingsPageView::render_edit_in_settings_json(const SettingTarget& target, gui::Window& window,
                                                              gui::App& app)
{
    std::weak_ptr<SettingsHost> host = m_host;
    return Button(setting_element_id(target))
        .label("Edit in settings.json")
        .size(ui_components::ComponentSize::small())
        .on_click([host, target](gui::Window&, gui::App&) {
            if (auto h = host.lock())
                h->open_settings_json(target.address);
        })
        .render(window, app);
}

// Draws the control for one target and is used for whole settings, properties and list items
// alike. The order of the tests matters: an open editor replaces the button it came from, and a
// fixed set of values has to be caught before the text button, or a string with an "enum" would be
// edited as free text.
gui::AnyElement SettingsPageView::render_editor(const SettingTarget& target, const json::Value& schema,
                                                const std::optional<json::Value>& current, const std::string& label,
                                                gui::Window& window, Cx& cx)
{
    gui::App& app = cx.app();
    auto weak = cx.weak_entity();
    if (m_editor && targets_equal(m_editor->target, target)) {
        gui::Div panel = gui::div().flex_col().gap(px(4)).w_full();
        // The fixed ids in this panel rely on there being one open editor on the page.
        panel.child(ui_components::input::Input(m_editor->input)
                        .id("setting-editor-input")
                        .accessible_text(label)
                        .render(window, app));
        if (m_editor->error)
            panel.child(gui::AnyElement(gui::div()
                    .id("setting-editor-error")
                    .text_color(color(app, ColorSlot::DangerBackground))
                    .child(*m_editor->error)));
        panel.child(gui::AnyElement(gui::div()
                .flex_row()
                .gap(px(4))
                .child(Button("save-setting")
                           .label("Save")
                           .size(ui_components::ComponentSize::small())
                           .primary()
                           .on_click([weak](gui::Window&, gui::App& a) {
                               if (auto view = weak.upgrade())
                                   view->update(a, [&](SettingsPageView& v, Cx& c) { v.commit_editor(c); });
                           })
                           .render(window, app))
                .child(Button("cancel-setting")
                           .label("Cancel")
                           .size(ui_components::ComponentSize::small())
                           .on_click([weak](gui::Window&, gui::App& a) {
                               if (auto view = weak.upgrade())
                                   view->update(a, [](SettingsPageView& v, Cx& c) { v.close_editor(c); });
                           })
                           .render(window, app))));
        return gui::AnyElement(std::move(panel));
    }
    if (schema.is_object() && schema.contains("enum") && schema.at("enum").is_array())
        return render_choice(target, schema, current, label, window, cx);
    if (is_plain_boolean(schema)) {
        // Ticked for a JSON true alone. A missing value or one of another type, such as the string
        // "true", shows as not ticked.
        bool checked = current && current->is_boolean() && current->get<bool>();
        bool property = std::holds_alternative<SettingTarget::Property>(target.part);
        std::string plain = schema.contains("description") && schema.at("description").is_string()
            ? schema.at("description").get<std::string>()
            : std::string();
        // A property has to show its name, since the name column may be left out. With the
        // description "Trim lines" and the name "trim" the label reads "Trim lines (trim)", and
        // without a description just "trim". Whole settings and list items stand below a title and
        // need the description alone.
        gui::AnyElement description = !property || schema.contains("markdownDescription")
            ? render_setting_description(target, schema, window, cx)
            : gui::AnyElement(gui::div().whitespace_normal().child(plain.empty() ? label : plain + " (" + label + ")"));
        return ui_base::controls::Checkbox(setting_element_id(target))
            .label(label)
            .checked(checked ? ui_base::controls::Checked::Checked : ui_base::controls::Checked::Unchecked)
            .style(checkbox_row_style())
            .focused_style(checkbox_focused_style(app))
            .child(check_box(checked, window, app))
            .child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).child(std::move(description))))
            .on_click([weak, target](bool value, const gui::ClickEvent&, gui::Window&, gui::App& a) {
                if (auto view = weak.upgrade())
                    view->update(a, [&](SettingsPageView& v, Cx& c) { v.save_setting_value(target, json::Value(value), c); });
            })
            .render(window, app);
    }
    std::string text = current ? value_display_text(*current) : std::string();
    return Button(setting_element_id(target))
        .label(text.empty() ? std::string("Edit\u2026") : text)
        .size(ui_components::ComponentSize::small())
        .outline()
        .accessible_label(label)
        .on_click([weak, target, schema, text](gui::Window& w, gui::App& a) {
            if (auto view = weak.upgrade())
                view->update(a, [&](SettingsPageView& v, Cx& c) { v.open_setting_editor(target, schema, text, w, c); });
        })
        .render(window, app);
}

// Draws a button that opens a popup of the allowed values. m_choice holds the element id of the
// open popup and its highlighted index; one pair serves the whole page, so opening one popup
// closes another. Hover and keys move the index in m_choice, and each redraw takes the highlight
// from there.
gui::AnyElement SettingsPageView::render_choice(const SettingTarget& target, const json::Value& schema,
                                                const std::optional<json::Value>& current, const std::string& label,
                                                gui::Window& window, Cx& cx)
{
    gui::App& app = cx.app();
    // Shared by the handlers and the popup's content, which are called after this function has
    // returned.
    auto options = std::make_shared<const std::vector<ChoiceOption>>(choice_options(schema));
    bool list_item = std::holds_alternative<SettingTarget::ListItem>(target.part);
    std::string id = setting_element_id(target);
    bool open = m_choice && m_choice->first == id;
    // A closed popup starts at the option that holds the current value, or at the first if none
    // does. Once open, the index in m_choice counts, so a redraw does not throw the highlight
    // back.
    std::size_t highlighted = open ? m_choice->second : matching_option(*options, current).value_or(0);
    auto weak = cx.weak_entity();

    auto trigger = Button(id)
                       .label(choice_button_text(*options, current, list_item))
                       .size(ui_components::ComponentSize::small())
                       .outline()
                       .dropdown_caret()
                       .accessible_label(label)
                       .on_click([weak, id, highlighted](gui::Window&, gui::App& a) {
                           if (auto view = weak.upgrade())
                               view->update(a, [&](SettingsPageView& v, Cx& c) {
                                   // The state is looked up at the click and not taken from the
                                   // render: a second click on the same button closes the popup,
                                   // and a click on another button replaces the pair.
                                   if (v.m_choice && v.m_choice->first == id) {
                                       v.m_choice.reset();
                                   } else {
                                       v.m_choice = std::pair { id, highlighted };
                                   }
                                   c.notify();
                               });
                       });
    // Shared by the mouse and the keyboard. The popup is closed before the value is saved, and an
    // index outside the options closes it without saving anything.
    auto confirm = [weak, options, target](std::size_t index, gui::App& a) {
        if (auto view = weak.upgrade())
            view->update(a, [&](SettingsPageView& v, Cx& c) {
                v.m_choice.reset();
                if (index < options->size())
                    v.save_setting_value(target, (*options)[index].value, c);
                c.notify();
            });
    };
    return ui_components::Popover(gui::ElementId("choices", std::hash<std::string> {}(id) & 0x7fffffff))
        .trigger(std::move(trigger))
        .focus_handle(m_choice_focus)
        .open(open)
        .on_open_change([weak](bool now_open, gui::Window&, gui::App& a) {
            // Opening is done by the trigger, which also sets the starting highlight. Here just a
            // closing that the popover reports has to be carried over to m_choice, or the next
            // render would open it again.
            if (now_open)
                return;
            if (auto view = weak.upgrade())
                view->update(a, [](SettingsPageView& v, Cx& c) {
                    v.m_choice.reset();
                    c.notify();
                });
        })
        .content([weak, options, highlighted, confirm, focus = m_choice_focus](gui::Window& w, gui::Context<ui_base::popover::PopoverState>& pcx) {
            gui::App& a = pcx.app();
            // At most 300 pixels, and 44 less than a narrow window; the menu below applies a
            // minimum of 80. A window of 320 gives 276, one of 100 gives 56 and therefore 80.
            float width = std::min(300.0f, w.viewport_size().width.value - 44.0f);
            gui::Div list = gui::div().id("options").flex_col().max_h(px(200)).overflow_y_scroll().aria_label("Setting options");
            for (std::size_t i = 0; i < options->size(); ++i) {
                gui::Div row = gui::div()
                                   .id(gui::ElementId("choice", static_cast<std::int64_t>(i)))
                                   .padding_x(px(6))
                                   .padding_y(px(2))
                                   .child((*options)[i].label);
                if (i == highlighted)
                    row.bg(color(a, ColorSlot::ListActiveBackground));
                std::move(row)
                          .on_hover([weak, i](bool hovered, gui::Window&, gui::App& app) {
                              if (!hovered)
                                  return;
                              if (auto view = weak.upgrade())
                                  view->update(app, [&](SettingsPageView& v, Cx& c) {
                                      // The popup may have closed before the hover arrives, hence
                                      // the first test. The second saves a redraw when the pointer
                                      // is over the option already highlighted.
                                      if (v.m_choice && v.m_choice->second != i) {
                                          v.m_choice->second = i;
                                          c.notify();
                                      }
                                  });
                          })
                          .on_click([confirm, i](const gui::MouseUpEvent&, gui::Window&, gui::App& app) { confirm(i, app); });
                list.child(gui::AnyElement(std::move(row)));
            }
            gui::Div menu = gui::div()
                                .id("settings-options")
                                .track_focus(focus)
                                .flex_col()
                                .w(px(std::max(width, 80.0f)))
                                .child(gui::AnyElement(std::move(list)));
            std::size_t shown = std::min(highlighted, options->size() - 1);
            const ChoiceOption& option = (*options)[shown];
            // The footer describes the highlighted option, so it changes with hover and arrow
            // keys. Without a description it is left out altogether.
            if (!option.description.empty()) {
                gui::Div footer = gui::div().id("option-footer").max_h(px(160)).overflow_y_scroll().whitespace_normal();
                if (option.is_markdown) {
                    const Theme& theme = Theme::global(a);
                    ui_base::text::TextView view(
                        gui::ElementId("option-description", static_cast<std::int64_t>(shown)), option.description);
                    if (theme.rich_text_style)
                        view.rich_text_style() = *theme.rich_text_style;
                    view.code_highlighter() = theme.code_highlighter;
                    footer.child(gui::AnyElement(std::move(view)));
                } else {
                    footer.child(option.description);
                }
                menu.child(gui::AnyElement(std::move(footer)));
            }
            std::move(menu).on_key_down([weak, options, confirm](const gui::KeyDownEvent& event, gui::DispatchContext& dcx) {
                auto view = weak.upgrade();
                if (!view)
                    return;
                // Read from the view at each key rather than captured, since hover or an earlier
                // key may have moved the highlight after this menu was drawn.
                std::size_t current = 0;
                if (const auto& choice = view->read(*dcx.app()).m_choice)
                    current = choice->second;
                auto outcome = choice_menu_key(event.keystroke.key, current, options->size());
                // A key that is not the popup's is neither handled nor stopped and goes on to the
                // surrounding elements.
                if (!outcome)
                    return;
                dcx.stop_propagation();
                if (outcome->confirm) {
                    // confirm does its own update, reset and redraw, so nothing is left to do for
                    // the key afterwards.
                    confirm(outcome->highlighted, *dcx.app());
                    return;
                }
                view->update(*dcx.app(), [&](SettingsPageView& v, Cx& c) {
                    if (outcome->close)
                        v.m_choice.reset();
                    else if (v.m_choice)
                        v.m_choice->second = outcome->highlighted;
                    c.notify();
                });
            });
            return gui::AnyElement(std::move(menu));
        })
        .render(window, app);
}

// Works out, from the machine's extension policy, which settings a policy holds fixed. render_row
// tests the two results separately: one locks the update mode, the other the allowed extensions,
// and an empty one means that setting stays editable.
PolicyLocks policy_locks_of(const settings::ExtensionPolicy& machine)
{
    PolicyLocks locks;
    locks.update_mode = settings::policy_update_mode(machine);
    if (machine.approval_rules) {
        std::vector<std::string> lines;
        std::string text = settings::describe_extension_policy(machine, true);
        // Splits the text at line breaks, because render_row draws each line as an element of its
        // own. "a\nb" gives "a" and "b"; an empty text gives one empty line. After a final line
        // break start equals the length, which find and substr both accept, and the last line is
        // empty.
        for (std::size_t start = 0;;) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        locks.extension_policy = std::move(lines);
    }
    return locks;
}

} // namespace app::settings_page
