/*
 * Judges a location by its kind: reference_editable rules out folders, then tries local, archive
 * and provider paths in turn, leaving the last to provider_item_location.
 */
#include "app/window/command_facts.hpp"

#include "app/window/extension_filesystems.hpp"
#include "app/window/remote.hpp"

namespace app::window {

bool provider_item_location(const locations::ProviderPath& path)
{
    // An S3 path of a bucket alone has one component and fails; a bucket and a key make two and
    // pass.
    if (connection_location(path))
        return path.components.size() >= (path.scheme == "s3" ? 2u : 1u);
    return !path.components.empty() && extension_scheme_writable(path);
}

bool reference_editable(const panels::Reference& reference)
{
    if (reference.folder)
        return false;
    const panels::PanelLocation& location = reference.location;
    if (location.as_local())
        return true;
    if (location.as_archive())
        return location.root_local_path().has_value();
    if (const auto* provider = location.as_provider())
        return provider_item_location(provider->path);
    return false;
}

} // namespace app::window
