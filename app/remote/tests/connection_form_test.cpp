/*
 * Checks how a filled-in connection form becomes a profile to save, and which fields and labels it
 * shows, without a server or a real secret. Forms are built from field texts, or from a saved
 * profile when editing, and go through profile_from_form together with the list of saved profiles
 * and a source of new ids. The form logic learns only whether a secret was typed, never the secret
 * itself. A fixed id source makes it visible whether a credential was kept or replaced.
 */
#include <gtest/gtest.h>

#include "app/remote/connection_form.hpp"

namespace {

using namespace app::remote;
using settings_profile = app::settings::remote::Profile;
using app::settings::remote::Protocol;

// Texts sit at the index of their field's enum value. Fields not given keep what a new form has.
ConnectionForm form_of(Protocol protocol, std::vector<std::pair<FormField, std::string>> texts)
{
    ConnectionForm form;
    form.protocol = protocol;
    // The list was passed by value, so its strings can be moved out without touching the caller's.
    for (auto& [field, text] : texts)
        form.texts[static_cast<std::size_t>(field)] = std::move(text);
    return form;
}

// Always the same id, and not the one in saved_ftp, so the tests can tell a renewed credential
// from a kept one.
std::string fresh_id() { return "0f0e0d0c-0b0a-4908-8706-050403020100"; }

// Uses ftps, so the question about sending a password unencrypted does not get in the way of the
// editing cases.
settings_profile saved_ftp()
{
    settings_profile p;
    p.protocol = Protocol::Ftp;
    p.name = "Work";
    p.endpoint = "ftps://files.example.org";
    p.user = "me";
    p.root = "pub";
    p.credential_id = "11111111-2222-4333-8444-555555555555";
    return p;
}

// Builds the form as it stands when a saved profile is opened and nothing has been changed yet.
// Region and AWS profile are not copied, so a helper call for an S3 profile would lose them.
ConnectionForm editing(const settings_profile& p)
{
    ConnectionForm form = form_of(p.protocol, { { FormField::Name, p.name }, { FormField::Endpoint, p.endpoint },
                                                { FormField::Root, p.root }, { FormField::User, p.user },
                                                { FormField::Share, p.share } });
    // The original is kept beside the texts: it marks the form as an edit and is what a changed
    // server or user is measured against.
    form.edited = p;
    return form;
}

// Some rows break two rules at once to fix the order of the checks: the need for a new credential
// comes first, then the profile's own check, then the name.
TEST(RemoteConnectionForm, SaveChecksRunInOrderWithTheirMessages)
{
    using F = FormField;
    const std::string recheck = "Re-enter the credential to change the server, share, or account";
    const std::string taken = "A connection with that name already exists";
    const std::string cleartext = "This connection is not encrypted. Use ftps:// or https://, or confirm that the "
                                  "password may be sent without encryption";
    // Takes the form by value, so each row changes its own copy and the shared starting form stays
    // as it was.
    auto with = [](ConnectionForm f, auto change) {
        change(f);
        return f;
    };
    // An unencrypted server with a user and the box clear is refused as it stands, and the rows
    // after it each lift or replace one of these conditions.
    ConnectionForm plain_ftp = form_of(Protocol::Ftp, { { F::Name, "Home" }, { F::Endpoint, "ftp://127.0.0.1" }, { F::User, "me" } });
    struct Case {
        std::string what;
        ConnectionForm form;
        // Whether a secret was typed along with the form.
        bool secret;
        std::string error; // empty: saved
    };
    const std::vector<Case> cases = {
        { "ftp with a user and the box clear", plain_ftp, true, cleartext },
        { "ftp with the box ticked", with(plain_ftp, [](auto& f) { f.allow_cleartext = true; }), true, "" },
        { "ftp without a user", with(plain_ftp, [](auto& f) { f.texts[size_t(F::User)] = ""; }), false, "" },
        { "ftps never asks", with(plain_ftp, [](auto& f) { f.texts[size_t(F::Endpoint)] = "ftps://127.0.0.1"; }), true, "" },
        { "upper-case http for s3 with a key", form_of(Protocol::S3, { { F::Name, "B" }, { F::Endpoint, " HTTP://127.0.0.1:9000" }, { F::Share, "bucket" }, { F::Region, "us-east-1" }, { F::User, "KEY" } }), true, cleartext },
        { "name taken within the protocol", with(plain_ftp, [](auto& f) { f.texts[size_t(F::Name)] = "Work"; f.allow_cleartext = true; }), true, taken },
        { "same name for another protocol", form_of(Protocol::Smb, { { F::Name, "Work" }, { F::Endpoint, "smb://server" }, { F::Share, "docs" } }), false, "" },
        { "profile check before the name", with(plain_ftp, [](auto& f) { f.texts[size_t(F::Name)] = "Work"; f.texts[size_t(F::Endpoint)] = "sftp://x"; }), true, "Expected a ftps or ftp server URL" },
        { "edit: new server without a credential", with(editing(saved_ftp()), [](auto& f) { f.texts[size_t(F::Endpoint)] = "ftps://other.example.org"; }), false, recheck },
        { "edit: new user without a credential", with(editing(saved_ftp()), [](auto& f) { f.texts[size_t(F::User)] = "you"; }), false, recheck },
        { "edit: recheck comes before the profile check", with(editing(saved_ftp()), [](auto& f) { f.texts[size_t(F::Endpoint)] = "nonsense"; }), false, recheck },
        { "edit: only the root", with(editing(saved_ftp()), [](auto& f) { f.texts[size_t(F::Root)] = "other"; }), false, "" },
        { "edit: new server with a credential", with(editing(saved_ftp()), [](auto& f) { f.texts[size_t(F::Endpoint)] = "ftps://other.example.org"; }), true, "" },
        { "edit keeps its own name", editing(saved_ftp()), false, "" },
    };
    // Holds the FTP connection "Work", which makes that name taken for a new FTP form but not for
    // SMB. The last row edits this very profile, so its own name does not count as a clash.
    const std::vector<settings_profile> saved { saved_ftp() };
    for (const auto& c : cases) {
        // Errors are compared by their beginning only, so a message may go on after the expected
        // text.
        auto result = profile_from_form(c.form, c.secret, saved, fresh_id);
        if (c.error.empty())
            EXPECT_TRUE(result) << c.what << ": " << (result ? "" : result.error().message());
        else
            EXPECT_TRUE(!result && result.error().message().starts_with(c.error))
                << c.what << ": " << (result ? "saved" : result.error().message());
    }
}

TEST(RemoteConnectionForm, SavedProfileIsTrimmedAndKeepsOnlyTheProtocolsFields)
{
    using F = FormField;
    // Typed as S3 first, then switched to SMB: the S3-only texts stay in the form but are not saved.
    ConnectionForm form = form_of(Protocol::Smb, { { F::Name, "  Files " }, { F::Endpoint, " smb://server\t" },
                                                   { F::Share, " docs " }, { F::Region, "eu-west-1" },
                                                   { F::AwsProfile, "default" }, { F::Root, " a/b " }, { F::User, " me " } });
    // With no saved profiles there can be no clash of names, and a typed secret asks for a new
    // credential id.
    auto saved = profile_from_form(form, true, {}, fresh_id);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(saved->name, "Files");
    EXPECT_EQ(saved->endpoint, "smb://server");
    EXPECT_EQ(saved->share, "docs");
    EXPECT_EQ(saved->root, "a/b");
    EXPECT_EQ(saved->user, "me");
    EXPECT_EQ(saved->region, "");
    EXPECT_EQ(saved->aws_profile, "");
    EXPECT_EQ(saved->credential_id, fresh_id());

    // Editing without a new secret keeps the stored credential; with one it gets a fresh id.
    auto kept = profile_from_form(editing(saved_ftp()), false, { saved_ftp() }, fresh_id);
    ASSERT_TRUE(kept);
    // The id is the link to the stored secret, so changing it here without a new secret would
    // leave the profile pointing at nothing.
    EXPECT_EQ(kept->credential_id, saved_ftp().credential_id);
    auto renewed = profile_from_form(editing(saved_ftp()), true, { saved_ftp() }, fresh_id);
    ASSERT_TRUE(renewed);
    // The id changes although server and user are the same: typing a secret is enough.
    EXPECT_EQ(renewed->credential_id, fresh_id());
}

TEST(RemoteConnectionForm, FieldsAndLabelsFollowTheProtocol)
{
    using F = FormField;
    // The vectors are compared element by element, so the order of the fields counts as well as
    // which are shown. With the second argument true the name is left out.
    EXPECT_EQ(shown_fields(Protocol::S3, false),
              (std::vector<F> { F::Name, F::Endpoint, F::Share, F::Region, F::AwsProfile, F::Root, F::User, F::Secret }));
    EXPECT_EQ(shown_fields(Protocol::Smb, false), (std::vector<F> { F::Name, F::Endpoint, F::Share, F::Root, F::User, F::Secret }));
    EXPECT_EQ(shown_fields(Protocol::Webdav, true), (std::vector<F> { F::Endpoint, F::Root, F::User, F::Secret }));
    EXPECT_EQ(field_label(F::Share, Protocol::S3, false), "Bucket");
    EXPECT_EQ(field_label(F::Share, Protocol::Smb, false), "Share");
    EXPECT_EQ(field_label(F::User, Protocol::S3, false), "Access key ID");
    EXPECT_EQ(field_label(F::User, Protocol::Smb, false), "Username");
    EXPECT_EQ(field_label(F::Secret, Protocol::S3, false), "Secret access key");
    EXPECT_EQ(field_label(F::Secret, Protocol::Ftp, false), "Password");
    // With the last argument true this label replaces the protocol's own, "Secret access key" for
    // S3.
    EXPECT_EQ(field_label(F::Secret, Protocol::S3, true), "New credential (optional)");
    EXPECT_EQ(field_label(F::Endpoint, Protocol::Webdav, false), "Server URL (https:// or http://)");
    // Leading blanks and case are ignored, but the scheme has to be complete: "ftp:/host" lacks
    // the second slash and does not count as cleartext, nor does an empty text.
    for (auto [text, clear] : std::vector<std::pair<std::string, bool>> {
             { "ftp://host", true }, { "  HTTP://host", true }, { "ftps://host", false }, { "https://host", false },
             { "", false }, { "ftp:/host", false } })
        EXPECT_EQ(is_cleartext_endpoint(text), clear) << text;
}

} // namespace
