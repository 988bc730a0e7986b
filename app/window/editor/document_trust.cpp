#include "app/window/editor/document_trust.hpp"

#include <vector>

#include "app/editor/documents.hpp"
#include "app/language/service_choice.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/window_settings.hpp"

namespace app::window {

void mark_untrusted_folder(const Ostrel& ostrel, editor::EditorDocument& document)
{
    if (document.member) {
        document.untrusted_folder.reset();
        return;
    }
    auto root = editor_workspace_scope(ostrel, document).folder;
    document.untrusted_folder = language::untrusted_folder_for(document.path, ostrel.settings.settings.trusted_folders, root);
}

void follow_trusted_folders(Ostrel& ostrel)
{
    auto& language = ostrel.language;
    for (auto& [id, document] : ostrel.editors.documents) {
        mark_untrusted_folder(ostrel, document);
        // A refused editor has no server document, so setting it up again starts nothing twice.
        if (language.services.refusals.contains(id) && !language.documents.contains(id))
            language.considered.erase(id);
    }
}

} // namespace app::window
