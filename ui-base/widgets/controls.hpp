// Unstyled, controlled input primitives: Button (a pressable box with focus, tab order,
// state styles, a role and a click handler), Checkbox (the same with a three-state value it
// reports but does not store), and the progress boxes (Progress with its accessibility
// semantics, ProgressTrack and ProgressIndicator). The control library styles them; views
// use Checkbox directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gui/accessibility.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/focus.hpp"
#include "gui/input.hpp"

namespace ui_base::controls {

// The role a control announces: its own default, none, or another one.
struct RoleSetting {
    enum class Kind : std::uint8_t { Default, None, Given };
    Kind kind { Kind::Default };
    gui::AccessibleRole role { gui::AccessibleRole::Generic };
};

// Keyboard activation of a focused control, the one rule every clickable element follows:
// Enter clicks on its press (a held key's repeats do not), Space on its release; with a
// modifier held the key is left to the key bindings. Adds a prepaint and a key listener to
// `element`, which must also track `focus`, the control's focus handle.
using KeyboardClick = std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)>;
void keyboard_clicks(gui::Interactive& element, const gui::FocusHandle& focus, KeyboardClick handler);

enum class Checked : std::uint8_t { Unchecked, Checked, Indeterminate };

// What both primitives share.
struct ControlBase {
    gui::Div box { gui::div() };
    gui::ElementId id;
    std::optional<gui::FocusHandle> focus;
    std::optional<std::string> label;
    RoleSetting role;
    bool disabled { false };
    int tab_index { 0 };
    bool tab_stop { true };
    gui::StyleRefinement disabled_style;
};

class Button {
public:
    using OnClick = std::function<void(const gui::ClickEvent&, gui::Window&, gui::App&)>;
    explicit Button(gui::ElementId id);

    Button&& child(gui::AnyElement child) &&;
    Button&& style(gui::StyleRefinement style) &&;
    Button&& disabled(bool disabled) &&;
    Button&& selected(bool selected, gui::StyleRefinement style = {}) &&;
    Button&& disabled_style(gui::StyleRefinement style) &&;
    Button&& focusable(bool focusable) &&;
    Button&& focus_handle(gui::FocusHandle handle) &&;
    Button&& tab_index(int index) &&;
    Button&& tab_stop(bool stop) &&;
    Button&& label(std::string label) &&;
    Button&& role(RoleSetting role) &&;
    Button&& on_click(OnClick handler) &&;
    // Interaction styles, applied by the framework while the pointer is over or pressing the
    // button, or over or pressing the named group around it.
    Button&& hover(gui::StyleRefinement style) &&;
    Button&& active(gui::StyleRefinement style) &&;
    Button&& group_hover(std::string group, gui::StyleRefinement style) &&;
    Button&& group_active(std::string group, gui::StyleRefinement style) &&;

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    ControlBase m_base;
    bool m_selected { false };
    gui::StyleRefinement m_selected_style;
    bool m_focusable { true };
    OnClick m_on_click;
};

class Checkbox {
public:
    using OnClick = std::function<void(bool checked, const gui::ClickEvent&, gui::Window&, gui::App&)>;
    explicit Checkbox(gui::ElementId id);

    Checkbox&& child(gui::AnyElement child) &&;
    Checkbox&& style(gui::StyleRefinement style) &&;
    Checkbox&& checked(Checked state) &&;
    Checkbox&& checked_style(gui::StyleRefinement style) &&;
    Checkbox&& indeterminate_style(gui::StyleRefinement style) &&;
    Checkbox&& disabled(bool disabled) &&;
    Checkbox&& disabled_style(gui::StyleRefinement style) &&;
    // Applied while the checkbox has the focus, so that the keyboard's place shows.
    Checkbox&& focused_style(gui::StyleRefinement style) &&;
    Checkbox&& focus_handle(gui::FocusHandle handle) &&;
    Checkbox&& tab_index(int index) &&;
    Checkbox&& tab_stop(bool stop) &&;
    Checkbox&& label(std::string label) &&;
    Checkbox&& role(RoleSetting role) &&;
    Checkbox&& on_click(OnClick handler) &&;

    // What a click reports: true unless it is checked now.
    bool next_value() const { return m_checked != Checked::Checked; }
    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    ControlBase m_base;
    Checked m_checked { Checked::Unchecked };
    gui::StyleRefinement m_checked_style;
    gui::StyleRefinement m_indeterminate_style;
    gui::StyleRefinement m_focused_style;
    OnClick m_on_click;
};

struct ProgressValue {
    enum class Kind : std::uint8_t { Determinate, Indeterminate };
    Kind kind { Kind::Indeterminate };
    float percent { 0 };
    static ProgressValue determinate(float percent) { return { Kind::Determinate, percent }; }
};

// A progress indicator's outer box: role, label, minimum 0, maximum 100 and the value.
gui::AnyElement progress(gui::Div box, ProgressValue value, std::optional<std::string> label = {});
// The channel and the filled part: plain boxes.
gui::AnyElement progress_track(gui::Div box);
gui::AnyElement progress_indicator(gui::Div box);

} // namespace ui_base::controls
