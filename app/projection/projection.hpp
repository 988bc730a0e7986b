// Projected documents: a source document in a language the TypeScript server does not know,
// as the one TSX document the server is given, with the spans that tie the two texts
// together and the import specifiers rewritten to files the server can open. Positions map
// between the texts only exactly: a position that does not convert back to itself, a range
// inside a rewritten specifier or a range that two spans hold maps to nothing, and the reply
// item that carries it is dropped. Used by the language sessions on their own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/language/records.hpp"
#include "app/language/span_table.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::language {
// A byte range takes no member besides "start" and "end"; both are also read from the
// arrays [start, end] and [source, generated].
base::Result<void> decode(const base::json::Node& node, ByteRange& out);
base::Result<void> decode(const base::json::Node& node, Span& out);
} // namespace app::language

namespace app::projection {

using language::ByteRange;
using language::Json;
using language::ProtocolPosition;
using language::ProtocolRange;
using language::Span;

// One generated document of a provider.
struct Output {
    std::string id;
    std::string language;
    std::string text;
    std::vector<Span> spans;
    bool operator==(const Output&) const = default;
};

struct ProjectionDiagnostic {
    ByteRange range; // of the source text
    std::string message;
    bool operator==(const ProjectionDiagnostic&) const = default;
};

struct Metadata {
    std::vector<ByteRange> imports; // specifiers in the generated text, without their quotes
    std::vector<ProjectionDiagnostic> diagnostics;
    std::optional<ByteRange> component; // what stands for the source component as a whole
    bool operator==(const Metadata&) const = default;
};

struct ProjectionResult {
    std::vector<Output> outputs;
    Metadata metadata;
};

// The JSON forms: objects by name or arrays in member order.
base::Result<void> decode(const base::json::Node& node, Output& out);
base::Result<void> decode(const base::json::Node& node, ProjectionDiagnostic& out);
base::Result<void> decode(const base::json::Node& node, Metadata& out);

// Advanced by its owner to cancel every run that started under an earlier value.
using CancelToken = std::shared_ptr<std::atomic<std::uint64_t>>;

// A native program or a script that projects source documents. Shared between the record
// of an open document and those of the files it imports.
class ProjectionProvider {
public:
    virtual ~ProjectionProvider() = default;
    virtual std::shared_ptr<const ProjectionProvider> with_cancel_token(CancelToken token) const = 0;
    virtual base::Result<std::vector<Output>> project_outputs(const std::filesystem::path& path,
                                                              std::string_view text) const
    {
        auto result = TRY(project(path, text));
        return std::move(result.outputs);
    }
    // `path` is the source file; `text` its whole text.
    virtual base::Result<ProjectionResult> project(const std::filesystem::path& path, std::string_view text) const = 0;
};

// Line starts of a text, for converting byte offsets and protocol positions.
class LineIndex {
public:
    LineIndex() = default;
    explicit LineIndex(std::string_view text);
    std::size_t line_count() const { return m_starts.size(); }
    std::size_t line_start(std::size_t line) const { return m_starts[line]; }
    // End of the line's content (before its line feed, and a carriage return before that).
    std::size_t line_end(std::string_view text, std::size_t line) const;

private:
    std::vector<std::size_t> m_starts { 0 };
};

// The line and UTF-16 column of a byte offset (clamped to the text and back to a
// character boundary).
ProtocolPosition position_at_offset(std::string_view text, const LineIndex& lines, std::size_t offset);
// The offset of `position` only when the line exists and the offset converts back to the very
// same position: a column past the end of its line or between two halves of a surrogate pair
// maps to nothing.
std::optional<std::size_t> offset_at_position_exact(std::string_view text, const LineIndex& lines,
                                                    ProtocolPosition position);

struct ProjectionRequest {
    std::filesystem::path path;
    std::string text;
};

struct ProjectedImport {
    std::filesystem::path path; // the resolved module, canonical
    std::uint64_t start { 0 };  // the specifier in the generated text
    std::uint64_t end { 0 };
    bool operator==(const ProjectedImport&) const = default;
};

// A specifier as generated and its replacement in the projected text; in increasing order.
struct ImportRewrite {
    std::uint64_t generated_start { 0 };
    std::uint64_t generated_end { 0 };
    std::uint64_t projected_start { 0 };
    std::uint64_t projected_end { 0 };
    bool operator==(const ImportRewrite&) const = default;
};

// The provider's output together with the request it answers.
struct TaggedOutput {
    Output output;
    std::shared_ptr<const ProjectionRequest> request;
};

// What a session keeps for one projected document. Replaced whole, never edited.
struct ProjectedDocument {
    Metadata metadata;
    std::string projected_text;
    LineIndex projected_lines;
    std::vector<ProjectedImport> imports;
    std::vector<ImportRewrite> rewrites;
    std::string uri; // of the source document
    std::optional<std::filesystem::path> root;
    // The output, or the message of a projection that failed.
    std::variant<TaggedOutput, std::string> output;
    std::shared_ptr<const ProjectionProvider> provider;
    std::shared_ptr<const ProjectionRequest> request;
    LineIndex source_lines;

    const Output* current_output() const;
    const std::string* failure() const { return std::get_if<std::string>(&output); }
};

inline constexpr std::string_view failed_projection_text = "export {};";

// Projects `text` (the document at the local file URI `uri`) and rewrites its import
// specifiers to relative paths of files inside `root` of the source's own file type. Fails
// only for a URI that is no local file ("Expected local projection"); a provider that fails
// gives a record whose text is "export {};" and whose mapping holds nothing.
base::Result<ProjectedDocument> resolve_projection_imports(std::shared_ptr<const ProjectionProvider> provider,
                                                           std::string_view uri, std::string text,
                                                           const std::optional<std::filesystem::path>& root);

enum class RewriteDirection { ProjectedToGenerated, GeneratedToProjected };

struct MappedOffset {
    bool exact { true };
    std::uint64_t offset { 0 };
    bool operator==(const MappedOffset&) const = default;
};

MappedOffset map_through_rewrites(const std::vector<ImportRewrite>& rewrites, std::uint64_t offset,
                                  RewriteDirection direction);

// A range of the projected text as a range of the source, or none.
std::optional<ProtocolRange> map_range_to_source(const ProjectedDocument& document, ProtocolRange range);

// The other way: the generated ranges of every span whose source holds the whole range.
std::vector<ByteRange> map_source_range_to_generated(const ProjectedDocument& document, ByteRange range);

// Reply items rewritten in place; false drops the item. A null document is one without
// projection: the value stays as it is.
bool remap_range_value(const ProjectedDocument* document, Json& value);
bool remap_range_value_outside_rewrites(const ProjectedDocument* document, Json& value);
bool remap_text_edit_value(const ProjectedDocument* document, Json& value);

// The documents a session knows by server URI: none when it knows none there, a null
// pointer for one without projection.
using ProjectedLookup = std::function<std::optional<const ProjectedDocument*>(std::string_view uri)>;

// A `Location` or `LocationLink` of a reply, pointed at the source document where its target
// is projected.
bool remap_location_value(const ProjectedLookup& lookup, const ProjectedDocument* requesting, Json& value);

// The resolved imports of a record, each with a share of the record's provider.
std::vector<std::pair<std::filesystem::path, std::shared_ptr<const ProjectionProvider>>>
collect_projected_imports(const ProjectedDocument& document);

} // namespace app::projection
