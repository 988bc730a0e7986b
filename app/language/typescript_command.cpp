#include "app/language/typescript_command.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::language {

namespace fs = std::filesystem;

base::Result<ServerCommand> bundled_typescript_command(const fs::path& exe)
{
    if (exe.empty() || !exe.is_absolute())
        return base::fail("Expected an absolute Ostrel executable path");
    fs::path server = exe.parent_path() / typescript_server_name;
    std::error_code ec;
    if (!fs::is_regular_file(server, ec))
        return base::fail(fmt::format("TypeScript server missing at {}. Reinstall Ostrel or build ostrel-typescript alongside the app.",
            base::utf8::lossy(server.native())));
    return ServerCommand { server, { "--ostrel-v1" }, {} };
}

base::Result<fs::path> running_executable()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return base::fail(ec.message());
    return exe;
}

} // namespace app::language
