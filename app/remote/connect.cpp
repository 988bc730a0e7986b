/*
 * Checks a profile, copies it into the settings of its protocol and hands those to the matching
 * backend, then keeps the result per saved connection. SavedConnection::connect reads the secret
 * by the profile's credential id, passes a copy to connect_profile and stores the backend only on
 * success. One mutex guards the backend, the notice and the warned flag. take_notice hands out
 * what a successful connect left behind, so it is of use only after one.
 */
#include "app/remote/connect.hpp"

#include "app/remote/credentials.hpp"
#include "app/remote/profiles.hpp"
#include "base/wipe.hpp"
#include "remote/ftp/ftp_backend.hpp"
#include "remote/s3/aws_credentials.hpp"
#include "remote/s3/s3_backend.hpp"
#include "remote/smb/smb_backend.hpp"
#include "remote/webdav/webdav_backend.hpp"

namespace app::remote {

base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_profile(const settings::remote::Profile& profile,
                                                                        std::string secret,
                                                                        const core::CancelFlag& cancel)
{
    // Set up before the first check, so that the early returns wipe the parameter too.
    base::WipeOnExit wipe(secret);
    if (auto invalid = validate_profile(profile))
        return tl::unexpected(*invalid);
    // Of the four protocols only SMB gets the flag passed on; for the others this is the last
    // point here where a cancel takes effect.
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    switch (profile.protocol) {
    case settings::remote::Protocol::Ftp: {
        remote_ftp::FtpSettings settings;
        settings.endpoint = profile.endpoint;
        settings.user = profile.user;
        settings.password = secret;
        // The settings hold a second copy of the secret, with its own guard. The guard is declared
        // after the settings and so is destroyed before the string it refers to.
        base::WipeOnExit wipe_copy(settings.password);
        settings.root = profile.root;
        auto backend = remote_ftp::make_ftp_backend(std::move(settings));
        if (!backend)
            return tl::unexpected(backend.error());
        return std::shared_ptr<remote_api::RemoteBackend>(std::move(*backend));
    }
    case settings::remote::Protocol::Webdav: {
        // A saved profile that sends its password over plain http has been agreed to: the
        // connection dialog saves one only with "Send the password without encryption"
        // ticked, and the first connect tells so again (`SavedConnection::take_notice`).
        remote_webdav::WebDavSettings settings { profile.endpoint, profile.root, profile.user, secret, true };
        base::WipeOnExit wipe_copy(settings.secret);
        return remote_webdav::connect_webdav(std::move(settings));
    }
    case settings::remote::Protocol::Smb: {
        // Filled by position: the order must follow the members of SmbSettings.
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
        // An empty region leaves the default of S3Settings in place, which the AWS credentials may
        // still replace below.
        if (!profile.region.empty())
            settings.region = profile.region;
        // Both guards stand before either field is filled, so they cover typed keys and looked-up
        // ones alike.
        base::WipeOnExit wipe_copy(settings.secret_key);
        base::WipeOnExit wipe_token(settings.session_token);
        if (!profile.user.empty()) {
            // Typed keys win; the AWS profile is then not read.
            settings.access_key = profile.user;
            settings.secret_key = secret;
        } else {
            // On this path the secret passed in goes unused.
            auto found = profile.aws_profile.empty() ? remote_s3::aws_default_credentials()
                                                     : remote_s3::aws_profile_credentials(profile.aws_profile);
            if (!found)
                return tl::unexpected(found.error());
            settings.access_key = found->access_key;
            settings.secret_key = std::move(found->secret_key);
            settings.session_token = std::move(found->session_token);
            // The profile's region wins over the one found with the credentials, and that one over
            // the default.
            if (profile.region.empty() && !found->region.empty())
                settings.region = found->region;
        }
        return remote_s3::connect_s3(std::move(settings));
    }
    }
    return base::fail("Unknown remote protocol");
}

base::Result<std::shared_ptr<remote_api::RemoteBackend>> SavedConnection::connect(const std::filesystem::path& config_dir,
                                                                                 const core::CancelFlag& cancel)
{
    // take_notice takes the same lock, so it too waits while a connect is under way.
    std::lock_guard lock(m_mutex);
    // Once connected, neither config_dir nor cancel is looked at again.
    if (m_backend)
        return m_backend;
    if (auto invalid = validate_profile(m_profile))
        return tl::unexpected(*invalid);
    std::string secret;
    // Without a credential id the secret stays empty and the keyring is not touched; an id that is
    // present but empty is an error.
    if (m_profile.credential_id) {
        auto entry = read_saved_credential(m_profile, config_dir);
        if (!entry)
            return tl::unexpected(entry.error());
        auto read = read_secret(*entry);
        if (!read)
            return tl::unexpected(read.error());
        secret = std::move(*read);
    }
    bool sends_secret = !secret.empty();
    auto backend = connect_profile(m_profile, secret, cancel);
    // connect_profile wipes only its own copy. This one goes before the result is checked, so a
    // failure clears it as well.
    base::wipe(secret);
    if (!backend)
        return backend;
    m_backend = *backend;
    if (!m_warned && sends_secret)
        if (auto host = cleartext_password_host(m_profile)) {
            m_warned = true;
            m_notice = "The password travels unencrypted to " + *host;
        }
    return m_backend;
}

std::optional<std::string> SavedConnection::take_notice()
{
    std::lock_guard lock(m_mutex);
    // Reading and emptying happen under one lock, so two callers cannot both get the notice.
    return std::exchange(m_notice, std::nullopt);
}

} // namespace app::remote
