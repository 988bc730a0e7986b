// The JSON forms of locations: `SavedLocation` as untagged JSON (a string for a local
// path, objects for archives, provider URIs and the two legacy forms), `ProviderEntry`
// as an object or an array, and a text draft's encoding pair. Used by the settings'
// panel lists, window sessions, tab records, collections, drafts and the provider protocol.
#pragma once

#include "app/panels/encoding.hpp"
#include "app/panels/model.hpp"
#include "base/json.hpp"

namespace panels {

base::Result<void> decode(const base::json::Node& node, SavedLocation& out);
base::json::Value encode(const SavedLocation& saved);
inline base::json::Value encode(const PanelLocation& location) { return encode(SavedLocation::from_location(location)); }

base::Result<void> decode(const base::json::Node& node, ProviderEntry& out);
base::json::Value encode(const ProviderEntry& entry);

// [label, bom]: "unknown draft encoding" for a label the Standard does not know.
base::Result<void> decode(const base::json::Node& node, TextEncoding& out);
base::json::Value encode(const TextEncoding& encoding);

} // namespace panels
