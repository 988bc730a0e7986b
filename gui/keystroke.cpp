/*
 * Reads keystroke text into modifiers plus a key name, writes it back in one fixed form, and
 * decides whether a typed keystroke satisfies a bound one. Parsing first splits off the key, then
 * consumes the modifier words from the left, then brings the key to its canonical name. Sequences
 * are split at whitespace and each part goes through the same parser, so one bad part fails the
 * whole text.
 */
#include "gui/keystroke.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace gui {

namespace {

// Canonical spellings. "space" needs a name because a literal blank separates keystrokes and is
// refused as a character key.
constexpr std::array named_keys {
    std::string_view("backspace"), std::string_view("delete"), std::string_view("down"), std::string_view("end"),
    std::string_view("enter"), std::string_view("escape"), std::string_view("home"), std::string_view("insert"),
    std::string_view("left"), std::string_view("pagedown"), std::string_view("pageup"), std::string_view("right"),
    std::string_view("space"), std::string_view("tab"), std::string_view("up"),
};

// Names of the modifier keys when pressed as keys themselves. They differ from some prefix words:
// "cmd" as a lone key becomes "platform", while "platform-" is not a valid prefix.
constexpr std::array modifier_key_names {
    std::string_view("shift"), std::string_view("control"), std::string_view("alt"),
    std::string_view("platform"), std::string_view("function"),
};

bool is_function_key(std::string_view key)
{
    // Accepts f1 to f35. The '0' test refuses "f0" and "f01", and the end check below refuses
    // trailing characters such as "f1x". A plain "f" is too short and counts as a character key.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f' || key[1] == '0')
        return false;
    int n = 0;
    auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
    return ec == std::errc() && end == key.data() + key.size() && n >= 1 && n <= 35;
}

// One code point that prints: a character key such as "a", "/", "й".
bool is_character_key(std::string_view key)
{
    auto decoded = base::utf8::decode(key, 0);
    // The first code point must span the whole key, so "ab" is refused.
    if (!decoded || decoded->length != key.size())
        return false;
    char32_t c = decoded->code_point;
    return c != U' ' && !base::utf8::is_control(c);
}

// Applies one modifier word; false for a word that names no modifier.
bool apply_modifier(std::string_view word, Modifiers& m, SecondaryModifier secondary)
{
    // Words set flags, so repeating one changes nothing: "ctrl-ctrl-a" equals "ctrl-a". Matching
    // is case-sensitive.
    if (word == "ctrl" || word == "control")
        m.control = true;
    else if (word == "alt")
        m.alt = true;
    else if (word == "shift")
        m.shift = true;
    else if (word == "fn")
        m.function = true;
    else if (word == "cmd" || word == "super" || word == "win")
        m.platform = true;
    else if (word == "secondary")
        (secondary == SecondaryModifier::Control ? m.control : m.platform) = true;
    else
        return false;
    return true;
}

// The key name a lone modifier word stands for ("ctrl" is the Control key itself).
std::optional<std::string_view> modifier_word_as_key(std::string_view word, SecondaryModifier secondary)
{
    if (word == "ctrl" || word == "control")
        return "control";
    // This view points into the caller's text, so it must be copied before that text goes away.
    if (word == "alt" || word == "shift")
        return word;
    if (word == "fn")
        return "function";
    if (word == "cmd" || word == "super" || word == "win")
        return "platform";
    if (word == "secondary")
        return secondary == SecondaryModifier::Control ? "control" : "platform";
    return std::nullopt;
}

// Folds aliases into one spelling, so that "return" and "enter" give keystrokes that compare
// equal.
base::Result<std::string> canonical_key(std::string_view key)
{
    if (key == "return")
        return std::string("enter");
    if (key == "equal")
        return std::string("=");
    for (auto name : named_keys)
        if (key == name)
            return std::string(key);
    for (auto name : modifier_key_names)
        if (key == name)
            return std::string(key);
    if (is_function_key(key) || is_character_key(key))
        return std::string(key);
    return base::fail(fmt::format("unknown key \"{}\"", key));
}

} // namespace

std::string_view secondary_modifier_prefix(SecondaryModifier which)
{
    return which == SecondaryModifier::Control ? "ctrl-" : "cmd-";
}

bool is_modifier_key_name(std::string_view key)
{
    for (auto name : modifier_key_names)
        if (key == name)
            return true;
    return false;
}

// For "ctrl-shift-a" the last dash leaves key "a" and modifiers "ctrl-shift", which the loop takes
// word by word. "ctrl--" gives the minus key with control, while "--" and "ctrl-" fail for want of
// a key and "-a" for want of a modifier.
base::Result<Keystroke> Keystroke::parse(std::string_view text, SecondaryModifier secondary)
{
    auto invalid = [&](const std::string& why) { return base::fail(fmt::format("invalid keystroke \"{}\": {}", text, why)); };
    if (text.empty())
        return base::fail("empty keystroke");

    // The key is what follows the last "-", except that the minus key itself is written
    // "-" or "ctrl--".
    std::string_view mods, key;
    if (text == "-") {
        key = text;
    } else if (text.size() >= 2 && text.substr(text.size() - 2) == "--") {
        key = "-";
        mods = text.substr(0, text.size() - 2);
        if (mods.empty())
            return invalid("missing key");
    } else {
        auto dash = text.rfind('-');
        if (dash == std::string_view::npos) {
            key = text;
        } else if (dash + 1 == text.size()) {
            return invalid("missing key after \"-\"");
        } else {
            key = text.substr(dash + 1);
            mods = text.substr(0, dash);
            if (mods.empty())
                return invalid("missing modifier before \"-\"");
        }
    }

    Keystroke out;
    while (!mods.empty()) {
        auto dash = mods.find('-');
        auto word = mods.substr(0, dash);
        if (word.empty())
            return invalid("missing modifier before \"-\"");
        if (!apply_modifier(word, out.modifiers, secondary))
            return invalid(fmt::format("unknown modifier \"{}\"", word));
        mods = dash == std::string_view::npos ? std::string_view() : mods.substr(dash + 1);
        // A dash with nothing after it would otherwise end the loop quietly and let "ctrl--a" pass
        // as "ctrl-a".
        if (dash != std::string_view::npos && mods.empty())
            return invalid("missing modifier before \"-\"");
    }

    // Comes before the canonical lookup, which doesn't know "ctrl" or "cmd". Prefixes still count:
    // "ctrl-shift" is the shift key with control held.
    if (auto as_key = modifier_word_as_key(key, secondary)) {
        out.key = std::string(*as_key);
        return out;
    }
    auto canonical = canonical_key(key);
    if (!canonical)
        return invalid(canonical.error().message());
    out.key = std::move(*canonical);
    return out;
}

base::Result<std::vector<Keystroke>> Keystroke::parse_sequence(std::string_view text, SecondaryModifier secondary)
{
    std::vector<Keystroke> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n') {
            ++i;
            continue;
        }
        auto end = text.find_first_of(" \t\n", i);
        if (end == std::string_view::npos)
            end = text.size();
        out.push_back(TRY(parse(text.substr(i, end - i), secondary)));
        i = end;
    }
    // Blank text reaches this point without a part and is an error, so a successful result holds
    // at least one keystroke.
    if (out.empty())
        return base::fail("empty keystroke");
    return out;
}

// The modifier order is fixed, whatever the source text had: "shift-ctrl-a" comes out as
// "ctrl-shift-a". "secondary" has already been resolved by then and is written as the modifier it
// stood for.
std::string Keystroke::to_string() const
{
    std::string out;
    if (modifiers.control)
        out += "ctrl-";
    if (modifiers.alt)
        out += "alt-";
    if (modifiers.shift)
        out += "shift-";
    if (modifiers.platform)
        out += "cmd-";
    if (modifiers.function)
        out += "fn-";
    out += key;
    return out;
}

// Not symmetric: this is the bound keystroke and the argument the typed one. If key and modifiers
// differ, the typed character may still match, with shift ignored since it helped produce that
// character. Typing shift and "/" with character "?" thus matches a binding of "?", but not one of
// "shift-?".
bool Keystroke::matches(const Keystroke& typed) const
{
    if (modifiers == typed.modifiers && key == typed.key)
        return true;
    if (typed.key_char && !typed.key_char->empty() && *typed.key_char == key) {
        Modifiers without_shift = typed.modifiers;
        without_shift.shift = false;
        return without_shift == modifiers;
    }
    return false;
}

// Joined by single spaces, a form the sequence parser splits again; an empty sequence gives empty
// text, which that parser refuses.
std::string to_string(const std::vector<Keystroke>& sequence)
{
    std::string out;
    for (const auto& k : sequence) {
        if (!out.empty())
            out += ' ';
        out += k.to_string();
    }
    return out;
}

} // namespace gui
