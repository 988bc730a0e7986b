/*
 * Turns a provider's output into the text the server is given and maps positions of that text back
 * to the source. Three texts are involved: the source, the generated text, and the projected text,
 * which differs from the generated one only in its rewritten import specifiers.
 * resolve_projection_imports builds the record with its rewrites and line indexes;
 * map_range_to_source goes from projected to generated through the rewrites, then to the source
 * through the spans. The remap functions apply this to the JSON of server replies, and the decode
 * functions read what a provider returns.
 */
#include "app/projection/projection.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/projection/module_resolver.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/json_record.hpp"
#include "base/utf8.hpp"

namespace app::language {

using base::json::Node;

base::Result<void> decode(const Node& node, ByteRange& out)
{
    // This runs before the reader, so an object with an unknown field reports that field even when
    // start or end is missing as well.
    if (node.kind == Node::Kind::Object) {
        for (const auto& member : node.members)
            if (member.key != "start" && member.key != "end")
                return base::fail(base::json::error_at(
                    member.at, fmt::format("unknown field `{}`, expected `start` or `end`", member.key)));
    }
    auto record = TRY(base::json::RecordReader::open(node, "ByteRange", 2));
    TRY(record.field(0, "start", out.start));
    TRY(record.field(1, "end", out.end));
    return {};
}

base::Result<void> decode(const Node& node, Span& out)
{
    auto record = TRY(base::json::RecordReader::open(node, "Span", 2));
    TRY(record.field(0, "source", out.source));
    TRY(record.field(1, "generated", out.generated));
    return {};
}

} // namespace app::language

namespace app::projection {

namespace fs = std::filesystem;
using base::json::Node;
using base::json::Presence;

base::Result<void> decode(const Node& node, Output& out)
{
    auto record = TRY(base::json::RecordReader::open(node, "Output", 4));
    TRY(record.field(0, "id", out.id));
    TRY(record.field(1, "language", out.language));
    TRY(record.field(2, "text", out.text));
    TRY(record.field(3, "spans", out.spans));
    return {};
}

base::Result<void> decode(const Node& node, ProjectionDiagnostic& out)
{
    // The length is checked first because both items are indexed directly below.
    TRY(base::json::expect_tuple(node, 2));
    TRY(decode(node.items[0], out.range));
    TRY(base::json::decode(node.items[1], out.message));
    return {};
}

base::Result<void> decode(const Node& node, Metadata& out)
{
    auto record = TRY(base::json::RecordReader::open(node, "Metadata", 3));
    TRY(record.field(0, "imports", out.imports));
    TRY(record.field(1, "diagnostics", out.diagnostics));
    TRY(record.field(2, "component", out.component, Presence::MayBeAbsent));
    return {};
}

// ---- Lines and positions -------------------------------------------------------

LineIndex::LineIndex(std::string_view text)
{
    // The list already begins with 0, so an empty text has one line. "a\nb\n" gives the starts 0,
    // 2 and 4: a final line feed opens an empty last line.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            m_starts.push_back(i + 1);
}

std::size_t LineIndex::line_end(std::string_view text, std::size_t line) const
{
    if (line + 1 < m_starts.size())
        return m_starts[line + 1] - 1;
    return text.size();
}

ProtocolPosition position_at_offset(std::string_view text, const LineIndex& lines, std::size_t offset)
{
    offset = std::min(offset, text.size());
    offset = base::utf8::floor_boundary(text, offset);
    std::size_t lo = 0;
    std::size_t hi = lines.line_count();
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (lines.line_start(mid) <= offset)
            lo = mid;
        else
            hi = mid;
    }
    std::uint32_t column = 0;
    for (std::size_t i = lines.line_start(lo); i < offset;) {
        std::size_t length = base::utf8::sequence_length(static_cast<unsigned char>(text[i]));
        // Four-byte UTF-8 sequences are the characters that take two UTF-16 units; shorter ones
        // take one.
        column += length == 4 ? 2 : 1;
        i += length;
    }
    return { static_cast<std::uint32_t>(lo), column };
}

std::optional<std::size_t> offset_at_position_exact(std::string_view text, const LineIndex& lines,
                                                    ProtocolPosition position)
{
    if (position.line >= lines.line_count())
        return std::nullopt;
    std::size_t offset = lines.line_start(position.line);
    std::size_t end = lines.line_end(text, position.line);
    std::uint32_t column = 0;
    while (offset < end && column < position.character) {
        std::size_t length = base::utf8::sequence_length(static_cast<unsigned char>(text[offset]));
        column += length == 4 ? 2 : 1;
        offset = std::min(offset + length, end);
    }
    // The walk can stop short of the asked column or overshoot it, and converting back detects
    // both. Column 9 on the line "abc" stops at offset 3, which is column 3; column 1 inside a
    // four-byte character at the line start ends at offset 4, which is column 2. Neither equals
    // the position, so neither maps.
    if (position_at_offset(text, lines, offset) != position)
        return std::nullopt;
    return offset;
}

// ---- Building the record --------------------------------------------------------

const Output* ProjectedDocument::current_output() const
{
    const auto* tagged = std::get_if<TaggedOutput>(&output);
    // Requests are compared by pointer, not by content: an output counts only for the very request
    // object the record holds. A failed projection holds a message instead of a tagged output and
    // so gives null. The returned pointer points into this record.
    if (!tagged || !request || tagged->request != request)
        return nullptr;
    return &tagged->output;
}

namespace {

bool valid_slice(std::string_view text, std::uint64_t start, std::uint64_t end)
{
    // The bounds come before the boundary tests, so those look only at offsets within the text. An
    // empty slice is valid, also at the end of the text.
    return start <= end && end <= text.size() && base::utf8::is_boundary(text, start)
        && base::utf8::is_boundary(text, end);
}

std::optional<fs::path> canonical_path(const fs::path& path)
{
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return out;
}

// "./x/y" or "../../x" from `folder` to `target`, with "/" between components.
std::string relative_specifier(fs::path folder, const fs::path& target)
{
    // Climbs from the folder until it contains the target, adding one "../" per step. From /r/a/b
    // to /r/c/x.src it climbs twice to /r and gives "../../c/x.src"; a target in the folder itself
    // gives "./x.src", since a specifier without a leading dot would name a package.
    std::string ups;
    while (!base::path_lies_within(target, folder)) {
        fs::path parent = folder.parent_path();
        if (parent == folder || parent.empty())
            break;
        folder = std::move(parent);
        ups += "../";
    }
    std::string out = ups.empty() ? "./" : ups;
    bool first = true;
    for (const auto& part : target.lexically_relative(folder)) {
        if (part == ".")
            continue;
        if (!first)
            out.push_back('/');
        out += part.native();
        first = false;
    }
    return out;
}

void fail_record(ProjectedDocument& record, std::string message)
{
    // Storing the message replaces any output, so current_output gives null and no range maps. The
    // metadata is cleared because its offsets would refer to a text the record does not hold.
    record.output = std::move(message);
    record.projected_text = std::string(failed_projection_text);
    record.metadata = {};
}

} // namespace

base::Result<ProjectedDocument> resolve_projection_imports(std::shared_ptr<const ProjectionProvider> provider,
                                                           std::string_view uri, std::string text,
                                                           const std::optional<fs::path>& root)
{
    auto path = base::file_uri_to_path(uri);
    if (!path)
        return base::fail("Expected local projection");
    ProjectedDocument record;
    record.uri = std::string(uri);
    record.root = root;
    record.provider = provider;
    // The text moves into one shared request, held by both the record and its output;
    // current_output relies on that shared pointer. From here on the text must be read through the
    // request.
    auto request = std::make_shared<ProjectionRequest>(ProjectionRequest { *path, std::move(text) });
    record.request = request;
    record.source_lines = LineIndex(request->text);

    auto result = provider->project(request->path, request->text);
    if (!result) {
        fail_record(record, result.error().message());
    } else if (result->outputs.size() != 1 || result->outputs.front().language != "typescriptreact") {
        fail_record(record, "Expected one TSX projection");
    } else {
        record.metadata = std::move(result->metadata);
        record.output = TaggedOutput { std::move(result->outputs.front()), request };
        // Refers into record.output, so that member must not be assigned again while the
        // specifiers are being rewritten.
        const std::string& generated = std::get<TaggedOutput>(record.output).output.text;
        std::optional<fs::path> canonical_root = root ? canonical_path(*root) : std::nullopt;
        // With no usable root or no imports the two texts are identical, and the empty list of
        // rewrites maps each offset to itself.
        if (!canonical_root || record.metadata.imports.empty()) {
            record.projected_text = generated;
        } else {
            ModuleResolver resolver(projection_resolver_options());
            // The targets are canonical, so the folder has to be too; through a linked folder the
            // "../" steps would be counted along the wrong path.
            fs::path folder = canonical_path(request->path.parent_path()).value_or(request->path.parent_path());
            std::string projected;
            std::uint64_t last_end = 0;
            for (const auto& range : record.metadata.imports) {
                // Text before last_end has already been copied, so a range that starts earlier can
                // no longer be replaced. The ranges come from the provider and are checked against
                // the generated text before they are cut out.
                if (range.start < last_end || !valid_slice(generated, range.start, range.end))
                    continue;
                std::string_view specifier
                    = std::string_view(generated).substr(range.start, range.end - range.start);
                auto resolved = resolver.resolve(specifier, request->path);
                if (!resolved)
                    continue;
                auto target = canonical_path(*resolved);
                // The extension must match because the imported file is later projected by this
                // record's own provider. A specifier refused here stays in the text as generated.
                if (!target || !base::path_lies_within(*target, *canonical_root)
                    || target->extension() != request->path.extension())
                    continue;
                std::string replacement = relative_specifier(folder, *target);
                // These characters would end or alter the string literal that the specifier stands
                // in.
                if (replacement.find_first_of("'\"\n\r\\") != std::string::npos)
                    continue;
                // Recorded even when the specifier needs no change, since the list also decides
                // which files are opened on the server.
                record.imports.push_back(ProjectedImport { *target, range.start, range.end });
                if (replacement == specifier)
                    continue;
                // Copies the untouched text since the last rewrite, then the replacement. For
                // import A from "@/A.x"; the specifier is 15..20 and "../A.x" takes 15..21 in the
                // projected text; the rest is copied from 20 on.
                projected.append(generated, last_end, range.start - last_end);
                std::uint64_t projected_start = projected.size();
                projected += replacement;
                record.rewrites.push_back({ range.start, range.end, projected_start, projected.size() });
                last_end = range.end;
            }
            projected.append(generated, last_end);
            record.projected_text = std::move(projected);
        }
    }
    // Indexed last, once the projected text is final; a failed projection gets an index of its
    // placeholder text.
    record.projected_lines = LineIndex(record.projected_text);
    return record;
}

// ---- Mapping ------------------------------------------------------------------------

MappedOffset map_through_rewrites(const std::vector<ImportRewrite>& rewrites, std::uint64_t offset,
                                  RewriteDirection direction)
{
    bool forward = direction == RewriteDirection::ProjectedToGenerated;
    // Searches from the last rewrite back, since the nearest one before the offset already carries
    // the shift of all earlier ones. With generated 15..20 and projected 15..21, projected 25
    // becomes 25 - 21 + 20 = 24, while projected 18 gives 15 marked inexact. Offsets before the
    // first rewrite are the same in both texts.
    for (auto it = rewrites.rbegin(); it != rewrites.rend(); ++it) {
        std::uint64_t from_start = forward ? it->projected_start : it->generated_start;
        std::uint64_t from_end = forward ? it->projected_end : it->generated_end;
        std::uint64_t to_start = forward ? it->generated_start : it->projected_start;
        std::uint64_t to_end = forward ? it->generated_end : it->projected_end;
        if (offset >= from_end)
            return { true, offset - from_end + to_end };
        if (offset == from_start)
            return { true, to_start };
        if (offset > from_start)
            // Inside a specifier: the projected side cannot say where in the generated one it
            // lies, while the generated side maps to the start of the replacement.
            return { !forward, to_start };
    }
    return { true, offset };
}

namespace {

std::optional<ByteRange> projected_offsets(const ProjectedDocument& document, ProtocolRange range)
{
    auto start = offset_at_position_exact(document.projected_text, document.projected_lines, range.start);
    auto end = offset_at_position_exact(document.projected_text, document.projected_lines, range.end);
    if (!start || !end)
        return std::nullopt;
    return ByteRange { *start, *end };
}

} // namespace

std::optional<ProtocolRange> map_range_to_source(const ProjectedDocument& document, ProtocolRange range)
{
    auto projected = projected_offsets(document, range);
    if (!projected)
        return std::nullopt;
    // The spans refer to the generated text, so the rewrites have to be undone before any span is
    // looked up.
    auto start = map_through_rewrites(document.rewrites, projected->start, RewriteDirection::ProjectedToGenerated);
    auto end = map_through_rewrites(document.rewrites, projected->end, RewriteDirection::ProjectedToGenerated);
    if (!start.exact || !end.exact)
        return std::nullopt;
    const Output* output = document.current_output();
    if (!output || !valid_slice(output->text, start.offset, end.offset))
        return std::nullopt;

    const auto& spans = output->spans;
    // Requires spans ordered by their place in the generated text: the search relies on rising
    // ends, the break below on rising starts. A span that ends exactly at the start offset is kept
    // so that an empty range there can match. An empty range at 10 between spans 5..10 and 10..15
    // is held by both and maps to nothing.
    auto first = std::partition_point(spans.begin(), spans.end(),
                                      [&](const Span& span) { return span.generated.end < start.offset; });
    const Span* match = nullptr;
    for (auto it = first; it != spans.end(); ++it) {
        if (it->generated.start > start.offset)
            break;
        if (end.offset <= it->generated.end) {
            if (match)
                return std::nullopt; // two spans hold it: no telling which one was meant
            match = &*it;
        }
    }
    if (!match)
        return std::nullopt;
    // Offsets carry over by their distance from the span's start. For a span with generated 40..60
    // and source start 100, the range 45..50 becomes 105..110.
    std::uint64_t source_start = match->source.start + (start.offset - match->generated.start);
    std::uint64_t source_end = match->source.start + (end.offset - match->generated.start);
    const std::string& source = document.request->text;
    // The span's numbers are the provider's, so the result is checked against the source text
    // before it is turned into positions.
    if (!valid_slice(source, source_start, source_end))
        return std::nullopt;
    return ProtocolRange { position_at_offset(source, document.source_lines, source_start),
                           position_at_offset(source, document.source_lines, source_end) };
}

std::vector<ByteRange> map_source_range_to_generated(const ProjectedDocument& document, ByteRange range)
{
    std::vector<ByteRange> out;
    const Output* output = document.current_output();
    // The output has to be tested first: it is null when the record has no request, and the slice
    // check reads the request's text.
    if (!output || !valid_slice(document.request->text, range.start, range.end))
        return out;
    // Looks at each span, since one piece of source may be generated in several places. The
    // results are offsets in the generated text; map_through_rewrites in the other direction turns
    // them into projected ones.
    for (const auto& span : output->spans) {
        if (span.source.start <= range.start && range.end <= span.source.end)
            out.push_back({ span.generated.start + (range.start - span.source.start),
                            span.generated.start + (range.end - span.source.start) });
    }
    return out;
}

namespace {

std::optional<ProtocolRange> read_range(const Json& value)
{
    ProtocolRange range;
    if (!language::decode(base::json::to_node(value), range))
        return std::nullopt;
    return range;
}

} // namespace

bool remap_range_value(const ProjectedDocument* document, Json& value)
{
    if (!document)
        return true;
    auto range = read_range(value);
    if (!range)
        return false;
    auto mapped = map_range_to_source(*document, *range);
    if (!mapped)
        return false;
    // Written only once the whole mapping has succeeded, so a false return leaves the value as it
    // was.
    value = language::to_json(*mapped);
    return true;
}

bool remap_range_value_outside_rewrites(const ProjectedDocument* document, Json& value)
{
    if (!document)
        return true;
    auto range = read_range(value);
    if (!range)
        return false;
    // Mapping looks only at the two ends, so an edit 10..30 around a rewrite 15..21 would pass
    // without this check. Insertions at 15 or at 21 only touch the specifier and are let through;
    // one at 18 is refused.
    if (auto offsets = projected_offsets(*document, *range)) {
        for (const auto& rewrite : document->rewrites)
            if (offsets->start < rewrite.projected_end && rewrite.projected_start < offsets->end)
                return false; // an edit of the rewritten specifier would land in another text
    }
    return remap_range_value(document, value);
}

bool remap_text_edit_value(const ProjectedDocument* document, Json& value)
{
    if (!document)
        return true;
    if (!value.is_object())
        return false;
    if (value.contains("range"))
        return remap_range_value_outside_rewrites(document, value["range"]);
    // An edit without a range must carry both an insert and a replace range. The first may already
    // be rewritten when the second fails, so the value must not be used after false.
    for (const char* key : { "insert", "replace" }) {
        if (!value.contains(key) || !remap_range_value_outside_rewrites(document, value[key]))
            return false;
    }
    return true;
}

namespace {

std::string normalize_target_uri(const std::string& uri)
{
    // The server may escape a URI differently from path_to_file_uri, which also makes the keys in
    // ProjectedImports. The round trip gives one spelling to look up; a URI that is no local file
    // is looked up as it stands.
    if (auto path = base::file_uri_to_path(uri))
        if (auto again = base::path_to_file_uri(*path))
            return *again;
    return uri;
}

} // namespace

bool remap_location_value(const ProjectedLookup& lookup, const ProjectedDocument* requesting, Json& value)
{
    if (!value.is_object())
        return false;
    // This range lies in the document that asked, not in the target, and so it is mapped with the
    // requesting record.
    if (value.contains("originSelectionRange") && !remap_range_value(requesting, value["originSelectionRange"]))
        return false;
    bool link = value.contains("targetUri");
    const char* uri_key = link ? "targetUri" : "uri";
    if (!value.contains(uri_key) || !value[uri_key].is_string())
        return false;
    auto found = lookup(normalize_target_uri(value[uri_key].get<std::string>()));
    // Both an unknown target and one without projection keep their URI and ranges, since the
    // positions already refer to the real text.
    if (!found || !*found)
        return true;
    const ProjectedDocument& target = **found;
    // The URI changes before the ranges are mapped, so after a later false the value mixes both
    // texts and must be dropped.
    value[uri_key] = target.uri;

    const char* range_key = link ? "targetSelectionRange" : "range";
    if (target.metadata.component && value.contains(range_key)) {
        if (auto range = read_range(value[range_key])) {
            // Only the start of the range decides whether the component is meant, and the
            // component's end is excluded. For a component at 30..80, a target starting at 30 goes
            // to the top of the source file, while one starting at 80 is mapped through the spans.
            auto offset = offset_at_position_exact(target.projected_text, target.projected_lines, range->start);
            if (offset) {
                auto generated = map_through_rewrites(target.rewrites, *offset, RewriteDirection::ProjectedToGenerated);
                const ByteRange& component = *target.metadata.component;
                if (generated.exact && component.start <= generated.offset && generated.offset < component.end) {
                    // The component as a whole is the file itself: point at its start.
                    Json top = language::to_json(ProtocolRange {});
                    if (link) {
                        value["targetSelectionRange"] = top;
                        value["targetRange"] = top;
                    } else {
                        value["range"] = top;
                    }
                    return true;
                }
            }
        }
    }
    if (!link)
        return value.contains("range") && remap_range_value(&target, value["range"]);
    if (!value.contains("targetSelectionRange") || !remap_range_value(&target, value["targetSelectionRange"]))
        return false;
    // The wider range may reach into generated code that no span holds. The selection range,
    // mapped already, then stands in for it, which keeps the selection inside the target range as
    // the protocol demands.
    if (!value.contains("targetRange") || !remap_range_value(&target, value["targetRange"]))
        value["targetRange"] = value["targetSelectionRange"];
    return true;
}

std::vector<std::pair<fs::path, std::shared_ptr<const ProjectionProvider>>>
collect_projected_imports(const ProjectedDocument& document)
{
    std::vector<std::pair<fs::path, std::shared_ptr<const ProjectionProvider>>> out;
    // Each import is paired with the provider of the importing document, so refresh projects it in
    // the same way and can follow its own imports in turn.
    for (const auto& import : document.imports)
        out.emplace_back(import.path, document.provider);
    return out;
}

} // namespace app::projection
