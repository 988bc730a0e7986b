// Facts of the command availability snapshot that need the window's view of providers: whether
// a provider location can hold an item of its own, and whether the file a listing row refers
// to opens for editing. The snapshot of `keys.cpp` reads them for the listings of references.
#pragma once

#include "app/locations/provider_path.hpp"
#include "app/panels/listing_state.hpp"

namespace app::window {

// A saved connection's path below its root (an S3 connection's below its bucket too), or a
// path of an extension's file system that takes writes.
bool provider_item_location(const locations::ProviderPath& path);

// A file (not a folder) that is local, inside an archive on the local disk, or at a provider
// location that can hold an item.
bool reference_editable(const panels::Reference& reference);

} // namespace app::window
