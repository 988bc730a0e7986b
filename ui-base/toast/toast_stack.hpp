// Toast and ToastStack: the card container of transient messages and the element that piles
// keyed cards into one place of the window, collapsed (newest in front, a few older ones
// peeking out behind it) or expanded (one after the other) while hovered or focused. The owner
// keeps a ToastStackState per stack between frames; the notification list is that owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/time.hpp"

namespace ui_base::toast {

// What the stack measured and observed last frame, kept by the owner.
struct ToastStackState {
    std::map<std::string, float> heights;
    float width { 0 };
    bool hovered { false };
    bool focus_within { false };
};

// Where each child goes, from the measured heights (oldest first).
struct ToastStackLayout {
    float collapsed_height { 0 };
    float expanded_height { 0 };
    std::vector<float> collapsed_offsets;
    std::vector<float> expanded_offsets;
};

enum class StackAnchor { Top, Bottom };

ToastStackLayout toast_stack_layout(const std::vector<float>& heights, float peek, float gap, StackAnchor anchor);

// Narrowing of child `newer` steps behind the front one while collapsed, per side.
float toast_inset(std::size_t newer, std::uint64_t max_visible, float inset_step, float width);
// Opacity target of a child `newer` steps behind the front one.
float toast_visibility(std::size_t newer, std::uint64_t max_visible, bool expanded);

// Bottom-left, bottom-right and bottom-centre placements pile upwards.
StackAnchor anchor_for_placement(std::uint8_t placement);

// The card container: a box like any other, for the owner to style and fill, announced to
// assistive technologies as a toast.
gui::Div toast();

class ToastStack {
public:
    ToastStack(gui::ElementId id, std::shared_ptr<ToastStackState> state);

    ToastStack&& style(gui::StyleRefinement style) &&;
    ToastStack&& child(std::string key, gui::AnyElement element) &&;
    ToastStack&& duration(gui::Duration duration) &&;
    ToastStack&& max_visible(std::uint64_t count) &&;
    ToastStack&& peek(float pixels) &&;
    ToastStack&& gap(float pixels) &&;
    ToastStack&& inset_step(float fraction) &&;
    ToastStack&& focus_handle(gui::FocusHandle handle) &&;
    ToastStack&& placement(std::uint8_t placement) &&;

    // Builds the stack's element for this frame.
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::ElementId m_id;
    std::shared_ptr<ToastStackState> m_state;
    gui::StyleRefinement m_style;
    std::vector<std::pair<std::string, gui::AnyElement>> m_children;
    gui::Duration m_duration { std::chrono::milliseconds(400) };
    std::uint64_t m_max_visible { 3 };
    float m_peek { 14 };
    float m_gap { 14 };
    float m_inset_step { 0.05f };
    std::optional<gui::FocusHandle> m_focus;
    std::uint8_t m_placement { 1 };
};

} // namespace ui_base::toast
