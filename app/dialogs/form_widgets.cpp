/*
 * Registers the transfer options' mnemonic labels in one fixed sequence and turns paths into
 * display text.
 */
#include "app/dialogs/form_widgets.hpp"

#include "app/panels/display.hpp"

namespace app::dialogs {

void reserve_transfer_labels(ui_components::MnemonicRegistry& registry)
{
    // The array order is the registration order, so moving or inserting a label can change the
    // letters of those after it.
    for (const char* label : { "Symbolic links", "Multiple destinations", "Also ask about read-only files",
                               "Copy permissions", "Copy extended attributes", "Disable write cache",
                               "Produce sparse files", "Use copy-on-write if possible", "Use file filter", "File filter",
                               "Existing files", "Remove quarantine from copies" })
        registry.register_label(label);
}

std::string path_display_text(const std::filesystem::path& path)
{
    // display_safe_name makes invalid sequences U+FFFD before escaping.
    return panels::display_safe_name(path.native());
}

} // namespace app::dialogs
