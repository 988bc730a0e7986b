// The saved connections of the running profile, process-wide: the window hands over the
// profiles whenever the settings change, and everything that meets a connection's location
// (listings on background jobs, transfers) finds its connected backend here.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "app/panels/model.hpp"
#include "app/remote/connect.hpp"
#include "app/remote/transfer.hpp"

namespace app::remote {

class Connections {
public:
    // Profiles that stay as they were keep their connection; others start unconnected.
    void update(const std::vector<settings::remote::Profile>& profiles, std::filesystem::path config_dir);

    // The saved connection a provider location lies in (its scheme and first component);
    // none when the location is no saved connection's.
    std::shared_ptr<SavedConnection> find(const locations::ProviderPath& path) const;
    std::filesystem::path config_dir() const;
    // The notices the connections made since the last call, each as {title, text}.
    std::vector<std::pair<std::string, std::string>> take_notices();

    // The connection's backend and the path below its root; "Select a saved connection" for
    // the scheme's root, "Unknown connection: {name}" for a name no saved connection has.
    base::Result<RemotePlace> place_of(const locations::ProviderPath& path, const core::CancelFlag& cancel) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SavedConnection>> m_connections;
    std::filesystem::path m_config_dir;
};

Connections& connections();

// Whether `inner` lies at or inside `outer` on one server, whichever saved connections name
// them: the same scheme, endpoints equal but for trailing "/", shares equal but for ASCII
// case, and the path from the server's top (the root, then the components) of `outer` a
// prefix of that of `inner`, ignoring ASCII case on SMB, whose names do. A transfer from
// `outer` into `inner` would copy into itself.
bool same_remote_endpoint(const locations::ProviderPath& inner, const locations::ProviderPath& outer);

// The panel entries of a folder in a saved connection.
base::Result<std::vector<panels::ProviderEntry>> list_connection_folder(const locations::ProviderPath& folder,
                                                                        const core::CancelFlag& cancel);

} // namespace app::remote
