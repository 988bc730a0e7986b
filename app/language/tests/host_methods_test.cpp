// The language host's own methods as the session handles them: the provider-set record and
// the shared state the window reads.
#include <gtest/gtest.h>

#include "app/language/host_methods.hpp"

namespace {

using namespace app::language;

Json full_providers()
{
    return Json::parse(R"({"uri":"file:///a.txt","hover":true,"definition":false,"selectionRanges":false,
        "inlineCompletion":false,"completion":true,"supportedCodeAction":"quickfix refactor","references":true,"rename":true,
        "semanticGeneration":3,"inlayHints":true,"inlayGeneration":2,"signatureHelp":true,"signatureTriggers":["("],
        "signatureRetriggers":[","],"documentSymbols":false,"workspaceSymbols":false,"implementation":false,"declaration":false,
        "typeDefinition":false,"documentColors":false,"callHierarchy":false,"typeHierarchy":false,"languageConfiguration":null,
        "onTypeTriggers":["}"],"linkedEditing":false,"editingGeneration":1,"willSave":true,"formatting":true,
        "rangeFormatting":false,"semanticTokens":"range"})");
}

TEST(HostMethods, ReadsTheProviderSetAndRefusesOneWithoutItsRequiredMembers)
{
    auto read = read_host_editor_providers(full_providers());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(read->hover && read->completion && read->references && read->rename && read->inlay_hints && read->formatting);
    EXPECT_FALSE(read->definition || read->range_formatting);
    EXPECT_EQ(read->supported_code_action, "quickfix refactor");
    EXPECT_EQ(read->semantic_tokens, SemanticTokensMode::Range);
    EXPECT_EQ((std::array { read->semantic_generation, read->inlay_generation, read->editing_generation }), (std::array<std::uint64_t, 3> { 3, 2, 1 }));
    EXPECT_EQ(read->signature_triggers, std::vector<std::string> { "(" });
    EXPECT_EQ(read->on_type_triggers, std::vector<std::string> { "}" });

    struct Case {
        const char* member;
        Json value; // null: the member is left out
        const char* error;
    };
    const std::vector<Case> cases {
        { "rename", nullptr, "missing field `rename`" },
        { "inlayGeneration", nullptr, "missing field `inlayGeneration`" },
        { "hover", nullptr, "" },                 // absent: no value, read as not offered
        { "supportedCodeAction", Json(nullptr), "" }, // null: none
        { "declaration", nullptr, "" },           // defaults to false
        { "semanticTokens", "both", "unknown variant `both`" },
        { "languageConfiguration", 3, "invalid type" },
        { "references", "yes", "invalid type" },
    };
    for (const auto& c : cases) {
        Json params = full_providers();
        if (c.value.is_null() && std::string(c.member) != "supportedCodeAction")
            params.erase(c.member);
        else
            params[c.member] = c.value;
        auto result = read_host_editor_providers(params);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(result) << c.member << ": " << result.error().message();
        } else {
            ASSERT_FALSE(result) << c.member;
            EXPECT_NE(result.error().message().find(c.error), std::string::npos) << c.member << ": " << result.error().message();
        }
    }
}

TEST(HostMethods, KeepsContextKeysCommandsAndListenerFlagsForTheWindow)
{
    HostSharedState shared;
    std::vector<LanguageEvent> events;
    HostMethodTarget target;
    target.shared = &shared;
    target.keys_of_uri = [](const std::string&) { return std::vector<std::uint64_t> {}; };
    target.mark_ready = [](const std::string&) { return false; };
    target.emit = [&](LanguageEvent event) { events.push_back(std::move(event)); };
    target.log = [](std::string) {};
    auto run = [&](const std::string& method, Json params) {
        auto handled = handle_host_method(method, Json { { "jsonrpc", "2.0" }, { "method", method }, { "params", params } }, target);
        EXPECT_TRUE(handled && *handled) << method;
    };

    run("ostrel/setContext", { { "key", "words.on" }, { "value", true } });
    run("ostrel/setContext", { { "key", "words.mode" }, { "value", "fast" } });
    run("ostrel/setContext", { { "key", 7 }, { "value", true } }); // not a key: nothing
    EXPECT_EQ(shared.context.size(), 2u);
    run("ostrel/setContext", { { "key", "words.on" }, { "value", nullptr } });
    run("ostrel/setContext", { { "key", "words.mode" } });
    EXPECT_TRUE(shared.context.empty());

    run("ostrel/commandsChanged", { { "commands", { "b", "a", "b" } } });
    EXPECT_EQ(shared.commands, (std::set<std::string> { "a", "b" }));
    run("ostrel/commandsChanged", { { "commands", { "c", 3 } } }); // malformed: the old set stays
    EXPECT_EQ(shared.commands, (std::set<std::string> { "a", "b" }));

    run("ostrel/renameListener", { { "active", true }, { "create", "yes" }, { "delete", true } });
    EXPECT_TRUE(shared.rename_listeners);
    EXPECT_FALSE(shared.create_listeners);
    EXPECT_TRUE(shared.delete_listeners);

    // Provider sets and readiness for documents that are not open are dropped.
    run("ostrel/editorProviders", full_providers());
    run("ostrel/documentReady", { { "uri", "file:///a.txt" } });
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(handle_host_method("ostrel/unknown", Json::object(), target));
}

TEST(HostMethods, AFailedActivationEndsTheSessionWithTheExtensionsMessage)
{
    HostMethodTarget target;
    struct Case {
        Json params;
        std::string chain;
    };
    const std::vector<Case> cases {
        { { { "message", "Cannot load" }, { "stack", "Error: Cannot load\n    at activate" } }, "Cannot load: Error: Cannot load\n    at activate" },
        { { { "message", "Cannot load" }, { "stack", "" } }, "Cannot load" },
        { Json::object(), "Extension activation failed" },
    };
    for (const auto& c : cases) {
        auto handled = handle_host_method("ostrel/activationFailed", Json { { "method", "ostrel/activationFailed" }, { "params", c.params } }, target);
        ASSERT_TRUE(handled);
        ASSERT_FALSE(*handled);
        EXPECT_EQ(handled->error().chain(), c.chain);
    }
}

} // namespace
