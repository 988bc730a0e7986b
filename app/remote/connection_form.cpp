/*
 * Chooses the fields and labels of the form by protocol and builds the profile to save from the
 * typed texts. profile_from_form first fills the fields, then settles the credential id, then runs
 * the remaining checks, so these see the finished profile. Nothing here keeps state between calls:
 * the saved profiles and the maker of new ids come from the caller. The labels are string
 * literals, so the returned views stay valid.
 */
#include "app/remote/connection_form.hpp"

#include <algorithm>

#include "app/remote/profiles.hpp"
#include "base/utf8.hpp"

namespace app::remote {

namespace {

std::string trimmed(const std::string& text) { return std::string(base::utf8::trim_ascii_space(text)); }

// A slot missing from a short list reads as empty: with three texts, Region at index 3 gives the
// static empty string. That string is static because the function returns a reference.
const std::string& text_of(const ConnectionForm& form, FormField field)
{
    static const std::string none;
    auto at = static_cast<std::size_t>(field);
    return at < form.texts.size() ? form.texts[at] : none;
}

} // namespace

bool is_cleartext_endpoint(std::string_view endpoint)
{
    std::string lower(base::utf8::trim_ascii_space(endpoint));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower.starts_with("ftp://") || lower.starts_with("http://");
}

std::string_view endpoint_label(Protocol protocol)
{
    switch (protocol) {
    case Protocol::Ftp:
        return "Server URL (ftps:// or ftp://)";
    case Protocol::Webdav:
        return "Server URL (https:// or http://)";
    case Protocol::Smb:
        return "Server URL (smb://)";
    // S3 leaves the switch for the return below, which also gives the function a value for a
    // number outside the enum.
    case Protocol::S3:
        break;
    }
    return "S3 endpoint (optional for AWS)";
}

std::string_view user_label(Protocol protocol) { return protocol == Protocol::S3 ? "Access key ID" : "Username"; }

std::string_view secret_label(Protocol protocol, bool has_saved_credential)
{
    // A saved credential decides before the protocol does, so an S3 connection that has one does
    // not show "Secret access key".
    if (has_saved_credential)
        return "New credential (optional)";
    return protocol == Protocol::S3 ? "Secret access key" : "Password";
}

std::string_view field_label(FormField field, Protocol protocol, bool has_saved_credential)
{
    switch (field) {
    case FormField::Name:
        return "Connection name";
    case FormField::Endpoint:
        return endpoint_label(protocol);
    case FormField::Share:
        return protocol == Protocol::S3 ? "Bucket" : "Share";
    case FormField::Region:
        return "Region";
    case FormField::AwsProfile:
        return "AWS profile (optional)";
    case FormField::Root:
        return "Root folder (optional)";
    case FormField::User:
        return user_label(protocol);
    case FormField::Secret:
        break;
    }
    return secret_label(protocol, has_saved_credential);
}

std::vector<FormField> shown_fields(Protocol protocol, bool editing)
{
    // A new S3 connection shows all eight fields; an edited FTP one shows Endpoint, Root, User and
    // Secret.
    std::vector<FormField> out;
    if (!editing)
        out.push_back(FormField::Name);
    out.push_back(FormField::Endpoint);
    if (protocol == Protocol::S3)
        out.insert(out.end(), { FormField::Share, FormField::Region, FormField::AwsProfile });
    else if (protocol == Protocol::Smb)
        out.push_back(FormField::Share);
    out.insert(out.end(), { FormField::Root, FormField::User, FormField::Secret });
    return out;
}

base::Result<Profile> profile_from_form(const ConnectionForm& form, bool secret_typed, const std::vector<Profile>& saved,
                                        const std::function<std::string()>& new_credential_id)
{
    Profile profile;
    // While editing, the form's own protocol and name text are ignored in favour of the saved
    // ones.
    profile.protocol = form.edited ? form.edited->protocol : form.protocol;
    profile.name = form.edited ? form.edited->name : trimmed(text_of(form, FormField::Name));
    profile.endpoint = trimmed(text_of(form, FormField::Endpoint));
    profile.root = trimmed(text_of(form, FormField::Root));
    profile.user = trimmed(text_of(form, FormField::User));
    // Fields the protocol does not show are saved empty, whatever was typed before a switch.
    if (profile.protocol == Protocol::Smb || profile.protocol == Protocol::S3)
        profile.share = trimmed(text_of(form, FormField::Share));
    if (profile.protocol == Protocol::S3) {
        profile.region = trimmed(text_of(form, FormField::Region));
        profile.aws_profile = trimmed(text_of(form, FormField::AwsProfile));
    }
    if (secret_typed) {
        // A fresh id means the new secret does not overwrite the entry stored under the old one. A
        // later check can still fail after this call, leaving the id unused.
        profile.credential_id = new_credential_id();
    } else if (form.edited) {
        profile.credential_id = form.edited->credential_id;
        // Keeping the id would send the stored secret to a different server or account. The
        // comparison is exact after trimming, so even an added trailing "/" asks for the
        // credential again; a changed root does not.
        if (form.edited->credential_id
            && (profile.endpoint != form.edited->endpoint || profile.user != form.edited->user
                || profile.share != form.edited->share))
            return base::fail("Re-enter the credential to change the server, share, or account");
    }
    if (auto error = validate_profile(profile))
        return tl::unexpected(std::move(*error));
    // An edited profile is skipped because it would find itself in the list. Case counts here:
    // "Files" and "files" can both be saved under one protocol.
    if (!form.edited && std::any_of(saved.begin(), saved.end(), [&](const Profile& p) {
            return p.protocol == profile.protocol && p.name == profile.name;
        }))
        return base::fail("A connection with that name already exists");
    // Without a user name a cleartext server passes with the box unticked.
    if (is_cleartext_endpoint(profile.endpoint) && !profile.user.empty() && !form.allow_cleartext)
        return base::fail("This connection is not encrypted. Use ftps:// or https://, or confirm that the password "
                          "may be sent without encryption");
    return profile;
}

} // namespace app::remote
