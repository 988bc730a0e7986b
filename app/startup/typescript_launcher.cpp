/*
 * Looks up the server command for the running executable, the profile folder and the current
 * extension policy, then replaces this process with it. A failure at any step comes back as an
 * error with context added.
 */
#include "app/startup/typescript_launcher.hpp"

#include <cerrno>
#include <unistd.h>

#include <fmt/format.h>

#include "app/language/typescript_command.hpp"
#include "app/projection/typescript_provider.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"

extern const std::string_view typescript_notice_text_data;

namespace app::startup {

namespace fs = std::filesystem;

base::Error exec_typescript_server(const fs::path& config, const std::optional<std::string>& root)
{
    auto exe = language::running_executable();
    if (!exe)
        return std::move(exe).error().context("Could not find the running executable");
    auto command = projection::bundled_typescript_descriptor(*exe, config, *settings::current_extension_policy());
    if (!command)
        return std::move(command).error().context("Could not start the TypeScript server");
    // Follows the arguments the descriptor already holds, as in `--ostrel-v1 serve /a root`.
    command->args.push_back("serve");
    if (root)
        command->args.push_back(*root);

    // argv points into these strings, so the vector is filled completely before any pointer is
    // taken; growing it later could move them.
    std::vector<std::string> argv_storage { command->program.string() };
    argv_storage.insert(argv_storage.end(), command->args.begin(), command->args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails, since on success it does not return.
    return base::Error(base::os_error(errno))
        .context(fmt::format("Could not start '{}'", command->program.string()))
        .context("Could not start the TypeScript server");
}

std::string_view typescript_notice_text() { return typescript_notice_text_data; }

} // namespace app::startup
