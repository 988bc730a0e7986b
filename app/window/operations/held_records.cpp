// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/window_records.hpp"
#include "gui/context.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/operations/suggestions.hpp"

namespace app::window {

void hold_operations_records()
{
    OSTREL_HOLD_ROOM_RECORD(FolderSizes);
    OSTREL_HOLD_ROOM_RECORD(UnlockQuestion);
    OSTREL_HOLD_ROOM_RECORD(SuggestionWindow);
}

} // namespace app::window
