/*
 * Adapts a script projection to the provider interface: the script's documents are moved, not
 * copied, into outputs, and their spans are rebuilt in this library's types.
 */
#include "app/projection/script_provider.hpp"

namespace app::projection {

ScriptProjectionProvider::ScriptProjectionProvider(quickjs_host::ScriptProjection script)
    : m_script(std::move(script))
{
}

// Leaves this provider and its counter alone and returns a new one, so projections under different
// tokens can coexist.
std::shared_ptr<const ProjectionProvider> ScriptProjectionProvider::with_cancel_token(CancelToken token) const
{
    return std::make_shared<ScriptProjectionProvider>(m_script.with_counter(std::move(token)));
}

base::Result<ProjectionResult> ScriptProjectionProvider::project(const std::filesystem::path& path,
                                                                 std::string_view text) const
{
    auto documents = TRY(m_script.project(path, text));
    // Metadata keeps its default value, since only outputs are filled in below.
    ProjectionResult result;
    for (auto& document : documents) {
        // Takes the strings out of `document`; its spans are not moved and are still read below.
        Output output { std::move(document.id), std::move(document.language_id), std::move(document.text), {} };
        output.spans.reserve(document.spans.size());
        for (const auto& span : document.spans)
            output.spans.push_back({ { span.source.start, span.source.end }, { span.generated.start, span.generated.end } });
        result.outputs.push_back(std::move(output));
    }
    return result;
}

} // namespace app::projection
