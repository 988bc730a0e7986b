// Installed VS Code extensions read from their folders: identity, localisation with its
// fallbacks, commands and keys, the copy a host gets and the groups a start pass reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/hosts/vscode_manifest.hpp"
#include "app/settings/policy_store.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;

// The first test writes this as hello's package.json. It mixes good and bad entries on purpose:
// %displayName% and %pick.title% are looked up in the package.nls files, hello.bad has an object
// where a title string belongs, and the second keybinding names no command. Changing the order of
// the commands changes the index in the expected problem message.
const char* manifest = R"({
  "publisher": "Fixture", "name": "hello", "version": "1.2.0", "main": "./extension.js",
  "displayName": "%displayName%", "engines": { "node": ">=22" }, "l10n": "./l10n",
  "extensionDependencies": ["Fixture.Base"],
  "contributes": {
    "commands": [
      { "command": "hello.pick", "title": "%pick.title%", "category": "Hello" },
      { "command": "hello.bad", "title": { "value": "x" } },
      { "command": "hello.plain", "title": "Plain" }
    ],
    "keybindings": [{ "command": "hello.pick", "key": "ctrl+alt+h", "linux": "ctrl+shift+h" }, { "key": "f1" }]
  }
})";

TEST(VSCodeManifest, LocalisesWithFallbacksAndKeepsTheCommandsThatRead)
{
    // Fixture.Base is never written here, so its absence is one of the two problems expected
    // below. The pt file leaves out displayName, which forces that one key back to
    // package.nls.json while pick.title still comes from pt.
    base::testing::TempDir temp;
    temp.write("ext/hello/package.json", manifest);
    temp.write("ext/hello/package.nls.json", R"({"displayName": "Hello", "pick.title": "Pick a Colour"})");
    temp.write("ext/hello/package.nls.pt.json", R"({"pick.title": "Escolher uma cor"})");
    temp.write("ext/hello/l10n/bundle.l10n.pt.json", R"({"Hello": "Olá"})");
    struct Case {
        std::string locale;
        std::string title;
    };
    // There is no package.nls.pt-br.json, so pt-br has to drop its region and use the pt file. Its
    // expected title is therefore the same as the one for pt.
    for (const auto& c : { Case { "en", "Hello: Pick a Colour" }, Case { "pt-br", "Hello: Escolher uma cor" },
                           Case { "pt", "Hello: Escolher uma cor" } }) {
        std::vector<std::string> problems;
        // The enabled set is empty and the record is still expected, so being listed in the result
        // does not depend on being enabled. A missing entry in extensionDependencies does not
        // remove the record either; it is reported in problems.
        auto records = scan_vscode_extensions(temp / "ext", c.locale, {}, problems);
        ASSERT_EQ(records.size(), 1u);
        const auto& record = records[0];
        EXPECT_EQ(record.identity, "fixture.hello");
        EXPECT_EQ(record.display_name, "Hello");
        // ASSERT rather than EXPECT, because the lines below index both commands and would read
        // past the end if one were lost.
        ASSERT_EQ(record.commands.size(), 2u) << c.locale;
        EXPECT_EQ(record.commands[0].title, c.title);
        // default_title is set when the shown title differs in language from the default one, so
        // it is absent for en and present for both Portuguese locales.
        EXPECT_EQ(record.commands[0].default_title.has_value(), c.locale != "en") << c.locale;
        // With hello.bad dropped, hello.plain moves from place 2 in the manifest to place 1 in the
        // record. Its action id is built from the lowercased identity and the command id, joined
        // by colons.
        EXPECT_EQ(record.commands[1].command_id, "hello.plain");
        EXPECT_EQ(record.commands[1].action_id, "vscode:fixture.hello:hello.plain");
        // The index in commands[1] counts places in the manifest, not in the surviving list, so a
        // reader can find the faulty entry. The comparison is exact, so the dependency message
        // must also come before the command message.
        EXPECT_EQ(problems, (std::vector<std::string> { "fixture.hello requires Fixture.Base",
                                                        "fixture.hello: contributes.commands[1].title is missing or not a string" }))
            << "the dependency it names is not installed";
        // The Extensions page shows one reason per extension: the first.
        ScanFacts facts;
        // The scan is repeated with facts into a fresh vector, since reusing the first one would
        // mix the messages of two passes. The facts map holds one string per identity, so of the
        // two messages above the title problem is dropped.
        std::vector<std::string> again;
        scan_vscode_extensions(temp / "ext", c.locale, {}, again, &facts);
        EXPECT_EQ(facts.problems, (std::map<std::string, std::string> { { "fixture.hello", "fixture.hello requires Fixture.Base" } }));
        ASSERT_EQ(record.commands[0].key_bindings.size(), 1u);
        // The linux member takes the place of the general key, so ctrl+alt+h does not appear, and
        // the plus signs become hyphens. The binding for f1 has no command and attaches to
        // nothing.
        EXPECT_EQ(record.commands[0].key_bindings[0].keystrokes, "ctrl-shift-h");
        // The package handed to a host carries the manifest title without its category, whereas
        // the record's title has it in front. Adding "Hello: " here lets both be compared with the
        // same expected text.
        EXPECT_EQ("Hello: " + command_package(record)["localization"]["packageJson"]["contributes"]["commands"][0]["title"].get<std::string>(),
                  c.title);
        // The runtime bundle follows the same fallbacks; English has none here.
        auto localization = command_package(record)["localization"];
        EXPECT_EQ(localization.contains("bundle"), c.locale != "en") << c.locale;
        if (localization.contains("bundle")) {
            EXPECT_EQ(localization["bundle"]["messages"]["Hello"], "Olá");
        }
    }
}

// A command contributed wrong leaves the extension running without it, and is its problem on
// the Extensions page.
TEST(VSCodeManifest, AContributionReadWrongIsTheExtensionsProblem)
{
    // The command id is the number 42 while its title is valid, so the reported field must be
    // .command and not .title.
    base::testing::TempDir temp;
    temp.write("ext/broken/package.json",
        R"({"name": "broken", "publisher": "Acme", "version": "1.0.0", "main": "./ext.js", "engines": {"vscode": "^1.80.0"},
            "contributes": {"commands": [{"command": 42, "title": "Run"}]}})");
    temp.write("ext/broken/ext.js", "exports.activate = () => {};");
    std::vector<std::string> problems;
    ScanFacts facts;
    // The enabled id is written in lower case although the publisher is Acme, matching the form
    // identities take in records and in the facts map.
    auto records = scan_vscode_extensions(temp / "ext", "en", { "acme.broken" }, problems, &facts);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].commands.empty());
    EXPECT_EQ(facts.problems,
        (std::map<std::string, std::string> { { "acme.broken", "acme.broken: contributes.commands[0].command is missing or not a string" } }));
}

TEST(VSCodeManifest, TheRuntimeBundleIsTheMostSpecificOneInsideTheFolderWithItsTextEntries)
{
    struct Case {
        const char* what;
        const char* l10n;
        // Each path is appended to ext/b/, so a path starting with ../ lands next to the extension
        // instead of inside it.
        std::vector<std::pair<std::string, std::string>> files; // under ext/b/
        std::string locale;
        std::optional<Value> messages; // none: no bundle
    };
    // For zh-hans-cn there is no exact file, so zh-hans is tried next and beats zh. The
    // ../elsewhere bundle does exist, at ext/elsewhere, and matches the locale, so its location
    // alone rules it out. In the last case an object entry is reduced to its message text: b
    // becomes "B" and its comment is lost, while the number in d and the non-string message in e
    // are left out.
    const Case cases[] = {
        { "the most specific candidate first", "./l10n",
          { { "l10n/bundle.l10n.zh.json", R"({"a": "zh"})" }, { "l10n/bundle.l10n.zh-hans.json", R"({"a": "zh-hans"})" } }, "zh-hans-cn",
          Value { { "a", "zh-hans" } } },
        { "a bundle without a locale is never used", "./l10n", { { "l10n/bundle.l10n.json", R"({"a": "plain"})" } }, "de", std::nullopt },
        { "a folder outside the extension", "../elsewhere", { { "../elsewhere/bundle.l10n.de.json", R"({"a": "out"})" } }, "de",
          std::nullopt },
        { "string and {message} entries, others left out", "./l10n",
          { { "l10n/bundle.l10n.de.json", R"({"a": "A", "b": {"message": "B", "comment": ["c"]}, "c": "", "d": 1, "e": {"message": 2}})" } },
          "de", Value { { "a", "A" }, { "b", "B" } } },
    };
    for (const auto& c : cases) {
        base::testing::TempDir temp;
        // The l10n value is spliced into JSON text as it stands, so a case may not contain a quote
        // or a backslash.
        temp.write("ext/b/package.json", std::string(R"({"publisher": "F", "name": "b", "version": "1.0.0", "main": "./e.js", "l10n": ")")
            + c.l10n + "\"}");
        for (const auto& [file, text] : c.files)
            temp.write("ext/b/" + file, text);
        std::vector<std::string> problems;
        auto records = scan_vscode_extensions(temp / "ext", c.locale, {}, problems);
        ASSERT_EQ(records.size(), 1u) << c.what;
        // Presence is compared first and on its own. The content check below is skipped when
        // either side is missing, so without this line a lost bundle would go unnoticed.
        EXPECT_EQ(records[0].bundle.has_value(), c.messages.has_value()) << c.what;
        if (records[0].bundle && c.messages) {
            EXPECT_EQ((*records[0].bundle)["messages"], *c.messages) << c.what;
        }
    }
}

TEST(VSCodeManifest, TheUntrustedWorkspaceDeclarationIsReadByNameOrPlaceAndFallsBackWhole)
{
    using S = WorkspaceSupport;
    struct Case {
        // A null pointer means the key is left out of the manifest, which is different from a
        // value of the wrong type such as [true].
        const char* capabilities; // the value of `capabilities`, or none at all
        S support;
        std::vector<std::string> restricted;
    };
    // Names are matched by exact case, so "Limited" falls back to Unsupported. In the positional
    // form trailing places may be missing, as ["limited"] shows. When a member is malformed both
    // results revert: supported: true with ["a.b", 1] gives Unsupported and no restricted
    // settings, not a list holding just a.b.
    const Case cases[] = {
        { nullptr, S::Unsupported, {} },
        { R"({ "untrustedWorkspaces": { "supported": "limited", "restrictedConfigurations": ["a.b"] } })", S::Limited, { "a.b" } },
        { R"({ "untrustedWorkspaces": { "supported": "Limited" } })", S::Unsupported, {} },
        { R"({ "untrustedWorkspaces": { "supported": true, "description": "d" } })", S::Supported, {} },
        // The positional form: supported, description, restricted settings.
        { R"({ "untrustedWorkspaces": [true, "d", ["a.b", "c"]] })", S::Supported, { "a.b", "c" } },
        { R"({ "untrustedWorkspaces": ["limited"] })", S::Limited, {} },
        // A malformed member gives the default declaration, not half of one.
        { R"({ "untrustedWorkspaces": { "supported": true, "restrictedConfigurations": "a.b" } })", S::Unsupported, {} },
        { R"({ "untrustedWorkspaces": { "supported": true, "restrictedConfigurations": ["a.b", 1] } })", S::Unsupported, {} },
        { R"({ "untrustedWorkspaces": { "supported": "limited", "description": 3 } })", S::Unsupported, {} },
        { R"({ "untrustedWorkspaces": "limited" })", S::Unsupported, {} },
        { R"([true])", S::Unsupported, {} },
    };
    for (const auto& c : cases) {
        // This local value hides the manifest text at the top of the file within the loop.
        Value manifest = Value::object();
        if (c.capabilities)
            manifest["capabilities"] = Value::parse(c.capabilities);
        auto declaration = parse_untrusted_workspace_capability(manifest);
        EXPECT_EQ(declaration.workspace_support(), c.support) << (c.capabilities ? c.capabilities : "none");
        // Restricted settings are kept alongside full support as well, as the case with a.b and c
        // expects, so the list must not be cleared when the support is Supported.
        EXPECT_EQ(declaration.restricted_configurations, c.restricted) << (c.capabilities ? c.capabilities : "none");
    }
}

TEST(VSCodeManifest, TheHigherVersionWinsAndUnusableManifestsAreLeftOut)
{
    // The two copies of p.a test the comparison by number: as text "1.9.0" would sort above
    // "1.10.0", but 10 is greater than 9. They also cover both layouts, with package.json directly
    // in the folder and in an inner extension folder.
    base::testing::TempDir temp;
    temp.write("ext/a-1.9.0/package.json", R"({"publisher":"p","name":"a","version":"1.9.0","main":"x.js"})");
    temp.write("ext/a-1.10.0/extension/package.json", R"({"publisher":"p","name":"a","version":"1.10.0","main":"x.js"})");
    // The remaining three folders each fail in their own way: no main, a main that leaves the
    // folder, and text that is not valid JSON. None of them may stop the scan or yield a record.
    temp.write("ext/no-main/package.json", R"({"publisher":"p","name":"b","version":"1.0.0"})");
    temp.write("ext/escapes/package.json", R"({"publisher":"p","name":"c","version":"1.0.0","main":"../x.js"})");
    temp.write("ext/broken/package.json", "{");
    std::vector<std::string> problems;
    auto records = scan_vscode_extensions(temp / "ext", "en", {}, problems);
    // x.js is never written for the winning copy, so the scan is expected to accept an entry point
    // without looking for the file.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].version, "1.10.0");
}

TEST(VSCodeManifest, TheHostRunsTheCopyTheInstalledCatalogueChooses)
{
    // Each pair of copies where a comparison of folder paths alone would choose the other one.
    struct Case {
        const char* name;
        // The folder names are chosen so that p.v-b sorts after p.v-a while holding the lower
        // version. Picking the last path would then give the wrong copy.
        std::vector<std::pair<std::string, std::string>> copies; // folder, version
        std::string chosen;
    };
    // "2.0" and "2" lack the three parts of a semantic version. They must still rank above 1.0 and
    // 1.0.0 by their numbers rather than lose for being malformed.
    const std::vector<Case> cases {
        { "versions that are not semantic versions still compare by their numbers",
          { { "p.v-a", "2.0" }, { "p.v-b", "1.0" } }, "p.v-a" },
        { "a short version against a semantic one", { { "p.v-a", "2" }, { "p.v-b", "1.0.0" } }, "p.v-a" },
    };
    for (const auto& c : cases) {
        base::testing::TempDir temp;
        for (const auto& [folder, version] : c.copies)
            temp.write("ext/" + folder + "/extension/package.json",
                       R"({"publisher":"p","name":"v","version":")" + version + R"(","main":"x.js"})");
        std::vector<std::string> problems;
        auto records = scan_vscode_extensions(temp / "ext", "en", {}, problems);
        ASSERT_EQ(records.size(), 1u) << c.name;
        // The record's folder is the inner extension directory, so its parent carries the name
        // that tells the copies apart.
        EXPECT_EQ(records[0].folder.parent_path().filename(), c.chosen) << c.name;
    }

    base::testing::TempDir temp;
    // Both copies use the same manifest text, which makes the versions equal and leaves the folder
    // name to decide. The -builtin folder has the longer name and sorts later, so a plain path
    // comparison would prefer it.
    const char* typescript = R"({"publisher":"ostrelfm","name":"typescript","version":"1.0.0","main":"x.js"})";
    temp.write("ext/ostrelfm.typescript-1.0.0-builtin/extension/package.json", typescript);
    temp.write("ext/ostrelfm.typescript-1.0.0/extension/package.json", typescript);
    std::vector<std::string> problems;
    auto records = scan_vscode_extensions(temp / "ext", "en", {}, problems);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].folder.parent_path().filename(), "ostrelfm.typescript-1.0.0")
        << "an installed copy over the one the program ships";
}

TEST(VSCodeManifest, GroupsCarryTheNodeRequirementsOfDependenciesAndDependents)
{
    // Builds a record by hand without a scan, so the ids must already be in lower case. An absent
    // node value means the extension states no requirement.
    auto record = [](std::string id, std::vector<std::string> deps, std::optional<std::string> node) {
        HostExtension out;
        out.identity = id;
        out.extension_dependencies = std::move(deps);
        out.node_engine = std::move(node);
        out.package_json = Value::object();
        return out;
    };
    // p.top needs p.base, so the two form one group, and p.alone stands apart.
    std::vector<HostExtension> records { record("p.base", {}, ">=22.16"), record("p.top", { "p.base" }, "<25"),
        record("p.alone", {}, std::nullopt) };
    auto candidates = host_candidates(records, { "p.base", "p.top", "p.alone" });
    ASSERT_EQ(candidates.size(), 3u);
    // The requirement travels both ways: p.base also receives "<25" from its dependent. Together
    // the two ranges admit Node 24 but not 22.15 or 25, and both members list them in the same
    // order.
    EXPECT_EQ(candidates[0].node_requirements, (std::vector<std::string> { ">=22.16", "<25" }));
    EXPECT_EQ(candidates[1].node_requirements, (std::vector<std::string> { ">=22.16", "<25" }));
    EXPECT_TRUE(candidates[2].node_requirements.empty());
}

TEST(VSCodeManifest, ALanguageHostLoadsTheEnabledInstalledDependenciesTransitivelyWithTheirTrust)
{
    // Trust defaults to true, so p.lib is the one record here that passes false.
    auto record = [](std::string id, std::vector<std::string> deps, bool untrusted = true) {
        HostExtension out;
        out.identity = id;
        out.folder = "/ext/" + id;
        out.main = "x.js";
        out.extension_dependencies = std::move(deps);
        out.untrusted_supported = untrusted;
        out.package_json = Value::object();
        return out;
    };
    // The graph contains a self-reference in p.client and a cycle between p.client and p.lib. The
    // walk has to remember what it has visited, or it would not end.
    std::vector<HostExtension> installed {
        record("p.client", { "p.lib", "p.off", "p.gone", "p.client" }),
        record("p.lib", { "p.core", "p.client" }, false),
        record("p.core", {}),
        record("p.off", { "p.hidden" }), // installed, not enabled: neither it nor what it needs
        record("p.hidden", {}),
    };
    // P.Lib is matched regardless of case. p.gone is enabled but not installed, and p.hidden is
    // enabled and installed but reachable just through p.off, which is not enabled, so neither is
    // loaded.
    auto loaded = language_host_dependencies(installed[0], installed, { "P.Lib", "p.core", "p.hidden", "p.gone" });
    std::vector<std::pair<std::string, bool>> listed;
    for (const auto& [package, untrusted] : loaded)
        listed.emplace_back(package["extension"].get<std::string>(), untrusted);
    // p.client is the host's own extension and is not listed among its dependencies, even though
    // p.lib points back to it. Each flag is the package's own: the false of p.lib does not pass
    // down to p.core. The order is also checked, with p.lib before the p.core it leads to.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>> { { "p.lib", false }, { "p.core", true } }));
}

TEST(VSCodeManifest, WorkspaceContainsEventsMatchFilesOfTheFolder)
{
    base::testing::TempDir temp;
    temp.write("work/src/deep/app.config.json", "{}");
    temp.write("work/node_modules/x/tsconfig.json", "{}");
    struct Case {
        std::string event;
        bool expected;
    };
    const Case cases[] = { { "workspaceContains:**/app.config.json", true }, { "workspaceContains:app.config.json", false },
        { "workspaceContains:src/*/app.config.json", true }, { "workspaceContains:**/tsconfig.json", false },
        { "workspaceContains:**/APP.config.json", false }, { "onCommand:x", false },
        { "workspaceContains:./src/deep/app.config.json", true }, { "workspaceContains:src/app.config.json", false },
        { "workspaceContains:*/app.config.json", false }, { "workspaceContains:src/{deep,x}/*.json", true } };
    for (const auto& c : cases) {
        HostExtension extension;
        extension.activation_events = { c.event };
        // This extension does not come from a scan, so the compiled patterns are filled in by hand
        // before the folder is checked.
        extension.workspace_contains = compile_workspace_contains(extension.activation_events);
        EXPECT_EQ(workspace_contains(extension, temp / "work"), c.expected) << c.event;
    }
}

} // namespace

namespace {

// What the hosts run leaves out an extension the policy refuses, what needs it (transitively,
// each with its message), and what the program's own dependency key cannot meet; the built-in
// fallbacks and dependencies that are merely not installed keep their dependents.
TEST(VSCodeManifest, WhatNeedsARefusedExtensionOrAnUnmetOneIsLeftOutWithItsMessage)
{
    base::testing::TempDir temp;
    // The extra text follows the main member directly, so when it is not empty it has to start
    // with a comma.
    auto extension = [&](const std::string& name, const std::string& more) {
        temp.write("ext/p." + name + "-1.0.0/extension/package.json",
            R"({"publisher":"p","name":")" + name + R"(","version":"1.0.0","main":"x.js")" + more + "}");
    };
    // p.blocked is refused by the policy below. That must reach p.direct, which spells the id in
    // another case, and then p.indirect, which does not name p.blocked at all.
    extension("blocked", "");
    extension("direct", R"(,"extensionDependencies":["P.Blocked"])");
    extension("indirect", R"(,"extensionDependencies":["p.direct"])");
    extension("git", R"(,"extensionDependencies":["vscode.git"])");
    extension("absent", R"(,"extensionDependencies":["p.nowhere"])");
    extension("lib", "");
    extension("off", "");
    extension("needs", R"(,"ostrelDependencies":{"p.lib":"^1.0.0"})");
    extension("needs-off", R"(,"ostrelDependencies":{"p.off":"*"})");
    extension("self", R"(,"ostrelDependencies":{"p.self":"*"})");
    // vscode.git is refused by the policy too, yet p.git must stay: it is one of the built-in
    // fallbacks, unlike p.blocked.
    temp.write("ext/vscode.git-1.0.0/extension/package.json", R"({"publisher":"vscode","name":"git","version":"1.0.0","main":"x.js"})");
    // dist/../x.js would resolve to a file within the folder, but the expected message shows that
    // stepping up in the path is enough to be turned away.
    temp.write("ext/p.outside-1.0.0/extension/package.json", R"({"publisher":"p","name":"outside","version":"1.0.0","main":"dist/../x.js"})");
    // No code of its own: themes only, or virtual documents made by a script.
    temp.write("ext/p.theme-1.0.0/extension/package.json",
        R"({"publisher":"p","name":"theme","version":"1.0.0","contributes":{"themes":[{"path":"t.json"}]}})");
    temp.write("ext/p.scripted-1.0.0/extension/package.json",
        R"({"publisher":"p","name":"scripted","version":"1.0.0","contributes":{"ostrelVirtualDocuments":[{"script":"v.js"}]}})");

    app::settings::Settings rules;
    // The "*" entry allows whatever is not named, so the two false entries are the only refusals.
    rules.vscode.configuration = base::json::Value::parse(R"({"extensions.allowed": {"*": true, "p.blocked": false, "vscode.git": false}})");
    // The scan is not handed these rules as an argument, so they have to be in force before it
    // runs.
    app::settings::parse_extension_approval_rules(rules);
    std::vector<std::string> problems;
    app::hosts::ScanFacts facts;
    // The enabled set decides whether a program dependency is met, not which records come back:
    // p.off is returned though it is not enabled, while p.needs-off is left out because it needs
    // p.off. A self-dependency fails even when enabled, as p.self shows.
    auto records = scan_vscode_extensions(temp / "ext", "en", { "p.lib", "p.needs", "p.self" }, problems, &facts);
    // Puts back empty rules so that later tests in this process do not inherit the refusals. An
    // ASSERT placed between the scan and this line could return early and skip it.
    app::settings::parse_extension_approval_rules(app::settings::Settings {});
    // Whether each runs code of its own, for the Extensions page.
    EXPECT_TRUE(facts.runs_code.contains("p.lib"));
    EXPECT_TRUE(facts.runs_code.contains("p.scripted"));
    EXPECT_FALSE(facts.runs_code.contains("p.theme"));

    std::vector<std::string> ids;
    for (const auto& record : records)
        ids.push_back(record.identity);
    // The ids are compared unsorted, so the order of the records is part of the expectation.
    // p.theme and p.scripted have no main and therefore no record.
    EXPECT_EQ(ids, (std::vector<std::string> { "p.absent", "p.git", "p.lib", "p.needs", "p.off" }));
    // The order of the messages is not under test here. Sorting puts the capitalised ones first,
    // before those that start with p.
    std::sort(problems.begin(), problems.end());
    EXPECT_EQ(problems, (std::vector<std::string> {
        "Circular dependency p.self → p.self",
        "Enable p.off in Extensions to use p.needs-off.",
        "p.absent requires p.nowhere",
        "p.direct requires P.Blocked",
        "p.indirect requires p.direct",
        "p.outside: Extension entry point is outside its package",
    })) << "the refused extensions themselves are no problem of the scan";
    // Each message also by the extension's id, for the Extensions page to say why it does not run.
    EXPECT_EQ(facts.problems, (std::map<std::string, std::string> {
        { "p.absent", "p.absent requires p.nowhere" },
        { "p.direct", "p.direct requires P.Blocked" },
        { "p.indirect", "p.indirect requires p.direct" },
        { "p.needs-off", "Enable p.off in Extensions to use p.needs-off." },
        { "p.outside", "Extension entry point is outside its package" },
        { "p.self", "Circular dependency p.self → p.self" },
    }));
    // The catalog of the same scan: its problems, every extension's program dependencies as
    // written before any was left out, and a registry of the enabled ones with code and those
    // without code.
    EXPECT_EQ(facts.catalog.problems, facts.problems);
    using Dependencies = std::vector<app::hosts::ProgramDependency>;
    // p.needs-off and p.self appear although they have no record, because their dependencies are
    // gathered before anything is left out.
    EXPECT_EQ(facts.catalog.program_dependencies, (std::map<std::string, Dependencies> {
        { "p.needs", Dependencies { { "p.lib", "^1.0.0" } } },
        { "p.needs-off", Dependencies { { "p.off", "*" } } },
        { "p.self", Dependencies { { "p.self", "*" } } },
    }));
    std::vector<std::string> listed;
    for (const auto& entry : facts.catalog.registry_entries)
        listed.push_back(entry.entry["id"].get<std::string>());
    // p.theme and p.scripted are listed without being enabled, since they have no main. p.off has
    // code and is not enabled, and p.self is enabled but was left out, so both are missing.
    EXPECT_EQ(listed, (std::vector<std::string> { "p.lib", "p.needs", "p.scripted", "p.theme" }));
}

TEST(VSCodeManifest, WhatNeedsAnExtensionUntrustedFoldersMayNotRunCountsAsUnsupportedToo)
{
    base::testing::TempDir temp;
    // Unlike the helper in the test above, this one writes no main, so an extension has code of
    // its own just when the extra text adds one.
    auto extension = [&](const std::string& name, const std::string& more) {
        temp.write("ext/p." + name + "-1.0.0/extension/package.json",
            R"({"publisher":"p","name":")" + name + R"(","version":"1.0.0")" + more + "}");
    };
    const std::string limited = R"(,"capabilities":{"untrustedWorkspaces":{"supported":"limited"}})";
    const std::string supported = R"(,"capabilities":{"untrustedWorkspaces":{"supported":true}})";
    // These form a chain: p.pack needs p.plugin, which needs p.client, which needs p.base. p.base
    // declares nothing and so counts as unsupported, and that has to climb the whole chain.
    extension("base", R"(,"main":"x.js")");                                                // declares nothing
    extension("client", R"(,"main":"x.js","extensionDependencies":["P.Base"])" + limited);  // needs it
    extension("plugin", R"(,"main":"x.js","extensionDependencies":["p.client"])" + supported);
    extension("pack", R"(,"extensionDependencies":["p.plugin"],"contributes":{"configuration":{"properties":{"pack.on":{"type":"boolean"}}}})");
    extension("free", R"(,"main":"x.js")" + supported);
    extension("theme", "");
    std::vector<std::string> problems;
    ScanFacts facts;
    auto records = scan_vscode_extensions(temp / "ext", "en", { "p.base", "p.client", "p.plugin", "p.free" }, problems, &facts);
    std::map<std::string, bool> untrusted;
    for (const auto& record : records)
        untrusted[record.identity] = record.untrusted_supported;
    // p.plugin declares full support and still ends up false because p.base sits two steps below
    // it. p.free makes the same declaration with no dependencies and keeps true.
    EXPECT_EQ(untrusted, (std::map<std::string, bool> { { "p.base", false }, { "p.client", false }, { "p.free", true }, { "p.plugin", false } }));
    // The candidates have to carry the lowered flag from the records, not read each manifest's own
    // declaration again.
    auto candidates = host_candidates(records, { "p.base", "p.client", "p.plugin", "p.free" });
    for (const auto& candidate : candidates)
        EXPECT_EQ(candidate.untrusted_supported, candidate.identifier == "p.free") << candidate.identifier;

    // The workspace flag is the reverse of the trust flag for the extensions with code. p.theme
    // declares nothing either, but it runs no code and needs nobody, so it is not flagged; p.pack
    // also runs none and is flagged through p.plugin.
    std::map<std::string, bool> flagged;
    for (const auto& entry : facts.catalog.registry_entries)
        flagged[entry.entry["id"].get<std::string>()] = entry.workspace;
    EXPECT_EQ(flagged, (std::map<std::string, bool> { { "p.base", true }, { "p.client", true }, { "p.free", false },
                                                      { "p.pack", true }, { "p.plugin", true }, { "p.theme", false } }))
        << "what runs no code is listed too, flagged when it needs a restricted one";
    // p.pack is not in the enabled set and has no record, so its setting reaches the schema
    // through the catalogue alone.
    EXPECT_TRUE(facts.catalog.settings_schema.properties.contains("pack.on")) << "what runs no code still contributes";
}

} // namespace
