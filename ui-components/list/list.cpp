/*
 * Flattens a sectioned list into one sequence of rows, finds and steps through its items, and
 * builds the views around them. build_rows sets the order that the binary search in item_position
 * relies on, and next_item and prev_item go through that search. RowsCache::prepare keeps the rows
 * and a parallel list of sizes until the counts or measurements change. The detail part supplies
 * the empty view, search row and scrolling area that go with the rows.
 */
#include "ui-components/list/list.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "gui/context.hpp"
#include "ui-base/input/element.hpp"
#include "ui-components/input/input.hpp"
#include "ui-base/scroll/scroll_bounce.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"
#include "ui-components/i18n/strings.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::list {

std::string IndexPath::to_string() const
{
    return fmt::format("IndexPath(section: {}, row: {}, column: {})", section, row, column);
}

// Sections without items leave no rows, not even a header, but the others keep their numbers.
// Counts {2, 0, 1} give seven rows: header 0, items (0,0) and (0,1), footer 0, header 2, item
// (2,0), footer 2.
std::vector<RowEntry> build_rows(const std::vector<std::size_t>& counts)
{
    std::vector<RowEntry> rows;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        if (counts[s] == 0)
            continue;
        rows.push_back({ RowEntry::Kind::SectionHeader, { s, 0, 0 } });
        for (std::size_t r = 0; r < counts[s]; ++r)
            rows.push_back({ RowEntry::Kind::Item, { s, r, 0 } });
        rows.push_back({ RowEntry::Kind::SectionFooter, { s, 0, 0 } });
    }
    return rows;
}

std::optional<std::size_t> item_position(const std::vector<RowEntry>& rows, const IndexPath& ix)
{
    // The rows are ordered by section, then header, items by row, footer: a binary search
    // finds an item in a list of thousands as fast as in one of ten.
    auto key = [](const RowEntry& r) {
        // The ranks must mirror the order build_rows writes, or the search breaks. With counts {2,
        // 0, 1}, item (2,0) has the key (2, 1, 0) and is found at position 5.
        int rank = r.kind == RowEntry::Kind::SectionHeader ? 0 : r.kind == RowEntry::Kind::Item ? 1 : 2;
        return std::tuple(r.index.section, rank, rank == 1 ? r.index.row : 0);
    };
    auto wanted = std::tuple(ix.section, 1, ix.row);
    auto it = std::lower_bound(rows.begin(), rows.end(), wanted, [&](const RowEntry& r, const auto& k) { return key(r) < k; });
    // lower_bound gives the first row not below the key, which is the end or some other row when
    // the item is absent, hence the checks. The key leaves the column out, while this compares
    // whole paths.
    if (it != rows.end() && it->kind == RowEntry::Kind::Item && it->index == ix)
        return static_cast<std::size_t>(it - rows.begin());
    return std::nullopt;
}

namespace {

std::optional<IndexPath> first_item(const std::vector<RowEntry>& rows)
{
    for (const auto& r : rows)
        if (r.kind == RowEntry::Kind::Item)
            return r.index;
    return std::nullopt;
}

std::optional<IndexPath> last_item(const std::vector<RowEntry>& rows)
{
    for (std::size_t p = rows.size(); p-- > 0;)
        if (rows[p].kind == RowEntry::Kind::Item)
            return rows[p].index;
    return std::nullopt;
}

} // namespace

// Steps past headers and footers: with counts {2, 0, 1}, going on from (0,1) skips footer 0 and
// header 2 and lands on (2,0). From the last item, or from one no longer in the rows, it wraps to
// the first.
IndexPath next_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current)
{
    if (!current)
        return {};
    if (auto p = item_position(rows, *current))
        for (std::size_t i = *p + 1; i < rows.size(); ++i)
            if (rows[i].kind == RowEntry::Kind::Item)
                return rows[i].index;
    return first_item(rows).value_or(IndexPath {});
}

// The mirror of next_item: before the first item there is only a header, so going back from it
// wraps to the last item.
IndexPath prev_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current)
{
    IndexPath from = current.value_or(IndexPath {});
    if (auto p = item_position(rows, from))
        for (std::size_t i = *p; i-- > 0;)
            if (rows[i].kind == RowEntry::Kind::Item)
                return rows[i].index;
    return last_item(rows).value_or(IndexPath {});
}

bool RowsCache::prepare(const std::vector<std::size_t>& counts, const MeasuredSizes& sizes)
{
    // section_counts is dereferenced here, so it must already point to a vector on the first call.
    // Returning false tells the caller that nothing was rebuilt.
    if (counts == *section_counts && sizes == measured)
        return false;
    auto new_rows = std::make_shared<std::vector<RowEntry>>(build_rows(counts));
    auto new_sizes = std::make_shared<std::vector<gui::Size<gui::Pixels>>>();
    new_sizes->reserve(new_rows->size());
    std::size_t total = 0;
    for (const auto& row : *new_rows) {
        switch (row.kind) {
        case RowEntry::Kind::SectionHeader:
            new_sizes->push_back(sizes.section_header);
            break;
        case RowEntry::Kind::Item:
            new_sizes->push_back(sizes.item);
            ++total;
            break;
        case RowEntry::Kind::SectionFooter:
            new_sizes->push_back(sizes.section_footer);
            break;
        }
    }
    // New vectors replace the old ones, which are left unchanged, so a holder of the earlier
    // pointers keeps a matching pair. rows and item_sizes correspond index by index; items_count
    // leaves out headers and footers, so counts {2, 0, 1} give 3 for 7 rows.
    rows = std::move(new_rows);
    item_sizes = std::move(new_sizes);
    section_counts = std::make_shared<const std::vector<std::size_t>>(counts);
    items_count = total;
    measured = sizes;
    return true;
}

namespace detail {

// The builder runs during layout, and the tree it returns is kept for prepaint and paint, which
// need this call to have come first.
gui::LayoutId BuildAtLayout::request_layout(gui::Window& window, gui::App& app)
{
    m_tree = m_build(window, app);
    return m_tree.request_layout(window, app);
}

void BuildAtLayout::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.prepaint(window, app); }

void BuildAtLayout::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.paint(window, app); }

std::string placeholder_text() { return i18n::label("List.search_placeholder"); }

gui::AnyElement default_empty_view(gui::Window& window, gui::App& app)
{
    gui::Hsla muted = theme::Theme::global(app).color(theme::ColorSlot::MutedForeground);
    // Three rem in pixels: 48 at a rem size of 16.
    float icon = 3 * window.rem_size().value;
    gui::Div view = gui::h_flex();
    view.id("list-empty").size_full().justify_center().text_color(muted.with_alpha(muted.a * 0.6f));
    view.child(Icon(IconName::Inbox).size(ComponentSize::custom(icon)).render(window, app));
    return gui::AnyElement(std::move(view));
}

gui::Div search_row(const gui::Entity<QueryInput>& input, ComponentSize size, gui::Window& window, gui::App& app)
{
    const auto& theme = theme::Theme::global(app);
    // The input draws without a frame of its own: the row's bottom border is the frame.
    gui::Div row = gui::h_flex();
    row.id("list-search").gap(gui::rems(0.25f)).padding_x(gui::rems(size == ComponentSize::small() ? 0.375f : 0.5f))
        .border_bottom(gui::px(1)).border_color(theme.color(theme::ColorSlot::Border));
    auto field = input::Input(input)
                     .size(size)
                     .prefix(Icon(IconName::Search).color(theme.color(theme::ColorSlot::MutedForeground)).render(window, app))
                     .cleanable()
                     .appearance(false);
    field.padding(gui::px(0));
    row.child(gui::AnyElement(gui::div().flex_grow(1).child(std::move(field).render(window, app))));
    return row;
}

gui::AnyElement items_area(gui::AnyElement content, const ListOptions& options,
    const std::shared_ptr<std::optional<float>>& recorded, bool scrollbar,
    const ui_base::virtual_list::VirtualListScrollHandle& handle)
{
    gui::Div area = gui::v_flex();
    area.id("list-items").flex_grow(1).relative().size_full().overflow_hidden();
    if (options.max_height)
        area.style().max_size.height = *options.max_height;
    // The recorded height is the first positive one the prepaint hook below sees, and that hook
    // does not overwrite it; until there is one, no minimum applies.
    if (options.hold_height && *recorded)
        area.style().min_size.height = gui::px(**recorded);
    // One handle serves both the bounce and the scrollbar, so they act on the same scroll
    // position.
    auto bar = ui_base::scrollbar::scrollbar_handle(handle.scroll_handle());
    area.child(gui::AnyElement(ui_base::scroll_bounce::ScrollBounce("list-scroll-bounce", bar, std::move(content))
                                   .bounce(options.bounce.value_or(false))));
    if (scrollbar)
        area.child(gui::AnyElement(gui::div().id("list-scrollbar").absolute().inset(gui::px(0)).child(gui::AnyElement(
            ui_base::scrollbar::Scrollbar(bar).id("scrollbar").axis(ui_base::scrollbar::ScrollbarAxis::Vertical).use_own_bounds()))));
    if (options.remember_height)
        std::move(area).on_prepaint([recorded](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) {
            if (!*recorded && bounds.size.height.value > 0)
                *recorded = bounds.size.height.value;
        });
    return gui::AnyElement(std::move(area));
}

} // namespace detail

} // namespace ui_components::list
