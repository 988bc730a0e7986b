#include "app/remote/connect.hpp"

#include "app/remote/credentials.hpp"
#include "app/remote/profiles.hpp"
#include "base/wipe.hpp"
#include "remote/ftp/ftp_backend.hpp"
#include "remote/s3/s3_backend.hpp"
#include "remote/smb/smb_backend.hpp"
#include "remote/webdav/webdav_backend.hpp"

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
    case settings::remote::Protocol::Webdav: {
        // The password goes over plain http to another machine only once the user agreed,
        // which this connect does not ask: such a profile is refused by the backend.
        remote_webdav::WebDavSettings settings { profile.endpoint, profile.root, profile.user, secret, false };
        base::WipeOnExit wipe_copy(settings.secret);
        return remote_webdav::connect_webdav(std::move(settings));
    }
    case settings::remote::Protocol::Smb: {
        remote_smb::SmbSettings settings { profile.endpoint, profile.share, profile.root, profile.user, secret };
        base::WipeOnExit wipe_copy(settings.password);
        return remote_smb::connect_smb(std::move(settings), cancel);
    }
    case settings::remote::Protocol::S3: {
        remote_s3::S3Settings settings;
        settings.endpoint = profile.endpoint;
        while (settings.endpoint.ends_with('/'))
            settings.endpoint.pop_back();
        settings.bucket = profile.share;
        settings.root = profile.root;
        if (!profile.region.empty())
            settings.region = profile.region;
        settings.access_key = profile.user;
        settings.secret_key = secret;
        base::WipeOnExit wipe_copy(settings.secret_key);
        return remote_s3::connect_s3(std::move(settings));
    }
    }
    return base::fail("Unknown remote protocol");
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
