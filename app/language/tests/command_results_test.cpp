// The readers of whole-document language command answers: the host's instruction (go to a
// location, a status text, the version it was made for), the source action an import clean-up
// applies, and the TypeScript project status line.
#include <gtest/gtest.h>

#include "app/language/command_results.hpp"

namespace {

using namespace app::language;

// Three outcomes: null reads as no instruction, a tagged object as an instruction with an optional
// version, and any other reply in the table as an error. The messages are compared word for word,
// so rewording one in the reader fails here.
TEST(LanguageCommandResults, RepliesReadAsAnInstructionWithTheVersionItWasMadeFor)
{
    // With an error set, the expected value is not looked at; with neither set, the reply must
    // read successfully as no instruction.
    struct Case {
        const char* reply;
        std::optional<LanguageCommandAnswer> expected;
        const char* error; // the reader's own message, when it fails
    };
    ProtocolLocation place { "file:///w/a.ts", { { 2, 4 }, { 2, 9 } } };
    // The version is kept for 3 and for the negative -2, but dropped for the text "3", the float
    // 3.0 and 18446744073709551615, which is more than a signed 64-bit integer holds. An unusable
    // version does not fail the reply, while a missing or mistyped message does.
    const Case cases[] = {
        { "null", std::nullopt, nullptr },
        { R"({"type":"status","message":"Done","documentVersion":3})", LanguageCommandAnswer { StatusResult { "Done" }, 3 }, nullptr },
        // Other members stand beside the tag; a version that is no integer counts as absent.
        { R"({"extra":1,"message":"Done","type":"status"})", LanguageCommandAnswer { StatusResult { "Done" }, std::nullopt }, nullptr },
        { R"({"type":"status","message":"Done","documentVersion":"3"})", LanguageCommandAnswer { StatusResult { "Done" }, std::nullopt }, nullptr },
        { R"({"type":"status","message":"Done","documentVersion":3.0})", LanguageCommandAnswer { StatusResult { "Done" }, std::nullopt }, nullptr },
        { R"({"type":"status","message":"Done","documentVersion":18446744073709551615})", LanguageCommandAnswer { StatusResult { "Done" }, std::nullopt }, nullptr },
        { R"({"type":"status","message":"Done","documentVersion":-2})", LanguageCommandAnswer { StatusResult { "Done" }, -2 }, nullptr },
        { R"({"type":"goToLocation","location":{"uri":"file:///w/a.ts","range":{"start":{"line":2,"character":4},"end":{"line":2,"character":9}}}})",
            LanguageCommandAnswer { GoToLocation { place }, std::nullopt }, nullptr },
        { R"({"message":"Done"})", std::nullopt, "missing field `type`" },
        { R"({"type":"open"})", std::nullopt, "unknown variant `open`, expected `goToLocation` or `status`" },
        { R"({"type":"status"})", std::nullopt, "missing field `message`" },
        { R"({"type":"status","message":5})", std::nullopt, "invalid type: integer `5`, expected a string" },
        { R"(7)", std::nullopt, "invalid type: integer `7`, expected internally tagged enum LanguageCommandResult" },
    };
    for (const auto& c : cases) {
        auto read = read_language_command_reply(Json::parse(c.reply));
        if (c.error) {
            ASSERT_FALSE(read) << c.reply;
            EXPECT_EQ(read.error().message(), c.error) << c.reply;
        } else {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a good result.
            ASSERT_TRUE(read) << c.reply << ": " << read.error().message();
            EXPECT_EQ(*read, c.expected) << c.reply;
        }
    }
}

// The two positions go out as anchor and then active, beside the document and the command name in
// one object. The argument list is present but empty.
TEST(LanguageCommandResults, TheHostIsAskedWithTheSelectionItReads)
{
    EXPECT_EQ(execute_command_params("words.count", "file:///w/a.txt", { 0, 1 }, { 1, 0 }),
        Json::parse(R"({"textDocument":{"uri":"file:///w/a.txt"},"anchor":{"line":0,"character":1},"active":{"line":1,"character":0},
            "command":"words.count","arguments":[]})"));
}

// A kind fits when it is the requested one or continues it after a dot, as
// source.organizeImports.ts does. Actions of another kind, actions without a kind and plain
// commands are passed over, and the first fit is taken. A fit without an edit is an error and is
// not passed over, whereas an empty or null reply means there is nothing to change.
TEST(LanguageCommandResults, TheFirstActionOfTheKindOrBelowItIsTheSourceAction)
{
    Json edit = Json::parse(R"({"changes":{"file:///w/a.ts":[{"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":0}},"newText":""}]}})");
    auto action = [&](const char* title, std::optional<const char*> kind, bool with_edit = true) {
        Json a { { "title", title } };
        if (kind)
            a["kind"] = *kind;
        if (with_edit)
            a["edit"] = edit;
        return a;
    };
    struct Case {
        Json reply;
        std::optional<std::string> title; // none: nothing to change
        const char* error;
    };
    const Case cases[] = {
        { Json::array({ action("Organize Imports", "source.organizeImports.ts") }), "Organize Imports", nullptr },
        { Json::array({ action("Fix", "quickfix"), action("No kind", std::nullopt), action("Sort", "source.sortImports"),
              action("Organize", "source.organizeImports") }),
            "Organize", nullptr },
        // A kind that only starts like the requested one is another kind.
        { Json::array({ action("Other", "source.organizeImportsX") }), std::nullopt, nullptr },
        { Json::array(), std::nullopt, nullptr },
        { nullptr, std::nullopt, nullptr },
        { Json::array({ Json { { "title", "Run" }, { "command", "x.run" } }, action("Organize", "source.organizeImports") }), "Organize", nullptr },
        { Json::array({ action("Organize", "source.organizeImports", false) }), std::nullopt, "Missing workspace edits" },
        { Json::array({ Json { { "kind", "source.organizeImports" } } }), std::nullopt, "missing field `title`" },
        { Json { { "title", "x" } }, std::nullopt, "invalid type: map, expected a sequence" },
    };
    for (const auto& c : cases) {
        auto chosen = choose_source_action(c.reply, "source.organizeImports");
        if (c.error) {
            ASSERT_FALSE(chosen) << c.reply.dump();
            EXPECT_EQ(chosen.error().message(), c.error) << c.reply.dump();
            continue;
        }
        ASSERT_TRUE(chosen) << c.reply.dump() << ": " << chosen.error().message();
        ASSERT_EQ(chosen->has_value(), c.title.has_value()) << c.reply.dump();
        if (c.title) {
            EXPECT_EQ((*chosen)->title, *c.title);
            EXPECT_EQ((*chosen)->edit, edit);
        }
    }
}

// The arguments are the number shown after the hash sign, the server's reply, the count of open
// documents and the root.
TEST(LanguageCommandResults, TheProjectStatusNamesTheConfigurationOrAnInferredProject)
{
    EXPECT_EQ(project_status_text(3, Json { { "configFilePath", "/w/tsconfig.json" } }, 2, "/w"),
        "Bundled TypeScript #3 \u00b7 /w/tsconfig.json \u00b7 2 open \u00b7 /w");
    // An empty path, a missing one, a number in its place and a null reply give the same wording,
    // so a reply of the wrong shape does not break the status line.
    for (const Json& reply : { Json { { "configFilePath", "" } }, Json::object(), Json { { "configFilePath", 4 } }, Json(nullptr) })
        EXPECT_EQ(project_status_text(1, reply, 1, "/w"), "Bundled TypeScript #1 \u00b7 Inferred project \u00b7 1 open \u00b7 /w") << reply.dump();
}

} // namespace
