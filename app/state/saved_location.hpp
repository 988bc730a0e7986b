// The persisted form of a panel location as the state records carry it: a path
// string or one of the object forms (archive member, provider URI, older archive
// forms). Kept as its JSON value, checked against the forms when read; the panel
// model owns the conversion from and to live locations.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace app::state {

struct SavedLocation {
    base::json::Value value; // a string or an object of one of the five forms

    static SavedLocation local_path(std::string path) { return SavedLocation { base::json::Value(std::move(path)) }; }
    // The local path, when the location is one.
    const std::string* path() const { return value.is_string() ? &value.get_ref<const std::string&>() : nullptr; }

    bool operator==(const SavedLocation& other) const { return base::json::equal(value, other.value); }
};

// "data did not match any variant of untagged enum SavedLocation" when no form fits.
base::Result<void> decode(const base::json::Node& node, SavedLocation& out);
// Fails with "path contains invalid UTF-8 characters" for a path that cannot be written.
base::Result<base::json::Value> encode(const SavedLocation& location);
// The compact JSON text, the key of cursor memory.
base::Result<std::string> saved_location_json(const SavedLocation& location);

} // namespace app::state
