// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

OSTREL_HELD_RECORD_DEFINE(WindowLanguage)

} // namespace app::window
