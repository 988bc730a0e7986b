// Hitboxes: the areas of a painted frame that take the pointer. Elements insert them at
// prepaint, in paint order (deferred layers after the main tree, so above it); the window
// hit-tests the last painted frame's list to answer hover and to route presses until the
// next frame replaces it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/geometry.hpp"

namespace gui {

struct HitboxId {
    std::uint64_t value { 0 };
    constexpr auto operator<=>(const HitboxId&) const = default;
};

enum class HitboxBehavior {
    Normal,
    // Hitboxes below it (painted earlier) see neither hover nor presses where it lies.
    BlockMouse,
    // The window's title-bar area: a press there that nothing handles moves the window.
    WindowDragArea,
};

struct Hitbox {
    HitboxId id {};
    Bounds<Pixels> bounds {};
    // The part that is visible on screen (inside every clipping ancestor).
    Bounds<Pixels> content_mask {};
    HitboxBehavior behavior { HitboxBehavior::Normal };

    bool contains(Point<Pixels> p) const { return bounds.intersect(content_mask).contains(p); }
};

// The hitboxes under one point, topmost first, down to the first that blocks the mouse.
struct HitTest {
    std::vector<HitboxId> ids {};
    bool window_drag_area { false }; // a window-drag hitbox is among them

    bool contains(HitboxId id) const
    {
        for (auto i : ids)
            if (i == id)
                return true;
        return false;
    }
};

class HitboxList {
public:
    // Ids count from 1 in each frame, so that a frame with the same structure as the last
    // one gives its boxes the same ids: hover answered from the last frame's hit test
    // then names the right box while the new frame paints. Each view counts in a scope of
    // its own (the scope's number is the id's high half), so a view's ids do not shift when
    // an earlier view adds a box, and a view whose last output is reused keeps its ids.
    HitboxId insert(Bounds<Pixels> bounds, Bounds<Pixels> content_mask, HitboxBehavior behavior = HitboxBehavior::Normal);
    // A box of the last frame, id and all (a reused view's).
    void insert_existing(const Hitbox& hitbox) { m_hitboxes.push_back(hitbox); }
    void push_scope(std::uint32_t scope);
    void pop_scope();
    static std::uint32_t scope_of(HitboxId id) { return static_cast<std::uint32_t>(id.value >> 32); }
    void clear()
    {
        m_hitboxes.clear();
        m_scopes.assign(1, { 0, 1 });
    }

    HitTest hit_test(Point<Pixels> point) const;
    const std::vector<Hitbox>& hitboxes() const { return m_hitboxes; }

private:
    struct Scope {
        std::uint32_t number { 0 };
        std::uint32_t next { 1 };
    };
    std::vector<Hitbox> m_hitboxes;
    std::vector<Scope> m_scopes { Scope {} };
};

} // namespace gui
