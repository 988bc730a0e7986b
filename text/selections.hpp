// The carets and selections of an input: a never-empty list with the primary selection
// first, kept sorted and merged by `normalize`, and the id the next added caret gets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/selection.hpp"

namespace text {

class Selections {
public:
    Selections() = default;

    // Fatal on an empty list ("Selections always has at least one selection").
    const Selection& primary() const;
    Selection& primary_mut();
    ByteRange primary_range() const { return primary().range(); }
    bool primary_is_reversed() const { return !primary().empty() && primary().reversed; }

    const std::vector<Selection>& all() const { return m_list; }
    std::size_t size() const { return m_list.size(); }
    std::uint64_t next_id() const { return m_next_id; }
    std::uint64_t take_id() { return m_next_id++; }

    // An empty list is discarded and the current one stays.
    void set_if_nonempty(std::vector<Selection> list);
    // Appends a caret with a fresh id; unsorted until the next normalize.
    Selection& add(Selection selection);
    void keep_only_primary() { m_list.resize(1); }
    // Sorts by start and merges overlapping or touching selections; the primary (by id)
    // is swapped back to the front.
    void normalize();

private:
    std::vector<Selection> m_list { Selection {} };
    std::uint64_t m_next_id { 1 };
};

// Sorts stably by start: insertion sort for short lists, merge sort above.
template <typename T, typename Key>
void sort_by_start(std::vector<T>& items, Key key)
{
    if (items.size() <= 20) {
        for (std::size_t i = 1; i < items.size(); ++i)
            for (std::size_t j = i; j > 0 && key(items[j]) < key(items[j - 1]); --j)
                std::swap(items[j], items[j - 1]);
    } else {
        std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    }
}

} // namespace text
