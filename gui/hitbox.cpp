#include "gui/hitbox.hpp"

namespace gui {

HitboxId HitboxList::insert(Bounds<Pixels> bounds, Bounds<Pixels> content_mask, HitboxBehavior behavior)
{
    HitboxId id { m_next_id++ };
    m_hitboxes.push_back({ id, bounds, content_mask, behavior });
    return id;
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
        if (it->behavior == HitboxBehavior::BlockMouse)
            break;
    }
    return out;
}

} // namespace gui
