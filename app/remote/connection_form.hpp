// The Remote Connections form without its UI: which fields a protocol shows and how they
// are labelled, and the checks of "Save and Connect" in their order, which turn the typed
// texts into the profile to save. The window holds the live fields and the secret; the
// secret itself never passes through here, only whether one was typed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/model.hpp"
#include "base/result.hpp"

namespace app::remote {

// The form's text fields, in the order the form shows and reads them.
enum class FormField : std::uint8_t { Name, Endpoint, Share, Region, AwsProfile, Root, User, Secret };
inline constexpr std::size_t form_field_count = 8;

// Whether the trimmed, lower-cased text begins with "ftp://" or "http://".
bool is_cleartext_endpoint(std::string_view endpoint);

// The labels: "Server URL (ftps:// or ftp://)", "Access key ID", "New credential (optional)", …
std::string_view endpoint_label(settings::remote::Protocol protocol);
std::string_view user_label(settings::remote::Protocol protocol);
std::string_view secret_label(settings::remote::Protocol protocol, bool has_saved_credential);
std::string_view field_label(FormField field, settings::remote::Protocol protocol, bool has_saved_credential);

// The fields the form shows for the protocol, top to bottom; the name only for a new
// connection (name and protocol stay as they are while editing).
std::vector<FormField> shown_fields(settings::remote::Protocol protocol, bool editing);

inline constexpr std::string_view cleartext_warning = "Not encrypted: anyone on the network can read the password and files.";
inline constexpr std::string_view cleartext_checkbox = "Send the password without encryption";

struct ConnectionForm {
    std::optional<settings::remote::Profile> edited;
    settings::remote::Protocol protocol { settings::remote::Protocol::Ftp };
    // Indexed by `FormField`; the secret's slot stays empty here.
    std::vector<std::string> texts = std::vector<std::string>(form_field_count);
    bool allow_cleartext { false };
};

// The profile "Save and Connect" saves, or the message of the first failing check: a
// changed server, account or share of a connection with a stored credential without a new
// one, the profile's own checks, a name taken within the protocol (new connections only),
// a cleartext server with a user name and the box not ticked. A typed secret gets a fresh
// credential id from `new_credential_id`.
base::Result<settings::remote::Profile> profile_from_form(const ConnectionForm& form, bool secret_typed,
                                                          const std::vector<settings::remote::Profile>& saved,
                                                          const std::function<std::string()>& new_credential_id);

} // namespace app::remote
