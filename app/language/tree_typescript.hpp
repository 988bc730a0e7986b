// Which TypeScript service serves a file inside an archive or on a remote connection: the
// built-in `ostrel-typescript` or the TypeScript native preview extension's tree host, by
// the `editor.typescriptProvider` setting and the tree's trust. The built-in server reads
// the tree only through the window, runs no code of the tree and writes no cache, so it may
// serve any tree; the extension's host runs the extension's own code over the tree, so it
// serves trusted trees only.
#pragma once

#include <optional>
#include <string>

namespace app::language {

enum class TreeTypeScriptServer : unsigned char { Builtin, NativePreview };

struct TreeTypeScriptChoice {
    TreeTypeScriptServer server { TreeTypeScriptServer::Builtin };
    std::string language_id;
    bool operator==(const TreeTypeScriptChoice&) const = default;
};

struct TreeTypeScriptInputs {
    // The language id under which the native preview extension (installed and allowed)
    // serves the file; none without it. Only archive members are served by it.
    std::optional<std::string> native_preview_language;
    bool archive_member { true };
    // `editor.typescriptProvider` at user level, when it is a string.
    std::optional<std::string> provider_setting;
    // The TypeScript language id of the file's name ("typescript", "javascriptreact", …).
    std::optional<std::string> path_language;
    // Whether the tree's workspace is trusted.
    bool trusted { false };
};

// None when no service serves the file: TypeScript disabled, "external" asked for without a
// usable extension, or a file that is no TypeScript or JavaScript.
std::optional<TreeTypeScriptChoice> choose_tree_typescript(const TreeTypeScriptInputs& inputs);

} // namespace app::language
