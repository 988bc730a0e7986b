// Keystroke labels: the text of a keystroke as users read it on Linux ("Ctrl+Shift+P"), drawn
// bare or as a small key cap. Menus show their shortcut column with it; key-binding views use
// the same text.
#pragma once

#include <optional>
#include <string>

#include "gui/keystroke.hpp"
#include "gui/styled.hpp"

namespace gui {
class AnyElement;
class App;
class Window;
struct KeyBinding;
} // namespace gui

namespace ui_components {

enum class KbdAppearance { Bare, KeyCap };

class Kbd : public gui::Styled<Kbd> {
public:
    explicit Kbd(gui::Keystroke keystroke)
        : m_keystroke(std::move(keystroke))
    {
    }
    // The key cap of a binding's first keystroke; none for a binding without keystrokes.
    static std::optional<Kbd> from_binding(const gui::KeyBinding& binding);
    // Modifier words in a fixed order, then the key's display name, joined by "+".
    static std::string format_keystroke(const gui::Keystroke& keystroke);

    Kbd&& appearance(KbdAppearance appearance) &&;
    Kbd&& outline(bool outline = true) &&;

    gui::StyleRefinement& style() { return m_style; }
    const gui::Keystroke& keystroke() const { return m_keystroke; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    gui::Keystroke m_keystroke;
    KbdAppearance m_appearance { KbdAppearance::KeyCap };
    bool m_outline { false };
};

} // namespace ui_components
