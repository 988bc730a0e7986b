/*
 * Works out, for one document, which folder still has to be trusted, and stores it in the
 * document's record or clears it there.
 */
#include "app/window/editor/document_trust.hpp"

#include <vector>

#include "app/editor/documents.hpp"
#include "app/language/service_choice.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"

namespace app::window {

void mark_untrusted_folder(const Ostrel& ostrel, editor::EditorDocument& document)
{
    // Resetting matters as much as not setting: it drops a folder stored by an earlier call.
    if (document.member) {
        document.untrusted_folder.reset();
        return;
    }
    auto root = room_hooks<EditorHooks>().workspace_scope(ostrel, document).folder;
    document.untrusted_folder = language::untrusted_folder_for(document.path, ostrel.settings.settings.trusted_folders, root);
}

} // namespace app::window
