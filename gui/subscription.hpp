// RAII subscriptions and the callback sets behind every observer list of the runtime
// (entity observers, event subscribers, global observers, window observers).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gui {

// Ends a registration when dropped; `detach()` keeps it for the lifetime of its source.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> unsubscribe)
        : m_unsubscribe(std::move(unsubscribe))
    {
    }
    Subscription(Subscription&& other) noexcept
        : m_unsubscribe(std::exchange(other.m_unsubscribe, nullptr))
    {
    }
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            end();
            m_unsubscribe = std::exchange(other.m_unsubscribe, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { end(); }

    // Lets the registration live as long as what it observes.
    void detach() && { m_unsubscribe = nullptr; }

private:
    void end()
    {
        if (auto f = std::exchange(m_unsubscribe, nullptr))
            f();
    }

    std::function<void()> m_unsubscribe;
};

// Callbacks grouped by key. A callback returns false to remove itself (for example when the
// entity it is bound to is gone). Callbacks added while the set is being notified see only
// later notifications; callbacks removed during a notification are not called again.
template <typename Key, typename... Args>
class SubscriberSet {
public:
    using Callback = std::function<bool(Args...)>;

    SubscriberSet()
        : m_state(std::make_shared<State>())
    {
    }

    Subscription insert(const Key& key, Callback callback)
    {
        auto id = ++m_state->next_id;
        m_state->by_key[key].emplace(id, std::make_shared<Callback>(std::move(callback)));
        std::weak_ptr<State> weak = m_state;
        return Subscription([weak, key, id] {
            if (auto state = weak.lock())
                state->remove(key, id);
        });
    }

    bool has(const Key& key) const
    {
        auto it = m_state->by_key.find(key);
        return it != m_state->by_key.end() && !it->second.empty();
    }

    // Calls every callback of `key` in the order they were added.
    template <typename... CallArgs>
    void notify(const Key& key, CallArgs&&... args)
    {
        auto it = m_state->by_key.find(key);
        if (it == m_state->by_key.end())
            return;
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> snapshot(it->second.begin(), it->second.end());
        auto keep_state = m_state;
        for (auto& [id, callback] : snapshot) {
            if (!keep_state->contains(key, id))
                continue;
            if (!(*callback)(args...))
                keep_state->remove(key, id);
        }
    }

    // Drops every callback of `key` (the observed thing is gone).
    void remove_key(const Key& key) { m_state->by_key.erase(key); }
    void clear() { m_state->by_key.clear(); }

private:
    struct State {
        std::uint64_t next_id { 0 };
        std::map<Key, std::map<std::uint64_t, std::shared_ptr<Callback>>> by_key;

        bool contains(const Key& key, std::uint64_t id) const
        {
            auto it = by_key.find(key);
            return it != by_key.end() && it->second.count(id);
        }
        void remove(const Key& key, std::uint64_t id)
        {
            auto it = by_key.find(key);
            if (it == by_key.end())
                return;
            it->second.erase(id);
            if (it->second.empty())
                by_key.erase(it);
        }
    };

    std::shared_ptr<State> m_state;
};

} // namespace gui
