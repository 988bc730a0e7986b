// The seam between rich text and an editor embedded in it: an editor that takes over a
// paragraph, heading or table cell binds its leaf id to that inline content, and the view
// then draws the content as the editor's leaf (element id ("editor-leaf", id), drawn even
// when empty, so the editor has a place to put its caret). The binding lives in the
// content's layout cell, which copies of the document share.
#pragma once

#include <cstdint>
#include <optional>

namespace ui_base::text {

struct InlineContent;

void bind_editor_leaf(const InlineContent& content, uint64_t leaf);
void unbind_editor_leaf(const InlineContent& content);
// The leaf id of the editor bound to the content, none when no editor is.
std::optional<uint64_t> editor_leaf(const InlineContent& content);

} // namespace ui_base::text
