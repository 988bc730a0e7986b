#include "app/dialogs/form_widgets.hpp"

#include "app/panels/display.hpp"

namespace app::dialogs {

void MnemonicRegistry::clear()
{
    m_labels.clear();
    m_reservations = 0;
}

MnemonicSlot MnemonicRegistry::reserve(std::string_view label)
{
    ++m_reservations;
    for (const auto& [text, slot] : m_labels)
        if (text == label)
            return slot;
    auto slot = std::make_shared<std::optional<char32_t>>();
    m_labels.emplace_back(std::string(label), slot);
    return slot;
}

void reserve_transfer_labels(MnemonicRegistry& registry)
{
    for (const char* label : { "Symbolic links", "Multiple destinations", "Also ask about read-only files",
                               "Copy permissions", "Copy extended attributes", "Disable write cache",
                               "Produce sparse files", "Use copy-on-write if possible", "Use file filter", "File filter",
                               "Existing files", "Remove quarantine from copies" })
        registry.reserve(label);
}

std::string path_display_text(const std::filesystem::path& path)
{
    // display_safe_name makes invalid sequences U+FFFD before escaping.
    return panels::display_safe_name(path.native());
}

} // namespace app::dialogs
