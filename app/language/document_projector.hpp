// Documents the server sees as their projection: a source text in a language the server does
// not know, given to it as one TSX document under the source URI followed by ".tsx". The
// session only routes: the projector that builds the projection, and the mapping of positions
// and replies, come from the projection library through this interface (it sits above the
// language client), chosen by the window for the documents it opens.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/framing.hpp"
#include "app/language/records.hpp"
#include "base/result.hpp"

namespace app::language {

class ProjectedView;
// The projections the server knows besides the requesting one (other open documents, the
// files they import), by the URI the server knows them by; null for anything else.
using ProjectedViewLookup = std::function<const ProjectedView*(std::string_view server_uri)>;

// One projection of one source text; replaced whole when the text changes.
class ProjectedView {
public:
    virtual ~ProjectedView() = default;
    virtual const std::string& projected_text() const = 0;
    // A position of the source text as a position of the projected text; none where it maps
    // nowhere (the request is then answered with nothing).
    virtual std::optional<ProtocolPosition> to_projected(ProtocolPosition source) const = 0;
    // The result of `method` for this document, pointed back at the source: items that do
    // not map are dropped. `server_uri` is the URI the server knows this document by; locations
    // in the projections `others` finds point at their sources too.
    virtual Json remap_reply(std::string_view method, Json result, std::string_view server_uri, const ProjectedViewLookup& others) const = 0;
    // The file URI of the module whose import specifier holds `source`: a definition asked
    // there goes straight to that file.
    virtual std::optional<std::string> import_at(ProtocolPosition source) const = 0;
    // The server's diagnostics of the projection as diagnostics of the source, with the
    // projection's own (or the one that says why the projection failed).
    virtual std::vector<Diagnostic> remap_diagnostics(std::vector<Diagnostic> diagnostics) const = 0;
};

using NotificationSender = std::function<base::Result<void>(std::string_view method, Json params)>;

// A document open on the server: the URI it knows it by, and its projection if it has one.
struct OpenProjection {
    std::string server_uri;
    const ProjectedView* view { nullptr };
};

// The files the open projected documents import, kept open on the server as projections of
// their own so that it can follow the imports. One set per session.
class ProjectedImportDocuments {
public:
    virtual ~ProjectedImportDocuments() = default;
    // Opens what `open` imports now, re-opens what changed on disk and closes the rest.
    // Fails only when a notification cannot be sent or a projection cannot be made at all.
    virtual base::Result<void> refresh(const std::vector<OpenProjection>& open, const NotificationSender& send) = 0;
    // Forgets `server_uri` without telling the server (an editor opens it itself); whether
    // the set held it.
    virtual bool forget(std::string_view server_uri) = 0;
    virtual const ProjectedView* find(std::string_view server_uri) const = 0;
};

class DocumentProjector {
public:
    virtual ~DocumentProjector() = default;
    // The set a session keeps for the imports of its projected documents, resolved inside
    // `root`; none when imports are not followed.
    virtual std::unique_ptr<ProjectedImportDocuments> import_documents(const std::optional<std::filesystem::path>& root) const
    {
        (void)root;
        return nullptr;
    }
    // Fails only for a document that cannot be projected at all (not a local file); a provider
    // that fails gives a view of "export {};" that maps nothing and says why.
    virtual base::Result<std::shared_ptr<const ProjectedView>> project(const std::string& uri, const std::string& text) const = 0;
};

// The requests forwarded for a projected document; every other one is answered with null.
bool is_position_mapped_method(std::string_view method);

inline constexpr std::string_view projected_language_id = "typescriptreact";

} // namespace app::language
