// The display sanitiser for names shown in panels, tabs and messages: control characters
// become control pictures, bidirectional and invisible characters become "⟨U+XXXX⟩".
// Also the warning shown for such names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app::panels {

// `Lenient` leaves tab, line feed and carriage return as they are.
enum class DisplayMode { Strict, Lenient };

// Input that is not valid UTF-8 is made lossy (U+FFFD) first.
std::string display_safe_name(std::string_view name, DisplayMode mode = DisplayMode::Strict);

// One warning text by priority, or none.
std::optional<std::string> name_warning(std::string_view name);

} // namespace app::panels
