#include "app/remote/connect.hpp"

#include "app/remote/credentials.hpp"
#include "app/remote/profiles.hpp"
#include "base/wipe.hpp"
#include "remote/ftp/ftp_backend.hpp"

namespace app::remote {

base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_profile(const settings::remote::Profile& profile,
                                                                        std::string secret,
                                                                        const core::CancelFlag& cancel)
{
    base::WipeOnExit wipe(secret);
    if (auto invalid = validate_profile(profile))
        return tl::unexpected(*invalid);
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    switch (profile.protocol) {
    case settings::remote::Protocol::Ftp: {
        remote_ftp::FtpSettings settings;
        settings.endpoint = profile.endpoint;
        settings.user = profile.user;
        settings.password = secret;
        base::WipeOnExit wipe_copy(settings.password);
        settings.root = profile.root;
        auto backend = remote_ftp::make_ftp_backend(std::move(settings));
        if (!backend)
            return tl::unexpected(backend.error());
        return std::shared_ptr<remote_api::RemoteBackend>(std::move(*backend));
    }
    case settings::remote::Protocol::Webdav:
    case settings::remote::Protocol::Smb:
    case settings::remote::Protocol::S3:
        break;
    }
    return base::fail(std::string("Connecting to ") + settings::remote::protocol_title(profile.protocol) +
                      " servers is not available in this build");
}

base::Result<std::shared_ptr<remote_api::RemoteBackend>> SavedConnection::connect(const std::filesystem::path& config_dir,
                                                                                 const core::CancelFlag& cancel)
{
    std::lock_guard lock(m_mutex);
    if (m_backend)
        return m_backend;
    if (auto invalid = validate_profile(m_profile))
        return tl::unexpected(*invalid);
    std::string secret;
    if (m_profile.credential_id) {
        auto entry = read_saved_credential(m_profile, config_dir);
        if (!entry)
            return tl::unexpected(entry.error());
        auto read = read_secret(*entry);
        if (!read)
            return tl::unexpected(read.error());
        secret = std::move(*read);
    }
    auto backend = connect_profile(m_profile, secret, cancel);
    base::wipe(secret);
    if (!backend)
        return backend;
    m_backend = *backend;
    return m_backend;
}

} // namespace app::remote
