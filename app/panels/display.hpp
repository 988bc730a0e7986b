// The display sanitiser for names shown in panels, tabs and messages: control characters
// become control pictures, bidirectional and invisible characters become "⟨U+XXXX⟩".
// Also the warning shown for such names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace app::panels {

// `Lenient` leaves tab, line feed and carriage return as they are.
enum class DisplayMode { Strict, Lenient };

// Input that is not valid UTF-8 is made lossy (U+FFFD) first.
std::string display_safe_name(std::string_view name, DisplayMode mode = DisplayMode::Strict);

// One warning text by priority, or none.
std::optional<std::string> name_warning(std::string_view name);

// A safe display form that borrows the name when nothing in it needs escaping, so rows
// redrawn every frame cost no allocation; `view` stays valid while the name and this
// value live.
class SafeDisplay {
public:
    explicit SafeDisplay(std::string_view borrowed)
        : m_text(borrowed)
    { }
    explicit SafeDisplay(std::string owned)
        : m_text(std::move(owned))
    { }
    std::string_view view() const
    {
        if (auto borrowed = std::get_if<std::string_view>(&m_text))
            return *borrowed;
        return std::get<std::string>(m_text);
    }
    bool borrowed() const { return std::holds_alternative<std::string_view>(m_text); }
    std::string str() const { return std::string(view()); }

private:
    std::variant<std::string_view, std::string> m_text;
};

// Single-line form (every control character escaped) and multi-line form (tab, line
// feed and carriage return kept), with the same rules as `display_safe_name`.
SafeDisplay safe_display_name(std::string_view name);
SafeDisplay safe_display_text(std::string_view name);

// The character classes behind the display form.
bool is_bidi_control(char32_t c);
bool is_joining_script(std::optional<char32_t> c);
bool is_invisible_char(char32_t c, std::optional<char32_t> previous, std::optional<char32_t> next);

} // namespace app::panels
