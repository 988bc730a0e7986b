// The pieces the dialogs share besides their bodies: the per-frame registry of mnemonic
// labels (each label text reserved once, in the dialog's fixed order, so that letters do
// not depend on which controls are visible), the copy options' reservation order, and
// the safe single-line text of a path.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::dialogs {

// A label's letter, filled when letters are assigned; shared by every reservation of it.
using MnemonicSlot = std::shared_ptr<std::optional<char32_t>>;

class MnemonicRegistry {
public:
    // Starts a frame: no labels, no reservations.
    void clear();
    // The slot of `label`; a label already reserved this frame keeps its slot.
    MnemonicSlot reserve(std::string_view label);
    std::size_t reservations() const { return m_reservations; }
    const std::vector<std::pair<std::string, MnemonicSlot>>& labels() const { return m_labels; }

private:
    std::vector<std::pair<std::string, MnemonicSlot>> m_labels;
    std::size_t m_reservations { 0 };
};

// The copy and move options reserve their labels in this order on every frame, whether or
// not their controls show ("Remove quarantine from copies" comes after the conflict control).
void reserve_transfer_labels(MnemonicRegistry& registry);

// A path as one line of safe display text (invalid sequences as U+FFFD).
std::string path_display_text(const std::filesystem::path& path);

} // namespace app::dialogs
