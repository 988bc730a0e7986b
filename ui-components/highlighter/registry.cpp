#include "ui-components/highlighter/registry.hpp"

#include <atomic>

namespace ui_components::highlighter {

namespace {

std::atomic<std::uint64_t> generation { 0 };

} // namespace

std::shared_ptr<const theme::HighlightTheme> HighlighterRegistry::default_theme()
{
    static const std::shared_ptr<const theme::HighlightTheme> theme = theme::default_highlight_theme();
    return theme;
}

std::uint64_t language_registry_generation() { return generation.load(std::memory_order_acquire); }

void raise_language_registry_generation() { generation.fetch_add(1, std::memory_order_acq_rel); }

std::optional<std::vector<gui::Highlight>> code_block_highlight(
    const theme::HighlightTheme&, std::string_view, std::string_view)
{
    return std::nullopt;
}

} // namespace ui_components::highlighter
