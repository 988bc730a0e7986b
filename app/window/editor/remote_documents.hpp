// Editing the files of saved connections: the text read with the version it had on the
// server, kept per file until the next save, and every save written over exactly that
// version, so that a change another client made meanwhile, or a connection edited since,
// refuses the save and keeps the edits open.
#pragma once

#include <string_view>

#include "app/editor/documents.hpp"
#include "app/locations/provider_path.hpp"

namespace app::window {

// Whether the path is a file below a saved connection's root.
bool connection_file(const locations::ProviderPath& path);

// Whether a save of the path goes to a saved connection: a file below one, or one read for
// editing from a connection that was renamed or removed since (its save is refused as a
// changed connection rather than sent anywhere else).
bool saves_to_connection(const locations::ProviderPath& path);

// A file read for viewing leaves the version an open editor of it saves over as it was: that
// editor must still meet a change made since its own read.
enum class ConnectionRead { ForViewing, ForEditing };

base::Result<editor::LoadedFile> load_connection_document(const locations::ProviderPath& path,
                                                          const panels::TextEncoding& fallback, ConnectionRead read);
editor::WriteResult save_connection_document(const locations::ProviderPath& path, std::string_view text,
                                             const panels::TextEncoding& encoding);

} // namespace app::window
