// The "bundled" file system of a window: the TypeScript standard library declarations that
// `ostrel-typescript` carries, as a small read-only tree with one folder "libs". A language
// result that points into a declaration opens here. Nothing is kept: each listing and read
// runs the TypeScript server once with a query command and takes what it prints.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/locations/provider_path.hpp"
#include "app/panels/model.hpp"
#include "base/result.hpp"

namespace app::language {

// The command that starts the TypeScript server: its program and the arguments that come
// first ("--ostrel-v1"), or the message of why there is none ("TypeScript is disabled.
// Enable it in Extensions." and the like).
struct TypeScriptServerCommand {
    std::string program;
    std::vector<std::string> args;
};
using TypeScriptServerResolver = std::function<base::Result<TypeScriptServerCommand>()>;

// The built-in server: `ostrel-typescript` in the folder of the running executable.
base::Result<TypeScriptServerCommand> typescript_server_beside_program();

// Runs the server with `args` appended and returns its standard output; "TypeScript library
// request failed: {standard error}" when it exits without success.
base::Result<std::string> run_typescript_library_query(const TypeScriptServerResolver& resolve, const std::vector<std::string>& args);

// A provider listing: a JSON array of entries, each an object {name, directory, size,
// modifiedMs} (only `name` required; a key given twice is an error) or an array of those
// four values in order, trailing ones optional. Sizes and times are non-negative integers.
base::Result<std::vector<panels::ProviderEntry>> parse_provider_entries(std::string_view bytes);

class BuiltinLibraryProvider {
public:
    explicit BuiltinLibraryProvider(TypeScriptServerResolver resolve)
        : m_resolve(std::move(resolve))
    {
    }

    // The root holds "libs" alone; "libs" holds what the server lists.
    base::Result<std::vector<panels::ProviderEntry>> list_directory(const locations::ProviderPath& path) const;
    // "libs/{name}": the declaration's bytes, "Library exceeds read limit" above `limit`.
    base::Result<std::string> read_file(const locations::ProviderPath& path, std::uint64_t limit) const;

private:
    TypeScriptServerResolver m_resolve;
};

} // namespace app::language
