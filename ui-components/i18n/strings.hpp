// The component library's own short texts (menu labels of inputs, placeholders, button texts) in
// the locales it ships, compiled into the program. Components ask by dotted key ("Input.Copy");
// the answer falls back through shorter locales to English, and a missing key shows itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"

namespace ui_components::i18n {

// Key → text, both borrowed from the embedded table.
using KeyMap = std::unordered_map<std::string_view, std::string_view>;

// The table form: "<count>;" then per record "<key bytes>,<text bytes>;<key><text>".
base::Result<KeyMap> parse_table(std::string_view table);

// The embedded table of a locale ("en", "pt-BR", …); empty when the program has none.
std::string_view embedded_table(std::string_view locale);

// The text of `key` in `locale`, trying ever shorter locales and then English.
std::optional<std::string_view> lookup(std::string_view locale, std::string_view key);

// The process-wide locale of component texts; "en" unless someone sets another.
std::string current_locale();
void set_current_locale(std::string locale);

// The text of `key` in the current locale, or the key itself when no table has it.
std::string label(std::string_view key);

} // namespace ui_components::i18n
