// Turning a saved connection into the backend of its protocol, once: the first operation
// that needs a connection connects it, every later one gets the same backend.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/settings/model.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"

namespace app::remote {

// The backend of `profile` with `secret` (wiped here; empty without a saved secret). FTP
// connects on its first operation, so an unreachable server shows only then.
base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_profile(const settings::remote::Profile& profile,
                                                                        std::string secret,
                                                                        const core::CancelFlag& cancel);

// One saved connection and its backend once connected; shared by every user of it.
class SavedConnection {
public:
    explicit SavedConnection(settings::remote::Profile profile)
        : m_profile(std::move(profile))
    {
    }
    const settings::remote::Profile& profile() const { return m_profile; }

    // The connected backend, connecting first when there is none: validation, the saved
    // secret from the store, `connect_profile`. A failure keeps nothing, so the next call
    // tries again; a second caller meanwhile waits for the first attempt.
    base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect(const std::filesystem::path& config_dir,
                                                                    const core::CancelFlag& cancel);

    // Once per saved connection, after its first connect that sends the password in the
    // clear: "The password travels unencrypted to {host}"; none before or after.
    std::optional<std::string> take_notice();

private:
    settings::remote::Profile m_profile;
    std::mutex m_mutex;
    std::shared_ptr<remote_api::RemoteBackend> m_backend;
    std::optional<std::string> m_notice;
    bool m_warned { false };
};

} // namespace app::remote
