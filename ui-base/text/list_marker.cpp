/*
 * Builds the marker strings from their arguments alone, keeping no state between calls.
 */
#include "ui-base/text/list_marker.hpp"

#include <algorithm>
#include <limits>

namespace ui_base::text {

std::string numbered_marker(std::optional<uint32_t> start, uint64_t index, Numbering numbering)
{
    constexpr uint64_t max = std::numeric_limits<uint32_t>::max();
    uint64_t first = start.value_or(1);
    // Clamping the index first keeps the sum from wrapping in 64 bits.
    uint64_t n = index > max ? max : std::min<uint64_t>(first + index, max);
    // Letters have no zero, so a list starting at 0 stays decimal for each item.
    if (numbering == Numbering::Decimal || (start && *start == 0))
        return std::to_string(n) + ". ";
    // Bijective base 26: 1 is a, 26 z, 27 aa, 702 zz, 703 aaa.
    char base = numbering == Numbering::UpperLetters ? 'A' : 'a';
    std::string letters;
    while (n > 0) {
        // The decrement gives digits 0 to 25: 28 yields b, then a, hence "ab".
        --n;
        letters.insert(letters.begin(), static_cast<char>(base + n % 26));
        n /= 26;
    }
    return letters + ". ";
}

std::string bullet_marker(uint64_t depth)
{
    static const char* const bullets[] = { "\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x80\xA3",
                                           "\xE2\x81\x83" };
    return std::string(bullets[std::min<uint64_t>(depth, 4)]) + " ";
}

} // namespace ui_base::text
