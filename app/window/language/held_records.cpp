// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/language/held_records.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

void hold_language_records()
{
    OSTREL_HOLD_ROOM_RECORD(WindowLanguage);
}

} // namespace app::window
