// An ordered sequence of items that keeps the summary of every stretch of it, so that the
// display map can seek by any summed dimension (buffer lines, wrap rows) and read the summary
// of everything before an item in O(log n). Two levels: items in chunks of at most
// `chunk_items`, each chunk with its own summary, and prefix summaries over the chunks,
// rebuilt lazily after a change. Replacing a run of items touches only the chunks it spans.
//
// `Summary` needs a default (empty) value, `Summary::of(const Item&)` and an associative
// `Summary& operator+=(const Summary& next)`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace ui_base::input::sum_tree {

template <typename Item, typename Summary>
class SumTree {
public:
    static constexpr std::size_t chunk_items = 128;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    const Summary& summary() const
    {
        refresh();
        return m_total;
    }

    const Item& at(std::size_t index) const
    {
        auto [chunk, offset] = locate(index);
        return m_chunks[chunk].items[offset];
    }

    // The summary of the items before `index` (index ≤ size).
    Summary prefix(std::size_t index) const
    {
        refresh();
        if (index >= m_size)
            return m_total;
        auto [chunk, offset] = locate(index);
        Summary out = m_before[chunk];
        for (std::size_t i = 0; i < offset; ++i)
            out += Summary::of(m_chunks[chunk].items[i]);
        return out;
    }

    // The first item at which the summed `dimension` of the items up to and including it
    // exceeds `target`, with the summary of the items before it; the size (and the whole
    // summary) when no item does.
    template <typename Dimension>
    std::pair<std::size_t, Summary> seek(Dimension dimension, std::uint64_t target) const
    {
        refresh();
        if (m_chunks.empty() || dimension(m_total) <= target)
            return { m_size, m_total };
        // The last chunk whose prefix is at or below the target holds the item.
        std::size_t lo = 0;
        std::size_t hi = m_chunks.size();
        while (hi - lo > 1) {
            std::size_t mid = (lo + hi) / 2;
            if (dimension(m_before[mid]) <= target)
                lo = mid;
            else
                hi = mid;
        }
        Summary before = m_before[lo];
        std::size_t index = m_first[lo];
        for (const Item& item : m_chunks[lo].items) {
            Summary next = before;
            next += Summary::of(item);
            if (dimension(next) > target)
                return { index, before };
            before = next;
            ++index;
        }
        return { index, before };
    }

    // Replaces items [first, last) by `items`.
    void replace(std::size_t first, std::size_t last, std::vector<Item> items)
    {
        first = std::min(first, m_size);
        last = std::clamp(last, first, m_size);
        if (m_chunks.empty()) {
            m_chunks.emplace_back();
            m_dirty.push_back(true);
        }
        // Gather the chunks the range touches into one run and cut it back into chunks.
        auto [first_chunk, first_offset] = locate_for_insert(first);
        auto [last_chunk, last_offset] = locate_for_insert(last);
        std::vector<Item> run;
        run.reserve(first_offset + items.size() + (m_chunks[last_chunk].items.size() - last_offset));
        auto& head = m_chunks[first_chunk].items;
        std::move(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(first_offset), std::back_inserter(run));
        std::move(items.begin(), items.end(), std::back_inserter(run));
        auto& tail = m_chunks[last_chunk].items;
        std::move(tail.begin() + static_cast<std::ptrdiff_t>(last_offset), tail.end(), std::back_inserter(run));
        // A small run takes in the next chunk, so deletions leave no trail of tiny chunks.
        if (run.size() < chunk_items / 2 && last_chunk + 1 < m_chunks.size()) {
            auto& next = m_chunks[++last_chunk].items;
            std::move(next.begin(), next.end(), std::back_inserter(run));
        }

        std::vector<Chunk> made;
        for (std::size_t i = 0; i < run.size(); i += chunk_items) {
            Chunk chunk;
            std::size_t end = std::min(run.size(), i + chunk_items);
            chunk.items.assign(std::make_move_iterator(run.begin() + static_cast<std::ptrdiff_t>(i)),
                std::make_move_iterator(run.begin() + static_cast<std::ptrdiff_t>(end)));
            made.push_back(std::move(chunk));
        }
        if (made.empty() && m_chunks.size() == last_chunk - first_chunk + 1)
            made.emplace_back(); // keep one (empty) chunk
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(first_chunk),
            m_chunks.begin() + static_cast<std::ptrdiff_t>(last_chunk + 1));
        m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(first_chunk),
            std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        m_dirty.assign(m_chunks.size(), false);
        for (std::size_t i = first_chunk; i < first_chunk + made.size(); ++i)
            m_dirty[i] = true;
        m_size = m_size - (last - first) + items.size();
        m_stale = true;
        m_full = true;
    }

    void assign(std::vector<Item> items) { replace(0, m_size, std::move(items)); }

    template <typename F>
    void for_each(F&& f) const
    {
        for (const auto& chunk : m_chunks)
            for (const auto& item : chunk.items)
                f(item);
    }

    // Hands every item in order to `f`, which may change it; every summary is made again.
    template <typename F>
    void update_each(F&& f)
    {
        for (auto& chunk : m_chunks)
            for (auto& item : chunk.items)
                f(item);
        m_dirty.assign(m_chunks.size(), true);
        m_stale = true;
        m_full = true;
    }

    // The chunk summaries, for walks that skip whole chunks (the width-change pass).
    std::size_t chunk_count() const { return m_chunks.size(); }
    const Summary& chunk_summary(std::size_t chunk) const
    {
        refresh();
        return m_chunks[chunk].summary;
    }
    std::size_t chunk_first(std::size_t chunk) const
    {
        refresh();
        return m_first[chunk];
    }
    std::size_t chunk_size(std::size_t chunk) const { return m_chunks[chunk].items.size(); }

private:
    struct Chunk {
        std::vector<Item> items;
        Summary summary {};
    };

    std::pair<std::size_t, std::size_t> locate(std::size_t index) const
    {
        refresh();
        auto it = std::upper_bound(m_first.begin(), m_first.end(), index);
        std::size_t chunk = static_cast<std::size_t>(it - m_first.begin()) - 1;
        return { chunk, index - m_first[chunk] };
    }

    // As `locate`, but an index at the end lands after the last item of the last chunk.
    std::pair<std::size_t, std::size_t> locate_for_insert(std::size_t index) const
    {
        if (index >= m_size)
            return { m_chunks.size() - 1, m_chunks.back().items.size() };
        return locate(index);
    }

    void refresh() const
    {
        if (!m_stale)
            return;
        m_stale = false;
        m_before.resize(m_chunks.size());
        m_first.resize(m_chunks.size());
        Summary total {};
        std::size_t first = 0;
        for (std::size_t i = 0; i < m_chunks.size(); ++i) {
            auto& chunk = const_cast<Chunk&>(m_chunks[i]);
            if (m_full && (i >= m_dirty.size() || m_dirty[i])) {
                Summary s {};
                for (const auto& item : chunk.items)
                    s += Summary::of(item);
                chunk.summary = s;
            }
            m_before[i] = total;
            m_first[i] = first;
            total += chunk.summary;
            first += chunk.items.size();
        }
        m_total = total;
        m_full = false;
    }

    std::vector<Chunk> m_chunks;
    std::vector<bool> m_dirty;
    std::size_t m_size { 0 };
    mutable std::vector<Summary> m_before;
    mutable std::vector<std::size_t> m_first;
    mutable Summary m_total {};
    mutable bool m_stale { true };
    mutable bool m_full { true };
};

} // namespace ui_base::input::sum_tree
