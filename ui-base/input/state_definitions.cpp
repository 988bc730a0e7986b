// Go to definition in the code editor: asks the provider, checks the answer is still wanted,
// and hands the first link to the owner's handler, the platform's opener (web and mail links
// only) or a selection in this document.
#include "gui/async_context.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

// Asks the provider with the text and caret of this moment, then waits in a detached task, so no
// handle is kept that could cancel it. The caret offset and text version are captured instead, and
// an answer that finds either one changed, or the focus gone, is dropped before navigate_to_link
// is reached.
template <typename M>
void InputBaseState<M>::go_to_definition(gui::Modifiers modifiers, gui::Window& window, Cx& cx)
{
    // For a mode whose M::editor is false the other branch is discarded at compile time, so the
    // editor's members of m_mode_data need not exist there. The casts to void keep the unused
    // parameters quiet.
    if constexpr (!M::editor) {
        (void)modifiers, (void)window, (void)cx;
    } else {
        auto provider = m_mode_data.definition_provider;
        if (!provider)
            return;
        ByteCount caret = cursor_offset();
        std::uint64_t version = text_version();
        auto answer = provider->definitions(rope(), caret, cx.app());
        cx.spawn_in(window,
              [answer = std::move(answer), caret, version, modifiers](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable
              -> gui::Task<void> {
                  auto links = co_await std::move(answer);
                  // A failed request and an empty answer both end here without a message. The test
                  // has to come before front(), which is undefined on an empty list.
                  if (!links || links->empty())
                      co_return;
                  definitions::LocationLink first = links->front();
                  (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window& w, Cx& c) {
                      // Typing, moving or leaving the editor meanwhile drops the answer.
                      if (s.cursor_offset() != caret || s.text_version() != version || !w.input().is_focused(s.focus_handle()))
                          return;
                      s.navigate_to_link(first, modifiers, w, c);
                  });
              })
            .detach();
    }
}

// The link is copied into a target because the work is deferred and the caller's reference may be
// gone by then. The state is held weakly for the same reason: if it no longer exists, the
// selection is skipped, while the handler and the platform's opener still get their turn.
template <typename M>
void InputBaseState<M>::navigate_to_link(const definitions::LocationLink& link, gui::Modifiers modifiers, gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)link, (void)modifiers, (void)window, (void)cx;
    } else {
        definitions::LocationTarget target { link.target_uri, link.target_range, definitions::is_web(link.target_uri) };
        auto handler = m_mode_data.location_handler;
        auto weak = cx.weak_entity();
        // The owner's handler runs once this update is over; what it declines falls back here.
        window.defer([handler, target, modifiers, weak](gui::Window& w, gui::App& app) {
            if (handler && handler(target, modifiers, w, app))
                return;
            if (definitions::opens_externally(target.uri)) {
                app.platform().open_url(target.uri);
                return;
            }
            if (auto strong = weak.upgrade())
                strong->update(app, [&](InputBaseState& s, Cx& c) {
                    // The end is cut to the text first and the start to that end, so the range
                    // stays ordered. In a text of 100 bytes, a target of 90 to 120 selects 90 to
                    // 100, and one of 150 to 160 becomes an empty selection at 100.
                    ByteCount end = std::min(target.range.end, s.text().len());
                    s.select_range(std::min(target.range.start, end), end, c);
                    s.scroll_to_offset(target.range.start, ScrollBound::Either);
                });
        });
    }
}

// Starts one delayed request for colours and one for semantic tokens, each with its own task
// handle, so renewing one does not cancel the other. Colours come first because a missing token
// provider returns early.
template <typename M>
void InputBaseState<M>::refresh_document_overlays(gui::Window& window, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)window, (void)cx;
    } else {
        m_mode_data.overlays_pending = false;
        if (auto colors = m_mode_data.document_color_provider) {
            // Replacing the handle cancels the request before it.
            m_mode_data.document_colors_task = cx.spawn_in(window,
                [colors, snapshot = rope()](gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                    co_await gui::timer(std::chrono::milliseconds(100));
                    // Filled inside the update, where the provider can be given the app. It stays
                    // empty when the update did not run, and then there is nothing to await.
                    std::optional<gui::Task<base::Result<std::vector<document_colors::ColorInformation>>>> answer;
                    (void)async.update_in_window(self, [&](InputBaseState&, gui::Window&, Cx& c) { answer.emplace(colors->document_colors(snapshot, c.app())); });
                    if (!answer)
                        co_return;
                    auto result = co_await std::move(*answer);
                    if (!result)
                        co_return; // the colours shown stay
                    (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& c) { s.apply_document_colors(*result, c); });
                });
        }
        auto provider = m_mode_data.semantic_tokens_provider;
        if (!provider)
            return;
        // The legend is taken along with the snapshot, so the raw tokens are decoded against the
        // legend that was current when this request was set up.
        auto legend = provider->legend();
        Rope snapshot = rope();
        // Replacing the handle cancels the request before it.
        m_mode_data.semantic_tokens_task = cx.spawn_in(window,
            [provider, legend = std::move(legend), snapshot = std::move(snapshot)](
                gui::WeakEntity<InputBaseState> self, gui::AsyncWindowContext& async) mutable -> gui::Task<void> {
                co_await gui::timer(std::chrono::milliseconds(100));
                std::optional<gui::Task<base::Result<std::vector<semantic_tokens::RawSemanticToken>>>> answer;
                (void)async.update_in_window(self, [&](InputBaseState&, gui::Window&, Cx& c) { answer.emplace(provider->tokens(snapshot, c.app())); });
                if (!answer)
                    co_return;
                auto raw = co_await std::move(*answer);
                if (!raw)
                    co_return; // the tokens shown stay
                auto entries = semantic_tokens::decode(legend, *raw);
                (void)async.update_in_window(self, [&](InputBaseState& s, gui::Window&, Cx& c) { s.apply_semantic_tokens(std::move(entries), c); });
            });
    }
}

// Asks for a repaint when the store's apply returns true, and otherwise leaves the view alone.
template <typename M>
void InputBaseState<M>::apply_document_colors(const std::vector<document_colors::ColorInformation>& result, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)result, (void)cx;
    } else if (m_mode_data.document_colors.apply(result)) {
        cx.notify();
    }
}

template <typename M>
void InputBaseState<M>::apply_semantic_tokens(std::vector<semantic_tokens::SemanticTokenEntry> entries, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)entries, (void)cx;
    } else if (m_mode_data.semantic_tokens.apply(std::move(entries))) {
        cx.notify();
    }
}

// Sets entries together with their styles straight from the caller, with no provider involved.
// Like the apply methods, it notifies on a true result.
template <typename M>
void InputBaseState<M>::set_semantic_highlights(std::vector<semantic_tokens::SemanticTokenEntry> entries, semantic_tokens::StyleMap styles, Cx& cx)
{
    if constexpr (!M::editor) {
        (void)entries, (void)styles, (void)cx;
    } else if (m_mode_data.semantic_tokens.set(std::move(entries), std::move(styles))) {
        cx.notify();
    }
}

// The method bodies live in this source file, so the modes must be instantiated here for other
// files to link against them. A further mode needs its own line.
template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
