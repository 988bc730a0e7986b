// The state records carry panel locations in their persisted form
// (`locations::SavedLocation`, read and written by `app/locations/saved_location`). What this
// module adds is the records' own writing rule: a location whose text is not valid
// UTF-8 is refused with the records' message instead of the JSON writer's.
#pragma once

#include <string>

#include "app/locations/saved_location.hpp"
#include "base/json.hpp"

namespace app::state {

using locations::SavedLocation;

// Fails with "path contains invalid UTF-8 characters" for a path that cannot be written.
base::Result<base::json::Value> encode_location(const SavedLocation& location);
// The compact JSON text, the key of cursor memory.
base::Result<std::string> saved_location_json(const SavedLocation& location);

} // namespace app::state
