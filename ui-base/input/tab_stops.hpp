// The tab stops of the snippet an input is filling in: where each numbered stop stands,
// the choices it offers and which one is current. They follow every edit of the input
// and end the snippet when an edit falls outside the current stop.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui-base/input/snippets.hpp"

namespace ui_base::input::tab_stops {

using ::text::ByteCount;
using ::text::ByteRange;

struct TabStops {
    std::map<std::uint32_t, std::vector<ByteRange>> stops;
    std::map<std::uint32_t, std::vector<std::string>> choices;
    std::uint32_t current { 0 };

    // False when the edit of [s, e) with `inserted_len` new bytes lies outside the current
    // stop: the snippet then ends. Fatal ("no entry found for key") when `current` has no
    // stop.
    bool follow_edit(ByteRange edit, ByteCount inserted_len);
};

} // namespace ui_base::input::tab_stops
