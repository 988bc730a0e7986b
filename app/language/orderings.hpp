// Orderings of the sorted lists in the language features (ranges, severities) and of the
// Node.js executables the runtime manager discovers for language servers and hosts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app::language {

// A range of the language protocol: lines and UTF-16 characters.
struct LineRange {
    std::uint32_t start_line { 0 };
    std::uint32_t start_character { 0 };
    std::uint32_t end_line { 0 };
    std::uint32_t end_character { 0 };
};

// Ascending by start line, start character, end line, end character.
bool compare_ranges(const LineRange& a, const LineRange& b);

// Severities 0 to 3 in the order 1, 2, 3, 0.
bool compare_severity(std::uint8_t a, std::uint8_t b);

struct SemanticVersion {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::vector<std::string> pre_release; // dot-separated identifiers; empty for a release
};

// A discovered Node.js executable.
struct NodeCandidate {
    SemanticVersion version;
    std::uint8_t flag { 0 };
};

// Higher version first (semantic-version order, a pre-release below its release); equal
// versions put the candidate with flag 0 first.
bool compare_node_candidates(const NodeCandidate& a, const NodeCandidate& b);

} // namespace app::language
