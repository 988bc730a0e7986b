// The highlighter registry's entry points that documentation text uses: the default highlight
// theme (one handle for the process, compared by identity), the language-registry generation
// that the application raises after registering more languages, and the highlighting of one
// code block. No grammar is registered yet, so every language is unknown and gives no ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gui/elements/text.hpp"
#include "ui-components/theme/registry.hpp"

namespace ui_components::highlighter {

struct HighlighterRegistry {
    // The highlight theme under key 0, made on first use.
    static std::shared_ptr<const theme::HighlightTheme> default_theme();
};

std::uint64_t language_registry_generation();
// Raised by the application each time it has registered more languages.
void raise_language_registry_generation();

// Styled byte ranges over `code`, or none for a language the registry does not know.
std::optional<std::vector<gui::Highlight>> code_block_highlight(
    const theme::HighlightTheme& theme, std::string_view code, std::string_view language);

} // namespace ui_components::highlighter
