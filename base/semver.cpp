/*
 * Reads version text and npm-style range text, orders versions and tests them against ranges. Both
 * readers go through parse_partial, which yields a Partial: parse accepts it only with all three
 * numbers, while simple joins it with an operator to make an interval. parse_range splits at "||",
 * conjunction intersects the intervals within one alternative, and the results sit side by side in
 * a Range. Upper bounds made by raising a part carry the pre-release 0, the lowest there is, so
 * pre-releases of the next version stay out.
 */
#include "base/semver.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace base::semver {

namespace {

// Numbers compare by value and text byte by byte: as numbers 2 stands below 10, though the text
// "10" would sort before "2".
std::strong_ordering compare_identifiers(const Identifier& a, const Identifier& b)
{
    const auto* an = std::get_if<std::uint64_t>(&a);
    const auto* bn = std::get_if<std::uint64_t>(&b);
    if (an && bn)
        return *an <=> *bn;
    if (an)
        return std::strong_ordering::less; // numeric below alphanumeric
    if (bn)
        return std::strong_ordering::greater;
    return std::get<std::string>(a).compare(std::get<std::string>(b)) <=> 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty text, a character other than a digit and a value beyond 64 bits all give nullopt, which
// parse_partial treats as an error and identifiers treats as plain text.
std::optional<std::uint64_t> number(std::string_view digits)
{
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit))
        return std::nullopt;
    std::uint64_t out = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return out;
}

// Splits at dots and fails on an empty piece, so "rc..1", "rc." and empty text are refused.
// numeric_allowed is false for build parts, which keeps "001" as written; in a pre-release "11"
// becomes a number so that it sorts as one.
Result<std::vector<Identifier>> identifiers(std::string_view text, bool numeric_allowed)
{
    std::vector<Identifier> out;
    std::size_t at = 0;
    for (;;) {
        std::size_t dot = text.find('.', at);
        std::string_view part = text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char))
            return fail(fmt::format("invalid identifier `{}`", part));
        auto value = number(part);
        if (value && numeric_allowed)
            out.emplace_back(*value);
        else
            out.emplace_back(std::string(part));
        if (dot == std::string_view::npos)
            return out;
        at = dot + 1;
    }
}

// A version written with up to three parts, any of them "x", "X" or "*".
struct Partial {
    // A number is present only if those before it are. The dereferences in ceiling and simple
    // count on this.
    std::optional<std::uint64_t> major, minor, patch;
    std::vector<Identifier> pre;
    std::vector<Identifier> build;

    int parts() const { return !major ? 0 : !minor ? 1 : !patch ? 2 : 3; }
    // Missing parts become 0, so "1.2" gives 1.2.0. The build is dropped because it plays no role
    // in order; parse puts it back.
    Version floor() const { return Version { major.value_or(0), minor.value_or(0), patch.value_or(0), pre, {} }; }
};

// The least version above every version that starts with the given parts.
Version ceiling(const Partial& p)
{
    // Callers rule out zero parts first, as p.major is dereferenced unchecked. For "1.2" the
    // result is 1.3.0-0: as an exclusive bound it shuts out 1.3.0-alpha as well as 1.3.0.
    const std::vector<Identifier> lowest { std::uint64_t(0) };
    if (p.parts() == 1)
        return Version { *p.major + 1, 0, 0, lowest, {} };
    return Version { *p.major, *p.minor + 1, 0, lowest, {} };
}

Result<Partial> parse_partial(std::string_view text)
{
    if (!text.empty() && (text[0] == 'v' || text[0] == '='))
        text.remove_prefix(1);
    Partial out;
    std::string_view core = text;
    // The build is cut off before the search for a hyphen, since it may contain one: "1.2.3+a-b"
    // has no pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        out.build = TRY(identifiers(core.substr(plus + 1), false));
        core = core.substr(0, plus);
    }
    std::optional<std::string_view> pre;
    if (auto hyphen = core.find('-'); hyphen != std::string_view::npos) {
        pre = core.substr(hyphen + 1);
        core = core.substr(0, hyphen);
    }
    std::optional<std::uint64_t>* slots[] = { &out.major, &out.minor, &out.patch };
    std::size_t at = 0;
    bool wildcard = false;
    for (int index = 0; index < 3; ++index) {
        std::size_t dot = core.find('.', at);
        std::string_view part = core.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at);
        if (part == "x" || part == "X" || part == "*") {
            wildcard = true;
        } else {
            auto value = number(part);
            // After a wildcard only wildcards may follow: "1.x.x" counts as one part, "1.x.3"
            // fails.
            if (!value || wildcard)
                return fail(fmt::format("invalid version `{}`", text));
            *slots[index] = *value;
        }
        if (dot == std::string_view::npos)
            break;
        if (index == 2)
            return fail(fmt::format("invalid version `{}`", text));
        at = dot + 1;
    }
    if (pre) {
        // A pre-release needs all three numbers, so "1.2-beta" fails.
        if (out.parts() != 3)
            return fail(fmt::format("invalid version `{}`", text));
        out.pre = TRY(identifiers(*pre, true));
    }
    return out;
}

Interval any() { return Interval {}; }
// Both bounds exclude the same version, which Interval::empty reports as empty, so intersect turns
// it into nullopt.
Interval nothing()
{
    return Interval { Bound { Version {}, false }, Bound { Version {}, false } };
}
Interval at_least(Version v, bool inclusive = true) { return Interval { Bound { std::move(v), inclusive }, std::nullopt }; }
Interval below(Version v, bool inclusive = false) { return Interval { std::nullopt, Bound { std::move(v), inclusive } }; }
Interval between(Version low, Version high)
{
    return Interval { Bound { std::move(low), true }, Bound { std::move(high), false } };
}

// One comparator, tilde, caret or bare partial as an interval.
Result<Interval> simple(std::string_view text)
{
    std::string_view op;
    // Longer operators come before their own prefixes. With ">" tried first, ">=1.2" would split
    // into ">" and "=1.2", and parse_partial would quietly skip the "=".
    for (std::string_view candidate : { ">=", "<=", ">", "<", "=", "~>", "~", "^" }) {
        if (text.starts_with(candidate)) {
            op = candidate;
            break;
        }
    }
    text.remove_prefix(op.size());
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    auto p = TRY(parse_partial(text));
    const int parts = p.parts();

    if (op == "" || op == "=") {
        if (parts == 0)
            return any();
        if (parts == 3)
            return Interval { Bound { p.floor(), true }, Bound { p.floor(), true } };
        return between(p.floor(), ceiling(p));
    }
    if (op == ">=")
        return parts == 0 ? any() : at_least(p.floor());
    if (op == ">") {
        if (parts == 0)
            return nothing();
        if (parts == 3)
            return at_least(p.floor(), false);
        // The whole of "1.2" is passed over, so >1.2 starts at 1.3.0. The ceiling 1.3.0-0 loses
        // its pre-release, or 1.3.0-alpha would match.
        Version next = ceiling(p);
        next.pre.clear();
        return at_least(next);
    }
    if (op == "<") {
        if (parts == 0)
            return nothing();
        // <1.2 must leave out the pre-releases of 1.2.0 too, so its bound becomes 1.2.0-0. A full
        // version keeps the pre-release it was written with.
        Version floor = p.floor();
        if (parts < 3)
            floor.pre = { std::uint64_t(0) };
        return below(floor);
    }
    if (op == "<=") {
        if (parts == 0)
            return any();
        if (parts == 3)
            return below(p.floor(), true);
        return below(ceiling(p));
    }
    if (op == "~" || op == "~>") {
        if (parts == 0)
            return any();
        // The patch number may grow but not the minor one: ~1.2.3 runs from 1.2.3 to below
        // 1.3.0-0. With one part, ~1 runs to below 2.0.0-0.
        Partial upper = p;
        if (parts >= 2)
            upper.patch.reset();
        return between(p.floor(), ceiling(upper));
    }
    // Caret: the left-most non-zero part stays.
    if (parts == 0)
        return any();
    const std::vector<Identifier> lowest { std::uint64_t(0) };
    Version high;
    // ^1.2.3 ends below 2.0.0-0, ^0.2.3 below 0.3.0-0 and ^0.0.3 below 0.0.4-0. The tests on parts
    // settle partial versions made of zeros: ^0 ends below 1.0.0-0 and ^0.0 below 0.1.0-0. They
    // also keep the later branches from dereferencing a missing minor or patch.
    if (*p.major > 0 || parts == 1)
        high = Version { *p.major + 1, 0, 0, lowest, {} };
    else if (*p.minor > 0 || parts == 2)
        high = Version { 0, *p.minor + 1, 0, lowest, {} };
    else
        high = Version { 0, 0, *p.patch + 1, lowest, {} };
    return between(p.floor(), high);
}

std::vector<std::string_view> split_spaces(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Reads one alternative. nullopt means well-formed text that no version can satisfy, as opposed to
// a failure; text without words gives any().
Result<std::optional<Interval>> conjunction(std::string_view text)
{
    auto words = split_spaces(text);
    // An operator written apart from its version (">= 1.2") joins the next word.
    std::vector<std::string> tokens;
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string token(words[i]);
        if (i + 1 < words.size() && std::all_of(token.begin(), token.end(), [](char c) {
                return c == '<' || c == '>' || c == '=' || c == '~' || c == '^';
            }))
            token += words[++i];
        tokens.push_back(std::move(token));
    }
    // Only a hyphen standing alone between two words makes a range; the one in "1.2.3-beta" is
    // inside a word. "1.2 - 2.3" runs from 1.2.0 to below 2.4.0-0, "1.2 - 2.3.4" includes 2.3.4,
    // and "*" leaves its side open.
    if (tokens.size() == 3 && tokens[1] == "-") {
        auto low = TRY(parse_partial(tokens[0]));
        auto high = TRY(parse_partial(tokens[2]));
        Interval out;
        if (low.parts() > 0)
            out.lower = Bound { low.floor(), true };
        if (high.parts() == 3)
            out.upper = Bound { high.floor(), true };
        else if (high.parts() > 0)
            out.upper = Bound { ceiling(high), false };
        if (out.empty())
            return std::optional<Interval> {};
        return std::optional<Interval>(out);
    }
    std::optional<Interval> out = any();
    for (const auto& token : tokens) {
        // Words are still read after the intersection has become empty, so a malformed one further
        // on fails the range.
        auto next = TRY(simple(token));
        if (out)
            out = intersect(*out, next);
    }
    return out;
}

} // namespace

// Numbers decide first, then pre-releases identifier by identifier; if one list is the beginning
// of the other, the longer is higher. So 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0.
std::strong_ordering Version::operator<=>(const Version& other) const
{
    if (auto c = major <=> other.major; c != 0)
        return c;
    if (auto c = minor <=> other.minor; c != 0)
        return c;
    if (auto c = patch <=> other.patch; c != 0)
        return c;
    if (pre.empty() != other.pre.empty())
        return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
        if (auto c = compare_identifiers(pre[i], other.pre[i]); c != 0)
            return c;
    }
    return pre.size() <=> other.pre.size();
}

std::string Version::text() const
{
    const auto join = [](const std::vector<Identifier>& ids) {
        std::string out;
        for (const auto& id : ids) {
            if (!out.empty())
                out += '.';
            if (const auto* n = std::get_if<std::uint64_t>(&id))
                out += std::to_string(*n);
            else
                out += std::get<std::string>(id);
        }
        return out;
    };
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty())
        out += "-" + join(pre);
    if (!build.empty())
        out += "+" + join(build);
    return out;
}

Result<Version> parse(std::string_view text)
{
    if (text.size() > 256)
        return fail("version text is longer than 256 characters");
    auto partial = TRY(parse_partial(text));
    // The prefixes are tested on the original text because parse_partial skips them: ranges may
    // use them, single versions may not.
    if (partial.parts() != 3 || text.starts_with('=') || text.starts_with('v'))
        return fail(fmt::format("invalid version `{}`", text));
    Version out = partial.floor();
    out.build = std::move(partial.build);
    return out;
}

bool Interval::contains(const Version& version) const
{
    if (lower && (lower->inclusive ? version < lower->version : version <= lower->version))
        return false;
    if (upper && (upper->inclusive ? version > upper->version : version >= upper->version))
        return false;
    return true;
}

bool Interval::empty() const
{
    if (!lower || !upper)
        return false;
    auto order = lower->version <=> upper->version;
    // Equal ends hold one version if both include it, and none otherwise.
    return order > 0 || (order == 0 && !(lower->inclusive && upper->inclusive));
}

// The higher lower bound and the lower upper bound win. On a tie the version is included only if
// both sides include it, so >=1.2.0 with >1.2.0 gives >1.2.0. An absent bound gives way to the
// other, and nullopt means no overlap.
std::optional<Interval> intersect(const Interval& a, const Interval& b)
{
    Interval out;
    if (!a.lower || !b.lower) {
        out.lower = a.lower ? a.lower : b.lower;
    } else {
        auto order = a.lower->version <=> b.lower->version;
        out.lower = order > 0 ? a.lower : order < 0 ? b.lower : Bound { a.lower->version, a.lower->inclusive && b.lower->inclusive };
    }
    if (!a.upper || !b.upper) {
        out.upper = a.upper ? a.upper : b.upper;
    } else {
        auto order = a.upper->version <=> b.upper->version;
        out.upper = order < 0 ? a.upper : order > 0 ? b.upper : Bound { a.upper->version, a.upper->inclusive && b.upper->inclusive };
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

bool Range::contains(const Version& version) const
{
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [&](const Interval& interval) { return interval.contains(version); });
}

Result<Range> parse_range(std::string_view text)
{
    if (text.size() > 1024)
        return fail("version range is longer than 1024 characters");
    Range out;
    std::size_t at = 0;
    for (;;) {
        std::size_t bar = text.find("||", at);
        std::string_view part = text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at);
        for (char c : part) {
            // split_spaces cuts at ' ' only, so other white space is refused here.
            if (c == '\t' || c == '\n' || c == '\r')
                return fail(fmt::format("invalid version range `{}`", text));
        }
        auto interval = TRY_CONTEXT(conjunction(part), fmt::format("invalid version range `{}`", text));
        // An alternative that nothing can satisfy is left out: ">2 <1 || 3" keeps only the
        // interval of "3", and ">2 <1" alone leaves a range that contains nothing.
        if (interval)
            out.alternatives.push_back(std::move(*interval));
        if (bar == std::string_view::npos)
            break;
        at = bar + 2;
    }
    return out;
}

} // namespace base::semver
