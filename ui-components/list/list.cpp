#include "ui-components/list/list.hpp"

#include <fmt/format.h>

namespace ui_components::list {

std::string IndexPath::to_string() const
{
    return fmt::format("IndexPath(section: {}, row: {}, column: {})", section, row, column);
}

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

namespace {

std::optional<std::size_t> position_of(const std::vector<RowEntry>& rows, const IndexPath& ix)
{
    for (std::size_t p = 0; p < rows.size(); ++p)
        if (rows[p].kind == RowEntry::Kind::Item && rows[p].index == ix)
            return p;
    return std::nullopt;
}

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

IndexPath next_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current)
{
    if (!current)
        return {};
    if (auto p = position_of(rows, *current))
        for (std::size_t i = *p + 1; i < rows.size(); ++i)
            if (rows[i].kind == RowEntry::Kind::Item)
                return rows[i].index;
    return first_item(rows).value_or(IndexPath {});
}

IndexPath prev_item(const std::vector<RowEntry>& rows, const std::optional<IndexPath>& current)
{
    IndexPath from = current.value_or(IndexPath {});
    if (auto p = position_of(rows, from))
        for (std::size_t i = *p; i-- > 0;)
            if (rows[i].kind == RowEntry::Kind::Item)
                return rows[i].index;
    return last_item(rows).value_or(IndexPath {});
}

} // namespace ui_components::list
