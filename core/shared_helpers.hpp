// Small helpers that other subsystems call: the orderings of sorted lists in the language
// features and the runtime manager, the answer to a language server's configuration
// request, and the display titles of the remote protocols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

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

// The value for one item of a "workspace/configuration" request: its "section" walked
// through the settings one "."-separated member at a time; null for a missing member;
// the whole settings object for a missing, non-string or empty section.
nlohmann::json configuration_item_value(const nlohmann::json& item, const nlohmann::json& settings);

// One value per requested item, in request order.
nlohmann::json configuration_reply(const nlohmann::json& items, const nlohmann::json& settings);

enum class RemoteProtocol : std::uint8_t { Ftp, Webdav, Smb, S3 };

// "FTP / FTPS", "WebDAV", "SMB", "S3".
const char* protocol_title(RemoteProtocol protocol);

} // namespace core
