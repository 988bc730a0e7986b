// Focus handles: the identity of something that can hold the keyboard focus. Views create
// them, keep them in their state and attach them to an element each frame; the window's
// dispatch tree then knows where each handle sits. A handle is counted: the id is freed
// when the last strong handle goes, and weak handles fail to upgrade from then on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gui {

// Two unsigned 32-bit words: the slot and the slot's generation.
struct FocusId {
    std::uint32_t slot { 0 };
    std::uint32_t generation { 0 };
    constexpr auto operator<=>(const FocusId&) const = default;
};

// The slots behind the handles of one application.
class FocusRegistry {
public:
    FocusRegistry() = default;
    FocusRegistry(const FocusRegistry&) = delete;
    FocusRegistry& operator=(const FocusRegistry&) = delete;

    bool is_alive(FocusId id) const;
    std::size_t live_count() const;

private:
    friend class FocusHandle;
    friend class WeakFocusHandle;
    struct Slot {
        std::uint32_t generation { 0 };
        std::uint32_t strong { 0 };
        int tab_index { 0 };
        bool tab_stop { true };
    };
    FocusId allocate();
    void retain(FocusId id);
    void release(FocusId id);
    Slot* slot(FocusId id);
    const Slot* slot(FocusId id) const;

    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
};

class WeakFocusHandle;

class FocusHandle {
public:
    explicit FocusHandle(const std::shared_ptr<FocusRegistry>& registry);
    FocusHandle(const FocusHandle& other);
    FocusHandle& operator=(const FocusHandle& other);
    FocusHandle(FocusHandle&& other) noexcept;
    FocusHandle& operator=(FocusHandle&& other) noexcept;
    ~FocusHandle();

    FocusId id() const { return m_id; }
    WeakFocusHandle downgrade() const;
    // Another strong handle of a live id (the window's focused element, say); none once freed.
    static std::optional<FocusHandle> retain(const std::shared_ptr<FocusRegistry>& registry, FocusId id);

    // Tab order: lower indexes first, the tree's order among equal ones. A handle whose
    // tab stop is off is skipped by Tab but can still be focused.
    int tab_index() const;
    bool tab_stop() const;
    FocusHandle& set_tab_index(int index);
    FocusHandle& set_tab_stop(bool stop);

    bool operator==(const FocusHandle& other) const { return m_id == other.m_id; }

private:
    friend class WeakFocusHandle;
    FocusHandle(std::shared_ptr<FocusRegistry> registry, FocusId id);
    void reset();

    std::shared_ptr<FocusRegistry> m_registry;
    FocusId m_id {};
};

class WeakFocusHandle {
public:
    WeakFocusHandle() = default;
    FocusId id() const { return m_id; }
    // None once every strong handle is gone.
    std::optional<FocusHandle> upgrade() const;
    bool operator==(const WeakFocusHandle& other) const { return m_id == other.m_id; }

private:
    friend class FocusHandle;
    WeakFocusHandle(std::weak_ptr<FocusRegistry> registry, FocusId id)
        : m_registry(std::move(registry))
        , m_id(id)
    {
    }
    std::weak_ptr<FocusRegistry> m_registry;
    FocusId m_id {};
};

// A focusable element as the frame's dispatch tree lists it, in tree order.
struct FocusableEntry {
    FocusId id {};
    int tab_index { 0 };
    bool tab_stop { true };
};

// Tab and Shift+Tab over the tab stops of one frame, wrapping around.
class TabOrder {
public:
    explicit TabOrder(std::vector<FocusableEntry> entries);

    // From `current` (none, or not a tab stop: from before the first).
    std::optional<FocusId> next(std::optional<FocusId> current) const { return step(current, Direction::Forward); }
    std::optional<FocusId> previous(std::optional<FocusId> current) const { return step(current, Direction::Backward); }
    const std::vector<FocusId>& order() const { return m_order; }

private:
    enum class Direction { Forward, Backward };
    std::optional<FocusId> step(std::optional<FocusId> current, Direction direction) const;

    std::vector<FocusId> m_order;
    std::vector<FocusableEntry> m_all; // tree order, for positions of handles that are no stop
};

} // namespace gui

template <>
struct std::hash<gui::FocusId> {
    std::size_t operator()(const gui::FocusId& id) const noexcept
    {
        return std::hash<std::uint64_t>()((std::uint64_t(id.generation) << 32) | id.slot);
    }
};
