/*
 * Follows an organization's policy from the file on disk to a decision about an extension. Loading
 * checks the kind, owner, permissions and size of the file, parsing checks its keys and rules, and
 * `policy_from_load_result` turns either outcome into a policy, a closed one if reading failed.
 * The store combines the machine's file with the user's rules and hands out snapshots, while the
 * check functions turn a policy into permission or a refusal text. Files live in temporary
 * folders, but the store's state lies behind free functions and outlasts a single call, so its
 * test depends on the order of its steps.
 */
#include "app/settings/machine_policy.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/testing/temp_dir.hpp"

namespace app::settings {
namespace {

namespace fs = std::filesystem;

// Members are initialised in this order, and each path is built from the one before it, so `dir`
// has to stay first.
struct PolicyFolder {
    base::testing::TempDir dir;
    fs::path folder { dir / "ostrel" };
    fs::path file { folder / "policy.json" };
    // Files made by the test belong to the effective user, so this id passes the owner check and
    // `me + 1` stands for somebody else.
    uid_t me { ::geteuid() };

    PolicyFolder()
    {
        // The mode is set explicitly because a new folder's mode depends on the umask: under 002
        // it would be 0775, which the group may write and the loader refuses.
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
    }
    void write(const std::string& text)
    {
        // As with the folder, a umask of 002 would leave the file at 0664 and make tests of valid
        // content fail on permissions.
        dir.write("ostrel/policy.json", text);
        ::chmod(file.c_str(), 0644);
    }
    // Takes the error without looking for success first, so it is only for loads that are expected
    // to fail.
    std::string error() { return load_machine_policy(file, me).error().chain(); }
};

TEST(MachinePolicyFile, OnlyARealFileOfTheOwnerThatNobodyElseWritesIsRead)
{
    {
        PolicyFolder p;
        fs::remove(p.folder);
        // No folder, and below a folder without the file, both mean that no policy is set, which
        // is an empty policy and not an error.
        EXPECT_EQ(*load_machine_policy(p.file, p.me), MachinePolicy {});
        fs::create_directories(p.folder);
        ::chmod(p.folder.c_str(), 0755);
        EXPECT_EQ(*load_machine_policy(p.file, p.me), MachinePolicy {});
        p.write(R"({"Distribution": {"UpdateMode": "manual"}})");
        EXPECT_EQ(load_machine_policy(p.file, p.me)->distribution.update_mode, "manual");
        // Someone else's folder or file, or one the group may write, is not the machine's.
        EXPECT_EQ(load_machine_policy(p.file, p.me + 1).error().chain(), "unsafe policy owner or permissions");
        ::chmod(p.file.c_str(), 0664);
        EXPECT_EQ(p.error(), "unsafe policy owner or permissions");
        ::chmod(p.file.c_str(), 0644);
        ::chmod(p.folder.c_str(), 0775);
        // The file was put back to 0644 first, so the folder's group write bit alone causes this
        // refusal.
        EXPECT_EQ(p.error(), "unsafe policy owner or permissions");
    }
    {
        PolicyFolder p;
        p.dir.write("elsewhere/policy.json", "{}");
        // The link leads to a valid "{}", so being a link is the only reason left for the refusal.
        fs::create_symlink(p.dir / "elsewhere/policy.json", p.file);
        EXPECT_EQ(p.error(), "expected a regular policy file");
        fs::remove(p.file);
        fs::create_directory(p.file);
        EXPECT_EQ(p.error(), "expected a regular policy file");
    }
    {
        PolicyFolder p;
        fs::remove(p.folder);
        fs::create_directories(p.dir / "real");
        fs::create_directory_symlink(p.dir / "real", p.folder);
        // The folder behind the link holds no policy.json, which would otherwise read as an empty
        // policy; the error therefore has to come from the check of the folder itself.
        EXPECT_EQ(p.error(), "expected a real policy directory");
    }
    {
        PolicyFolder p;
        // Two characters of JSON plus the limit less two in spaces make exactly the limit, and
        // JSON allows trailing spaces. That size still reads; one more byte is refused.
        std::string at_limit = "{}" + std::string(machine_policy_limit - 2, ' ');
        p.write(at_limit);
        EXPECT_TRUE(load_machine_policy(p.file, p.me));
        p.write(at_limit + " ");
        EXPECT_EQ(p.error(), "policy exceeds 1 MiB");
    }
}

TEST(MachinePolicyFile, KeysAndRulesAreCheckedStrictly)
{
    struct Case {
        const char* text;
        const char* error; // empty: the file reads
    };
    // Field names are matched by exact case, and a repeated field is an error instead of the last
    // one winning. Null counts as unset inside `Distribution` but not for `AllowedExtensions`.
    // Extension keys ignore case, so "Acme" and "acme" collide. A version list needs a full key
    // such as "acme.tool", at least one entry, and a platform the parser knows: "linux-x64" is
    // one, "macos" is not.
    for (const Case& c : std::vector<Case> {
             { "{}", "" },
             { R"({"Distribution": {}})", "" },
             { R"({"Distribution": {"UpdateMode": null, "AllowLocalVSIX": null}})", "" },
             { R"({"AllowedExtensions": {"*": false, "OstrelFM": true, "acme.tool": ["1.0.0", "1.1.0@linux-x64"],
                   "beta": "stable"}})", "" },
             { R"({"Other": 1})", "invalid policy.json: unknown field" },
             { R"({"Distribution": {"allowNodeDownloads": false}})", "invalid policy.json: unknown field" },
             { R"({"Distribution": {}, "Distribution": {}})", "invalid policy.json: duplicate field" },
             { R"({"Distribution": {"UpdateMode": "later"}})", "invalid policy.json: unknown variant" },
             { R"({"Distribution": {"AllowNodeDownloads": "no"}})", "invalid policy.json: invalid type" },
             { R"({"AllowedExtensions": null})", "invalid policy.json: invalid type" },
             { R"({"AllowedExtensions": {"a.b.c": true}})",
               "invalid policy.json: invalid or duplicate extension policy key a.b.c" },
             { R"({"AllowedExtensions": {"Acme": true, "acme": false}})",
               "invalid policy.json: invalid or duplicate extension policy key acme" },
             { R"({"AllowedExtensions": {"acme": ["1.0.0"]}})",
               "invalid policy.json: expected exact extension versions with optional @platform" },
             { R"({"AllowedExtensions": {"acme.tool": []}})",
               "invalid policy.json: expected exact extension versions with optional @platform" },
             { R"({"AllowedExtensions": {"acme.tool": ["1.0.0@macos"]}})",
               "invalid policy.json: expected exact extension versions with optional @platform" },
             { R"({"AllowedExtensions": {"acme": "latest"}})", "invalid policy.json: expected stable" },
             { R"({"AllowedExtensions": {"acme": 1}})",
               "invalid policy.json: data did not match any variant of untagged enum Rule" },
             { R"({"Distribution": {"ExtensionPackageHashes": {"acme.tool@1.0.0@universal": "00"}}})",
               "invalid policy.json: Invalid package identity or SHA-256 digest" },
             { "{} x", "invalid policy.json: " },
         }) {
        auto parsed = parse_machine_policy(c.text);
        // Both sides would be pointers if compared as they stand, so the text goes through a
        // string_view to test for emptiness.
        if (std::string_view(c.error).empty()) {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().chain();
        } else {
            // Stops the test here if the text was accepted, since the next line needs a result
            // that holds an error.
            ASSERT_FALSE(parsed) << c.text;
            // Only the beginning is compared, so a case can leave out the parser's own detail, as
            // the last one does for text after the document.
            EXPECT_EQ(parsed.error().chain().rfind(c.error, 0), 0u) << c.text << ": " << parsed.error().chain();
        }
    }
}

TEST(MachinePolicyFile, WhatThePageShowsOfIt)
{
    auto policy = policy_from_load_result(parse_machine_policy(
        R"({"AllowedExtensions": {"OstrelFM": true, "Acme.Tool": ["1.0.0", "1.1.0"], "beta": "stable", "gamma": false},
            "Distribution": {"UpdateMode": "start"}})"));
    EXPECT_EQ(policy_update_mode(policy), "start");
    // Keys come out in lower case and sorted, whatever their spelling and order in the file. The
    // list has no "*" rule, so the last line says that unmatched extensions are blocked.
    EXPECT_EQ(describe_extension_policy(policy, true),
              "Managed by your organization. Machine rules override User settings.\n\nAllowed Extensions\n"
              "acme.tool \u2014 1.0.0, 1.1.0\nbeta \u2014 stable releases\ngamma \u2014 blocked\n"
              "ostrelfm \u2014 all versions\nUnmatched extensions are blocked.");
    EXPECT_EQ(describe_extension_policy(policy_from_load_result(MachinePolicy {}), true),
              "No extension approval list is configured. Workspace Trust still applies.");

    // A file that does not read closes everything and says why.
    auto closed = policy_from_load_result(parse_machine_policy("{"));
    EXPECT_EQ(policy_update_mode(closed), "none");
    // The field is optional, and an unset one would not equal false: the closed policy has to
    // refuse outright, because unset means allowed.
    EXPECT_EQ(closed.distribution.allow_local_vsix, false);
    // A list that is present but empty matches nobody and so blocks every extension; having no
    // list at all would let them all in.
    EXPECT_TRUE(closed.approval_rules && closed.approval_rules->empty());
    ASSERT_TRUE(closed.error);
    EXPECT_EQ(closed.error->rfind("invalid policy.json: ", 0), 0u);
    EXPECT_EQ(describe_extension_policy(closed, true),
              "Managed by your organization. Machine rules override User settings.\n\n"
              "Extensions are blocked because the approval list could not be read. Check permissions and JSON "
              "syntax at the source.");
}

// The "Organization Policies" detail: a policy with no file, and the closed one a broken
// file gives.
TEST(MachinePolicyFile, TheOrganizationPoliciesDetail)
{
    // With nothing set, each line still states what applies, such as "allowed" or "user
    // preference". The 3 is the age of the last check in seconds, shown as "3s ago".
    EXPECT_EQ(organization_policies_detail(policy_from_load_result(MachinePolicy {}), "/etc/ostrel/policy.json", 3),
              "No extension approval list is configured. Workspace Trust still applies.\n\n"
              "Local VSIX installation: allowed\nMarketplaces: default\nPackage integrity: not configured\n"
              "Extension updates: allowed\nNode.js downloads: allowed\nApplication updates: user preference\n"
              "Machine source: /etc/ostrel/policy.json\n"
              "Last machine check successful, 3s ago. Rechecked every 15 seconds. Reopen to refresh.");
    std::string closed = organization_policies_detail(policy_from_load_result(parse_machine_policy("{")), "/p.json", 0);
    // Most entries end in a newline, so the value must end there too and not merely begin with the
    // expected word. The failed check in the last one follows from the policy's error.
    for (const char* line : { "Local VSIX installation: blocked\n", "Package integrity: no approved archives\n",
                              "Extension updates: blocked\n", "Node.js downloads: blocked\n",
                              "Application updates: none\n", "Machine source: /p.json\n",
                              "Last machine check failed, 0s ago." })
        EXPECT_NE(closed.find(line), std::string::npos) << line << " in " << closed;
    // Just two fields are set. The text names the marketplace as the organization's registry
    // without showing its address.
    auto restricted = policy_from_load_result(parse_machine_policy(
        R"({"Distribution": {"Marketplace": "https://registry.example", "AllowExtensionUpdates": false}})"));
    std::string detail = organization_policies_detail(restricted, "/p.json", 0);
    EXPECT_NE(detail.find("Marketplaces: organization registry\n"), std::string::npos) << detail;
    EXPECT_NE(detail.find("Extension updates: blocked\n"), std::string::npos) << detail;
    // Blocked dependencies are an optional last argument. They form a section after the closing
    // sentence, one per line in the order given, with no newline at the end.
    std::string blocked = organization_policies_detail(restricted, "/p.json", 0, { "a.b requires c.d", "e.f requires a.b" });
    EXPECT_TRUE(blocked.ends_with("Reopen to refresh.\n\nBlocked dependencies\na.b requires c.d\ne.f requires a.b")) << blocked;
}

// The store: the machine file is read on first use and again on each check, the user's rules
// come from the settings, and every change is a new snapshot.
TEST(PolicyStore, FollowsTheMachineFileAndTheUsersRules)
{
    base::testing::TempDir dir;
    // The path has to be set before the first request for a policy, because that request reads the
    // file. The folder does not exist yet.
    set_machine_policy_file(dir.path() / "ostrel" / "policy.json");
    PolicySnapshot first = current_extension_policy();
    EXPECT_EQ(*first, ExtensionPolicy {}) << "no folder: restricts nothing";
    // The result says whether the policy changed, not whether the file could be read.
    EXPECT_FALSE(recheck_machine_policy()) << "nothing changed";

    // A file that does not read (or is not root's) fails closed; the old snapshot stays as it was.
    dir.write("ostrel/policy.json", "{");
    auto before = last_machine_policy_check();
    EXPECT_TRUE(recheck_machine_policy());
    // Two readings of the clock can be equal, so the later time need only be no earlier.
    EXPECT_GE(last_machine_policy_check(), before);
    PolicySnapshot closed = current_extension_policy();
    ASSERT_TRUE(closed->error);
    // Which error appears depends on who runs the test: for an ordinary user the owner check
    // refuses the file before it is parsed, while root can get as far as the parser, which fails
    // on the lone brace.
    EXPECT_TRUE(closed->error->find("invalid policy.json") != std::string::npos
        || closed->error->find("unsafe policy owner or permissions") != std::string::npos)
        << *closed->error;
    EXPECT_EQ(*first, ExtensionPolicy {});
    // The file is still broken in the same way, so a second failure counts as no change.
    EXPECT_FALSE(recheck_machine_policy());
    std::filesystem::remove_all(dir.path() / "ostrel");
    // Removing the folder lifts the closed state, as a missing policy is not an unreadable one.
    EXPECT_TRUE(recheck_machine_policy());
    EXPECT_FALSE(current_extension_policy()->error);

    Settings settings;
    settings.vscode.configuration = json::Value::parse(R"({"extensions.allowed": {"good.one": true, "*": false}})");
    parse_extension_approval_rules(settings);
    PolicySnapshot user = current_extension_policy();
    ASSERT_TRUE(user->approval_rules);
    // The "*" entry is stored as a rule like any other, hence two.
    EXPECT_EQ(user->approval_rules->size(), 2u);
    parse_extension_approval_rules(settings);
    // Compared without the `*` used for contents elsewhere, so this asks for the very same
    // snapshot and not just an equal one.
    EXPECT_EQ(current_extension_policy(), user) << "the same rules again publish nothing new";

    // A number is no form of rule. A broken list in the user's settings closes the whole policy,
    // downloads included, as a broken machine file does.
    settings.vscode.configuration = json::Value::parse(R"({"extensions.allowed": {"x.y": 7}})");
    parse_extension_approval_rules(settings);
    PolicySnapshot broken = current_extension_policy();
    ASSERT_TRUE(broken->error);
    EXPECT_TRUE(broken->error->starts_with("invalid managed AllowedExtensions: ")) << *broken->error;
    EXPECT_EQ(broken->distribution.allow_node_downloads, false) << "fails closed";

    // Settings without a list take the user's rules away again, so the store ends as it began,
    // with a policy that restricts nothing.
    parse_extension_approval_rules(Settings {});
    EXPECT_EQ(*current_extension_policy(), ExtensionPolicy {});
}

} // namespace
} // namespace app::settings

namespace app::settings {
namespace {

// Who an approval list lets in: the most specific key decides, and a refusal names it.
TEST(PolicyChecks, TheMostSpecificRuleDecidesAndARefusalNamesIt)
{
    // Only the approval list is filled in and all other fields stay unset. The result is unwrapped
    // unchecked, so the rules passed in must parse.
    auto rules = [](std::string_view json) {
        ExtensionPolicy policy;
        policy.approval_rules = *parse_approval_rules(json);
        return policy;
    };
    // Here "*" catches whoever has no rule of their own. `exact` has no "*", so an unlisted
    // extension is refused there with a different reason.
    ExtensionPolicy maker = rules(R"({"*": false, "ostrelfm": true})");
    ExtensionPolicy exact = rules(R"({"Acme.Tool": ["1.0.0", "2.0.0@linux-x64"], "beta": "stable"})");
    // Builds the whole expected message. The id is the publisher and name joined by a dot, in
    // lower case, and the reason names the rule's key as stored, so "Acme.Tool" appears as
    // acme.tool.
    auto blocks = [](std::string id, std::string version, std::string reason) {
        return fmt::format("AllowedExtensions policy blocks {} {}. {} Run Show Organization Policies in F1.", id, version, reason);
    };
    // A version pinned to a platform admits only that platform: 2.0.0 passes for linux-x64 and
    // fails with none given. "stable" refuses 2.0.0-rc.1 for its version text, and also a plain
    // 2.0.0 whose last field is true. An empty refusal means the extension is let in.
    struct Case {
        const ExtensionPolicy* policy;
        PolicySubject subject;
        std::optional<std::string> refusal;
    } cases[] = {
        { &maker, { "OstrelFM", "typescript", "1.0.0" }, std::nullopt },
        { &maker, { "other", "thing", "1.0.0" }, blocks("other.thing", "1.0.0", "Matching rule: *.") },
        { &exact, { "acme", "tool", "1.0.0" }, std::nullopt },
        { &exact, { "acme", "tool", "1.0.1" }, blocks("acme.tool", "1.0.1", "Matching rule: acme.tool.") },
        { &exact, { "acme", "tool", "2.0.0", "linux-x64" }, std::nullopt },
        { &exact, { "acme", "tool", "2.0.0" }, blocks("acme.tool", "2.0.0", "Matching rule: acme.tool.") },
        { &exact, { "other", "tool", "1.0.0" }, blocks("other.tool", "1.0.0", "No approval rule matches.") },
        { &exact, { "beta", "x", "2.0.0" }, std::nullopt },
        { &exact, { "beta", "x", "2.0.0-rc.1" }, blocks("beta.x", "2.0.0-rc.1", "Matching rule: beta.") },
        { &exact, { "beta", "x", "2.0.0", std::nullopt, true }, blocks("beta.x", "2.0.0", "Matching rule: beta.") },
    };
    for (const auto& c : cases) {
        auto checked = check_extension(*c.policy, c.subject);
        if (c.refusal) {
            // Has to stop the test on an unexpected pass, because the message below is read from
            // the error.
            ASSERT_FALSE(checked) << c.subject.name << " " << c.subject.version;
            EXPECT_EQ(checked.error().message(), *c.refusal);
        } else {
            EXPECT_TRUE(checked) << checked.error().message();
        }
    }
    EXPECT_TRUE(check_extension(ExtensionPolicy {}, { "any", "one", "0.0.1" })) << "no approval list";
    auto closed = policy_from_load_result(parse_machine_policy("{"));
    // With an unreadable policy the message names neither extension nor rule, since there is no
    // list to have matched.
    EXPECT_EQ(check_extension(closed, { "any", "one", "0.0.1" }).error().message(),
              "Cannot read extension policy. Run Show Organization Policies in F1.");
    EXPECT_EQ(check_local_vsix_allowed(false).error().message(),
              "Local VSIX installation is disabled by organization policy. Use an approved marketplace.");
    // An unset option leaves installation allowed; it takes an explicit false to block it.
    EXPECT_TRUE(check_local_vsix_allowed(std::nullopt));
    EXPECT_EQ(extension_updates_allowed(false).error().message(), "Extension updates are disabled by organization policy");
    EXPECT_TRUE(extension_updates_allowed(true));
}

} // namespace
} // namespace app::settings
