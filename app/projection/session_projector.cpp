/*
 * Connects built projection records to the language session. `DocumentView` wraps one record:
 * request positions go from source through generated text to projected text, while replies and
 * diagnostics travel back and lose whatever has no place in the source. `SessionImports` keeps a
 * view for each import record, so that a reply pointing into another projected document can be
 * mapped as well. `record_of` ties these together by recovering the record behind an abstract
 * view, and `ProviderProjector` creates both kinds of object.
 */
#include "app/projection/session_projector.hpp"

#include <algorithm>
#include <map>

#include "app/projection/projected_imports.hpp"
#include "base/file_uri.hpp"

namespace app::projection {

namespace {

class DocumentView final : public language::ProjectedView {
public:
    // The shared record is const, so its text, line tables and spans stay consistent with each
    // other for the life of the view.
    explicit DocumentView(std::shared_ptr<const ProjectedDocument> document)
        : m_record(std::move(document))
        , m_document(*m_record)
    {
    }

    const ProjectedDocument& record() const { return m_document; }

    const std::string& projected_text() const override { return m_document.projected_text; }

    // Goes through three coordinate systems: source position to byte offset, offset to generated
    // range, then through the import rewrites to projected text. Skipping the rewrites would shift
    // positions that follow a rewritten import. A record with no request has no source text to
    // measure against, so it gives nothing.
    std::optional<ProtocolPosition> to_projected(ProtocolPosition source) const override
    {
        if (!m_document.request)
            return std::nullopt;
        const std::string& text = m_document.request->text;
        auto offset = offset_at_position_exact(text, m_document.source_lines, source);
        if (!offset)
            return std::nullopt;
        // A cursor is an empty range, start equal to end. It may map to several generated places;
        // the first one is used.
        auto generated = map_source_range_to_generated(m_document, ByteRange { *offset, *offset });
        if (generated.empty())
            return std::nullopt;
        auto projected = map_through_rewrites(m_document.rewrites, generated.front().start, RewriteDirection::GeneratedToProjected);
        return position_at_offset(m_document.projected_text, m_document.projected_lines, projected.offset);
    }

    // Compares in generated offsets, before rewrites, because that is where import ranges are
    // expressed. Both ends count: an import at 10 to 15 matches a cursor at 10 and at 15, just
    // past its last character, but not at 16.
    std::optional<std::string> import_at(ProtocolPosition source) const override
    {
        if (!m_document.request)
            return std::nullopt;
        auto offset = offset_at_position_exact(m_document.request->text, m_document.source_lines, source);
        if (!offset)
            return std::nullopt;
        auto generated = map_source_range_to_generated(m_document, ByteRange { *offset, *offset });
        if (generated.empty())
            return std::nullopt;
        for (const ProjectedImport& import : m_document.imports)
            if (import.start <= generated.front().start && generated.front().start <= import.end)
                return base::path_to_file_uri(import.path);
        return std::nullopt;
    }

    // Chooses the treatment by method, and anything not named is handled as locations. Where a
    // part cannot be mapped, the smallest piece that still makes sense without it is dropped.
    Json remap_reply(std::string_view method, Json result, std::string_view server_uri, const language::ProjectedViewLookup& others) const override
    {
        const ProjectedDocument* self = &m_document;
        if (method == "textDocument/hover") {
            // The hover text is still useful without a range, so only the range goes.
            if (result.is_object() && result.contains("range") && !remap_range_value(self, result["range"]))
                result.erase("range");
            return result;
        }
        if (method == "textDocument/completion") {
            // The reply may be a bare array or an object holding `items`. Pointing at the array
            // lets one loop serve both and keeps the object's other fields.
            Json* items = result.is_array() ? &result : result.is_object() && result.contains("items") ? &result["items"] : nullptr;
            if (!items || !items->is_array())
                return result;
            Json kept = Json::array();
            for (Json& item : *items) {
                // An item whose main edit has no source range could not be applied, so the whole
                // item goes; below, additional edits are dropped one by one and the item stays.
                if (item.is_object() && item.contains("textEdit") && !remap_text_edit_value(self, item["textEdit"]))
                    continue;
                if (item.is_object() && item.contains("additionalTextEdits") && item["additionalTextEdits"].is_array()) {
                    Json& extra = item["additionalTextEdits"];
                    Json mapped = Json::array();
                    for (Json& edit : extra)
                        if (remap_text_edit_value(self, edit))
                            mapped.push_back(std::move(edit));
                    extra = std::move(mapped);
                }
                kept.push_back(std::move(item));
            }
            *items = std::move(kept);
            return result;
        }
        // Signature help carries no document positions, so there is nothing to map.
        if (method == "textDocument/signatureHelp")
            return result;
        // Locations and links: those into this document point at the source; others stay.
        ProjectedLookup lookup = [&](std::string_view uri) -> std::optional<const ProjectedDocument*> {
            if (uri == server_uri)
                return self;
            // `others` may be empty, and a view of another kind has no record; both end in
            // `nullopt`, meaning the URI is not a known projection.
            if (const language::ProjectedView* view = others ? others(uri) : nullptr)
                if (const ProjectedDocument* record = record_of(*view))
                    return record;
            return std::nullopt;
        };
        // A single location that cannot be mapped becomes null, while in an array only the failing
        // elements are left out.
        if (result.is_object())
            return remap_location_value(lookup, self, result) ? result : Json(nullptr);
        if (!result.is_array())
            return result;
        Json kept = Json::array();
        for (Json& location : result)
            if (remap_location_value(lookup, self, location))
                kept.push_back(std::move(location));
        return kept;
    }

    std::vector<language::Diagnostic> remap_diagnostics(std::vector<language::Diagnostic> diagnostics) const override
    {
        std::vector<language::Diagnostic> out;
        // When the projection failed, the failure is the one diagnostic shown, with a default
        // range, and those from the server are discarded.
        if (const std::string* failure = m_document.failure()) {
            language::Diagnostic diagnostic;
            diagnostic.source = "Ostrel";
            diagnostic.message = "Virtual document: " + *failure;
            out.push_back(std::move(diagnostic));
            return out;
        }
        for (language::Diagnostic& diagnostic : diagnostics) {
            // No source range means the complaint concerns generated code the user never wrote, so
            // it is skipped.
            auto range = map_range_to_source(m_document, diagnostic.range);
            if (!range)
                continue;
            diagnostic.range = *range;
            // Related information is not mapped here, so keeping it would mix unmapped locations
            // into a mapped diagnostic.
            diagnostic.related_information.reset();
            out.push_back(std::move(diagnostic));
        }
        if (!m_document.request)
            return out;
        const std::string& text = m_document.request->text;
        // The provider's own diagnostics already hold source byte offsets and need only line and
        // column conversion. Severity 1 is Error in the language server protocol.
        for (const ProjectionDiagnostic& own : m_document.metadata.diagnostics) {
            language::Diagnostic diagnostic;
            diagnostic.range = { position_at_offset(text, m_document.source_lines, own.range.start),
                position_at_offset(text, m_document.source_lines, own.range.end) };
            diagnostic.severity = 1;
            diagnostic.source = "Astro";
            diagnostic.message = own.message;
            out.push_back(std::move(diagnostic));
        }
        return out;
    }

private:
    // Must stay declared before `m_document`: members are initialised in this order and the
    // reference binds to the record held here, which this pointer keeps alive.
    std::shared_ptr<const ProjectedDocument> m_record;
    const ProjectedDocument& m_document;
};

// The import documents of one session, with a view of each for the replies that point into them.
class SessionImports final : public language::ProjectedImportDocuments {
public:
    explicit SessionImports(std::optional<std::filesystem::path> root)
        : m_root(std::move(root))
    {
    }

    // Views are rebuilt from the current entries even when the refresh failed, so they match
    // `m_imports` before the error is returned. Pointers obtained earlier from `find` do not
    // survive this call.
    base::Result<void> refresh(const std::vector<language::OpenProjection>& open, const language::NotificationSender& send) override
    {
        std::vector<OpenServerDocument> documents;
        documents.reserve(open.size());
        // An open document may have no view; it is still passed on, with a null record.
        for (const auto& document : open)
            documents.push_back({ document.server_uri, document.view ? record_of(*document.view) : nullptr });
        auto refreshed = m_imports.refresh(documents, m_root, send);
        m_views.clear();
        for (const auto& [uri, entry] : m_imports.entries())
            m_views.emplace(uri, std::make_shared<DocumentView>(entry.record));
        return refreshed;
    }

    bool forget(std::string_view server_uri) override
    {
        m_views.erase(std::string(server_uri));
        return m_imports.forget(server_uri);
    }

    // The map keeps ownership, so the pointer is good only until the next `refresh` or a `forget`
    // of this URI.
    const language::ProjectedView* find(std::string_view server_uri) const override
    {
        auto found = m_views.find(server_uri);
        return found == m_views.end() ? nullptr : found->second.get();
    }

private:
    std::optional<std::filesystem::path> m_root;
    ProjectedImports m_imports;
    std::map<std::string, std::shared_ptr<const DocumentView>, std::less<>> m_views;
};

} // namespace

const ProjectedDocument* record_of(const language::ProjectedView& view)
{
    // The pointer form of `dynamic_cast` gives null for a foreign view, where the reference form
    // would throw.
    const auto* ours = dynamic_cast<const DocumentView*>(&view);
    return ours ? &ours->record() : nullptr;
}

std::shared_ptr<const language::ProjectedView> projected_view(ProjectedDocument document)
{
    return std::make_shared<DocumentView>(std::make_shared<const ProjectedDocument>(std::move(document)));
}

// Uses the root passed in, not `m_root`.
std::unique_ptr<language::ProjectedImportDocuments> ProviderProjector::import_documents(const std::optional<std::filesystem::path>& root) const
{
    return std::make_unique<SessionImports>(root);
}

base::Result<std::shared_ptr<const language::ProjectedView>> ProviderProjector::project(const std::string& uri, const std::string& text) const
{
    auto document = TRY(resolve_projection_imports(m_provider, uri, text, m_root));
    return projected_view(std::move(document));
}

} // namespace app::projection
