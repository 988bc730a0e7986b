// The entity behind a rich text view (the Markdown view, hover and completion
// documentation): it owns the content (parsed at once or by the background task), the
// style and the owner's hooks, renders the document's blocks (all of them, or in list mode
// only the visible ones, each measured once per width), shows a parse error in place of the
// document, keeps fading streamed text refreshed every 33 ms while fades remain, reveals
// blocks, and holds the view's selection (pointer drags across blocks, select all, copy).
// In a window that keeps a window-wide text selection the view takes part in it as one
// selectable element: drags run on into other selectable text and back, the window's touch
// handles show over it and copying joins its text with theirs. Without one (a view shown on
// its own) it selects by itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/executor.hpp"
#include "gui/focus.hpp"
#include "gui/scroll.hpp"
#include "gui/subscription.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-base/scroll/virtual_list.hpp"
#include "ui-base/text/export.hpp"
#include "ui-base/text/inline_element.hpp"
#include "ui-base/text/view_content.hpp"
#include "ui-base/text/view_style.hpp"

namespace ui_base::text {

class CodeHighlighter;

struct TextViewOptions {
    ContentFormat format { ContentFormat::Markdown };
    std::shared_ptr<const RichImportOptions> import_options;
    std::shared_ptr<const TextViewStyle> style;
    std::shared_ptr<const CodeHighlighter> highlighter;
    std::shared_ptr<const CodeActions> code_actions;
    std::shared_ptr<const LinkHook> link_hook;
    // Shown as a tooltip while the pointer rests on a link.
    std::shared_ptr<const LinkPreview> link_preview;
    std::shared_ptr<const ImageLoader> image_loader;
    std::shared_ptr<const ImageSource> image_source; // asked before the loader
    std::shared_ptr<const TaskToggle> task_toggle;
    std::shared_ptr<const TableActions> table_actions;
    // How streamed text fades in (a zero duration: shown at once).
    FadeSetting fade {};
    // What copying puts on the clipboard (Markdown content only; HTML copies as plain text).
    CopyFormat copy_format { CopyFormat::Plain };
    // Long documents: only the blocks in view are rendered.
    bool list_mode { false };
    // The view takes the height of its content instead of its parent's.
    bool fit_content { false };
};

// What bringing one character into view found: where the character stood (window pixels)
// when its flow was drawn, and whether it was wholly in view then (before any scrolling).
struct RevealRequest {
    std::optional<gui::Bounds<gui::Pixels>> character;
    bool fully_visible { false };
};

// A character reveal waiting for the flow that shows it: the character's offset in the source
// text, the record the flow fills, and how the view scrolls by a vertical distance (none for a
// view that does not scroll).
struct CharacterReveal {
    size_t offset { 0 };
    std::shared_ptr<RevealRequest> request;
    std::function<void(float dy)> scroll;
};

class TextViewState {
public:
    TextViewState(gui::Context<TextViewState>& cx, TextViewOptions options);

    // The view's text: Markdown that extends the current text is streamed in, anything
    // else replaces it.
    void set_text(std::string_view text, gui::Context<TextViewState>& cx);
    void append_text(std::string_view text, gui::Context<TextViewState>& cx);
    // A new look and code highlighter (a style of none follows the theme).
    void set_look(std::shared_ptr<const TextViewStyle> style, std::shared_ptr<const CodeHighlighter> highlighter,
        gui::Context<TextViewState>& cx);
    void set_copy_format(CopyFormat format) { m_options.copy_format = format; }
    // A view that shows at most so many lines collects its lines' places as they are laid
    // out (ignored in list mode, which places only what is in view).
    void set_line_limit(std::optional<uint64_t> lines);
    std::optional<uint64_t> line_limit() const { return m_line_limit; }
    const std::shared_ptr<std::vector<LineExtent>>& line_extents() const { return m_line_extents; }
    // Applies parse results that arrived from the background task.
    void poll(gui::Context<TextViewState>& cx);

    // Waits for the background parse (callers without a main loop, tests).
    bool wait_for_parse(std::chrono::milliseconds timeout, gui::Context<TextViewState>& cx);
    // Coloured ranges over text leaves (search matches, references), drawn under the text.
    void set_range_highlights(std::map<LeafKey, std::vector<HighlightRange>> ranges, gui::Context<TextViewState>& cx);
    // Scrolls block `index` into view (list mode) on the next render.
    void reveal_block(size_t index);
    // Scrolls the block holding a source offset into view (the last top-level block that
    // starts at or before it), then the character there. The request follows the text through
    // updates and waits for the document for up to a second; the record says where the
    // character stood once a flow showed it.
    std::shared_ptr<const RevealRequest> reveal_offset(size_t offset, gui::Context<TextViewState>& cx);
    // The character reveal a flow of this frame serves (and empties).
    const std::shared_ptr<std::optional<CharacterReveal>>& character_reveal() const { return m_character_reveal; }
    // A view shown inside a scrolling area of its owner's scrolls that area to reveal a character.
    void set_outer_scroll(std::optional<gui::ScrollHandle> handle) { m_outer_scroll = std::move(handle); }

    const RichDocument& document() const { return m_content.document(); }
    const ViewContent& content() const { return m_content; }
    ViewSelection& selection() { return *m_selection; }
    const ViewSelection& selection() const { return *m_selection; }
    // The selected text as the copy format says, and as Markdown written from the document.
    std::string selected_text() const;
    std::string selected_markdown() const;
    const gui::FocusHandle& focus_handle() const { return m_focus; }
    // The view's element in the window text selection.
    const gui::Entity<text_selection::SelectableTextState>& selectable() const { return m_selectable; }
    ui_base::virtual_list::VirtualListScrollHandle& list_handle() { return m_list; }
    const ui_base::virtual_list::VirtualListScrollHandle& list_handle() const { return m_list; }
    // Blocks rendered since the view was made (list mode renders only those in view).
    size_t blocks_rendered() const { return *m_blocks_rendered; }
    // List mode: blocks measured since the view was made.
    size_t blocks_measured() const { return *m_blocks_measured; }
    bool refresh_pending() const { return m_refresh.has_value(); }

    gui::AnyElement render(gui::Window& window, gui::Context<TextViewState>& cx);

    // What the view's part in the window selection keeps between frames.
    struct WindowLink;

private:
    NodeRenderContext render_context(gui::Window& window) const;
    // The next frame renders the view again (a request still waiting for its place).
    void render_again(gui::Window& window, gui::Context<TextViewState>& cx);
    gui::AnyElement render_list(const NodeRenderContext& context, gui::Window& window, gui::Context<TextViewState>& cx);
    std::string export_selection(ExportMode mode) const;
    ExportSelection selection_ranges() const;
    // Maps what the window selection covers of this view onto the view's own ends.
    void take_window_selection(const std::optional<text_selection::ElementSelection>& selection);
    // A selection drag near the list's top or bottom edge scrolls it at the window's speed.
    void edge_scroll(const text_selection::EdgeScroll& scroll, gui::Context<TextViewState>& cx);

    TextViewOptions m_options;
    ViewContent m_content;
    std::shared_ptr<const TextViewStyle> m_style;
    // What of the theme m_style was made from.
    using ThemeKey = std::tuple<theme::ThemeColors, theme::ThemeMode, theme::Typography, float>;
    std::optional<ThemeKey> m_theme;
    std::shared_ptr<ViewSelection> m_selection { std::make_shared<ViewSelection>() };
    std::shared_ptr<ImageCache> m_images { std::make_shared<ImageCache>() };
    std::shared_ptr<LinkPreviewCache> m_link_previews { std::make_shared<LinkPreviewCache>() };
    std::optional<uint64_t> m_line_limit;
    std::shared_ptr<std::vector<LineExtent>> m_line_extents;
    gui::FocusHandle m_focus;
    gui::Entity<text_selection::SelectableTextState> m_selectable;
    gui::Subscription m_selectable_events;
    std::shared_ptr<WindowLink> m_window_link;
    ui_base::virtual_list::VirtualListScrollHandle m_list;
    // List mode: each block's height once measured at `m_measured_width`.
    std::shared_ptr<std::vector<gui::Size<gui::Pixels>>> m_sizes { std::make_shared<std::vector<gui::Size<gui::Pixels>>>() };
    std::shared_ptr<std::vector<bool>> m_measured { std::make_shared<std::vector<bool>>() };
    std::shared_ptr<float> m_measured_width { std::make_shared<float>(0) };
    std::shared_ptr<size_t> m_blocks_rendered { std::make_shared<size_t>(0) };
    uint64_t m_listed_generation { 0 };
    std::vector<std::optional<Span>> m_listed_spans;
    std::shared_ptr<size_t> m_blocks_measured { std::make_shared<size_t>(0) };
    const void* m_ordered_blocks { nullptr };
    mutable std::shared_ptr<const std::map<std::string, Definition>> m_definitions;
    mutable const void* m_definitions_for { nullptr };
    std::optional<std::pair<gui::TextStyle, float>> m_text_style;
    std::optional<size_t> m_reveal;
    // The offset itself lives with the content, which moves it along with document updates.
    struct OffsetReveal {
        gui::Instant filed {};
        uint32_t tries { 0 };
    };
    std::optional<OffsetReveal> m_reveal_offset;
    // The character of the offset request, once its block is found, until a flow shows it.
    std::shared_ptr<RevealRequest> m_reveal_request;
    std::optional<gui::Instant> m_character_filed;
    size_t m_character_block { 0 };
    uint32_t m_character_tries { 0 };
    std::shared_ptr<std::optional<CharacterReveal>> m_character_reveal { std::make_shared<std::optional<CharacterReveal>>() };
    std::optional<gui::ScrollHandle> m_outer_scroll;
    std::optional<gui::Task<void>> m_refresh;
    std::optional<gui::Task<void>> m_edge_scroll;
    float m_edge_speed { 0 };
    std::shared_ptr<const StreamFade> m_fade_snapshot;
    gui::Instant m_frame_now {};
};

} // namespace ui_base::text
