// Replace All of the find panel, as one edit list.

#include "gui/window.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

template <typename M>
void InputBaseState<M>::replace_all(const std::vector<find::InputSearch::Replacement>& edits, gui::Window& window, Cx& cx)
{
    // An empty list or an input that can't be edited leaves text, history and selection untouched,
    // and sends no notification.
    if (edits.empty() || !editable())
        return;
    // Mapped before apply_edits, while cursor_offset() still counts bytes of the text the edits
    // were found in.
    ByteCount caret = find::map_through(cursor_offset(), edits);
    std::vector<Edit> list;
    list.reserve(edits.size());
    for (const auto& e : edits)
        list.push_back({ e.range, e.text });
    history().begin_transaction(EditKind::Isolated);
    history().pending_edit_kind = EditKind::Isolated;
    apply_edits(std::move(list), window, cx);
    history().end_transaction();
    // Several carets or a selection collapse to one caret, which keeps the primary's id and can't
    // pass the new end.
    m_selections.set_if_nonempty({ Selection::caret(std::min(caret, rope().len()), m_selections.primary().id) });
    update_goal();
    cx.notify();
}

template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
