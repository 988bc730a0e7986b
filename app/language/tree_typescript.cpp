#include "app/language/tree_typescript.hpp"

namespace app::language {

std::optional<TreeTypeScriptChoice> choose_tree_typescript(const TreeTypeScriptInputs& inputs)
{
    std::optional<std::string> extension = inputs.archive_member ? inputs.native_preview_language : std::nullopt;
    // The extension's host would run its code over an untrusted tree: it is not offered one.
    if (!inputs.trusted)
        extension.reset();
    const std::string setting = inputs.provider_setting.value_or("");
    if (setting == "disabled")
        return std::nullopt;
    if (setting == "external" && !extension)
        return std::nullopt;
    if (setting == "bundled")
        extension.reset();
    if (extension)
        return TreeTypeScriptChoice { TreeTypeScriptServer::NativePreview, *extension };
    if (!inputs.path_language)
        return std::nullopt;
    return TreeTypeScriptChoice { TreeTypeScriptServer::Builtin, *inputs.path_language };
}

} // namespace app::language
