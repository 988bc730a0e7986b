// Documents the server sees as their projection: a source text in a language the server does
// not know, given to it as one TSX document under the source URI followed by ".tsx". The
// session only routes: the projector that builds the projection, and the mapping of positions
// and replies, come from the projection library through this interface (it sits above the
// language client), chosen by the window for the documents it opens.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/framing.hpp"
#include "app/language/records.hpp"
#include "base/result.hpp"

namespace app::language {

// One projection of one source text; replaced whole when the text changes.
class ProjectedView {
public:
    virtual ~ProjectedView() = default;
    virtual const std::string& projected_text() const = 0;
    // A position of the source text as a position of the projected text; none where it maps
    // nowhere (the request is then answered with nothing).
    virtual std::optional<ProtocolPosition> to_projected(ProtocolPosition source) const = 0;
    // The result of `method` for this document, pointed back at the source: items that do
    // not map are dropped. `server_uri` is the URI the server knows this document by.
    virtual Json remap_reply(std::string_view method, Json result, std::string_view server_uri) const = 0;
    // The server's diagnostics of the projection as diagnostics of the source, with the
    // projection's own (or the one that says why the projection failed).
    virtual std::vector<Diagnostic> remap_diagnostics(std::vector<Diagnostic> diagnostics) const = 0;
};

class DocumentProjector {
public:
    virtual ~DocumentProjector() = default;
    // Fails only for a document that cannot be projected at all (not a local file); a provider
    // that fails gives a view of "export {};" that maps nothing and says why.
    virtual base::Result<std::shared_ptr<const ProjectedView>> project(const std::string& uri, const std::string& text) const = 0;
};

// The requests forwarded for a projected document; every other one is answered with null.
bool is_position_mapped_method(std::string_view method);

inline constexpr std::string_view projected_language_id = "typescriptreact";

} // namespace app::language
