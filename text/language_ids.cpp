/*
 * Looks a file extension up in a fixed table of language ids and gives nothing for one it does not
 * list.
 */
#include "text/language_ids.hpp"

#include <map>

namespace text {

std::optional<std::string_view> vscode_language_for_extension(std::string_view extension)
{
    // Built on the first call and kept for the rest of the run. Keys and values are views of
    // string literals, so a returned view stays valid for as long as the program runs.
    static const std::map<std::string_view, std::string_view> table = {
        { "rs", "rust" }, { "js", "javascript" }, { "mjs", "javascript" }, { "cjs", "javascript" },
        { "jsx", "javascriptreact" }, { "ts", "typescript" }, { "mts", "typescript" }, { "cts", "typescript" },
        { "tsx", "typescriptreact" }, { "json", "json" }, { "jsonc", "jsonc" }, { "json5", "json5" },
        { "py", "python" }, { "pyw", "python" }, { "rb", "ruby" }, { "go", "go" }, { "c", "c" }, { "h", "c" },
        { "cc", "cpp" }, { "cpp", "cpp" }, { "cxx", "cpp" }, { "c++", "cpp" }, { "hpp", "cpp" }, { "hh", "cpp" },
        { "hxx", "cpp" }, { "h++", "cpp" }, { "ipp", "cpp" }, { "inl", "cpp" }, { "cs", "csharp" }, { "java", "java" },
        { "swift", "swift" }, { "php", "php" }, { "lua", "lua" }, { "sh", "shellscript" }, { "bash", "shellscript" },
        { "zsh", "shellscript" }, { "ps1", "powershell" }, { "bat", "bat" }, { "cmd", "bat" }, { "html", "html" },
        { "htm", "html" }, { "css", "css" }, { "scss", "scss" }, { "sass", "sass" }, { "less", "less" },
        { "md", "markdown" }, { "markdown", "markdown" }, { "yaml", "yaml" }, { "yml", "yaml" }, { "toml", "toml" },
        { "xml", "xml" }, { "ini", "ini" }, { "cfg", "ini" }, { "sql", "sql" }, { "txt", "plaintext" }, { "vue", "vue" },
        { "svelte", "svelte" }, { "dart", "dart" }, { "nix", "nix" }, { "svg", "svg" }, { "csv", "csv" }, { "tsv", "tsv" },
        { "r", "r" }, { "jl", "julia" },
    };
    // The match is exact: "rs" finds "rust", while "RS", ".rs" and the empty string find nothing,
    // so callers lower the case and strip the dot first. A header "h" counts as "c", but "hpp" as
    // "cpp".
    auto it = table.find(extension);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

} // namespace text
