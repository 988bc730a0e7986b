// Property lists, the format of TextMate themes and grammars: the XML, binary ("bplist00") and
// ASCII encodings read into one value tree, and that tree as JSON. Used by the colour themes
// and by the grammars extensions contribute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::themes {

// A property-list value of a TextMate theme: text (strings, numbers, dates and data are kept as
// their text), a dictionary in document order, an array, or a boolean.
struct Plist {
    enum class Kind : std::uint8_t { Text, Dict, Array, Bool } kind { Kind::Text };
    std::string text;
    std::vector<std::pair<std::string, Plist>> dict;
    std::vector<Plist> array;
    bool boolean { false };
};

base::Result<Plist> read_xml_property_list(std::string_view text);
base::Result<Plist> read_binary_property_list(std::string_view data);
base::Result<Plist> read_ascii_property_list(std::string_view text);
// Dictionaries become objects (a key given twice keeps its last value), arrays arrays,
// booleans booleans and everything else its text.
base::json::Value property_list_json(const Plist& value);

} // namespace app::themes
