// The state behind delegate-driven lists (the editor's completion and code-action menus):
// rows built from the delegate's sections, the selection and its keyboard moves, confirm and
// cancel, the optional search over a query input, the events the owner subscribes to, and
// the render: a virtual list that builds rows only for its visible range. One list type per
// delegate type; the delegate's operations are called directly. `List` is the element an
// owner places in its view every frame.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <array>
#include <memory>

#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/executor.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/scroll/virtual_list.hpp"
#include "ui-components/size.hpp"

namespace ui_components::list {

struct IndexPath {
    std::size_t section { 0 };
    std::size_t row { 0 };
    std::size_t column { 0 };
    bool operator==(const IndexPath&) const = default;
    // "IndexPath(section: 0, row: 3, column: 0)", the form row element ids use.
    std::string to_string() const;
    // The selected row is the one with the same section and row; the column is not compared.
    bool same_row(const IndexPath& other) const { return section == other.section && row == other.row; }
};

struct ListEvent {
    enum class Kind : std::uint8_t { Select = 0, Confirm = 1, Cancel = 2 };
    Kind kind { Kind::Select };
    IndexPath index {};
};

// One row: an item, or a section's header or footer.
struct RowEntry {
    enum class Kind : std::uint8_t { Item = 0, SectionHeader = 1, SectionFooter = 2 };
    Kind kind { Kind::Item };
    IndexPath index {};
};

// The rows of sections with `counts` items each: header, items, footer; empty sections add none.
std::vector<RowEntry> build_rows(const std::vector<std::size_t>& counts);

using ScrollStrategy = ui_base::virtual_list::ScrollStrategy;

// Where the selection moves on Down / Up over `rows` from `current`, wrapping at the ends.
IndexPath next_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current);
IndexPath prev_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current);
// The position of the item row `ix` (all three fields equal), if it is among the rows.
std::optional<std::size_t> item_position(const std::vector<RowEntry>& rows, const IndexPath& ix);

enum class ClickModifier { None, Secondary };

// Display options, carried into the state by `List` on every frame.
struct ListOptions {
    // Top, right, bottom, left.
    std::array<std::optional<gui::Length>, 4> paddings {};
    ComponentSize size { ComponentSize::medium() };
    std::optional<gui::Length> max_height {};
    std::optional<std::string> search_placeholder {};
    bool scrollbar_visible { true };
    bool remember_height { false };
    bool hold_height { false };
    std::optional<bool> bounce {};
};

struct MeasuredSizes {
    gui::Size<gui::Pixels> item {};
    gui::Size<gui::Pixels> section_header {};
    gui::Size<gui::Pixels> section_footer {};
    bool operator==(const MeasuredSizes&) const = default;
};

// The rows and their sizes; the shared lists are replaced only when counts or sizes change,
// so the virtual list, which compares them by identity, recomputes its offsets only then.
struct RowsCache {
    std::shared_ptr<const std::vector<RowEntry>> rows { std::make_shared<const std::vector<RowEntry>>() };
    std::shared_ptr<const std::vector<std::size_t>> section_counts { std::make_shared<const std::vector<std::size_t>>() };
    ui_base::virtual_list::ItemSizes item_sizes { std::make_shared<const std::vector<gui::Size<gui::Pixels>>>() };
    std::size_t items_count { 0 };
    MeasuredSizes measured {};

    // True when it rebuilt.
    bool prepare(const std::vector<std::size_t>& counts, const MeasuredSizes& sizes);
};

using QueryInput = ui_base::input::state::InputBaseState<ui_base::input::kind::InputMode>;

namespace detail {

// Runs `build` at layout time, when the list's rows can be measured, and lays out its result.
class BuildAtLayout : public gui::Element {
public:
    using Build = std::function<gui::AnyElement(gui::Window&, gui::App&)>;
    explicit BuildAtLayout(Build build)
        : m_build(std::move(build))
    {
    }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    Build m_build;
    gui::AnyElement m_tree;
};

// The list's pieces that do not depend on the delegate type.
gui::AnyElement default_empty_view(gui::Window& window, gui::App& app);
gui::Div search_row(const gui::Entity<QueryInput>& input, ComponentSize size, gui::Window& window, gui::App& app);
// The items area (step 8) around `content`; `recorded` is the remembered height.
gui::AnyElement items_area(gui::AnyElement content, const ListOptions& options,
    const std::shared_ptr<std::optional<float>>& recorded, bool scrollbar, const ui_base::virtual_list::VirtualListScrollHandle& handle);
std::string placeholder_text();

} // namespace detail

// D provides: sections_count(), items_count(section), set_selected_index(optional IndexPath),
// confirm(bool secondary), cancel(); for rendering also render_item(IndexPath, bool selected,
// Window&, App&) -> optional AnyElement, and for searching perform_search(string) ->
// gui::Task<void>. render_empty(Window&, App&) is optional (the inbox view otherwise).
template <typename D>
class ListState : public gui::EventEmitter<ListEvent> {
public:
    ListState(D delegate, gui::Window& window, gui::Context<ListState>& cx)
        : m_delegate(std::move(delegate))
        , m_window(window.id())
        , m_focus_handle(cx.app().focus_handle())
        , m_query_input(cx.template new_entity<QueryInput>([&](gui::Context<QueryInput>& c) {
            QueryInput input(window, c);
            input.set_placeholder(detail::placeholder_text(), c);
            return input;
        }))
        , m_search_task(gui::Task<void>::ready())
    {
        m_query_subscription = cx.template subscribe<ui_base::input::mode::InputEvent>(m_query_input,
            [](ListState& self, gui::Entity<QueryInput> input, const ui_base::input::mode::InputEvent& event,
                gui::Context<ListState>& c) { self.on_query_input_event(input, event, c); });
    }

    D& delegate() { return m_delegate; }
    const D& delegate() const { return m_delegate; }
    const std::optional<IndexPath>& selected_index() const { return m_selected; }
    const std::optional<std::pair<IndexPath, ScrollStrategy>>& deferred_scroll() const { return m_deferred_scroll; }
    std::optional<std::pair<IndexPath, ScrollStrategy>> take_deferred_scroll() { return std::exchange(m_deferred_scroll, {}); }
    const std::vector<RowEntry>& rows() const { return *m_cache.rows; }
    const RowsCache& rows_cache() const { return m_cache; }
    const ListOptions& options() const { return m_options; }
    void set_options(ListOptions options) { m_options = std::move(options); }
    const gui::FocusHandle& focus_handle() const { return m_focus_handle; }
    const gui::Entity<QueryInput>& query_input() const { return m_query_input; }
    const ui_base::virtual_list::VirtualListScrollHandle& scroll_handle() const { return m_scroll_handle; }
    const std::optional<std::string>& last_query() const { return m_last_query; }
    // Whether a search run is under way (the query input shows its loading indicator).
    bool searching() const { return m_searching; }
    std::optional<float> recorded_height() const { return *m_recorded_height; }

    bool selectable { true };
    bool reset_on_cancel { true };
    bool searchable { false };
    IndexPath item_to_measure {};

    // Rebuilds the rows from the delegate's counts when they changed (the render does this).
    void refresh_rows() { prepare_rows(m_cache.measured); }

    void select_next(gui::Context<ListState>& cx)
    {
        if (!rows().empty())
            select_item(next_item(rows(), m_selected), cx);
    }
    void select_prev(gui::Context<ListState>& cx)
    {
        if (!rows().empty())
            select_item(prev_item(rows(), m_selected), cx);
    }
    // A keyboard move: selects, scrolls the row into view and tells the owner.
    void select_item(IndexPath ix, gui::Context<ListState>& cx)
    {
        if (!selectable)
            return;
        m_selected = ix;
        m_delegate.set_selected_index(ix);
        scroll_to_selected_item(cx);
        cx.emit(ListEvent { ListEvent::Kind::Select, ix });
        cx.notify();
    }
    // Silent: no event.
    void set_selected_index(std::optional<IndexPath> ix, gui::Context<ListState>& cx)
    {
        if (!selectable)
            return;
        m_selected = ix;
        m_delegate.set_selected_index(ix);
        cx.notify();
        scroll_to_selected_item(cx);
    }
    void scroll_to_selected_item(gui::Context<ListState>& cx)
    {
        if (!m_selected)
            return;
        m_deferred_scroll = { *m_selected, ScrollStrategy::Nearest };
        cx.notify();
    }
    void set_searching(bool searching, gui::Context<ListState>& cx)
    {
        m_searching = searching;
        // The query input shows its loading indicator while a run is under way.
        m_query_input.update(cx.app(), [&](QueryInput& q, gui::Context<QueryInput>& c) { q.set_loading(searching, c); });
        cx.notify();
    }
    void confirm(bool secondary, gui::Context<ListState>& cx)
    {
        if (rows().empty() || !m_selected)
            return;
        m_delegate.set_selected_index(m_selected);
        m_delegate.confirm(secondary);
        cx.emit(ListEvent { ListEvent::Kind::Confirm, *m_selected });
        cx.notify();
    }
    // The caller lets the cancel action go on to the list's ancestors.
    void cancel(gui::Context<ListState>& cx)
    {
        if (reset_on_cancel)
            set_selected_index(std::nullopt, cx);
        m_delegate.cancel();
        cx.emit(ListEvent { ListEvent::Kind::Cancel, {} });
        cx.notify();
    }
    void on_item_click(IndexPath ix, ClickModifier modifier, gui::Context<ListState>& cx)
    {
        if (!selectable)
            return;
        m_right_clicked.reset();
        m_selected = ix;
        confirm(modifier == ClickModifier::Secondary, cx);
    }
    void on_item_right_mouse_down(IndexPath ix, gui::Context<ListState>& cx)
    {
        if (!selectable)
            return;
        m_right_clicked = ix;
        cx.notify();
    }
    const std::optional<IndexPath>& right_clicked_index() const { return m_right_clicked; }
    void clear_right_clicked() { m_right_clicked.reset(); }

    // A change of the query text starts a search run; an unchanged trimmed query does not.
    void on_query_input_event(
        const gui::Entity<QueryInput>& input, const ui_base::input::mode::InputEvent& event, gui::Context<ListState>& cx)
    {
        if (event.kind != ui_base::input::mode::InputEvent::Kind::Change || !searchable)
            return;
        std::string query = trim(input.read(cx.app()).value());
        if (m_last_query == query)
            return;
        set_searching(true, cx);
        set_selected_index(rows().empty() ? std::nullopt : std::optional<IndexPath>(IndexPath {}), cx);
        gui::Task<void> search = m_delegate.perform_search(query);
        gui::Window* window = cx.app().window(m_window);
        if (!window)
            return;
        m_search_task = cx.spawn_in(*window,
            [query, search = std::move(search)](gui::WeakEntity<ListState> self, gui::AsyncWindowContext& async) mutable
            -> gui::Task<void> {
                co_await search;
                auto updated = async.update_entity(self, [&](ListState& s, gui::Window&, gui::Context<ListState>&) {
                    s.m_scroll_handle.scroll_to_item(0, ScrollStrategy::Nearest);
                    s.m_last_query = query;
                });
                if (!updated)
                    co_return;
                co_await gui::timer(std::chrono::milliseconds(100));
                (void)async.update_entity(self,
                    [](ListState& s, gui::Window&, gui::Context<ListState>& c) { s.set_searching(false, c); });
            });
    }

    gui::AnyElement render(gui::Window& window, gui::Context<ListState>& cx)
    {
        if (searchable && m_options.search_placeholder) {
            std::string text = *m_options.search_placeholder;
            m_query_input.update(cx.app(), [&](QueryInput& q, gui::Context<QueryInput>& c) {
                if (q.placeholder() != text)
                    q.set_placeholder(text, c);
            });
        }
        gui::WeakEntity<ListState> weak = cx.weak_entity();
        gui::Div root = gui::v_flex();
        root.id("list-state").size_full().relative().overflow_hidden();
        if (searchable)
            root.child(gui::AnyElement(detail::search_row(m_query_input, m_options.size, window, cx.app())));
        root.child(gui::AnyElement(detail::BuildAtLayout([weak](gui::Window& w, gui::App& app) {
            auto strong = weak.upgrade();
            return strong ? strong->update(app, [&](ListState& s, gui::Context<ListState>& c) { return s.build_items(w, c); })
                          : gui::AnyElement(gui::div());
        })));

        auto on = [weak](gui::App& app, auto fn) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](ListState& s, gui::Context<ListState>& c) { fn(s, c); });
        };
        using namespace ui_base::actions;
        auto interactive = gui::interactive(gui::AnyElement(std::move(root)))
                               .key_context("List")
                               .track_focus(m_focus_handle)
                               .accessible(gui::AccessibleRole::List)
                               .template on_action<Cancel>([on](const Cancel&, gui::DispatchContext& d) {
                                   d.propagate();
                                   on(*d.app(), [](ListState& s, auto& c) { s.cancel(c); });
                               })
                               .template on_action<Confirm>([on](const Confirm& a, gui::DispatchContext& d) {
                                   on(*d.app(), [&](ListState& s, auto& c) { s.confirm(a.secondary, c); });
                               })
                               .template on_action<SelectDown>([on](const SelectDown&, gui::DispatchContext& d) {
                                   on(*d.app(), [](ListState& s, auto& c) { s.select_next(c); });
                               })
                               .template on_action<SelectUp>([on](const SelectUp&, gui::DispatchContext& d) {
                                   on(*d.app(), [](ListState& s, auto& c) { s.select_prev(c); });
                               });
        if (m_right_clicked) {
            auto bounds = std::make_shared<gui::Bounds<gui::Pixels>>();
            std::move(interactive)
                .on_prepaint([bounds](gui::Bounds<gui::Pixels> b, gui::HitboxId, gui::Window&, gui::App&) { *bounds = b; })
                .on_mouse([on, bounds](const gui::PlatformInput& event, bool, gui::DispatchContext& d) {
                    const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                    if (!down || d.phase() != gui::DispatchPhase::Capture || bounds->contains(down->position))
                        return;
                    on(*d.app(), [](ListState& s, auto& c) {
                        s.clear_right_clicked();
                        c.notify();
                    });
                });
        }
        return gui::AnyElement(std::move(interactive));
    }

private:
    static std::string trim(std::string text)
    {
        std::size_t b = 0, e = text.size();
        while (b < e && base::utf8::is_ascii_space(text[b]))
            ++b;
        while (e > b && base::utf8::is_ascii_space(text[e - 1]))
            --e;
        return text.substr(b, e - b);
    }

    bool prepare_rows(const MeasuredSizes& measured)
    {
        std::vector<std::size_t> counts;
        for (std::size_t s = 0; s < m_delegate.sections_count(); ++s)
            counts.push_back(m_delegate.items_count(s));
        return m_cache.prepare(counts, measured);
    }

    bool is_selected(const IndexPath& ix) const { return m_selected && m_selected->same_row(ix); }

    gui::AnyElement render_row(const IndexPath& ix, gui::Window& window, gui::Context<ListState>& cx)
    {
        gui::Div row = gui::div();
        row.id(gui::ElementId("list-item-" + ix.to_string())).w_full().relative().overflow_hidden();
        bool selected = is_selected(ix);
        if (auto item = m_delegate.render_item(ix, selected, window, cx.app()))
            row.child(std::move(*item));
        if (selectable) {
            gui::WeakEntity<ListState> weak = cx.weak_entity();
            std::move(row)
                .on_click([weak, ix](const gui::MouseUpEvent& up, gui::Window&, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](ListState& s, gui::Context<ListState>& c) {
                            s.on_item_click(ix, up.modifiers.secondary() ? ClickModifier::Secondary : ClickModifier::None, c);
                        });
                })
                .on_mouse_down(gui::MouseButton::Right, [weak, ix](const gui::MouseDownEvent&, gui::Window&, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](ListState& s, gui::Context<ListState>& c) { s.on_item_right_mouse_down(ix, c); });
                });
        }
        std::size_t position = ix.row + 1, set_size = m_cache.items_count;
        return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(row)))
                                   .accessible(gui::AccessibleRole::ListItem, [selected, position, set_size](gui::AccessibilityNode& node) {
                                       node.selected = selected;
                                       node.position_in_set = position;
                                       node.set_size = set_size;
                                   }));
    }

    // Measures one item, refreshes the row cache, runs the deferred scroll and builds the
    // items area: the empty view, or the virtual list, which asks for rows of its visible
    // range only.
    gui::AnyElement build_items(gui::Window& window, gui::Context<ListState>& cx)
    {
        MeasuredSizes measured;
        std::size_t sections = m_delegate.sections_count();
        std::size_t count = sections > 0 ? m_delegate.items_count(0) : 0;
        IndexPath sample = item_to_measure.section < sections && item_to_measure.row < count ? item_to_measure : IndexPath {};
        if (count > 0) {
            gui::AnyElement row = render_row(sample, window, cx);
            measured.item = row.layout_as_root(
                { gui::AvailableSpace::min_content(), gui::AvailableSpace::min_content() }, window, cx.app());
        }
        prepare_rows(measured);

        if (auto deferred = take_deferred_scroll())
            if (auto p = item_position(rows(), deferred->first))
                m_scroll_handle.scroll_to_item(*p, deferred->second);

        gui::AnyElement content;
        if (m_cache.items_count == 0) {
            if constexpr (requires { m_delegate.render_empty(window, cx.app()); })
                content = m_delegate.render_empty(window, cx.app());
            else
                content = detail::default_empty_view(window, cx.app());
        } else {
            std::size_t sample_index = item_position(rows(), item_to_measure)
                                           .value_or(item_position(rows(), first_item_index()).value_or(0));
            gui::WeakEntity<ListState> weak = cx.weak_entity();
            auto list = ui_base::virtual_list::v_virtual_list("virtual-list", m_cache.item_sizes,
                [weak](std::size_t start, std::size_t end, gui::Window& w, gui::App& app) {
                    std::vector<gui::AnyElement> out;
                    auto strong = weak.upgrade();
                    if (!strong)
                        return out;
                    strong->update(app, [&](ListState& s, gui::Context<ListState>& c) {
                        const auto& rows = *s.m_cache.rows;
                        for (std::size_t i = start; i < end; ++i)
                            out.push_back(i < rows.size() && rows[i].kind == RowEntry::Kind::Item ? s.render_row(rows[i].index, w, c)
                                                                                                    : gui::AnyElement(gui::div()));
                    });
                    return out;
                });
            std::move(list).track_scroll(m_scroll_handle).measure_sample(sample_index);
            auto& style = list.style();
            style.size.width = gui::full();
            style.size.height = gui::full();
            style.overflow.x = gui::Overflow::Scroll;
            style.overflow.y = gui::Overflow::Scroll;
            const auto& pad = m_options.paddings;
            if (pad[0])
                style.padding.top = *pad[0];
            if (pad[1])
                style.padding.right = *pad[1];
            if (pad[2])
                style.padding.bottom = *pad[2];
            if (pad[3])
                style.padding.left = *pad[3];
            if (!m_options.max_height)
                std::move(list).plain_box();
            content = gui::AnyElement(std::move(list));
        }
        return detail::items_area(std::move(content), m_options, m_recorded_height,
            m_cache.items_count > 0 && m_options.scrollbar_visible, m_scroll_handle);
    }

    IndexPath first_item_index() const
    {
        for (const auto& r : rows())
            if (r.kind == RowEntry::Kind::Item)
                return r.index;
        return {};
    }

    D m_delegate;
    gui::WindowId m_window;
    gui::FocusHandle m_focus_handle;
    gui::Entity<QueryInput> m_query_input;
    gui::Subscription m_query_subscription;
    gui::Task<void> m_search_task;
    bool m_searching { false };
    std::optional<std::string> m_last_query;
    ListOptions m_options;
    ui_base::virtual_list::VirtualListScrollHandle m_scroll_handle;
    RowsCache m_cache;
    std::shared_ptr<std::optional<float>> m_recorded_height { std::make_shared<std::optional<float>>() };
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_right_clicked;
    std::optional<std::pair<IndexPath, ScrollStrategy>> m_deferred_scroll;
};

// The element an owner builds every frame to show a list state; its padding and maximum
// height apply inside the list, the rest of its style to its outer box.
template <typename D>
class List : public gui::Styled<List<D>> {
public:
    explicit List(gui::Entity<ListState<D>> state)
        : m_state(std::move(state))
    {
    }
    gui::StyleRefinement& style() { return m_style; }
    ListOptions& options() { return m_options; }
    List&& with_options(ListOptions options) &&
    {
        m_options = std::move(options);
        return std::move(*this);
    }

    gui::AnyElement render(gui::Window&, gui::App& app) &&
    {
        auto& pad = m_style.padding;
        m_options.paddings = { pad.top, pad.right, pad.bottom, pad.left };
        pad = {};
        m_options.max_height = m_style.max_size.height;
        m_style.max_size.height.reset();
        m_state.update(app, [&](ListState<D>& s, gui::Context<ListState<D>>&) { s.set_options(std::move(m_options)); });
        gui::Div box = gui::div();
        box.id("list").size_full();
        box.style().refine(m_style);
        box.child(gui::child_element(gui::AnyView(m_state)));
        return gui::AnyElement(std::move(box));
    }

private:
    gui::Entity<ListState<D>> m_state;
    gui::StyleRefinement m_style;
    ListOptions m_options;
};

} // namespace ui_components::list
