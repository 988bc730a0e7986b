// The window's side sheet: a panel that slides in from one edge over a backdrop, with a
// header (title and close button), a scrolling body and an optional footer. A window has at
// most one; the window state keeps it and draws it in its sheet layer every frame from the
// caller's builder, on the base library's sheet primitive.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "ui-base/overlay/sheet.hpp"

namespace ui_components::sheet {

enum class SheetPlacement : std::uint8_t { Top, Bottom, Left, Right };

// Right to left exchanges left and right; top and bottom stay.
SheetPlacement mirror_placement(SheetPlacement placement, bool rtl);

class Sheet : public gui::Styled<Sheet> {
public:
    using OnClose = ui_base::sheet::Sheet::OnClose;

    Sheet() = default;
    Sheet&& child(gui::AnyElement child) &&;
    Sheet&& children(std::vector<gui::AnyElement> children) &&;
    Sheet&& size(gui::Length size) &&;
    Sheet&& focus(gui::FocusHandle focus) &&;
    Sheet&& on_close(OnClose on_close) &&;
    Sheet&& selection_scope(std::uint64_t scope) &&;
    Sheet&& title(gui::AnyElement title) &&;
    Sheet&& footer(gui::AnyElement footer) &&;
    Sheet&& overlay(bool overlay) &&;
    Sheet&& overlay_closable(bool closable) &&;
    Sheet&& placement(SheetPlacement placement) &&;

    gui::StyleRefinement& style() { return m_style; }
    gui::Length size_value() const { return m_size; }
    SheetPlacement placement_value() const { return m_placement; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
    gui::Length m_size { gui::px(350) };
    std::optional<gui::FocusHandle> m_focus;
    OnClose m_on_close;
    std::uint64_t m_selection_scope { 0 };
    std::optional<gui::AnyElement> m_title;
    std::optional<gui::AnyElement> m_footer;
    bool m_overlay { true };
    bool m_overlay_closable { true };
    SheetPlacement m_placement { SheetPlacement::Right };
};

} // namespace ui_components::sheet
