// What a room asks of the rooms above it. A room builds on the core and on the rooms below it
// only (README.md), so where it needs what only a room above knows (an editor opened, the
// language servers told) it declares a record of hooks, and the window's assembly has the
// rooms that know fill it when every room adds its parts. A room reads its hooks through
// `room_hooks`, which has them filled first.
#pragma once

namespace app::window {

struct RoomParts;
const RoomParts& room_parts();

// The one record of hooks `Hooks` of the process, for the assembly to fill.
template <class Hooks> Hooks& hooks_to_fill()
{
    static Hooks hooks;
    return hooks;
}

// The hooks the rooms above filled in.
template <class Hooks> const Hooks& room_hooks()
{
    room_parts();
    return hooks_to_fill<Hooks>();
}

} // namespace app::window
