// The timing core of transient messages: an ordered queue of entries that enter, stay visible
// with an optional countdown and exit, advanced by the owner's periodic tick. It draws nothing;
// the notification list keeps its notifications in one and renders them through a ToastStack.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "gui/time.hpp"

namespace ui_base::toast {

enum class ToastPhase : std::uint8_t { Entering = 0, Visible = 1, Exiting = 2 };

template <typename K, typename T>
struct ToastEntry {
    gui::Duration elapsed {};
    gui::Instant last_tick {};
    // Absent: the entry stays visible until the owner starts its exit.
    std::optional<gui::Duration> remaining {};
    K key;
    T item;
    ToastPhase phase { ToastPhase::Entering };
};

template <typename K, typename T>
struct ToastTick {
    std::vector<K> became_visible;
    std::vector<K> started_exiting;
    std::vector<std::pair<K, T>> removed;
    bool keep_ticking { false };
};

// Whether a key's countdown is held this tick (the owner does not show it).
template <typename K>
using ToastHeld = std::function<bool(const K&)>;

template <typename K, typename T>
class ToastQueue {
public:
    using Entry = ToastEntry<K, T>;

    ToastQueue(gui::Duration enter_duration, gui::Duration exit_duration)
        : m_enter_duration(enter_duration)
        , m_exit_duration(exit_duration)
    {
    }

    gui::Duration enter_duration() const { return m_enter_duration; }
    gui::Duration exit_duration() const { return m_exit_duration; }
    const std::deque<Entry>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    const Entry& at(std::size_t index) const
    {
        if (index >= m_entries.size())
            base::fatal("toast index is valid");
        return m_entries[index];
    }

    // The caller removes an entry of the same key first, so keys stay unique.
    void push(K key, T item, std::optional<gui::Duration> remaining, gui::Instant now)
    {
        m_entries.push_back(Entry { gui::Duration::zero(), now, remaining, std::move(key), std::move(item),
            ToastPhase::Entering });
    }

    std::optional<Entry> remove_key(const K& key)
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
        if (it == m_entries.end())
            return std::nullopt;
        Entry entry = std::move(*it);
        m_entries.erase(it);
        return entry;
    }

    const Entry* find(const K& key) const
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    bool start_exit(const K& key, gui::Instant now)
    {
        auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.key == key; });
        if (it == m_entries.end() || it->phase == ToastPhase::Exiting)
            return false;
        it->phase = ToastPhase::Exiting;
        it->elapsed = gui::Duration::zero();
        it->last_tick = now;
        return true;
    }

    std::size_t count_not_exiting() const
    {
        return static_cast<std::size_t>(std::count_if(
            m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.phase != ToastPhase::Exiting; }));
    }

    // Advances every entry to `now`. While `paused`, visible countdowns stand still; an entry
    // that `held` names (one the owner does not show) keeps its countdown too, so it cannot
    // expire before anyone saw it.
    ToastTick<K, T> tick(gui::Instant now, bool paused, const ToastHeld<K>& held = {})
    {
        ToastTick<K, T> out;
        for (auto& entry : m_entries) {
            gui::Duration dt = now > entry.last_tick ? now - entry.last_tick : gui::Duration::zero();
            entry.last_tick = now;
            switch (entry.phase) {
            case ToastPhase::Entering:
                entry.elapsed += dt;
                if (entry.elapsed >= m_enter_duration) {
                    entry.phase = ToastPhase::Visible;
                    entry.elapsed = gui::Duration::zero();
                    out.became_visible.push_back(entry.key);
                }
                break;
            case ToastPhase::Visible:
                if (paused || !entry.remaining || (held && held(entry.key)))
                    break;
                *entry.remaining = dt >= *entry.remaining ? gui::Duration::zero() : *entry.remaining - dt;
                if (*entry.remaining == gui::Duration::zero()) {
                    entry.phase = ToastPhase::Exiting;
                    entry.elapsed = gui::Duration::zero();
                    out.started_exiting.push_back(entry.key);
                }
                break;
            case ToastPhase::Exiting:
                entry.elapsed += dt;
                break;
            }
        }
        std::size_t index = 0;
        while (index < m_entries.size()) {
            auto& entry = m_entries[index];
            if (entry.phase == ToastPhase::Exiting && entry.elapsed >= m_exit_duration) {
                out.removed.emplace_back(std::move(entry.key), std::move(entry.item));
                m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
            } else {
                ++index;
            }
        }
        return out;
    }

    // Whether another tick can change anything: an entry is moving, or counting down.
    bool needs_ticks(const std::function<bool(const K&)>& has_countdown) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.phase != ToastPhase::Visible || (e.remaining && has_countdown(e.key));
        });
    }

private:
    std::deque<Entry> m_entries;
    gui::Duration m_enter_duration;
    gui::Duration m_exit_duration;
};

} // namespace ui_base::toast
