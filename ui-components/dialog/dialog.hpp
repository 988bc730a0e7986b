// The component library's modal window dialog: a panel with optional header, title, built
// content, scrollable body and footer, a close button, a backdrop, a drop shadow and an enter
// and exit animation, stacked above the window content by the window state. It is opened by
// handing a builder to `WindowState::open_dialog` (or by its trigger form); the window
// state's dialog layer makes a fresh Dialog every frame, passes it through the builder, fills
// in its stack position and animation progress, and renders it with the base dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "ui-base/overlay/dialog.hpp"
#include "ui-components/button/button_variant.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_components::dialog {

enum class MotionPreset : std::uint8_t { Slide, Fade, Lift, None };

using Guard = std::function<bool(const ui_base::dialog::DialogEvent&, gui::Window&, gui::App&)>;
using OnClose = std::function<void(const ui_base::dialog::DialogEvent&, gui::Window&, gui::App&)>;

// The dialog's title text.
class DialogTitle : public gui::Styled<DialogTitle> {
public:
    DialogTitle&& child(gui::AnyElement child) &&;
    DialogTitle&& children(std::vector<gui::AnyElement> children) &&;
    gui::StyleRefinement& style() { return m_style; }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
};

// A column for built content.
class DialogContent : public gui::Styled<DialogContent> {
public:
    DialogContent&& child(gui::AnyElement child) &&;
    DialogContent&& children(std::vector<gui::AnyElement> children) &&;
    gui::StyleRefinement& style() { return m_style; }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
};

// The dialog's buttons and answers, each absent until given: the texts and variants of its
// confirm and cancel buttons, whether it shows a cancel button, whether it may close on confirm
// and on cancel (absent: yes), and what runs after every close (absent: nothing).
struct DialogSettings {
    std::shared_ptr<const std::string> ok_text {};
    std::shared_ptr<const std::string> cancel_text {};
    std::optional<ButtonVariant> ok_variant {};
    std::optional<ButtonVariant> cancel_variant {};
    std::optional<bool> show_cancel {};
    std::shared_ptr<const Guard> on_ok {};
    std::shared_ptr<const Guard> on_cancel {};
    std::shared_ptr<const OnClose> on_close {};
};

// Where the panel sits and how it behaves: width, the width and top-offset overrides, and the
// placement and behaviour flags.
struct DialogLayout {
    float width { 448 };
    std::optional<float> max_width {};
    std::optional<float> margin_top {};
    bool centered { false };
    bool show_close { true };
    bool overlay { true };
    bool close_on_outside_press { true };
    bool keyboard { true };
    MotionPreset motion { MotionPreset::Slide };
};

// Pixel distances the window's own decorations take on each edge (top, right, bottom, left).
gui::Edges<float> decoration_insets(const gui::Window& window);

class Dialog : public gui::Styled<Dialog> {
public:
    using ContentBuilder = std::function<DialogContent(DialogContent, gui::Window&, gui::App&)>;

    Dialog(gui::Window& window, gui::App& app);

    Dialog&& ok_text(std::string text) &&;
    Dialog&& cancel_text(std::string text) &&;
    Dialog&& ok_variant(ButtonVariant variant) &&;
    Dialog&& cancel_variant(ButtonVariant variant) &&;
    Dialog&& show_cancel(bool show) &&;
    Dialog&& on_ok(Guard guard) &&;
    Dialog&& on_cancel(Guard guard) &&;
    Dialog&& on_close(OnClose callback) &&;
    Dialog&& child(gui::AnyElement child) &&;
    Dialog&& children(std::vector<gui::AnyElement> children) &&;
    Dialog&& trigger(gui::AnyElement trigger) &&;
    Dialog&& header(gui::AnyElement header) &&;
    Dialog&& title(gui::AnyElement title) &&;
    Dialog&& content(ContentBuilder builder) &&;
    Dialog&& footer(gui::AnyElement footer) &&;
    Dialog&& width(float width) &&;
    Dialog&& max_width(float width) &&;
    Dialog&& margin_top(float margin) &&;
    Dialog&& centered(bool centered) &&;
    Dialog&& show_close(bool show) &&;
    Dialog&& overlay(bool overlay) &&;
    Dialog&& close_on_outside_press(bool close) &&;
    Dialog&& keyboard(bool keyboard) &&;
    Dialog&& motion(MotionPreset motion) &&;

    // Filled in by the window state's dialog layer.
    struct LayerFields {
        std::size_t stack_index { 0 };
        std::size_t depth { 0 };
        std::uint64_t selection_scope { 0 };
        std::uint64_t dialog_id { 0 };
        std::optional<std::pair<float, bool>> presence {}; // (progress, closing)
        bool overlay_visible { false };
        // The last dialog of the window's list that is not closing.
        bool top_most { true };
    };
    LayerFields& layer() { return m_layer; }
    const LayerFields& layer() const { return m_layer; }
    MotionPreset motion_preset() const { return m_dialog_layout.motion; }
    bool has_overlay() const { return m_dialog_layout.overlay; }
    gui::StyleRefinement& style() { return m_style; }
    const gui::StyleRefinement& style() const { return m_style; }
    DialogSettings& settings() { return m_settings; }
    const DialogSettings& settings() const { return m_settings; }
    DialogLayout& dialog_layout() { return m_dialog_layout; }
    const DialogLayout& dialog_layout() const { return m_dialog_layout; }
    const std::shared_ptr<const ContentBuilder>& content_builder() const { return m_content; }
    void set_content_builder(std::shared_ptr<const ContentBuilder> builder) { m_content = std::move(builder); }
    ui_base::dialog::Dialog& base() { return *m_base; }

    // The metrics the panel is placed with, in window pixels.
    struct Metrics {
        gui::Edges<float> insets;
        float available_width { 0 }, available_height { 0 };
        float top { 0 }, left { 0 }, panel_width { 0 }, max_height { 0 };
    };
    Metrics metrics(gui::Window& window) const;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::optional<ui_base::dialog::Dialog> m_base;
    DialogSettings m_settings;
    std::vector<gui::AnyElement> m_children;
    std::optional<gui::AnyElement> m_trigger;
    std::optional<gui::AnyElement> m_header;
    std::optional<gui::AnyElement> m_title;
    std::shared_ptr<const ContentBuilder> m_content;
    std::optional<gui::AnyElement> m_footer;
    LayerFields m_layer;
    DialogLayout m_dialog_layout;
};

// What a dialog handed to the window root keeps: the values it was given, without its elements.
struct HostedDialog {
    gui::StyleRefinement style {};
    DialogSettings settings {};
    std::shared_ptr<const Dialog::ContentBuilder> content {};
    DialogLayout layout {};

    static HostedDialog capture(const Dialog& dialog);
};

using DialogBuilderFn = std::function<Dialog(Dialog, gui::Window&, gui::App&)>;

// The builder the root's dialog layer passes a fresh dialog through every frame: the captured
// style refines the dialog's, present settings replace the dialog's, the layout replaces it as
// a whole, and the content builder goes in through `content_builder_wrapper`.
std::shared_ptr<const DialogBuilderFn> hosted_dialog_builder(HostedDialog captured);
// Calls the held content builder, or gives the content back unchanged when there is none.
Dialog::ContentBuilder content_builder_wrapper(std::shared_ptr<const Dialog::ContentBuilder> builder);

} // namespace ui_components::dialog
