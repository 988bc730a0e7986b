/*
 * Collects a frame's hitboxes in paint order, numbering each from the innermost open scope, and
 * finds those under a point by walking the list backwards, so the last painted comes first.
 */
#include "gui/hitbox.hpp"

#include "base/fatal.hpp"

namespace gui {

HitboxId HitboxList::insert(Bounds<Pixels> bounds, Bounds<Pixels> content_mask, HitboxBehavior behavior)
{
    Scope& scope = m_scopes.back();
    // The third box of scope 2 gets 0x0000000200000003.
    HitboxId id { (static_cast<std::uint64_t>(scope.number) << 32) | scope.next++ };
    m_hitboxes.push_back({ id, bounds, content_mask, behavior });
    return id;
}

void HitboxList::push_scope(std::uint32_t scope) { m_scopes.push_back({ scope, 1 }); }

void HitboxList::pop_scope()
{
    // The bottom scope must stay, because insert reads the last one unconditionally.
    if (m_scopes.size() <= 1)
        base::fatal("pop_scope without a push");
    m_scopes.pop_back();
}

HitTest HitboxList::hit_test(Point<Pixels> point) const
{
    HitTest out;
    for (auto it = m_hitboxes.rbegin(); it != m_hitboxes.rend(); ++it) {
        if (!it->contains(point))
            continue;
        out.ids.push_back(it->id);
        if (it->behavior == HitboxBehavior::WindowDragArea)
            out.window_drag_area = true;
        // The blocking box itself is already in the result.
        if (it->behavior == HitboxBehavior::BlockMouse)
            break;
    }
    return out;
}

} // namespace gui
