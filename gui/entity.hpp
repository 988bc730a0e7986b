// Entity handles: ids of (slot, generation), counted strong handles, weak handles that stop
// upgrading once the entity is released, and type-erased forms. The values themselves live
// in the App's arena; read and update them through the App (`entity.read(app)`,
// `entity.update(app, fn)`). Handles belong to the UI thread: workers get plain values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace gui {

class App;
template <typename T>
class Context;

namespace detail {

constexpr std::string_view type_name_in(std::string_view signature)
{
    auto start = signature.find("T = ");
    if (start == std::string_view::npos)
        return signature;
    start += 4;
    auto end = signature.find_first_of(";]", start);
    return signature.substr(start, end - start);
}

} // namespace detail

// A readable name of T for fatal messages ("no state of type ui::Theme exists"). Found where
// it is compiled: every element state and every new entity asks for it.
template <typename T>
constexpr std::string_view type_name()
{
    constexpr std::string_view name = detail::type_name_in(__PRETTY_FUNCTION__);
    return name;
}

// Marks an entity type that emits events of type E (`cx.emit(E{...})`).
template <typename E>
struct EventEmitter { };

// "Close me": what menus and popovers emit when they are done (an item chosen, Escape, a
// press outside); whoever shows them subscribes.
struct DismissEvent { };

struct EntityId {
    std::uint32_t slot { 0 };
    std::uint32_t generation { 0 };

    constexpr auto operator<=>(const EntityId&) const = default;
    constexpr std::uint64_t as_u64() const { return (std::uint64_t(generation) << 32) | slot; }
    static constexpr EntityId from_u64(std::uint64_t v) { return { std::uint32_t(v), std::uint32_t(v >> 32) }; }
};

namespace detail {

// Reference counts of every entity slot, shared by the handles so that a handle outliving
// the App stays harmless.
struct EntityRefCounts {
    std::vector<std::uint32_t> strong;
    std::vector<std::uint32_t> generation;
    // Entities whose last strong handle went away; released when effects flush.
    std::vector<EntityId> dropped;
    bool app_alive { true };
    // Asks the App to flush soon (set by the App; called when `dropped` gets its first entry).
    std::function<void()> on_dropped;

    bool matches(EntityId id) const
    {
        return app_alive && id.slot < generation.size() && generation[id.slot] == id.generation;
    }
    void increment(EntityId id)
    {
        if (matches(id))
            ++strong[id.slot];
    }
    void decrement(EntityId id)
    {
        if (!matches(id) || strong[id.slot] == 0)
            return;
        if (--strong[id.slot] == 0) {
            dropped.push_back(id);
            if (dropped.size() == 1 && on_dropped)
                on_dropped();
        }
    }
    bool alive(EntityId id) const { return matches(id) && strong[id.slot] > 0; }
};

} // namespace detail

template <typename T>
class Entity;
template <typename T>
class WeakEntity;
class AnyWeakEntity;

// A strong handle of an entity of any type. Handles compare and hash by id.
class AnyEntity {
public:
    AnyEntity() = default;
    AnyEntity(const AnyEntity& other)
        : m_id(other.m_id)
        , m_type(other.m_type)
        , m_counts(other.m_counts)
    {
        if (m_counts)
            m_counts->increment(m_id);
    }
    AnyEntity(AnyEntity&& other) noexcept
        : m_id(other.m_id)
        , m_type(other.m_type)
        , m_counts(std::move(other.m_counts))
    {
    }
    AnyEntity& operator=(const AnyEntity& other)
    {
        AnyEntity copy(other);
        swap(copy);
        return *this;
    }
    AnyEntity& operator=(AnyEntity&& other) noexcept
    {
        AnyEntity moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~AnyEntity()
    {
        if (m_counts)
            m_counts->decrement(m_id);
    }

    EntityId id() const { return m_id; }
    std::type_index type() const { return m_type; }
    bool valid() const { return m_counts != nullptr; }
    explicit operator bool() const { return valid(); }

    template <typename T>
    bool is() const
    {
        return valid() && m_type == std::type_index(typeid(T));
    }
    // None when the entity is not a T.
    template <typename T>
    std::optional<Entity<T>> downcast() const;

    AnyWeakEntity downgrade() const;

    bool operator==(const AnyEntity& other) const { return m_id == other.m_id && m_counts == other.m_counts; }

    // For the App: adopts one strong count that the caller already holds.
    static AnyEntity adopt(EntityId id, std::type_index type, std::shared_ptr<detail::EntityRefCounts> counts)
    {
        AnyEntity e;
        e.m_id = id;
        e.m_type = type;
        e.m_counts = std::move(counts);
        return e;
    }

protected:
    void swap(AnyEntity& other) noexcept
    {
        std::swap(m_id, other.m_id);
        std::swap(m_type, other.m_type);
        std::swap(m_counts, other.m_counts);
    }

    EntityId m_id;
    std::type_index m_type { typeid(void) };
    std::shared_ptr<detail::EntityRefCounts> m_counts;

    friend class AnyWeakEntity;
};

// A strong handle of an entity of type T: the entity lives while any strong handle does.
template <typename T>
class Entity : public AnyEntity {
public:
    Entity() = default;

    // The value; fatal while the entity is being updated.
    const T& read(const App& app) const;
    // Leases the value to `fn(T&, Context<T>&)` and returns what it returns. Updating an
    // entity that is already being updated is fatal; other entities may be updated inside.
    template <typename F>
    auto update(App& app, F&& fn) const;

    WeakEntity<T> downgrade() const;

    // For the runtime only: wraps a handle already checked to be a T.
    static Entity from_any(AnyEntity any)
    {
        Entity e;
        static_cast<AnyEntity&>(e) = std::move(any);
        return e;
    }
};

// A weak handle of an entity of any type; keeps nothing alive.
class AnyWeakEntity {
public:
    AnyWeakEntity() = default;
    AnyWeakEntity(EntityId id, std::type_index type, std::shared_ptr<detail::EntityRefCounts> counts)
        : m_id(id)
        , m_type(type)
        , m_counts(std::move(counts))
    {
    }

    EntityId id() const { return m_id; }
    std::type_index type() const { return m_type; }
    bool is_alive() const { return m_counts && m_counts->alive(m_id); }
    // None once the entity is released (or its last strong handle is gone).
    std::optional<AnyEntity> upgrade() const
    {
        if (!is_alive())
            return std::nullopt;
        m_counts->increment(m_id);
        return AnyEntity::adopt(m_id, m_type, m_counts);
    }
    bool operator==(const AnyWeakEntity& other) const { return m_id == other.m_id && m_counts == other.m_counts; }

protected:
    EntityId m_id;
    std::type_index m_type { typeid(void) };
    std::shared_ptr<detail::EntityRefCounts> m_counts;
};

template <typename T>
class WeakEntity : public AnyWeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(AnyWeakEntity any)
        : AnyWeakEntity(std::move(any))
    {
    }

    std::optional<Entity<T>> upgrade() const
    {
        auto any = AnyWeakEntity::upgrade();
        if (!any)
            return std::nullopt;
        return Entity<T>::from_any(std::move(*any));
    }

    // Updates the entity if it still exists; fails with "entity released" otherwise.
    template <typename F>
    auto update(App& app, F&& fn) const;
    // Reads the entity if it still exists.
    template <typename F>
    auto read_with(const App& app, F&& fn) const;
};

inline AnyWeakEntity AnyEntity::downgrade() const { return AnyWeakEntity(m_id, m_type, m_counts); }

template <typename T>
std::optional<Entity<T>> AnyEntity::downcast() const
{
    if (!is<T>())
        return std::nullopt;
    return Entity<T>::from_any(*this);
}

template <typename T>
WeakEntity<T> Entity<T>::downgrade() const
{
    return WeakEntity<T>(AnyEntity::downgrade());
}

// A slot reserved for an entity of type T that is built later (`App::insert_entity`), so
// that its builders can hold the entity's handle before it exists.
template <typename T>
class Reservation {
public:
    explicit Reservation(Entity<T> entity)
        : m_entity(std::move(entity))
    {
    }
    EntityId id() const { return m_entity.id(); }
    const Entity<T>& entity() const { return m_entity; }

private:
    Entity<T> m_entity;
};

} // namespace gui

template <>
struct std::hash<gui::EntityId> {
    std::size_t operator()(const gui::EntityId& id) const noexcept { return std::hash<std::uint64_t>()(id.as_u64()); }
};
template <>
struct std::hash<gui::AnyEntity> {
    std::size_t operator()(const gui::AnyEntity& e) const noexcept { return std::hash<gui::EntityId>()(e.id()); }
};
template <typename T>
struct std::hash<gui::Entity<T>> {
    std::size_t operator()(const gui::Entity<T>& e) const noexcept { return std::hash<gui::EntityId>()(e.id()); }
};
template <>
struct std::hash<gui::AnyWeakEntity> {
    std::size_t operator()(const gui::AnyWeakEntity& e) const noexcept { return std::hash<gui::EntityId>()(e.id()); }
};
template <typename T>
struct std::hash<gui::WeakEntity<T>> {
    std::size_t operator()(const gui::WeakEntity<T>& e) const noexcept { return std::hash<gui::EntityId>()(e.id()); }
};
