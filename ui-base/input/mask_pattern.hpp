// Input masks of single-line fields: fixed-shape patterns (phone numbers, dates) and
// decimal numbers with grouping. The input's replacement path cleans, validates and
// re-formats the whole text through them; the blur handling clamps numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui_base::input::mask_pattern {

// One pattern position: a Unicode scalar value is a literal, the values above the
// Unicode range are the placeholder kinds.
struct MaskToken {
    std::uint32_t value { 0 };

    static constexpr std::uint32_t digit = 0x110000;
    static constexpr std::uint32_t letter = 0x110001;
    static constexpr std::uint32_t letter_or_digit = 0x110002;
    static constexpr std::uint32_t any = 0x110003;

    static constexpr MaskToken Digit() { return { digit }; }
    static constexpr MaskToken Letter() { return { letter }; }
    static constexpr MaskToken LetterOrDigit() { return { letter_or_digit }; }
    static constexpr MaskToken Any() { return { any }; }
    static constexpr MaskToken Literal(char32_t c) { return { static_cast<std::uint32_t>(c) }; }

    bool is_literal() const { return value < digit; }
    bool operator==(const MaskToken&) const = default;
};

struct PatternMask {
    std::vector<MaskToken> tokens;
    bool operator==(const PatternMask&) const = default;
};

struct NumberMask {
    std::optional<std::uint32_t> fraction_digits {};
    std::optional<char32_t> separator {};
    bool operator==(const NumberMask&) const = default;
};

class MaskPattern {
public:
    MaskPattern() = default;
    MaskPattern(PatternMask pattern)
        : m_value(std::move(pattern))
    {
    }
    MaskPattern(NumberMask number)
        : m_value(number)
    {
    }

    bool is_none() const { return std::holds_alternative<std::monostate>(m_value); }
    const PatternMask* pattern() const { return std::get_if<PatternMask>(&m_value); }
    const NumberMask* number() const { return std::get_if<NumberMask>(&m_value); }
    bool operator==(const MaskPattern&) const = default;

    static bool matches(MaskToken token, char32_t c);
    // Number masks normalise full-width digits and signs; every mask drops LF, CR and TAB.
    std::string clean_inserted(std::string_view text) const;
    // The mask's own check of a whole text (the validator and the regular expression are
    // the input's).
    bool accepts(std::string_view text) const;
    std::string format(std::string_view text) const;
    std::string unmask(std::string_view text) const;
    // Pattern masks: literals kept, placeholders shown as '_'.
    std::optional<std::string> placeholder() const;

private:
    std::variant<std::monostate, PatternMask, NumberMask> m_value;
};

std::optional<char32_t> number_char_normalize(char32_t c);

// The shortest decimal text that reads back as `value` ("5", "2.5").
std::string shortest_decimal(double value);

} // namespace ui_base::input::mask_pattern
