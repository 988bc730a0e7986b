/*
 * Runs a text search over a host input and shows its result as highlights, a selection, a counter
 * and edits. update_search is the centre: it reads the query field and the host's text, rebuilds
 * the matches, settles m_current and repaints the highlight layer. Stepping and replacing call it
 * first, so the byte ranges they use fit the text as it is now. The host is held weakly, so each
 * use upgrades the handle first. render builds buttons and key actions that lead back to the same
 * methods, which therefore check their own preconditions.
 */
#include "ui-components/input/search_panel.hpp"

#include <algorithm>

#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/label.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input {

namespace in = ui_base::input;
using ::text::ByteCount;

// Creates both fields empty and listens to the query field alone; text typed as a replacement
// takes effect when a replace method reads it.
template <typename M>
SearchPanel<M>::SearchPanel(gui::WeakEntity<Host> host, gui::Window& window, Cx& cx)
    : m_host(std::move(host))
    , m_query(cx.app().template new_entity<Field>([&](gui::Context<Field>& c) { return Field(window, c); }))
    , m_replacement(cx.app().template new_entity<Field>([&](gui::Context<Field>& c) { return Field(window, c); }))
{
    // Every edit of the query searches again.
    m_query_changes = cx.template subscribe<in::mode::InputEvent>(m_query, [](SearchPanel& p, auto, const in::mode::InputEvent& e, Cx& c) {
        // While m_updating is set, open is filling the field itself and runs its own search
        // afterwards, with an anchor this handler does not have.
        if (e.kind != in::mode::InputEvent::Kind::Change || p.m_updating)
            return;
        p.update_search(std::nullopt, c);
    });
}

// False when the host is gone as well as when it is not editable. It is asked again at each use
// rather than stored, because the host can become read-only while the panel is open.
template <typename M>
bool SearchPanel<M>::replace_allowed(gui::App& app) const
{
    auto host = m_host.upgrade();
    return host && host->read(app).editable();
}

// Indices count from 0 and the label from 1: m_current 2 among 7 matches gives "3/7". With matches
// but no current index, the number shown is 1.
template <typename M>
std::string SearchPanel<M>::counter() const
{
    const auto& matcher = m_search.matcher();
    if (matcher.matches().empty())
        return "0/0";
    return std::to_string(m_current.value_or(0) + 1) + "/" + matcher.count_label();
}

// Fills the query field, then searches from the start of the host's primary selection. An empty
// query leaves the field's text alone, so the previous query is searched again. A request for
// replace mode on a host that cannot be edited opens in find mode.
template <typename M>
void SearchPanel<M>::open(in::state::SearchMode mode, std::string query, gui::Window& window, Cx& cx)
{
    m_open = true;
    m_replace_mode = mode == in::state::SearchMode::Replace && replace_allowed(cx.app());
    m_updating = true;
    m_query.update(cx.app(), [&](Field& f, gui::Context<Field>& c) {
        if (!query.empty())
            f.set_value(query, window, c);
        f.focus(window, c);
        // With the whole query selected, the next typed character replaces it.
        f.select_all(window, c);
    });
    m_updating = false;
    // Passed explicitly because update_search picks an anchor by itself only when the query or
    // case option changed; reopening with the same query would otherwise keep the old index,
    // wherever the selection is now.
    std::optional<ByteCount> anchor;
    if (auto host = m_host.upgrade())
        anchor = host->read(cx.app()).selections().primary().start;
    update_search(anchor, cx);
    cx.notify();
}

// Clears the highlights and returns the focus to the host. The query, the matches and m_current
// stay, which is what lets open continue with the last query.
template <typename M>
void SearchPanel<M>::close(gui::Window& window, Cx& cx)
{
    m_open = false;
    if (auto host = m_host.upgrade())
        host->update(cx.app(), [&](Host& h, gui::Context<Host>& c) {
            h.mode_data().highlight_layers.clear();
            h.focus(window, c);
            c.notify();
        });
    cx.notify();
}

// Leaves the old matches untouched when the host is gone. Otherwise m_current ends up empty
// without matches, is chosen by position when there is an anchor, and keeps its index when there
// is none.
template <typename M>
void SearchPanel<M>::update_search(std::optional<ByteCount> anchor, Cx& cx)
{
    auto host = m_host.upgrade();
    if (!host)
        return;
    std::string query = m_query.read(cx.app()).value();
    // Compared before build_query below hands the new query and case option to m_search; after
    // that call the difference could no longer be seen.
    bool changed = query != m_search.query() || m_case_insensitive != m_search.case_insensitive();
    const auto& h = host->read(cx.app());
    // A new query makes the old index meaningless, so the choice starts from the host's selection
    // instead.
    if (changed && !anchor)
        anchor = h.selections().primary().start;
    m_search.build_query(query, m_case_insensitive);
    m_search.set_text(h.text());
    const auto& matches = m_search.matcher().matches();
    if (matches.empty()) {
        m_current.reset();
    } else if (anchor) {
        // The position is looked up by m_search and copied into m_current. From then on m_current
        // is the panel's own index: next_match, previous_match and replace_current change it
        // without telling m_search.
        m_search.select_match_at(*anchor);
        m_current = m_search.current();
    } else if (!m_current || *m_current >= matches.size()) {
        // Reached with an unchanged query and no anchor, for example after an edit of the text. An
        // index still in range is kept; index 4 with 3 matches left falls back to 0.
        m_current = 0;
    }
    show_matches(cx.app());
    cx.notify();
}

// The matches as the host's highlight layer, the current one stronger.
template <typename M>
void SearchPanel<M>::show_matches(gui::App& app)
{
    auto host = m_host.upgrade();
    if (!host)
        return;
    const auto& colors = theme::Theme::global(app).colors;
    gui::Hsla match = colors[theme::ColorSlot::WarningBackground];
    match.a = 0.25f;
    // Both shades share the theme's warning colour and differ in opacity alone.
    gui::Hsla current = match;
    current.a = 0.55f;
    std::vector<in::kind::HighlightItem> items;
    const auto& matches = m_search.matcher().matches();
    items.reserve(matches.size());
    // An empty m_current equals no index, so in that case no match gets the stronger shade.
    for (std::size_t i = 0; i < matches.size(); ++i)
        items.push_back({ matches[i], m_current == i ? current : match });
    host->update(app, [&](Host& h, gui::Context<Host>& c) {
        // The whole layer is replaced, so ranges from an earlier search do not linger.
        h.mode_data().highlight_layers = std::move(items);
        c.notify();
    });
}

// Expects m_current to be empty or a valid index, as it does no range check; next_match and
// previous_match ensure this by searching and wrapping first.
template <typename M>
void SearchPanel<M>::select_current(gui::Window&, gui::App& app)
{
    auto host = m_host.upgrade();
    if (!host || !m_current)
        return;
    auto range = m_search.matcher().matches()[*m_current];
    // update_search painted the highlights before the caller moved m_current, so they are painted
    // again with the new current match.
    show_matches(app);
    host->update(app, [&](Host& h, gui::Context<Host>& c) {
        h.select_range(range.start, range.end, c);
        h.scroll_to_offset(range.end, in::state::ScrollBound::Either);
    });
}

// Searches first, then steps forward and wraps: with 3 matches, index 1 goes to 2, and 2 goes to
// (2 + 1) % 3 = 0.
template <typename M>
void SearchPanel<M>::next_match(gui::Window& window, Cx& cx)
{
    update_search(std::nullopt, cx);
    std::size_t n = m_search.matcher().matches().size();
    if (n == 0)
        return;
    m_current = m_current ? (*m_current + 1) % n : 0;
    select_current(window, cx.app());
    cx.notify();
}

template <typename M>
void SearchPanel<M>::previous_match(gui::Window& window, Cx& cx)
{
    update_search(std::nullopt, cx);
    std::size_t n = m_search.matcher().matches().size();
    if (n == 0)
        return;
    // The index is unsigned, so 0 must be caught before subtracting; with 3 matches, 0 wraps to 2
    // and 2 goes to 1.
    m_current = m_current && *m_current > 0 ? *m_current - 1 : n - 1;
    select_current(window, cx.app());
    cx.notify();
}

// Replaces the match at m_current and lets the index stand for the one after it. If the host can
// no longer be edited, the panel drops out of replace mode instead.
template <typename M>
void SearchPanel<M>::replace_current(gui::Window& window, Cx& cx)
{
    if (!replace_allowed(cx.app())) {
        m_replace_mode = false;
        cx.notify();
        return;
    }
    // Refreshes the ranges before one is used for an edit, since the host's text may have changed
    // after the last search.
    update_search(std::nullopt, cx);
    const auto& matches = m_search.matcher().matches();
    if (!m_current || *m_current >= matches.size())
        return;
    std::size_t i = *m_current;
    auto range = matches[i];
    std::string text = m_replacement.read(cx.app()).value();
    // Worked out before the edit, because the final search rebuilds the list behind `matches`.
    // With 3 matches and a replacement that does not match the query, replacing index 1 leaves
    // index 1 on the former third match, while replacing index 2 goes back to 0.
    bool last = i + 1 == matches.size();
    auto host = m_host.upgrade();
    host->update(cx.app(), [&](Host& h, gui::Context<Host>& c) {
        // Matches are byte ranges, whereas this call takes a UTF-16 range, hence the conversion
        // against the text before the edit.
        h.replace_text_in_range_quiet(h.range_to_utf16(range), text, window, c);
        h.scroll_to_offset(range.start, in::state::ScrollBound::Either);
    });
    // The index now names the match that followed; past the last it wraps to the first.
    m_current = last ? 0 : i;
    // Query and case option are unchanged here, so no anchor is chosen and the index set above
    // survives if it is still in range.
    update_search(std::nullopt, cx);
}

template <typename M>
void SearchPanel<M>::replace_all(gui::Window& window, Cx& cx)
{
    if (!replace_allowed(cx.app())) {
        m_replace_mode = false;
        cx.notify();
        return;
    }
    update_search(std::nullopt, cx);
    if (m_search.matcher().matches().empty())
        return;
    // The edits are computed for the text just searched, so nothing may change the host between
    // that search and applying them.
    auto edits = m_search.replace_all_edits(m_replacement.read(cx.app()).value());
    auto host = m_host.upgrade();
    host->update(cx.app(), [&](Host& h, gui::Context<Host>& c) {
        h.replace_all(edits, window, c);
        h.scroll_to_offset(ByteCount(), in::state::ScrollBound::Up);
    });
    // The ranges found before the edits no longer fit the text, so matches, counter and highlights
    // are rebuilt.
    update_search(std::nullopt, cx);
}

// Moves the focus along with the mode: to the replacement field when it appears, back to the query
// field when it goes away.
template <typename M>
void SearchPanel<M>::toggle_replace_mode(gui::Window& window, Cx& cx)
{
    if (!replace_allowed(cx.app()))
        return;
    m_replace_mode = !m_replace_mode;
    auto& field = m_replace_mode ? m_replacement : m_query;
    field.update(cx.app(), [&](Field& f, gui::Context<Field>& c) { f.focus(window, c); });
    cx.notify();
}

template <typename M>
void SearchPanel<M>::toggle_case_sensitivity(gui::Window&, Cx& cx)
{
    m_case_insensitive = !m_case_insensitive;
    // The changed option counts as a new search, so the current match is chosen again from the
    // host's selection.
    update_search(std::nullopt, cx);
}

// Does nothing in find mode, where the query is the sole field. If neither field has the focus,
// the query field gets it.
template <typename M>
void SearchPanel<M>::switch_field(gui::Window& window, Cx& cx)
{
    if (!m_replace_mode || !replace_allowed(cx.app()))
        return;
    bool in_query = window.input().is_focused(m_query.read(cx.app()).focus_handle());
    auto& field = in_query ? m_replacement : m_query;
    field.update(cx.app(), [&](Field& f, gui::Context<Field>& c) { f.focus(window, c); });
}

template <typename M>
gui::AnyElement SearchPanel<M>::render(gui::Window& window, Cx& cx)
{
    if (!m_open)
        return gui::AnyElement(gui::div());
    const auto& theme = theme::Theme::global(cx.app());
    bool allowed = replace_allowed(cx.app());
    // The host may have become read-only since the last frame; resetting the mode here also keeps
    // replace_mode() in line with what is drawn.
    if (!allowed)
        m_replace_mode = false;
    bool none = m_search.matcher().matches().empty();
    auto weak = cx.weak_entity();
    // Wraps a panel method as a click handler. The handler holds a weak handle, so the elements do
    // not keep the panel alive, and a click after the panel is gone does nothing.
    auto run = [weak](auto fn) {
        return [weak, fn](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](SearchPanel& p, Cx& c) { fn(p, w, c); });
        };
    };
    float rem = window.rem_size().value;
    auto el = [&](auto&& component) { return std::move(component).render(window, cx.app()); };

    std::vector<gui::AnyElement> query_row;
    query_row.push_back(gui::AnyElement(
        gui::div().flex().flex_row().flex_grow().flex_shrink().gap(gui::px(0.25f * rem)).child(el(
            Input(m_query)
                .size(ComponentSize::small())
                .focus_bordered(false)
                .suffix(el(Button("case-insensitive")
                                            .icon(IconName::CaseSensitive)
                                            .size(ComponentSize::xsmall())
                                            .text()
                                            .selected(!m_case_insensitive)
                                            .on_click(run([](SearchPanel& p, gui::Window& w, Cx& c) { p.toggle_case_sensitivity(w, c); }))))))));
    // A host that cannot be edited gets no replace toggle at all, rather than a disabled one.
    if (allowed)
        query_row.push_back(el(Button("replace-mode")
                                                                  .icon(IconName::Replace)
                                                                  .size(ComponentSize::xsmall())
                                                                  .ghost()
                                                                  .selected(m_replace_mode)
                                                                  .on_click(run([](SearchPanel& p, gui::Window& w, Cx& c) { p.toggle_replace_mode(w, c); }))));
    query_row.push_back(el(Button("prev").icon(IconName::ChevronLeft).size(ComponentSize::xsmall()).ghost().disabled(none).on_click(
                        run([](SearchPanel& p, gui::Window& w, Cx& c) { p.previous_match(w, c); }))));
    query_row.push_back(el(Button("next").icon(IconName::ChevronRight).size(ComponentSize::xsmall()).ghost().disabled(none).on_click(
                        run([](SearchPanel& p, gui::Window& w, Cx& c) { p.next_match(w, c); }))));
    {
        auto label = Label("search-counter", counter());
        // The minimum width, 64 px at a rem of 16 px, keeps the buttons from shifting as the
        // counter goes from "9/12" to "10/12".
        label.style().min_size.width = gui::px(4 * rem);
        if (none)
            label.style().text.color = theme.colors[theme::ColorSlot::MutedForeground];
        query_row.push_back(el(std::move(label)));
    }
    query_row.push_back(gui::AnyElement(gui::div().w(gui::px(1.75f * rem))));
    query_row.push_back(el(Button("close").icon(IconName::Close).size(ComponentSize::xsmall()).ghost().on_click(
                        run([](SearchPanel& p, gui::Window& w, Cx& c) { p.close(w, c); }))));

    gui::Div column = gui::div()
                          .id("search-panel")
                          .flex()
                          .flex_col()
                          .items_center()
                          .w_full()
                          .gap(gui::px(0.25f * rem))
                          .padding_y(gui::px(0.5f * rem))
                          .padding_x(gui::px(0.75f * rem))
                          .bg(theme.colors[theme::ColorSlot::PopoverBackground])
                          .border_bottom(gui::px(1))
                          .border_color(theme.colors[theme::ColorSlot::Border])
                          .font_family(theme.font_family)
                          .child(gui::AnyElement(gui::div().flex().flex_row().items_center().w_full().gap(gui::px(0.5f * rem)).children(std::move(query_row))));
    if (allowed && m_replace_mode) {
        std::string replace_label = i18n::label("Input.Replace");
        std::string replace_all_label = i18n::label("Input.Replace All");
        // The result of the call is dropped, so this relies on child adding the row to `column`
        // itself, which is moved into the root below.
        std::move(column).child(gui::AnyElement(
            gui::div()
                .flex()
                .flex_row()
                .items_center()
                .w_full()
                .gap(gui::px(0.5f * rem))
                .child(gui::AnyElement(gui::div().flex_grow().child(el(Input(m_replacement).size(ComponentSize::small()).focus_bordered(false)))))
                .child(el(Button("replace-one").label(replace_label).size(ComponentSize::small()).disabled(none).on_click(
                    run([](SearchPanel& p, gui::Window& w, Cx& c) { p.replace_current(w, c); }))))
                .child(el(Button("replace-all").label(replace_all_label).size(ComponentSize::small()).disabled(none).on_click(
                    run([](SearchPanel& p, gui::Window& w, Cx& c) { p.replace_all(w, c); }))))));
    }
    gui::Interactive root { gui::AnyElement(std::move(column)) };
    // This key context has to match the name used in search_panel_key_bindings, or those keys
    // would not reach the panel.
    std::move(root).key_context("SearchPanel").block_mouse();
    // The keyboard counterpart of `run`: it registers a handler on the root by action type, again
    // through the weak handle.
    auto on = [&](std::type_index type, std::function<void(SearchPanel&, const gui::Action&, gui::Window&, Cx&)> fn) {
        std::move(root).on_action(type, [weak, fn](const gui::Action& action, gui::DispatchContext& dcx) {
            if (auto strong = weak.upgrade())
                strong->update(*dcx.app(), [&](SearchPanel& p, Cx& c) { fn(p, action, *dcx.window(), c); });
        });
    };
    on(typeid(in::Enter), [](SearchPanel& p, const gui::Action& a, gui::Window& w, Cx& c) {
        if (a.get<in::Enter>().shift)
            p.previous_match(w, c);
        else
            p.next_match(w, c);
    });
    on(typeid(in::Escape), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.close(w, c); });
    // Indent and outdent share one handler, because with two fields forward and backward lead to
    // the same place.
    on(typeid(in::IndentInline), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.switch_field(w, c); });
    on(typeid(in::OutdentInline), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.switch_field(w, c); });
    on(typeid(in::Replace), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.toggle_replace_mode(w, c); });
    on(typeid(ToggleCaseSensitivity), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.toggle_case_sensitivity(w, c); });
    // Actions bypass the disabled state of the buttons, so replace_current and replace_all
    // themselves return when there is nothing to replace.
    on(typeid(ReplaceOne), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.replace_current(w, c); });
    on(typeid(ReplaceAll), [](SearchPanel& p, const gui::Action&, gui::Window& w, Cx& c) { p.replace_all(w, c); });
    return gui::AnyElement(std::move(root));
}

std::vector<gui::KeyBinding> search_panel_key_bindings(gui::App& app)
{
    auto& registry = app.action_registry();
    // The three actions are registered together, so finding the first stands for all of them and a
    // repeated call does not register them twice.
    if (!registry.contains(ToggleCaseSensitivity::action_name))
        gui::register_actions<ToggleCaseSensitivity, ReplaceOne, ReplaceAll>(registry);
    return { gui::KeyBinding::make("alt-c", ToggleCaseSensitivity {}, "SearchPanel"),
        gui::KeyBinding::make("ctrl-shift-1", ReplaceOne {}, "SearchPanel"),
        gui::KeyBinding::make("ctrl-alt-enter", ReplaceAll {}, "SearchPanel") };
}

// The member templates are defined in this source file, so other sources can link only against the
// modes instantiated here; a further mode needs its own line.
template class SearchPanel<in::kind::TextareaMode>;
template class SearchPanel<in::kind::EditorMode>;

} // namespace ui_components::input
