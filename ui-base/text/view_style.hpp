// The rich text view's look and the per-frame context its block renderers share: the
// style made from the theme (refinements for code blocks, tables, inline code, list rows
// and quotes; colours; block spacing), how a document's inline marks become styled runs,
// and the hooks of the embedding view (links, images, task toggles, code highlighting).
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/elements/div.hpp"
#include "gui/image.hpp"
#include "gui/style.hpp"
#include "gui/view.hpp"
#include "ui-base/text/inline_flow.hpp"
#include "ui-base/text/links.hpp"
#include "ui-base/text/range_highlights.hpp"
#include "ui-base/text/rich_document.hpp"
#include "ui-base/text/stream_fade.hpp"
#include "ui-base/theme/theme.hpp"

namespace gui {
class Window;
class App;
} // namespace gui

namespace ui_base::text {

class CodeHighlighter;

inline constexpr size_t refinement_code_block = 0;
inline constexpr size_t refinement_table = 1;
inline constexpr size_t refinement_table_header = 2;
inline constexpr size_t refinement_table_cell = 3;
inline constexpr size_t refinement_inline_code = 4;
inline constexpr size_t refinement_list_row = 5;
inline constexpr size_t refinement_block_quote = 6;

struct TextViewStyle {
    std::array<gui::StyleRefinement, 7> refinements {};
    std::shared_ptr<const std::function<gui::StyleRefinement(uint8_t level)>> heading_style {};
    gui::Hsla text_color {};
    gui::Hsla muted_text_color {};
    gui::Hsla link_color {};
    gui::Hsla accent_color {};
    gui::Hsla code_background {};
    gui::Hsla border_color {};
    gui::Hsla surface {};
    gui::Hsla background {};
    gui::Hsla selection {};
    // Body rows of tables show this under the pointer.
    std::optional<gui::Hsla> table_row_hover {};
    float block_spacing { 0.75f };
    theme::ThemeMode mode { theme::ThemeMode::Light };
    std::string ui_family { ".SystemUIFont" };
    std::string monospace_family { "DejaVu Sans Mono" };
    float small_text_size { 12 };
    float monospace_size { 13 };
    float corner_radius { 6 };

    static TextViewStyle from_theme(const theme::ThemeColors& colors, theme::ThemeMode mode);
    static TextViewStyle from_theme(const theme::Theme& theme);
};

std::shared_ptr<const TextViewStyle> default_rich_style();

// Perceptual lightness (OKLab L, from linear sRGB) of a colour, 0 for black to 1 for white.
float perceptual_lightness(gui::Hsla color);
// The style for text drawn in `text`: its foreground becomes `text`; when the two differ in
// lightness by more than 0.6 (white text over a style made for a light page), the colours that
// go with the text are made from it too, each at its own share of opacity.
TextViewStyle with_text_color(TextViewStyle style, gui::Hsla text);

// The document's marks of one run as the inline flow's run: weight, slant, decorations,
// a highlight background with a text colour chosen for contrast, and code as a boxed run
// in the monospace family at 0.875 of the size.
InlineStyleRun resolve_span_style(const RunStyle& style, const TextViewStyle& view, size_t start, size_t end);
// Black or white, whichever reads better on `background` laid over `base`.
gui::Hsla contrast_text_color(gui::Hsla background, gui::Hsla base);

// Where an image's pixels come from: the owner's loader gives the bytes for a URL; without
// one (or when it has none) the image shows its alt text.
using ImageLoader = std::function<std::optional<std::vector<std::byte>>(const std::string& url)>;
// Pictures the owner loads off the UI thread and keeps itself: asked on every render, and
// none while the picture loads, when it failed or when the owner shows nothing for the URL
// (the alt text shows). The owner notifies the view when a picture arrives.
using ImageSource = std::function<std::shared_ptr<const gui::RasterImage>(const std::string& url)>;
// A task item's box was clicked: the item's source span and its state.
using TaskToggle = std::function<void(std::optional<Span> item, Checked state, gui::Window&, gui::App&)>;
using CodeActions = std::function<gui::AnyElement(const CodeBlockNode&, gui::Window&, gui::App&)>;
// What a table's actions (a copy button) get: the cells' plain texts, trimmed, and the
// whole table as Markdown.
struct TableCopyPayload {
    std::optional<Span> key;
    std::optional<std::vector<std::string>> header;
    std::vector<std::vector<std::string>> rows;
    std::string markdown;
};
using TableActions = std::function<gui::AnyElement(const TableCopyPayload&, gui::Window&, gui::App&)>;
// A link that is not for the platform opener.
using LinkHook = std::function<void(const LinkTarget&, gui::Window&, gui::App&)>;
// What a link shows while the pointer rests on it (none: nothing).
using LinkPreview = std::function<std::optional<gui::AnyView>(const LinkTarget&, gui::Window&, gui::App&)>;
// The preview a view asked for last, by link address, so that resting on one link asks once.
struct LinkPreviewCache {
    std::optional<std::string> url;
    std::optional<gui::AnyView> preview;
};

// A view's decoded images by URL (failed loads too, so a bad image is asked for once).
class ImageCache {
public:
    std::shared_ptr<const gui::RasterImage> get(const ImageLoader& loader, const std::string& url);
    size_t size() const { return m_images.size(); }

private:
    std::map<std::string, std::shared_ptr<const gui::RasterImage>> m_images;
};

// Renderers the view's owner registers in its import options, by name: the styled container
// of an alert kind (registered in `alert_kinds`), the element of a custom block (held in
// `custom_elements`) and the element of a custom inline object that sits on a line of text
// (held in `inline_objects`). A name nothing is registered for falls back to a plain
// container, the handler result's text, or a label box.
class AlertRenderer : public AlertKind {
public:
    virtual gui::Div container(const AlertNode& alert, gui::Window& window, gui::App& app) const = 0;
};
class CustomElementRenderer {
public:
    virtual ~CustomElementRenderer() = default;
    virtual gui::AnyElement render(const CustomResult& result, gui::Window& window, gui::App& app) const = 0;
};
class InlineObjectRenderer {
public:
    virtual ~InlineObjectRenderer() = default;
    // `style` is the text style of the line the object sits on.
    virtual gui::AnyElement render(const CustomInline& object, const gui::TextStyle& style, gui::Window& window,
        gui::App& app) const = 0;
};
template <typename Renderer>
std::shared_ptr<const Renderer> registered_renderer(const std::map<std::string, std::any>& map, const std::string& name)
{
    auto it = map.find(name);
    if (it == map.end())
        return nullptr;
    if (const auto* r = std::any_cast<std::shared_ptr<const Renderer>>(&it->second))
        return *r;
    return nullptr;
}

// The selection of one view: positions in its inline contents (and code blocks), ordered by
// where the last frame painted them.
struct ViewSelection;

// Built once per render and shared by every renderer of the frame.
// One laid-out line in window pixels: its top, its bottom and its height.
struct LineExtent {
    float top { 0 };
    float bottom { 0 };
    float height { 0 };
};

// Where a view cut off at `bottom` ends so that no line shows only in part: the top of a
// line the edge cuts (a line at most 1 px past the edge stays), moved up to the end of the
// line before it across a gap shorter than a line; none when no line is cut.
std::optional<float> line_cut(const std::vector<LineExtent>& extents, float bottom);

struct NodeRenderContext {
    std::shared_ptr<const std::map<std::string, Definition>> definitions;
    std::shared_ptr<const TextViewStyle> style;
    std::shared_ptr<const RichImportOptions> options;
    std::shared_ptr<const CodeHighlighter> highlighter;
    std::shared_ptr<const CodeActions> code_actions;
    std::shared_ptr<const LinkHook> link_hook;
    std::shared_ptr<const LinkPreview> link_preview;
    std::shared_ptr<LinkPreviewCache> link_previews;
    std::shared_ptr<const ImageLoader> image_loader;
    std::shared_ptr<const ImageSource> image_source;
    std::shared_ptr<ImageCache> images;
    std::shared_ptr<const TaskToggle> task_toggle;
    std::shared_ptr<const TableActions> table_actions;
    std::shared_ptr<ViewSelection> selection;
    // This frame's fading text: the view's fade model and the instant it is drawn at.
    std::shared_ptr<const StreamFade> fade;
    // The owner's coloured ranges, in each text leaf's plain text.
    std::shared_ptr<const std::map<LeafKey, std::vector<HighlightRange>>> range_highlights;
    gui::Instant now {};
    float base_text_size { 0 };
    // The flows rendered with this context are selection scopes of their own (table cells).
    bool own_scope { false };
    // A view that shows only so many lines collects where its lines lie as they are placed.
    std::shared_ptr<std::vector<LineExtent>> line_extents;

    float base_size(const gui::Window& window) const;
};


} // namespace ui_base::text
