// The window holds these records of the room without seeing their types: they are made and
// dropped here.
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

OSTREL_HELD_RECORD_DEFINE(WindowEditors)
OSTREL_HELD_RECORD_DEFINE(EditorColouring)
OSTREL_HELD_RECORD_DEFINE(WindowHover)
OSTREL_HELD_RECORD_DEFINE(WindowLinkedEditing)
OSTREL_HELD_RECORD_DEFINE(WindowSelectionChain)
OSTREL_HELD_RECORD_DEFINE(WindowSignature)
OSTREL_HELD_RECORD_DEFINE(WindowSymbols)
OSTREL_HELD_RECORD_DEFINE(QuickActions)
OSTREL_HELD_RECORD_DEFINE(WindowTextDocuments)

} // namespace app::window
