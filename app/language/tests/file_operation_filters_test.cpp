// The filters of a server's file-operation registrations against real files and folders.
#include <gtest/gtest.h>

#include "app/language/file_operation_filters.hpp"
#include "app/language/session.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::language;
using Kind = FileOperationEntryKind;

// As typescript-language-server registers "willRename".
const char* const typescript_filters = R"({ "filters": [
    { "scheme": "file", "pattern": { "glob": "**/*.{ts,js,jsx,tsx,mjs,mts,cjs,cts}", "matches": "file" } },
    { "scheme": "file", "pattern": { "glob": "**", "matches": "folder" } } ] })";

// Each case goes the whole way from JSON text to a yes or no for one URI, and one matching filter
// is enough. "src/Notes.MD" fails both typescript filters, the first by its extension and the
// second because it is a file, while the folder "src" fails the first and passes by the second.
TEST(FileOperationFilters, AnEntryPassesWhenAFilterNamesItsSchemePathAndKind)
{
    base::testing::TempDir dir;
    dir.write("src/a.ts", "");
    dir.write("src/Notes.MD", "");
    dir.write("src/b.js", "");
    // The URI is built from the name alone, so it can also be made for src/gone.md, which is not
    // written above. The dereference takes for granted that these paths convert.
    auto uri = [&](const char* relative) { return *base::path_to_file_uri(dir.path() / relative); };
    struct Case {
        const char* registration;
        std::string uri;
        bool passes;
    };
    const Case cases[] = {
        { typescript_filters, uri("src/a.ts"), true },
        { typescript_filters, uri("src/Notes.MD"), false },
        { typescript_filters, uri("src"), true },               // a folder, by the second filter
        // Not there: what it was cannot be told, so a filter of either kind takes it.
        { typescript_filters, uri("src/gone.md"), true },
        { R"({ "filters": [ { "pattern": { "glob": "**/*.ts", "matches": "file" } } ] })", uri("src/gone.md"), false },
        { typescript_filters, "untitled:a.ts", false },         // another scheme
        { R"({ "filters": [ { "pattern": { "glob": "**/*.md" } } ] })", uri("src/Notes.MD"), false },
        { R"({ "filters": [ { "pattern": { "glob": "**/*.md", "options": { "ignoreCase": true } } } ] })", uri("src/Notes.MD"), true },
        { R"({ "filters": [ { "pattern": { "glob": "**/*.ts", "matches": "folder" } } ] })", uri("src/a.ts"), false },
        { R"({ "filters": [ { "pattern": { "glob": "**/src/", "matches": "folder" } } ] })", uri("src"), true }, // with its "/"
        { R"({ "filters": [ { "pattern": { "glob": "**/src/", "matches": "folder" } } ] })", uri("src/a.ts"), false },
        { R"({ "filters": [ { "scheme": "file", "pattern": { "glob": "**/b.js" } } ] })", uri("src/b.js"), true },
        { R"({ "filters": [] })", uri("src/a.ts"), false },
        { "true", uri("src/Notes.MD"), true },                  // no filters given: every entry
        { "{}", uri("src/Notes.MD"), true },
        { "false", uri("src/a.ts"), false },
        // A broken filter leaves the whole registration out.
        { R"({ "filters": [ { "pattern": { "glob": "**/*.ts" } }, { "pattern": { "glob": "[" } } ] })", uri("src/a.ts"), false },
        { R"({ "filters": [ { "pattern": { "glob": "**/*.ts", "matches": "link" } } ] })", uri("src/a.ts"), false },
        { R"({ "filters": [ { "scheme": "file" } ] })", uri("src/a.ts"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.registration) + " " + c.uri);
        // The broken registrations are still well-formed JSON, such as the glob "[", so parse
        // accepts them and the two calls below have to turn them down.
        Json value = Json::parse(c.registration);
        auto registration = read_file_operation_registration(&value);
        // entry_kind_of gets nothing but the URI, so the kind comes from the disk, and dir has to
        // live until the loop ends.
        EXPECT_EQ(registration_admits(registration, c.uri, entry_kind_of(c.uri)), c.passes);
    }
}

// didCreate has no registration of its own here and is judged by willCreate's, while didDelete has
// one and is judged by that.
TEST(FileOperationFilters, ADidNotificationFollowsTheWillRegistrationWhenOnlyThatWasMade)
{
    base::testing::TempDir dir;
    dir.write("a.ts", "");
    dir.write("a.md", "");
    FileOperationInterest interest;
    Json capabilities = Json::parse(std::string(R"({ "workspace": { "fileOperations": { "willCreate": )") + typescript_filters
        + R"(, "didDelete": { "filters": [ { "pattern": { "glob": "**/*.md" } } ] } } } })");
    read_file_operation_interest(capabilities, interest);
    auto uri = [&](const char* relative) { return *base::path_to_file_uri(dir.path() / relative); };
    EXPECT_TRUE(file_operation_admits(interest, "didCreate", uri("a.ts"), Kind::File));
    // a.md fails the first filter by its extension, and "**" wants a folder. With Kind::Unknown
    // the second filter would take it, as it takes src/gone.md in the test above.
    EXPECT_FALSE(file_operation_admits(interest, "didCreate", uri("a.md"), Kind::File));
    EXPECT_TRUE(file_operation_admits(interest, "didDelete", uri("a.md"), Kind::Unknown));
    EXPECT_FALSE(file_operation_admits(interest, "didDelete", uri("a.ts"), Kind::Unknown));
    EXPECT_FALSE(file_operation_admits(interest, "willRename", uri("a.ts"), Kind::File)) << "not registered";
}

} // namespace
