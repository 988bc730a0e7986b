// The one-time start-up of the widget base library: its globals (base theme, shared widget
// state, reduced-motion watcher, right-to-left flag, focus-trap registry, the inline layout
// cache purge) and its key bindings, 101 of them in 14 key contexts. The component library's
// initialisation calls it before the first window opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/keymap.hpp"

namespace gui {
class App;
}

namespace ui_base {

void init(gui::App& app);

// True when the interface is laid out right to left (decided once, at start-up).
bool layout_is_rtl(const gui::App& app);

struct RtlLayout {
    bool rtl { false };
};

// The language codes written right to left.
inline constexpr std::string_view rtl_languages[] = { "ar", "ckb", "dv", "fa", "he", "iw", "ks", "ps", "sd", "ug",
    "ur", "yi" };

// The system locale from LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG, in that
// order; empty values and "C" or "POSIX" count as none.
using GetEnv = std::optional<std::string> (*)(const char*);
std::optional<std::string> system_locale(GetEnv getenv);
bool locale_is_rtl(std::optional<std::string_view> locale);

// The key bindings, group by group in registration order; "ctrl-enter" follows the
// platform's secondary modifier.
struct KeyBindingGroup {
    std::string_view name;
    std::vector<gui::KeyBinding> bindings;
};
std::vector<KeyBindingGroup> key_binding_groups(gui::SecondaryModifier secondary);

} // namespace ui_base
