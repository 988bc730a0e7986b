/*
 * Keeps an editor's leaf id in a content's layout cache under a file-private type, so a different
 * cached value never reads as a binding.
 */
#include "ui-base/text/editor_seam.hpp"

#include "ui-base/text/rich_document.hpp"

namespace ui_base::text {

namespace {

struct EditorLeafBinding {
    uint64_t leaf { 0 };
};

} // namespace

void bind_editor_leaf(const InlineContent& content, uint64_t leaf)
{
    content.layout_cache.get().value = EditorLeafBinding { leaf };
}

void unbind_editor_leaf(const InlineContent& content) { content.layout_cache.get().value.reset(); }

std::optional<uint64_t> editor_leaf(const InlineContent& content)
{
    // The pointer form of any_cast gives null, not an exception, on an empty cell.
    if (const auto* binding = std::any_cast<EditorLeafBinding>(&content.layout_cache.get().value))
        return binding->leaf;
    return std::nullopt;
}

} // namespace ui_base::text
