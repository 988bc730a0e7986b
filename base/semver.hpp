// Semantic versions (major.minor.patch with pre-release and build parts) and the version ranges
// that package.json files write in `engines`, in npm's range grammar: comparators, caret and
// tilde ranges, x-ranges and partial versions, hyphen ranges, "*" and alternatives joined by
// "||". A range is held as alternatives, each one interval, so that ranges can be intersected.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace base::semver {

// Numeric or alphanumeric.
using Identifier = std::variant<std::uint64_t, std::string>;

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<Identifier> pre;
    std::vector<Identifier> build;

    // Precedence: build identifiers ignored; a release above its pre-releases.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }

    std::string text() const;
};

// "22.15.0", "1.0.0-rc.1+build.5". At most 256 characters.
Result<Version> parse(std::string_view text);

struct Bound {
    Version version;
    bool inclusive { true };
};

// The versions between two bounds; an absent bound is open.
struct Interval {
    std::optional<Bound> lower;
    std::optional<Bound> upper;

    bool contains(const Version& version) const;
    bool empty() const;
};

std::optional<Interval> intersect(const Interval& a, const Interval& b);

struct Range {
    std::vector<Interval> alternatives;

    bool contains(const Version& version) const;
};

Result<Range> parse_range(std::string_view text);

} // namespace base::semver
