// Script projections (an extension's JavaScript run by the embedded engine) as projection
// providers, so that their documents are built, resolved and mapped as native ones are. A
// script reports no metadata: no imports to resolve and no component range.
#pragma once

#include "app/projection/projection.hpp"
#include "quickjs-host/projection.hpp"

namespace app::projection {

class ScriptProjectionProvider final : public ProjectionProvider {
public:
    explicit ScriptProjectionProvider(quickjs_host::ScriptProjection script);

    std::shared_ptr<const ProjectionProvider> with_cancel_token(CancelToken token) const override;
    base::Result<ProjectionResult> project(const std::filesystem::path& path, std::string_view text) const override;

private:
    quickjs_host::ScriptProjection m_script;
};

} // namespace app::projection
