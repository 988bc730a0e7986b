// The state behind delegate-driven lists (the editor's completion and code-action menus):
// rows built from the delegate's sections, the selection and its keyboard moves, confirm and
// cancel, and the events the owner subscribes to. One list type per delegate type; the
// delegate's operations are called directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/app.hpp"
#include "gui/geometry.hpp"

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

enum class ScrollStrategy { Nearest, Top, Center };

// Where the selection moves on Down / Up over `rows` from `current`, wrapping at the ends.
IndexPath next_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current);
IndexPath prev_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current);

enum class ClickModifier { None, Secondary };

// D provides: sections_count(), items_count(section), set_selected_index(optional IndexPath),
// confirm(bool secondary), cancel().
template <typename D>
class ListState : public gui::EventEmitter<ListEvent> {
public:
    explicit ListState(D delegate)
        : m_delegate(std::move(delegate))
    {
    }

    D& delegate() { return m_delegate; }
    const D& delegate() const { return m_delegate; }
    const std::optional<IndexPath>& selected_index() const { return m_selected; }
    const std::optional<std::pair<IndexPath, ScrollStrategy>>& deferred_scroll() const { return m_deferred_scroll; }
    std::optional<std::pair<IndexPath, ScrollStrategy>> take_deferred_scroll() { return std::exchange(m_deferred_scroll, {}); }
    const std::vector<RowEntry>& rows() const { return m_rows; }
    bool selectable { true };
    bool reset_on_cancel { true };

    // Rebuilds the rows from the delegate's counts (the renderer calls this when they change).
    void refresh_rows()
    {
        std::vector<std::size_t> counts;
        for (std::size_t s = 0; s < m_delegate.sections_count(); ++s)
            counts.push_back(m_delegate.items_count(s));
        if (counts != m_counts) {
            m_counts = std::move(counts);
            m_rows = build_rows(m_counts);
        }
    }

    void select_next(gui::Context<ListState>& cx)
    {
        if (!m_rows.empty())
            select_item(next_item(m_rows, m_selected), cx);
    }
    void select_prev(gui::Context<ListState>& cx)
    {
        if (!m_rows.empty())
            select_item(prev_item(m_rows, m_selected), cx);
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
    void confirm(bool secondary, gui::Context<ListState>& cx)
    {
        if (m_rows.empty() || !m_selected)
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

private:
    D m_delegate;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_right_clicked;
    std::optional<std::pair<IndexPath, ScrollStrategy>> m_deferred_scroll;
    std::vector<std::size_t> m_counts;
    std::vector<RowEntry> m_rows;
};

} // namespace ui_components::list
