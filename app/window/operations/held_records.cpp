// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/core/window_records.hpp"
#include "gui/context.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/operations/suggestions.hpp"

namespace app::window {

OSTREL_HELD_RECORD_DEFINE(FolderSizes)
OSTREL_HELD_RECORD_DEFINE(UnlockQuestion)
OSTREL_HELD_RECORD_DEFINE(SuggestionWindow)

} // namespace app::window
