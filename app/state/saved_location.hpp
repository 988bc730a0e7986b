// The state records carry panel locations in the panel model's persisted form
// (`panels::SavedLocation`, read and written by `app/panels/location_json`). What this
// module adds is the records' own writing rule: a location whose text is not valid
// UTF-8 is refused with the records' message instead of the JSON writer's.
#pragma once

#include <string>

#include "app/panels/location_json.hpp"
#include "base/json.hpp"

namespace app::state {

using panels::SavedLocation;

// Fails with "path contains invalid UTF-8 characters" for a path that cannot be written.
base::Result<base::json::Value> encode_location(const SavedLocation& location);
// The compact JSON text, the key of cursor memory.
base::Result<std::string> saved_location_json(const SavedLocation& location);

} // namespace app::state
