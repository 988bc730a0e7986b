/*
 * Checks which TypeScript server a file tree gets, the built-in one or the native preview from an
 * extension, or none at all. One pure function decides from the extension, the file's place, the
 * setting, its language and trust, so a table of inputs covers it.
 */
#include "app/language/tree_typescript.hpp"

#include <gtest/gtest.h>

using namespace app::language;

namespace {

TEST(TreeTypeScript, ChoosesTheServiceBySettingExtensionAndTrust)
{
    // Both expected choices carry the language id as well, since the choice names the server and
    // the language together.
    const auto builtin = TreeTypeScriptChoice { TreeTypeScriptServer::Builtin, "typescript" };
    const auto preview = TreeTypeScriptChoice { TreeTypeScriptServer::NativePreview, "typescript" };
    struct Case {
        const char* what;
        // The values run: the extension's language if there is one, whether the file is local, the
        // provider setting, the built-in service's language, and trust. Missing trust rules out
        // the extension but not the built-in server. Under "external" there is no such fallback:
        // an untrusted tree gets nothing.
        TreeTypeScriptInputs inputs;
        std::optional<TreeTypeScriptChoice> choice;
    };
    const Case cases[] = {
        { "no extension", { std::nullopt, true, std::nullopt, "typescript", true }, builtin },
        { "extension, trusted", { "typescript", true, std::nullopt, "typescript", true }, preview },
        { "extension, untrusted tree", { "typescript", true, std::nullopt, "typescript", false }, builtin },
        { "remote file never uses the extension", { "typescript", false, std::nullopt, "typescript", true }, builtin },
        { "bundled drops the extension", { "typescript", true, "bundled", "typescript", true }, builtin },
        { "disabled", { "typescript", true, "disabled", "typescript", true }, std::nullopt },
        { "external with the extension", { "typescript", true, "external", "typescript", true }, preview },
        { "external without one", { std::nullopt, true, "external", "typescript", true }, std::nullopt },
        { "external, untrusted", { "typescript", true, "external", "typescript", false }, std::nullopt },
        { "another value keeps the choice", { "typescript", true, "auto", "typescript", true }, preview },
        { "not a TypeScript file", { std::nullopt, true, std::nullopt, std::nullopt, true }, std::nullopt },
        { "untrusted built-in", { std::nullopt, true, std::nullopt, "javascript", false },
            TreeTypeScriptChoice { TreeTypeScriptServer::Builtin, "javascript" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_tree_typescript(c.inputs), c.choice) << c.what;
}

} // namespace
