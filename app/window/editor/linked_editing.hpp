// Linked editing in the window: each frame the active editor's server is asked for the
// ranges linked around the caret whenever the caret, the text or the server's editing
// features moved on; typing inside one of them then types the same into all of them, as
// long as the new text still matches the server's word pattern. Any other edit, a change of
// the server's language configuration or a failed request leaves no ranges.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "app/editor/documents.hpp"
#include "app/language/linked_editing.hpp"
#include "gui/context.hpp"
#include "gui/executor.hpp"
#include "ui-base/input/mode.hpp"

namespace app::window {

class Ostrel;

struct LinkedEditingKey {
    std::uint64_t connection { 0 };
    std::uint64_t editing_generation { 0 };
    std::uint64_t text_identity { 0 };
    ::text::ByteCount cursor {};
    bool operator==(const LinkedEditingKey&) const = default;
};

struct EditorLinkedEditing {
    std::optional<LinkedEditingKey> key;
    std::optional<language::LinkedRanges> linked;
    // The text version the ranges belong to.
    std::uint64_t text_identity { 0 };
    std::optional<gui::Task<void>> request;
};

struct WindowLinkedEditing {
    std::map<std::uint64_t, EditorLinkedEditing> editors;
};

// The frame's step for the active editor; true when a request went out.
bool request_linked_editing(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// An edit of the editor: mirrored when it lies in one of its linked ranges.
void mirror_linked_editing(Ostrel& ostrel, std::uint64_t editor, const gui::Entity<editor::EditorState>& view,
    const ui_base::input::mode::InputEdits& event, gui::Context<Ostrel>& cx);
// The server's language configuration changed: the ranges go and are asked for again.
void forget_linked_editing(Ostrel& ostrel, std::uint64_t editor);

} // namespace app::window
