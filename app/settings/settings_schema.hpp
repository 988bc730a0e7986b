// The JSON Schema (draft-07) of `settings.json`, built from the same record
// definitions as its reader and writer, so that the JSON language features know every
// key, type, allowed value and default while the user edits the file by hand.
#pragma once

#include <filesystem>

#include "base/json.hpp"

namespace app::settings {

// The whole document; the defaults of `left` and `right` name `home`.
base::json::Value settings_schema_document(const std::filesystem::path& home);
base::json::Value settings_schema_document();

} // namespace app::settings
