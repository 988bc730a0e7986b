// The JSON forms of the panel model's records: a live location (written as its
// `SavedLocation`, whose JSON lives in `app/locations`), `ProviderEntry` as an object or an
// array, and a text draft's encoding pair. Used by window sessions, tab records,
// collections, drafts and the provider protocol.
#pragma once

#include "app/panels/encoding.hpp"
#include "app/panels/model.hpp"
#include "base/json.hpp"

namespace app::panels {

inline base::json::Value encode(const PanelLocation& location) { return encode(to_saved(location)); }

base::Result<void> decode(const base::json::Node& node, ProviderEntry& out);
base::json::Value encode(const ProviderEntry& entry);

// [label, bom]: "unknown draft encoding" for a label the Standard does not know.
base::Result<void> decode(const base::json::Node& node, TextEncoding& out);
base::json::Value encode(const TextEncoding& encoding);

} // namespace app::panels
