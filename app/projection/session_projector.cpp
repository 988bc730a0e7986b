#include "app/projection/session_projector.hpp"

#include <algorithm>

namespace app::projection {

namespace {

class DocumentView final : public language::ProjectedView {
public:
    explicit DocumentView(ProjectedDocument document)
        : m_document(std::move(document))
    {
    }

    const std::string& projected_text() const override { return m_document.projected_text; }

    std::optional<ProtocolPosition> to_projected(ProtocolPosition source) const override
    {
        if (!m_document.request)
            return std::nullopt;
        const std::string& text = m_document.request->text;
        auto offset = offset_at_position_exact(text, m_document.source_lines, source);
        if (!offset)
            return std::nullopt;
        auto generated = map_source_range_to_generated(m_document, ByteRange { *offset, *offset });
        if (generated.empty())
            return std::nullopt;
        auto projected = map_through_rewrites(m_document.rewrites, generated.front().start, RewriteDirection::GeneratedToProjected);
        return position_at_offset(m_document.projected_text, m_document.projected_lines, projected.offset);
    }

    Json remap_reply(std::string_view method, Json result, std::string_view server_uri) const override
    {
        const ProjectedDocument* self = &m_document;
        if (method == "textDocument/hover") {
            if (result.is_object() && result.contains("range") && !remap_range_value(self, result["range"]))
                result.erase("range");
            return result;
        }
        if (method == "textDocument/completion") {
            Json* items = result.is_array() ? &result : result.is_object() && result.contains("items") ? &result["items"] : nullptr;
            if (!items || !items->is_array())
                return result;
            Json kept = Json::array();
            for (Json& item : *items) {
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
        if (method == "textDocument/signatureHelp")
            return result;
        // Locations and links: those into this document point at the source; others stay.
        ProjectedLookup lookup = [&](std::string_view uri) -> std::optional<const ProjectedDocument*> {
            if (uri == server_uri)
                return self;
            return std::nullopt;
        };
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
        if (const std::string* failure = m_document.failure()) {
            language::Diagnostic diagnostic;
            diagnostic.source = "Ostrel";
            diagnostic.message = "Virtual document: " + *failure;
            out.push_back(std::move(diagnostic));
            return out;
        }
        for (language::Diagnostic& diagnostic : diagnostics) {
            auto range = map_range_to_source(m_document, diagnostic.range);
            if (!range)
                continue;
            diagnostic.range = *range;
            diagnostic.related_information.reset();
            out.push_back(std::move(diagnostic));
        }
        if (!m_document.request)
            return out;
        const std::string& text = m_document.request->text;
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
    ProjectedDocument m_document;
};

} // namespace

std::shared_ptr<const language::ProjectedView> projected_view(ProjectedDocument document)
{
    return std::make_shared<DocumentView>(std::move(document));
}

base::Result<std::shared_ptr<const language::ProjectedView>> ProviderProjector::project(const std::string& uri, const std::string& text) const
{
    auto document = TRY(resolve_projection_imports(m_provider, uri, text, m_root));
    return projected_view(std::move(document));
}

} // namespace app::projection
