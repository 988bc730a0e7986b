#include "ui-base/text/text_view_state.hpp"

#include <chrono>

#include "gui/app.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/text/block_render.hpp"
#include "ui-base/text/export.hpp"
#include "ui-base/text/text_view.hpp"

namespace ui_base::text {

using gui::AnyElement;
using gui::px;

TextViewState::TextViewState(gui::Context<TextViewState>& cx, TextViewOptions options)
    : m_options(std::move(options))
    , m_content(m_options.format, m_options.import_options)
    , m_style(m_options.style)
    , m_focus(cx.app().focus_handle())
{
    m_content.fade().set(m_options.fade);
    // Results of the background task wake the UI thread, which applies them.
    auto weak = cx.weak_entity();
    auto poster = cx.app().poster();
    m_content.set_wake([weak, poster] {
        poster.post([weak](gui::App& app) {
            if (auto self = weak.upgrade())
                self->update(app, [](TextViewState& v, gui::Context<TextViewState>& cx) { v.poll(cx); });
        });
    });
}

void TextViewState::set_text(std::string_view text, gui::Context<TextViewState>& cx)
{
    m_content.set_text(text, cx.now());
    m_selection->clear();
    cx.notify();
}

void TextViewState::append_text(std::string_view text, gui::Context<TextViewState>& cx)
{
    // Through the view's text, so that the source stays whole and the new text fades in.
    m_content.set_text(m_content.source() + std::string(text), cx.now());
    cx.notify();
}

void TextViewState::poll(gui::Context<TextViewState>& cx)
{
    if (m_content.poll(cx.now()))
        cx.notify();
}

void TextViewState::reveal_block(size_t index) { m_reveal = index; }

void TextViewState::reveal_offset(size_t offset, gui::Context<TextViewState>& cx)
{
    m_reveal_offset = OffsetReveal { offset, cx.now(), 0 };
    cx.notify();
}

void TextViewState::set_range_highlights(std::map<LeafKey, std::vector<HighlightRange>> ranges,
    gui::Context<TextViewState>& cx)
{
    m_range_highlights = ranges.empty() ? nullptr
                                        : std::make_shared<const std::map<LeafKey, std::vector<HighlightRange>>>(
                                              std::move(ranges));
    cx.notify();
}

bool TextViewState::wait_for_parse(std::chrono::milliseconds timeout, gui::Context<TextViewState>& cx)
{
    bool changed = m_content.wait_and_poll(timeout, cx.now());
    if (changed)
        cx.notify();
    return changed;
}

NodeRenderContext TextViewState::render_context(gui::Window& window) const
{
    NodeRenderContext c;
    // The definitions are copied once per document, not every frame.
    if (m_definitions_for != &document().state()) {
        m_definitions = std::make_shared<const std::map<std::string, Definition>>(document().state().definitions);
        m_definitions_for = &document().state();
    }
    c.definitions = m_definitions;
    c.style = m_style;
    c.options = m_options.import_options;
    c.highlighter = m_options.highlighter;
    c.code_actions = m_options.code_actions;
    c.link_hook = m_options.link_hook;
    c.image_loader = m_options.image_loader;
    c.images = m_images;
    c.task_toggle = m_options.task_toggle;
    c.table_actions = m_options.table_actions;
    c.selection = m_selection;
    c.base_text_size = window.text_style().font_size_in_pixels(window.rem_size()).value;
    c.fade = m_fade_snapshot;
    c.range_highlights = m_range_highlights;
    c.now = m_frame_now;
    return c;
}

std::string TextViewState::export_selection(ExportMode mode) const
{
    if (m_selection->empty())
        return {};
    auto sel = m_selection;
    ExportSelection es;
    es.content = [sel](const InlineContent& c) { return sel->plain_range_of(&c); };
    es.code = [sel](const CodeBlockNode& n) { return sel->range_of(&n); };
    std::string out;
    for (const auto& block : document().blocks())
        out += export_block(block, mode, es);
    return trim(out);
}

std::string TextViewState::selected_text() const { return export_selection(ExportMode::SelectedPlain); }
std::string TextViewState::selected_markdown() const { return export_selection(ExportMode::SelectedMarkdown); }

AnyElement TextViewState::render_list(const NodeRenderContext& context, gui::Window&, gui::Context<TextViewState>& cx)
{
    const RichNodes& blocks = document().blocks();
    size_t count = blocks.size();
    if (m_sizes->size() != count || m_listed_blocks != &blocks) {
        // New content: every block is measured again when it comes into view.
        m_sizes = std::make_shared<std::vector<gui::Size<gui::Pixels>>>(count, gui::Size<gui::Pixels> { px(0), px(24) });
        m_measured = std::make_shared<std::vector<bool>>(count, false);
        m_listed_blocks = &blocks;
    }
    auto doc = std::make_shared<RichDocument>(document());
    auto sizes = m_sizes;
    auto measured = m_measured;
    auto measured_width = m_measured_width;
    auto rendered = m_blocks_rendered;
    auto handle = m_list;
    auto weak = cx.weak_entity();
    auto list = ui_base::virtual_list::v_virtual_list("blocks",
        std::make_shared<const std::vector<gui::Size<gui::Pixels>>>(*sizes),
        [doc, context, sizes, measured, measured_width, rendered, handle, weak](
            size_t start, size_t end, gui::Window& window, gui::App& app) {
            std::vector<AnyElement> out;
            float width = handle.state().bounds.size.width.value;
            if (width != *measured_width) {
                std::fill(measured->begin(), measured->end(), false);
                *measured_width = width;
            }
            bool changed = false;
            const RichNodes& blocks = doc->blocks();
            for (size_t i = start; i < end && i < blocks.size(); ++i) {
                AnyElement e = render_document_block(blocks, i, context, window, app);
                ++*rendered;
                if (!(*measured)[i] && width > 0) {
                    auto size = e.layout_as_root(
                        { gui::AvailableSpace::definite(px(width)), gui::AvailableSpace::min_content() }, window, app);
                    (*measured)[i] = true;
                    if ((*sizes)[i].height != size.height) {
                        (*sizes)[i] = { px(width), size.height };
                        changed = true;
                    }
                }
                out.push_back(std::move(e));
            }
            if (changed)
                window.on_next_frame([weak](gui::Window&, gui::App& app) {
                    if (auto self = weak.upgrade())
                        self->update(app, [](TextViewState&, gui::Context<TextViewState>& cx) { cx.notify(); });
                });
            return out;
        });
    list = std::move(list).track_scroll(m_list);
    list.size_full();
    if (m_reveal) {
        if (*m_reveal < count)
            m_list.scroll_to_item(*m_reveal);
        m_reveal.reset();
    }
    return AnyElement(gui::div().size_full().child(AnyElement(std::move(list))));
}

AnyElement TextViewState::render(gui::Window& window, gui::Context<TextViewState>& cx)
{
    // A new text style or rem size measures every list block again.
    std::pair<gui::TextStyle, float> snapshot { window.text_style(), window.rem_size().value };
    if (m_text_style && *m_text_style != snapshot)
        std::fill(m_measured->begin(), m_measured->end(), false);
    m_text_style = snapshot;

    // Fading text refreshes every 33 ms, and only while some fade remains.
    gui::Instant now = cx.now();
    if (cx.app().reduced_motion()) {
        // Shown at once: nothing is left to fade.
        m_content.fade().set(FadeSetting {});
        m_content.fade().set(m_options.fade);
    }
    bool fading = m_content.fade().prune(now);
    m_frame_now = now;
    m_fade_snapshot = fading ? std::make_shared<const StreamFade>(m_content.fade()) : nullptr;
    if (fading && !m_refresh) {
        m_refresh = cx.spawn([](gui::WeakEntity<TextViewState> self, gui::AsyncApp& app) -> gui::Task<void> {
            co_await gui::timer(fade_refresh_interval);
            (void)app.update(self, [](TextViewState& v, gui::Context<TextViewState>& cx) {
                v.m_refresh.reset();
                cx.notify();
            });
        });
    }

    // Without a style of its own the view follows the theme.
    if (!m_options.style) {
        auto theme = theme::Theme::current_or_default(cx.app());
        ThemeKey key { theme.colors, theme.mode, theme.typography, theme.radius.md };
        if (!m_style || m_theme != key) {
            m_style = std::make_shared<const TextViewStyle>(TextViewStyle::from_theme(theme));
            m_theme = std::move(key);
        }
    }
    // Reveal requests: none for a view as tall as its content; an offset request lives up
    // to a second (or eight frames) so that a document still being parsed can catch up.
    if (m_options.fit_content) {
        m_reveal.reset();
        m_reveal_offset.reset();
    } else if (m_reveal_offset) {
        if (now - m_reveal_offset->filed > std::chrono::seconds(1) || m_reveal_offset->tries >= 8) {
            m_reveal_offset.reset();
        } else {
            ++m_reveal_offset->tries;
            const RichNodes& blocks = document().blocks();
            std::optional<size_t> target;
            for (size_t i = 0; i < blocks.size(); ++i)
                if (auto span = blocks[i].span(); span && span->start <= m_reveal_offset->offset)
                    target = i;
            if (target && document().source().size() >= m_reveal_offset->offset) {
                m_reveal = *target;
                m_reveal_offset.reset();
            } else {
                window.request_animation_frame();
            }
        }
    }
    m_selection->begin_frame();
    NodeRenderContext context = render_context(window);
    const TextViewStyle& style = *m_style;
    gui::Div root = gui::div().flex_col().w_full().relative().text_color(style.text_color);
    if (!m_options.fit_content)
        root.h_full();

    if (const auto& error = m_content.error()) {
        root.child(AnyElement(gui::div().flex_col().gap_y(gui::rems(0.25f))
                                  .child(AnyElement(gui::text("Failed to parse content")))
                                  .child(AnyElement(gui::text(*error)))));
    } else if (m_options.list_mode && !m_options.fit_content) {
        root.child(render_list(context, window, cx));
    } else {
        gui::Div box = gui::div().flex_col().w_full();
        const RichNodes& blocks = document().blocks();
        for (size_t i = 0; i < blocks.size(); ++i) {
            box.child(render_document_block(blocks, i, context, window, cx.app()));
            ++*m_blocks_rendered;
        }
        root.child(AnyElement(std::move(box)));
    }

    // The pointer layer over the whole view: presses and drags select across blocks.
    auto weak = cx.weak_entity();
    auto selection = m_selection;
    auto focus = m_focus;
    auto layer = gui::canvas(
        [](gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) {
            return window.input().insert_hitbox(bounds, window.content_mask());
        },
        [weak, selection, focus](gui::Bounds<gui::Pixels>, gui::HitboxId& hitbox, gui::Window& window, gui::App&) {
            window.input().on_mouse_event([weak, selection, focus, hitbox](const gui::PlatformInput& input,
                                              gui::DispatchContext& cx) {
                if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                    return;
                auto notify = [&] {
                    if (auto self = weak.upgrade())
                        self->update(*cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
                };
                if (const auto* down = std::get_if<gui::MouseDownEvent>(&input)) {
                    if (!cx.window()->input().is_hovered(hitbox)) {
                        // A press elsewhere in the window ends this view's selection.
                        if (!selection->empty()) {
                            selection->clear();
                            notify();
                        }
                        return;
                    }
                    if (down->button != gui::MouseButton::Left)
                        return;
                    auto at = selection->position_at(down->position);
                    if (down->click_count >= 2) {
                        selection->select_unit_at(down->position, down->click_count >= 3 ? 3 : 2);
                        selection->dragging = false;
                        notify();
                        return;
                    }
                    if (down->modifiers.shift && selection->anchor && at) {
                        selection->head = at;
                    } else {
                        selection->anchor = at;
                        selection->head = at;
                    }
                    selection->dragging = true;
                    cx.window()->focus(focus);
                    notify();
                } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&input)) {
                    if (!selection->dragging || !move->dragging())
                        return;
                    auto at = selection->position_at(move->position);
                    if (at && at != selection->head) {
                        selection->head = at;
                        notify();
                    }
                } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&input)) {
                    if (up->button == gui::MouseButton::Left)
                        selection->dragging = false;
                }
            });
        });
    layer.absolute().top(px(0)).left(px(0)).size_full();
    root.child(AnyElement(std::move(layer)));

    root.key_context("TextView");
    root.track_focus(m_focus);
    return AnyElement(std::move(root)
                          .on_action<ui_base::input::Copy>([weak](const ui_base::input::Copy&, gui::Window&, gui::App& app) {
                              auto self = weak.upgrade();
                              if (!self)
                                  return;
                              std::string text = self->read(app).selected_text();
                              if (!text.empty())
                                  app.platform().write_to_clipboard(gui::ClipboardItem { std::move(text) });
                          })
                          .on_action<ui_base::input::SelectAll>(
                              [weak](const ui_base::input::SelectAll&, gui::Window&, gui::App& app) {
                                  if (auto self = weak.upgrade())
                                      self->update(app, [](TextViewState& v, gui::Context<TextViewState>& cx) {
                                          v.m_selection->select_all();
                                          cx.notify();
                                      });
                              }));
}

} // namespace ui_base::text
