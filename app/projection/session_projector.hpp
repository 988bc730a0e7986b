// The projection library as the language session uses it: a projector over one provider that
// builds `ProjectedDocument`s, and their views that map request positions into the projection
// and point replies and diagnostics back at the source.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/language/document_projector.hpp"
#include "app/projection/projection.hpp"

namespace app::projection {

class ProviderProjector final : public language::DocumentProjector {
public:
    // `root` is the session's folder, inside which imports are resolved and rewritten.
    ProviderProjector(std::shared_ptr<const ProjectionProvider> provider, std::optional<std::filesystem::path> root)
        : m_provider(std::move(provider))
        , m_root(std::move(root))
    {
    }
    base::Result<std::shared_ptr<const language::ProjectedView>> project(const std::string& uri, const std::string& text) const override;
    std::unique_ptr<language::ProjectedImportDocuments> import_documents(const std::optional<std::filesystem::path>& root) const override;

private:
    std::shared_ptr<const ProjectionProvider> m_provider;
    std::optional<std::filesystem::path> m_root;
};

// The view of one built record (what `ProviderProjector` hands out).
std::shared_ptr<const language::ProjectedView> projected_view(ProjectedDocument document);
// The record behind a view this library made; null for any other view.
const ProjectedDocument* record_of(const language::ProjectedView& view);

} // namespace app::projection
