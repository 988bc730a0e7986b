// The window holds these records of the room without seeing their types: they are made and
// dropped here.
#include "app/window/editor/held_records.hpp"

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/editor/linked_editing.hpp"
#include "app/window/editor/quick_actions.hpp"
#include "app/window/editor/selection_ranges.hpp"
#include "app/window/editor/signature_help.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/editor/text_documents.hpp"

namespace app::window {

void hold_editor_records()
{
    OSTREL_HOLD_ROOM_RECORD(WindowEditors);
    OSTREL_HOLD_ROOM_RECORD(EditorColouring);
    OSTREL_HOLD_ROOM_RECORD(WindowHover);
    OSTREL_HOLD_ROOM_RECORD(WindowLinkedEditing);
    OSTREL_HOLD_ROOM_RECORD(WindowSelectionChain);
    OSTREL_HOLD_ROOM_RECORD(WindowSignature);
    OSTREL_HOLD_ROOM_RECORD(WindowSymbols);
    OSTREL_HOLD_ROOM_RECORD(QuickActions);
    OSTREL_HOLD_ROOM_RECORD(WindowTextDocuments);
}

} // namespace app::window
