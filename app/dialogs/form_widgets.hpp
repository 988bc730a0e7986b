// The pieces the dialogs share besides their bodies: the reservation order of the copy
// options' mnemonic labels (each label text reserved once, in the dialog's fixed order, so
// that letters do not depend on which controls are visible) and the safe single-line text
// of a path.
#pragma once

#include <filesystem>
#include <string>

#include "ui-components/mnemonic/mnemonics.hpp"

namespace app::dialogs {

// The copy and move options reserve their labels in this order on every frame, whether or
// not their controls show ("Remove quarantine from copies" comes after the conflict control).
void reserve_transfer_labels(ui_components::MnemonicRegistry& registry);

// A path as one line of safe display text (invalid sequences as U+FFFD).
std::string path_display_text(const std::filesystem::path& path);

} // namespace app::dialogs
