// The language-protocol records the client reads from servers and writes back: positions,
// ranges, locations, diagnostics and commands. They are read by the program's one record
// reader (base/json's decoders, also behind the state and theme files), so every failure
// carries the same texts: "missing field `x`", "invalid type: …, expected …", and so on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/language/framing.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/result.hpp"

namespace app::language {

// Zero-based line and UTF-16 column.
struct ProtocolPosition {
    std::uint32_t line { 0 };
    std::uint32_t character { 0 };
    auto operator<=>(const ProtocolPosition&) const = default;
};

struct ProtocolRange {
    ProtocolPosition start;
    ProtocolPosition end;
    bool operator==(const ProtocolRange&) const = default;
};

struct ProtocolLocation {
    std::string uri;
    ProtocolRange range;
    bool operator==(const ProtocolLocation&) const = default;
};

// A diagnostic's code: a 32-bit integer or a text, kept apart.
using NumberOrString = std::variant<std::int32_t, std::string>;

struct DiagnosticRelatedInformation {
    ProtocolLocation location;
    std::string message;
    bool operator==(const DiagnosticRelatedInformation&) const = default;
};

struct Diagnostic {
    ProtocolRange range;
    std::optional<std::int32_t> severity;
    std::optional<NumberOrString> code;
    std::optional<std::string> code_description; // its href
    std::optional<std::string> source;
    std::string message;
    std::optional<std::vector<DiagnosticRelatedInformation>> related_information;
    std::optional<std::vector<std::int32_t>> tags;
    std::optional<Json> data; // written back as it came, member order kept
    bool operator==(const Diagnostic&) const = default;
};

struct PublishDiagnosticsParams {
    std::string uri;
    std::vector<Diagnostic> diagnostics;
    std::optional<std::int32_t> version;
};

// Replaces the text of a range; an empty range inserts, an empty text deletes.
struct TextEdit {
    ProtocolRange range;
    std::string new_text;
    bool operator==(const TextEdit&) const = default;
};

struct Command {
    std::string title;
    std::string command;
    std::optional<std::vector<Json>> arguments;
    bool operator==(const Command&) const = default;
};

// The record rules of the protocol: an array form with too many values is "invalid length
// N, expected fewer elements in array"; a URI must hold to RFC 3986's syntax.
base::Result<base::json::RecordReader> open_record(const base::json::Node& node, std::string_view name, std::size_t fields);
base::Result<void> decode_uri(const base::json::Node& node, std::string& out);

base::Result<void> decode(const base::json::Node& node, ProtocolPosition& out);
base::Result<void> decode(const base::json::Node& node, ProtocolRange& out);
base::Result<void> decode(const base::json::Node& node, ProtocolLocation& out);
base::Result<void> decode(const base::json::Node& node, NumberOrString& out);
base::Result<void> decode(const base::json::Node& node, DiagnosticRelatedInformation& out);
base::Result<void> decode(const base::json::Node& node, Diagnostic& out);
base::Result<void> decode(const base::json::Node& node, PublishDiagnosticsParams& out);
base::Result<void> decode(const base::json::Node& node, Command& out);
base::Result<void> decode(const base::json::Node& node, TextEdit& out);

// Tries the alternatives of an untagged choice in order, the first that reads winning; none:
// "data did not match any variant of untagged enum Name", the attempts' own texts dropped.
template <typename... Alternatives>
base::Result<void> decode_untagged(const base::json::Node& node, std::variant<Alternatives...>& out, std::string_view name)
{
    using base::json::decode;
    bool read = false;
    auto attempt = [&]<typename A>(A*) {
        if (read)
            return;
        A value {};
        if (decode(node, value)) {
            out = std::move(value);
            read = true;
        }
    };
    (attempt(static_cast<Alternatives*>(nullptr)), ...);
    if (!read)
        return base::fail(base::json::error_at(node.at, fmt::format("data did not match any variant of untagged enum {}", name)));
    return {};
}

// Reads one record from a parsed message value.
template <typename T>
base::Result<T> read_record(const Json& value)
{
    T out {};
    TRY(decode(base::json::to_node(value), out));
    return out;
}

Json to_json(const ProtocolPosition& position);
Json to_json(const ProtocolRange& range);
Json to_json(const Diagnostic& diagnostic);
Json to_json(const Command& command);
Json to_json(const std::optional<Command>& command); // null when none
Json to_json(const TextEdit& edit);

} // namespace app::language
